#include "transport/smtp/WireSMTP.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <functional>
#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include "platform/os/HostName.h"
#include "support/Ports.h"
#include "support/SmtpServer.h"
#include "support/ScriptedServer.h"
#include "support/StatusLog.h"
#include "transport/smtp/WireException.h"
#include "transport/message/WireMessage.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string LocalName()
{
    std::string name;
    int error = 0;
    GetLocalHostName(name, error);
    return name;
}


// The mailer's message: "Date" is set first, so it heads the header block.
void FillMessage(TWireMessage& msg)
{
    msg.SetHeader("Date", "placeholder");
    msg.SetFrom("Sender Name <sender@example.com>");
    msg.SetReplyTo("reply@example.com");
    msg.SetSubject("Call from 555");
    msg.Text = {"Line one", ".dot", ".", "", "end"};
    msg.Too = {"t1@example.com", "Two <t2@example.com>"};
    msg.CCList = {"c1@example.com"};
    msg.BCCList = {"b1@example.com"};
}

struct Client {
    explicit Client(int port)
    {
        smtp.Host = "127.0.0.1";
        smtp.Port = port;
        smtp.ASCIIFilter = true;
        smtp.UserID = "secret-user-id";
        smtp.Password = "secret-password";
        smtp.OnStatus = log.Handler();
    }
    StatusLog log;
    TWireSMTP smtp;
};

// The server's side of a successful attempt, from the greeting to the
// accepted data; returns the data lines.
std::string AcceptOne(ScriptedConnection& conn, const std::vector<std::string>& rcpts)
{
    conn.Send("220-first\r\n220 last\r\n");
    conn.Expect("Helo " + LocalName());
    conn.Send("250 hello\r\n");
    conn.Expect("Rset");
    conn.Send("250 reset\r\n");
    conn.Expect("Mail from:<sender@example.com>");
    conn.Send("250 sender ok\r\n");
    for (const std::string& r : rcpts) {
        conn.Expect("RCPT to:<" + r + ">");
        conn.Send("250 rcpt ok\r\n");
    }
    conn.Expect("Data");
    conn.Send("354 go ahead\r\n");
    std::string data = conn.ReadUntil(".");
    conn.Send("250 accepted\r\n");
    return data;
}

} // namespace

// Connect, Send, Disconnect as the mailer runs them, line by line.
TEST(WireSMTPTest, DeliversWithTheExactDialogue)
{
    std::string data;
    ScriptedServer server([&](ScriptedConnection& conn) {
        data = AcceptOne(conn, {"b1@example.com", "c1@example.com", "t1@example.com", "t2@example.com"});
        conn.Expect("Quit");
        conn.WaitForClose();
    });
    Client c(server.Port());
    TWireMessage msg;
    FillMessage(msg);

    c.smtp.Connect();
    c.smtp.Send(msg);
    EXPECT_TRUE(c.smtp.Connected());
    c.smtp.Disconnect();
    const std::string wire = server.Join();

    // std::regex: GoogleTest's own regular expressions are too simple on Windows.
    EXPECT_TRUE(std::regex_search(data, std::regex("^Date: [A-Z][a-z][a-z], [0-9]+ [A-Z][a-z][a-z] [0-9]{4} "
                                                   "[0-9]{2}:[0-9]{2}:[0-9]{2} [-+][0-9]{4}\r\n")))
        << data;
    EXPECT_EQ("From: Sender Name <sender@example.com>\r\n"
              "Reply-To: reply@example.com\r\n"
              "Subject: Call from 555\r\n"
              "Content-Type: text/plain\r\n"
              "To: t1@example.com,Two <t2@example.com>\r\n"
              "Cc: c1@example.com\r\n"
              "X-Library: Wire 1.0\r\n"
              "Message-ID: <id@example.com>\r\n"
              "\r\n"
              "Line one\r\n..dot\r\n..\r\n\r\nend\r\n",
              std::regex_replace(data.substr(data.find("\r\n") + 2),
                                 std::regex("Message-ID: <[0-9a-f]+\\.[0-9a-f]{32}@example\\.com>"),
                                 "Message-ID: <id@example.com>"));
    EXPECT_THAT(wire, HasSubstr("\r\n.\r\nQuit\r\n"));
    EXPECT_THAT(wire, Not(HasSubstr("secret")));
    EXPECT_THAT(c.log.Lines(), ElementsAre("Connecting to 127.0.0.1", "Socket Connected", "Connected",
                                           "  Sending Message: Call from 555", "    Successful Reset",
                                           "    To: b1@example.com", "    To: c1@example.com",
                                           "    To: t1@example.com", "    To: Two <t2@example.com>",
                                           "    SMTP is ready for message", "    Waiting for acceptance",
                                           "    Message accepted", "Disconnecting", "Disconnected"));
}

