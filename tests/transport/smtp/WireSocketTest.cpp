#include "transport/smtp/WireSocket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "support/SmtpServer.h"
#include "support/TempDir.h"
#include "support/ScriptedServer.h"
#include "support/StatusLog.h"
#include "transport/smtp/WireClient.h"
#include "transport/message/WireEncoder.h"
#include "transport/smtp/WireException.h"

using ::testing::ElementsAre;

namespace {

// A client connected to a scripted server.
struct Connected {
    explicit Connected(ScriptedServer::Script script, int32_t chunk = 8192) : server(std::move(script))
    {
        client.Host = "127.0.0.1";
        client.Port = server.Port();
        client.SetBufferChunk(chunk);
        client.OnStatus = log.Handler();
        client.Connect();
        log.Clear();
    }
    ScriptedServer server;
    StatusLog log;
    TWireClient client;
};

struct ReplyCase {
    const char* name;
    std::string bytes;
    int16_t code;
    std::string text;
};

const ReplyCase ReplyCases[] = {
    {"multi-line", "250-first\r\n250-second\r\n250 last\r\n", 250, "250 last"},
    {"other code inside", "250-a\r\n251 b\r\n250 c\r\n", 250, "250 c"},
    {"bare code ends a multi-line reply", "250-a\r\n250\r\n", 250, "250"},
    {"+OK", "+OK ready\r\n", 1, "+OK ready"},
    {"-ERR", "-ERR no\r\n", 0, "-ERR no"},
    {"no number", "abc\r\n", 0, "abc"},
    {"blank lines skipped, line trimmed", "\r\n   \r\n\t\x01\r\n  220 hi there \t\r\n", 220, "220 hi there"},
    {"lone LF does not end a line", "220 part\n250 rest\r\n", 220, "220 part\n250 rest"},
    {"lone CR stays too", "220 a\rb\r\n", 220, "220 a\rb"},
};

} // namespace

// Every reply shape, read through buffers of very different sizes: a chunk
// of 1 grows the buffer on nearly every receive.
TEST(WireSocketTest, GetResponseParsesReplies)
{
    for (int32_t chunk : {1, 3, 8192}) {
        for (const ReplyCase& c : ReplyCases) {
            SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
            Connected s([&](ScriptedConnection& conn) { conn.Send(c.bytes); conn.WaitForClose(); }, chunk);
            EXPECT_EQ(c.code, s.client.GetResponse());
            EXPECT_EQ(c.code, s.client.ReplyCode());
            EXPECT_EQ(c.text, s.client.ReplyText());
        }
    }
}

TEST(WireSocketTest, TwoRepliesInOneReceiveComeOnePerCall)
{
    Connected s([](ScriptedConnection& conn) { conn.Send("220 a\r\n250 b\r\n"); conn.WaitForClose(); });
    EXPECT_EQ(220, s.client.GetResponse());
    EXPECT_EQ(250, s.client.GetResponse());
    EXPECT_EQ("250 b", s.client.ReplyText());
}

TEST(WireSocketTest, ASCIIFilterClearsBitSeven)
{
    Connected s([](ScriptedConnection& conn) { conn.Send("220 caf\xE9\r\n"); conn.WaitForClose(); });
    s.client.ASCIIFilter = true;
    s.client.GetResponse();
    EXPECT_EQ("220 cafi", s.client.ReplyText());
}

TEST(WireSocketTest, CommandWritesLineChecksCodeAndReportsStatus)
{
    Connected s([](ScriptedConnection& conn) {
        conn.Expect("Noop");
        conn.Send("250 fine\r\n");
        conn.Expect("Echo");
        conn.Send("250-one\r\n250 two\r\n");
        conn.Expect("Mail from:<a@b>");
        conn.Send("251 forwarding\r\n");
        conn.WaitForClose();
    });
    EXPECT_EQ(250, s.client.Command("Noop", 250, 2, "Fine"));
    EXPECT_EQ(250, s.client.Command("Echo", -1, 1, "*"));
    try {
        s.client.Command("Mail from:<a@b>", 250, 0, "never");
        FAIL() << "251 must not satisfy 250";
    } catch (const EWireResponseError& e) {
        EXPECT_EQ("251 forwarding", e.Message());
    }
    EXPECT_TRUE(s.client.Connected());
    EXPECT_THAT(s.log.Lines(), ElementsAre("    Fine", "  250 two"));
}

