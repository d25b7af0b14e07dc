#include "mailer/SndMail.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "support/MailerHarness.h"
#include "mailer/RunPolicy.h"
#include "platform/events/Timer.h"
#include "mp3/MP3Encode.h"
#include "mp3/MP3Form.h"
#include "platform/os/HostName.h"
#include "platform/registry/RegStore.h"
#include "platform/registry/Registry.h"
#include "support/BuildDirs.h"
#include "support/SmtpServer.h"
#include "support/TestCertificates.h"
#include "support/ScriptedServer.h"
#include "base/Text.h"
#include "mailer/SndMailFixtures.h"

namespace {

TEST(SndMailSendCycle, TenFailuresThenGivesUpAndKeepsTheFax)
{
    SmtpServer::Options refuse;
    refuse.Greeting = "554 no service";
    SmtpServer server(refuse);
    MailerHarness h;
    WriteSettings(h, server.Port());
    const std::string faxPath = h.Dir.Write("fax0002.tif", "II*\0 fax bytes");
    h.SetMailValue("Call Type", "Fax");
    h.SetMailValue("AttachFile", faxPath);

    auto window = h.MakeWindow();
    ASSERT_TRUE(h.RunUntilClosed(*window));

    std::vector<std::string> expected;
    for (int n = 1; n <= 9; ++n)
        expected.push_back("Mail failed " + std::to_string(n) + " ... will try 10 times");
    expected.push_back("Mail failed shutting down.");
    EXPECT_EQ(h.StatusesStartingWith("Mail failed"), expected);
    EXPECT_EQ(h.StatusesStartingWith("Connecting").size(), 10u);
    EXPECT_EQ(window->Run.FailureCount, 10);
    ASSERT_EQ(h.Errors.size(), 10u);
    EXPECT_NE(h.Errors.back().find("554"), std::string::npos);
    ExpectWindowTextThenWhere(Text(window->LastErrorLabel), h.Errors.back());
    window.reset();
    // The received fax is the only copy: it stays when it was not delivered.
    EXPECT_TRUE(Exists(faxPath));
}

// A time zone that cannot be read (a misspelt TZ) dates the message in UTC
// instead of failing every attempt; the journal says so once.
TEST(SndMailSendCycle, UnreadableTimeZoneDatesTheMessageInUtc)
{
    struct TzScope {
        explicit TzScope(const char* zone)
        {
            if (const char* old = std::getenv("TZ"))
                Old = old;
            setenv("TZ", zone, 1);
        }
        ~TzScope()
        {
            if (Old)
                setenv("TZ", Old->c_str(), 1);
            else
                unsetenv("TZ");
        }
        std::optional<std::string> Old;
    } zone("Europe/Berln");
    SmtpServer server;
    MailerHarness h;
    WriteSettings(h, server.Port());

    auto window = h.MakeWindow();
    ASSERT_TRUE(h.RunUntilClosed(*window));
    EXPECT_EQ(h.Statuses.back(), Delivered);
    ASSERT_EQ(h.Warnings.size(), 1u); // dated at start-up and before the attempt
    EXPECT_NE(h.Warnings[0].find("\"Europe/Berln\""), std::string::npos) << h.Warnings[0];
    window.reset();
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string date = ParseMime(messages[0]).Header("Date");
    EXPECT_EQ(date.substr(date.size() - 6), " +0000") << date;
    EXPECT_EQ(ParseMime(messages[0]).Header("From"), "vantline@example.com");
}

TEST(SndMailSendCycle, FailureThenDeliveryKeepsTheFirstError)
{
    SmtpServer server;
    MailerHarness h;
    WriteSettings(h, UnusedLoopbackPort());
    auto window = h.MakeWindow();
    TSndMail* w = window.get();
    h.OnStatus = [&](const std::string& status) {
        if (status == "Mail failed 1 ... will try 10 times")
            w->WSOutMail.Port = server.Port(); // between attempts: no worker runs
    };
    ASSERT_TRUE(h.RunUntilClosed(*window));

    ASSERT_EQ(h.Errors.size(), 1u);
    EXPECT_FALSE(h.Errors[0].empty());
    ExpectWindowTextThenWhere(Text(window->LastErrorLabel), h.Errors[0]);
    EXPECT_EQ(h.Statuses.back(), Delivered);
    EXPECT_EQ(h.StatusesStartingWith("Mail failed").size(), 1u);
    EXPECT_EQ(window->Run.FailureCount, 1);
    EXPECT_EQ(server.WaitForMessages(1).size(), 1u);
}

// Passes every timer on to the harness's source and keeps what was armed.
class ArmLog : public TTimerSource {
public:
    explicit ArmLog(TTimerSource& inner) : m_inner(inner) { TTimerSource::SetCurrent(this); }
    ~ArmLog() override { TTimerSource::SetCurrent(&m_inner); }