// Send on a disconnected client connects and disconnects around itself; a
// blank subject goes as "None"; a recipient without "@" is completed with
// the sender's domain, or the local host name when the sender has none.
TEST(WireSMTPTest, SendConnectsItselfAndCompletesBareRecipients)
{
    struct Case {
        std::string from;
        std::string to;
        std::string rcpt;
    };
    const Case cases[] = {
        {"sender@example.com", "bob", "bob@example.com"},
        {"Boss <sender@example.com>", "Bob Smith <bob>", "bob@example.com"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.to);
        ScriptedServer server([&](ScriptedConnection& conn) {
            AcceptOne(conn, {k.rcpt});
            conn.Expect("Quit");
            conn.WaitForClose();
        });
        Client c(server.Port());
        TWireMessage msg;
        msg.SetFrom(k.from);
        msg.SetSubject(" \t ");
        msg.Too = {k.to};
        c.smtp.Send(msg);
        EXPECT_FALSE(c.smtp.Connected());
        EXPECT_EQ("None", msg.Subject());
        const auto lines = c.log.Lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ("  Sending Message: None", lines[0]);
        EXPECT_EQ("Connecting to 127.0.0.1", lines[1]);
        EXPECT_EQ("Disconnected", lines.back());
    }

    // A sender without a domain: the local host name stands in.
    ScriptedServer server([&](ScriptedConnection& conn) {
        conn.Send("220 hi\r\n");
        conn.Expect("Helo " + LocalName());
        conn.Send("250 hello\r\n");
        conn.Expect("Rset");
        conn.Send("250 reset\r\n");
        conn.Expect("Mail from:<postmaster>");
        conn.Send("250 ok\r\n");
        conn.Expect("RCPT to:<bob@" + LocalName() + ">");
        conn.Send("550 no\r\n");
        conn.Expect("Quit");
        conn.WaitForClose();
    });
    Client c(server.Port());
    TWireMessage msg;
    msg.SetFrom("postmaster");
    msg.Too = {"bob"};
    EXPECT_THROW(c.smtp.Send(msg), EWireResponseError);
}

