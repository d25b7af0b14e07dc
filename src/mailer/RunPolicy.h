#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mailer/SendMail.h"

// How one run of the mailer goes, apart from its window: the attempts and
// their limit, the delays between the steps, the watchdog, what the e-mail
// carries for the call, how the run ended (and so the program's exit
// status) and which files go when the window closes.
//
// Plain code without Qt: the window's handlers call it and carry out what it
// answers (arm a timer, show a text, delete a file). UI thread only.

// How the run ended; Open while it has not.
enum class TRunOutcome {
    Open,
    Delivered,       // the message was delivered
    GivenUp,         // the last allowed attempt failed, one failed for good, or the
                     // server asked for a wait past the deadline
    Aborted,         // Abort pressed (or the window closed) before a delivery
    TimedOut,        // the watchdog ended the run
    SettingsRefused, // a setting the transport needs was unusable
};

// The program's exit status for each way a run ends (README, "Exit status").
enum class TExitStatus : int {
    Delivered = 0,
    StartUpError = 1, // the run could not start at all (no window)
    SettingsRefused = 2,
    GivenUp = 3,
    Aborted = 4,
    TimedOut = 5,
};

enum class TCallKind { Voice, Fax, Other };

// What a call's report attaches and says, and which of its files go when
// the window closes: handed to the run whole by whoever named the files
// (the recording's TVoiceAttachment, or the fax call).
struct TCallAttachment {
    std::string Attachment; // attached to the e-mail; "" for none
    std::string Note;       // the call's sentence, appended to the body
    // Files the run made: deleted when the window closes, whatever the
    // outcome, in this order.
    std::vector<std::string> Temporary;
    // The attachment is the only copy of what the product received (a fax
    // document): deleted only once it was delivered. Otherwise it goes
    // when the window closes.
    bool OnlyCopy = false;
};

class TRunPolicy {
public:
    // Whole seconds since 1970-01-01 UTC.
    using TClock = std::function<uint32_t()>;

    // Delays in milliseconds.
    static constexpr unsigned ComposeDelay = 1000;      // window shown -> composition
    static constexpr unsigned FirstAttemptDelay = 1000; // composition -> first attempt
    static constexpr unsigned RetryDelay = 10000;       // a failure report -> next attempt
    static constexpr unsigned CloseAfterDelivery = 5000;
    static constexpr unsigned CloseAfterGivingUp = 10000;
    static constexpr unsigned CloseAfterAbort = 1000;
    static constexpr unsigned WatchdogTick = 1000;
    static constexpr uint16_t MaxAttempts = 10;
    static constexpr uint32_t WatchdogSeconds = 1200;

    // Deadline = clock() + WatchdogSeconds.
    explicit TRunPolicy(TClock clock);

    // ------------------------------------------------------- send cycle

    // false once Abort was pressed, the settings were refused or the run
    // ended otherwise: no attempt starts then.
    bool MayStartAttempt() const;
    // An attempt starts: MailSent = false.
    void AttemptStarted();

    // What the window does after an attempt's result.
    enum class TNext { Retry, Close };
    struct TAfterAttempt {
        std::string Status; // for the status label
        TNext Next;
        unsigned Delay;     // ms until the retry or the close
        std::string Error = {}; // a journal error line of its own; "" for none
    };
    // Counts a failure; the tenth gives up, and so does a Permanent one at
    // once (RFC 5321: a 5yz reply is not to be repeated; a refused login
    // tried ten times may lock the account). A delivery after Abort still
    // counts as delivered. retryAfter: how long the server asked to be left
    // alone (a mail API's Retry-After); a retry waits that long when it is
    // more than RetryDelay, and the status says so. A wait that would reach
    // the watchdog's deadline gives up at once (GivenUp, the files kept as
    // for any failed run), with an Error naming the wait: the window would
    // only sit open until the watchdog ended it.
    TAfterAttempt AttemptEnded(TSendResult result, TFailureKind failure = TFailureKind::Transient,
                               std::chrono::seconds retryAfter = std::chrono::seconds(0));

    // A watchdog tick: true when more than WatchdogSeconds have passed since
    // the deadline was set; the deadline then moves on by WatchdogSeconds
    // and the caller presses Abort (after WatchdogFired()).
    bool WatchdogDue();
    // Marks the coming Abort as the watchdog's.
    void WatchdogFired();
    // The journal's line when the watchdog ends the run; encoding: the
    // recording was being made into an MP3 at the time.
    static std::string WatchdogText(bool encoding);
    // What the status label shows for a status text of the SMTP client: the
    // report of the accepted DATA command (it holds "SMTP is") reads
    // "Sending attachment" while the content goes out; others unchanged.
    static std::string StatusText(const std::string& clientStatus);
    // Abort pressed: no further attempt starts; returns the close delay.
    unsigned Abort();
    // Abort was pressed (by hand, the watchdog or a stop signal).
    bool Aborted() const { return m_aborted; }
    // A setting cannot be used: nothing is sent; returns the close delay
    // (that of giving up).
    unsigned RefuseSettings();

    TRunOutcome Outcome() const;
    TExitStatus ExitStatus() const;

    // ------------------------------------------------------ composition

    // "Voice" and "Fax" as written (case-sensitive); anything else is Other.
    static TCallKind CallKindOf(const std::string& callType);
    // A voice call: true when an MP3 is to be made from the recording; else
    // the call's sentence is set.
    bool PlanVoiceCall(bool attachMp3, bool recordingFound);
    // A fax call: the document is attached as it is.
    void PlanFaxCall(const std::string& document);

    // The call's attachment, sentence and files; replaces what an earlier
    // call of this handed over (CallNote = attachment.Note).
    void TakeAttachment(TCallAttachment attachment);
    const std::string& AttachmentPath() const { return m_attachment.Attachment; }
    // The sentence that says why an MP3 was not made, one line whatever
    // line breaks reason has.
    static std::string NotConvertedNote(const std::string& reason);

    // ---------------------------------------------------------- closing

    // Files to delete when the window closes, in order: the attachment's
    // temporary files, then the attachment itself (an only copy once it
    // was delivered). Empty names and repeats are left out.
    std::vector<std::string> FilesToDelete() const;

    // Members of the run.
    uint16_t FailureCount = 0;
    uint32_t Deadline = 0; // seconds since 1970-01-01 UTC
    bool MailSent = false;
    std::string CallNote; // appended to the body

private:
    TClock m_clock;
    bool m_aborted = false;
    bool m_byWatchdog = false;
    bool m_settingsRefused = false;
    bool m_refusedPermanently = false;
    TCallAttachment m_attachment;
    bool m_waitTooLong = false; // the server asked for a wait past the deadline
};

// The sentences appended to the body; each starts with the blank that
// separates it from the product's text.
namespace CallNotes {
constexpr const char* Attached = " A message was taken and is attached to this email.";
constexpr const char* TooLargeHead = " A message was taken but it's size is greater then ";
constexpr const char* TooLargeTail = " bytes, therefore it was not sent.";
constexpr const char* NotFound = " Error:The file that was intended to be sent could not be found.";
constexpr const char* OptionOff = " A messages was taken but not sent because this option is turned off.";
constexpr const char* NotTaken = " A messages was not taken.";
constexpr const char* Fax = " This was a fax call and the fax document is attached to this Email.";
constexpr const char* NotConvertedHead = " Error:The recording could not be converted to MP3 (";
constexpr const char* NotConvertedTail = ").";
} // namespace CallNotes
