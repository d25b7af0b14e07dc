#include "mp3/MP3Form.h"

#include "audio/Wave.h"
#include "base/Convert.h"
#include "base/Exception.h"
#include "ui/ErrorBox.h"
#include "ui/Journal.h"
#include "ui/QtText.h"
#include "util/File.h"

#include "ui_MP3Form.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QWindow>

#include <cassert>
#include <functional>
#include <memory>

namespace {

// A name counts as filled when it holds anything above the blank; bytes of
// 128 and above (non-ASCII characters) count as filled.
bool Filled(const std::string& name)
{
    for (unsigned char c : name) {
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
const char* const ClosedDuringRun = "Closed before the MP3 file was finished";
const char* const EmptyMp3 = "The encoder produced no MP3 data";

constexpr int LabelMarginLeft = 2;     // kept free inside a label's parent
constexpr int SmallestPixelSize = 7;   // below this digits no longer read
constexpr int LineEditTextMargin = 2;  // a line edit's blank on either side of its text

// Takes smaller sizes of widget's font until fits() holds, down to the
// smallest size that still reads.
void ShrinkFontUntil(QWidget* widget, const std::function<bool()>& fits)
{
    QFont font = widget->font();
    int pixels = QFontInfo(font).pixelSize();
    while (!fits() && pixels > SmallestPixelSize) {
        font.setPixelSize(--pixels);
        widget->setFont(font);
    }
}

std::string MessageOf(const std::exception& error)
{
    if (auto* own = dynamic_cast<const Exception*>(&error))
        return own->Message();
    return error.what();
}

} // namespace

TTMP3Form::TTMP3Form(QWidget* host)
    : QDialog(nullptr) // see the class comment: the host's style must not reach us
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
    FitCaptions();
    setFixedSize(size());

    if (host) {
        m_host = host->window();
        // Without a Qt parent nothing closes the dialog with its host.
        connect(m_host, &QObject::destroyed, this, [this] { close(); });
    }

    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(EncodeButton, &QPushButton::clicked, this, [this] { EncodeButtonClick(); });
    connect(BrowseButton, &QPushButton::clicked, this, [this] { BrowseFilesClick(); });
    connect(BrowseMP3Files, &QPushButton::clicked, this, [this] { BrowseMP3FilesClick(); });
    connect(InputFileName, &QLineEdit::textChanged, this, [this] { EditsChange(); });
    connect(OutputFileName, &QLineEdit::textChanged, this, [this] { EditsChange(); });
}

void TTMP3Form::FitCaptions()
{
    // The form was laid out for a narrow 8-point font; the font installed
    // in its place is wider, and captions would then be clipped ("Bitrat",
    // "rows", ":20"). The controls stay where and as large as the form puts
    // them; a caption that does not fit takes a smaller size of its font.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->text().isEmpty() || label->wordWrap())
            continue;
        const auto needed = [label] {
            const QMargins margins = label->contentsMargins();
            return label->fontMetrics().horizontalAdvance(label->text()) + margins.left() + margins.right()
                   + 2 * qMax(label->margin(), 0);
        };
        QRect area = label->geometry();
        if (needed() <= area.width())
            continue;
        // A label first grows to the left into the free margin before it.
        area.setLeft(qMax(LabelMarginLeft, area.right() + 1 - needed()));
        label->setGeometry(area);
        ShrinkFontUntil(label, [&] { return needed() <= area.width(); });
    }

    for (QPushButton* button : findChildren<QPushButton*>()) {
        ShrinkFontUntil(button, [button] {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            return button->fontMetrics().horizontalAdvance(button->text()) <= contents.width();
        });
    }

    // Every rate must read whole in the box, or "320" shows scrolled as
    // ":20"; the box keeps its size, its text takes a smaller font.
    QStyleOptionComboBox box;
    box.initFrom(BitrateComboBox);
    box.editable = true;
    box.frame = BitrateComboBox->hasFrame();
    const int room = BitrateComboBox->style()
                         ->subControlRect(QStyle::CC_ComboBox, &box, QStyle::SC_ComboBoxEditField, BitrateComboBox)
                         .width()
                     - 2 * LineEditTextMargin;
    QLineEdit* edit = BitrateComboBox->lineEdit();
    ShrinkFontUntil(edit, [this, edit, room] {
        for (int i = 0; i < BitrateComboBox->count(); ++i) {
            if (edit->fontMetrics().horizontalAdvance(BitrateComboBox->itemText(i)) > room)
                return false;
        }
        return true;
    });
    // The opened list keeps the dialog's font and is as wide as its widest
    // rate beside the scroll bar, wider than the box if need be.
    QAbstractItemView* list = BitrateComboBox->view();
    int widest = 0;
    for (int i = 0; i < BitrateComboBox->count(); ++i) {
        const QModelIndex item = BitrateComboBox->model()->index(i, BitrateComboBox->modelColumn());
        widest = qMax(widest, list->sizeHintForIndex(item).width());
    }
    const int scrollBar = BitrateComboBox->count() > BitrateComboBox->maxVisibleItems()
                              ? list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list)
                              : 0;
    list->setMinimumWidth(widest + scrollBar + 2 * list->frameWidth());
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
    // Sent before the window is mapped: the window manager learns whose
    // dialog this is in time to keep it above its host.
    if (m_host && m_host->windowHandle() && windowHandle())
        windowHandle()->setTransientParent(m_host->windowHandle());
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system (restoring a
    // minimised window); only our own show is FormShow.
    if (!event->spontaneous())
        FormShow();
}

