#include "support/SmtpServer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/LinuxCommand.h"

namespace {

constexpr const char* Python = "/usr/bin/python3";

std::string FromHex(const std::string& hex)
{
    if (hex == "-")
        return {};
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

} // namespace

SmtpServer::SmtpServer() : SmtpServer(Options{}) {}

SmtpServer::SmtpServer(const Options& options)
{
    std::vector<std::string> args = {Python, VL_SMTP_SERVER_SCRIPT, m_dir.Path()};
    if (!options.Greeting.empty())
        args.insert(args.end(), {"--greeting", options.Greeting});
    if (!options.RcptReply.empty())
        args.insert(args.end(), {"--rcpt-reply", options.RcptReply});
    if (options.Mode != Tls::None) {
        args.insert(args.end(), {"--tls", options.Mode == Tls::StartTls ? "starttls" : "implicit", "--cert",
                                 options.CertFile, "--key", options.KeyFile});
    }
    if (!options.User.empty())
        args.insert(args.end(), {"--user", options.User, "--password", options.Password});
    if (!options.AuthOnly.empty())
        args.insert(args.end(), {"--auth-only", options.AuthOnly});
    if (!options.OAuthTokens.empty())
        args.insert(args.end(), {"--oauth-tokens", options.OAuthTokens});
    if (!options.OAuthMechanisms.empty())
        args.insert(args.end(), {"--oauth-mechs", options.OAuthMechanisms});
    if (options.OAuthNoChallenge)
        args.push_back("--oauth-no-challenge");
    if (!options.OAuthRefusal.empty())
        args.insert(args.end(), {"--oauth-refusal", options.OAuthRefusal});
    if (options.MaxLine > 0)
        args.insert(args.end(), {"--max-line", std::to_string(options.MaxLine)});
    if (!options.Tls12Ciphers.empty())
        args.insert(args.end(), {"--tls12-ciphers", options.Tls12Ciphers});

    m_child.Start(args, "SMTP test server did not start (is python3-aiosmtpd installed?)");
}

SmtpServer::~SmtpServer() = default;

std::vector<std::string> SmtpServer::Messages() const
{
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path(), ec)) {
        if (entry.path().extension() == ".eml")
            paths.push_back(entry.path().string());
    }
    // NNNN.eml: the name order is the arrival order.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> SmtpServer::WaitForMessages(std::size_t count, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::vector<std::string> paths = Messages();
        if (paths.size() >= count || std::chrono::steady_clock::now() >= deadline)
            return paths;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string SmtpServer::Received(const std::string& kind) const
{
    std::ifstream log(m_dir.File("received.log"));
    std::string bytes;
    std::string line;
    while (std::getline(log, line)) {
        const std::size_t blank = line.find(' ');
        if (blank != std::string::npos && line.compare(0, blank, kind) == 0)
            bytes += FromHex(line.substr(blank + 1));
    }
    return bytes;
}

std::string SmtpServer::ReceivedPlain() const
{
    return Received("plain");
}

std::vector<std::string> SmtpServer::AuthLog() const
{
    std::vector<std::string> lines;
    std::ifstream in(m_dir.Path() + "/auth.log");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string SmtpServer::ReceivedInTls() const
{
    return Received("tls");
}

std::string MimeReport::Header(const std::string& name) const
{
    for (const auto& [n, v] : Headers) {
        if (n == name)
            return v;
    }
    return {};
}

std::string MimeReport::DecodedHeader(const std::string& name) const
{
    for (const auto& [n, v] : Decoded) {
        if (n == name)
            return v;
    }
    return {};
}

MimeReport ParseMime(const std::string& path)
{
    MimeReport report;
    std::istringstream lines(RunLinuxCommand({Python, VL_CHECK_MIME_SCRIPT, path}));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "header") {
            std::string name, value;
            fields >> name >> value;
            report.Headers.emplace_back(name, FromHex(value));
        } else if (kind == "decoded") {
            std::string name, value;
            fields >> name >> value;
            report.Decoded.emplace_back(name, FromHex(value));
        } else if (kind == "address") {
            std::string name, display, spec;
            fields >> name >> display >> spec;
            report.Addresses.push_back({name, FromHex(display), FromHex(spec)});
        } else if (kind == "content") {
            std::string value;
            fields >> value;
            report.Content = FromHex(value);
        } else if (kind == "date") {
            report.HasDate = true;
            std::string offset;
            fields >> offset >> report.DateIso;
            report.DateParsed = offset != "naive";
            report.DateOffsetSeconds = report.DateParsed ? std::stoi(offset) : 0;
        } else if (kind == "date-error") {
            report.HasDate = true;
        } else if (kind == "multipart") {
            int m = 0;
            fields >> m;
            report.Multipart = m != 0;
        } else if (kind == "text") {
            std::string value;
            fields >> value;
            report.Text = FromHex(value);
        } else if (kind == "part") {
            MimeReport::Part part;
            std::string type, name;
            fields >> type >> name >> part.Size >> part.Sha256;
            part.ContentType = FromHex(type);
            part.FileName = FromHex(name);
            report.Parts.push_back(part);
        } else if (kind == "defects") {
            fields >> report.Defects;
        }
    }
    return report;
}

std::string Sha256OfFile(const std::string& path)
{
    std::string out = RunLinuxCommand(
        {Python, "-c", "import hashlib,sys;print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())", path});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}
