#include "support/OAuthProvider.h"

#include <fstream>
#include <stdexcept>

#include "support/LinuxCommand.h"
#include "support/TestCertificates.h"

namespace {

constexpr const char* Python = "/usr/bin/python3";

// Sends a POST with Python's urllib, trusting the test CA only.
constexpr const char* PostScript = R"(
import ssl, sys, urllib.request
context = ssl.create_default_context(cafile=sys.argv[1])
request = urllib.request.Request(sys.argv[2], data=sys.argv[3].encode(), method="POST")
urllib.request.urlopen(request, context=context, timeout=20).read()
)";

} // namespace

OAuthProvider::OAuthProvider() : OAuthProvider(Options{}) {}

OAuthProvider::OAuthProvider(const Options& options)
{
    const TestCertificates& certificates = TestCertificates::Get();
    std::vector<std::string> args = {Python,
                                     VL_OAUTH_PROVIDER_SCRIPT,
                                     m_dir.Path(),
                                     "--cert",
                                     options.CertFile.empty() ? certificates.ServerCert : options.CertFile,
                                     "--key",
                                     options.KeyFile.empty() ? certificates.ServerKey : options.KeyFile,
                                     "--client-id",
                                     options.ClientId,
                                     "--expires-in",
                                     std::to_string(options.ExpiresIn),
                                     "--fail-count",
                                     std::to_string(options.FailCount),
                                     "--delay-ms",
                                     std::to_string(options.DelayMs),
                                     "--device-interval",
                                     std::to_string(options.DeviceInterval),
                                     "--device-expires-in",
                                     std::to_string(options.DeviceExpiresIn)};
    if (!options.ClientSecret.empty())
        args.insert(args.end(), {"--client-secret", options.ClientSecret});
    for (const std::string& token : options.RefreshTokens)
        args.insert(args.end(), {"--refresh-token", token});
    if (options.Rotate)
        args.push_back("--rotate");
    if (!options.Fail.empty())
        args.insert(args.end(), {"--fail", options.Fail});
    if (!options.DeviceScript.empty())
        args.insert(args.end(), {"--device-script", options.DeviceScript});
    if (!options.Authorize.empty())
        args.insert(args.end(), {"--authorize", options.Authorize});
    if (!options.ApiScript.empty())
        args.insert(args.end(), {"--api-script", options.ApiScript});
    if (!options.UploadScript.empty())
        args.insert(args.end(), {"--upload-script", options.UploadScript});
    if (!options.Tls12Ciphers.empty())
        args.insert(args.end(), {"--tls12-ciphers", options.Tls12Ciphers});

    m_child.Start(args, "the OAuth test provider did not start");
}

OAuthProvider::~OAuthProvider() = default;

std::string OAuthProvider::Url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(Port()) + path;
}

nlohmann::json OAuthProvider::Stats() const
{
    std::ifstream in(m_dir.File("stats.json"));
    if (!in)
        throw std::runtime_error("the OAuth test provider wrote no stats");
    return nlohmann::json::parse(in);
}

std::vector<std::string> OAuthProvider::AccessTokens() const
{
    std::ifstream in(AccessTokensFile());
    std::vector<std::string> tokens;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty())
            tokens.push_back(line);
    }
    return tokens;
}

void OAuthProvider::Post(const std::string& path, const std::string& body) const
{
    try {
        RunLinuxCommand({Python, "-c", PostScript, TestCertificates::Get().CaFile, Url(path), body});
    } catch (const std::runtime_error&) {
        throw std::runtime_error("the OAuth test provider refused POST " + path + " " + body);
    }
}

void OAuthProvider::Configure(const nlohmann::json& changes) const
{
    Post("/test/config", changes.dump());
}

void OAuthProvider::Revoke() const
{
    Post("/test/revoke", "{}");
}
