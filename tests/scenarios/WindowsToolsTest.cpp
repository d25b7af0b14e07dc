// vlmp3.exe and vloauth.exe as an office's PC runs them, and what every
// Windows program answers before it starts, driven from Linux: each case in
// a Wine prefix of its own, the settings written and read back with Wine's
// reg.exe, the program started with wine, and the peers of the Linux runs
// (the stand-in OAuth provider, aiosmtpd with XOAUTH2, mpg123) on this side.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "support/BuildDirs.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/MailerHarness.h"
#include "support/OAuthProvider.h"
#include "support/SmtpServer.h"
#include "support/TestCertificates.h"
#include "support/WinePrefix.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

const std::string MailKey = "Software\\Brenvik\\Vantline\\VLMAIL";
const std::string MailKeyName = "HKEY_CURRENT_USER\\" + MailKey;
constexpr const char* ClientSecret = "cs-SECRET-51d0";

// One string value of the mailer's key as reg.exe reads it from the
// prefix's registry; "" when it is not there.
std::string RegValue(WinePrefix& wine, const std::string& name)
{
    const std::string text = wine.RegQuery(MailKey, name);
    const std::string type = "    REG_SZ    ";
    const std::size_t at = text.find(name + type);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + name.size() + type.size();
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

// A program of the Windows build run to its end; during, when given, sees
// the output so far at least every 50 ms, with the process id (Wine's
// windows carry it).
TResult RunTool(const WinePrefix& wine, const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& environment = {},
                const std::function<void(const TChildProcess&)>& during = {})
{
    TRunOptions options = wine.Options(environment);
    options.Limit = std::chrono::seconds(5);
    TChildProcess child(wine.Command(program, args), options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (child.Read(std::chrono::milliseconds(50)) && std::chrono::steady_clock::now() < deadline) {
        if (during)
            during(child);
    }
    return child.Finish();
}

class WindowsTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (WinePrefix::WindowsBuild().empty())
            GTEST_SKIP() << "VL_WINDOWS_BUILD names no Windows build (scripts/build-windows.sh)";
    }
};

// ------------------------------------------------------------ answers

// With standard output on a pipe, each program answers there before it
// makes a window (there is no display to make one on): the same texts as
// on Linux, with what differs on Windows, and nothing of the POSIX store
// or of vlreg, which Windows has no use for.
TEST_F(WindowsTools, HelpAndVersionAnswerOnAPipeBeforeAnyWindow)
{
    WinePrefix wine;
    for (const std::string program : {"vlmail", "vlmp3", "vloauth"}) {
        const std::string exe = program + ".exe";
        for (const std::string option : {"--help", "-h"}) {
            SCOPED_TRACE(exe + " " + option);
            const TResult result = RunTool(wine, exe, {option}, {{"DISPLAY", ""}});
            EXPECT_EQ(result.Status, 0);
            EXPECT_THAT(result.Out, StartsWith("Usage:"));
            EXPECT_THAT(result.Out, HasSubstr("Settings live in the current user's registry, in the key\n" +
                                              MailKeyName + "\n(\"reg query\" shows them"));
            EXPECT_THAT(result.Out, HasSubstr("More in the manual: " + program + ".html in the programs' folder\n"));
            for (const char* posix : {"vlreg", "VANTLINE_REGISTRY", "XDG_CONFIG_HOME", "registry.reg", "man "})
                EXPECT_THAT(result.Out, Not(HasSubstr(posix)));
            EXPECT_THAT(result.Err, IsEmpty());
        }
        SCOPED_TRACE(exe + " --version");
        const TResult result = RunTool(wine, exe, {"--version"}, {{"DISPLAY", ""}});
        EXPECT_EQ(result.Status, 0);
        EXPECT_THAT(result.Out, StartsWith(program + " (vlmail) 1.0.0\nOpenSSL 3."));
        EXPECT_THAT(result.Out, HasSubstr("\nLAME 3.")) << "vantenc.dll is found beside the program";
        EXPECT_THAT(result.Out, Not(HasSubstr("Qt")));
        EXPECT_THAT(result.Err, IsEmpty());
    }
    EXPECT_EQ(wine.RegQuery(MailKey, "Server"), "") << "the key is not touched";
}

