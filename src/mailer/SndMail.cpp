#include "mailer/SndMail.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

#include <chrono>
#include <cstdio>
#include <exception>

#include "ui/Journal.h"
#include "mailer/SendMail.h"
#include "ui/ErrorBox.h"
#include "mp3/MP3Form.h"
#include "ui/QtText.h"
#include "audio/Wave.h"
#include "platform/HostName.h"
#include "platform/Registry.h"
#include "platform/TimeZone.h"
#include "settings/RegSetup.h"
#include "ui_SndMail.h"
#include "base/Convert.h"
#include "util/File.h"
#include "base/Text.h"

#ifndef VL_FALLBACK_KEYWORD
#error "VL_FALLBACK_KEYWORD must be defined by the build"
#endif

TSndMail* SndMail = nullptr;
SendMail* CurrentSendMail = nullptr;

namespace {

// The sentences appended to the body; each starts with the blank that
// separates it from the product's text.
constexpr const char* NoteAttached = " A message was taken and is attached to this email.";
constexpr const char* NoteTooLargeHead = " A message was taken but it's size is greater then ";
constexpr const char* NoteTooLargeTail = " bytes, therefore it was not sent.";
constexpr const char* NoteNotFound = " Error:The file that was intended to be sent could not be found.";
constexpr const char* NoteOptionOff = " A messages was taken but not sent because this option is turned off.";
constexpr const char* NoteNotTaken = " A messages was not taken.";
constexpr const char* NoteFax = " This was a fax call and the fax document is attached to this Email.";

// Wakes the UI thread for the worker's reports.
const QEvent::Type ReportEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

constexpr unsigned OneSecond = 1000;
constexpr unsigned RetryDelay = 10000;
constexpr unsigned CloseAfterDelivery = 5000;
constexpr unsigned CloseAfterGivingUp = 10000;
constexpr uint32_t WatchdogSeconds = 1200;
constexpr uint16_t MaxFailures = 10;
constexpr int RecipientLimit = 256;

} // namespace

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
    , m_ui(std::make_unique<Ui::SndMail>())
{
    Deadline = TTimerSource::Current().NowSeconds() + WatchdogSeconds;
    CallNote.clear();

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
    AbortTimer.SetInterval(OneSecond);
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
    if (SndMail == this)
        SndMail = nullptr;
}

void TSndMail::ReportException(const std::string& text)
{
    ShowExceptionBox(text); // also writes it to standard error
}

void TSndMail::SetStatus(const std::string& text)
{
    StatusLabel->setText(ForDisplay(text));
    WriteJournal("status", text);
}

void TSndMail::SetMemoText(const std::string& text)
{
    m_memoText = text;
    BodyMemo->setPlainText(ForDisplay(text));
}

// ---------------------------------------------------------------- start-up

std::string TSndMail::ReadMailSetting(const std::string& name)
{
    TRegistry registry;
    if (!registry.OpenKey(MailKey, true))
        return {};
    std::string value = registry.ReadString(name);
    registry.CloseKey();
    return value;
}

std::string TSndMail::GetScrambleKey()
{
    std::string name;
    if (GetComputerName(name) && !name.empty())
        return name;
    return VL_FALLBACK_KEYWORD;
}

std::string TSndMail::UnscramblePassword(const std::string& stored)
{
    if (stored.empty() || stored[0] != '\x01')
        return stored;
    const std::string key = GetScrambleKey();
    std::string password;
    password.reserve(stored.size() - 1);
    std::size_t index = 0;
    for (std::size_t i = 1; i < stored.size(); ++i) {
        if (index >= key.size())
            index = 0;
        password += static_cast<char>(stored[i] ^ key[index]);
        ++index;
    }
    return password;
}

