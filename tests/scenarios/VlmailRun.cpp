/*
 * Starts vlmail as a child process and reads its stderr as the journal: WaitForJournal searches
 * the live output while the program runs, and Wait stores the final text that Journal() returns,
 * so Journal() stays empty until then.
 */
#include "scenarios/VlmailRun.h"

#include "support/BuildDirs.h"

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
