#include "support/ListeningChild.h"

#include <cstdlib>
#include <stdexcept>

#include "support/PeerHost.h"

// The child runs on the Linux side, for as long as this connection to the
// peer host stays open.
struct ListeningChild::TNative {
    LoopbackSocket Connection;
};

ListeningChild::ListeningChild() : m_native(std::make_unique<TNative>()) {}

ListeningChild::~ListeningChild()
{
    Stop();
}

void ListeningChild::Start(const std::vector<std::string>& args, const std::string& failure)
{
    m_native->Connection = PeerHost::Ask({{"start", args}});
    try {
        const nlohmann::json answer = PeerHost::Answer(m_native->Connection, std::chrono::seconds(40));
        m_port = std::atoi(answer.at("line").get<std::string>().c_str());
    } catch (const std::exception& e) {
        Stop();
        throw std::runtime_error(failure + " (" + e.what() + ")");
    }
    if (m_port <= 0) {
        Stop();
        throw std::runtime_error(failure);
    }
}

void ListeningChild::Stop()
{
    // The end of the request makes the host stop and reap the child; it
    // hangs up once it has, so that the child is gone when Stop returns,
    // as on Linux.
    LoopbackSocket& connection = m_native->Connection;
    if (!connection.IsValid())
        return;
    connection.EndSending();
    char buffer[256];
    while (connection.WaitReadable(std::chrono::seconds(20)) && connection.Recv(buffer, sizeof buffer) > 0) {
    }
    connection = LoopbackSocket();
}
