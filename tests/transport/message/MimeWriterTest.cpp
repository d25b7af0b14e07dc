#include "transport/message/MimeWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/TempDir.h"
#include "base/Exception.h"
#include "transport/message/ByteSink.h"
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
