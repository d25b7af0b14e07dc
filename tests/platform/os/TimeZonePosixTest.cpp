#include "platform/os/TimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "LocalTimeChecks.h"
#include "support/TempDir.h"

using namespace LocalTimeChecks;

namespace {

// Sets an environment variable (TZ unless named) for one test and puts the
// old value back.
class ZoneScope {
public:
    explicit ZoneScope(const char* value, const char* name = "TZ") : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value, 1);
    }
    ~ZoneScope()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
        tzset();
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A compiled zone file (RFC 8536, version 1) with one type: "PLF", five
// hours east of UTC, no daylight saving. Made here, so that the test needs
// no time zone database.
std::string PlusFiveZoneFile()
{
    std::string file = "TZif";
    file += std::string(16, '\0'); // version 1, reserved
    const auto count = [&](uint32_t n) {
        for (int shift = 24; shift >= 0; shift -= 8)
            file += static_cast<char>((n >> shift) & 0xff);
    };
    for (uint32_t n : {0u, 0u, 0u, 0u, 1u, 4u}) // isut, isstd, leap, time, type, char counts
        count(n);
    count(5 * 3600); // the type's offset
    file += '\0';    // not daylight saving
    file += '\0';    // its name starts at 0
    file += std::string("PLF\0", 4);
    return file;
}

// POSIX zone rules, so the test needs no time zone database. Central
// European Time is the shared cases' (TimeZoneTest.cpp).
constexpr const char* NewYork = "EST5EDT,M3.2.0,M11.1.0";
constexpr const char* India = "IST-5:30";
constexpr const char* Adelaide = "ACST-9:30ACDT,M10.1.0,M4.1.0/3";

} // namespace

TEST(TimeZonePosix, LocalTimeAndBiasFollowTheZoneAndItsDaylightSaving)
{
    struct Case {
        const char* zone;
        int64_t when;
        TLocalTime expected;
    };
    const Case cases[] = {
        {"UTC0", Jan15Noon, {2024, 1, 15, 1, 12, 0, 0, 0}},
        {NewYork, Jan15Noon, {2024, 1, 15, 1, 7, 0, 0, -300}},
        {NewYork, Jul15Noon, {2024, 7, 15, 1, 8, 0, 0, -240}},
        {NewYork, Jan15Noon - 13 * 3600, {2024, 1, 14, 0, 18, 0, 0, -300}}, // the day before
        {India, Jan15Noon, {2024, 1, 15, 1, 17, 30, 0, 330}},
        {Adelaide, Jan15Noon, {2024, 1, 15, 1, 22, 30, 0, 630}}, // southern summer
        {Adelaide, Jul15Noon, {2024, 7, 15, 1, 21, 30, 0, 570}},
        {India, 0, {1970, 1, 1, 4, 5, 30, 0, 330}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.when));
        ZoneScope zone(c.zone);
        ExpectTime(LocalTimeAt(c.when), c.expected);
    }
}

// TZ changed while the program runs is honoured.
TEST(TimeZonePosix, NowIsTheCurrentMoment)
{
    ZoneScope zone(India);
    const int64_t before = time(nullptr);
    const TLocalTime now = LocalTimeNow();
    const int64_t after = time(nullptr);
    EXPECT_EQ(now.BiasMinutes, 330);
    ExpectBetween(now, before, after);
}

TEST(TimeZonePosix, ANamedZoneMustBeReadableOrAPosixRule)
{
    TempDir dir;
    std::filesystem::create_directories(dir.File("Test"));
    const std::string zone = dir.Write("Test/PlusFive", PlusFiveZoneFile());
    const std::string text = dir.Write("Test/Text", "not a zone\n");
    ZoneScope folder(dir.Path().c_str(), "TZDIR");

    struct Case {
        std::string tz;
        std::optional<int> bias; // none: the zone cannot be read
    };
    const Case cases[] = {
        {"Test/PlusFive", 300},
        {":Test/PlusFive", 300},
        {zone, 300},
        {"<+0530>-5:30", 330},
        {"EST5EDT,M3.2.0,M11.1.0", -300},
        {"", 0},
        {"Test/Missing", std::nullopt},
        {"Nowhere", std::nullopt},
        {":Nowhere/Land", std::nullopt},
        {text, std::nullopt},
        {dir.File("Test"), std::nullopt}, // a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("TZ=" + c.tz);
        ZoneScope scope(c.tz.c_str());
        if (!c.bias) {
            try {
                LocalTimeAt(Jan15Noon);
                ADD_FAILURE() << "no error";
            } catch (const ETimeZoneError& e) {
                EXPECT_EQ(e.Message(), "Failed attempting to retrieve time zone information.");
            }
            EXPECT_THROW(LocalTimeNow(), ETimeZoneError);
            continue;
        }
        EXPECT_EQ(LocalTimeAt(Jan15Noon).BiasMinutes, *c.bias);
    }
}
