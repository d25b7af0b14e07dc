#pragma once

#include <chrono>
#include <string>

#include "support/MailerHarness.h"
#include "support/ChildProcess.h"

namespace OAuthTest {
struct OAuthWorld;
}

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

// The two ends of a run held up by a peer that never answers: SIGTERM
// (exit 4 within 5 s) and the watchdog, whose 1200 s are 6 s at 200 times
// the speed (exit 5 within 6 + 5 s).
struct StopCase {
    const char* name;
    const char* scale; // VLMAIL_TIME_SCALE for the run
    bool signal;       // SIGTERM; otherwise the watchdog ends the run
    int status;
    std::chrono::seconds within; // from the request's start
};
extern const StopCase StopCases[2];

// Ends run as c ends it (SIGTERM now, or nothing and the watchdog) and
// expects c's exit status within c's time of asked.
void ExpectEndedAs(VlmailRun& run, const StopCase& c, std::chrono::steady_clock::time_point asked);

// Runs vlmail in w with settings that must stop it at start-up: exit status
// 2, an error naming named, no connection, no token request, no secret in
// the journal. Returns the journal for the caller's checks of its peers.
std::string ExpectRefusedAtStartUp(OAuthTest::OAuthWorld& w, const std::string& named);

// Two runs in w that both deliver, the provider revoking the cached token
// between them. The second replaces it within its one attempt: one
// connection, no error, a new token in the store, and no secret (the revoked
// token either) in its journal.
void ExpectARevokedTokenReplacedInOneAttempt(OAuthTest::OAuthWorld& w);
