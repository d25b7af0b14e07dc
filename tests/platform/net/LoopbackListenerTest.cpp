#include "platform/net/LoopbackListener.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(TLoopbackListener::RequestTarget(head), target) << head;
}
