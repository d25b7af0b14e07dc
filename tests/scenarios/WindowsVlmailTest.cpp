// vlmail.exe as the answering system starts it on a Windows PC, driven from
// Linux: each case in a Wine prefix of its own, the call written into the
// real registry with Wine's reg.exe, the program started with wine under a
// display, the journal read from its standard error, and the same peers the
// Linux runs meet (aiosmtpd with TLS and AUTH, a silent listener).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>

#include "scenarios/WindowsCall.h"
#include "support/BuildDirs.h"
#include "support/ChildProcess.h"
#include "support/MailerHarness.h"
#include "support/OAuthProvider.h"
#include "support/OAuthWorld.h"
#include "support/SmtpServer.h"
#include "support/TestCertificates.h"
#include "support/WinePrefix.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string RandomBytes(std::size_t size)
{
    std::mt19937 random(20270103);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

int Count(const std::string& text, const std::string& needle)
{
    int count = 0;
    for (std::size_t at = 0; (at = text.find(needle, at)) != std::string::npos; at += needle.size())
        ++count;
    return count;
}

class WindowsVlmail : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (WinePrefix::WindowsBuild().empty())
            GTEST_SKIP() << "VL_WINDOWS_BUILD names no Windows build (scripts/build-windows.sh)";
    }
};

// The whole road of a voice call on the office's PC (WindowsCall.h).
TEST_F(WindowsVlmail, AVoiceCallArrivesOverStartTlsWithItsMp3)
{
    WinePrefix wine;
    ExpectVoiceCallArrivesWithItsMp3(wine, "vlmail.exe");
}

// A fax written value by value with reg add arrives byte for byte and is
// deleted once the server has taken it.
TEST_F(WindowsVlmail, AFaxArrivesByteForByteAndIsDeleted)
{
    SmtpServer server;
    WinePrefix wine;
    const std::string fax = wine.Dir.Write("fax0001.tif", RandomBytes(300 * 1024));
    const std::string sha = Sha256OfFile(fax);
    const std::vector<std::pair<std::string, std::string>> values = {
        {"Server", "127.0.0.1"},
        {"Port", std::to_string(server.Port())},
        {"E-Mail Address", "vantline@example.com"},
        {"To Address", "owner@example.com"},
        {"Subject", "Fax received"},
        {"Body", "A fax came in."},
        {"Call Type", "Fax"},
        {"AttachFile", WinePrefix::WindowsPath(fax)},
    };
    for (const auto& [name, value] : values)
        ASSERT_EQ(0, wine.RegAdd(MailKey, name, "REG_SZ", value)) << name;

    const WindowsRun run = RunVlmail(wine, "vlmail.exe", "20");
    EXPECT_EQ(0, run.Status) << run.Journal;
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const MimeReport mail = ParseMime(messages[0]);
    ASSERT_EQ(mail.Parts.size(), 1u);
    EXPECT_EQ(mail.Parts[0].FileName, "fax0001.tif");
    EXPECT_EQ(mail.Parts[0].Sha256, sha);
    EXPECT_FALSE(std::filesystem::exists(fax));
}