TEST_F(WindowsTools, OtherArgumentsAreRefusedAsOnLinux)
{
    WinePrefix wine;
    const struct {
        const char* program;
        std::vector<std::string> args;
        int status;
        std::string error;
    } cases[] = {
        {"vlmail.exe", {"--bogus"}, 64,
         "vlmail: error: vlmail takes no arguments, but was given '--bogus'; \"vlmail --help\" shows the usage\n"},
        {"vlmail.exe", {"call.wav"}, 64,
         "vlmail: error: vlmail takes no arguments, but was given 'call.wav'; \"vlmail --help\" shows the usage\n"},
        {"vlmp3.exe", {"in.wav", "-x"}, 64,
         "vlmp3: error: unknown option '-x'; \"vlmp3 --help\" shows the usage\n"},
        {"vlmp3.exe", {"a.wav", "b.mp3", "c"}, 64,
         "vlmp3: error: more than two file names; \"vlmp3 --help\" shows the usage\n"},
        {"vloauth.exe", {"login"}, 1,
         "vloauth: error: unknown command \"login\" (vloauth --help shows the usage)\n"},
        {"vloauth.exe", {}, 1, "vloauth: error: a command is needed (vloauth --help shows the usage)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.args.empty() ? "" : " " + c.args[0]));
        const TResult result = RunTool(wine, c.program, c.args, {{"DISPLAY", ""}});
        EXPECT_EQ(result.Status, c.status);
        EXPECT_EQ(result.Err, c.error);
        EXPECT_THAT(result.Out, IsEmpty());
    }
}

// The command line of args for sh, each quoted.
std::string ShellLine(const std::vector<std::string>& args)
{
    std::string line;
    for (const std::string& arg : args) {
        std::string quoted = "'";
        for (const char c : arg)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += (line.empty() ? "" : " ") + quoted + "'";
    }
    return line;
}

// On a console (Wine's, on a terminal that script(1) gives it) the texts
// read right whatever the console's code page: vloauth.exe writes them as
// UTF-16, and a window program started from cmd.exe answers there too.
TEST_F(WindowsTools, OnAConsoleTheTextsReadRight)
{
    WinePrefix wine;
    const struct {
        std::vector<std::string> command;
        int status;
        const char* text;
    } cases[] = {
        {wine.Command("vloauth.exe", {"b\xc3\xb6gus"}), 1, "unknown command \"b\xc3\xb6gus\""},
        {{"/usr/bin/wine", "cmd", "/c", WinePrefix::WindowsPath(WinePrefix::WindowsBuild() + "/bin/vlmp3.exe"),
          "--version"},
         0, "vlmp3 (vlmail) 1.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TResult result =
            RunChild({"/usr/bin/script", "-qec", ShellLine(c.command), "/dev/null"}, wine.Options({{"DISPLAY", ""}}));
        EXPECT_EQ(result.Status, c.status);
        EXPECT_THAT(result.Out, HasSubstr(c.text));
    }
}

// A window program started from a shortcut or by the Explorer has neither
// handles nor a console to write to: its answer, and a refusal, come in a
// message box captioned with its name, and the exit status is the same.
// Here "start", which hands the program no handles, and the Enter key that
// dismisses the box.
TEST_F(WindowsTools, WithoutHandlesAWindowProgramAnswersInAMessageBox)
{
    const TPrivateDisplay display;
    WinePrefix wine;
    wine.UseDisplay(display.Name());
    const struct {
        const char* program;
        const char* option;
        int status;
    } cases[] = {{"vlmp3", "--version", 0}, {"vlmail", "--help", 0}, {"vlmail", "--bogus", 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.option);
        TRunOptions options = wine.Options();
        options.Limit = std::chrono::seconds(5);
        TChildProcess start({"/usr/bin/wine", "start", "/wait",
                             WinePrefix::WindowsPath(WinePrefix::WindowsBuild() + "/bin/" + c.program + ".exe"),
                             c.option},
                            options);
        const TRunOptions onDisplay = {.Environment = {{"DISPLAY", display.Name()}}};
        std::string box;
        for (int i = 0; i < 200 && box.empty() && start.Read(std::chrono::milliseconds(50)); ++i) {
            const TResult found =
                RunChild({"/usr/bin/xdotool", "search", "--name", "^" + std::string(c.program) + "$"}, onDisplay);
            box = found.Out.substr(0, found.Out.find('\n'));
        }
        ASSERT_FALSE(box.empty()) << "no box came";
        EXPECT_EQ(0, RunChild({"/usr/bin/xdotool", "key", "--window", box, "Return"}, onDisplay).Status);
        const TResult result = start.Finish();
        EXPECT_EQ(result.Status, c.status);
        EXPECT_THAT(result.Out + result.Err, IsEmpty()) << "nothing but the box";
    }
}

// -------------------------------------------------------------- vlmp3.exe

// The MP3 dialog's window of one vlmp3.exe run on display, once it shows,
// and what a user does with the mouse and the keyboard there.
class TDialogWindow {
public:
    TDialogWindow(const TPrivateDisplay& display, pid_t pid)
        : m_onDisplay({.Environment = {{"DISPLAY", display.Name()}}})
        , m_pid(pid)
        , m_window(Find("^Make a MP3 File$"))
    {
    }

    bool Found() const { return !m_window.empty(); }

    // The middle of the encode button (Start, Abort: 24, 184; 75 x 25) and
    // of Close (151, 240; 75 x 25) in the dialog. Abort is pressed off the
    // middle: a second click on the spot of the first within the
    // double-click time is a double click, which Wine's button takes for
    // no click.
    void PressEncode() const { Click(61, 196); }
    void PressAbort() const { Click(85, 196); }
    void PressClose() const { Click(188, 252); }

    // Waits for the dialog's own message box ("... Created.", "Error
    // creating MP3 file": its caption is a blank) and dismisses it with
    // Enter; false when none came within a minute.
    bool DismissBox() const
    {
        const std::string box = Find("^ $", 1200);
        return !box.empty() &&
               RunChild({"/usr/bin/xdotool", "key", "--window", box, "Return"}, m_onDisplay).Status == 0;
    }

private:
    // The process's shown window whose caption matches name; "" when none
    // shows within tries times 50 ms. It is handed out a moment after it
    // was mapped, once it takes clicks.
    std::string Find(const std::string& name, int tries = 200) const
    {
        for (int i = 0; i < tries; ++i) {
            const TResult found = RunChild({"/usr/bin/xdotool", "search", "--all", "--onlyvisible", "--pid",
                                            std::to_string(m_pid), "--name", name},
                                           m_onDisplay);
            if (const std::string window = found.Out.substr(0, found.Out.find('\n')); !window.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return window;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    void Click(int x, int y) const
    {
        const TResult clicked = RunChild({"/usr/bin/xdotool", "mousemove", "--window", m_window, std::to_string(x),
                                          std::to_string(y), "click", "1"},
                                         m_onDisplay);
        EXPECT_EQ(0, clicked.Status) << clicked.Err;
    }

    TRunOptions m_onDisplay;
    pid_t m_pid;
    std::string m_window;
};

// A recording in a folder whose name the ANSI code page cannot hold (its
// letters would reach a program's argv as question marks): vlmp3.exe takes
// both names from the command line; Start, the box that says the MP3 was
// made and Close are clicked as a user clicks them, and the MP3 that
// mpg123 decodes lasts as long as the recording.
TEST_F(WindowsTools, Vlmp3MakesAnMp3OfTheRecordingNamedOnItsCommandLine)
{
    const TPrivateDisplay display;
    WinePrefix wine;
    wine.UseDisplay(display.Name());
    const std::string folder = wine.Dir.File("Ηχογραφήσεις");
    std::filesystem::create_directories(folder);
    const std::string wave = folder + "/κλήση.wav";
    std::filesystem::copy_file(SourceDir() + "/demo/voice-message.wav", wave);
    const std::string mp3 = folder + "/κλήση.mp3";

    bool clicked = false;
    const TResult result = RunTool(
        wine, "vlmp3.exe", {WinePrefix::WindowsPath(wave), WinePrefix::WindowsPath(mp3)}, {},
        [&](const TChildProcess& vlmp3) {
            if (clicked)
                return;
            clicked = true;
            const TDialogWindow dialog(display, vlmp3.Pid());
            ASSERT_TRUE(dialog.Found());
            dialog.PressEncode();
            ASSERT_TRUE(dialog.DismissBox()) << "no box said the MP3 was made";
            dialog.PressClose();
        });
    EXPECT_TRUE(clicked);
    EXPECT_EQ(result.Status, 0) << result.Err;
    EXPECT_EQ(result.Err, "");

    const std::string decoded = wine.Dir.File("decoded.wav");
    ASSERT_EQ(RunProgram("/usr/bin/mpg123", {"-q", "-m", "-r", "32000", "-w", decoded, mp3}), 0);
    // The recording is 6.5 s: 32000 Hz mono 16-bit is 64000 bytes a second.
    const double seconds = static_cast<double>(FileSize(decoded) - 44) / 64000;
    EXPECT_NEAR(6.5, seconds, 0.2);
    EXPECT_GT(FileSize(wave), 0) << "the recording stays";
}

// Abort pressed while a long recording is encoded stops the job and closes
// the dialog: exit 2. A file that is no WAV is refused in the dialog's box;
// closed afterwards, the dialog exits 1.
TEST_F(WindowsTools, Vlmp3ExitStatusSaysHowTheJobEnded)
{
    const TPrivateDisplay display;
    WinePrefix wine;
    wine.UseDisplay(display.Name());

    // Ten minutes at 32000 Hz mono: encoded for some seconds, not converted.
    const std::string longWave = wine.Dir.File("long.wav");
    WriteTestWave(longWave, 600, 32000);
    const std::string longMp3 = wine.Dir.File("long.mp3");
    bool aborted = false;
    const TResult abortRun = RunTool(
        wine, "vlmp3.exe", {WinePrefix::WindowsPath(longWave), WinePrefix::WindowsPath(longMp3)}, {},
        [&](const TChildProcess& vlmp3) {
            if (aborted)
                return;
            aborted = true;
            const TDialogWindow dialog(display, vlmp3.Pid());
            ASSERT_TRUE(dialog.Found());
            dialog.PressEncode();
            for (int i = 0; i < 200 && FileSize(longMp3) <= 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_GT(FileSize(longMp3), 0) << "the job has begun";
            dialog.PressAbort();
        });
    EXPECT_TRUE(aborted);
    EXPECT_EQ(abortRun.Status, 2) << abortRun.Err;

    const std::string notWave = wine.Dir.Write("notes.wav", "plain text, no RIFF header");
    const std::string notMp3 = wine.Dir.File("notes.mp3");
    bool refused = false;
    const TResult refusedRun = RunTool(
        wine, "vlmp3.exe", {WinePrefix::WindowsPath(notWave), WinePrefix::WindowsPath(notMp3)}, {},
        [&](const TChildProcess& vlmp3) {
            if (refused)
                return;
            refused = true;
            const TDialogWindow dialog(display, vlmp3.Pid());
            ASSERT_TRUE(dialog.Found());
            dialog.PressEncode();
            ASSERT_TRUE(dialog.DismissBox()) << "no box said the MP3 failed";
            dialog.PressClose();
        });
    EXPECT_TRUE(refused);
    EXPECT_EQ(refusedRun.Status, 1) << refusedRun.Err;
    EXPECT_EQ(FileSize(notMp3), -1) << "nothing is written";
}

// ----------------------------------------------------- the end of a session

// The user logs off while vlmp3.exe waits for a click: the dialog closes as
// a stop signal closes it on Linux, with the status of a dialog closed
// without an MP3.
TEST_F(WindowsTools, Vlmp3ClosesAtTheEndOfTheSession)
{
    const TPrivateDisplay display;
    WinePrefix wine;
    wine.UseDisplay(display.Name());
    std::unique_ptr<TChildProcess> ending;
    const TResult result = RunTool(wine, "vlmp3.exe", {}, {}, [&](const TChildProcess& vlmp3) {
        if (ending)
            return;
        const TDialogWindow dialog(display, vlmp3.Pid());
        ASSERT_TRUE(dialog.Found());
        TRunOptions options = wine.Options();
        options.Limit = std::chrono::seconds(30);
        ending = std::make_unique<TChildProcess>(std::vector<std::string>{"/usr/bin/wineboot", "--end-session"},
                                                 options);
    });
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->Finish().Status, 0);
    EXPECT_EQ(result.Status, 3) << result.Err;
}

// ------------------------------------------------------------ vloauth.exe

// The provider, its client and the SMTP server, written into the prefix's
// registry as an administrator would write them.
void ConfigureOAuth(WinePrefix& wine, const OAuthProvider& provider)
{
    const auto& pki = TestCertificates::Get();
    wine.SetValue(MailKey, "OAuth2 Token URL", provider.TokenUrl());
    wine.SetValue(MailKey, "OAuth2 Device URL", provider.DeviceUrl());
    wine.SetValue(MailKey, "OAuth2 Authorize URL", provider.AuthorizeUrl());
    wine.SetValue(MailKey, "OAuth2 Client ID", "vlmail-test");
    wine.SetValue(MailKey, "OAuth2 Client Secret", ClientSecret);
    wine.SetValue(MailKey, "OAuth2 Scope", "https://outlook.office.com/SMTP.Send offline_access");
    wine.SetValue(MailKey, "OAuth2 CA File", WinePrefix::WindowsPath(pki.CaFile));
    wine.SetValue(MailKey, "User Name", "office@example.com");
    wine.SetValue(MailKey, "Auth", "OAuth2");
}

OAuthProvider::Options Confidential()
{
    OAuthProvider::Options options;
    options.ClientSecret = ClientSecret;
    return options;
}

// aiosmtpd with STARTTLS that takes only the provider's tokens, as the
// Linux runs meet it.
SmtpServer::Options OAuthSmtp(const OAuthProvider& provider)
{
    const auto& pki = TestCertificates::Get();
    SmtpServer::Options options;
    options.Mode = SmtpServer::Tls::StartTls;
    options.CertFile = pki.ServerCert;
    options.KeyFile = pki.ServerKey;
    options.User = "office@example.com";
    options.Password = "unused-password";
    options.OAuthTokens = provider.AccessTokensFile();
    return options;
}

void UseSmtp(WinePrefix& wine, const SmtpServer& server)
{
    wine.SetValue(MailKey, "Server", "localhost");
    wine.SetValue(MailKey, "Port", std::to_string(server.Port()));
    wine.SetValue(MailKey, "Security", "STARTTLS");
    wine.SetValue(MailKey, "CA File", WinePrefix::WindowsPath(TestCertificates::Get().CaFile));
    wine.SetValue(MailKey, "E-Mail Address", "vantline@example.com");
    wine.SetValue(MailKey, "To Address", "owner@example.com");
}

const std::vector<std::pair<std::string, std::string>> TimeScale = {{"VLOAUTH_TIME_SCALE", "20"}};

// No token the provider issued, nor the client secret, in what a run wrote.
void ExpectNoSecret(const TResult& result, const OAuthProvider& provider, const std::string& refreshToken)
{
    std::vector<std::string> secrets = provider.AccessTokens();
    secrets.push_back(ClientSecret);
    if (!refreshToken.empty())
        secrets.push_back(refreshToken);
    for (const std::string& secret : secrets)
        EXPECT_THAT(result.Out + result.Err, Not(HasSubstr(secret)));
}

// The device sign-in saves the refresh token and the token cache in the
// real registry, under the token lock in %LOCALAPPDATA%\Vantline where
// vlmail.exe takes it; a check afterwards signs in to the SMTP server with
// the cached token, asking the provider for nothing.
TEST_F(WindowsTools, VloauthDeviceSignInSavesInTheRegistryAndCheckUsesIt)
{
    OAuthProvider::Options options = Confidential();
    options.DeviceScript = "pending,ok";
    OAuthProvider provider(options);
    SmtpServer smtp(OAuthSmtp(provider));
    WinePrefix wine;
    ConfigureOAuth(wine, provider);
    UseSmtp(wine, smtp);
    wine.ImportValues();

    const TResult device = RunTool(wine, "vloauth.exe", {"device"}, TimeScale);
    ASSERT_EQ(device.Status, 0) << device.Err;
    EXPECT_THAT(device.Out, HasSubstr("Open https://127.0.0.1/devicelogin and enter the code "));
    EXPECT_THAT(device.Out, HasSubstr("Signed in; the mailer's key holds the refresh token.\n"));
    EXPECT_EQ(device.Err, "");
    const std::string refresh = RegValue(wine, "OAuth2 Refresh Token");
    EXPECT_THAT(refresh, StartsWith("rt-"));
    EXPECT_EQ(RegValue(wine, "OAuth2 Refresh Token Issuer"), provider.TokenUrl());
    const std::vector<std::string> tokens = provider.AccessTokens();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(RegValue(wine, "OAuth2 Access Token"), tokens[0]);
    EXPECT_TRUE(std::filesystem::exists(wine.LocalAppData() + "/Vantline/vlmail.token-lock"));
    ExpectNoSecret(device, provider, refresh);

    const int requestsBefore = provider.TokenRequests();
    const TResult check = RunTool(wine, "vloauth.exe", {"check"}, TimeScale);
    ASSERT_EQ(check.Status, 0) << check.Err;
    EXPECT_EQ(check.Out, "OAuth2 sign-in to localhost as office@example.com works\n");
    EXPECT_EQ(provider.TokenRequests(), requestsBefore) << "the cached token served";
    EXPECT_THAT(smtp.AuthLog(), ::testing::ElementsAre("XOAUTH2 user=office@example.com accepted"));
    ExpectNoSecret(check, provider, refresh);
}

// What a consenting user's browser does with the address the shell hands
// it: opens it (the provider redirects at once), follows the redirect to
// vloauth's listener on 127.0.0.1 and reads the page there, writing
// "status body" into its output file.
constexpr const char* BrowserScript = R"(#!/usr/bin/python3
import ssl, sys, urllib.error, urllib.request
context = ssl.create_default_context(cafile=CA_FILE)
with open(OUT_FILE, "w") as out:
    try:
        answer = urllib.request.urlopen(sys.argv[1], context=context, timeout=30)
        print(answer.status, answer.read().decode(), file=out)
    except urllib.error.HTTPError as e:
        print(e.code, e.read().decode(), file=out)
)";

// The browser sign-in opens the system's browser with ShellExecuteW, as on
// an office's PC: Wine's handler of https addresses (winebrowser) starts
// the Linux browser it is configured with, here the script above. The
// refresh token lands in the real registry.
TEST_F(WindowsTools, VloauthBrowserSignInOpensTheSystemsBrowser)
{
    OAuthProvider provider(Confidential());
    WinePrefix wine;
    ConfigureOAuth(wine, provider);
    wine.ImportValues();
    std::string script = BrowserScript;
    const auto put = [&script](const std::string& name, const std::string& value) {
        script.replace(script.find(name), name.size(), "\"" + value + "\"");
    };
    put("CA_FILE", TestCertificates::Get().CaFile);
    const std::string page = wine.Dir.File("browser.out");
    put("OUT_FILE", page);
    const std::string browser = wine.Dir.Write("browser.py", script);
    ::chmod(browser.c_str(), 0700);
    ASSERT_EQ(0, wine.RegAdd("Software\\Wine\\WineBrowser", "Browsers", "REG_SZ", browser));

    const TResult result = RunTool(wine, "vloauth.exe", {"browser"}, TimeScale);
    ASSERT_EQ(result.Status, 0) << result.Err;
    EXPECT_THAT(result.Out, StartsWith("Open this address in a browser and sign in:\n" + provider.AuthorizeUrl() + "?"));
    EXPECT_THAT(result.Out, HasSubstr("Signed in; the mailer's key holds the refresh token.\n"));
    EXPECT_THAT(ReadFileOrEmpty(page), StartsWith("200 "));
    EXPECT_THAT(ReadFileOrEmpty(page), HasSubstr("close this window"));
    const nlohmann::json stats = provider.Stats();
    EXPECT_EQ(stats.at("requests").at("authorization_code").get<int>(), 1);
    EXPECT_THAT(stats.at("last_form").at("redirect_uri").get<std::string>(), StartsWith("http://127.0.0.1:"));
    const std::string refresh = RegValue(wine, "OAuth2 Refresh Token");
    EXPECT_THAT(refresh, StartsWith("rt-"));
    ExpectNoSecret(result, provider, refresh);
}

// A test message goes the way a report goes, over SMTP signed in with a
// token and through Microsoft Graph; the line says where it went.
TEST_F(WindowsTools, VloauthCheckSendDeliversOverSmtpAndGraph)
{
    for (const bool graph : {false, true}) {
        SCOPED_TRACE(graph ? "Graph" : "SMTP");
        OAuthProvider::Options options = Confidential();
        options.RefreshTokens = {"rt-initial-3b9f27"};
        OAuthProvider provider(options);
        SmtpServer smtp(OAuthSmtp(provider));
        WinePrefix wine;
        ConfigureOAuth(wine, provider);
        UseSmtp(wine, smtp);
        wine.SetValue(MailKey, "OAuth2 Refresh Token", "rt-initial-3b9f27");
        wine.SetValue(MailKey, "OAuth2 Refresh Token Issuer", provider.TokenUrl());
        wine.SetValue(MailKey, "OAuth2 Refresh Token Client", "vlmail-test");
        if (graph) {
            wine.SetValue(MailKey, "Delivery", "Graph");
            wine.SetValue(MailKey, "Graph URL", provider.GraphUrl());
            wine.SetValue(MailKey, "OAuth2 Scope", "https://graph.microsoft.com/Mail.Send offline_access");
        }
        wine.ImportValues();

        const TResult result = RunTool(wine, "vloauth.exe", {"check", "--send"}, TimeScale);
        ASSERT_EQ(result.Status, 0) << result.Err;
        EXPECT_EQ(result.Err, "");
        std::string eml;
        if (graph) {
            EXPECT_EQ(result.Out, "Test message sent to owner@example.com through 127.0.0.1 (Microsoft Graph)\n");
            const nlohmann::json requests = provider.ApiRequests();
            ASSERT_EQ(requests.size(), 1u) << requests.dump();
            EXPECT_EQ(requests[0]["api"], "graph");
            eml = requests[0]["message"];
            EXPECT_EQ(smtp.ReceivedPlain(), "");
        } else {
            EXPECT_EQ(result.Out, "Test message sent to owner@example.com through localhost port " +
                                      std::to_string(smtp.Port()) + "\n");
            const std::vector<std::string> messages = smtp.Messages();
            ASSERT_EQ(messages.size(), 1u);
            eml = messages[0];
            EXPECT_THAT(smtp.AuthLog(), ::testing::ElementsAre("XOAUTH2 user=office@example.com accepted"));
        }
        const MimeReport mail = ParseMime(eml);
        EXPECT_EQ(mail.Defects, 0);
        EXPECT_THAT(mail.Header("Subject"), StartsWith("Test message from vlmail on "));
        EXPECT_THAT(mail.Text, HasSubstr("\"vloauth check --send\" sent it on "));
        // The token it got is cached in the registry as vlmail caches it.
        EXPECT_THAT(RegValue(wine, "OAuth2 Access Token"), StartsWith("at-"));
        ExpectNoSecret(result, provider, "rt-initial-3b9f27");
    }
}

// A preset writes the provider's addresses into the real registry.
TEST_F(WindowsTools, VloauthPresetWritesTheRegistry)
{
    WinePrefix wine;
    wine.SetValue(MailKey, "User Name", "office@example.com");
    wine.ImportValues();
    const TResult result = RunTool(wine, "vloauth.exe", {"preset", "microsoft", "contoso.onmicrosoft.com"});
    ASSERT_EQ(result.Status, 0) << result.Err;
    EXPECT_EQ(result.Out,
              "The mailer's key now holds the Microsoft 365 settings (\"Delivery\" SMTP, \"Auth\" OAuth2).\n");
    EXPECT_EQ(RegValue(wine, "Server"), "smtp.office365.com");
    EXPECT_EQ(RegValue(wine, "OAuth2 Token URL"),
              "https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/token");
    EXPECT_EQ(RegValue(wine, "User Name"), "office@example.com");
}

} // namespace
