#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "base/Exception.h"
#include "mailer/CallComposition.h"
#include "mailer/RunPolicy.h"
#include "platform/events/Timer.h"
#include "settings/MailerKey.h"
#include "transport/message/WireMessage.h"
#include "transport/smtp/WireSMTP.h"
#include "ui/UiChannel.h"

class SendMail;
class TDeliveryRoute;
class TEncodeRun;
class TStartUpSettings;
class TWakeup;

// The course of the mailer's one run, apart from its window: it reads the
// mailer's registry key, composes the call report one second after the
// window is shown, sends the message from a worker thread with up to ten
// attempts, closes the window a few seconds after the outcome (or 1200 s
// after it was made, at the latest) and deletes its temporary files when it
// is destroyed. No toolkit here.
//
// The window (TSndMail: Qt in SndMail.h, Win32 in SndMailWin.h) derives from
// it: it makes its controls, then calls Create(); it forwards its shown and
// close events (Shown, CloseQuery) and the Abort button's click; and it
// shows and does what the calls at the end of this class ask for.
//
// Everything here runs on the UI thread; the send worker reports through
// SendMailCallback and WSOutMail's status event, both handed over through
// one TUiChannel and dropped once the window has begun to close. The run's
// policy (attempts, delays, watchdog, what is attached and deleted) is Run;
// the handlers carry out what it decides. How the message leaves (the SMTP
// client, the token source, a mail API) is m_route's; the window shows it.
// Exceptions escaping a handler go to the standard error box; the program
// keeps running.
class TMailCourse {
    // Start-up reads the mailer's key before anything else is made: the
    // delivery route is built from what it read, and WSOutMail is the
    // route's SMTP client. Create takes the rest and lets the settings go;
    // a failed read is raised there.
    std::unique_ptr<TStartUpSettings> m_startUp;
    std::exception_ptr m_startUpFailure;
    std::unique_ptr<TDeliveryRoute> m_route;

public:
    // The mailer's key below HKEY_CURRENT_USER.
    static constexpr const char* MailKey = MailerKey;

    // Reads the settings and prepares WSOutMail and WSMsg. The timers run
    // on the TTimerSource current at construction; the watchdog ticks from
    // now on.
    TMailCourse();
    // Waits for a running send worker and any encoder job, then deletes the
    // files Run.FilesToDelete() names (FormDestroy). Asks nothing of the
    // window: its controls may be gone.
    virtual ~TMailCourse();
    TMailCourse(const TMailCourse&) = delete;
    TMailCourse& operator=(const TMailCourse&) = delete;

    // Shows the window (the program entry's call).
    virtual void Show() = 0;

    // One value of the mailer's key; "" when missing or when the key can
    // neither be opened nor created. Throws ERegistryException for a value
    // that is not a string.
    static std::string ReadMailSetting(const std::string& name);
    // A stored text starting with byte 0x01 is XOR-scrambled with
    // GetScrambleKey(); anything else is the plain password.
    static std::string UnscramblePassword(const std::string& stored);
    // The host name (at most 31 characters), or the build's fallback word
    // when the host name cannot be read.
    static std::string GetScrambleKey();

    // Handlers, public so that the product's course can be driven by hand.
    void Timer1Timer();
    void Timer2Timer();
    void SendMailTimerTimer();
    void AbortTimerTimer();
    void AbortButtonClick();
    // A stop signal (SIGTERM, SIGINT, SIGHUP; named by signalName) ends the
    // run as Abort does: no new attempt, a running one is cut, an MP3 being
    // made is aborted in its dialog. Later signals only add a journal line.
    void StopBySignal(const std::string& signalName);
    void StartSendAttempt();
    // Reads MailSent; a failure of the kind given to HandleSendResult.
    void ShowSendResult();
    // LastErrorLabel = text; the journal gets journalText ("" for text).
    void ShowLastError(const std::string& text, const std::string& journalText = {});
    // WSOutMail's status event; runs on the thread of the operation.
    void WSOutMailStatus(TWireBase* sender, const std::string& text);
    // A worker's result, on the UI thread (handed over by SendMailCallback).
    // A Permanent failure ends the run as the tenth would. After Abort the
    // window still shows the cut attempt's error and status, but the
    // journal leaves them out: they are consequences of the Abort.
    void HandleSendResult(const TSendReport& report);
    // Hands a report from a worker to the UI thread, where reports are
    // handled in the order posted. Any thread.
    void PostReport(TSendReport report) const { m_reports.Post(std::move(report)); }

    // Called once when the window begins to close (the program entry ends
    // the event loop from here).
    std::function<void()> OnClose;
    bool Closing() const { return m_closing; }

    // Components without a face.
    TTimer Timer1;
    TTimer Timer2;
    TWireSMTP& WSOutMail; // m_route's
    TWireMessage WSMsg;
    TTimer AbortTimer;
    TTimer SendMailTimer;

    // The run's policy and the state it keeps: FailureCount, Deadline,
    // MailSent, CallNote, the call's attachment and its files.
    TRunPolicy Run;

    // Members of the run.
    std::string BodyText;
    std::string ServerText;
    std::string UserText;
    std::string ToText;
    std::string AddressText;
    std::string FromText;
    std::string PasswordText;
    std::string SubjectText;
    // "AttachFile" and "Call Type", read at start-up with the other values
    // so that the report belongs to the call that started this run even
    // when the product writes the next call's values in the meantime.
    std::string AttachFileText;
    std::string CallTypeText;
    uint16_t ServerPort = 25;

protected:
    // The texts the window shows; each has a control of its own.
    enum class TShownText {
        Server,     // MailServer
        UserName,   // UserName
        Recipients, // ToLabel, "To Address" unsplit
        Subject,    // SubjectLabel
        Body,       // BodyMemo; CR LF line breaks
        Status,     // StatusLabel
        LastError,  // LastErrorLabel
    };

