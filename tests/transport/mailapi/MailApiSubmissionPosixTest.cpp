// The mail API's submission step on POSIX: the message it hands over is the
// one the SMTP client carries, byte for byte, taken from a scratch file no
// other process can open (an unnamed file of mode 0600 in $TMPDIR).
#include "transport/mailapi/MailApiSubmission.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/SpoolFile.h"
#include "support/TempDir.h"
#include "transport/mailapi/MailApiBody.h"
#include "transport/mailapi/MailApiClient.h"
#include "SubmissionFixtures.h"

using ::testing::HasSubstr;

TEST(MailApiSubmissionTest, HandsOverWhatSmtpCarriesFromAnUnnamedPrivateFile)
{
    TempDir dir;
    const std::string spoolDir = dir.File("spool");
    std::filesystem::create_directory(spoolDir);
    ::setenv("TMPDIR", spoolDir.c_str(), 1);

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
        std::string seen;
        client.Post = [&](const TMailApiClient::TRequest& request) {
            struct stat info {};
            EXPECT_EQ(0, ::fstat(::fileno(request.Message), &info));
            EXPECT_EQ(0u, info.st_nlink) << "the scratch file has a name";
            EXPECT_EQ(0600u, info.st_mode & 07777);
            EXPECT_TRUE(std::filesystem::is_empty(spoolDir)) << "the scratch file has a name";
            TMailApiBody body(request.Message, false);
            char buffer[4096];
            for (std::size_t n; (n = body.Read(buffer, sizeof buffer)) > 0;)
                handedOver.append(buffer, n);
            return TMailApiClient::TAnswer{api == TMailApi::Graph ? 202 : 200, R"({"id":"m1"})", ""};
        };
        TMailApiSubmission submission(client, "", [] { return std::string("host.example"); });
        submission.Connect();
        submission.Send(message);
        EXPECT_EQ(overSmtp, handedOver);
        EXPECT_THAT(handedOver, HasSubstr("\r\nSubject: None\r\n"));
        EXPECT_EQ("api.example", submission.Where());
    }
    ::unsetenv("TMPDIR");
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
