// Messages delivered to a real SMTP server on loopback and read back with
// Python's email package: header order, a Date the parser understands with
// the local offset, dot-stuffing undone by the server, and attachments that
// decode to the exact bytes sent.
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "platform/TimeZone.h"
#include "support/SmtpServer.h"
#include "support/TempDir.h"
#include "transport/WireMessage.h"
#include "transport/WireSMTP.h"

namespace {

// A zone with a half-hour offset, so a wrong sign or minute field shows.
class MimeDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* zone = std::getenv("TZ");
        m_savedZone = zone ? zone : "";
        m_hadZone = zone != nullptr;
        setenv("TZ", "XST+3:30", 1);
        tzset();
    }
    void TearDown() override
    {
        if (m_hadZone)
            setenv("TZ", m_savedZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // The message as the mailer prepares it.
    static void Prepare(TWireMessage& message)
    {
        message.SetHeaderDate(LocalTimeNow());
        message.SetFrom("Alice <a@example.com>");
        message.SetReplyTo("r@example.com");
        message.SetSubject("Call report");
        message.Too = {"b@example.com", "Carol <c@example.com>"};
    }

    static void Deliver(SmtpServer& server, TWireMessage& message)
    {
        TWireSMTP smtp;
        smtp.Host = "127.0.0.1";
        smtp.Port = server.Port();
        smtp.Connect();
        smtp.Send(message);
        smtp.Disconnect();
    }

    static std::vector<std::string> HeaderNames(const MimeReport& report)
    {
        std::vector<std::string> names;
        for (const auto& header : report.Headers)
            names.push_back(header.first);
        return names;
    }

private:
    std::string m_savedZone;
    bool m_hadZone = false;
};

} // namespace

TEST_F(MimeDeliveryTest, PlainMessage)
{
    SmtpServer server;
    TWireMessage message;
    Prepare(message);
    message.Text = {"Line one", ".", "..two dots", "", ".end"};
    Deliver(server, message);

    const auto messages = server.WaitForMessages(1);
    ASSERT_EQ(1u, messages.size());
    const MimeReport report = ParseMime(messages[0]);
    EXPECT_EQ((std::vector<std::string>{"Date", "From", "Reply-To", "Subject", "Content-Type", "To", "X-Library"}),
              HeaderNames(report));
    EXPECT_EQ("Alice <a@example.com>", report.Header("From"));
    EXPECT_EQ("text/plain", report.Header("Content-Type"));
    EXPECT_EQ("b@example.com,Carol <c@example.com>", report.Header("To"));
    EXPECT_EQ("Wire 1.0", report.Header("X-Library"));
    ASSERT_TRUE(report.DateParsed) << report.Header("Date");
    EXPECT_EQ(-(3 * 3600 + 30 * 60), report.DateOffsetSeconds);
    EXPECT_FALSE(report.Multipart);
    EXPECT_EQ("Line one\n.\n..two dots\n\n.end\n", report.Text);
    EXPECT_EQ(0, report.Defects);

    const std::string envelope = ReadWholeFile(server.MailDir() + "/0001.json");
    EXPECT_NE(std::string::npos, envelope.find("\"mail_from\": \"a@example.com\""));
    EXPECT_NE(std::string::npos, envelope.find("[\"b@example.com\", \"c@example.com\"]"));
}

TEST_F(MimeDeliveryTest, AttachmentsDecodeToTheirBytes)
{
    TempDir dir;
    std::mt19937 random(2024);
    std::vector<std::string> paths;
    for (const std::size_t size : {0u, 1u, 45u, 46u, 47u, 90u, 5u * 1024 * 1024}) {
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random() & 0xff);
        paths.push_back(dir.Write("file" + std::to_string(size) + ".bin", bytes));
    }
    // A POSIX name may hold what a quoted-string must escape.
    paths.push_back(dir.Write("odd \"name\" \\ here.txt", ".leading dot\r\n"));

    SmtpServer server;
    TWireMessage message;
    Prepare(message);
    message.Text = {"See the attachments.", "."};
    for (const std::string& path : paths)
        message.Attachments.AddAttachment(path);
    Deliver(server, message);

    const auto messages = server.WaitForMessages(1);
    ASSERT_EQ(1u, messages.size());
    const MimeReport report = ParseMime(messages[0]);
    EXPECT_EQ((std::vector<std::string>{"Date", "From", "Reply-To", "Subject", "MIME-Version", "Content-Type", "To",
                                        "X-Library"}),
              HeaderNames(report));
    EXPECT_EQ("1.0", report.Header("MIME-Version"));
    EXPECT_EQ("multipart/mixed; boundary=\"=_NextPart_2rfksadvnqw3nerasdf\"", report.Header("Content-Type"));
    EXPECT_TRUE(report.Multipart);
    EXPECT_EQ("See the attachments.\n.\n", report.Text);
    EXPECT_EQ(0, report.Defects);
    ASSERT_EQ(paths.size(), report.Parts.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string name = paths[i].substr(dir.Path().size() + 1);
        EXPECT_EQ(name, report.Parts[i].FileName);
        EXPECT_EQ("application/octet-stream", report.Parts[i].ContentType);
        EXPECT_EQ(Sha256OfFile(paths[i]), report.Parts[i].Sha256) << name;
    }
}
