#include "mailer/MailCourse.h"

#include <exception>

#include "base/Exception.h"
#include "base/Text.h"
#include "delivery/DeliveryRoute.h"
#include "delivery/MailPreparation.h"
#include "delivery/StartUpSettings.h"
#include "mailer/SendMail.h"
#include "mp3/EncodeRun.h"
#include "mp3/MP3Encode.h"
#include "platform/events/Wakeup.h"
#include "platform/os/Secrets.h"
#include "platform/os/StopSignalFlag.h"
#include "settings/PasswordScramble.h"
#include "ui/ErrorBox.h"
#include "ui/Journal.h"
#include "util/File.h"

TMailCourse* SndMail = nullptr;
SendMail* CurrentSendMail = nullptr;

TMailCourse::TMailCourse()
    : m_startUp(std::make_unique<TStartUpSettings>())
    , m_startUpFailure(ReadStartUp(*m_startUp))
    , m_route(OpenRoute())
    , WSOutMail(m_route->Smtp())
    , Run([] { return TTimerSource::Current().NowSeconds(); })
    , m_reports([this](TSendReport report) {
        if (report.Kind == TSendReportKind::Status)
            Guarded([&] { SetStatus(report.Text); });
        else
            HandleSendResult(report);
    })
{
    Timer1.SetOnTimer([this] { Guarded([this] { Timer1Timer(); }); });
    Timer2.SetOnTimer([this] { Guarded([this] { Timer2Timer(); }); });
    SendMailTimer.SetOnTimer([this] { Guarded([this] { SendMailTimerTimer(); }); });
    AbortTimer.SetOnTimer([this] { Guarded([this] { AbortTimerTimer(); }); });
    AbortTimer.SetInterval(TRunPolicy::WatchdogTick);

    WSMsg.ContentType = "text/plain";
    WSMsg.ExtractAttachments = false;
    WSMsg.NoDecode = true;
    WSMsg.MsgNo = 0;
    WSMsg.UseNowForDate = false; // dated by SetMessageDate before each attempt
}

TMailCourse::~TMailCourse()
{
    FormDestroy();
    // No worker runs now: the password's copies of this run go (the route
    // wipes WSOutMail's).
    WipeText(PasswordText);
    if (SndMail == this)
        SndMail = nullptr;
}

void TMailCourse::ReportException(const std::string& text)
{
    ShowExceptionBox(text); // also writes it to standard error
}

void TMailCourse::SetStatus(const std::string& text)
{
    SetStatusLabel(text);
    WriteJournal("status", text);
}

void TMailCourse::SetStatusLabel(const std::string& text)
{
    ShowText(TShownText::Status, text);
}

void TMailCourse::SetMemoText(const std::string& text)
{
    m_memoText = text;
    ShowText(TShownText::Body, text);
}

// ---------------------------------------------------------------- start-up

std::string TMailCourse::ReadMailSetting(const std::string& name)
{
    TMailerKey key(TKeyOpen::CreateIfMissing);
    return key.ReadString(name);
}

std::string TMailCourse::GetScrambleKey()
{
    return ::GetScrambleKey();
}

std::string TMailCourse::UnscramblePassword(const std::string& stored)
{
    return ::UnscramblePassword(stored);
}

