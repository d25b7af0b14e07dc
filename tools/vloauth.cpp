// vloauth: the one-time OAuth 2.0 sign-in for the mailer, and the provider
// presets. It reads and writes the mailer's key in the same store as the
// other programs.
//
//   vloauth device                    device authorization grant (RFC 8628)
//   vloauth browser                   authorization code + PKCE, loopback redirect
//   vloauth preset microsoft TENANT   Microsoft 365 over SMTP: addresses, ports, scope
//   vloauth preset microsoft-graph TENANT   Microsoft 365 through Microsoft Graph
//   vloauth preset google             Google over SMTP: addresses, ports, scope
//   vloauth preset google-api         Google through the Gmail API
//   vloauth check                     sign in as vlmail would, send nothing
//   vloauth check --send              send a test message as vlmail would
//
// Exit status 0 on success; 1 with one "vloauth: error: ..." line on stderr
// on any failure. It never prints a token or a secret.
//
// For the tests only: VLOAUTH_TIME_SCALE=N makes every wait (the device
// poll interval, the browser's five minutes) N times shorter.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auth/BrowserSignIn.h"
#include "auth/DeviceSignIn.h"
#include "auth/OAuthSettings.h"
#include "auth/TokenReply.h"
#include "auth/TokenRequest.h"
#include "auth/TokenStore.h"
#include "base/Ascii.h"
#include "delivery/SendTestMessage.h"
#include "delivery/SignInCheck.h"
#include "mp3/LibraryVersions.h"
#include "platform/net/LoopbackListener.h"
#include "platform/registry/Registry.h"
#include "platform/os/DesktopBrowser.h"
#include "platform/os/ProgramArguments.h"
#include "platform/os/Secrets.h"
#include "platform/os/StopSignalFlag.h"
#include "program/ProgramOptions.h"
#include "settings/MailerKey.h"
#include "ui/ProgramOutput.h"

namespace {

const char* const Usage = R"(Usage:
  vloauth device                    sign in on another device with a code (RFC 8628)
  vloauth browser                   sign in with a browser on this computer (PKCE)
  vloauth preset microsoft TENANT   write the Microsoft 365 settings for TENANT,
                                    delivering over SMTP
  vloauth preset microsoft-graph TENANT
                                    the same, delivering through Microsoft Graph
  vloauth preset google             write the Google settings, delivering over SMTP
  vloauth preset google-api         the same, delivering through the Gmail API
  vloauth check                     sign in as vlmail would (token cache honoured)
                                    and send nothing: to the SMTP server, saying
                                    Quit; for Graph or Gmail, get a token only
  vloauth check --send              send a test message to "To Address" through
                                    the configured delivery, signing in as vlmail
                                    does (with "Auth" OAuth2 or a password)

The sign-ins save "OAuth2 Refresh Token" and the token cache in the mailer's
key; they use "OAuth2 Token URL", "OAuth2 Client ID", "OAuth2 Client Secret",
"OAuth2 Scope", "OAuth2 CA File" and "OAuth2 Device URL" or "OAuth2 Authorize
URL".
)";

class EUsage : public Exception {
public:
    using Exception::Exception;
};

using TArguments = std::vector<std::string>;

// 1 unless VLOAUTH_TIME_SCALE holds a positive whole number.
long TimeScale()
{
    const char* text = std::getenv("VLOAUTH_TIME_SCALE");
    if (!text || !*text)
        return 1;
    char* end = nullptr;
    const long scale = std::strtol(text, &end, 10);
    return (*end == '\0' && scale > 0) ? scale : 1;
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds wait)
{
    return wait / TimeScale();
}

// Sleeps in short slices so that Ctrl-C ends the wait at once.
bool Wait(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!StopRequested()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
    }
    return false;
}

std::int64_t UnixNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The authorize address is printed and handed to a browser: it must be an
// https address and nothing else (an imported value could hold escape
// sequences or a second argument).
void RequireHttps(const std::string& setting, const std::string& value)
{
    if (value.empty())
        throw Exception("The setting \"" + setting + "\" is empty.");
    if (std::string error = HttpsUrlError(setting, value); !error.empty())
        throw Exception(error);
}

