#include "support/OAuthProvider.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TestCertificates.h"

extern char** environ;

namespace {

constexpr const char* Python = "/usr/bin/python3";

// Starts args with stdin and stdout on the given descriptors (-1: inherit).
pid_t Spawn(const std::vector<std::string>& args, int stdinFd, int stdoutFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    return pid;
}

int Reap(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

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

    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    try {
        m_pid = Spawn(args, in[0], out[1]);
    } catch (...) {
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        throw;
    }
    close(in[0]);
    close(out[1]);
    m_stdin = in[1];

    // The first line on stdout is the port, printed once the socket listens.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[64];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    m_port = std::atoi(line.c_str());
    if (m_port <= 0) {
        Stop();
        throw std::runtime_error("the OAuth test provider did not start");
    }
}

OAuthProvider::~OAuthProvider()
{
    Stop();
}

void OAuthProvider::Stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        Reap(m_pid);
        m_pid = -1;
    }
    if (m_stdin >= 0)
        close(m_stdin);
    m_stdin = -1;
}

std::string OAuthProvider::Url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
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
    const pid_t pid = Spawn({Python, "-c", PostScript, TestCertificates::Get().CaFile, Url(path), body}, -1, -1);
    const int status = Reap(pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the OAuth test provider refused POST " + path + " " + body);
}

void OAuthProvider::Configure(const nlohmann::json& changes) const
{
    Post("/test/config", changes.dump());
}

void OAuthProvider::Revoke() const
{
    Post("/test/revoke", "{}");
}
