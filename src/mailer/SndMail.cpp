#include "mailer/SndMail.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

#include <exception>

#include "base/Exception.h"
#include "base/Text.h"
#include "delivery/DeliveryRoute.h"
#include "delivery/MailPreparation.h"
#include "delivery/StartUpSettings.h"
#include "mailer/CallComposition.h"
#include "mailer/SendMail.h"
#include "mailer/VoiceAttachment.h"
#include "mp3/MP3Encode.h"
#include "mp3/MP3Form.h"
#include "platform/os/Secrets.h"
#include "platform/os/StopSignalFlag.h"
#include "settings/PasswordScramble.h"
#include "ui/ErrorBox.h"
#include "ui/Journal.h"
#include "ui/QtText.h"
#include "ui_SndMail.h"
#include "util/File.h"

TSndMail* SndMail = nullptr;
SendMail* CurrentSendMail = nullptr;

template <class F> void TSndMail::Guarded(F&& handler)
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

TSndMail::TSndMail(QWidget* parent)
    : QWidget(parent)
    , m_startUp(std::make_unique<TStartUpSettings>())
    , m_startUpFailure(ReadStartUp(*m_startUp))
    , m_route(OpenRoute())
    , WSOutMail(m_route->Smtp())
    , Run([] { return TTimerSource::Current().NowSeconds(); })
    , m_ui(std::make_unique<Ui::SndMail>())
    , m_reports([this](TSendReport report) {
        if (report.Kind == TSendReportKind::Status)
            Guarded([&] { SetStatus(report.Text); });
        else
            HandleSendResult(report);
    })
{
    m_ui->setupUi(this);
    Panel1 = m_ui->Panel1;
    Label1 = m_ui->Label1;
    Label2 = m_ui->Label2;
    MailServer = m_ui->MailServer;
    UserName = m_ui->UserName;
    GroupBox1 = m_ui->GroupBox1;
    StatusLabel = m_ui->StatusLabel;
    PopupMenu1 = new QMenu(this); // no items, attached to nothing
    AbortButton = m_ui->AbortButton;
    LastErrorGroup = m_ui->LastErrorGroup;
    LastErrorLabel = m_ui->LastErrorLabel;
    Label3 = m_ui->Label3;
    Label4 = m_ui->Label4;
    Label5 = m_ui->Label5;
    SubjectLabel = m_ui->SubjectLabel;
    BodyMemo = m_ui->BodyMemo;
    ToLabel = m_ui->ToLabel;

    // 8-point MS Sans Serif at 96 dpi; the nearest family installed is used.
    QFont font;
    font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arial", "Lato", "DejaVu Sans"});
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(404, 346);

    Timer1.SetOnTimer([this] { Guarded([this] { Timer1Timer(); }); });
    Timer2.SetOnTimer([this] { Guarded([this] { Timer2Timer(); }); });
    SendMailTimer.SetOnTimer([this] { Guarded([this] { SendMailTimerTimer(); }); });
    AbortTimer.SetOnTimer([this] { Guarded([this] { AbortTimerTimer(); }); });
    AbortTimer.SetInterval(TRunPolicy::WatchdogTick);
    QObject::connect(AbortButton, &QPushButton::clicked, this, [this] { Guarded([this] { AbortButtonClick(); }); });

    WSMsg.ContentType = "text/plain";
    WSMsg.ExtractAttachments = false;
    WSMsg.NoDecode = true;
    WSMsg.MsgNo = 0;
    WSMsg.UseNowForDate = false; // dated by SetMessageDate before each attempt

    try {
        FormCreate();
    } catch (...) {
        // The framework reports a failed FormCreate once the loop runs, and
        // the window is shown all the same with the remaining steps undone.
        std::exception_ptr failure = std::current_exception();
        QMetaObject::invokeMethod(this, [this, failure] {
            Guarded([failure] { std::rethrow_exception(failure); });
        }, Qt::QueuedConnection);
    }
}

TSndMail::~TSndMail()
{
    FormDestroy();
    // No worker runs now: the password's copies of this window go (the
    // route wipes WSOutMail's).
    WipeText(PasswordText);
    if (SndMail == this)
        SndMail = nullptr;
}

void TSndMail::ReportException(const std::string& text)
{
    ShowExceptionBox(text); // also writes it to standard error
}

void TSndMail::SetStatus(const std::string& text)
{
    SetStatusLabel(text);
    WriteJournal("status", text);
}

void TSndMail::SetStatusLabel(const std::string& text)
{
    StatusLabel->setText(ForDisplay(text));
}

void TSndMail::SetMemoText(const std::string& text)
{
    m_memoText = text;
    BodyMemo->setPlainText(ForDisplay(text));
}

// ---------------------------------------------------------------- start-up

std::string TSndMail::ReadMailSetting(const std::string& name)
{
    TMailerKey key(TKeyOpen::CreateIfMissing);
    return key.ReadString(name);
}

std::string TSndMail::GetScrambleKey()
{
    return ::GetScrambleKey();
}

std::string TSndMail::UnscramblePassword(const std::string& stored)
{
    return ::UnscramblePassword(stored);
}