TOAuthSettings SignInSettings(const char* endpointSetting, std::string TOAuthSettings::*endpoint)
{
    const TOAuthSettings settings = TOAuthSettings::Read();
    RequireHttps("OAuth2 Token URL", settings.TokenUrl);
    RequireHttps(endpointSetting, settings.*endpoint);
    if (settings.ClientId.empty())
        throw Exception("The setting \"OAuth2 Client ID\" is empty.");
    if (settings.ClientSecret.size() > TOAuthSettings::MaxSecretSize)
        throw Exception("The setting \"OAuth2 Client Secret\" is longer than 16 KiB; no provider's secret is.");
    return settings;
}

// Ctrl-C ends a request that waits for the provider, too.
TTokenRequest StoppableRequest(const TOAuthSettings& settings)
{
    TTokenRequest request(settings);
    request.SetStopCheck(StopRequested);
    return request;
}

// Keeps what a sign-in brought: the refresh token first (the mailer cannot
// sign in without it), then the cache. Under the token lock, so a mailer run
// never reads half of it. The reply's tokens are wiped afterwards, saved or
// not.
void Save(TTokenReply& reply, std::int64_t asked, const TOAuthSettings& settings)
{
    const TWipeOnExit wipeAccess(reply.AccessToken);
    const TWipeOnExit wipeRefresh(reply.RefreshToken);
    if (reply.RefreshToken.empty())
        throw Exception("The provider gave no refresh token, so the mailer could not sign in on its own; nothing "
                        "was saved. For Microsoft 365, \"OAuth2 Scope\" needs offline_access.");
    if (StopRequested())
        throw ESignInStopped("The sign-in was stopped; nothing was saved.");
    const auto lock = TTokenStore::Lock();
    const TTokenStore store;
    // Each with what it was issued for: the mailer sends them nowhere else.
    store.WriteRefreshToken({reply.RefreshToken, TTokenIssue::ForRefresh(settings)});
    store.WriteCache(
        {reply.AccessToken, SaturatingAdd(asked, reply.ExpiresIn.value_or(0)), TTokenIssue::ForAccess(settings)});
}

int Device(const TArguments& args)
{
    if (!args.empty())
        throw EUsage("vloauth device takes no arguments");
    const TOAuthSettings settings = SignInSettings("OAuth2 Device URL", &TOAuthSettings::DeviceUrl);
    const TDeviceSignIn signIn(StoppableRequest(settings),
                               [](std::chrono::seconds interval) { return Wait(Scaled(interval)); });
    const TDeviceAuthorization authorization = signIn.Start();
    std::cout << "Open " << OneLine(authorization.VerificationUri) << " and enter the code "
              << OneLine(authorization.UserCode) << "\n";
    if (!authorization.Message.empty())
        std::cout << OneLine(authorization.Message) << "\n";
    std::cout << "Waiting for the sign-in (up to " << authorization.ExpiresIn / 60 << " min; Ctrl-C stops)...\n"
              << std::flush;
    const std::int64_t asked = UnixNow();
    TTokenReply reply = signIn.Poll(authorization);
    Save(reply, asked, settings);
    std::cout << "Signed in; the mailer's key holds the refresh token.\n";
    return 0;
}

constexpr const char* DonePage = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>vloauth</title></head>"
                                 "<body><p>Signed in. You can close this window.</p></body></html>";
constexpr const char* FailedPage = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>vloauth</title></head>"
                                   "<body><p>The sign-in failed; see vloauth's message. You can close this "
                                   "window.</p></body></html>";
constexpr const char* NotFoundPage = "<!DOCTYPE html><title>Not found</title><p>Not found.</p>";
constexpr const char* ForeignPage = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>vloauth</title></head>"
                                    "<body><p>This answer does not belong to the sign-in under way; it was "
                                    "refused.</p></body></html>";