std::exception_ptr TMailCourse::ReadStartUp(TStartUpSettings& settings)
{
    try {
        settings.Read(&ReadMailSetting);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

std::unique_ptr<TDeliveryRoute> TMailCourse::OpenRoute()
{
    // The SMTP client's progress, and the token source's and the mail API's
    // on the send worker, go where the worker's status texts go.
    auto status = [this](const std::string& text) { WSOutMailStatus(&WSOutMail, text); };
    auto stopped = [this] { return m_abortAsked.load(); };
    if (m_startUpFailure) {
        TStartUpSettings nothingRead;
        return std::make_unique<TDeliveryRoute>(nothingRead, status, stopped);
    }
    return std::make_unique<TDeliveryRoute>(*m_startUp, status, stopped);
}

void TMailCourse::Create()
{
    try {
        FormCreate();
    } catch (...) {
        // The framework reports a failed FormCreate once the loop runs.
        std::exception_ptr failure = std::current_exception();
        m_createFailure = std::make_unique<TWakeup>([this, failure] {
            Guarded([failure] { std::rethrow_exception(failure); });
        });
        m_createFailure->Signal();
    }
}

void TMailCourse::FormCreate()
{
    CurrentSendMail = nullptr;

    const std::unique_ptr<TStartUpSettings> settings = std::move(m_startUp);
    TakeReadValues(*settings); // with a failed read, what came before the failing value
    if (m_startUpFailure)
        std::rethrow_exception(m_startUpFailure);
    AttachFileText = settings->AttachFile;
    CallTypeText = settings->CallType;
    m_callReadFailure = settings->CallReadFailure;
    ServerPort = settings->Port;
    m_settingsError = settings->Refusal;

    ShowText(TShownText::Server, m_route->ShownServer());
    ShowText(TShownText::UserName, UserText);
    ShowText(TShownText::Recipients, ToText);
    ShowText(TShownText::Subject, SubjectText);
    SetMemoText(BodyText);

    if (!m_settingsError.empty()) {
        // Never fall back to plain text, nor guess a trust store: nothing is
        // sent, and the run closes the way a final failure closes.
        ShowLastError(m_settingsError);
        SetStatus("Mail failed shutting down.");
        Timer2.SetInterval(Run.RefuseSettings());
    }

    SetMessageDate();
    MailPreparation::PrepareMessage(WSMsg, AddressText, SubjectText, m_memoText);
    MailPreparation::AddRecipients(WSMsg, ToText);
}

void TMailCourse::TakeReadValues(const TStartUpSettings& settings)
{
    BodyText = settings.Body;
    ServerText = settings.Server;
    UserText = settings.UserName;
    AddressText = settings.Address;
    FromText = settings.From;
    ToText = settings.ToAddress;
    PasswordText = settings.Password;
    SubjectText = settings.Subject;
}

void TMailCourse::SetMessageDate()
{
    if (MailPreparation::DateMessage(WSMsg) || m_zoneWarned)
        return;
    m_zoneWarned = true;
    WriteJournal("warning", MailPreparation::UtcDateWarning());
}

void TMailCourse::Shown()
{
    if (m_shown)
        return;
    m_shown = true;
    Guarded([this] { FormShow(); });
}

void TMailCourse::FormShow()
{
    // With settings that cannot be used there is nothing to compose for.
    if (Run.Outcome() == TRunOutcome::SettingsRefused)
        return;
    Timer1.SetInterval(TRunPolicy::ComposeDelay);
}

// ------------------------------------------------------------ composition

void TMailCourse::Timer1Timer()
{
    Timer1.SetInterval(0);
    TCallComposition composition(Run, [this](const TCallComposition::TEncodeRequest& request) {
        return EncodeMp3(request);
    });

    if (m_callReadFailure)
        std::rethrow_exception(m_callReadFailure);
    if (composition.Compose(CallTypeText, AttachFileText) == TCallComposition::TNext::AbortRun)
        PressAbort();
    if (m_closing)
        return; // the run ended while the MP3 was being made

    if (!Run.AttachmentPath().empty())
        WSMsg.Attachments.AddAttachment(Run.AttachmentPath());
    SetMemoText(m_memoText + Run.CallNote);
    WSMsg.Text = SplitLines(m_memoText);
    SendMailTimer.SetInterval(TRunPolicy::FirstAttemptDelay);
}

TCallComposition::TEncoded TMailCourse::EncodeMp3(const TCallComposition::TEncodeRequest& request)
{
    m_encoding = true;
    TCallComposition::TEncoded encoded;
    try {
        encoded = RunMp3Dialog(request);
    } catch (...) {
        m_encoding = false;
        throw;
    }
    m_encoding = false;
    // The run ended while the dialog was up (the watchdog): what the
    // stopped encoder wrote goes when the window is destroyed.
    if (m_closing)
        return {TEncodeRun::TJobOutcome::Stopped, {}, true};
    return encoded;
}

// ------------------------------------------------------------- send cycle

void TMailCourse::SendMailTimerTimer()
{
    SendMailTimer.SetInterval(0);
    StartSendAttempt();
}

void TMailCourse::StartSendAttempt()
{
    if (m_closing || !Run.MayStartAttempt())
        return;
    m_worker.reset();
    SetMessageDate();
    m_worker = std::make_unique<SendMail>(m_route->Submission(), WSMsg, &SendMailCallback);
    CurrentSendMail = m_worker.get();
    Run.AttemptStarted();
    m_attemptOpen = true;
    m_worker->Start();
}

void SendMailCallback(const TSendReport& report)
{
    if (TMailCourse* window = SndMail)
        window->PostReport(report);
}

void TMailCourse::HandleSendResult(const TSendReport& report)
{
    if (m_closing)
        return;
    m_attemptOpen = false;
    Guarded([&] {
        // After Abort the attempt's failure is the Abort's doing ("Socket
        // operation on non-socket"): the window shows it, the journal,
        // which already says why the run ends, does not.
        const bool aborted = Run.Aborted();
        if (report.Kind == TSendReportKind::Failed) {
            if (aborted)
                ShowText(TShownText::LastError, report.Text);
            else
                ShowLastError(report.Text, report.JournalText);
        }
        Run.MailSent = report.Kind == TSendReportKind::Delivered;
        m_lastFailure = report.Failure;
        m_lastRetryAfter = report.RetryAfter;
        if (aborted && !Run.MailSent) {
            const TRunPolicy::TAfterAttempt after = Run.AttemptEnded(TSendResult::Failed);
            SetStatusLabel(after.Status);
            return; // the close is armed already
        }
        ShowSendResult();
    });
    if (m_closeAfterAttempt)
        CloseWindow(); // no retry: whoever closed the window wanted the run to end
}

void TMailCourse::ShowLastError(const std::string& text, const std::string& journalText)
{
    ShowText(TShownText::LastError, text);
    WriteJournal("error", journalText.empty() ? text : journalText);
}

void TMailCourse::ShowSendResult()
{
    const TRunPolicy::TAfterAttempt after = Run.AttemptEnded(
        Run.MailSent ? TSendResult::Delivered : TSendResult::Failed, m_lastFailure, m_lastRetryAfter);
    m_lastFailure = TFailureKind::Transient;
    m_lastRetryAfter = std::chrono::seconds(0);
    if (!after.Error.empty())
        WriteJournal("error", after.Error);
    SetStatus(after.Status);
    if (after.Next == TRunPolicy::TNext::Close)
        Timer2.SetInterval(after.Delay);
    else
        SendMailTimer.SetInterval(after.Delay);
}

void TMailCourse::WSOutMailStatus(TWireBase*, const std::string& text)
{
    // Raised on the worker's thread: the label is set on ours, in order.
    TSendReport report;
    report.Text = TRunPolicy::StatusText(text);
    PostReport(std::move(report));
}

void TMailCourse::AbortTimerTimer()
{
    if (!Run.WatchdogDue())
        return;
    Run.WatchdogFired();
    WriteJournal("error", TRunPolicy::WatchdogText(m_encoding));
    PressAbort();
}

void TMailCourse::AbortButtonClick()
{
    m_abortAsked = true;
    Timer2.SetInterval(Run.Abort());
    // Whatever the worker waits for besides the connection (the token lock
    // another run holds) looks at the stop flag between short slices.
    RequestStop();
    try {
        m_route->Submission().Disconnect();
    } catch (...) {
        // Nothing to disconnect, or the worker's failure path got there first.
    }
}

void TMailCourse::StopBySignal(const std::string& signalName)
{
    if (Run.Aborted() || m_closing) {
        WriteJournal("warning", signalName + " received; the run is already ending.");
        return;
    }
    WriteJournal("warning", signalName + " received: the run is aborted.");
    // An MP3 being made is aborted in its dialog, as its Abort button does;
    // the run then aborts itself once the dialog has returned. Before its
    // job starts the dialog has nothing to abort (Start would begin one).
    if (TEncodeRun* dialog = m_encoding ? OpenMp3Dialog() : nullptr; dialog && dialog->Job) {
        dialog->Press();
        return;
    }
    AbortButtonClick();
}

// ----------------------------------------------------------------- closing

void TMailCourse::Timer2Timer()
{
    Timer2.SetInterval(0);
    CloseWindow();
}

bool TMailCourse::CloseQuery()
{
    // Closing the window is not Abort: an attempt under way (a large fax
    // on a slow line) is let finish, and the window closes when it ends.
    // The transport's own time limits and the watchdog end a hung one.
    if (!m_closing && !Run.Aborted() && m_attemptOpen) {
        if (!m_closeAfterAttempt) {
            m_closeAfterAttempt = true;
            SetStatus("Closing once the attempt under way has ended");
        }
        return false;
    }
    if (m_closing)
        return true;
    m_closing = true;
    m_reports.Close();
    Timer1.SetInterval(0);
    Timer2.SetInterval(0);
    SendMailTimer.SetInterval(0);
    AbortTimer.SetInterval(0);
    if (OnClose)
        OnClose();
    return true;
}

void TMailCourse::FormDestroy()
{
    m_reports.Close();
    if (m_worker) {
        m_worker->WindDown(Run.Aborted() ? SendMail::TWindDown::CutConnection : SendMail::TWindDown::LetFinish);
        m_worker.reset();
    }
    CurrentSendMail = nullptr;

    // An encoder stopped by the close may still be writing its MP3.
    TMP3Encode::WaitForAll();
    TFile file;
    for (const std::string& path : Run.FilesToDelete())
        file.Delete(path);
}
