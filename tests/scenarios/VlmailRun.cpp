#include "scenarios/VlmailRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include "support/BuildDirs.h"
#include "support/OAuthWorld.h"

using ::testing::HasSubstr;
using ::testing::Not;

using namespace OAuthTest;

VlmailRun::VlmailRun(MailerHarness& h, const char* scale)
    : m_process({BinaryDir() + "/bin/vlmail"},
                {.Environment = {{"DISPLAY", ""},
                                 {"WAYLAND_DISPLAY", ""},
                                 {"QT_QPA_PLATFORM", ""},
                                 {"VLMAIL_TIME_SCALE", scale}},
                 .WorkingDirectory = h.Dir.Path()})
{
}

int VlmailRun::Wait()
{
    const TResult result = m_process.Finish();
    m_journal = result.Err;
    m_maxRssKb = result.MaxRssKb;
    return result.Status;
}

bool VlmailRun::WaitForJournal(const std::string& needle)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_process.Err().find(needle) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // When Read reports the end, its last output may still hold needle, so search once more.
        if (!m_process.Read(std::chrono::milliseconds(50)))
            return m_process.Err().find(needle) != std::string::npos;
    }
    return true;
}

int CountLines(const std::string& journal, const std::string& needle)
{
    int count = 0;
    std::size_t at = 0;
    while ((at = journal.find(needle, at)) != std::string::npos) {
        ++count;
        // Steps past the whole match, so matches don't overlap: "aa" in "aaaa" counts 2. An empty
        // needle would never advance.
        at += needle.size();
    }
    return count;
}

const StopCase StopCases[2] = {
    {"SIGTERM", "100", true, 4, std::chrono::seconds(5)},
    {"watchdog", "200", false, 5, std::chrono::seconds(6 + 5)}, // 1200 s / 200
};

void ExpectEndedAs(VlmailRun& run, const StopCase& c, std::chrono::steady_clock::time_point asked)
{
    if (c.signal)
        run.Signal(SIGTERM);
    EXPECT_EQ(c.status, run.Wait()) << run.Journal();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, c.within);
}

std::string ExpectRefusedAtStartUp(OAuthWorld& w, const std::string& named)
{
    VlmailRun run(w.h, "1000");
    EXPECT_EQ(2, run.Wait()) << run.Journal();
    EXPECT_THAT(run.Journal(), HasSubstr("vlmail: error: "));
    EXPECT_THAT(run.Journal(), HasSubstr(named));
    EXPECT_THAT(run.Journal(), Not(HasSubstr("Connecting")));
    EXPECT_EQ(0, w.provider.TokenRequests());
    w.ExpectNoSecretIn(run.Journal());
    return run.Journal();
}

void ExpectARevokedTokenReplacedInOneAttempt(OAuthWorld& w)
{
    VlmailRun first(w.h);
    ASSERT_EQ(0, first.Wait()) << first.Journal();
    const std::string revoked = MailValue("OAuth2 Access Token");
    w.provider.Revoke();

    VlmailRun second(w.h);
    ASSERT_EQ(0, second.Wait()) << second.Journal();
    EXPECT_NE(revoked, MailValue("OAuth2 Access Token"));
    EXPECT_EQ(1, CountLines(second.Journal(), "vlmail: status: Connecting to ")) << second.Journal();
    EXPECT_EQ(0, CountLines(second.Journal(), "vlmail: error: ")) << second.Journal();
    w.ExpectNoSecretIn(second.Journal(), {revoked});
}
