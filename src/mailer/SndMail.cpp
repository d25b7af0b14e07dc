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

#include "auth/OAuthSettings.h"
#include "auth/TokenSource.h"
#include "base/Exception.h"
#include "base/Text.h"
#include "mailer/MailApiRoute.h"
#include "mailer/MailPreparation.h"
#include "mailer/SendMail.h"
#include "mailer/StartUpSettings.h"
#include "mailer/VoiceAttachment.h"
#include "mp3/MP3Encode.h"
#include "mp3/MP3Form.h"
#include "platform/os/Secrets.h"
#include "platform/os/StopSignalFlag.h"
#include "settings/PasswordScramble.h"
#include "settings/RegSetup.h"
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

    WSOutMail.Port = 25;
    WSOutMail.ASCIIFilter = true;
    WSOutMail.SetBufferChunk(8192);
    WSOutMail.SocksVersion = TSocksVersion::NoSocks;
    WSOutMail.SocksAuthentication = TSocksAuthentication::NoAuthentication;
    WSOutMail.SocksPort = 0;
    WSOutMail.OnStatus = [this](TWireBase* sender, const std::string& text) { WSOutMailStatus(sender, text); };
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
    // No worker runs now: the password's copies of this window go.
    WipeText(PasswordText);
    WipeText(WSOutMail.Password);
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

void TSndMail::FormCreate()
{
    CurrentSendMail = nullptr;

    TStartUpSettings settings;
    try {
        settings.Read(&ReadMailSetting);
    } catch (...) {
        TakeReadValues(settings); // what was read before the failing value
        throw;
    }
    TakeReadValues(settings);
    SecurityText = settings.Security;
    CAFileText = settings.CAFile;
    AuthText = settings.Auth;
    AttachFileText = settings.AttachFile;
    CallTypeText = settings.CallType;
    m_callReadFailure = settings.CallReadFailure;
    ServerPort = settings.Port;
    m_settingsError = settings.Refusal;
    if (settings.SecurityChecked) {
        WSOutMail.Security = settings.SecurityMode;
        WSOutMail.CAFile = CAFileText;
    }
    if (m_settingsError.empty() && AuthMethodFromText(AuthText) == TAuthMethod::OAuth2) {
        const std::string tokenCAFile = settings.OAuth.CAFile;
        // The source runs on the send worker: its progress goes where the
        // SMTP client's does.
        auto tokenSource = std::make_unique<TTokenSource>(
            std::move(settings.OAuth), [this](const std::string& text) { WSOutMailStatus(&WSOutMail, text); });
        tokenSource->SetStopCheck([this] { return m_abortAsked.load(); });
        m_tokenSource = std::move(tokenSource);
        WSOutMail.BearerSource = m_tokenSource.get();
        if (settings.OverMailApi())
            UseMailApi(*settings.Delivery.MailApi, settings.ApiUrl, tokenCAFile);
    }

    // With a mail API the server shown is where the message goes.
    MailServer->setText(ForDisplay(m_mailApi ? m_mailApi->Client->Host() : ServerText));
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

    MailPreparation::PrepareClient(WSOutMail, ServerText, ServerPort, UserText, PasswordText);
    SetMessageDate();
    MailPreparation::PrepareMessage(WSMsg, AddressText, SubjectText, m_memoText);
    MailPreparation::AddRecipients(WSMsg, ToText);
}

