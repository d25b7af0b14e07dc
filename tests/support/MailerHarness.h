#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/events/Timer.h"
#include "support/ChildProcess.h"
#include "support/Ports.h"
#include "support/TempDir.h"

class TSndMail;

// Runs the mailer's window in this process: a registry store of its own in a
// temporary folder, the product's delays run Scale times as fast, and every
// status, error text and error box collected in order.
class MailerHarness {
public:
    explicit MailerHarness(double scale = 50);
    ~MailerHarness();
    MailerHarness(const MailerHarness&) = delete;
    MailerHarness& operator=(const MailerHarness&) = delete;

    // Values of the mailer's key and of the product's settings key.
    void SetMailValue(const std::string& name, const std::string& value);
    void SetProductValue(const std::string& name, const std::string& value);
    // "<missing>" when the value does not exist.
    std::string ProductValue(const std::string& name);

    // A window on the sped-up clock; SndMail points to it.
    std::unique_ptr<TSndMail> MakeWindow();
    // Shows the window and runs the event loop until it closes; false when
    // it is still open after timeout (real time).
    bool RunUntilClosed(TSndMail& window, std::chrono::seconds timeout = std::chrono::seconds(60));

    // Texts that start with prefix, in order.
    std::vector<std::string> StatusesStartingWith(const std::string& prefix) const;

    TempDir Dir;
    TQtTimerSource Source;
    std::vector<std::string> Statuses; // as set into StatusLabel
    std::vector<std::string> Errors;   // journal error lines: LastErrorLabel, boxes, the watchdog
    std::vector<std::string> Boxes;    // standard error boxes
    std::vector<std::string> Warnings; // journal warning lines
    // Called on the UI thread after each status is recorded.
    std::function<void(const std::string&)> OnStatus;
    // Called after each error box is recorded.
    std::function<void(const std::string&)> OnBox;
};

// A TCP listener on a free loopback port that never accepts: connections
// complete in the kernel's backlog and then hear nothing.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int Port() const { return m_port; }
    // Connections waiting in the backlog, taken (and closed) now.
    int TakeConnections();
    // Whether a connection waits in the backlog (left there), within timeout.
    bool WaitForConnection(std::chrono::milliseconds timeout) const;

private:
    int m_fd = -1;
    int m_port = 0;
};

// The bytes of the first attachment of the saved message at eml, written to
// path (Python's email package). false when there is none.
bool ExtractAttachment(const std::string& eml, const std::string& path);

// A mono 16-bit WAV at rate Hz: a warbling tone with some noise, so that the
// encoder has real work to do.
void WriteTestWave(const std::string& path, double seconds, uint32_t rate = 8000);

// Size of the file at path; -1 when it does not exist.
long long FileSize(const std::string& path);

// Every line of journal (a program's standard error) is one of vlmail's
// own journal lines; a failed expectation for each that is not.
void ExpectOnlyJournalLines(const std::string& journal);
