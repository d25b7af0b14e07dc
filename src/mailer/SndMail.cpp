#include "mailer/SndMail.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

#include "mp3/MP3Form.h"
#include "ui/QtText.h"
#include "ui_SndMail.h"

TSndMail::TSndMail(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::SndMail>())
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

    // The form's style sheet names the font (8-point MS Sans Serif at 96
    // dpi, or the nearest family installed) for every control: a font set
    // on the window would not reach the controls the style sheet styles.
    setFixedSize(404, 346);

    QObject::connect(AbortButton, &QPushButton::clicked, this, [this] { Guarded([this] { AbortButtonClick(); }); });
    Create();
}

TSndMail::~TSndMail() = default;

void TSndMail::ShowText(TShownText which, const std::string& text)
{
    if (which == TShownText::Body) {
        BodyMemo->setPlainText(ForDisplay(text));
        return;
    }
    QLabel* label = nullptr;
    switch (which) {
    case TShownText::Server: label = MailServer; break;
    case TShownText::UserName: label = UserName; break;
    case TShownText::Recipients: label = ToLabel; break;
    case TShownText::Subject: label = SubjectLabel; break;
    case TShownText::Status: label = StatusLabel; break;
    case TShownText::LastError: label = LastErrorLabel; break;
    case TShownText::Body: return;
    }
    label->setText(ForDisplay(text));
}

void TSndMail::PressAbort()
{
    AbortButton->click();
}

void TSndMail::CloseWindow()
{
    close();
}

void TSndMail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Shown();
}

void TSndMail::closeEvent(QCloseEvent* event)
{
    if (CloseQuery())
        event->accept();
    else
        event->ignore();
}

TCallComposition::TEncoded TSndMail::RunMp3Dialog(const TCallComposition::TEncodeRequest& request)
{
    auto* dialog = new TTMP3Form(this);
    dialog->Unattended = true;
    dialog->Bitrate = request.Bitrate;
    dialog->WaveName = request.WaveName;
    dialog->Mp3Name = request.Mp3Name;
    m_mp3Dialog = dialog;
    dialog->exec();
    m_mp3Dialog = nullptr;
    // The run ended while the dialog was up (the window's closing ended the
    // event loops): the dialog closes now, and its encoder stops.
    if (!dialog->Closed())
        dialog->reject();
    // The dialog frees itself later; its fields are still ours to read now.
    return {dialog->Outcome, dialog->ErrorText, false};
}

TEncodeRun* TSndMail::OpenMp3Dialog() const
{
    return m_mp3Dialog.data();
}

std::unique_ptr<TMailCourse> MakeMailWindow()
{
    return std::make_unique<TSndMail>();
}