// How a run ends, as its exit status tells the product, with the fax kept
// whenever it was not delivered.
TEST_F(WindowsVlmail, ExitStatusSaysHowTheRunEnded)
{
    const auto& pki = TestCertificates::Get();
    enum class Ending { GivenUp, Watchdog, WrongHost, CallTypeNotAString };
    const struct {
        const char* name;
        Ending ending;
        const char* scale;
        int status;
    } cases[] = {
        {"ten refusals", Ending::GivenUp, "1000", 3},
        {"a silent server until the watchdog", Ending::Watchdog, "200", 5},
        {"a certificate for another host", Ending::WrongHost, "1000", 3},
        // Only the composition reads it: no attempt, the watchdog ends the run.
        {"a Call Type that is no string", Ending::CallTypeNotAString, "1000", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpServer::Options options;
        if (c.ending == Ending::GivenUp)
            options.Greeting = "554 no service";
        if (c.ending == Ending::WrongHost) {
            options.Mode = SmtpServer::Tls::StartTls;
            options.CertFile = pki.OtherHostCert;
            options.KeyFile = pki.OtherHostKey;
            options.User = "frontdesk";
            options.Password = "secret";
        }
        SmtpServer server(options);
        SilentServer silent;
        WinePrefix wine;
        const std::string fax = wine.Dir.Write("fax.tif", "II*\0 a fax");
        WriteCall(wine, c.ending == Ending::Watchdog ? silent.Port() : server.Port(), "Fax", fax);
        if (c.ending == Ending::WrongHost) {
            wine.SetValue(MailKey, "Server", "localhost");
            wine.SetValue(MailKey, "Security", "STARTTLS");
            wine.SetValue(MailKey, "CA File", WinePrefix::WindowsPath(pki.CaFile));
            wine.SetValue(MailKey, "User Name", "frontdesk");
            wine.SetValue(MailKey, "Password", "secret");
        }
        wine.ImportValues();
        if (c.ending == Ending::CallTypeNotAString) {
            ASSERT_EQ(0, wine.RegAdd(MailKey, "Call Type", "REG_DWORD", "2"));
        }

        const WindowsRun run = RunVlmail(wine, "vlmail.exe", c.scale);
        EXPECT_EQ(c.status, run.Status) << run.Journal;
        ExpectOnlyJournalLines(run.Journal);
        EXPECT_TRUE(std::filesystem::exists(fax));
        EXPECT_EQ(server.Messages().size(), 0u);
        switch (c.ending) {
        case Ending::GivenUp:
            EXPECT_EQ(10, Count(run.Journal, "status: Connecting to 127.0.0.1")) << run.Journal;
            break;
        case Ending::Watchdog:
            EXPECT_THAT(run.Journal, HasSubstr("watchdog"));
            break;
        case Ending::WrongHost:
            EXPECT_THAT(server.AuthLog(), ::testing::IsEmpty());
            EXPECT_THAT(server.ReceivedInTls(), Not(HasSubstr("AUTH")));
            break;
        case Ending::CallTypeNotAString:
            EXPECT_THAT(run.Journal, HasSubstr("vlmail: error: Invalid data type for 'Call Type'\n"));
            EXPECT_THAT(run.Journal, Not(HasSubstr("Connecting")));
            break;
        }
    }
}

// OAuth 2.0 on the office's PC, for each way a message leaves: SMTP with
// XOAUTH2, Microsoft Graph and the Gmail API. The refresh token is in the
// real registry; three runs started at once meet at the token lock in
// %LOCALAPPDATA%, so one of them asks the provider and the others take the
// access token it cached in the registry. A fourth run later asks nobody.
TEST_F(WindowsVlmail, OAuthRunsAtOnceShareOneTokenForEachDelivery)
{
    const auto& pki = TestCertificates::Get();
    const std::string refreshToken = "rt-windows-51c0";
    for (const char* delivery : {"SMTP", "Graph", "Gmail"}) {
        SCOPED_TRACE(delivery);
        OAuthProvider::Options providerOptions;
        providerOptions.RefreshTokens = {refreshToken};
        OAuthProvider provider(providerOptions);
        SmtpServer smtp(OAuthTest::OAuthWorld::SmtpOptions(provider));

        WinePrefix wine;
        WriteCall(wine, smtp.Port(), "Other", "", "Call received");
        const std::string delivered = delivery;
        const bool smtpDelivery = delivered == "SMTP";
        wine.SetValue(MailKey, "Server", "localhost");
        wine.SetValue(MailKey, "Security", "STARTTLS");
        wine.SetValue(MailKey, "CA File", WinePrefix::WindowsPath(pki.CaFile));
        wine.SetValue(MailKey, "User Name", OAuthTest::User);
        wine.SetValue(MailKey, "E-Mail Address", OAuthTest::User);
        wine.SetValue(MailKey, "Auth", "OAuth2");
        wine.SetValue(MailKey, "OAuth2 Token URL", provider.TokenUrl());
        wine.SetValue(MailKey, "OAuth2 Client ID", "vlmail-test");
        wine.SetValue(MailKey, "OAuth2 CA File", WinePrefix::WindowsPath(pki.CaFile));
        wine.SetValue(MailKey, "OAuth2 Refresh Token", refreshToken);
        wine.SetValue(MailKey, "OAuth2 Refresh Token Issuer", provider.TokenUrl());
        wine.SetValue(MailKey, "OAuth2 Refresh Token Client", "vlmail-test");
        if (smtpDelivery) {
            wine.SetValue(MailKey, "OAuth2 Scope", "https://outlook.office.com/SMTP.Send offline_access");
        } else {
            const bool graph = delivered == "Graph";
            wine.SetValue(MailKey, "Delivery", delivered);
            wine.SetValue(MailKey, graph ? "Graph URL" : "Gmail URL", graph ? provider.GraphUrl() : provider.GmailUrl());
            wine.SetValue(MailKey, "OAuth2 Scope", graph ? "https://graph.microsoft.com/Mail.Send offline_access"
                                                         : "https://www.googleapis.com/auth/gmail.send");
        }
        wine.ImportValues();

        TRunOptions options = wine.Options({{"VLMAIL_TIME_SCALE", "20"}});
        options.Limit = std::chrono::seconds(120);
        std::vector<TChildProcess> runs;
        for (int i = 0; i < 3; ++i)
            runs.emplace_back(wine.Command("vlmail.exe"), options);
        for (TChildProcess& run : runs) {
            const TResult result = run.Finish();
            EXPECT_EQ(0, result.Status) << result.Err;
            EXPECT_THAT(result.Err, Not(HasSubstr(refreshToken)));
        }
        EXPECT_EQ(1, provider.TokenRequests());
        const std::vector<std::string> issued = provider.AccessTokens();
        ASSERT_EQ(1u, issued.size());
        EXPECT_THAT(wine.RegQuery(MailKey, "OAuth2 Access Token"), HasSubstr(issued[0]));

        const WindowsRun later = RunVlmail(wine, "vlmail.exe", "20");
        EXPECT_EQ(0, later.Status) << later.Journal;
        EXPECT_EQ(1, provider.TokenRequests());
        EXPECT_THAT(later.Journal, Not(HasSubstr(issued[0])));
        const std::size_t arrived = smtpDelivery ? smtp.Messages().size() : provider.ApiRequests().size();
        EXPECT_EQ(4u, arrived);
        if (!smtpDelivery) {
            EXPECT_TRUE(smtp.ReceivedPlain().empty());
        }
    }
}

// A person presses Abort while the attempt waits for a server that never
// answers: the mouse, moved and clicked on the window's Abort button on an
// X server of the case's own, as a user's would be. The run ends with the
// status of an Abort, the fax kept.
TEST_F(WindowsVlmail, AbortPressedDuringAnAttemptEndsTheRun)
{
    SilentServer silent;
    const TPrivateDisplay display;
    WinePrefix wine;
    wine.UseDisplay(display.Name());
    const std::string fax = wine.Dir.Write("fax.tif", "II*\0 a fax");
    WriteCall(wine, silent.Port(), "Fax", fax);
    wine.ImportValues();

    bool pressed = false;
    const WindowsRun run = RunVlmail(wine, "vlmail.exe", "10", [&](const std::string& journal, pid_t pid) {
        if (pressed || journal.find("status: Connecting to 127.0.0.1") == std::string::npos)
            return;
        pressed = true;
        // This run's window: others may be open on the same display.
        const TRunOptions onDisplay = {.Environment = {{"DISPLAY", display.Name()}}};
        const TResult found = RunChild(
            {"/usr/bin/xdotool", "search", "--all", "--pid", std::to_string(pid), "--name", "^Vantline Send Mail$"},
            onDisplay);
        std::string window = found.Out.substr(0, found.Out.find('\n'));
        ASSERT_FALSE(window.empty()) << found.Err;
        // The middle of the Abort button (159, 312; 75 x 25) in the window.
        const TResult clicked =
            RunChild({"/usr/bin/xdotool", "mousemove", "--window", window, "196", "324", "click", "1"}, onDisplay);
        EXPECT_EQ(0, clicked.Status) << clicked.Err;
    });
    EXPECT_TRUE(pressed) << run.Journal;
    EXPECT_EQ(4, run.Status) << run.Journal;
    EXPECT_TRUE(std::filesystem::exists(fax));
    EXPECT_EQ(1, Count(run.Journal, "status: Connecting to 127.0.0.1")) << run.Journal;
}

// The user logs off (here Wine's own end of the session) while a voice
// call's attempt waits for a server that never answers: vlmail.exe, a
// window program without console events, hears it at its windows and ends
// the run as a stop signal does on Linux, its temporary files deleted and
// the recording kept, before the session lets the process go.
TEST_F(WindowsVlmail, TheEndOfTheSessionAbortsTheRunAndCleansUp)
{
    SilentServer silent;
    WinePrefix wine;
    const std::string recording = wine.Dir.File("msg0001.wav");
    std::filesystem::copy_file(SourceDir() + "/demo/voice-message.wav", recording);
    WriteCall(wine, silent.Port(), "Voice", recording, "New call");
    wine.SetValue(ProductKey, "Attach MP3", "1");
    wine.ImportValues();

    std::unique_ptr<TChildProcess> ending;
    bool madeTheMp3 = false;
    const WindowsRun run = RunVlmail(wine, "vlmail.exe", "10", [&](const std::string& journal, pid_t) {
        if (ending || journal.find("status: Connecting to 127.0.0.1") == std::string::npos)
            return;
        madeTheMp3 = FileSize(wine.Dir.File("msg0001.mp3")) > 0;
        TRunOptions options = wine.Options();
        options.Limit = std::chrono::seconds(60);
        ending = std::make_unique<TChildProcess>(std::vector<std::string>{"/usr/bin/wineboot", "--end-session"},
                                                 options);
    });
    ASSERT_TRUE(ending) << run.Journal;
    EXPECT_EQ(0, ending->Finish().Status);
    EXPECT_TRUE(madeTheMp3);
    EXPECT_EQ(4, run.Status) << run.Journal;
    ExpectOnlyJournalLines(run.Journal);
    EXPECT_EQ(1, Count(run.Journal, "vlmail: warning: Shutdown (WM_ENDSESSION) received: the run is aborted.\n"))
        << run.Journal;
    EXPECT_EQ(FileSize(wine.Dir.File("msg0001.mp3")), -1);
    EXPECT_EQ(FileSize(wine.Dir.File("44khz4MP3/msg0001.wav")), -1);
    EXPECT_GT(FileSize(recording), 0);
}

} // namespace
