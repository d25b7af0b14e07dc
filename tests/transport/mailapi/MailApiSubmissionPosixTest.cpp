// The mail API's submission step on POSIX: the message it hands over in one
// request is the one the SMTP client carries, byte for byte, written into
// the request with no file in $TMPDIR and no thread left behind; a Graph
// draft goes through a scratch file no other process can open (an unnamed
// file of mode 0600 in $TMPDIR).
#include "transport/mailapi/MailApiSubmission.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/SpoolFile.h"
#include "support/TempDir.h"
#include "RequestBody.h"
#include "transport/mailapi/MailApiBody.h"
#include "transport/mailapi/MailApiClient.h"
#include "transport/message/WireEncoder.h"
#include "SubmissionFixtures.h"

using ::testing::HasSubstr;

namespace {

// $TMPDIR pointed at a fresh, empty folder for one test.
class EmptyTmpdir {
    TempDir m_dir;

public:
    EmptyTmpdir() : Path(std::filesystem::canonical(m_dir.Path()).string() + "/tmp")
    {
        std::filesystem::create_directory(Path);
        ::setenv("TMPDIR", Path.c_str(), 1);
    }
    ~EmptyTmpdir() { ::unsetenv("TMPDIR"); }

    // The descriptors of this process open on a file in the folder, with a
    // name or without one (O_TMPFILE, unlinked).
    std::vector<int> OpenFiles() const
    {
        std::vector<int> open;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            if (!error && target.rfind(Path + "/", 0) == 0)
                open.push_back(std::stoi(entry.path().filename().string()));
        }
        return open;
    }
    bool Untouched() const { return std::filesystem::is_empty(Path) && OpenFiles().empty(); }

    const std::string Path;
};

std::size_t ThreadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

} // namespace

TEST(MailApiSubmissionTest, HandsOverWhatSmtpCarriesWithoutAFileInTmpdir)
{
    TempDir dir;
    const EmptyTmpdir tmpdir;

    TWireMessage message;
    message.UseNowForDate = false;
    message.SetFrom("vantline@example.com");
    message.SetSubject("   ");
    message.Text = {"Line one", ".dot", ".", "", "end"};
    message.Too = {"owner@example.com"};
    message.Attachments.AddAttachment(dir.Write("fax.tif", std::string(70000, '\xfb')));
    const std::string overSmtp = SmtpMessage(message);

    for (const TMailApi api : {TMailApi::Gmail, TMailApi::Graph}) {
        SCOPED_TRACE(MailApiName(api));
        FixedToken token;
        TMailApiClient client(api, "https://api.example");
        client.BearerSource = &token;
        std::string handedOver;
        client.Post = [&](const TMailApiClient::TRequest& request) {
            TMailApiBody body(request.Message, request.Base64);
            std::vector<char> buffer(request.BodyBytes);
            std::size_t read = 0;
            for (std::size_t n = 1; n > 0; read += n) {
                n = body.Read(buffer.data() + read, std::min<std::size_t>(4099, buffer.size() - read));
                // Half of it read: the writer is at work.
                if (read < buffer.size() / 2 && read + n >= buffer.size() / 2) {
                    EXPECT_TRUE(tmpdir.Untouched()) << "a file in $TMPDIR";
                }
            }
            handedOver.assign(buffer.data(), read);
            return TMailApiClient::TAnswer{api == TMailApi::Graph ? 202 : 200, R"({"id":"m1"})", ""};
        };
        TMailApiSubmission submission(client, "", [] { return std::string("host.example"); });
        submission.Connect();
        submission.Send(message);
        EXPECT_EQ(api == TMailApi::Graph ? TWireEncoder::EncodeLine(overSmtp) : overSmtp, handedOver);
        EXPECT_THAT(overSmtp, HasSubstr("\r\nSubject: None\r\n"));
        EXPECT_EQ("api.example", submission.Where());
        EXPECT_TRUE(tmpdir.Untouched()) << "a file in $TMPDIR";
    }
}

// A writer waiting for room in a request that no longer reads is ended, not
// left behind: Send ends with as many threads as it began with.
TEST(MailApiSubmissionTest, NoWriterThreadOutlivesSend)
{
    TempDir dir;
    TWireMessage message;
    message.SetFrom("vantline@example.com");
    message.Too = {"owner@example.com"};
    message.Attachments.AddAttachment(dir.Write("fax.tif", std::string(20 << 20, 'f')));
    FixedToken token;
    TMailApiClient client(TMailApi::Gmail, "https://api.example");
    client.BearerSource = &token;
    int posts = 0;
    client.Post = [&posts](const TMailApiClient::TRequest& request) {
        ++posts;
        EXPECT_EQ(BodyOf(request, 100).size(), 100u);
        return TMailApiClient::TAnswer{503, "", ""};
    };
    TMailApiSubmission submission(client, "", [] { return std::string("host.example"); });
    submission.Connect();
    // The first send also starts what a sanitizer's runtime adds with the
    // process's first thread; the second is counted.
    EXPECT_THROW(submission.Send(message), Exception);
    const std::size_t threads = ThreadCount();
    EXPECT_THROW(submission.Send(message), Exception);
    EXPECT_EQ(threads, ThreadCount());
    EXPECT_EQ(2, posts);
}

// A Graph message too large for one request: its draft (the message without
// its attachments) is spooled to a file that has no name and only its
// owner could open, gone once sent.
TEST(MailApiSubmissionTest, ADraftIsSpooledToAnUnnamedPrivateFile)
{
    TempDir dir;
    const EmptyTmpdir tmpdir;
    TWireMessage message;
    message.SetFrom("vantline@example.com");
    message.Too = {"owner@example.com"};
    message.Attachments.AddAttachment(dir.Write("fax.tif", std::string(2300000, 'g')));
    FixedToken token;
    TMailApiClient client(TMailApi::Graph, "https://api.example");
    client.BearerSource = &token;
    std::vector<std::string> urls;
    client.Post = [&](const TMailApiClient::TRequest& request) {
        urls.push_back(request.Url);
        if (request.Url.ends_with("/send"))
            return TMailApiClient::TAnswer{202, "", ""};
        if (request.Url.ends_with("/messages")) {
            EXPECT_TRUE(std::filesystem::is_empty(tmpdir.Path)) << "the scratch file has a name";
            const std::vector<int> open = tmpdir.OpenFiles();
            EXPECT_EQ(1u, open.size());
            for (const int fd : open) {
                struct stat info {};
                EXPECT_EQ(0, ::fstat(fd, &info));
                EXPECT_EQ(0u, info.st_nlink) << "the scratch file has a name";
                EXPECT_EQ(0600u, info.st_mode & 07777);
            }
        }
        return TMailApiClient::TAnswer{201, R"({"id":"d1"})", ""};
    };
    TMailApiSubmission submission(client, "", [] { return std::string("host.example"); });
    submission.Connect();
    submission.Send(message);
    ASSERT_EQ(3u, urls.size());
    EXPECT_THAT(urls[0], HasSubstr("/messages"));
    EXPECT_TRUE(tmpdir.Untouched());
}

TEST(SpoolFileTest, AFolderThatCannotHoldItIsNamed)
{
    ::setenv("TMPDIR", "/nonexistent/spool", 1);
    try {
        TSpoolFile spool;
        FAIL() << "a scratch file in a missing folder";
    } catch (const Exception& e) {
        EXPECT_THAT(e.Message(), HasSubstr("/nonexistent/spool"));
    }
    ::unsetenv("TMPDIR");
}
