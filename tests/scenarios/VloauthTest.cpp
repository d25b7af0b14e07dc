// Runs the real vloauth program against the stand-in provider on loopback and
// a store in a temporary folder. VLOAUTH_TIME_SCALE=20 makes the provider's
// 5-second poll interval 250 ms, well above a request's own time.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "support/MailerHarness.h"
#include "support/OAuthWorld.h"
#include "platform/os/HostName.h"
#include "platform/registry/Registry.h"
#include "support/BuildDirs.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/OAuthProvider.h"
#include "support/SmtpServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

const std::string MailKey = "Software\\Brenvik\\Vantline\\VLMAIL\\";
constexpr const char* ClientSecret = "cs-SECRET-51d0";
constexpr int TimeScale = 20;

// vloauth as a child: stdin /dev/null, stdout read as it comes.
class TVloauth {
public:
    TVloauth(const TempDir&, const std::vector<std::string>& args) : m_child(Argv(args)) {}

    // Reads stdout until a line starts with prefix (that line), or "" at its
    // end or after 20 s.
    std::string LineStartingWith(const std::string& prefix)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const std::string& text = m_child.Out();
            for (std::size_t end; (end = text.find('\n', m_scanned)) != std::string::npos;) {
                const std::string line = text.substr(m_scanned, end - m_scanned);
                m_scanned = end + 1;
                if (line.compare(0, prefix.size(), prefix) == 0)
                    return line;
            }
            if (m_ended || std::chrono::steady_clock::now() > deadline)
                return {};
            m_ended = !m_child.Read(std::chrono::milliseconds(100));
        }
    }

    void Signal(int signal) const { m_child.Signal(signal); }

    TResult Finish() { return m_child.Finish(); }

private:
    static std::vector<std::string> Argv(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{BinaryDir() + "/bin/vloauth"};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    TChildProcess m_child;
    std::size_t m_scanned = 0;
    bool m_ended = false;
};

// What a consenting user's browser does: opens the address (the provider
// redirects at once), follows the redirect to vloauth's loopback listener and
// reads the page there. "status body" on stdout.
constexpr const char* BrowserScript = R"(
import ssl, sys, urllib.error, urllib.request
context = ssl.create_default_context(cafile=sys.argv[1])
try:
    answer = urllib.request.urlopen(sys.argv[2], context=context, timeout=30)
    print(answer.status, answer.read().decode())
except urllib.error.HTTPError as e:
    print(e.code, e.read().decode())
)";

std::string Browse(const TempDir& dir, const std::string& url)
{
    const std::string outFile = dir.File("browser.out");
    Reap(Spawn({"/usr/bin/python3", "-c", BrowserScript, TestCertificates::Get().CaFile, url},
               {.StdoutFile = outFile}));
    return ReadFileOrEmpty(outFile);
}

class VloauthTest : public ::testing::Test {
protected:
    VloauthTest()
    {
        ::setenv("VANTLINE_REGISTRY", m_dir.File("store/registry.reg").c_str(), 1);
        ::setenv("VLOAUTH_TIME_SCALE", std::to_string(TimeScale).c_str(), 1);
        // Never a real browser.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }
    ~VloauthTest() override
    {
        ::unsetenv("VANTLINE_REGISTRY");
        ::unsetenv("VLOAUTH_TIME_SCALE");
    }

    static void Write(const std::string& name, const std::string& value)
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(MailKey, true));
        registry.WriteString(name, value);
    }
    static std::string Read(const std::string& name)
    {
        TRegistry registry;
        return registry.OpenKey(MailKey, false) ? registry.ReadString(name) : std::string();
    }

    // A confidential client of the provider, as an administrator would set it.
    void Configure(const OAuthProvider& provider)
    {
        Write("OAuth2 Token URL", provider.TokenUrl());
        Write("OAuth2 Device URL", provider.DeviceUrl());
        Write("OAuth2 Authorize URL", provider.AuthorizeUrl());
        Write("OAuth2 Client ID", "vlmail-test");
        Write("OAuth2 Client Secret", ClientSecret);
        Write("OAuth2 Scope", "https://outlook.office.com/SMTP.Send offline_access");
        Write("OAuth2 CA File", TestCertificates::Get().CaFile);
        Write("User Name", "office@example.com");
    }

    static OAuthProvider::Options Confidential()
    {
        OAuthProvider::Options options;
        options.ClientSecret = ClientSecret;
        return options;
    }

    // A failure: exit 1, one error line, nothing on stderr besides it.
    static void ExpectOneErrorLine(const TResult& result, const std::string& text)
    {
        EXPECT_EQ(result.Status, 1);
        EXPECT_THAT(result.Err, StartsWith("vloauth: error: "));
        EXPECT_EQ(std::count(result.Err.begin(), result.Err.end(), '\n'), 1) << result.Err;
        EXPECT_THAT(result.Err, HasSubstr(text));
    }

    // No token the provider issued, nor the client secret, in the output.
    static void ExpectNoSecret(const TResult& result, const OAuthProvider& provider)
    {
        std::vector<std::string> secrets = provider.AccessTokens();
        secrets.push_back(ClientSecret);
        if (const std::string refresh = Read("OAuth2 Refresh Token"); !refresh.empty())
            secrets.push_back(refresh);
        for (const std::string& secret : secrets) {
            EXPECT_THAT(result.Out, Not(HasSubstr(secret)));
            EXPECT_THAT(result.Err, Not(HasSubstr(secret)));
        }
    }

    TempDir m_dir;
};

} // namespace