std::exception_ptr TSndMail::ReadStartUp(TStartUpSettings& settings)
{
    try {
        settings.Read(&ReadMailSetting);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

std::unique_ptr<TDeliveryRoute> TSndMail::OpenRoute()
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

void TSndMail::FormCreate()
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

    MailServer->setText(ForDisplay(m_route->ShownServer()));
    UserName->setText(ForDisplay(UserText));
    ToLabel->setText(ForDisplay(ToText));
    SubjectLabel->setText(ForDisplay(SubjectText));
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

void TSndMail::TakeReadValues(const TStartUpSettings& settings)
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

void TSndMail::SetMessageDate()
{
    if (MailPreparation::DateMessage(WSMsg) || m_zoneWarned)
        return;
    m_zoneWarned = true;
    WriteJournal("warning", MailPreparation::UtcDateWarning());
}

void TSndMail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    Guarded([this] { FormShow(); });
}

void TSndMail::FormShow()
{
    // With settings that cannot be used there is nothing to compose for.
    if (Run.Outcome() == TRunOutcome::SettingsRefused)
        return;
    Timer1.SetInterval(TRunPolicy::ComposeDelay);
}

// ------------------------------------------------------------ composition

void TSndMail::Timer1Timer()
{
    Timer1.SetInterval(0);
    TCallComposition composition(Run, [this](const TCallComposition::TEncodeRequest& request) {
        return EncodeMp3(request);
    });

    if (m_callReadFailure)
        std::rethrow_exception(m_callReadFailure);
    if (composition.Compose(CallTypeText, AttachFileText) == TCallComposition::TNext::AbortRun)
        AbortButton->click();
    if (m_closing)
        return; // the run ended while the MP3 was being made

    if (!Run.AttachmentPath().empty())
        WSMsg.Attachments.AddAttachment(Run.AttachmentPath());
    SetMemoText(m_memoText + Run.CallNote);
    WSMsg.Text = SplitLines(m_memoText);
    SendMailTimer.SetInterval(TRunPolicy::FirstAttemptDelay);
}

TCallComposition::TEncoded TSndMail::EncodeMp3(const TCallComposition::TEncodeRequest& request)
{
    auto* dialog = new TTMP3Form(this);
    dialog->Unattended = true;
    dialog->Bitrate = request.Bitrate;
    dialog->WaveName = request.WaveName;
    dialog->Mp3Name = request.Mp3Name;
    m_encoding = true;
    m_mp3Dialog = dialog;
    dialog->exec();
    m_mp3Dialog = nullptr;
    m_encoding = false;
    if (m_closing) {
        // The run ended while the dialog was up (the watchdog): stop the
        // encoder; what it wrote goes when the window is destroyed.
        dialog->reject();
        return {TTMP3Form::TJobOutcome::Stopped, {}, true};
    }
    // The dialog frees itself later; its fields are still ours to read now.
    return {dialog->Outcome, dialog->ErrorText, false};
}

// ------------------------------------------------------------- send cycle

void TSndMail::SendMailTimerTimer()
{
    SendMailTimer.SetInterval(0);
    StartSendAttempt();
}

void TSndMail::StartSendAttempt()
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
    if (TSndMail* window = SndMail)
        window->PostReport(report);
}

void TSndMail::HandleSendResult(const TSendReport& report)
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
                LastErrorLabel->setText(ForDisplay(report.Text));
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
        close(); // no retry: whoever closed the window wanted the run to end
}

void TSndMail::ShowLastError(const std::string& text, const std::string& journalText)
{
    LastErrorLabel->setText(ForDisplay(text));
    WriteJournal("error", journalText.empty() ? text : journalText);
}

void TSndMail::ShowSendResult()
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

void TSndMail::WSOutMailStatus(TWireBase*, const std::string& text)
{
    // Raised on the worker's thread: the label is set on ours, in order.
    TSendReport report;
    report.Text = TRunPolicy::StatusText(text);
    PostReport(std::move(report));
}

void TSndMail::AbortTimerTimer()
{
    if (!Run.WatchdogDue())
        return;
    Run.WatchdogFired();
    WriteJournal("error", TRunPolicy::WatchdogText(m_encoding));
    AbortButton->click();
}

void TSndMail::AbortButtonClick()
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

void TSndMail::StopBySignal(const std::string& signalName)
{
    if (Run.Aborted() || m_closing) {
        WriteJournal("warning", signalName + " received; the run is already ending.");
        return;
    }
    WriteJournal("warning", signalName + " received: the run is aborted.");
    // An MP3 being made is aborted in its dialog, as its Abort button does;
    // the run then aborts itself once the dialog has returned. Before its
    // job starts the dialog has nothing to abort (Start would begin one).
    if (m_encoding && m_mp3Dialog && m_mp3Dialog->Job) {
        m_mp3Dialog->EncodeButtonClick();
        return;
    }
    AbortButtonClick();
}

void TSndMail::Timer2Timer()
{
    Timer2.SetInterval(0);
    close();
}

void TSndMail::closeEvent(QCloseEvent* event)
{
    // Closing the window is not Abort: an attempt under way (a large fax
    // on a slow line) is let finish, and the window closes when it ends.
    // The transport's own time limits and the watchdog end a hung one.
    if (!m_closing && !Run.Aborted() && m_attemptOpen) {
        event->ignore();
        if (!m_closeAfterAttempt) {
            m_closeAfterAttempt = true;
            SetStatus("Closing once the attempt under way has ended");
        }
        return;
    }
    event->accept();
    if (m_closing)
        return;
    m_closing = true;
    m_reports.Close();
    Timer1.SetInterval(0);
    Timer2.SetInterval(0);
    SendMailTimer.SetInterval(0);
    AbortTimer.SetInterval(0);
    if (OnClose)
        OnClose();
}

void TSndMail::FormDestroy()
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