void TTMP3Form::FormShow()
{
    if (QScreen* screen = m_host ? m_host->screen() : this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
        setAttribute(Qt::WA_Moved);
    }
    SetFileName(InputFileName, m_input, WaveName);
    SetFileName(OutputFileName, m_output, Mp3Name);
    BitrateComboBox->setCurrentText(QString::number(Bitrate));
    EditsChange(); // setText does not signal when the text stays the same
    if (Unattended)
        Timer1.SetInterval(2000);
}

void TTMP3Form::EditsChange()
{
    EncodeButton->setEnabled(Filled(InputFileBytes()) && Filled(OutputFileBytes()));
}

void TTMP3Form::SetFileName(QLineEdit* edit, TRawName& raw, const std::string& bytes)
{
    // Before setText: its change signal already asks for the bytes.
    raw.Bytes = bytes;
    raw.Shown = QTextOf(bytes);
    edit->setText(raw.Shown);
}

std::string TTMP3Form::FileNameOf(const QLineEdit* edit, const TRawName& raw)
{
    // A name that is not valid in the locale's encoding (bytes of another
    // code page) shows with replacement characters, which would name another
    // file on the way back.
    return edit->text() == raw.Shown ? raw.Bytes : TextOf(edit->text());
}

std::string TTMP3Form::InputFileBytes() const
{
    return FileNameOf(InputFileName, m_input);
}

std::string TTMP3Form::OutputFileBytes() const
{
    return FileNameOf(OutputFileName, m_output);
}

void TTMP3Form::Timer1Timer()
{
    Timer1.SetInterval(0);
    // An unattended dialog closes after a failure too: on a server nobody
    // would ever close it, and its host waits for it.
    if (MsgLabel->text() == QStringLiteral("Done") || m_closeDue)
        OKButtonClick();
    else
        EncodeButtonClick();
}

void TTMP3Form::EncodeButtonClick()
{
    if (Job) {
        Aborted = true;
        Outcome = TJobOutcome::Aborted;
        ErrorText.clear();
        StopJob();
        OKButtonClick();
        return;
    }
    try {
        StartJob();
    } catch (const std::exception& error) {
        // The bit rate's conversion error: attended, the standard error box
        // as for any handler; unattended, nobody would see a box.
        ErrorText = MessageOf(error);
        Outcome = TJobOutcome::Failed;
        if (Unattended)
            Failed(ErrorText);
        else
            ShowExceptionBox(error);
    }
}

void TTMP3Form::StartJob()
{
    auto job = std::make_unique<TMP3Encode>();
    std::string conversionError;
    job->WaveFileName = PrepareWave(InputFileBytes(), conversionError);
    if (!conversionError.empty()) {
        Failed(conversionError);
        return;
    }
    job->Mp3FileName = OutputFileBytes();
    // Every whole number goes to the job: the encoder decides which rates
    // it takes, and refuses the others as "Error opening encoding stream".
    job->Bitrate = StrToInt(TextOf(BitrateComboBox->currentText()));

    // A channel per job: reports of an earlier job can never reach this one.
    m_channel = std::make_unique<TChannel>([this](TMP3Encode::TNotification n) { Notify(n); });
    job->OnNotify = m_channel->Poster();
    job->Start();
    Job = std::move(job);
    ErrorText.clear();
    Outcome = TJobOutcome::Running;
    EncodeButton->setText(QStringLiteral("Abort"));
}