// The SMTP presets write "Delivery" SMTP too (else a switch back from a
// mail API would keep delivering through it); the API presets leave the
// SMTP values alone.
TEST_F(VloauthTest, PresetsWriteTheProviderAndLeaveTheRestAlone)
{
    struct Case {
        std::vector<std::string> Args;
        std::vector<std::pair<std::string, std::string>> Values;
        std::string Confirmation;
    };
    const std::string ms = "https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/";
    const Case cases[] = {
        {{"preset", "microsoft", "contoso.onmicrosoft.com"},
         {{"Delivery", "SMTP"},
          {"Server", "smtp.office365.com"},
          {"Port", "587"},
          {"Security", "STARTTLS"},
          {"Auth", "OAuth2"},
          {"OAuth2 Token URL", ms + "token"},
          {"OAuth2 Device URL", ms + "devicecode"},
          {"OAuth2 Authorize URL", ms + "authorize"},
          {"OAuth2 Scope", "https://outlook.office.com/SMTP.Send offline_access"}},
         "The mailer's key now holds the Microsoft 365 settings (\"Delivery\" SMTP, \"Auth\" OAuth2).\n"},
        {{"preset", "microsoft-graph", "contoso.onmicrosoft.com"},
         {{"Delivery", "Graph"},
          {"Server", "kept.example.com"},
          {"Auth", "OAuth2"},
          {"OAuth2 Token URL", ms + "token"},
          {"OAuth2 Device URL", ms + "devicecode"},
          {"OAuth2 Authorize URL", ms + "authorize"},
          {"OAuth2 Scope", "https://graph.microsoft.com/Mail.Send https://graph.microsoft.com/Mail.ReadWrite offline_access"}},
         "The mailer's key now holds the Microsoft Graph settings (\"Delivery\" Graph, \"Auth\" OAuth2).\n"},
        {{"preset", "google"},
         {{"Delivery", "SMTP"},
          {"Server", "smtp.gmail.com"},
          {"Port", "465"},
          {"Security", "TLS"},
          {"Auth", "OAuth2"},
          {"OAuth2 Token URL", "https://oauth2.googleapis.com/token"},
          {"OAuth2 Authorize URL", "https://accounts.google.com/o/oauth2/v2/auth"},
          {"OAuth2 Scope", "https://mail.google.com/"},
          {"OAuth2 Device URL", "https://kept.example/device"}},
         "The mailer's key now holds the Google settings (\"Delivery\" SMTP, \"Auth\" OAuth2).\n"},
        {{"preset", "google-api"},
         {{"Delivery", "Gmail"},
          {"Server", "kept.example.com"},
          {"Port", "2525"},
          {"Auth", "OAuth2"},
          {"OAuth2 Token URL", "https://oauth2.googleapis.com/token"},
          {"OAuth2 Authorize URL", "https://accounts.google.com/o/oauth2/v2/auth"},
          {"OAuth2 Scope", "https://www.googleapis.com/auth/gmail.send"},
          {"OAuth2 Device URL", "https://kept.example/device"}},
         "The mailer's key now holds the Gmail API settings (\"Delivery\" Gmail, \"Auth\" OAuth2).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args[1]);
        Write("OAuth2 Device URL", "https://kept.example/device");
        Write("User Name", "office@example.com");
        Write("OAuth2 Client ID", "kept-client");
        Write("Server", "kept.example.com");
        Write("Port", "2525");
        TVloauth run(m_dir, c.Args);
        const TResult result = run.Finish();
        EXPECT_EQ(result.Status, 0) << result.Err;
        EXPECT_EQ(result.Err, "");
        EXPECT_EQ(result.Out, c.Confirmation);
        for (const auto& [name, value] : c.Values)
            EXPECT_EQ(Read(name), value) << name;
        EXPECT_EQ(Read("User Name"), "office@example.com");
        EXPECT_EQ(Read("OAuth2 Client ID"), "kept-client");
    }
}

TEST_F(VloauthTest, BadCommandLinesChangeNothing)
{
    struct Case {
        std::vector<std::string> Args;
        const char* Text;
    };
    const Case cases[] = {
        {{}, "a command is needed"},
        {{"login"}, "unknown command"},
        {{"preset"}, "microsoft TENANT, microsoft-graph TENANT, google or google-api"},
        {{"preset", "microsoft"}, "tenant"},
        {{"preset", "microsoft-graph"}, "tenant"},
        {{"preset", "microsoft", "x/../../evil?"}, "not a tenant"},
        {{"preset", "yahoo"}, "\"yahoo\""},
        {{"preset", "google", "extra"}, "no further arguments"},
        {{"device", "extra"}, "no arguments"},
        {{"check", "--sendd"}, "no arguments but --send"},
    };
    Write("Server", "mail.example.com");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        TVloauth run(m_dir, c.Args);
        ExpectOneErrorLine(run.Finish(), c.Text);
        EXPECT_EQ(Read("Server"), "mail.example.com");
        EXPECT_EQ(Read("Auth"), "");
    }
    TVloauth help(m_dir, {"--help"});
    const TResult result = help.Finish();
    EXPECT_EQ(result.Status, 0);
    EXPECT_THAT(result.Out, HasSubstr("vloauth device"));
}

