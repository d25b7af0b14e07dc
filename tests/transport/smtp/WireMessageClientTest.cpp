#include "transport/smtp/WireMessageClient.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"
#include "transport/message/WireEncoder.h"
#include "transport/message/WireMessage.h"

#include "WireMessageClientFixture.h"

TEST(WireMessageClientTest, PlainBodyIsDotStuffedAndSplitAtEveryLineBreak)
{
    TWireMessage message;
    message.Text = {".", ".a", "a.b", "", "..", "x\r\ny\rz\n.w", "end\r\n", "\r\n", "tail\n\n"};
    const std::string wire = Written([&](TWireMessageClient& c) { c.Send(message); });
    EXPECT_EQ(Lines({"..", "..a", "a.b", "", "...", "x", "y", "z", "..w", "end", "", "tail", ""}), wire);
}

TEST(WireMessageClientTest, EmptyTextAndContentTypeInMultipart)
{
    TempDir dir;
    TWireMessage message;
    message.ContentType = "";
    message.Attachments.AddAttachment(dir.Write("f", "a"));
    const std::string wire = Written([&](TWireMessageClient& c) { c.Send(message); });
    EXPECT_NE(std::string::npos,
              wire.find("\r\n--=_NextPart_2rfksadvnqw3nerasdf\r\nContent-Type: \r\nContent-Transfer-Encoding: 7bit\r\n"
                        "\r\n\r\n--=_NextPart_2rfksadvnqw3nerasdf\r\n"))
        << wire;
}

TEST(WireMessageClientTest, MissingAttachmentStopsTheBodyAtOnce)
{
    TempDir dir;
    TWireMessage message;
    message.Text = {"text"};
    message.Attachments.AddAttachment(dir.Write("first", "abc"));
    message.Attachments.AddAttachment(dir.File("gone.bin"));
    message.Attachments.AddAttachment(dir.Write("third", "abc"));
    std::string error;
    const std::string wire = Written([&](TWireMessageClient& c) {
        try {
            c.Send(message);
        } catch (const EFOpenError& e) {
            error = e.Message();
        }
    });
    EXPECT_EQ("Cannot open file " + dir.File("gone.bin"), error);
    // The second part's headers are out; nothing after them.
    const std::string tail = "        filename=\"gone.bin\"\r\n\r\n";
    ASSERT_GE(wire.size(), tail.size());
    EXPECT_EQ(tail, wire.substr(wire.size() - tail.size()));
    EXPECT_EQ(std::string::npos, wire.find("third"));
}

TEST(WireMessageClientTest, AttachmentProgressIsBracketedPerFile)
{
    TempDir dir;
    TWireMessage message;
    message.Attachments.AddAttachment(dir.Write("empty", ""));
    message.Attachments.AddAttachment(dir.Write("big", std::string(100000, 'z')));
    std::vector<std::pair<int, int>> work;
    Written([&](TWireMessageClient& c) {
        c.OnWork = [&](TWireBase*, int done, int size) { work.emplace_back(done, size); };
        c.Send(message);
    });
    ASSERT_GE(work.size(), 3u);
    // The empty file: only the end of its bracket.
    EXPECT_EQ(std::make_pair(-1, -1), work.front());
    for (std::size_t i = 1; i + 1 < work.size(); ++i) {
        EXPECT_EQ(100000, work[i].second);
        EXPECT_LE(work[i].first, 100000);
        EXPECT_LT(work[i - 1].first, work[i].first);
    }
    // Reports reach OnWork once per kilobyte gained; the last one is in the
    // file's last kilobyte.
    EXPECT_EQ(100000 / 1024, work[work.size() - 2].first / 1024);
    EXPECT_EQ(std::make_pair(-1, -1), work.back());
}

// A line break in the text part's type must not reach the wire as one: a
// "." line there would end the data early and leave the rest for commands.
TEST(WireMessageClientTest, PartHeaderValuesCannotBreakTheData)
{
    TempDir dir;
    const std::string file = dir.Write("f.bin", "abc");
    for (const std::string& injected : {std::string("text/plain\r\n.\r\nRSET"), std::string("text/plain\n.\nRSET"),
                                        std::string("text/plain\r.\rRSET")}) {
        TWireMessage message;
        message.ContentType = injected;
        message.Text = {"body"};
        message.Attachments.AddAttachment(file);
        const std::string wire = Written([&](TWireMessageClient& c) { c.Send(message); });
        EXPECT_EQ(std::string::npos, wire.find("\r\n.\r\n")) << wire;
        EXPECT_NE(std::string::npos, wire.find("\r\nContent-Type: text/plain . RSET\r\n")) << wire;
    }
}

// Text with bytes >= 0x80, or a line SMTP cannot carry, goes out
// quoted-printable, dot-stuffed after encoding; in a multipart body its
// part says so.
TEST(WireMessageClientTest, TextThatNeedsItIsQuotedPrintable)
{
    TempDir dir;
    TWireMessage message;
    message.Text = {"J\xC3\xBCrgen ruft an", ".\xC3\xA4", "=", std::string(80, 'x')};
    const std::string body = Lines({"J=C3=BCrgen ruft an", "..=C3=A4", "=3D", std::string(75, 'x') + "=", "xxxxx"});
    EXPECT_EQ(body, Written([&](TWireMessageClient& c) { c.Send(message); }));

    message.Attachments.AddAttachment(dir.Write("f", ""));
    const std::string wire = Written([&](TWireMessageClient& c) { c.Send(message); });
    EXPECT_NE(std::string::npos, wire.find("\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                           "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
                                           body + "\r\n--=_NextPart"))
        << wire;

    // A long ASCII line alone: quoted-printable, no charset.
    message.Text = {std::string(1000, '.')};
    const std::string longWire = Written([&](TWireMessageClient& c) { c.Send(message); });
    EXPECT_NE(std::string::npos, longWire.find("\r\nContent-Type: text/plain\r\n"
                                               "Content-Transfer-Encoding: quoted-printable\r\n\r\n.." +
                                               std::string(74, '.') + "=\r\n"))
        << longWire;
}