TEST(WireSocketTest, CommandWithCodeZeroTextOnlyReads)
{
    Connected s([](ScriptedConnection& conn) { conn.Send("220 hello\r\n"); conn.WaitForClose(); });
    EXPECT_EQ(220, s.client.Command(std::string(1, '\0'), 220, 0, ""));
    s.client.Disconnect();
    EXPECT_EQ("", s.server.Join());
}

// Header entries: the first "=" is the separator, a value may hold more, an
// entry without "=" goes as it is, and no line break inside an entry can
// start a header line of its own.
TEST(WireSocketTest, WriteHeadersWritesOneLinePerEntry)
{
    Connected s([](ScriptedConnection& conn) { conn.WaitForClose(); });
    s.client.WriteHeaders({"Subject=a=b", "X-Raw", "To=x\r\nBcc: evil", "Cc=a\rb\nc", "X=\r\n"});
    s.client.Disconnect();
    EXPECT_EQ("Subject: a=b\r\nX-Raw\r\nTo: x Bcc: evil\r\nCc: a b c\r\nX:  \r\n\r\n", s.server.Join());
}

// Lines are gathered, but never held back from a reply we wait for, and
// never grow past the output chunk before they go out.
TEST(WireSocketTest, OutputGoesOutBeforeReadsAndWhenLarge)
{
    std::promise<void> sawMarker;
    const std::string filler(999, 'x');
    Connected s([&](ScriptedConnection& conn) {
        conn.ReadUntil("marker");
        sawMarker.set_value();
        conn.ReadUntil("last");
        conn.Send("250 ok\r\n");
        conn.WaitForClose();
    });
    for (int i = 0; i < 80; ++i)
        s.client.WriteLn(filler);
    s.client.WriteLn("marker");
    for (int i = 0; i < 80; ++i)
        s.client.WriteLn(filler);
    // 160 KB written and nothing read yet: the marker (past 64 KiB) must be
    // on the wire already.
    EXPECT_EQ(std::future_status::ready, sawMarker.get_future().wait_for(std::chrono::seconds(20)));
    s.client.WriteLn("last");
    EXPECT_EQ(250, s.client.GetResponse());
}

TEST(WireSocketTest, PeerHangUpDisconnectsAndRaisesClosedGracefully)
{
    Connected s([](ScriptedConnection& conn) { conn.Send("220 partial"); });
    try {
        s.client.ReadLn();
        FAIL() << "expected a closed connection";
    } catch (const EWireConnClosedGraceful& e) {
        EXPECT_EQ("Connection Closed Gracefully.", e.Message());
    }
    EXPECT_FALSE(s.client.Connected());
    EXPECT_THAT(s.log.Lines(), ElementsAre("Disconnecting", "Disconnected"));
}

TEST(WireSocketTest, UseAfterDisconnect)
{
    Connected s([](ScriptedConnection& conn) { conn.WaitForClose(); });
    s.client.Disconnect();
    EXPECT_NO_THROW(s.client.Write(""));
    try {
        s.client.WriteLn("x");
        FAIL();
    } catch (const EWireClosedSocket& e) {
        EXPECT_EQ("Socket is closed, cannot write", e.Message());
    }
    try {
        s.client.ReadLn();
        FAIL();
    } catch (const EWireSocketError& e) {
        EXPECT_EQ(10038, e.ErrorCode);
        EXPECT_EQ("Socket Error #10038\r\nSocket operation on non-socket.", e.Message());
    }
}

TEST(WireSocketTest, DisconnectWithoutConnectionReportsBothStatuses)
{
    TWireClient client;
    StatusLog log;
    client.OnStatus = log.Handler();
    client.Disconnect();
    EXPECT_THAT(log.Lines(), ElementsAre("Disconnecting", "Disconnected"));
    EXPECT_FALSE(client.Connected());
}

TEST(WireSocketTest, SettingsThatDoNotChange)
{
    Connected s([](ScriptedConnection& conn) { conn.WaitForClose(); });
    s.client.SetBufferChunk(100);
    EXPECT_EQ(8192, s.client.BufferChunk());
    s.client.SetVersion("2.0");
    EXPECT_EQ("1.0", s.client.Version());
}

