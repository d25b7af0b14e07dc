// vlmail-setup-VERSION.exe as an administrator runs it on the office's PC,
// driven from Linux: each case in a Wine prefix of its own, the installer and
// the uninstaller run silently (/S), the installed vlmail.exe started by its
// path in Program Files as the product starts it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "scenarios/WindowsCall.h"
#include "support/BuildDirs.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/MailerHarness.h"
#include "support/WinePrefix.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

const std::string UninstallKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\vlmail";
const std::string BrenvikKey = "HKCU\\Software\\Brenvik";
const std::string InstalledFolder = "C:\\Program Files\\Vantline\\vlmail";
const std::string InstalledVlmail = InstalledFolder + "\\vlmail.exe";
const std::string Uninstaller = InstalledFolder + "\\uninstall.exe";

// What the installer puts into the program folder.
const char* const InstalledFiles[] = {
    "vlmail.exe", "vlmp3.exe",   "vloauth.exe", "vantenc.dll",  "uninstall.exe",
    "README.txt", "LICENCE.txt", "vlmail.html", "vlmp3.html",   "vloauth.html",
};

// The OAuth 2.0 tokens vlmail and vloauth save into the mailer's key (the
// case TheTokenValuesAreTheTokenStoresOwn holds the list to the code).
const char* const TokenValues[] = {
    "OAuth2 Access Token",        "OAuth2 Token Expires",        "OAuth2 Access Token Issuer",
    "OAuth2 Access Token Client", "OAuth2 Access Token Scope",   "OAuth2 Refresh Token",
    "OAuth2 Refresh Token Issuer", "OAuth2 Refresh Token Client",
};

// The product's own values and an administrator's settings of the mailer.
const std::pair<std::string, const char*> KeptValues[] = {
    {MailKey, "Server"},           {MailKey, "Port"},        {MailKey, "User Name"},
    {MailKey, "Password"},         {MailKey, "To Address"},  {MailKey, "Call Type"},
    {MailKey, "Security"},         {MailKey, "Auth"},        {MailKey, "OAuth2 Client ID"},
    {MailKey, "OAuth2 Token URL"}, {ProductKey, "Attach MP3"}, {ProductKey, "Bitrate"},
};

// The installer the Windows build made.
std::string SetupProgram()
{
    return WinePrefix::WindowsBuild() + "/vlmail-setup-" VL_PROJECT_VERSION ".exe";
}

std::string ProgramFolder(const WinePrefix& wine)
{
    return wine.ProgramFiles() + "/Vantline/vlmail";
}

// The text of a Linux file as a Windows text file: UTF-8 with a
// byte-order mark, CR LF.
std::string WindowsText(const std::string& text)
{
    std::string out = "\xEF\xBB\xBF";
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The saved sign-in as vloauth and vlmail leave it, the product's values
// and the administrator's settings, kept for ImportValues.
void WriteSignedInMailer(WinePrefix& wine)
{
    WriteCall(wine, 25, "Fax", "");
    wine.SetValue(MailKey, "User Name", "frontdesk@example.com");
    wine.SetValue(MailKey, "Password", "unused");
    wine.SetValue(MailKey, "Security", "STARTTLS");
    wine.SetValue(MailKey, "Auth", "OAuth2");
    wine.SetValue(MailKey, "OAuth2 Client ID", "client-1");
    wine.SetValue(MailKey, "OAuth2 Token URL", "https://login.example.com/token");
    for (const char* name : TokenValues)
        wine.SetValue(MailKey, name, std::string("saved ") + name);
    wine.SetValue(ProductKey, "Attach MP3", "1");
    wine.SetValue(ProductKey, "Bitrate", "48");
    wine.ImportValues();
}

class WindowsInstaller : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (WinePrefix::WindowsBuild().empty())
            GTEST_SKIP() << "VL_WINDOWS_BUILD names no Windows build (scripts/build-windows.sh)";
        ASSERT_TRUE(std::filesystem::exists(SetupProgram())) << SetupProgram() << " is missing (the Windows build's target installer)";
    }

    // Runs the installer silently; its exit status.
    static int Install(WinePrefix& wine)
    {
        const TResult result = wine.Run(SetupProgram(), {"/S"});
        EXPECT_EQ(0, result.Status) << result.Err;
        return result.Status;
    }

    // Runs the uninstaller silently with arguments and waits for the copy
    // of itself it hands the work to.
    static void Uninstall(WinePrefix& wine, const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> all = {"/S"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const TResult result = wine.Run(Uninstaller, all);
        EXPECT_EQ(0, result.Status) << result.Err;
        wine.WaitUntilIdle();
    }
};

