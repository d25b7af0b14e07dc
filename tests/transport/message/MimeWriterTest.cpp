#include "transport/message/MimeWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "base/Exception.h"
#include "transport/message/ByteSink.h"
#include "transport/message/OutgoingHeaders.h"
#include "transport/message/WireEncoder.h"
#include "transport/smtp/DotStuffingSink.h"
#include "support/ScriptedServer.h"
#include "transport/message/WireMessage.h"
#include "transport/smtp/WireSMTP.h"

// The same message rendered into a string, a file and the connection: the
// bytes agree, and only the connection's are dot-stuffed.
TEST(MimeWriterTest, RendersWhatTheConnectionCarries)
{
    TempDir dir;
    TWireMessage message;
    message.SetFrom("Sender <sender@example.com>");
    message.SetSubject("Call from 555");
    message.Text = {"Line one", ".dot", ".", "", "end"};
    message.Too = {"to@example.com"};
    message.Attachments.AddAttachment(dir.Write("msg.mp3", std::string(100, '\xfb')));

    std::string wire;
    ScriptedServer server([&](ScriptedConnection& conn) { wire = AcceptOneMessage(conn); });
    TWireSMTP smtp;
    smtp.Host = "127.0.0.1";
    smtp.Port = server.Port();
    smtp.Send(message); // completes the header list the writer then reads
    server.Join();

    std::string stuffed;
    TStringSink stuffedString(stuffed);
    TDotStuffingSink stuffing(stuffedString);
    TMimeWriter(stuffing).Write(message);
    EXPECT_EQ(stuffed, wire);

    std::string plain;
    TStringSink plainString(plain);
    TMimeWriter(plainString).Write(message);
    EXPECT_NE(plain.find("\r\n\r\nLine one\r\n.dot\r\n.\r\n\r\nend\r\n"), std::string::npos) << plain;
    EXPECT_NE(wire.find("\r\n\r\nLine one\r\n..dot\r\n..\r\n\r\nend\r\n"), std::string::npos) << wire;

    const std::string path = dir.File("message.eml");
    {
        std::ofstream file(path, std::ios::binary);
        TStreamSink fileSink(file);
        TMimeWriter(fileSink).Write(message);
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream written;
    written << file.rdbuf();
    EXPECT_EQ(written.str(), plain);
}

TEST(MimeWriterTest, FailingStreamStopsTheMessage)
{
    TWireMessage message;
    message.Text = {"text"};
    std::ofstream closed; // never opened: every write fails
    TStreamSink sink(closed);
    EXPECT_THROW(TMimeWriter(sink).Write(message), Exception);
}

// The size counted before a byte is written is the size then written, for
// attachments around every base64 line boundary, several of them, none, and
// text in either transfer encoding; with the text part alone as well.
TEST(MimeWriterTest, MessageBytesIsWhatTheWriterWrites)
{
    struct Case {
        const char* Name;
        std::vector<std::size_t> Files; // attachment sizes
        TStrings Text;
    };
    const Case cases[] = {
        {"no attachment, 7bit", {}, {"Line one", "", "end"}},
        {"no attachment, quoted-printable", {}, {"Gr\xc3\xbc\xc3\x9f" "e", std::string(200, '=')}},
        {"empty file", {0}, {"text"}},
        {"one byte", {1}, {"text"}},
        {"one short of a line", {44}, {"text"}},
        {"one line", {45}, {"text"}},
        {"one over a line", {46}, {"text"}},
        {"one read's worth", {65520}, {"text"}},
        {"one over a read", {65521}, {"text"}},
        {"several", {3, 100000, 45 * 1457 + 2}, {"a", "b"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TWireMessage message;
        message.UseNowForDate = false;
        message.SetFrom("Sender <sender@example.com>");
        message.SetSubject("Fax from 555");
        message.Too = {"to@example.com"};
        message.Text = c.Text;
        for (std::size_t i = 0; i < c.Files.size(); ++i)
            message.Attachments.AddAttachment(dir.Write("file" + std::to_string(i), std::string(c.Files[i], '\x9c')));
        CompleteOutgoingHeaders(message, "vlmail", [] { return std::string("host.example"); });

        for (const TMimeWriter::TParts parts : {TMimeWriter::TParts::All, TMimeWriter::TParts::TextOnly}) {
            std::string written;
            TStringSink sink(written);
            TMimeWriter(sink).Write(message, parts);
            EXPECT_EQ(TMimeWriter::MessageBytes(message, parts), written.size());
        }
    }

    TWireMessage missing;
    missing.Attachments.AddAttachment(dir.File("not-there"));
    EXPECT_THROW(TMimeWriter::MessageBytes(missing), EFOpenError);
}