int Browser(const TArguments& args)
{
    if (!args.empty())
        throw EUsage("vloauth browser takes no arguments");
    const TOAuthSettings settings = SignInSettings("OAuth2 Authorize URL", &TOAuthSettings::AuthorizeUrl);
    TLoopbackListener listener;
    const TBrowserSignIn signIn(settings, listener.Port());
    const std::string url = signIn.AuthorizationUrl();
    std::cout << "Open this address in a browser and sign in:\n" << url << "\n" << std::flush;
    OpenInDesktopBrowser(url);

    const auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::minutes(5));
    // Any local process can reach the listener: an answer that is not ours
    // is refused, and the real one may still come until the deadline.
    int foreign = 0;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const std::optional<std::string> target = listener.NextRequest(left, StopRequested);
        if (StopRequested())
            throw ESignInStopped("The sign-in was stopped; nothing was saved.");
        if (!target)
            throw Exception("No sign-in arrived within 5 minutes; nothing was saved."
                            + (foreign ? " " + std::to_string(foreign)
                                             + " answer(s) with a state this sign-in did not send were refused."
                                       : std::string()));
        std::optional<std::string> code;
        try {
            code = signIn.CodeFrom(*target);
        } catch (const EForeignRedirect&) {
            ++foreign;
            listener.Answer(400, ForeignPage);
            continue;
        } catch (const Exception&) {
            listener.Answer(400, FailedPage);
            throw;
        }
        if (!code) {
            listener.Answer(404, NotFoundPage);
            continue;
        }
        try {
            const std::int64_t asked = UnixNow();
            const TTokenRequest request = StoppableRequest(settings);
            TTokenReply reply = request.AuthorizationCode(*code, signIn.RedirectUri(), signIn.Verifier());
            reply.Check(settings.TokenUrl);
            Save(reply, asked, settings);
        } catch (const Exception&) {
            listener.Answer(400, FailedPage);
            throw;
        }
        listener.Answer(200, DonePage);
        std::cout << "Signed in; the mailer's key holds the refresh token.\n";
        return 0;
    }
}

// A tenant goes into the addresses' path: a GUID, a domain name, or one of
// the names "common", "organizations", "consumers".
bool ValidTenant(const std::string& tenant)
{
    if (tenant.empty() || tenant.size() > 253 || tenant.front() == '.' || tenant.front() == '-')
        return false;
    for (const char c : tenant) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                        || c == '.';
        if (!ok)
            return false;
    }
    return tenant.find("..") == std::string::npos;
}

struct TPreset {
    const char* Name;
    bool NeedsTenant;
    const char* Provider; // as the confirmation names it
    // The values to write; "{base}" stands for Microsoft's tenant address.
    std::vector<std::pair<const char*, std::string>> Values;
};

const std::vector<TPreset>& Presets()
{
    static const std::string ms = "https://login.microsoftonline.com/{tenant}/oauth2/v2.0/";
    static const std::string googleToken = "https://oauth2.googleapis.com/token";
    static const std::string googleAuthorize = "https://accounts.google.com/o/oauth2/v2/auth";
    // The SMTP presets write "Delivery" too: switching back from a mail API
    // must not keep delivering through it. The API presets leave the SMTP
    // values alone (unused while an API delivers). Google's device flow
    // cannot grant mail scopes: its presets write no Device URL.
    static const std::vector<TPreset> presets = {
        {"microsoft", true, "Microsoft 365",
         {{"Delivery", "SMTP"},
          {"Server", "smtp.office365.com"},
          {"Port", "587"},
          {"Security", "STARTTLS"},
          {"Auth", "OAuth2"},
          {"OAuth2 Token URL", ms + "token"},
          {"OAuth2 Device URL", ms + "devicecode"},
          {"OAuth2 Authorize URL", ms + "authorize"},
          {"OAuth2 Scope", "https://outlook.office.com/SMTP.Send offline_access"}}},
        {"microsoft-graph", true, "Microsoft Graph",
         {{"Delivery", "Graph"},
          {"Auth", "OAuth2"},
          {"OAuth2 Token URL", ms + "token"},
          {"OAuth2 Device URL", ms + "devicecode"},
          {"OAuth2 Authorize URL", ms + "authorize"},
          // Mail.ReadWrite: a fax too large for one request goes through a
          // draft and an upload session.
          {"OAuth2 Scope", "https://graph.microsoft.com/Mail.Send https://graph.microsoft.com/Mail.ReadWrite offline_access"}}},
        {"google", false, "Google",
         {{"Delivery", "SMTP"},
          {"Server", "smtp.gmail.com"},
          {"Port", "465"},
          {"Security", "TLS"},
          {"Auth", "OAuth2"},
          {"OAuth2 Token URL", googleToken},
          {"OAuth2 Authorize URL", googleAuthorize},
          {"OAuth2 Scope", "https://mail.google.com/"}}},
        {"google-api", false, "Gmail API",
         {{"Delivery", "Gmail"},
          {"Auth", "OAuth2"},
          {"OAuth2 Token URL", googleToken},
          {"OAuth2 Authorize URL", googleAuthorize},
          {"OAuth2 Scope", "https://www.googleapis.com/auth/gmail.send"}}},
    };
    return presets;
}