// The road of an office: the silent install into a PC that has never had
// the mailer, a voice call mailed by the installed vlmail.exe with the
// installed vantenc.dll, then the silent uninstall, which takes the
// programs and leaves every value of the mailer's key and the logs.
TEST_F(WindowsInstaller, ASilentInstallMailsAVoiceCallAndItsUninstallKeepsTheSettings)
{
    WinePrefix wine;
    const std::string brenvikBefore = wine.RegQueryTree(BrenvikKey);
    ASSERT_EQ(0, Install(wine));

    const std::string folder = ProgramFolder(wine);
    for (const char* name : InstalledFiles)
        EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + name)) << name;
    // Each installed program starts and finds the vantenc.dll beside it.
    for (const std::string program : {"vlmail", "vlmp3", "vloauth"}) {
        const TResult version = wine.Run(InstalledFolder + "\\" + program + ".exe", {"--version"});
        EXPECT_EQ(0, version.Status) << version.Err;
        EXPECT_THAT(version.Out, HasSubstr(program + " (vlmail) " VL_PROJECT_VERSION));
        EXPECT_THAT(version.Out, HasSubstr("LAME "));
        EXPECT_THAT(version.Out, Not(HasSubstr("not found")));
    }
    EXPECT_EQ(WindowsText(ReadWholeFile(SourceDir() + "/README.md")), ReadFileOrEmpty(folder + "/README.txt"));
    EXPECT_THAT(ReadFileOrEmpty(folder + "/vlmail.html"), HasSubstr("<title>vlmail</title>"));
    EXPECT_THAT(ReadFileOrEmpty(folder + "/LICENCE.txt"),
                HasSubstr("The terms under which the Vantline answering and fax system is supplied"));

    // The installer wrote nothing below the product's keys.
    EXPECT_EQ(brenvikBefore, wine.RegQueryTree(BrenvikKey));
    const std::string entry = wine.RegQueryTree(UninstallKey);
    EXPECT_THAT(entry, HasSubstr("InstallLocation    REG_SZ    " + InstalledFolder + "\r\n"));
    EXPECT_THAT(entry, HasSubstr("QuietUninstallString    REG_SZ    \"" + Uninstaller + "\" /S\r\n"));

    ExpectVoiceCallArrivesWithItsMp3(wine, InstalledVlmail);

    for (const char* name : TokenValues)
        ASSERT_EQ(0, wine.RegAdd(MailKey, name, "REG_SZ", "saved")) << name;
    const std::string settings = wine.RegQueryTree(BrenvikKey);
    ASSERT_THAT(settings, HasSubstr("OAuth2 Refresh Token    REG_SZ    saved"));
    Uninstall(wine);

    EXPECT_FALSE(std::filesystem::exists(wine.ProgramFiles() + "/Vantline"));
    EXPECT_THAT(wine.RegQueryTree(UninstallKey), IsEmpty());
    EXPECT_EQ(settings, wine.RegQueryTree(BrenvikKey));
    EXPECT_THAT(ReadFileOrEmpty(wine.LocalAppData() + "/Vantline/vlmail.log"), HasSubstr("Vant! Mail Sent"));
}

