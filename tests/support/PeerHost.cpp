#include "support/PeerHost.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace PeerHost {

namespace {

struct THost {
    int Port = 0;
    std::string Token;
};

THost Find()
{
    const char* file = std::getenv("VL_PEER_HOST");
    if (file == nullptr || *file == '\0')
        throw std::runtime_error("VL_PEER_HOST is not set: this test needs the peer host (the PeerHost fixture)");
    std::ifstream in(WindowsPath(file));
    THost host;
    if (!(in >> host.Port >> host.Token))
        throw std::runtime_error(std::string("the peer host is not running (no port in ") + file + ")");
    return host;
}

} // namespace

std::string WindowsPath(const std::string& linuxPath)
{
    std::string path = "Z:" + linuxPath;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

LoopbackSocket Ask(nlohmann::json request)
{
    const THost host = Find();
    request["token"] = host.Token;
    LoopbackSocket connection = LoopbackSocket::Connect(host.Port);
    const std::string line = request.dump() + "\n";
    for (std::size_t sent = 0; sent < line.size();) {
        const long n = connection.Send(line.data() + sent, line.size() - sent);
        if (n <= 0)
            throw std::runtime_error("the peer host took no request");
        sent += static_cast<std::size_t>(n);
    }
    return connection;
}

nlohmann::json Answer(const LoopbackSocket& connection, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (line.empty() || line.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !connection.WaitReadable(left))
            throw std::runtime_error("no answer from the peer host");
        char buffer[65536];
        const long n = connection.Recv(buffer, sizeof buffer);
        if (n <= 0)
            throw std::runtime_error("the peer host hung up before its answer");
        line.append(buffer, static_cast<std::size_t>(n));
    }
    nlohmann::json answer = nlohmann::json::parse(line);
    if (answer.contains("error"))
        throw std::runtime_error("the peer host: " + answer.at("error").get<std::string>());
    return answer;
}

} // namespace PeerHost