void TSndMail::UseMailApi(TMailApi api, const std::string& url, const std::string& caFile)
{
    m_mailApi = std::make_unique<TMailApiRoute>(
        api, url, caFile, m_tokenSource.get(),
        [this](const std::string& text) { WSOutMailStatus(&WSOutMail, text); }, WSOutMail.XProgram,
        [this] { return WSOutMail.GetLocalName(); });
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

std::string TSndMail::ChangeFileExtension(const std::string& path, const std::string& extension)
{
    return TVoiceAttachment::ChangeFileExtension(path, extension);
}

std::string TSndMail::ReserveMp3Name(const std::string& recording)
{
    return TVoiceAttachment::ReserveMp3Name(recording);
}

void TSndMail::Timer1Timer()
{
    Timer1.SetInterval(0);
    TRegSetup regSetup;
    TFile file;

    if (m_callReadFailure)
        std::rethrow_exception(m_callReadFailure);
    const std::string& attachFile = AttachFileText;
    switch (TRunPolicy::CallKindOf(CallTypeText)) {
    case TCallKind::Voice: {
        const bool attachMp3 = regSetup.ReadValue("Attach MP3", "0") == "1";
        if (Run.PlanVoiceCall(attachMp3, file.Exists(attachFile)))
            PrepareVoiceAttachment(attachFile);
        break;
    }
    case TCallKind::Fax:
        Run.PlanFaxCall(attachFile);
        break;
    case TCallKind::Other:
        break;
    }
    if (m_closing)
        return; // the run ended while the MP3 was being made

    if (!Run.AttachmentPath.empty())
        WSMsg.Attachments.AddAttachment(Run.AttachmentPath);
    SetMemoText(m_memoText + Run.CallNote);
    WSMsg.Text = SplitLines(m_memoText);
    SendMailTimer.SetInterval(TRunPolicy::FirstAttemptDelay);
}

std::string TSndMail::PrepareVoiceAttachment(const std::string& recording)
{
    TRegSetup regSetup;

    const std::string mp3Path = TVoiceAttachment::ReserveMp3Name(recording);
    Run.Mp3Started(TVoiceAttachment::ConvertedPathFor(recording), mp3Path);
    // Whatever keeps the MP3 from being made, the call is still reported:
    // the e-mail goes without it and says why.
    // The e-mail names the recording's files without their folders; the
    // journal, read on the server, keeps the whole paths.
    const auto failed = [this, &recording, &mp3Path](const std::string& reason) {
        Run.Mp3Failed(TVoiceAttachment::FileNamesOnly(reason, recording, mp3Path));
        WriteJournal("error", TRunPolicy::NotConvertedNote(reason).substr(1));
        return Run.AttachmentPath;
    };

    int32_t bitrate = 0;
    try {
        bitrate = TVoiceAttachment::Bitrate(regSetup);
    } catch (const Exception& e) {
        return failed(e.Message());
    }
    if (mp3Path.empty())
        return failed("no file could be created for it beside the recording");
    if (std::string reason = TVoiceAttachment::Convert(recording); !reason.empty())
        return failed(reason);

    auto* dialog = new TTMP3Form(this);
    dialog->Unattended = true;
    dialog->Bitrate = bitrate;
    dialog->WaveName = Run.ConvertedWavPath;
    dialog->Mp3Name = mp3Path;
    m_encoding = true;
    m_mp3Dialog = dialog;
    dialog->exec();
    m_mp3Dialog = nullptr;
    m_encoding = false;
    // The dialog frees itself later; its fields are still ours to read now.
    const bool aborted = dialog->Aborted;
    std::string reason = dialog->ErrorText;
    const std::string message = TextOf(dialog->MsgLabel->text());
    if (reason.empty() && !message.empty() && message != "Done")
        reason = message;

    if (m_closing) {
        // The run ended while the dialog was up (the watchdog): stop the
        // encoder; what it wrote goes when the window is destroyed.
        dialog->reject();
        return Run.AttachmentPath;
    }
    if (aborted) {
        Run.Mp3Aborted();
        AbortButton->click();
        return Run.AttachmentPath;
    }
    if (!reason.empty())
        return failed(reason);

    const int32_t limit = TVoiceAttachment::Mp3MaxSize(regSetup);
    const TVoiceAttachment::TMp3Check mp3 = TVoiceAttachment::CheckMp3(mp3Path);
    if (!mp3.Failure.empty())
        return failed(mp3.Failure);
    Run.Mp3Made(mp3.Size, limit);
    return Run.AttachmentPath;
}

int32_t TSndMail::Mp3MaxSize(TRegSetup& regSetup)
{
    return TVoiceAttachment::Mp3MaxSize(regSetup);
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
    m_worker = std::make_unique<SendMail>(Submission(), WSMsg, &SendMailCallback);
    CurrentSendMail = m_worker.get();
    Run.AttemptStarted();
    m_attemptOpen = true;
    m_worker->Start();
}

TMailSubmission& TSndMail::Submission()
{
    if (m_mailApi)
        return *m_mailApi->Submission;
    return m_smtpSubmission;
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
        Submission().Disconnect();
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