// Pending, then slow_down: the polls keep the interval, and 5 s more after
// slow_down (250 ms and 500 ms at the test's scale).
TEST_F(VloauthTest, DeviceSignInPollsAsToldAndSaves)
{
    OAuthProvider::Options options = Confidential();
    options.DeviceScript = "pending,slow_down,pending,ok";
    OAuthProvider provider(options);
    Configure(provider);

    TVloauth run(m_dir, {"device"});
    const TResult result = run.Finish();
    ASSERT_EQ(result.Status, 0) << result.Err;
    EXPECT_THAT(result.Out, HasSubstr("https://127.0.0.1/devicelogin"));
    EXPECT_THAT(result.Out, HasSubstr("To sign in, open")); // the provider's message

    const nlohmann::json stats = provider.Stats();
    const std::vector<double> polls = stats.at("poll_times").get<std::vector<double>>();
    ASSERT_EQ(polls.size(), 4u);
    const double scale = TimeScale;
    EXPECT_GE(polls[1] - polls[0], 5 / scale);
    EXPECT_GE(polls[2] - polls[1], 10 / scale); // after slow_down
    EXPECT_GE(polls[3] - polls[2], 10 / scale);
    EXPECT_EQ(stats.at("last_form").at("client_secret").get<std::string>(), ClientSecret);

    const std::vector<std::string> tokens = provider.AccessTokens();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(Read("OAuth2 Access Token"), tokens[0]);
    EXPECT_THAT(Read("OAuth2 Refresh Token"), StartsWith("rt-"));
    EXPECT_NE(Read("OAuth2 Token Expires"), "");
    // Each saved with what it was issued for: the mailer sends it nowhere else.
    EXPECT_EQ(Read("OAuth2 Refresh Token Issuer"), provider.TokenUrl());
    EXPECT_EQ(Read("OAuth2 Refresh Token Client"), "vlmail-test");
    EXPECT_EQ(Read("OAuth2 Access Token Issuer"), provider.TokenUrl());
    EXPECT_EQ(Read("OAuth2 Access Token Client"), "vlmail-test");
    EXPECT_EQ(Read("OAuth2 Access Token Scope"), "https://outlook.office.com/SMTP.Send offline_access");
    EXPECT_EQ(result.Err, "");
    ExpectNoSecret(result, provider);
}

