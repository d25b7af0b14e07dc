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
#include <tuple>

#include "support/MailerHarness.h"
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

// ------------------------------------------------------------------ start-up

TEST(SndMailStartUp, SecuritySettingsReachTheClient)
{
    const struct {
        const char* security;
        TWireSecurity wire;
        bool caFile;
    } cases[] = {
        {"", TWireSecurity::None, false},
        {"none", TWireSecurity::None, false},
        {"StartTLS", TWireSecurity::StartTls, true},
        {"TLS", TWireSecurity::Tls, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.security);
        MailerHarness h;
        const std::string ca = c.caFile ? TestCertificates::Get().CaFile : "";
        h.SetMailValue("Security", c.security);
        h.SetMailValue("CA File", ca);
        auto window = h.MakeWindow();
        EXPECT_EQ(window->WSOutMail.Security, c.wire);
        EXPECT_EQ(window->WSOutMail.CAFile, ca);
        EXPECT_EQ(window->Run.Outcome(), TRunOutcome::Open);
        EXPECT_TRUE(h.Errors.empty());
    }
}

// A setting the transport cannot use: the error names it, nothing is sent
// (not even a connection), and the run closes as after a final failure.
TEST(SndMailStartUp, UnusableSecuritySettingsStopTheRunBeforeAnyConnection)
{
    const struct {
        const char* name;
        const char* security;
        const char* caFile; // "<empty>": an empty file
        std::vector<std::string> mentions;
    } cases[] = {
        {"unknown security", "SSL", "", {"\"Security\"", "\"SSL\""}},
        {"missing CA file", "TLS", "no-such-ca.pem", {"\"CA File\"", "no-such-ca.pem", "No such file"}},
        {"empty CA file", "STARTTLS", "<empty>", {"\"CA File\"", "ca.pem", "holds no PEM certificate. Nothing"}},
        {"CA file not PEM", "TLS", "<text>", {"\"CA File\"", "ca.pem", "holds no PEM certificate. Nothing"}},
        {"damaged 2nd certificate", "TLS", "<damaged>", {"\"CA File\"", "a damaged 2nd certificate (line "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SilentServer silent;
        MailerHarness h;
        WriteSettings(h, silent.Port());
        h.SetMailValue("Security", c.security);
        const std::string good = ReadWholeFile(TestCertificates::Get().CaFile);
        const std::string kind = c.caFile;
        const std::string ca = kind == "<empty>"     ? h.Dir.Write("ca.pem", "")
                               : kind == "<text>"    ? h.Dir.Write("ca.pem", "not a certificate\n")
                               : kind == "<damaged>" ? h.Dir.Write("ca.pem", good + good.substr(0, good.size() / 2))
                                                     : h.Dir.File(c.caFile);
        if (*c.caFile)
            h.SetMailValue("CA File", ca);
        auto window = h.MakeWindow();
        ASSERT_TRUE(h.RunUntilClosed(*window));

        ASSERT_EQ(h.Errors.size(), 1u);
        for (const std::string& word : c.mentions)
            EXPECT_NE(h.Errors[0].find(word), std::string::npos) << h.Errors[0] << " lacks " << word;
        EXPECT_EQ(Text(window->LastErrorLabel), h.Errors[0]);
        EXPECT_EQ(h.Statuses, std::vector<std::string>{"Mail failed shutting down."});
        EXPECT_EQ(window->Run.ExitStatus(), TExitStatus::SettingsRefused);
        EXPECT_EQ(window->WSOutMail.Security, TWireSecurity::None);
        window.reset();
        EXPECT_EQ(silent.TakeConnections(), 0);
    }
}

TEST(SndMailStartUp, SettingsReachTheClientTheMessageAndTheWindow)
{
    MailerHarness h;
    WriteSettings(h, 2525);
    h.SetMailValue("To Address", "  first@example.com\r\n\r\nsecond@example.com\r\n\"Third, Sales\" <third@example.com>");
    h.SetMailValue("Body", "Line one\r\nLine two");
    auto window = h.MakeWindow();

    EXPECT_EQ(window->WSOutMail.Host, "127.0.0.1");
    EXPECT_EQ(window->WSOutMail.UserID, "frontdesk");
    EXPECT_EQ(window->WSOutMail.Password, "hunter2");
    // The From header carries the address; "From Name" is not used.
    EXPECT_EQ(window->FromText, "vantline@example.com");
    EXPECT_EQ(window->WSMsg.From(), "vantline@example.com");
    EXPECT_EQ(window->WSMsg.ReplyTo(), "vantline@example.com");
    EXPECT_EQ(window->WSMsg.Subject(), "New call");
    // One address per line: blanks and blank lines skipped, commas not split.
    EXPECT_EQ(window->WSMsg.Too, (TStrings{"first@example.com", "second@example.com",
                                           "\"Third, Sales\" <third@example.com>"}));
    EXPECT_EQ(window->WSMsg.Text, (TStrings{"Line one", "Line two"}));
    ASSERT_FALSE(window->WSMsg.Headers().empty());
    EXPECT_EQ(window->WSMsg.Headers().front().rfind("Date=", 0), 0u);

    EXPECT_EQ(Text(window->MailServer), "127.0.0.1");
    EXPECT_EQ(Text(window->UserName), "frontdesk");
    EXPECT_EQ(Text(window->SubjectLabel), "New call");
    EXPECT_EQ(window->BodyMemo->toPlainText().toStdString(), "Line one\nLine two");
    EXPECT_EQ(Text(window->StatusLabel), "Setting up");
    EXPECT_EQ(Text(window->LastErrorLabel), "");
}

TEST(SndMailStartUp, PasswordIsPlainOrScrambledWithTheHostName)
{
    std::string host;
    ASSERT_TRUE(GetComputerName(host));
    const std::string secret = "s3cret-Pass";
    std::string scrambled = "\x01";
    for (std::size_t i = 0; i < secret.size(); ++i)
        scrambled += static_cast<char>(secret[i] ^ host[i % host.size()]);

    const struct {
        std::string stored, password;
    } cases[] = {
        {"hunter2", "hunter2"},
        {"", ""},
        {"\x01", ""},
        {scrambled, secret},
    };
    for (const auto& c : cases) {
        MailerHarness h;
        h.SetMailValue("Password", c.stored);
        auto window = h.MakeWindow();
        EXPECT_EQ(window->PasswordText, c.password);
        EXPECT_EQ(window->WSOutMail.Password, c.password);
    }
}

TEST(SndMailStartUp, ValueOfAnotherTypeStopsStartUpButAPortOfOneGives25)
{
    MailerHarness h;
    WriteSettings(h, 2525);
    const std::string vlreg = BinaryDir() + "/bin/vlreg";
    const std::string key = std::string("HKCU\\") + TSndMail::MailKey;
    ASSERT_EQ(RunProgram(vlreg, {"add", key, "/v", "Port", "/t", "REG_DWORD", "/d", "587", "/f"}), 0);
    ASSERT_EQ(RunProgram(vlreg, {"add", key, "/v", "Subject", "/t", "REG_DWORD", "/d", "1", "/f"}), 0);

    auto window = h.MakeWindow();
    QCoreApplication::processEvents(); // the error box is shown from the event loop
    EXPECT_EQ(h.Boxes, std::vector<std::string>{"Invalid data type for 'Subject'"});
    EXPECT_EQ(window->ServerPort, 25);
    // Start-up stopped at the failing read: nothing after it was done.
    EXPECT_EQ(window->AddressText, "vantline@example.com");
    EXPECT_EQ(Text(window->MailServer), "MailServer");
    EXPECT_EQ(window->WSOutMail.Host, "");
}

// Only the composition reads these two; a value of another type stops it
// (one error box, no attempt, the watchdog ends the run) and nothing else.
TEST(SndMailStartUp, CallValueOfAnotherTypeStopsOnlyTheComposition)
{
    for (const char* name : {"AttachFile", "Call Type"}) {
        SCOPED_TRACE(name);
        SmtpServer server;
        MailerHarness h;
        WriteSettings(h, server.Port());
        h.SetMailValue("Call Type", "Fax");
        h.SetMailValue("AttachFile", h.Dir.Write("fax.tif", "fax"));
        const std::string vlreg = BinaryDir() + "/bin/vlreg";
        const std::string key = std::string("HKCU\\") + TSndMail::MailKey;
        ASSERT_EQ(RunProgram(vlreg, {"add", key, "/v", name, "/t", "REG_DWORD", "/d", "1", "/f"}), 0);
        h.OnBox = [&h](const std::string&) { h.Source.Skip(1201); };

        auto window = h.MakeWindow();
        EXPECT_EQ(window->WSOutMail.Host, "127.0.0.1");
        EXPECT_EQ(window->ServerPort, server.Port());
        EXPECT_EQ(window->WSOutMail.UserID, "frontdesk");
        EXPECT_EQ(window->WSMsg.Too, TStrings{"owner@example.com"});
        EXPECT_EQ(window->WSMsg.Subject(), "New call");
        EXPECT_EQ(Text(window->MailServer), "127.0.0.1");
        EXPECT_EQ(Text(window->SubjectLabel), "New call");
        ASSERT_TRUE(h.RunUntilClosed(*window));

        EXPECT_EQ(h.Boxes, std::vector<std::string>{"Invalid data type for '" + std::string(name) + "'"});
        EXPECT_TRUE(h.StatusesStartingWith("Connecting").empty());
        EXPECT_EQ(window->Run.Outcome(), TRunOutcome::TimedOut);
        window.reset();
        EXPECT_TRUE(server.Messages().empty());
    }
}

TEST(SndMailStartUp, FirstStartCreatesTheEmptyKey)
{
    MailerHarness h;
    auto window = h.MakeWindow();
    TRegistry registry;
    EXPECT_TRUE(registry.OpenKey(TSndMail::MailKey, false));
    EXPECT_EQ(window->ServerPort, 25);
    EXPECT_TRUE(window->WSMsg.Too.empty());
    EXPECT_TRUE(window->WSMsg.Text.empty());
}

// A "To Address" line with several addresses is refused before anything is
// sent, naming the setting; it is never split on a guess.
TEST(SndMailStartUp, SeveralAddressesOnOneToLineStopTheRun)
{
    for (const char* line : {"bob@example.com, carol@example.com", "bob@example.com;carol@example.com",
                             "Bob <bob@example.com>, Carol <carol@example.com>"}) {
        SCOPED_TRACE(line);
        SilentServer silent;
        MailerHarness h;
        WriteSettings(h, silent.Port());
        h.SetMailValue("To Address", std::string("owner@example.com\r\n") + line);
        auto window = h.MakeWindow();
        ASSERT_TRUE(h.RunUntilClosed(*window));
        ASSERT_EQ(h.Errors.size(), 1u);
        EXPECT_EQ(h.Errors[0], "\"To Address\" holds more than one address on the line \"" + std::string(line) +
                                   "\": write one address per line. Nothing was sent.");
        EXPECT_EQ(h.Statuses, std::vector<std::string>{"Mail failed shutting down."});
        EXPECT_EQ(window->Run.ExitStatus(), TExitStatus::SettingsRefused);
        window.reset();
        EXPECT_EQ(silent.TakeConnections(), 0);
    }
}

} // namespace

// With a mail API the window names where the message goes, not the SMTP
// server it will not connect to.
TEST(SndMailStartUp, AMailApiIsNamedAsTheServer)
{
    for (const auto& [delivery, setting, url, host] :
         {std::tuple{"Graph", "Graph URL", "", "graph.microsoft.com"},
          std::tuple{"gmail", "Gmail URL", "https://gmail.example:8443/", "gmail.example"}}) {
        SCOPED_TRACE(delivery);
        MailerHarness h;
        WriteSettings(h, 2525);
        h.SetMailValue("Delivery", delivery);
        h.SetMailValue(setting, url);
        h.SetMailValue("Auth", "OAuth2");
        h.SetMailValue("OAuth2 Token URL", "https://login.example/token");
        h.SetMailValue("OAuth2 Client ID", "vlmail-test");
        auto window = h.MakeWindow();
        EXPECT_EQ(Text(window->MailServer), host);
        EXPECT_EQ(Text(window->LastErrorLabel), "");
    }
}
