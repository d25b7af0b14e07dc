#include "transport/message/MessageId.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>

TEST(MessageIdTest, DomainComesFromTheSenderElseTheHost)
{
    struct Case {
        std::string sender, host, domain;
    } cases[] = {
        {"a@example.com", "box", "example.com"},
        {"a@b@mail.example.com", "box", "mail.example.com"},
        {"a@[192.0.2.1]", "box", "[192.0.2.1]"},
        {"voicemail", "box.local", "box.local"},
        {"a@", "box", "box"},
        {"a@bad domain", "box", "box"},
        {"a@ex..ample", "box", "box"},
        {"a@m\xC3\xBCller.de", "box", "box"},
        {"a@[1.2.3.4\\]", "box", "box"},
        {"voicemail", "", "localhost"},
        {"voicemail", "my box", "localhost"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.domain, MessageIdDomain(c.sender, c.host)) << c.sender << " / " << c.host;
}

TEST(MessageIdTest, WellFormedAndUniqueWithinAProcess)
{
    const std::regex shape(R"(<[0-9a-f]+\.[0-9a-f]{32}@example\.com>)");
    const std::string first = MakeMessageId("example.com");
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    EXPECT_NE(first, MakeMessageId("example.com"));
}