void TSndMail::FormCreate()
{
    CurrentSendMail = nullptr;

    BodyText = ReadMailSetting("Body");
    ServerText = ReadMailSetting("Server");
    UserText = ReadMailSetting("User Name");
    AddressText = ReadMailSetting("E-Mail Address");
    FromText = ReadMailSetting("From Name");
    FromText = AddressText; // the From header carries the address, not the name
    ToText = ReadMailSetting("To Address");
    PasswordText = UnscramblePassword(ReadMailSetting("Password"));
    std::string port;
    try {
        port = ReadMailSetting("Port");
    } catch (const std::exception&) {
        port.clear(); // a non-text value reads as an unusable port: 25
    }
    SubjectText = ReadMailSetting("Subject");
    AttachFileText = ReadMailSetting("AttachFile");
    CallTypeText = ReadMailSetting("Call Type");

    try {
        ServerPort = static_cast<uint16_t>(StrToInt(port));
    } catch (const std::exception&) {
        ServerPort = 25;
    }

    MailServer->setText(ForDisplay(ServerText));
    UserName->setText(ForDisplay(UserText));
    ToLabel->setText(ForDisplay(ToText));
    SubjectLabel->setText(ForDisplay(SubjectText));
    SetMemoText(BodyText);

    WSOutMail.Host = ServerText;
    WSOutMail.Port = ServerPort;
    WSOutMail.UserID = UserText;
    WSOutMail.Password = PasswordText;

    WSMsg.SetHeaderDate(LocalTimeNow());
    WSMsg.SetHeaderString(hiFrom, FromText);
    WSMsg.SetHeaderString(hiReplyTo, AddressText);
    WSMsg.SetHeaderString(hiSubject, SubjectText);
    WSMsg.Text = SplitLines(m_memoText);

    // One address per line: NextToken splits at control characters only.
    char token[RecipientLimit + 1];
    const char* position = ToText.c_str();
    while ((position = NextToken(position, token, RecipientLimit)) != nullptr)
        WSMsg.Too.emplace_back(token);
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
    Timer1.SetInterval(OneSecond);
}

// ------------------------------------------------------------ composition

std::string TSndMail::ChangeFileExtension(const std::string& path, const std::string& extension)
{
    std::size_t nameStart = path.rfind('/');
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    // The first character of the name is never the extension's dot, so a
    // name such as ".msg" keeps it.
    std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot > nameStart)
        return path.substr(0, dot + 1) + extension;
    return path + "." + extension;
}

void TSndMail::Timer1Timer()
{
    Timer1.SetInterval(0);
    TRegSetup regSetup;
    TFile file;

    const std::string& attachFile = AttachFileText;
    if (CallTypeText == "Voice") {
        if (regSetup.ReadValue("Attach MP3", "0") == "1") {
            if (file.Exists(attachFile))
                PrepareVoiceAttachment(attachFile);
            else
                CallNote = NoteNotFound;
        } else {
            CallNote = file.Exists(attachFile) ? NoteOptionOff : NoteNotTaken;
        }
    } else if (CallTypeText == "Fax") {
        AttachmentPath = attachFile;
        m_attachmentIsFax = true;
        CallNote = NoteFax;
    }

    if (!AttachmentPath.empty())
        WSMsg.Attachments.AddAttachment(AttachmentPath);
    SetMemoText(m_memoText + CallNote);
    WSMsg.Text = SplitLines(m_memoText);
    SendMailTimer.SetInterval(OneSecond);
}

std::string TSndMail::PrepareVoiceAttachment(const std::string& recording)
{
    TFile file;
    CtWave wave;
    TRegSetup regSetup;

    const std::string mp3Path = ChangeFileExtension(recording, "mp3");
    ConvertedWavPath = TFile::DirectoryPart(recording) + "44khz4MP3";
    file.MakeDirectory(ConvertedWavPath);
    ConvertedWavPath += "/" + TFile::FileNamePart(recording);
    wave.Convert(recording, ConvertedWavPath);

    // Converted before the dialog is made, so a bad value leaves nothing
    // behind but the error box.
    const int bitrate = StrToInt(regSetup.ReadValue("Bitrate", "48"));
    auto* dialog = new TTMP3Form(this);
    dialog->Unattended = true;
    dialog->Bitrate = bitrate;
    dialog->WaveName = ConvertedWavPath;
    dialog->Mp3Name = mp3Path;
    dialog->exec();
    // The dialog frees itself later; its fields are still ours to read now.
    const bool aborted = dialog->Aborted;
    // An encoder failure stays in the dialog's message line; a server's
    // journal should have it too.
    const std::string encoderText = TextOf(dialog->MsgLabel->text());
    if (!aborted && !encoderText.empty() && encoderText != "Done")
        WriteJournal("error", encoderText);

    if (aborted) {
        AbortButton->click();
        return AttachmentPath;
    }
    if (m_closing) {
        // The run ended while the dialog was up (the watchdog): the encoder
        // may still be writing, so nothing is attached.
        return AttachmentPath;
    }

    const int32_t limit = StrToInt(DigitsOnly(regSetup.ReadValue("MP3 Max Size", "200000")));
    const int32_t size = file.Open(mp3Path, TFile::ModeRead) ? file.Size() : -1;
    if (size > limit) {
        AttachmentPath.clear();
        CallNote = NoteTooLargeHead + IntToCommaText(limit) + NoteTooLargeTail;
    } else {
        AttachmentPath = mp3Path;
        CallNote = NoteAttached;
    }
    file.Close();
    return AttachmentPath;
}

