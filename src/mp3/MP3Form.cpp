#include "mp3/MP3Form.h"

#include "ui/ErrorBox.h"
#include "mp3/MP3Encode.h"
#include "ui/QtText.h"
#include "audio/Wave.h"
#include "base/Convert.h"
#include "base/Exception.h"
#include "util/File.h"

#include "ui_MP3Form.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <memory>

namespace {

// A text counts as filled when it holds anything above the blank; bytes of
// 128 and above (non-ASCII characters) count as filled.
bool Filled(const QLineEdit* edit)
{
    for (unsigned char c : TextOf(edit->text())) {
        if (c > 32)
            return true;
    }
    return false;
}

TTMP3Form::TMessageBoxHook& BoxHook()
{
    static TTMP3Form::TMessageBoxHook hook;
    return hook;
}

const char* const EncodeHint = "Make the MP3 File";

} // namespace

TTMP3Form::TTMP3Form(QWidget* parent)
    : QDialog(parent)
    , Timer1([this] { Timer1Timer(); })
{
    Ui::MP3Form ui;
    ui.setupUi(this);
    OKButton = ui.OKButton;
    Panel1 = ui.Panel1;
    MsgLabel = ui.MsgLabel;
    EncodeButton = ui.EncodeButton;
    GroupBox1 = ui.GroupBox1;
    InputFileName = ui.InputFileName;
    BrowseButton = ui.BrowseButton;
    GroupBox2 = ui.GroupBox2;
    Label1 = ui.Label1;
    OutputFileName = ui.OutputFileName;
    BrowseMP3Files = ui.BrowseMP3Files;
    BitrateComboBox = ui.BitrateComboBox;
    ProgressBar = ui.ProgressBar;
    setFixedSize(size());

    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(EncodeButton, &QPushButton::clicked, this, [this] { EncodeButtonClick(); });
    connect(BrowseButton, &QPushButton::clicked, this, [this] { BrowseFilesClick(); });
    connect(BrowseMP3Files, &QPushButton::clicked, this, [this] { BrowseMP3FilesClick(); });
    connect(InputFileName, &QLineEdit::textChanged, this, [this] { EditsChange(); });
    connect(OutputFileName, &QLineEdit::textChanged, this, [this] { EditsChange(); });
}

TTMP3Form::~TTMP3Form()
{
    // Destroyed without closing (a host deleting it directly): the job must
    // still stop. Its queued notifications die with this object.
    StopJob();
}

int TTMP3Form::exec()
{
    // Freed only once the modal run has returned to the host, so that the
    // host can still read Aborted; deleting from inside the run could free
    // the dialog before QDialog::exec() is done with it.
    m_inExec = true;
    int result = QDialog::exec();
    m_inExec = false;
    deleteLater();
    return result;
}

void TTMP3Form::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system (restoring a
    // minimised window); only our own show is FormShow.
    if (!event->spontaneous())
        FormShow();
}

void TTMP3Form::FormShow()
{
    if (QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
        setAttribute(Qt::WA_Moved);
    }
    InputFileName->setText(QTextOf(WaveName));
    OutputFileName->setText(QTextOf(Mp3Name));
    BitrateComboBox->setCurrentText(QString::number(Bitrate));
    EditsChange(); // setText does not signal when the text stays the same
    if (Unattended)
        Timer1.SetInterval(2000);
}

void TTMP3Form::EditsChange()
{
    EncodeButton->setEnabled(Filled(InputFileName) && Filled(OutputFileName));
}

void TTMP3Form::Timer1Timer()
{
    Timer1.SetInterval(0);
    if (MsgLabel->text() == QStringLiteral("Done"))
        OKButtonClick();
    else
        EncodeButtonClick();
}

void TTMP3Form::EncodeButtonClick()
{
    if (Job) {
        Aborted = true;
        StopJob();
        OKButtonClick();
        return;
    }
    try {
        StartJob();
    } catch (const std::exception& error) {
        ShowExceptionBox(error);
    }
}

void TTMP3Form::StartJob()
{
    // Owned here until it runs: a bit rate that does not convert must not
    // leave a job behind that never starts.
    auto job = std::make_unique<TMP3Encode>();
    job->Listener = this;
    job->OnNotify = [this](int kind, int value, const std::string& text) { Notify(kind, value, text); };
    job->WaveFileName = PrepareWave(TextOf(InputFileName->text()));
    job->Mp3FileName = TextOf(OutputFileName->text());

    std::string rateText = TextOf(BitrateComboBox->currentText());
    int32_t rate = StrToInt(rateText);
    // The job keeps the rate in 16 bits; a larger number would wrap to some
    // other rate that the encoder might accept.
    if (rate < 0 || rate > 0xFFFF)
        throw EConvertError("'" + rateText + "' is not a valid bit rate");
    job->Bitrate = static_cast<uint16_t>(rate);

    Job = job.release();
    Job->Start(); // frees itself when its run has returned
    EncodeButton->setText(QStringLiteral("Abort"));
}

void TTMP3Form::StopJob()
{
    if (!Job)
        return;
    // After the stop request the job sends nothing more and frees itself.
    Job->StopRequest = true;
    Job = nullptr;
}

