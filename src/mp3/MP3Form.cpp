#include "mp3/MP3Form.h"

#include "ui/ErrorBox.h"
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

#include <functional>
#include <memory>
#include <optional>

namespace {

TTMP3Form::TMessageBoxHook& BoxHook()
{
    static TTMP3Form::TMessageBoxHook hook;
    return hook;
}

const char* const EncodeHint = "Make the MP3 File";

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
    Shown();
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
    Tick();
}

void TTMP3Form::EncodeButtonClick()
{
    Press();
}

void TTMP3Form::OKButtonClick()
{
    close();
}

void TTMP3Form::done(int result)
{
    if (!Closed()) {
        Closing();
        if (!m_inExec)
            deleteLater();
    }
    QDialog::done(result);
}

TEncodeRun::TEntries TTMP3Form::Entries() const
{
    return {InputFileBytes(), OutputFileBytes(), TextOf(OutputFileName->text()),
            TextOf(BitrateComboBox->currentText())};
}

void TTMP3Form::ShowRunning()
{
    EncodeButton->setText(QStringLiteral("Abort"));
}

void TTMP3Form::ShowEnded(const std::string& message)
{
    MsgLabel->setText(QTextOf(message));
    EncodeButton->setText(QStringLiteral("Encode"));
    EncodeButton->setToolTip(QString::fromLatin1(EncodeHint));
    MsgLabel->repaint();
}

void TTMP3Form::ShowMessage(const std::string& message)
{
    MsgLabel->setText(QTextOf(message));
}

void TTMP3Form::ShowProgress(int percent)
{
    ProgressBar->setValue(percent);
    MsgLabel->repaint();
}

void TTMP3Form::ArmTimer(unsigned milliseconds)
{
    Timer1.SetInterval(milliseconds);
}

void TTMP3Form::CloseDialog()
{
    OKButtonClick();
}

void TTMP3Form::ErrorBox(const std::exception& error)
{
    ShowExceptionBox(error);
}

void TTMP3Form::SetMessageBoxHook(TMessageBoxHook hook)
{
    BoxHook() = std::move(hook);
}

void TTMP3Form::ShowMessageBox(const std::string& text)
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
    if (const std::optional<std::string> mp3 = Mp3NameForPicked(chosen))
        SetFileName(OutputFileName, m_output, *mp3);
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