// A handler's exception comes back as the same class (and error number)
// with the place it came from added.
TEST(WireSocketTest, StatusHandlerExceptionKeepsItsClass)
{
    TWireClient client;
    const std::string suffix = " occurred in user's OnStatus Event.";

    client.OnStatus = [](TWireBase*, const std::string&) { throw EWireResponseError("boom"); };
    try {
        client.DoStatus("x");
        FAIL();
    } catch (const EWireResponseError& e) {
        EXPECT_EQ("boom" + suffix, e.Message());
    }

    client.OnStatus = [](TWireBase*, const std::string&) { throw EWireSocketError(10054, "boom"); };
    try {
        client.DoStatus("x");
        FAIL();
    } catch (const EWireSocketError& e) {
        EXPECT_EQ(10054, e.ErrorCode);
        EXPECT_EQ("boom" + suffix, e.Message());
    }

    client.OnStatus = [](TWireBase*, const std::string&) { throw Exception("boom"); };
    try {
        client.DoStatus("x");
        FAIL();
    } catch (const EWireException&) {
        FAIL() << "a plain Exception must stay plain";
    } catch (const Exception& e) {
        EXPECT_EQ("boom" + suffix, e.Message());
    }

    // A class from outside the wire family (here the encoder's) stays itself.
    client.OnStatus = [](TWireBase*, const std::string&) { throw EFOpenError("boom"); };
    try {
        client.DoStatus("x");
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ("boom" + suffix, e.Message());
    } catch (const Exception& e) {
        FAIL() << "became a plain Exception: " << e.Message();
    }

    // Disconnect swallows it.
    EXPECT_NO_THROW(client.Disconnect());
}