TEST_F(VloauthTest, DeviceSignInEndsOnRefusalOrExpiryWithNothingSaved)
{
    struct Case {
        const char* Script;
        int ExpiresIn;
        const char* Text;
    };
    const Case cases[] = {
        {"pending,access_denied", 900, "access_denied"},
        // Microsoft's name for the same refusal.
        {"authorization_declined", 900, "declined the sign-in: authorization_declined"},
        {"pending,expired_token", 900, "expired_token"},
        {"pending,pending,pending,pending", 12, "expired after 12 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        OAuthProvider::Options options = Confidential();
        options.DeviceScript = c.Script;
        options.DeviceExpiresIn = c.ExpiresIn;
        OAuthProvider provider(options);
        Configure(provider);
        TVloauth run(m_dir, {"device"});
        const TResult result = run.Finish();
        ExpectOneErrorLine(result, c.Text);
        EXPECT_EQ(Read("OAuth2 Refresh Token"), "");
        EXPECT_EQ(Read("OAuth2 Access Token"), "");
        ExpectNoSecret(result, provider);
    }
}

TEST_F(VloauthTest, CtrlCStopsTheDeviceSignInWithNothingSaved)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        OAuthProvider::Options options = Confidential();
        options.DeviceScript = "pending,pending,pending,pending,pending,pending,pending,pending,pending,pending";
        options.DeviceInterval = 20; // 1 s at the test's scale: the signal lands in a wait
        OAuthProvider provider(options);
        Configure(provider);
        TVloauth run(m_dir, {"device"});
        ASSERT_NE(run.LineStartingWith("Waiting"), "");
        run.Signal(signal);
        const TResult result = run.Finish();
        ExpectOneErrorLine(result, "stopped; nothing was saved");
        EXPECT_EQ(Read("OAuth2 Refresh Token"), "");
        EXPECT_EQ(Read("OAuth2 Access Token"), "");
    }
}