int Preset(const TArguments& args)
{
    constexpr const char* Known = "microsoft TENANT, microsoft-graph TENANT, google or google-api";
    if (args.empty())
        throw EUsage(std::string("vloauth preset needs a provider: ") + Known);
    const auto preset = std::find_if(Presets().begin(), Presets().end(),
                                     [&](const TPreset& p) { return EqualsNoCase(args[0], p.Name); });
    if (preset == Presets().end())
        throw EUsage("vloauth preset knows " + std::string(Known) + ", not \"" + OneLine(args[0]) + "\"");
    std::string tenant;
    if (preset->NeedsTenant) {
        if (args.size() != 2)
            throw EUsage("vloauth preset " + std::string(preset->Name) +
                         " needs the tenant (its ID or domain) and nothing else");
        tenant = args[1];
        if (!ValidTenant(tenant))
            throw Exception("The tenant \"" + OneLine(tenant) + "\" is not a tenant ID or domain name.");
    } else if (args.size() != 1) {
        throw EUsage("vloauth preset " + std::string(preset->Name) + " takes no further arguments");
    }
    TRegistry registry;
    if (!registry.OpenKey(MailerKey, true))
        throw Exception("Cannot open the mailer's key: " + registry.LastError());
    std::string delivery;
    for (auto [name, value] : preset->Values) {
        if (const std::size_t at = value.find("{tenant}"); at != std::string::npos)
            value.replace(at, 8, tenant);
        registry.WriteString(name, value);
        if (std::string(name) == "Delivery")
            delivery = value;
    }
    std::cout << "The mailer's key now holds the " << preset->Provider << " settings (\"Delivery\" " << delivery
              << ", \"Auth\" OAuth2).\n";
    return 0;
}

// Gets a token exactly as vlmail does and, over SMTP, signs in to the
// configured server and says Quit: the proof that the sign-in works, with
// no message. With --send a test message goes the way vlmail's reports go.
int Check(const TArguments& args)
{
    if (args.size() == 1 && args[0] == "--send") {
        std::cout << OneLine(SendTestMessage()) << "\n";
        return 0;
    }
    if (!args.empty())
        throw EUsage("vloauth check takes no arguments but --send");
    std::cout << CheckOAuthSignIn() << "\n";
    return 0;
}

struct TCommand {
    const char* Name;
    std::function<int(const TArguments&)> Run;
};

const std::vector<TCommand>& Commands()
{
    static const std::vector<TCommand> commands = {
        {"device", Device},
        {"browser", Browser},
        {"preset", Preset},
        {"check", Check},
    };
    return commands;
}

int Run(const TArguments& all)
{
    if (all.empty())
        throw EUsage("a command is needed");
    const TProgramOptions options("vloauth", Usage, LibraryVersions::Lines);
    if (std::optional<int> status = options.Answer(all, std::cout))
        return *status;
    const std::string& name = all[0];
    const TArguments args(all.begin() + 1, all.end());
    for (const TCommand& command : Commands()) {
        if (name == command.Name)
            return command.Run(args);
    }
    throw EUsage("unknown command \"" + OneLine(name) + "\"");
}

} // namespace

int main(int argc, char** argv)
{
    // It holds refresh tokens and client secrets in memory.
    ForbidCoreDumps();
    CatchStopSignals();
    UseConsoleStreams();
    try {
        return Run(ProgramArguments(argc, argv));
    } catch (const EUsage& e) {
        std::cerr << "vloauth: error: " << e.Message() << " (vloauth --help shows the usage)\n";
    } catch (const Exception& e) {
        std::cerr << "vloauth: error: " << OneLine(e.Message()) << "\n";
    } catch (const std::exception& e) {
        std::cerr << "vloauth: error: " << OneLine(e.what()) << "\n";
    }
    return 1;
}