    uint32_t NowSeconds() override { return m_inner.NowSeconds(); }
    void Arm(TTimer& timer, unsigned milliseconds) override
    {
        Arms.push_back({&timer, milliseconds});
        m_inner.Arm(timer, milliseconds);
    }
    void Disarm(TTimer& timer) override { m_inner.Disarm(timer); }
    void Forget(TTimer& timer) override { m_inner.Forget(timer); }

    std::vector<std::pair<const TTimer*, unsigned>> Arms;

private:
    TTimerSource& m_inner;
};

// After a failure the next attempt comes RetryDelay later on the injected
// clock: what the window arms, not only what the policy says.
TEST(SndMailSendCycle, TheRetryWaitsTheFullDelayAfterAFailure)
{
    SmtpServer server;
    MailerHarness h;
    WriteSettings(h, UnusedLoopbackPort());
    ArmLog log(h.Source);
    auto window = h.MakeWindow();
    TSndMail* w = window.get();
    std::optional<uint32_t> failedAt, retriedAt;
    std::size_t armsBeforeFailure = 0;
    h.OnStatus = [&](const std::string& status) {
        if (status == "Mail failed 1 ... will try 10 times") {
            failedAt = h.Source.NowSeconds();
            armsBeforeFailure = log.Arms.size();
            w->WSOutMail.Port = server.Port();
        } else if (failedAt && !retriedAt && status.rfind("Connecting", 0) == 0) {
            retriedAt = h.Source.NowSeconds();
        }
    };
    ASSERT_TRUE(h.RunUntilClosed(*window));
    ASSERT_TRUE(failedAt && retriedAt);
    EXPECT_GE(*retriedAt - *failedAt, TRunPolicy::RetryDelay / 1000 - 1) << "whole seconds, so one may be lost";
    std::vector<unsigned> retryArms;
    for (std::size_t i = armsBeforeFailure; i < log.Arms.size(); ++i)
        if (log.Arms[i].first == &w->SendMailTimer && log.Arms[i].second != 0)
            retryArms.push_back(log.Arms[i].second);
    ASSERT_FALSE(retryArms.empty());
    EXPECT_EQ(retryArms.front(), TRunPolicy::RetryDelay);
    EXPECT_EQ(h.Statuses.back(), Delivered);
}

TEST(SndMailSendCycle, StatusesOfTheAttemptAreShownInOrder)
{
    SmtpServer server;
    MailerHarness h;
    WriteSettings(h, server.Port());
    auto window = h.MakeWindow();
    ASSERT_TRUE(h.RunUntilClosed(*window));
    // The content goes out under "Sending attachment", plain message or not.
    const auto& s = h.Statuses;
    auto at = [&s](const std::string& text) { return std::find(s.begin(), s.end(), text) - s.begin(); };
    ASSERT_LT(at("Sending attachment"), static_cast<long>(s.size()));
    EXPECT_LT(at("Connecting to 127.0.0.1"), at("Sending attachment"));
    EXPECT_LT(at("Sending attachment"), at(Delivered));
    EXPECT_EQ(s.back(), Delivered);
}

// What ends the run after one attempt and what is retried: a refusal no
// retry can mend (a 5yz to AUTH, MAIL, RCPT or the end of the data, an
// address the client refuses) ends it at once with exit status 3, and the
// journal says so and names the setting; 4yz replies and connection
// failures are retried up to ten times. The journal line names the server
// and port and the command refused. The fax stays in every case.
TEST(SndMailSendCycle, PermanentRefusalsAreNotRetried)
{
    const auto& pki = TestCertificates::Get();
    struct Case {
        const char* name;
        std::function<SmtpServer::Options()> server;
        std::function<void(MailerHarness&, int port)> settings;
        std::size_t sessions;
        std::vector<std::string> journalHas; // in the last error line; "<port>" is the server's
    };
    const auto refusingRcpt = [](const char* reply) {
        return [reply] {
            SmtpServer::Options o;
            o.RcptReply = reply;
            return o;
        };
    };
    const auto plainSettings = [](MailerHarness&, int) {};
    const Case cases[] = {
        {"550 to RCPT", refusingRcpt("550 5.1.1 no such user"), plainSettings, 1,
         {"550 5.1.1 no such user (127.0.0.1 port <port>; reply to RCPT to:<owner@example.com>)",
          "The refusal is permanent: it is not retried. Check the address \"owner@example.com\" in \"To Address\"."}},
        {"451 to RCPT", refusingRcpt("451 4.3.0 try again later"), plainSettings, 10,
         {"451 4.3.0 try again later (127.0.0.1 port <port>; reply to RCPT to:<owner@example.com>)"}},
        {"535 to AUTH",
         [&pki] {
             SmtpServer::Options o;
             o.Mode = SmtpServer::Tls::StartTls;
             o.CertFile = pki.ServerCert;
             o.KeyFile = pki.ServerKey;
             o.User = "frontdesk";
             o.Password = "not-hunter2";
             return o;
         },
         [&pki](MailerHarness& h, int) {
             h.SetMailValue("Server", "localhost");
             h.SetMailValue("Security", "STARTTLS");
             h.SetMailValue("CA File", pki.CaFile);
         },
         1,
         {"535 5.7.8 Authentication credentials invalid (localhost port <port>; reply to AUTH)",
          "Check \"User Name\" and \"Password\"."}},
        {"parameters in the sender", [] { return SmtpServer::Options(); },
         [](MailerHarness& h, int) { h.SetMailValue("E-Mail Address", "<a@x.test> RET=FULL AUTH=<ceo@x.test>"); }, 1,
         {"From address contains \"<\", \">\" or a blank", "permanent", "Check \"E-Mail Address\"."}},
        {"connection refused", [] { return SmtpServer::Options(); },
         [](MailerHarness& h, int) { h.SetMailValue("Port", std::to_string(UnusedLoopbackPort())); }, 10,
         {"Socket Error #10061\r\nConnection refused. (127.0.0.1 port "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpServer server(c.server());
        MailerHarness h;
        WriteSettings(h, server.Port());
        c.settings(h, server.Port());
        const std::string faxPath = h.Dir.Write("fax.tif", "II*\0 fax bytes");
        h.SetMailValue("Call Type", "Fax");
        h.SetMailValue("AttachFile", faxPath);
        auto window = h.MakeWindow();
        ASSERT_TRUE(h.RunUntilClosed(*window));

        EXPECT_EQ(h.StatusesStartingWith("Connecting").size(), c.sessions);
        EXPECT_EQ(h.StatusesStartingWith("Mail failed").size(), c.sessions);
        EXPECT_EQ(h.StatusesStartingWith("Mail failed").back(), "Mail failed shutting down.");
        EXPECT_EQ(window->Run.ExitStatus(), TExitStatus::GivenUp);
        ASSERT_EQ(h.Errors.size(), c.sessions);
        for (std::string part : c.journalHas) {
            const std::size_t at = part.find("<port>");
            if (at != std::string::npos)
                part.replace(at, 6, std::to_string(server.Port()));
            EXPECT_NE(h.Errors.back().find(part), std::string::npos) << h.Errors.back() << "\nlacks " << part;
        }
        EXPECT_EQ(h.Errors.back().find("permanent") != std::string::npos, c.sessions == 1) << h.Errors.back();
        ExpectWindowTextThenWhere(Text(window->LastErrorLabel), h.Errors.back());
        EXPECT_TRUE(server.Messages().empty());
        window.reset();
        EXPECT_TRUE(Exists(faxPath));
    }
}


enum class AbortBy { Button, Watchdog };

class SndMailAbortTest : public testing::TestWithParam<AbortBy> {};

TEST_P(SndMailAbortTest, HungAttemptFailsAndTheWindowCloses)
{
    SilentServer silent;
    MailerHarness h;
    WriteSettings(h, silent.Port());
    auto window = h.MakeWindow();
    TSndMail* w = window.get();
    h.OnStatus = [&](const std::string& status) {
        if (status != "Socket Connected")
            return;
        // The worker is on its way to the greeting that never comes; once it
        // has been cut, that read fails whether it had begun or not.
        QTimer::singleShot(50, [&] {
            if (GetParam() == AbortBy::Button)
                w->AbortButton->click();
            else
                h.Source.Skip(1201);
        });
    };
    ASSERT_TRUE(h.RunUntilClosed(*window));
    // The window shows the cut attempt's error (when its report came before
    // the close, as it does but on a slow sanitizer run; the status label may
    // show the Abort's own "Disconnected", posted from the other thread);
    // the journal leaves out what only follows from the Abort (the socket
    // error, a retry status).
    EXPECT_LE(window->Run.FailureCount, 1);
    if (window->Run.FailureCount == 1) {
        EXPECT_FALSE(Text(window->LastErrorLabel).empty());
    }
    EXPECT_TRUE(h.StatusesStartingWith("Mail failed").empty());
    EXPECT_EQ(h.StatusesStartingWith("Connecting").size(), 1u);
    // The journal says why the run ended; the exit status tells the two apart.
    const bool byWatchdog = GetParam() == AbortBy::Watchdog;
    ASSERT_EQ(h.Errors.size(), byWatchdog ? 1u : 0u);
    if (byWatchdog) {
        EXPECT_NE(h.Errors.front().find("watchdog"), std::string::npos) << h.Errors.front();
    }
    EXPECT_EQ(window->Run.ExitStatus(), byWatchdog ? TExitStatus::TimedOut : TExitStatus::Aborted);
    window.reset();
    EXPECT_EQ(silent.TakeConnections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Abort, SndMailAbortTest, testing::Values(AbortBy::Button, AbortBy::Watchdog),
                         [](const testing::TestParamInfo<AbortBy>& info) {
                             return info.param == AbortBy::Button ? std::string("Button") : std::string("Watchdog");
                         });

// Closing the window is not Abort: an attempt under way finishes (the old
// close cut it off after 200 ms), then the window closes without a retry.
TEST(SndMailSendCycle, ClosingTheWindowLetsTheAttemptUnderWayFinish)
{
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "the server accepts" : "the server refuses");
        // The server holds its answer to the message's end well past 200 ms.
        ScriptedServer server([accepted](ScriptedConnection& c) {
            c.Send("220 slow.test ESMTP\r\n");
            for (;;) {
                const std::string line = c.ReadLine(true);
                if (line == "<eof>")
                    return;
                std::string verb = line.substr(0, 4);
                for (char& ch : verb)
                    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                if (verb == "DATA") {
                    c.Send("354 go ahead\r\n");
                    c.ReadUntil(".");
                    std::this_thread::sleep_for(std::chrono::milliseconds(700));
                    c.Send(accepted ? "250 queued\r\n" : "451 try later\r\n");
                } else if (verb == "QUIT") {
                    c.Send("221 bye\r\n");
                    return;
                } else {
                    c.Send("250 ok\r\n");
                }
            }
        });
        MailerHarness h;
        WriteSettings(h, server.Port());
        const std::string fax = h.Dir.Write("fax.tif", "II*\0 a fax");
        h.SetMailValue("Call Type", "Fax");
        h.SetMailValue("AttachFile", fax);
        auto window = h.MakeWindow();
        TSndMail* w = window.get();
        h.OnStatus = [&](const std::string& status) {
            if (status == "Sending attachment")
                w->close();
        };
        ASSERT_TRUE(h.RunUntilClosed(*window));
        EXPECT_EQ(window->Run.ExitStatus(), accepted ? TExitStatus::Delivered : TExitStatus::Aborted);
        EXPECT_EQ(h.StatusesStartingWith("Connecting").size(), 1u); // no retry after the close
        window.reset();
        EXPECT_EQ(Exists(fax), !accepted); // the fax goes only once delivered
        EXPECT_NE(server.Join().find("\r\n.\r\n"), std::string::npos);
    }
}

// ------------------------------------------------------------------ window

} // namespace
