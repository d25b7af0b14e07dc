// Messages delivered to a real SMTP server on loopback and read back with
// Python's email package: header order, a Date the parser understands with
// the local offset, dot-stuffing undone by the server, and attachments that
// decode to the exact bytes sent.
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/os/TimeZone.h"
#include "support/SmtpServer.h"
#include "support/TempDir.h"
#include "transport/message/WireMessage.h"
#include "transport/smtp/WireSMTP.h"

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

    // The lines of the header block of a saved message.
    static std::vector<std::string> RawHeaderLines(const std::string& path)
    {
        const std::string raw = ReadWholeFile(path);
        std::vector<std::string> lines;
        for (std::size_t start = 0; start < raw.size();) {
            const std::size_t end = raw.find("\r\n", start);
            if (end == start || end == std::string::npos)
                break;
            lines.push_back(raw.substr(start, end - start));
            start = end + 2;
        }
        return lines;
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
    EXPECT_EQ((std::vector<std::string>{"Date", "From", "Reply-To", "Subject", "Content-Type", "To", "X-Library",
                                        "Message-ID"}),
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
                                        "X-Library", "Message-ID"}),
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

// Subject, display names and text in UTF-8 or in Windows-1252 bytes read
// back as written; addresses untouched; header lines within 78 characters.
TEST_F(MimeDeliveryTest, EightBitHeadersAndTextDecodeAsWritten)
{
    struct Case {
        const char* what;
        std::string subject, fromName, toName, body;
        // The same texts in UTF-8, as the reader gives them.
        std::string subjectUtf8, fromNameUtf8, toNameUtf8, bodyUtf8;
        std::string charset;
    } cases[] = {
        {"utf-8", "Anruf von M\xC3\xBCller \xE2\x80\x93 Sprachnachricht \xC3\xBC" "ber 2 Minuten, bitte r\xC3\xBC"
                  "ckrufen \xF0\x9F\x93\x9E \xF0\x9F\x93\x9E \xF0\x9F\x93\x9E",
         "Anrufbeantworter B\xC3\xBCro", "J\xC3\xBCrgen M\xC3\xBCller, Vertrieb",
         "Hallo J\xC3\xBCrgen,\r\n.\xC3\xA4 Punkt\r\n\xE2\x82\xAC 5,00 = f\xC3\xBCnf Euro \r\n",
         "", "", "", "", "utf-8"},
        {"windows-1252", "Anruf von M\xFCller \x96 \x80 5", "B\xFCro", "J\xFCrgen M\xFCller, Vertrieb",
         "Hallo J\xFCrgen,\r\n.\xE4 Punkt\r\n\x80 5,00\r\n",
         "Anruf von M\xC3\xBCller \xE2\x80\x93 \xE2\x82\xAC 5", "B\xC3\xBCro", "J\xC3\xBCrgen M\xC3\xBCller, Vertrieb",
         "Hallo J\xC3\xBCrgen,\n.\xC3\xA4 Punkt\n\xE2\x82\xAC 5,00\n", "windows-1252"},
    };
    for (Case& c : cases) {
        if (c.subjectUtf8.empty()) {
            c.subjectUtf8 = c.subject;
            c.fromNameUtf8 = c.fromName;
            c.toNameUtf8 = c.toName;
            c.bodyUtf8 = "Hallo J\xC3\xBCrgen,\n.\xC3\xA4 Punkt\n\xE2\x82\xAC 5,00 = f\xC3\xBCnf Euro \n";
        }
        for (const bool attached : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (attached ? " multipart" : " plain"));
            TempDir dir;
            SmtpServer server;
            TWireMessage message;
            Prepare(message);
            message.SetFrom(c.fromName + " <a@example.com>");
            message.SetSubject(c.subject);
            message.Too = {"b@example.com", c.toName + " <c@example.com>"};
            message.Text = {c.body};
            if (attached)
                message.Attachments.AddAttachment(dir.Write("f.bin", "data"));
            Deliver(server, message);

            const auto messages = server.WaitForMessages(1);
            ASSERT_EQ(1u, messages.size());
            const MimeReport report = ParseMime(messages[0]);
            EXPECT_EQ(c.subjectUtf8, report.DecodedHeader("Subject"));
            ASSERT_EQ(4u, report.Addresses.size()); // From, Reply-To, To, To
            EXPECT_EQ(c.fromNameUtf8, report.Addresses[0].DisplayName);
            EXPECT_EQ("a@example.com", report.Addresses[0].AddrSpec);
            EXPECT_EQ("b@example.com", report.Addresses[2].AddrSpec);
            EXPECT_EQ(c.toNameUtf8, report.Addresses[3].DisplayName);
            EXPECT_EQ("c@example.com", report.Addresses[3].AddrSpec);
            EXPECT_EQ(c.bodyUtf8, report.Content);
            // The bytes themselves come back too, in the charset named.
            std::string bodyBytes = c.body;
            bodyBytes = std::regex_replace(bodyBytes, std::regex("\r\n"), "\n");
            EXPECT_EQ(bodyBytes, report.Text);
            EXPECT_EQ(attached, report.Multipart);
            EXPECT_EQ(0, report.Defects);
            if (!attached) {
                EXPECT_EQ("text/plain; charset=" + c.charset, report.Header("Content-Type"));
                EXPECT_EQ("quoted-printable", report.Header("Content-Transfer-Encoding"));
                EXPECT_EQ("1.0", report.Header("MIME-Version"));
            }
            for (const std::string& line : RawHeaderLines(messages[0])) {
                EXPECT_LE(line.size(), 78u) << line;
                for (const char ch : line)
                    EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << line;
            }
        }
    }
}

// A body line longer than SMTP carries still arrives whole.
TEST_F(MimeDeliveryTest, OverlongBodyLineArrivesWhole)
{
    SmtpServer server;
    TWireMessage message;
    Prepare(message);
    std::string longLine = ".";
    for (int i = 0; i < 300; ++i)
        longLine += "word" + std::to_string(i) + " ";
    ASSERT_GT(longLine.size(), 1500u);
    message.Text = {"short", longLine, "end"};
    Deliver(server, message);

    const auto messages = server.WaitForMessages(1);
    ASSERT_EQ(1u, messages.size());
    const std::string raw = ReadWholeFile(messages[0]);
    for (std::size_t start = 0, end; (end = raw.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 998u);
    const MimeReport report = ParseMime(messages[0]);
    EXPECT_EQ("short\n" + longLine + "\nend\n", report.Content);
    EXPECT_EQ(0, report.Defects);
}

// Every message gets its own Message-ID; the attempts of one message share it.
TEST_F(MimeDeliveryTest, MessageIdPerMessage)
{
    SmtpServer server;
    TWireMessage first, second;
    Prepare(first);
    Prepare(second);
    first.Text = second.Text = {"text"};
    Deliver(server, first);
    Deliver(server, first); // a second attempt of the same message
    Deliver(server, second);

    const auto messages = server.WaitForMessages(3);
    ASSERT_EQ(3u, messages.size());
    std::vector<std::string> ids;
    for (const std::string& path : messages) {
        const MimeReport report = ParseMime(path);
        ids.push_back(report.Header("Message-ID"));
        EXPECT_EQ(0, report.Defects);
        EXPECT_TRUE(std::regex_match(ids.back(), std::regex(R"(<[0-9a-f]+\.[0-9a-f]{32}@example\.com>)")))
            << ids.back();
        EXPECT_EQ("Message-ID", HeaderNames(report).back());
    }
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_NE(ids[0], ids[2]);
}