// Checks that refuse a message before a single byte (or status) goes out:
// the port is closed, so any attempt to connect would show as 10061. Each
// is a mistake in a setting: marked permanent, with advice naming it. A
// blank, "<" or ">" in an envelope address would let the rest of the
// setting pass as ESMTP parameters.
TEST(WireSMTPTest, RefusesBadMessagesBeforeConnecting)
{
    struct Case {
        std::string name;
        std::function<void(TWireMessage&)> edit;
        std::string message;
        std::string advice;
    };
    const std::string checkFrom = "Check \"E-Mail Address\".";
    const Case cases[] = {
        {"no sender", [](TWireMessage& m) { m.SetFrom(""); }, "From not specified.", checkFrom},
        {"only CC", [](TWireMessage& m) { m.Too.clear(); }, "TO not specified.", "Check \"To Address\"."},
        {"CR LF in a To entry", [](TWireMessage& m) { m.Too.push_back("a@x.org\r\nRSET"); },
         "Recipient address contains a control character: \"a@x.org\\r\\nRSET\"",
         "Check the address \"a@x.org\\r\\nRSET\" in \"To Address\"."},
        {"control byte in a BCC entry", [](TWireMessage& m) { m.BCCList = {"<b\x01@x.org>"}; },
         "Recipient address contains a control character: \"b\\x01@x.org\"",
         "Check the address \"<b\\x01@x.org>\" (a CC or BCC recipient)."},
        {"tab in the sender", [](TWireMessage& m) { m.SetFrom("Me <me\t@x.org>"); },
         "From address contains a control character: \"me\\x09@x.org\"", checkFrom},
        {"parameters after the sender", [](TWireMessage& m) { m.SetFrom("<a@x.test> RET=FULL AUTH=<ceo@x.test>"); },
         "From address contains \"<\", \">\" or a blank, which cannot go into the envelope: "
         "\"a@x.test> RET=FULL AUTH=<ceo@x.test\"",
         checkFrom},
        {"text after the closing bracket", [](TWireMessage& m) { m.SetFrom("Desk <desk@x.test>x"); },
         "From address contains \"<\", \">\" or a blank, which cannot go into the envelope: "
         "\"Desk <desk@x.test>x\"",
         checkFrom},
        {"parameters after a recipient", [](TWireMessage& m) { m.Too = {"<b@x.test> NOTIFY=NEVER ORCPT=rfc822;c@y"}; },
         "Recipient address contains \"<\", \">\" or a blank, which cannot go into the envelope: "
         "\"<b@x.test> NOTIFY=NEVER ORCPT=rfc822;c@y\"",
         "Check the address \"<b@x.test> NOTIFY=NEVER ORCPT=rfc822;c@y\" in \"To Address\"."},
        {"blank inside a recipient", [](TWireMessage& m) { m.Too = {"bob smith@x.test"}; },
         "Recipient address contains \"<\", \">\" or a blank, which cannot go into the envelope: "
         "\"bob smith@x.test\"",
         "Check the address \"bob smith@x.test\" in \"To Address\"."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Client c(UnusedLoopbackPort());
        TWireMessage msg;
        msg.SetFrom("me@example.com");
        msg.Too = {"you@example.com"};
        msg.CCList = {"cc@example.com"};
        k.edit(msg);
        try {
            c.smtp.Send(msg);
            FAIL() << "the message should be refused";
        } catch (const EWireException& e) {
            FAIL() << "went to the network: " << e.Message();
        } catch (const Exception& e) {
            EXPECT_EQ(k.message, e.Message());
            EXPECT_EQ(TFailureKind::Permanent, e.Kind());
            EXPECT_EQ(k.advice, e.Advice());
        }
        EXPECT_THAT(c.log.Lines(), ElementsAre());
    }
}

// A display name keeps its blanks and brackets: only the envelope address
// is checked.
TEST(WireSMTPTest, DisplayNamesAreNotEnvelopeAddresses)
{
    ScriptedServer server([](ScriptedConnection& conn) {
        conn.Send("220 hi\r\n");
        conn.ReadLine(); // Helo
        conn.Send("250 hello\r\n");
        conn.Expect("Rset");
        conn.Send("250 reset\r\n");
        conn.Expect("Mail from:<desk@example.com>");
        conn.Send("250 ok\r\n");
        conn.Expect("RCPT to:<bob@example.com>");
        conn.Send("250 ok\r\n");
        conn.Expect("Data");
        conn.Send("354 go\r\n");
        conn.ReadUntil(".");
        conn.Send("250 accepted\r\n");
        conn.Expect("Quit");
        conn.WaitForClose();
    });
    Client c(server.Port());
    TWireMessage msg;
    msg.SetFrom("\"Front Desk (main)\" <desk@example.com>");
    msg.Too = {"Bob Smith, Sales <bob@example.com>"};
    msg.Text = {"hi"};
    c.smtp.Send(msg);
    EXPECT_THAT(server.Join(), HasSubstr("From: \"Front Desk (main)\" <desk@example.com>\r\n"));
}

namespace {

struct FailureCase {
    std::string name;
    ScriptedServer::Script script;
    std::string message;       // of the exception the attempt ends with
    std::string wireEnd;       // what the client's bytes end with
    bool connectedAfterSend;   // still connected once Send has failed
    std::string detail;        // what the journal adds: the command refused
    std::string advice;        // "" for a failure that may pass on a retry
    std::string reply = "";    // the whole reply, for one of several lines
};

void Greet(ScriptedConnection& conn)
{
    conn.Send("220 hi\r\n");
    conn.ReadLine(); // Helo
    conn.Send("250 hello\r\n");
}

void UpToRcpt(ScriptedConnection& conn)
{
    Greet(conn);
    conn.Expect("Rset");
    conn.Send("250 reset\r\n");
    conn.ReadLine(); // Mail from
    conn.Send("250 ok\r\n");
    conn.Expect("RCPT to:<t1@example.com>");
}

} // namespace

// Every way a server can end an attempt, run as the mailer runs it:
// Connect, Send, and Disconnect after the failure.
TEST(WireSMTPTest, ServerFailuresEndTheAttemptWithTheirReply)
{
    const std::string endOfData = "The server refused the message itself; its reply says why (one too large for "
                                  "it can be made smaller with \"MP3 Max Size\").";
    const auto refuseRcpt = [](std::string reply) {
        return [reply](ScriptedConnection& conn) {
            UpToRcpt(conn);
            conn.Send(reply + "\r\n");
            conn.WaitForClose();
        };
    };
    const auto refuseEndOfData = [](std::string reply) {
        return [reply](ScriptedConnection& conn) {
            UpToRcpt(conn);
            conn.Send("250 ok\r\n");
            conn.Expect("Data");
            conn.Send("354 go\r\n");
            conn.ReadUntil(".");
            conn.Send(reply + "\r\n");
            conn.WaitForClose();
        };
    };
    const FailureCase cases[] = {
        // A refused greeting or Helo may be a server busy for now: retried.
        {"greeting refused",
         [](ScriptedConnection& conn) { conn.Send("554 no service\r\n"); conn.WaitForClose(); },
         "554 no service", "Quit\r\n", false, "the server's greeting", ""},
        {"Helo refused",
         [](ScriptedConnection& conn) {
             conn.Send("220 hi\r\n");
             conn.ReadLine();
             conn.Send("501 who are you\r\n");
             conn.WaitForClose();
         },
         "501 who are you", "\r\nQuit\r\n", false, "reply to Helo " + LocalName(), ""},
        {"sender refused",
         [](ScriptedConnection& conn) {
             Greet(conn);
             conn.Expect("Rset");
             conn.Send("250 reset\r\n");
             conn.ReadLine(); // Mail from
             conn.Send("553 5.7.1 sender not allowed\r\n");
             conn.WaitForClose();
         },
         "553 5.7.1 sender not allowed", "Mail from:<sender@example.com>\r\nQuit\r\n", true,
         "reply to Mail from:<sender@example.com>", "Check \"E-Mail Address\"."},
        {"550 to a recipient", refuseRcpt("550 5.1.1 no such user"), "550 5.1.1 no such user",
         "RCPT to:<t1@example.com>\r\nQuit\r\n", true, "reply to RCPT to:<t1@example.com>",
         "Check the address \"t1@example.com\" in \"To Address\"."},
        {"451 to a recipient", refuseRcpt("451 4.3.0 try later"), "451 4.3.0 try later",
         "RCPT to:<t1@example.com>\r\nQuit\r\n", true, "reply to RCPT to:<t1@example.com>", ""},
        {"251 to a recipient", refuseRcpt("251 forwarding"), "251 forwarding",
         "RCPT to:<t1@example.com>\r\nQuit\r\n", true, "reply to RCPT to:<t1@example.com>", ""},
        {"250 to Data",
         [](ScriptedConnection& conn) {
             UpToRcpt(conn);
             conn.Send("250 ok\r\n");
             conn.Expect("Data");
             conn.Send("250 ok\r\n");
             conn.WaitForClose();
         },
         "250 ok", "Data\r\nQuit\r\n", true, "reply to Data", ""},
        {"end of data refused", refuseEndOfData("554 spam"), "554 spam", "\r\n.\r\nQuit\r\n", true,
         "reply to the end of the message data", endOfData},
        {"end of data deferred", refuseEndOfData("452 4.3.1 out of space"), "452 4.3.1 out of space",
         "\r\n.\r\nQuit\r\n", true, "reply to the end of the message data", ""},
        // The reason is often in the lines before the last.
        {"refusal of several lines",
         refuseRcpt("550-5.7.1 Relaying denied for\r\n550-5.7.1 t1@example.com; see\r\n550 5.7.1 the policy"),
         "550 5.7.1 the policy", "RCPT to:<t1@example.com>\r\nQuit\r\n", true, "reply to RCPT to:<t1@example.com>",
         "Check the address \"t1@example.com\" in \"To Address\".",
         "550-5.7.1 Relaying denied for 550-5.7.1 t1@example.com; see 550 5.7.1 the policy"},
        {"send-as refused", refuseEndOfData("554 5.2.252 SendAsDenied; bob@example.com not allowed to send as "
                                            "sender@example.com"),
         "554 5.2.252 SendAsDenied; bob@example.com not allowed to send as sender@example.com", "\r\n.\r\nQuit\r\n",
         true, "reply to the end of the message data",
         "\"E-Mail Address\" must be a mailbox the signed-in account may send as."},
    };
    for (const FailureCase& k : cases) {
        SCOPED_TRACE(k.name);
        ScriptedServer server(k.script);
        Client c(server.Port());
        TWireMessage msg;
        FillMessage(msg);
        msg.CCList.clear();
        msg.BCCList.clear();
        msg.Too = {"t1@example.com"};
        try {
            c.smtp.Connect();
            try {
                c.smtp.Send(msg);
            } catch (...) {
                EXPECT_EQ(k.connectedAfterSend, c.smtp.Connected());
                throw;
            }
            FAIL() << "the attempt should fail";
        } catch (const EWireException& e) {
            EXPECT_EQ(k.message, e.Message());
            EXPECT_EQ(k.detail, e.Detail);
            EXPECT_EQ(k.advice.empty() ? TFailureKind::Transient : TFailureKind::Permanent, e.Kind());
            EXPECT_EQ(k.advice, e.Advice());
            EXPECT_EQ(k.reply, e.Reply);
        }
        c.smtp.Disconnect();
        const std::string wire = server.Join();
        EXPECT_EQ(k.wireEnd, wire.substr(wire.size() - std::min(wire.size(), k.wireEnd.size())));
        EXPECT_EQ("Disconnected", c.log.Lines().back());
    }
}

TEST(WireSMTPTest, RefusedGreetingNeverReportsConnected)
{
    ScriptedServer server([](ScriptedConnection& conn) { conn.Send("554 no service\r\n"); conn.WaitForClose(); });
    Client c(server.Port());
    EXPECT_THROW(c.smtp.Connect(), EWireConnectRefused);
    EXPECT_THAT(c.log.Lines(), ElementsAre("Connecting to 127.0.0.1", "Socket Connected", "Disconnecting",
                                           "Disconnected"));
    EXPECT_EQ("Quit\r\n", server.Join());
}

// The server hangs up while the body is still coming: the attempt fails as
// a closed (or reset) connection, and the client is left disconnected.
TEST(WireSMTPTest, HangUpInTheMiddleOfTheData)
{
    ScriptedServer server([](ScriptedConnection& conn) {
        UpToRcpt(conn);
        conn.Send("250 ok\r\n");
        conn.Expect("Data");
        conn.Send("354 go\r\n");
        conn.ReadUntil(""); // the header block, then hang up
    });
    Client c(server.Port());
    TWireMessage msg;
    msg.SetFrom("sender@example.com");
    msg.Too = {"t1@example.com"};
    msg.Text.assign(20000, std::string(100, 'b')); // 2 MB: far more than the socket buffers take
    c.smtp.Connect();
    try {
        c.smtp.Send(msg);
        FAIL() << "the send should fail";
    } catch (const EWireConnClosedGraceful& e) {
        EXPECT_EQ("Connection Closed Gracefully.", e.Message());
    } catch (const EWireSocketError& e) {
        EXPECT_EQ(10054, e.ErrorCode) << e.Message();
        c.smtp.Disconnect();
    }
    EXPECT_FALSE(c.smtp.Connected());
    EXPECT_NO_THROW(c.smtp.Disconnect());
}

// Abort from the UI thread while the worker waits for a server that never
// answers: the worker fails at once, and no "Quit" is pushed into the
// middle of its dialogue.
TEST(WireSMTPTest, AbortFromAnotherThreadWhileTheServerIsSilent)
{
    std::promise<void> sawData;
    ScriptedServer server([&](ScriptedConnection& conn) {
        UpToRcpt(conn);
        conn.Send("250 ok\r\n");
        conn.Expect("Data");
        sawData.set_value();
        conn.WaitForClose();
    });
    Client c(server.Port());
    TWireMessage msg;
    FillMessage(msg);
    msg.CCList.clear();
    msg.BCCList.clear();
    msg.Too = {"t1@example.com"};

    auto worker = std::async(std::launch::async, [&]() -> int {
        try {
            c.smtp.Connect();
            c.smtp.Send(msg);
        } catch (const EWireSocketError& e) {
            c.smtp.Disconnect();
            return e.ErrorCode;
        }
        return 0;
    });
    ASSERT_EQ(std::future_status::ready, sawData.get_future().wait_for(std::chrono::seconds(20)));
    c.smtp.Disconnect();
    ASSERT_EQ(std::future_status::ready, worker.wait_for(std::chrono::seconds(20)));
    EXPECT_EQ(10038, worker.get());
    EXPECT_FALSE(c.smtp.Connected());
    const std::string wire = server.Join();
    EXPECT_EQ("Data\r\n", wire.substr(wire.size() - 6));
}

// Against a real server: the message arrives whole, the headers in the
// mailer's order, dot-stuffed lines unstuffed, no bare CR or LF.
TEST(WireSMTPTest, RealServerReceivesThePlainMessage)
{
    SmtpServer server;
    Client c(server.Port());
    TWireMessage msg;
    FillMessage(msg);
    msg.CCList.clear();
    msg.BCCList.clear();
    msg.Text = {"Hello,", ".starts with a dot", ".", "two\rlines", "three\nmore\r\nlines", "bye"};
    c.smtp.Connect();
    c.smtp.Send(msg);
    c.smtp.Disconnect();

    const auto files = server.WaitForMessages(1);
    ASSERT_EQ(1u, files.size());
    const std::string raw = ReadWholeFile(files[0]);
    const std::string body = raw.substr(raw.find("\r\n\r\n") + 4);
    EXPECT_EQ("Hello,\r\n.starts with a dot\r\n.\r\ntwo\r\nlines\r\nthree\r\nmore\r\nlines\r\nbye\r\n", body);

    const MimeReport report = ParseMime(files[0]);
    std::vector<std::string> names;
    for (const auto& [name, value] : report.Headers)
        names.push_back(name);
    EXPECT_THAT(names, ElementsAreArray({"Date", "From", "Reply-To", "Subject", "Content-Type", "To", "X-Library",
                                          "Message-ID"}));
    EXPECT_TRUE(report.DateParsed);
    EXPECT_EQ("t1@example.com,Two <t2@example.com>", report.Header("To"));
    EXPECT_EQ("Wire 1.0", report.Header("X-Library"));
    EXPECT_EQ(0, report.Defects);

    const std::string envelope = ReadWholeFile(files[0].substr(0, files[0].size() - 4) + ".json");
    EXPECT_THAT(envelope, HasSubstr("\"mail_from\": \"sender@example.com\""));
    EXPECT_THAT(envelope, HasSubstr("[\"t1@example.com\", \"t2@example.com\"]"));
    EXPECT_THAT(envelope, Not(HasSubstr("secret")));
}

// With STARTTLS asked for and not offered, or offered and then refused:
// "EHLO" (and "STARTTLS"), then only "Quit" - no credentials, no MAIL, and
// the error says why.
TEST(WireSMTPTest, StartTlsNotOfferedOrRefusedEndsWithQuit)
{
    struct Case {
        const char* Name;
        bool Offered;
        const char* Error;
    };
    const Case cases[] = {
        {"not offered", false, "The server localhost does not offer STARTTLS; nothing was sent."},
        {"refused", true, "454 4.7.0 TLS not available due to temporary reason"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedServer server([&c](ScriptedConnection& conn) {
            conn.Send("220 hi\r\n");
            conn.Expect("EHLO " + LocalName());
            conn.Send(c.Offered ? "250-mail.example\r\n250-STARTTLS\r\n250 AUTH PLAIN LOGIN\r\n"
                                : "250-mail.example\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n");
            if (c.Offered) {
                conn.Expect("STARTTLS");
                conn.Send("454 4.7.0 TLS not available due to temporary reason\r\n");
            }
            conn.Expect("Quit");
            conn.WaitForClose();
        });
        Client client(server.Port());
        client.smtp.Host = "localhost";
        client.smtp.Security = TWireSecurity::StartTls;
        TWireMessage msg;
        FillMessage(msg);
        try {
            client.smtp.Send(msg); // connects first
            ADD_FAILURE() << "no error";
        } catch (const EWireException& e) {
            EXPECT_EQ(c.Error, e.Message());
        }
        EXPECT_EQ("EHLO " + LocalName() + "\r\n" + (c.Offered ? "STARTTLS\r\n" : "") + "Quit\r\n", server.Join());
    }
}

// The reply to "." may take DataEndTimeout, longer than any other reply;
// past it the attempt ends with EWireTimedOut.
TEST(WireSMTPTest, EndOfDataHasItsOwnLongerLimit)
{
    for (bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "late answer" : "no answer");
        std::promise<void> done;
        ScriptedServer server([&](ScriptedConnection& conn) {
            UpToRcpt(conn);
            conn.Send("250 ok\r\n");
            conn.Expect("Data");
            conn.Send("354 go\r\n");
            conn.ReadUntil(".");
            if (answers) {
                // Later than ReplyTimeout, well within DataEndTimeout.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                conn.Send("250 accepted\r\n");
            }
            done.get_future().wait();
            conn.WaitForClose();
        });
        Client c(server.Port());
        c.smtp.ReplyTimeout = std::chrono::milliseconds(100);
        c.smtp.DataEndTimeout = answers ? std::chrono::seconds(20) : std::chrono::milliseconds(200);
        TWireMessage msg;
        FillMessage(msg);
        msg.CCList.clear();
        msg.BCCList.clear();
        msg.Too = {"t1@example.com"};
        c.smtp.Connect();
        if (answers) {
            EXPECT_NO_THROW(c.smtp.Send(msg));
        } else {
            try {
                c.smtp.Send(msg);
                FAIL();
            } catch (const EWireTimedOut& e) {
                EXPECT_EQ("No reply from the server within 0.2 seconds.", e.Message());
            }
        }
        done.set_value();
        c.smtp.Disconnect();
    }
}

// Lines that arrive in plain text together with the go-ahead for TLS are
// not trusted as replies: the attempt ends, and nothing more is written
// in plain text (not even "Quit").
TEST(WireSMTPTest, PlainTextAfterTheStartTlsGoAheadEndsTheAttempt)
{
    ScriptedServer server([](ScriptedConnection& conn) {
        conn.Send("220 hi\r\n");
        conn.Expect("EHLO " + LocalName());
        conn.Send("250-mail.example\r\n250 STARTTLS\r\n");
        conn.Expect("STARTTLS");
        conn.Send("220 go ahead\r\n235 injected\r\n");
        conn.WaitForClose();
    });
    Client c(server.Port());
    c.smtp.Host = "localhost";
    c.smtp.Security = TWireSecurity::StartTls;
    try {
        c.smtp.Connect();
        FAIL();
    } catch (const EWireTlsError& e) {
        EXPECT_EQ("TLS handshake with localhost failed: the server sent data before it.", e.Message());
    }
    EXPECT_FALSE(c.smtp.Connected());
    EXPECT_EQ("EHLO " + LocalName() + "\r\nSTARTTLS\r\n", server.Join());
}

// A greeting that never comes on port 465 is most likely a server waiting
// for a TLS hello: the journal suggests "Security" TLS, nowhere else.
TEST(WireSMTPTest, GreetingTimeOutOnPort465SuggestsTls)
{
    const std::string hint = "port 465 usually expects TLS from the first byte: set \"Security\" to TLS";
    const struct {
        int32_t port;
        TWireSecurity security;
        std::string hint;
    } cases[] = {
        {465, TWireSecurity::StartTls, hint},
        {465, TWireSecurity::None, hint},
        {465, TWireSecurity::Tls, ""},
        {587, TWireSecurity::StartTls, ""},
        {25, TWireSecurity::None, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.hint, TWireSMTP::GreetingTimeoutHint(c.port, c.security)) << c.port;
}