// /PURGE, the uninstaller's choice "Saved sign-in and logs" for a silent
// uninstall: the tokens, the token lock and the programs' logs go; the
// product's values, the administrator's settings and files of others stay.
// An installation over an existing configuration leaves it as it is.
TEST_F(WindowsInstaller, PurgeRemovesTheSavedSignInAndTheLogsOnly)
{
    WinePrefix wine;
    WriteSignedInMailer(wine);
    const std::string data = wine.LocalAppData() + "/Vantline";
    std::filesystem::create_directories(data);
    const char* const ours[] = {"vlmail.log", "vlmail.log.old", "vloauth.log", "vlmp3.log", "vlmail.token-lock"};
    for (const char* name : ours)
        std::ofstream(data + "/" + name) << "2027-01-03 10:00:00.000 [42] vlmail: status: Connecting\n";
    std::ofstream(data + "/answering.ini") << "the product's own\n";

    const std::string before = wine.RegQueryTree(BrenvikKey);
    ASSERT_EQ(0, Install(wine));
    EXPECT_EQ(before, wine.RegQueryTree(BrenvikKey));
    Uninstall(wine, {"/PURGE"});

    EXPECT_FALSE(std::filesystem::exists(wine.ProgramFiles() + "/Vantline"));
    for (const char* name : TokenValues)
        EXPECT_THAT(wine.RegQuery(MailKey, name), IsEmpty()) << name;
    for (const auto& [key, name] : KeptValues)
        EXPECT_THAT(wine.RegQuery(key, name), HasSubstr(name)) << name;
    for (const char* name : ours)
        EXPECT_FALSE(std::filesystem::exists(data + "/" + name)) << name;
    EXPECT_EQ("the product's own\n", ReadFileOrEmpty(data + "/answering.ini"));
}

// The product may start vlmail.exe at any moment, also while an update is
// installed: the running program's file cannot be written, so it is set
// aside and goes on running; the update succeeds, and the uninstaller takes
// what was set aside too.
TEST_F(WindowsInstaller, AnUpdateWhileVlmailRunsReplacesItAndTheRunGoesOn)
{
    SilentServer silent;
    WinePrefix wine;
    ASSERT_EQ(0, Install(wine));
    const std::string fax = wine.Dir.Write("fax.tif", "II*\0 a fax");
    WriteCall(wine, silent.Port(), "Fax", fax);
    wine.ImportValues();

    bool updated = false;
    // A silent server until the watchdog, at 200 times the speed.
    const WindowsRun run = RunVlmail(wine, InstalledVlmail, "200", [&](const std::string& journal, pid_t) {
        if (updated || journal.find("status: Connecting to 127.0.0.1") == std::string::npos)
            return;
        updated = true;
        EXPECT_EQ(0, Install(wine));
        EXPECT_EQ(ReadWholeFile(WinePrefix::WindowsBuild() + "/installer/payload/vlmail.exe"),
                  ReadFileOrEmpty(ProgramFolder(wine) + "/vlmail.exe"));
    });
    EXPECT_TRUE(updated) << run.Journal;
    EXPECT_EQ(5, run.Status) << run.Journal;
    EXPECT_THAT(run.Journal, HasSubstr("watchdog"));
    EXPECT_TRUE(std::filesystem::exists(fax));

    Uninstall(wine);
    EXPECT_FALSE(std::filesystem::exists(wine.ProgramFiles() + "/Vantline"));
}

// The uninstaller's choice knows the token values by name: a value the
// token store gains must be added above, and the purge case then fails
// until installer/vlmail.nsi deletes it too.
TEST(WindowsInstallerLists, TheTokenValuesAreTheTokenStoresOwn)
{
    const std::string source = ReadWholeFile(SourceDir() + "/src/auth/TokenStore.cpp");
    const std::regex name(R"re(constexpr const char\* \w+Name = "([^"]+)";)re");
    std::set<std::string> stored;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), name); it != std::sregex_iterator(); ++it)
        stored.insert((*it)[1]);
    EXPECT_EQ(stored, std::set<std::string>(std::begin(TokenValues), std::end(TokenValues)));
}

} // namespace
