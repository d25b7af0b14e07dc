#include "mailer/RunPolicy.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "base/Ascii.h"

TRunPolicy::TRunPolicy(TClock clock)
    : m_clock(std::move(clock))
{
    assert(m_clock && "the run needs a clock");
    Deadline = m_clock() + WatchdogSeconds;
}

bool TRunPolicy::MayStartAttempt() const
{
    // After Abort the window closes within a second; an attempt started now
    // could only be cut off by the close.
    return !m_aborted && !m_settingsRefused && !m_refusedPermanently && !m_waitTooLong &&
           FailureCount < MaxAttempts && !MailSent;
}

void TRunPolicy::AttemptStarted()
{
    MailSent = false;
}

TRunPolicy::TAfterAttempt TRunPolicy::AttemptEnded(TSendResult result, TFailureKind failure,
                                                   std::chrono::seconds retryAfter)
{
    if (result == TSendResult::Delivered) {
        MailSent = true;
        return {"Vant! Mail Sent\r\nshutting down", TNext::Close, CloseAfterDelivery};
    }
    MailSent = false;
    ++FailureCount;
    // After Abort the run is ending as aborted, whatever the cut attempt says.
    if (failure == TFailureKind::Permanent && !m_aborted)
        m_refusedPermanently = true;
    if (FailureCount >= MaxAttempts || m_refusedPermanently)
        return {"Mail failed shutting down.", TNext::Close, CloseAfterGivingUp};
    const std::chrono::seconds::rep wait = retryAfter.count();
    if (wait * 1000 > RetryDelay && !m_aborted) {
        const std::int64_t now = m_clock();
        if (now + wait >= static_cast<std::int64_t>(Deadline)) {
            m_waitTooLong = true;
            const std::int64_t left = std::max<std::int64_t>(0, Deadline - now);
            return {"Mail failed shutting down.", TNext::Close, CloseAfterGivingUp,
                    "The server asked to wait " + std::to_string(wait) + " s before the next attempt; the run has " +
                        std::to_string(left) + " s left of its " + std::to_string(WatchdogSeconds) +
                        " s, so it ends now and the message waits for the next run."};
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, "Mail failed %d ... will try %d times", static_cast<int>(FailureCount),
                  static_cast<int>(MaxAttempts));
    if (wait * 1000 > RetryDelay) {
        return {std::string(text) + " (waiting " + std::to_string(wait) + " s, as the server asked)", TNext::Retry,
                static_cast<unsigned>(wait * 1000)};
    }
    return {text, TNext::Retry, RetryDelay};
}

bool TRunPolicy::WatchdogDue()
{
    const uint32_t now = m_clock();
    if (now <= Deadline)
        return false;
    Deadline = now + WatchdogSeconds;
    return true;
}

void TRunPolicy::WatchdogFired()
{
    if (!m_aborted)
        m_byWatchdog = true;
}

unsigned TRunPolicy::Abort()
{
    m_aborted = true;
    return CloseAfterAbort;
}

unsigned TRunPolicy::RefuseSettings()
{
    m_settingsRefused = true;
    return CloseAfterGivingUp;
}

TRunOutcome TRunPolicy::Outcome() const
{
    // A delivery is what the run is for: once it happened, nothing pressed
    // afterwards changes the outcome.
    if (MailSent)
        return TRunOutcome::Delivered;
    if (m_settingsRefused)
        return TRunOutcome::SettingsRefused;
    if (FailureCount >= MaxAttempts || m_refusedPermanently || m_waitTooLong)
        return TRunOutcome::GivenUp;
    if (m_byWatchdog)
        return TRunOutcome::TimedOut;
    if (m_aborted)
        return TRunOutcome::Aborted;
    return TRunOutcome::Open;
}

TExitStatus TRunPolicy::ExitStatus() const
{
    switch (Outcome()) {
    case TRunOutcome::Delivered:
        return TExitStatus::Delivered;
    case TRunOutcome::SettingsRefused:
        return TExitStatus::SettingsRefused;
    case TRunOutcome::GivenUp:
        return TExitStatus::GivenUp;
    case TRunOutcome::TimedOut:
        return TExitStatus::TimedOut;
    case TRunOutcome::Aborted:
    case TRunOutcome::Open:
        // A window closed before any outcome was closed by someone.
        return TExitStatus::Aborted;
    }
    return TExitStatus::Aborted;
}

// ------------------------------------------------------------ composition

TCallKind TRunPolicy::CallKindOf(const std::string& callType)
{
    if (callType == "Voice")
        return TCallKind::Voice;
    if (callType == "Fax")
        return TCallKind::Fax;
    return TCallKind::Other;
}

bool TRunPolicy::PlanVoiceCall(bool attachMp3, bool recordingFound)
{
    if (attachMp3 && recordingFound)
        return true;
    if (attachMp3)
        CallNote = CallNotes::NotFound;
    else
        CallNote = recordingFound ? CallNotes::OptionOff : CallNotes::NotTaken;
    return false;
}

void TRunPolicy::PlanFaxCall(const std::string& document)
{
    TakeAttachment({document, CallNotes::Fax, {}, true});
}

std::string TRunPolicy::WatchdogText(bool encoding)
{
    char text[160];
    std::snprintf(text, sizeof text, "The run has lasted more than %u seconds%s: the watchdog ends it.",
                  static_cast<unsigned>(WatchdogSeconds),
                  encoding ? " while the recording was being converted to MP3" : "");
    return text;
}

std::string TRunPolicy::StatusText(const std::string& clientStatus)
{
    return clientStatus.find("SMTP is") != std::string::npos ? "Sending attachment" : clientStatus;
}

void TRunPolicy::TakeAttachment(TCallAttachment attachment)
{
    m_attachment = std::move(attachment);
    CallNote = m_attachment.Note;
}

std::string TRunPolicy::NotConvertedNote(const std::string& reason)
{
    // Failure texts of the MP3 path may hold line breaks ("...\rReason ...");
    // the sentence stays one line of the body.
    return CallNotes::NotConvertedHead + OneLine(reason) + CallNotes::NotConvertedTail;
}

std::vector<std::string> TRunPolicy::FilesToDelete() const
{
    std::vector<std::string> files;
    const auto add = [&files](const std::string& path) {
        if (path.empty())
            return;
        for (const std::string& known : files)
            if (known == path)
                return;
        files.push_back(path);
    };
    for (const std::string& path : m_attachment.Temporary)
        add(path);
    if (!m_attachment.OnlyCopy || MailSent)
        add(m_attachment.Attachment);
    return files;
}
