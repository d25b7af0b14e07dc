#include "platform/net/LoopbackListener.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/net/LoopbackHttp.h"
#include "support/LoopbackSocket.h"

// Only a well-formed GET line gives a target; a bare CR or LF, a control
// byte or raw 8-bit byte in the target, or a version that is not all the
// rest of the line, is a bad request.
TEST(LoopbackListener, RequestTargetOnlyFromAWellFormedGetLine)
{
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"GET /?code=a&state=b HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "/?code=a&state=b"},
        {"GET / HTTP/1.0\r\n\r\n", "/"},
        {"GET /?code=a\rb HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET /?code=a\nb HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET /?code=\x1b[2J HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET /?code=\xc3\xa9 HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET / HTTP/1.1 extra\r\n\r\n", std::nullopt},
        {"GET / HTTP/2.1H\r\n\r\n", std::nullopt},
        {"GET  HTTP/1.1\r\n\r\n", std::nullopt},
        {"POST / HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET / HTTP/1.1", std::nullopt},
    };
    for (const auto& [head, target] : cases)
        EXPECT_EQ(RequestTarget(head), target) << head;
}

namespace {

// Everything the listener sent on connection until it hung up.
std::string AnswerOn(const LoopbackSocket& connection)
{
    std::string answer;
    char buffer[4096];
    while (connection.WaitReadable(std::chrono::seconds(10))) {
        const long n = connection.Recv(buffer, sizeof buffer);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer;
}

void SendAll(const LoopbackSocket& connection, const std::string& bytes)
{
    ASSERT_EQ(static_cast<long>(bytes.size()), connection.Send(bytes.data(), bytes.size()));
}

} // namespace

// The browser's redirect: a silent connection holds up no other, a request
// that is no GET is answered 400 and passed over, the GET's target comes
// back and its answer goes out whole before the connection is closed.
TEST(LoopbackListener, ServesTheFirstWholeGetAndAnswersIt)
{
    TLoopbackListener listener;
    const LoopbackSocket silent = LoopbackSocket::Connect(listener.Port());
    const LoopbackSocket bad = LoopbackSocket::Connect(listener.Port());
    SendAll(bad, "POST /?code=x HTTP/1.1\r\n\r\n");
    const LoopbackSocket browser = LoopbackSocket::Connect(listener.Port());
    SendAll(browser, "GET /?code=abc&state=s1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");

    EXPECT_EQ(std::optional<std::string>("/?code=abc&state=s1"),
              listener.NextRequest(std::chrono::seconds(10), [] { return false; }));
    listener.Answer(200, "<p>Signed in.</p>");
    const std::string answer = AnswerOn(browser);
    EXPECT_EQ(0u, answer.find("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_NE(std::string::npos, answer.find("\r\nContent-Length: 17\r\n"));
    EXPECT_EQ("\r\n\r\n<p>Signed in.</p>", answer.substr(answer.size() - 21));
    EXPECT_EQ(0u, AnswerOn(bad).find("HTTP/1.1 400 Bad Request\r\n"));

    // Nothing more comes: the wait ends at its limit, or at once when stopped.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(std::nullopt, listener.NextRequest(std::chrono::milliseconds(300), [] { return false; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    EXPECT_EQ(std::nullopt, listener.NextRequest(std::chrono::seconds(20), [] { return true; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
