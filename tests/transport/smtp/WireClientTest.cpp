#include "transport/smtp/WireClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "support/LoopbackSocket.h"
#include "support/Ports.h"
#include "support/ScriptedServer.h"
#include "support/StatusLog.h"
#include "transport/smtp/WireException.h"

using ::testing::ElementsAre;

TEST(WireClientTest, ConnectsToLocalhostInAnyCase)
{
    ScriptedServer server([](ScriptedConnection& conn) { conn.WaitForClose(); });
    TWireClient client;
    StatusLog log;
    client.OnStatus = log.Handler();
    client.Host = "LoCaLhOsT";
    client.Port = server.Port();
    client.Connect();
    EXPECT_TRUE(client.Connected());

    // A second Connect leaves the connection alone and says nothing.
    try {
        client.Connect();
        FAIL();
    } catch (const EWireAlreadyConnected& e) {
        EXPECT_EQ("Already connected.", e.Message());
    }
    EXPECT_TRUE(client.Connected());
    client.Disconnect();
    EXPECT_THAT(log.Lines(),
                ElementsAre("Connecting to LoCaLhOsT", "Socket Connected", "Disconnecting", "Disconnected"));

    // And it can connect again after a disconnect.
    ScriptedServer again([](ScriptedConnection& conn) { conn.WaitForClose(); });
    client.Port = again.Port();
    EXPECT_NO_THROW(client.Connect());
    client.Disconnect();
}

struct ConnectFailure {
    const char* name;
    std::string host;
    int port; // 0: a closed loopback port
    int code;
    std::string message;
};

TEST(WireClientTest, ConnectFailuresCarryWinsockNumbersAndDisconnect)
{
    const ConnectFailure cases[] = {
        {"refused", "127.0.0.1", 0, 10061, "Socket Error #10061\r\nConnection refused."},
        {"unknown host", "no-such-host.invalid", 25, 11001, "Socket Error #11001\r\nHost not found."},
        {"port out of range", "127.0.0.1", 70000, 10049, "Socket Error #10049\r\nCan't assign requested address."},
    };
    for (const ConnectFailure& c : cases) {
        SCOPED_TRACE(c.name);
        TWireClient client;
        StatusLog log;
        client.OnStatus = log.Handler();
        client.Host = c.host;
        client.Port = c.port ? c.port : UnusedLoopbackPort();
        try {
            client.Connect();
            FAIL() << "connect should fail";
        } catch (const EWireSocketError& e) {
            EXPECT_EQ(c.code, e.ErrorCode);
            EXPECT_EQ(c.message, e.Message());
        }
        EXPECT_FALSE(client.Connected());
        EXPECT_THAT(log.Lines(),
                    ElementsAre("Connecting to " + c.host, "Disconnecting", "Disconnected"));
    }
}

TEST(WireClientTest, SocketErrorWithoutTextEndsAfterTheLineBreak)
{
    try {
        TWireBase::Raise_SocketError(12345);
    } catch (const EWireSocketError& e) {
        EXPECT_EQ("Socket Error #12345\r\n", e.Message());
    }
}

// The mailer's Abort: Disconnect from another thread while the worker is
// blocked. The worker's call fails at once with 10038 and unwinds normally;
// the descriptor is not closed under it and its buffers are not touched
// from the aborting thread (run under ThreadSanitizer).
TEST(WireClientTest, DisconnectFromAnotherThreadEndsABlockedRead)
{
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        std::promise<void> askedForReply;
        ScriptedServer server([&](ScriptedConnection& conn) {
            conn.Send("220 a\r\n");
            conn.Expect("Noop");
            askedForReply.set_value();
            conn.WaitForClose(); // never answers
        });
        TWireClient client;
        StatusLog log;
        client.OnStatus = log.Handler();
        client.Host = "127.0.0.1";
        client.Port = server.Port();

        auto worker = std::async(std::launch::async, [&]() -> int {
            try {
                client.Connect();
                client.GetResponse();
                client.Command("Noop", 250, 0, "");
            } catch (const EWireSocketError& e) {
                client.Disconnect(); // as the worker's failure path does
                return e.ErrorCode;
            }
            return 0;
        });
        ASSERT_EQ(std::future_status::ready, askedForReply.get_future().wait_for(std::chrono::seconds(20)));
        client.Disconnect();
        ASSERT_EQ(std::future_status::ready, worker.wait_for(std::chrono::seconds(20)));
        EXPECT_EQ(10038, worker.get());
        EXPECT_FALSE(client.Connected());
        server.Join();
    }
}