void TTMP3Form::StopJob()
{
    if (!Job)
        return;
    // Nothing more reaches the dialog, not even reports already on their
    // way; the job ends after its current chunk without anyone waiting.
    Job->StopRequest = true;
    m_channel->Close();
    TMP3Encode::LetFinish(std::move(Job));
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
        if (Job) {
            // The job stops after its current chunk: its MP3 is not the
            // recording's, and the host must not take it for one.
            Outcome = TJobOutcome::Stopped;
            ErrorText = ClosedDuringRun;
        }
        StopJob();
        if (!m_inExec)
            deleteLater();
    }
    QDialog::done(result);
}

void TTMP3Form::Notify(const TMP3Encode::TNotification& notification)
{
    // The channel is closed when the job is stopped; this guards a dialog
    // that is closing for another reason.
    if (m_closed)
        return;
    switch (notification.Kind) {
    case TMP3Encode::TNotifyKind::NotifyProgress:
        ProgressBar->setValue(notification.Value);
        MsgLabel->repaint();
        return;
    case TMP3Encode::TNotifyKind::NotifyFailure:
        Job.reset(); // joins: the end notification is the thread's last act
        Failed(notification.Text);
        return;
    case TMP3Encode::TNotifyKind::NotifyDone:
        JobDone();
        return;
    }
}

void TTMP3Form::JobDone()
{
    assert(Job && "an end notification comes from the running job");
    const std::string mp3 = Job->Mp3FileName;
    Job.reset(); // joins: the end notification is the thread's last act
    // An encoder that wrote nothing at all leaves an empty file, which a
    // host would otherwise attach as the recording.
    TFile file;
    if (!file.Open(mp3, TFile::ModeRead) || file.Size() <= 0) {
        Failed(EmptyMp3);
        return;
    }
    file.Close();
    ErrorText.clear();
    Outcome = TJobOutcome::Done;
    ShowEnded("Done");
    if (Unattended)
        Timer1.SetInterval(2000);
    else
        MessageBox(TextOf(OutputFileName->text()) + " Created.");
}

void TTMP3Form::Failed(const std::string& text)
{
    ErrorText = text;
    Outcome = TJobOutcome::Failed;
    ShowEnded(text);
    if (Unattended) {
        WriteJournal("error", text);
        m_closeDue = true;
        Timer1.SetInterval(2000);
    } else {
        MessageBox("Error creating MP3 file");
    }
}

void TTMP3Form::ShowEnded(const std::string& message)
{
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

std::string TTMP3Form::PrepareWave(const std::string& path, std::string& error)
{
    error.clear();
    CtWave wave;
    WAVEFORMATEX format{};
    if (wave.ReadHeader(path, format) == 0) {
        // A file that opens but is no RIFF/WAVE file (a text, an MP3) must
        // not reach the encoder, which would take its bytes for samples and
        // make a silent MP3 of them. One that cannot be opened goes on to
        // the job, which says why.
        TFile file;
        if (file.Open(path, TFile::ModeRead))
            error = std::string("Error converting wave file.\rReason: ") + wave.m_szError;
        return path;
    }
    // The encoder takes 32000 Hz mono 16-bit samples as they stand; anything
    // else (8-bit, other rates, several channels, wider or float samples)
    // would come out at the wrong speed or as noise.
    const bool ready = format.wBitsPerSample == 16 && format.nSamplesPerSec == 32000 && format.nChannels == 1;
    if (ready)
        return path;
    const std::string temp = "temp.wav";
    if (!wave.Convert(path, temp))
        error = std::string("Error converting wave file.\rReason: ") + wave.m_szError;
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
    SetupBrowseDialog(InputFileBytes(), "Wave Files (*.wav)", false);
    QPointer<TTMP3Form> self(this);
    int result = BrowseDialog->exec();
    if (!self || result != QDialog::Accepted || BrowseDialog->selectedFiles().isEmpty())
        return;
    const std::string chosen = TextOf(BrowseDialog->selectedFiles().first());
    SetFileName(InputFileName, m_input, chosen);
    InputFileName->repaint();
    const std::string mp3 = Mp3NameFor(chosen);
    if (mp3.size() > MaxMp3NameLength) {
        MsgLabel->setText(QStringLiteral("MP3 file name too long"));
        return;
    }
    SetFileName(OutputFileName, m_output, mp3);
}

void TTMP3Form::BrowseMP3FilesClick()
{
    SetupBrowseDialog(OutputFileBytes(), "MP3 Files (*.mp3)", true);
    QPointer<TTMP3Form> self(this);
    int result = BrowseDialog->exec();
    if (!self || result != QDialog::Accepted || BrowseDialog->selectedFiles().isEmpty())
        return;
    SetFileName(OutputFileName, m_output, TextOf(BrowseDialog->selectedFiles().first()));
}
