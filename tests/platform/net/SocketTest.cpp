#include "platform/net/Socket.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "platform/net/LoopbackListener.h"
#include "support/Ports.h"

namespace {

using namespace std::chrono_literals;

constexpr int ShutDown = 10038; // WSAENOTSOCK, as a closed Winsock handle gives

uint32_t Address(const std::string& dotted)
{
    uint32_t address = 0;
    EXPECT_TRUE(TSocket::ParseDotted(dotted, address)) << dotted;
    return address;
}

// A peer that never reads nor writes: the listener accepts nothing, so the
// system completes the connections into its backlog and leaves them there.
struct SilentPeer {
    std::shared_ptr<TSocket> Connect()
    {
        int error = 0;
        std::shared_ptr<TSocket> socket = TSocket::Create(error);
        EXPECT_EQ(0, error);
        socket->SetDeadline(TSocket::TClock::now() + 20s);
        EXPECT_EQ(0, socket->Connect(Address("127.0.0.1"), listener.Port()));
        socket->SetDeadline(TSocket::TClock::time_point::max());
        return socket;
    }

    TLoopbackListener listener;
};

// How long call took to return after another thread shut socket down (at
// least 200 ms after it began, so that it is surely blocked), and the error
// it gave.
struct Cut {
    std::chrono::steady_clock::duration After;
    int Error;
};

Cut CutFromAnotherThread(const std::shared_ptr<TSocket>& socket, const std::function<int()>& call)
{
    auto worker = std::async(std::launch::async, [&] {
        const int error = call();
        return std::make_pair(error, std::chrono::steady_clock::now());
    });
    EXPECT_EQ(std::future_status::timeout, worker.wait_for(200ms)) << "the call did not block";
    const auto cut = std::chrono::steady_clock::now();
    socket->Shutdown();
    EXPECT_EQ(std::future_status::ready, worker.wait_for(20s));
    const auto [error, returned] = worker.get();
    return {returned - cut, error};
}

} // namespace

// The dotted forms inet_aton takes, alike on every system (Windows has no
// inet_aton of its own).
TEST(SocketTest, ParseDottedTakesTheFormsOfInetAton)
{
    const std::pair<const char*, std::optional<const char*>> cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"192.168.1.20", "192.168.1.20"},
        {"127.1", "127.0.0.1"},
        {"10.1.2", "10.1.0.2"},
        {"3232235777", "192.168.1.1"},
        {"0x7f.0.0.1", "127.0.0.1"},
        {"0177.0.0.01", "127.0.0.1"},
        {"1.2.0x300", "1.2.3.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"4294967295", "255.255.255.255"},
        {"1.2.3.4 trailing", "1.2.3.4"},
        {"4294967296", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"1.2.3.256", std::nullopt},
        {"1.16777216", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"08.1.1.1", std::nullopt},
        {"1..2", std::nullopt},
        {".1.2.3", std::nullopt},
        {"1.2.3.", std::nullopt},
        {"1.2.3.4x", std::nullopt},
        {"0x", std::nullopt},
        {"1.0x", std::nullopt},
        {"localhost", std::nullopt},
        {"", std::nullopt},
        {" 1.2.3.4", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        uint32_t address = 0;
        ASSERT_EQ(expected.has_value(), TSocket::ParseDotted(text, address));
        if (expected) {
            const auto* b = reinterpret_cast<const unsigned char*>(&address);
            EXPECT_EQ(*expected, std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) +
                                     "." + std::to_string(b[3]));
        }
    }
    uint32_t address = 0;
    EXPECT_FALSE(TSocket::ParseDotted(std::string("1.2.3.4\0", 8), address));
}

// Failures come as Winsock numbers on every system.
TEST(SocketTest, FailuresAreWinsockNumbers)
{
    uint32_t address = 0;
    EXPECT_EQ(11001, TSocket::Resolve("no-such-host.invalid", address));
    EXPECT_EQ(11001, TSocket::Resolve("", address));
    ASSERT_EQ(0, TSocket::Resolve("localhost", address));
    EXPECT_EQ(Address("127.0.0.1"), address);

    int error = 0;
    const std::shared_ptr<TSocket> refused = TSocket::Create(error);
    EXPECT_EQ(10061, refused->Connect(Address("127.0.0.1"), static_cast<uint16_t>(UnusedLoopbackPort())));

    SilentPeer peer;
    const std::shared_ptr<TSocket> socket = peer.Connect();
    socket->SetDeadline(TSocket::TClock::now() + 200ms);
    char byte = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, socket->Recv(&byte, 1, error));
    EXPECT_EQ(TByteStream::TimedOut, error);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
}

// The mailer's Abort: the window's thread shuts the socket down while the
// send worker is blocked in it. A blocked connect, send or receive ends
// within a second with 10038, and so does every later call.
TEST(SocketTest, ShutdownFromAnotherThreadCutsABlockedCall)
{
    SilentPeer peer;
    int error = 0;
    {
        SCOPED_TRACE("receive");
        const std::shared_ptr<TSocket> socket = peer.Connect();
        char buffer[16];
        const Cut cut = CutFromAnotherThread(socket, [&] {
            int e = 0;
            return socket->Recv(buffer, sizeof buffer, e) == -1 ? e : 0;
        });
        EXPECT_EQ(ShutDown, cut.Error);
        EXPECT_LT(cut.After, 1s);
        EXPECT_EQ(-1, socket->Recv(buffer, sizeof buffer, error));
        EXPECT_EQ(ShutDown, error);
    }
    {
        SCOPED_TRACE("send");
        const std::shared_ptr<TSocket> socket = peer.Connect();
        const std::vector<char> block(1 << 16, 'x');
        // Nobody reads: the buffers of both ends fill, then a send blocks.
        const Cut cut = CutFromAnotherThread(socket, [&] {
            for (;;) {
                int e = 0;
                if (socket->Send(block.data(), block.size(), TSendMode::Wait, e) < 0)
                    return e;
            }
        });
        EXPECT_EQ(ShutDown, cut.Error);
        EXPECT_LT(cut.After, 1s);
        EXPECT_EQ(-1, socket->Send(block.data(), 1, TSendMode::NoWait, error));
        EXPECT_EQ(ShutDown, error);
    }
    {
        SCOPED_TRACE("connect");
        // Once the backlog is full the system drops further connection
        // requests: a connect then neither succeeds nor fails for a while.
        std::vector<std::shared_ptr<TSocket>> queued;
        bool full = false;
        for (int i = 0; i < 64 && !full; ++i) {
            std::shared_ptr<TSocket> socket = TSocket::Create(error);
            socket->SetDeadline(TSocket::TClock::now() + 300ms);
            const int result = socket->Connect(Address("127.0.0.1"), peer.listener.Port());
            full = result == TByteStream::TimedOut;
            ASSERT_TRUE(result == 0 || full) << result;
            queued.push_back(std::move(socket));
        }
        ASSERT_TRUE(full) << "the backlog never filled";
        const std::shared_ptr<TSocket> socket = TSocket::Create(error);
        const Cut cut =
            CutFromAnotherThread(socket, [&] { return socket->Connect(Address("127.0.0.1"), peer.listener.Port()); });
        EXPECT_EQ(ShutDown, cut.Error);
        EXPECT_LT(cut.After, 1s);
    }
}