TEST(WireClientTest, DisconnectFromAnotherThreadEndsABlockedWrite)
{
    std::promise<void> stoppedReading;
    std::promise<void> clientDone;
    ScriptedServer server([&](ScriptedConnection& conn) {
        conn.Expect("start");
        stoppedReading.set_value();
        clientDone.get_future().wait(); // reads nothing more
    });
    TWireClient client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.Connect();

    std::atomic<long> written{0};
    auto worker = std::async(std::launch::async, [&]() -> std::string {
        const std::string line(1000, 'x');
        try {
            client.WriteLn("start");
            client.Flush();
            for (;;) {
                client.WriteLn(line);
                written += 1002;
            }
        } catch (const EWireException& e) {
            return e.Message();
        }
    });
    ASSERT_EQ(std::future_status::ready, stoppedReading.get_future().wait_for(std::chrono::seconds(20)));
    // Wait until the worker is stuck: the server reads only "start", so the
    // socket buffers fill up and the count stops moving.
    long last = -1;
    for (int i = 0; i < 2000 && written.load() != last; ++i) {
        last = written.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    client.Disconnect();
    ASSERT_EQ(std::future_status::ready, worker.wait_for(std::chrono::seconds(20)));
    const std::string message = worker.get();
    EXPECT_TRUE(message == "Socket Error #10038\r\nSocket operation on non-socket." ||
                message == "Socket is closed, cannot write")
        << message;
    EXPECT_FALSE(client.Connected());
    clientDone.set_value();
}

// An empty Host is this computer: it connects to the loopback address.
TEST(WireClientTest, EmptyHostIsThisComputer)
{
    ScriptedServer server([](ScriptedConnection& conn) { conn.WaitForClose(); });
    TWireClient client;
    client.Host = "";
    client.Port = server.Port();
    EXPECT_NO_THROW(client.Connect());
    EXPECT_TRUE(client.Connected());
    client.Disconnect();
}

namespace {

// A loopback listener whose accept queue is full: the kernel drops further
// SYNs, so a new connect to it neither succeeds nor fails for a long while.
struct FullListener {
    FullListener() : listener(LoopbackSocket::Listen(0)), port(listener.Port())
    {
        // Fill the queue (its length is backlog + 1) with connections nobody accepts.
        for (LoopbackSocket& filler : fillers)
            filler = LoopbackSocket::StartConnect(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let the handshakes land
    }
    LoopbackSocket listener;
    LoopbackSocket fillers[2];
    int port = 0;
};

} // namespace

// A connect that hangs ends at ConnectTimeout with EWireTimedOut, or at
// once when another thread disconnects.
TEST(WireClientTest, HangingConnectEndsAtItsLimitOrOnAbort)
{
    FullListener listener;
    {
        TWireClient client;
        StatusLog log;
        client.OnStatus = log.Handler();
        client.Host = "127.0.0.1";
        client.Port = listener.port;
        client.ConnectTimeout = std::chrono::milliseconds(300);
        const auto start = std::chrono::steady_clock::now();
        try {
            client.Connect();
            FAIL() << "the connect should time out";
        } catch (const EWireTimedOut& e) {
            EXPECT_EQ("Connecting to 127.0.0.1 timed out after 0.3 seconds.", e.Message());
        }
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
        EXPECT_FALSE(client.Connected());
        EXPECT_THAT(log.Lines(), ElementsAre("Connecting to 127.0.0.1", "Disconnecting", "Disconnected"));
    }
    {
        TWireClient client;
        std::promise<void> connecting;
        client.OnStatus = [&](TWireBase*, const std::string& text) {
            if (text.rfind("Connecting", 0) == 0)
                connecting.set_value();
        };
        client.Host = "127.0.0.1";
        client.Port = listener.port;
        auto worker = std::async(std::launch::async, [&]() -> int {
            try {
                client.Connect();
            } catch (const EWireSocketError& e) {
                return e.ErrorCode;
            }
            return 0;
        });
        connecting.get_future().wait();
        // Until the worker is inside the connect, a Disconnect may come too
        // early to cut anything; repeat it until the worker is out.
        for (int i = 0; i < 1000 && worker.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready; ++i)
            client.Disconnect();
        ASSERT_EQ(std::future_status::ready, worker.wait_for(std::chrono::seconds(20)));
        EXPECT_EQ(10038, worker.get());
    }
}