    // Called by the window once its controls exist: takes and shows what
    // start-up read, and prepares WSMsg (FormCreate). A failure is reported
    // from the event loop, as the framework reports a failed FormCreate,
    // and the window is shown all the same with the remaining steps undone.
    void Create();
    // The window has been shown; only the first call counts (FormShow).
    void Shown();
    // The window is asked to close, by Timer2, by hand or by the system.
    // Closing is not Abort: during an attempt the window stays open and
    // closes once the attempt has ended (false). Otherwise true, and the
    // first time the run's closing begins: the reports stop, the timers
    // stop, OnClose runs.
    bool CloseQuery();

    // What the window shows and does.
    virtual void ShowText(TShownText which, const std::string& text) = 0;
    // Presses the Abort button: AbortButtonClick runs as for a user's click.
    virtual void PressAbort() = 0;
    // Closes the window as its close box would: CloseQuery decides.
    virtual void CloseWindow() = 0;
    // Runs the MP3 dialog unattended for request, modal over the window,
    // until it closes or the run ends while it is up (the window closing
    // ends its modal loop too); the dialog is closed when this returns, its
    // job stopped. Returns its Outcome and ErrorText (RunEnded is ours).
    virtual TCallComposition::TEncoded RunMp3Dialog(const TCallComposition::TEncodeRequest& request) = 0;
    // The MP3 dialog's decisions while it is up; nullptr otherwise.
    virtual TEncodeRun* OpenMp3Dialog() const = 0;

    // Runs a handler; an exception escaping it goes to the standard error
    // box (which also writes the text to the journal). For the window's own
    // handlers, which must never let one out into the event loop.
    template <class F> void Guarded(F&& handler)
    {
        try {
            handler();
        } catch (const Exception& e) {
            ReportException(e.Message());
        } catch (const std::exception& e) {
            ReportException(e.what());
        } catch (...) {
            ReportException("");
        }
    }

private:
    // The read of m_startUp; its failure, or none.
    static std::exception_ptr ReadStartUp(TStartUpSettings& settings);
    // The route of what m_startUp read; after a failed read, the SMTP client
    // with nothing of the key in it.
    std::unique_ptr<TDeliveryRoute> OpenRoute();
    void FormCreate();
    // The text members from what settings holds so far.
    void TakeReadValues(const TStartUpSettings& settings);
    void FormShow();
    void FormDestroy();
    static void ReportException(const std::string& text);
    // The MP3 dialog for the composition and how it ended.
    TCallComposition::TEncoded EncodeMp3(const TCallComposition::TEncodeRequest& request);
    // WSMsg's "Date": now in the local zone, or in UTC when the zone cannot
    // be read. Also set before each attempt, since the worker's message
    // does not date itself (UseNowForDate is off).
    void SetMessageDate();

    // The text shown in the body memo; kept as bytes, since the control's
    // text would not give the CR LF line breaks back.
    void SetMemoText(const std::string& text);
    void SetStatus(const std::string& text);
    // The status label alone, for what the journal leaves out.
    void SetStatusLabel(const std::string& text);
    std::unique_ptr<SendMail> m_worker; // CurrentSendMail points to it
    std::string m_memoText;
    bool m_shown = false;
    bool m_closing = false;
    bool m_encoding = false; // the MP3 dialog is up
    // The kind of the failure ShowSendResult is about to count, and the
    // wait its server asked for.
    TFailureKind m_lastFailure = TFailureKind::Transient;
    std::chrono::seconds m_lastRetryAfter{0};
    // Closed by hand during an attempt: the window closes when it ends.
    bool m_closeAfterAttempt = false;
    // An attempt has started and its result has not been handled yet.
    bool m_attemptOpen = false;
    bool m_zoneWarned = false; // the unreadable time zone is in the journal
    // Why "Security", "CA File" or the sign-in settings cannot be used; ""
    // when they can.
    std::string m_settingsError;
    // Set by Abort (pressed, a stop signal, the watchdog); read by the token
    // source on the send worker, so that a token request waiting for the
    // provider ends at once.
    std::atomic<bool> m_abortAsked{false};
    // A failed read of "AttachFile" or "Call Type" at start-up, raised where
    // the composition reads them, so that only the composition stops.
    std::exception_ptr m_callReadFailure;
    // Reports a failed Create from the event loop.
    std::unique_ptr<TWakeup> m_createFailure;
    // Reports from the worker, on their way to the UI thread. Closed when
    // the window begins to close.
    TUiChannel<TSendReport> m_reports;
};

// The window of the run; set by the program entry (and by tests).
extern TMailCourse* SndMail;
// The latest send worker, owned by SndMail; nullptr when none was made.
extern SendMail* CurrentSendMail;

// The send worker's report, called on the worker's thread: Delivered or
// Failed (with the failure's texts and kind). Handed to SndMail's thread.
void SendMailCallback(const TSendReport& report);

// The program's window: TSndMail of the front end this build has (Qt's in
// SndMail.cpp, Win32's in SndMailWin.cpp), not yet shown.
std::unique_ptr<TMailCourse> MakeMailWindow();