// A reply that never ends is cut at 1,000 lines or 1 MiB, whichever comes
// first, blank lines included, well before its time limit; the transcript
// stops at its own bound. Each server sends more than the bound and then
// waits (it never ends the reply).
TEST(WireSocketTest, ReplyOfEndlessLinesIsCutAtItsBound)
{
    struct Case {
        const char* name;
        std::string first;  // opens the reply
        std::string line;   // repeated
        int count;
        std::string message;
        bool replyFits;     // a reply of exactly the bound is read whole
    };
    const std::string longLine = "250-" + std::string(1996, 'x') + "\r\n"; // 2000 bytes with CR LF
    const Case cases[] = {
        {"endless 250- lines", "", "250-xxxx\r\n", 1500,
         "The server's reply went on past 1000 lines; the connection was ended.", false},
        {"long 250- lines", "", longLine, 600,
         "The server's reply went on past 1048576 bytes; the connection was ended.", false},
        {"blank lines inside a reply", "250-first\r\n", "\r\n", 1500,
         "The server's reply went on past 1000 lines; the connection was ended.", false},
        {"exactly 1000 lines", "", "250-xxxx\r\n", 999, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::promise<void> done;
        ScriptedServer server([&](ScriptedConnection& conn) {
            std::string bytes = c.first;
            for (int i = 0; i < c.count; ++i)
                bytes += c.line;
            if (c.replyFits)
                bytes += "250 end\r\n";
            conn.Send(bytes);
            done.get_future().wait_for(std::chrono::seconds(20));
            conn.WaitForClose();
        });
        TWireClient client;
        client.Host = "127.0.0.1";
        client.Port = server.Port();
        client.LogFile = dir / "transcript.txt";
        client.ReplyTimeout = std::chrono::seconds(20); // far longer than the test takes
        client.Connect();
        const auto start = std::chrono::steady_clock::now();
        if (c.replyFits) {
            EXPECT_EQ(250, client.GetResponse());
            EXPECT_EQ(1000u, client.ReplyLines().size());
        } else {
            try {
                client.GetResponse();
                FAIL() << "the reply should be refused";
            } catch (const EWireReplyTooLong& e) {
                EXPECT_EQ(c.message, e.Message());
            }
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        done.set_value();
        client.Disconnect();
        const std::string transcript = ReadWholeFile(dir / "transcript.txt");
        EXPECT_LE(transcript.size(), TWireSocket::MaxTranscriptBytes + 100);
        if (transcript.size() > TWireSocket::MaxTranscriptBytes) {
            EXPECT_NE(std::string::npos, transcript.find("(transcript ends here: it reached 1048576 bytes)"));
        }
    }
}

// A silent server, or one that never ends its line, fails the read with a
// clear error instead of waiting or growing without end. The limit runs
// for the whole reply: a server dripping one line at a time cannot stretch it.
TEST(WireSocketTest, ReplyTimeLimitAndLineLengthLimit)
{
    {
        Connected s([](ScriptedConnection& conn) { conn.WaitForClose(); });
        s.client.ReplyTimeout = std::chrono::milliseconds(50);
        const auto start = std::chrono::steady_clock::now();
        try {
            s.client.GetResponse();
            FAIL();
        } catch (const EWireTimedOut& e) {
            EXPECT_EQ("No reply from the server within 0.05 seconds.", e.Message());
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        s.client.Disconnect();
    }
    {
        std::promise<void> timedOut;
        Connected s([&](ScriptedConnection& conn) {
            conn.Send("250-one\r\n");
            timedOut.get_future().wait(); // the rest never comes in time
            conn.WaitForClose();
        });
        s.client.ReplyTimeout = std::chrono::milliseconds(100);
        EXPECT_THROW(s.client.GetResponse(), EWireTimedOut);
        timedOut.set_value();
        s.client.Disconnect();
    }
    {
        Connected s([](ScriptedConnection& conn) {
            conn.Send(std::string(70000, 'x'));
            conn.WaitForClose();
        });
        try {
            s.client.GetResponse();
            FAIL();
        } catch (const EWireLineTooLong& e) {
            EXPECT_EQ("The server sent a line longer than 65536 bytes.", e.Message());
        }
        s.client.Disconnect();
    }
    {
        // A line of exactly the limit is fine.
        Connected s([](ScriptedConnection& conn) {
            conn.Send("250 " + std::string(65536 - 4, 'y') + "\r\n");
            conn.WaitForClose();
        });
        EXPECT_EQ(250, s.client.GetResponse());
        EXPECT_EQ(65536u, s.client.ReplyText().size());
        s.client.Disconnect();
    }
}

// A server that takes no more data fails the write once WriteTimeout has
// passed without progress.
TEST(WireSocketTest, WriteTimeLimit)
{
    std::promise<void> done;
    Connected s([&](ScriptedConnection& conn) {
        conn.Expect("start");
        done.get_future().wait(); // reads nothing more
    });
    s.client.WriteTimeout = std::chrono::milliseconds(200);
    try {
        s.client.WriteLn("start");
        s.client.Flush();
        for (int i = 0; i < 100000; ++i)
            s.client.WriteLn(std::string(1000, 'x'));
        s.client.Flush();
        FAIL() << "the writes should time out";
    } catch (const EWireTimedOut& e) {
        EXPECT_EQ("The server took no data for 0.2 seconds.", e.Message());
    }
    done.set_value();
    s.client.Disconnect();
}

TEST(WireSocketTest, ProgressReportsWholeKilobytesInsideABracket)
{
    TWireClient client;
    std::vector<std::pair<int, int>> seen;
    client.OnWork = [&](TWireBase*, int work, int size) { seen.emplace_back(work, size); };

    client.DoWork(5000); // no bracket: silent
    client.BeginWork(3000);
    for (int p : {100, 1023, 1024, 1500, 2048, 2999})
        client.DoWork(p);
    client.EndWork();
    EXPECT_THAT(seen, ElementsAre(std::pair(1024, 3000), std::pair(2048, 3000), std::pair(-1, -1)));
}

// The transcript: each command as "O: ", each reply line as "I: " followed
// by an empty line; made anew at every connect.
TEST(WireSocketTest, LogFileKeepsATranscript)
{
    TempDir dir;
    const std::string path = dir.Write("wire.log", "old contents\r\n");
    ScriptedServer server([](ScriptedConnection& conn) {
        conn.Expect("Noop");
        conn.Send("250-a\r\n250 b\r\n");
        conn.WaitForClose();
    });
    TWireClient client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.LogFile = path;
    client.Connect();
    client.Command("Noop", 250, 0, "");
    client.Disconnect();
    EXPECT_EQ("O: Noop\r\nI: 250-a\r\n\r\nI: 250 b\r\n\r\n", ReadWholeFile(path));
}