void TTMP3Form::OKButtonClick()
{
    close();
}

void TTMP3Form::done(int result)
{
    if (!m_closed) {
        m_closed = true;
        Timer1.SetInterval(0);
        StopJob();
        if (!m_inExec)
            deleteLater();
    }
    QDialog::done(result);
}

void TTMP3Form::Notify(int kind, int value, const std::string& text)
{
    // A notification queued before the stop request may still arrive after
    // the dialog began to close; it belongs to a job we no longer follow.
    if (m_closed)
        return;
    switch (kind) {
    case TMP3Encode::NotifyProgress:
        ProgressBar->setValue(value);
        MsgLabel->repaint();
        return;
    case TMP3Encode::NotifyFailure:
        JobEnded(text);
        if (!Unattended)
            MessageBox("Error creating MP3 file");
        return;
    case TMP3Encode::NotifyDone:
        JobEnded("Done");
        if (Unattended)
            Timer1.SetInterval(2000);
        else
            MessageBox(TextOf(OutputFileName->text()) + " Created.");
        return;
    default:
        return;
    }
}

void TTMP3Form::JobEnded(const std::string& message)
{
    Job = nullptr;
    MsgLabel->setText(QTextOf(message));
    EncodeButton->setText(QStringLiteral("Encode"));
    EncodeButton->setToolTip(QString::fromLatin1(EncodeHint));
    MsgLabel->repaint();
}

void TTMP3Form::SetMessageBoxHook(TMessageBoxHook hook)
{
    BoxHook() = std::move(hook);
}

void TTMP3Form::MessageBox(const std::string& text)
{
    const std::string caption = " ";
    if (BoxHook()) {
        BoxHook()(caption, text);
        return;
    }
    // Not a child of the dialog: nothing may delete it under its own exec().
    QMessageBox box(QMessageBox::NoIcon, QTextOf(caption), QTextOf(text), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

std::string TTMP3Form::PrepareWave(const std::string& path)
{
    CtWave wave;
    WAVEFORMATEX format{};
    if (wave.ReadHeader(path, format) == 0)
        return path;
    bool convert = format.wBitsPerSample == 8
        || (format.wBitsPerSample == 16 && format.nSamplesPerSec != 32000);
    if (!convert)
        return path;
    // Whatever the conversion leaves behind is what the job encodes; its
    // failures surface as the job's own open or encoding errors.
    const std::string temp = "temp.wav";
    wave.Convert(path, temp);
    return temp;
}

std::string TTMP3Form::Mp3NameFor(const std::string& path)
{
    std::size_t end = path.size();
    for (std::size_t i = path.size(); i-- > 1;) {
        if (path[i] == '.') {
            end = i;
            break;
        }
    }
    return path.substr(0, end) + ".mp3";
}

void TTMP3Form::SetupBrowseDialog(const std::string& current, const char* filter, bool confirmOverwrite)
{
    if (!BrowseDialog)
        BrowseDialog = new QFileDialog(this);
    // The process's current directory is never changed by Qt's dialog, and
    // it has no read-only check box to hide.
    QFileDialog::Options options = QFileDialog::DontUseNativeDialog;
    if (!confirmOverwrite)
        options |= QFileDialog::DontConfirmOverwrite;
    BrowseDialog->setOptions(options);
    // Only the save mode asks before an existing file is replaced.
    BrowseDialog->setAcceptMode(confirmOverwrite ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    BrowseDialog->setFileMode(QFileDialog::AnyFile);
    BrowseDialog->setWindowTitle(QStringLiteral("Pick a wave file"));
    BrowseDialog->setNameFilter(QString::fromLatin1(filter));
    BrowseDialog->setDirectory(QTextOf(TFile::DirectoryPart(current)));
    BrowseDialog->selectFile(QTextOf(TFile::FileNamePart(current)));
}

void TTMP3Form::BrowseFilesClick()
{
    SetupBrowseDialog(TextOf(InputFileName->text()), "Wave Files (*.wav)", false);
    QPointer<TTMP3Form> self(this);
    int result = BrowseDialog->exec();
    if (!self || result != QDialog::Accepted || BrowseDialog->selectedFiles().isEmpty())
        return;
    const std::string chosen = TextOf(BrowseDialog->selectedFiles().first());
    InputFileName->setText(QTextOf(chosen));
    InputFileName->repaint();
    const std::string mp3 = Mp3NameFor(chosen);
    if (mp3.size() > MaxMp3NameLength) {
        MsgLabel->setText(QStringLiteral("MP3 file name too long"));
        return;
    }
    OutputFileName->setText(QTextOf(mp3));
}

void TTMP3Form::BrowseMP3FilesClick()
{
    SetupBrowseDialog(TextOf(OutputFileName->text()), "MP3 Files (*.mp3)", true);
    QPointer<TTMP3Form> self(this);
    int result = BrowseDialog->exec();
    if (!self || result != QDialog::Accepted || BrowseDialog->selectedFiles().isEmpty())
        return;
    OutputFileName->setText(QTextOf(TextOf(BrowseDialog->selectedFiles().first())));
}
