#pragma once

#include <chrono>
#include <string>

#include "support/MailerHarness.h"
#include "support/ChildProcess.h"

// vlmail started headless on the harness's store with its delays sped up
// (VLMAIL_TIME_SCALE).
class VlmailRun {
public:
    explicit VlmailRun(MailerHarness& h, const char* scale = "100");
    // The exit status (-1 when it crashed or hung); Journal() and MaxRssKb()
    // afterwards.
    int Wait();
    // false when the journal has not shown needle within 60 s.
    bool WaitForJournal(const std::string& needle);
    void Signal(int signal) const { m_process.Signal(signal); }
    const std::string& Journal() const { return m_journal; }
    // Its peak resident memory, KiB.
    long MaxRssKb() const { return m_maxRssKb; }

private:
    TChildProcess m_process;
    std::string m_journal;
    long m_maxRssKb = -1;
};

// How often needle occurs in journal.
int CountLines(const std::string& journal, const std::string& needle);
