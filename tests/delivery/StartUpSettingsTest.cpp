#include "delivery/StartUpSettings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

// The mailer's key for one case; a missing value reads as "".
std::map<std::string, std::string> Values;

std::string ReadValue(const std::string& name)
{
    const auto found = Values.find(name);
    return found == Values.end() ? std::string() : found->second;
}

} // namespace

TEST(StartUpSettings, PortIsItsLow16BitsAsSignedDecimalElseTheSecuritysDefault)
{
    const struct {
        std::optional<std::string> value;
        const char* security;
        uint16_t port;
    } cases[] = {
        {"587", "", 587},      {"", "", 25},          {"smtp", "", 25},         {"70000", "", 4464},
        {std::nullopt, "", 25}, {"-1", "", 65535},    {"+587", "", 587},        {"  587", "", 587},
        {"0xB257", "", 25},    {"$1F", "", 25},       {"2147483648", "", 25},   {"587 ", "", 25},
        {"", "STARTTLS", 587}, {"0x24B", "starttls", 587}, {std::nullopt, "TLS", 465}, {"2525", "tls", 2525},
        {"", "None", 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("<missing>") + " / " + c.security);
        Values = {{"Security", c.security}};
        if (c.value)
            Values["Port"] = *c.value;
        TStartUpSettings settings;
        settings.Read(&ReadValue);
        EXPECT_EQ(settings.Port, c.port);
    }
}