// ------------------------------------------------------------- send cycle

void TSndMail::SendMailTimerTimer()
{
    SendMailTimer.SetInterval(0);
    StartSendAttempt();
}

void TSndMail::StartSendAttempt()
{
    // After Abort the window closes within a second; an attempt started now
    // could only be cut off by the close.
    if (m_aborted || m_closing)
        return;
    m_worker.reset();
    m_worker = std::make_unique<SendMail>(WSOutMail, WSMsg, &SendMailCallback);
    CurrentSendMail = m_worker.get();
    MailSent = false;
    m_worker->Start();
}

void SendMailCallback(int16_t kind, const char* text)
{
    if (TSndMail* window = SndMail)
        window->PostReport(kind, text ? text : "");
}

void TSndMail::PostReport(int16_t kind, const std::string& text)
{
    {
        std::lock_guard lock(m_reportLock);
        m_reports.push_back({kind, text});
    }
    QCoreApplication::postEvent(this, new QEvent(ReportEvent));
}

bool TSndMail::event(QEvent* event)
{
    if (event->type() != ReportEvent)
        return QWidget::event(event);
    RunReports();
    return true;
}

void TSndMail::RunReports()
{
    for (;;) {
        TReport report;
        {
            std::lock_guard lock(m_reportLock);
            if (m_reports.empty())
                return;
            report = std::move(m_reports.front());
            m_reports.pop_front();
        }
        if (m_closing)
            continue;
        if (report.Kind == 0)
            Guarded([&] { SetStatus(report.Text); });
        else
            HandleSendResult(report.Kind, report.Text);
    }
}

void TSndMail::HandleSendResult(int16_t kind, const std::string& text)
{
    if (m_closing)
        return;
    Guarded([&] {
        if (kind == 1) {
            MailSent = true;
            ShowSendResult();
        } else if (kind == 2) {
            ShowLastError(text);
            MailSent = false;
            ShowSendResult();
        }
    });
}

void TSndMail::ShowLastError(const std::string& text)
{
    LastErrorLabel->setText(ForDisplay(text));
    WriteJournal("error", text);
}

void TSndMail::ShowSendResult()
{
    if (MailSent) {
        SetStatus("Vant! Mail Sent\r\nshutting down");
        Timer2.SetInterval(CloseAfterDelivery);
        return;
    }
    ++FailureCount;
    if (FailureCount >= MaxFailures) {
        SetStatus("Mail failed shutting down.");
        Timer2.SetInterval(CloseAfterGivingUp);
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Mail failed %d ... will try 10 times", static_cast<int>(FailureCount));
    SetStatus(text);
    SendMailTimer.SetInterval(RetryDelay);
}

void TSndMail::WSOutMailStatus(TWireBase*, const std::string& text)
{
    // Raised on the worker's thread: the label is set on ours, in order.
    PostReport(0, text.find("SMTP is") != std::string::npos ? "Sending attachment" : text);
}

void TSndMail::AbortTimerTimer()
{
    const uint32_t now = TTimerSource::Current().NowSeconds();
    if (now > Deadline) {
        Deadline = now + WatchdogSeconds;
        AbortButton->click();
    }
}

void TSndMail::AbortButtonClick()
{
    m_aborted = true;
    Timer2.SetInterval(OneSecond);
    try {
        WSOutMail.Disconnect();
    } catch (...) {
        // Nothing to disconnect, or the worker's failure path got there first.
    }
}

void TSndMail::Timer2Timer()
{
    Timer2.SetInterval(0);
    close();
}

void TSndMail::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (m_closing)
        return;
    m_closing = true;
    Timer1.SetInterval(0);
    Timer2.SetInterval(0);
    SendMailTimer.SetInterval(0);
    AbortTimer.SetInterval(0);
    if (OnClose)
        OnClose();
}

void TSndMail::FormDestroy()
{
    if (m_worker) {
        // A worker still running here was cut off by Abort; it only has its
        // failure path to finish. Should it have got as far as a fresh
        // connection, cut that one too rather than wait on a silent server.
        while (!m_worker->WaitFor(std::chrono::milliseconds(200))) {
            try {
                WSOutMail.Disconnect();
            } catch (...) {
            }
        }
        m_worker.reset();
    }
    CurrentSendMail = nullptr;

    TFile file;
    file.Delete(ConvertedWavPath);
    // The product's fax document is the only copy of the received fax: it
    // goes only once the message carrying it has been delivered.
    if (!m_attachmentIsFax || MailSent)
        file.Delete(AttachmentPath);
}