// Another program holds the token lock and does not let go (a vloauth
// suspended with Ctrl-Z): a finished sign-in waits to save, and Ctrl-C
// still ends that wait at once, with nothing saved.
TEST_F(VloauthTest, CtrlCStopsAWaitForTheTokenLock)
{
    OAuthProvider::Options options = Confidential();
    options.DeviceScript = "ok";
    OAuthProvider provider(options);
    Configure(provider);
    const int holder = ::open(m_dir.File("store/registry.reg.token-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    TVloauth run(m_dir, {"device"});
    ASSERT_NE(run.LineStartingWith("Waiting"), "");
    for (int i = 0; i < 100 && provider.TokenRequests() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(provider.TokenRequests(), 1) << "signed in, now waiting for the lock";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto signalled = std::chrono::steady_clock::now();
    run.Signal(SIGINT);
    const TResult result = run.Finish();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
    ExpectOneErrorLine(result, "Stopped while waiting for the OAuth2 token lock");
    EXPECT_THAT(result.Err, HasSubstr("registry.reg.token-lock"));
    EXPECT_EQ(Read("OAuth2 Refresh Token"), "");
    ::close(holder);
}

TEST_F(VloauthTest, BrowserSignInWithPkceSaves)
{
    OAuthProvider provider(Confidential());
    Configure(provider);
    TVloauth run(m_dir, {"browser"});
    const std::string url = run.LineStartingWith(provider.AuthorizeUrl());
    ASSERT_NE(url, "");
    for (const char* field : {"response_type=code", "client_id=vlmail-test", "redirect_uri=http%3A%2F%2F127.0.0.1%3A",
                              "scope=https%3A%2F%2Foutlook.office.com%2FSMTP.Send%20offline_access", "state=",
                              "code_challenge=", "code_challenge_method=S256"})
        EXPECT_THAT(url, HasSubstr(field));

    const std::string page = Browse(m_dir, url);
    EXPECT_THAT(page, StartsWith("200 "));
    EXPECT_THAT(page, HasSubstr("close this window"));
    const TResult result = run.Finish();
    ASSERT_EQ(result.Status, 0) << result.Err;

    // The provider checked the verifier against the challenge and the
    // redirect address against the authorization's.
    const nlohmann::json stats = provider.Stats();
    EXPECT_EQ(stats.at("requests").at("authorization_code").get<int>(), 1);
    EXPECT_THAT(stats.at("last_form").at("redirect_uri").get<std::string>(), StartsWith("http://127.0.0.1:"));
    EXPECT_EQ(stats.at("last_form").at("code_verifier").get<std::string>().size(), 43u);
    EXPECT_THAT(Read("OAuth2 Refresh Token"), StartsWith("rt-"));
    EXPECT_EQ(provider.AccessTokens(), std::vector<std::string>{Read("OAuth2 Access Token")});
    ExpectNoSecret(result, provider);
}

// A refusal at the provider ends the sign-in: no code is exchanged,
// nothing saved, and the browser is told. A redirect with a state we did
// not send is refused (400) but does not end it: with no real one the
// sign-in runs to its deadline.
TEST_F(VloauthTest, BrowserSignInRefusesForgedStateAndDenial)
{
    struct Case {
        const char* Authorize;
        const char* Text;
    };
    const Case cases[] = {{"forged_state", "1 answer(s) with a state this sign-in did not send were refused"},
                          {"access_denied", "access_denied"}};
    // Five minutes in five seconds: time enough for the browser's visit.
    ::setenv("VLOAUTH_TIME_SCALE", "60", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Authorize);
        OAuthProvider::Options options = Confidential();
        options.Authorize = c.Authorize;
        OAuthProvider provider(options);
        Configure(provider);
        TVloauth run(m_dir, {"browser"});
        const std::string url = run.LineStartingWith(provider.AuthorizeUrl());
        ASSERT_NE(url, "");
        EXPECT_THAT(Browse(m_dir, url), StartsWith("400 "));
        const TResult result = run.Finish();
        ExpectOneErrorLine(result, c.Text);
        EXPECT_EQ(provider.TokenRequests(), 0);
        EXPECT_EQ(Read("OAuth2 Refresh Token"), "");
        EXPECT_EQ(Read("OAuth2 Access Token"), "");
    }
}

// Another local process can neither end the sign-in with a guessed state
// nor hold up the real redirect with connections that say nothing.
TEST_F(VloauthTest, BrowserSignInOutlastsForeignAndSilentConnections)
{
    OAuthProvider provider(Confidential());
    Configure(provider);
    TVloauth run(m_dir, {"browser"});
    const std::string url = run.LineStartingWith(provider.AuthorizeUrl());
    ASSERT_NE(url, "");
    const std::string marker = "redirect_uri=http%3A%2F%2F127.0.0.1%3A";
    const std::size_t at = url.find(marker);
    ASSERT_NE(at, std::string::npos);
    const int port = std::stoi(url.substr(at + marker.size()));

    const auto connectToListener = [port] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    const int silent[] = {connectToListener(), connectToListener()};
    const int guess = connectToListener();
    const std::string request = "GET /?code=x&state=guess HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(guess, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    char answer[64] = {};
    EXPECT_GT(::recv(guess, answer, sizeof answer - 1, 0), 0);
    EXPECT_THAT(std::string(answer), StartsWith("HTTP/1.1 400 "));
    ::close(guess);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(Browse(m_dir, url), StartsWith("200 "));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const TResult result = run.Finish();
    EXPECT_EQ(result.Status, 0) << result.Err;
    EXPECT_THAT(Read("OAuth2 Refresh Token"), StartsWith("rt-"));
    for (const int fd : silent)
        ::close(fd);
}

// The token link carries the client secret and the grants: its session
// keys go to no key log, whatever SSLKEYLOGFILE says.
TEST_F(VloauthTest, TokenLinkWritesNoKeyLog)
{
    OAuthProvider provider(Confidential());
    Configure(provider);
    const std::string keyLog = m_dir.File("keys.log");
    ::setenv("SSLKEYLOGFILE", keyLog.c_str(), 1);
    TVloauth run(m_dir, {"device"});
    const TResult result = run.Finish();
    ::unsetenv("SSLKEYLOGFILE");
    ASSERT_EQ(result.Status, 0) << result.Err;
    EXPECT_EQ(ReadFileOrEmpty(keyLog), "");
}

// What the provider says goes to a terminal: escape sequences (ESC, the C1
// CSI and OSC) and bidirectional overrides are not passed on, and the user
// code still shows.
TEST_F(VloauthTest, DeviceAnswerCannotDriveTheTerminal)
{
    OAuthProvider provider(Confidential());
    Configure(provider);
    provider.Configure({{"device_fields",
                         {{"user_code", "WDJB-MJHT\x1b[2J"},
                          {"verification_uri", "https://127.0.0.1/devicelogin\xc2\x9b" "31m"},
                          {"message", "Open \xc2\x9d" "0;title\x07 and \xe2\x80\xae" "edoc eht retne"}}}});
    TVloauth run(m_dir, {"device"});
    const TResult result = run.Finish();
    ASSERT_EQ(result.Status, 0) << result.Err;
    EXPECT_THAT(result.Out, HasSubstr("WDJB-MJHT"));
    for (const char* hidden : {"\x1b", "\xc2\x9b", "\xc2\x9d", "\xe2\x80\xae", "\x07"})
        EXPECT_THAT(result.Out + result.Err, Not(HasSubstr(hidden)));
}

// The device flow's numbers are held in bounds: an interval of 10^10 s
// neither overflows into a burst of polls nor waits for ever (60 s, 100 ms
// at this test's scale).
TEST_F(VloauthTest, DeviceIntervalIsHeldToAMinute)
{
    OAuthProvider::Options options = Confidential();
    options.DeviceScript = "pending,pending,ok";
    OAuthProvider provider(options);
    Configure(provider);
    provider.Configure({{"device_interval", 10000000000LL}, {"device_expires_in", 10000000000LL}});
    ::setenv("VLOAUTH_TIME_SCALE", "600", 1);
    TVloauth run(m_dir, {"device"});
    const TResult result = run.Finish();
    ASSERT_EQ(result.Status, 0) << result.Err;
    EXPECT_THAT(result.Out, HasSubstr("up to 60 min"));
    const std::vector<double> polls = provider.Stats().at("poll_times").get<std::vector<double>>();
    ASSERT_EQ(polls.size(), 3u);
    for (std::size_t i = 1; i < polls.size(); ++i) {
        EXPECT_GE(polls[i] - polls[i - 1], 0.09);
        EXPECT_LT(polls[i] - polls[i - 1], 2.0);
    }
}

// ---------------------------------------------------------------- check

namespace {

// A mail API as "Delivery" names it, as texts name it and as the provider
// logs it.
struct TApi {
    const char* Delivery;
    const char* Name;
    const char* Endpoint;
};
const TApi GraphApi{"Graph", "Microsoft Graph", "graph"};
const TApi GmailApi{"Gmail", "the Gmail API", "gmail"};

// The OAuth world delivering through api at the provider's endpoint.
void UseApi(OAuthTest::OAuthWorld& w, const TApi& api)
{
    const bool graph = &api == &GraphApi;
    w.h.SetMailValue("Delivery", api.Delivery);
    w.h.SetMailValue(graph ? "Graph URL" : "Gmail URL", graph ? w.provider.GraphUrl() : w.provider.GmailUrl());
    w.h.SetMailValue("OAuth2 Scope", graph ? "https://graph.microsoft.com/Mail.Send offline_access"
                                           : "https://www.googleapis.com/auth/gmail.send");
}

// The password as the product stores it: 0x01, then XOR-ed with the host's
// name.
std::string Scrambled(const std::string& password)
{
    std::string host;
    EXPECT_TRUE(GetComputerName(host));
    std::string stored = "\x01";
    for (std::size_t i = 0; i < password.size(); ++i)
        stored += static_cast<char>(password[i] ^ host[i % host.size()]);
    return stored;
}

std::vector<std::string> ToAddresses(const MimeReport& mail)
{
    std::vector<std::string> to;
    for (const MimeReport::Address& address : mail.Addresses) {
        if (address.Header == "To")
            to.push_back(address.AddrSpec);
    }
    return to;
}

} // namespace

// The test message goes the way a report goes: over SMTP signed in with a
// token or with the (scrambled) password, or through each mail API; it
// arrives once, to every "To Address" line, and the line says where it
// went.
TEST_F(VloauthTest, CheckSendDeliversATestMessageThroughEachDelivery)
{
    using namespace OAuthTest;
    struct Case {
        const char* Name;
        const TApi* Api; // nullptr: SMTP
        const char* Auth;
        const char* Login; // the SMTP server's log of it
        int TokenRequests;
    };
    const Case cases[] = {
        {"SMTP with OAuth2", nullptr, "OAuth2", "XOAUTH2", 1},
        {"SMTP with a password", nullptr, "Password", "PLAIN", 0},
        {"Graph", &GraphApi, "OAuth2", "", 1},
        {"Gmail", &GmailApi, "OAuth2", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OAuthWorld w;
        if (c.Api)
            UseApi(w, *c.Api);
        w.h.SetMailValue("Auth", c.Auth);
        w.h.SetMailValue("Password", Scrambled(Password));
        w.h.SetMailValue("To Address", "owner@example.com\r\ndeputy@example.com");

        TVloauth run(m_dir, {"check", "--send"});
        const TResult result = run.Finish();
        ASSERT_EQ(result.Status, 0) << result.Err;
        EXPECT_EQ(result.Err, "");
        std::string eml;
        if (c.Api) {
            EXPECT_EQ(result.Out, "Test message sent to owner@example.com, deputy@example.com through 127.0.0.1 (" +
                                      std::string(c.Api->Name) + ")\n");
            const nlohmann::json requests = w.provider.ApiRequests();
            ASSERT_EQ(requests.size(), 1u) << requests.dump();
            EXPECT_EQ(requests[0]["api"], c.Api->Endpoint);
            eml = requests[0]["message"];
            EXPECT_EQ(w.smtp.ReceivedPlain(), "");
        } else {
            EXPECT_EQ(result.Out, "Test message sent to owner@example.com, deputy@example.com through localhost port " +
                                      std::to_string(w.smtp.Port()) + "\n");
            const std::vector<std::string> messages = w.smtp.Messages();
            ASSERT_EQ(messages.size(), 1u);
            eml = messages[0];
            EXPECT_THAT(w.smtp.AuthLog(), ElementsAre(std::string(c.Login) + " user=" + User + " accepted"));
        }
        EXPECT_EQ(w.provider.TokenRequests(), c.TokenRequests);

        const MimeReport mail = ParseMime(eml);
        EXPECT_EQ(mail.Defects, 0);
        EXPECT_THAT(mail.Header("Subject"), StartsWith("Test message from vlmail on "));
        EXPECT_EQ(mail.Header("From"), "vantline@example.com");
        EXPECT_THAT(ToAddresses(mail), ElementsAre("owner@example.com", "deputy@example.com"));
        EXPECT_TRUE(mail.DateParsed);
        EXPECT_THAT(mail.Text, HasSubstr("\"vloauth check --send\" sent it on "));
        w.ExpectNoSecretIn(result.Out + result.Err);
    }
}

// Without --send a mail API gets nothing: the check ends with the token,
// had as vlmail has it.
TEST_F(VloauthTest, PlainCheckWithAMailApiOnlyGetsAToken)
{
    for (const TApi* api : {&GraphApi, &GmailApi}) {
        SCOPED_TRACE(api->Delivery);
        OAuthTest::OAuthWorld w;
        UseApi(w, *api);
        TVloauth run(m_dir, {"check"});
        const TResult result = run.Finish();
        ASSERT_EQ(result.Status, 0) << result.Err;
        EXPECT_EQ(result.Out, "OAuth2 sign-in for " + std::string(api->Name) +
                                  " works (a token was issued); only vloauth check --send tests sending.\n");
        EXPECT_EQ(result.Err, "");
        EXPECT_EQ(w.provider.TokenRequests(), 1);
        EXPECT_EQ(w.provider.ApiRequests().size(), 0u);
        EXPECT_EQ(w.smtp.ReceivedPlain(), "");
        EXPECT_THAT(Read("OAuth2 Access Token"), StartsWith("at-")) << "cached as vlmail caches it";
        w.ExpectNoSecretIn(result.Out + result.Err);
    }
}

// A refusal is named as the API or the server gave it, with what to check.
TEST_F(VloauthTest, CheckSendNamesTheRefusal)
{
    struct Case {
        const TApi* Api; // nullptr: SMTP
        const char* Refusal;
        const char* Advice;
    };
    const Case cases[] = {
        {&GraphApi, "Microsoft Graph refused the message (HTTP 403 ErrorAccessDenied", "Mail.Send"},
        {&GmailApi, "The Gmail API refused the message (HTTP 403 PERMISSION_DENIED", "gmail.send"},
        {nullptr, "550 5.1.1 No such user (localhost port ", "\"To Address\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Refusal);
        OAuthProvider::Options options = OAuthTest::OAuthWorld::DefaultProvider();
        options.ApiScript = "403";
        OAuthTest::OAuthWorld w(options);
        SmtpServer::Options smtp = OAuthTest::OAuthWorld::SmtpOptions(w.provider);
        smtp.RcptReply = "550 5.1.1 No such user";
        SmtpServer refusing(smtp);
        w.h.SetMailValue("Port", std::to_string(refusing.Port()));
        if (c.Api)
            UseApi(w, *c.Api);

        TVloauth run(m_dir, {"check", "--send"});
        const TResult result = run.Finish();
        ExpectOneErrorLine(result, "vloauth: error: The test message was not sent: " + std::string(c.Refusal));
        EXPECT_THAT(result.Err, HasSubstr(c.Advice));
        EXPECT_EQ(result.Out, "");
        EXPECT_EQ(w.provider.ApiRequests().size(), c.Api ? 1u : 0u);
        EXPECT_TRUE(refusing.Messages().empty());
        w.ExpectNoSecretIn(result.Out + result.Err);
    }
}

// An answer that is not the API's own acceptance is no success for the
// check either: it says what came, and exits non-zero.
TEST_F(VloauthTest, CheckSendTakesOnlyTheApisAcceptance)
{
    struct Case {
        const TApi* Api;
        const char* Script;
        const char* Text;
    };
    const Case cases[] = {
        {&GraphApi, "page:200", "Microsoft Graph answered 200 text/html, not Graph's 202;"},
        {&GmailApi, "noid", "The Gmail API answered 200 application/json, not Gmail's 200 with the new message's id;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Script);
        OAuthProvider::Options options = OAuthTest::OAuthWorld::DefaultProvider();
        options.ApiScript = c.Script;
        OAuthTest::OAuthWorld w(options);
        UseApi(w, *c.Api);
        TVloauth run(m_dir, {"check", "--send"});
        const TResult result = run.Finish();
        ExpectOneErrorLine(result, "vloauth: error: The test message was not sent: " + std::string(c.Text));
        EXPECT_EQ(result.Out, "");
        EXPECT_EQ(w.provider.ApiRequests().size(), 1u);
    }
}

// What vlmail refuses at start-up, check --send refuses with the same
// words, before a token or a connection.
TEST_F(VloauthTest, CheckSendRefusesWhatVlmailRefuses)
{
    struct Case {
        const char* Setting;
        const char* Value;
        const char* Text;
    };
    const Case cases[] = {
        {"To Address", "bob@example.com, carol@example.com", "\"To Address\" holds more than one address"},
        {"Delivery", "Fax", "\"Delivery\" has the value \"Fax\""},
        {"Security", "None", "\"Security\""},
        {"Auth", "Kerberos", "\"Auth\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Setting);
        OAuthTest::OAuthWorld w;
        w.h.SetMailValue(c.Setting, c.Value);
        TVloauth run(m_dir, {"check", "--send"});
        const TResult result = run.Finish();
        ExpectOneErrorLine(result, c.Text);
        EXPECT_THAT(result.Err, HasSubstr("Nothing was sent."));
        EXPECT_EQ(w.provider.TokenRequests(), 0);
        EXPECT_EQ(w.smtp.ReceivedPlain(), "");
    }
}

// A server that never greets holds the connection for minutes; Ctrl-C cuts
// it at once.
TEST_F(VloauthTest, CtrlCCutsCheckSend)
{
    OAuthTest::OAuthWorld w;
    SilentServer silent;
    w.h.SetMailValue("Port", std::to_string(silent.Port()));
    w.h.SetMailValue("Auth", "Password");
    TVloauth run(m_dir, {"check", "--send"});
    ASSERT_TRUE(silent.WaitForConnection(std::chrono::seconds(20)));
    const auto signalled = std::chrono::steady_clock::now();
    run.Signal(SIGINT);
    const TResult result = run.Finish();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
    ExpectOneErrorLine(result, "The test was stopped before the message was accepted.");
}
