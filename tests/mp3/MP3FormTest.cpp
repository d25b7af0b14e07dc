#include "mp3/MP3Form.h"

#include "mp3/MP3Encode.h"
#include "platform/events/Timer.h"
#include "support/AudioFixtures.h"
#include "support/BuildDirs.h"
#include "ui/ErrorBox.h"
#include "ui/Journal.h"
#include "util/File.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QWindow>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace AudioFixtures;

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "MP3FormTest";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv); // lives until exit
    return *app;
}

// The dialog's two-second delays run in 20 ms.
TQtTimerSource& FastTimers()
{
    static TQtTimerSource source(100);
    return source;
}

std::string Text(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

bool WaitFor(const std::function<bool()>& condition, int milliseconds = 60000)
{
    return QTest::qWaitFor(condition, milliseconds);
}

// Runs the current directory elsewhere for one test: the dialog writes
// "temp.wav" there.
class CwdScope {
public:
    explicit CwdScope(const std::string& dir) : m_old(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~CwdScope() { std::filesystem::current_path(m_old); }

private:
    std::filesystem::path m_old;
};

class MP3FormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        TTimerSource::SetCurrent(&FastTimers());
        TTMP3Form::SetMessageBoxHook([this](const std::string& caption, const std::string& text) {
            Boxes.emplace_back(caption, text);
        });
        SetExceptionBoxHook([this](const std::string& message) { Errors.push_back(message); });
        SetJournalHook([this](const std::string& kind, const std::string& text) { Journal.emplace_back(kind, text); });
    }

    void TearDown() override
    {
        // Every dialog and job is gone before the hooks, the library name
        // and the timer source change.
        TMP3Encode::WaitForAll();
        QCoreApplication::sendPostedEvents(); // queued notifications
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TTMP3Form::SetMessageBoxHook({});
        SetExceptionBoxHook({});
        SetJournalHook({});
        TMP3Encode::LibraryName = "VANTENC.DLL";
        TTimerSource::SetCurrent(nullptr);
    }

    // A dialog as the host makes it.
    TTMP3Form* MakeForm(const std::string& wave, const std::string& mp3, int bitrate, bool unattended,
                        QWidget* host = nullptr)
    {
        auto* form = new TTMP3Form(host);
        // Shown and visible to Qt, but never painted: Qt's raster engine
        // fills large areas on its own thread pool, which ThreadSanitizer
        // cannot see through (Qt is not instrumented).
        form->setAttribute(Qt::WA_DontShowOnScreen);
        form->setUpdatesEnabled(false);
        form->WaveName = wave;
        form->Mp3Name = mp3;
        form->Bitrate = bitrate;
        form->Unattended = unattended;
        return form;
    }

    // Shows the dialog without a modal run, for tests that look at it while
    // it is open. Closing it frees it.
    QPointer<TTMP3Form> ShowForm(const std::string& wave, const std::string& mp3, int bitrate, bool unattended,
                                 QWidget* host = nullptr)
    {
        TTMP3Form* form = MakeForm(wave, mp3, bitrate, unattended, host);
        form->show();
        return form;
    }

    void CloseAndFree(QPointer<TTMP3Form>& form)
    {
        if (form)
            form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(form.isNull()) << "a closed dialog frees itself";
    }

    TempDir Dir;
    std::vector<std::pair<std::string, std::string>> Boxes;
    std::vector<std::string> Errors;
    std::vector<std::pair<std::string, std::string>> Journal;
};

TEST_F(MP3FormTest, LayoutMatchesTheDesign)
{
    QPointer<TTMP3Form> form = ShowForm("", "", 48, false);
    EXPECT_EQ(Text(form->windowTitle()), "Make a MP3 File");
    EXPECT_EQ(form->size(), QSize(376, 273));

    struct Control {
        QWidget* widget;
        QWidget* parent;
        QRect geometry;
    };
    const Control controls[] = {
        {form->OKButton, form, {151, 240, 75, 25}},
        {form->Panel1, form, {0, 0, 376, 233}},
        {form->MsgLabel, form->Panel1, {24, 216, 193, 13}},
        {form->EncodeButton, form->Panel1, {24, 184, 75, 25}},
        {form->GroupBox1, form->Panel1, {16, 16, 345, 57}},
        {form->InputFileName, form->GroupBox1, {8, 20, 273, 21}},
        {form->BrowseButton, form->GroupBox1, {288, 24, 41, 17}},
        {form->GroupBox2, form->Panel1, {16, 88, 345, 81}},
        {form->OutputFileName, form->GroupBox2, {8, 20, 273, 21}},
        {form->BrowseMP3Files, form->GroupBox2, {288, 21, 41, 17}},
        {form->BitrateComboBox, form->GroupBox2, {43, 52, 42, 21}},
        {form->ProgressBar, form->Panel1, {112, 192, 249, 16}},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(c.widget->parentWidget(), c.parent);
        EXPECT_EQ(c.widget->geometry(), c.geometry);
    }
    EXPECT_EQ(form->Label1->parentWidget(), form->GroupBox2);
    // Its right edge and row are the form's; a wider font moves its left.
    EXPECT_EQ(form->Label1->geometry().right(), 8 + 34 - 1);
    EXPECT_EQ(form->Label1->y(), 56);

    // Captions, hints and the hand cursor.
    EXPECT_EQ(Text(form->OKButton->text()), "Close");
    EXPECT_EQ(Text(form->OKButton->toolTip()), "Close this dialog box");
    EXPECT_EQ(Text(form->EncodeButton->text()), "Start");
    EXPECT_EQ(Text(form->EncodeButton->toolTip()), "Make the mp3 file");
    EXPECT_FALSE(form->EncodeButton->isEnabled());
    EXPECT_EQ(form->OKButton->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(form->EncodeButton->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(Text(form->GroupBox1->title()), "Wave file to convert:");
    EXPECT_EQ(Text(form->GroupBox2->title()), "MP3 file to create:");
    EXPECT_EQ(Text(form->Label1->text()), "Bitrate:");
    EXPECT_EQ(Text(form->BrowseButton->text()), "Browse");
    EXPECT_EQ(Text(form->BrowseMP3Files->text()), "Browse");
    EXPECT_EQ(Text(form->MsgLabel->text()), "");

    // Blue on the panel, black in the edits and the combo box.
    const auto color = [](QWidget* w, QPalette::ColorRole role) { return w->palette().color(QPalette::Active, role); };
    EXPECT_EQ(color(form->Label1, QPalette::WindowText), QColor(Qt::blue));
    EXPECT_EQ(color(form->GroupBox1, QPalette::WindowText), QColor(Qt::blue));
    EXPECT_EQ(color(form->EncodeButton, QPalette::ButtonText), QColor(Qt::blue));
    EXPECT_EQ(color(form->InputFileName, QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(color(form->OutputFileName, QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(color(form->BitrateComboBox, QPalette::Text), QColor(Qt::black));

    QStringList items;
    for (int i = 0; i < form->BitrateComboBox->count(); ++i)
        items << form->BitrateComboBox->itemText(i);
    EXPECT_EQ(items.join(",").toStdString(), "32,40,48,56,64,80,96,112,128,160,192,224,256,320");
    EXPECT_TRUE(form->BitrateComboBox->isEditable());
    EXPECT_EQ(form->ProgressBar->minimum(), 0);
    EXPECT_EQ(form->ProgressBar->maximum(), 100);
    EXPECT_EQ(form->Timer1.Interval(), 0u) << "attended: no timer";
    CloseAndFree(form);
}

// The style sheet of the mailer's window, as its form stores it.
QString MailerStyleSheet()
{
    QFile file(QString::fromStdString(SourceDir() + "/forms/SndMail.ui"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("property")
            && xml.attributes().value("name") == QLatin1String("styleSheet") && xml.readNextStartElement())
            return xml.readElementText();
    }
    return {};
}

// The text a line edit shows whole: its width less the 2 pixels it keeps
// blank on either side (QLineEdit's own margin).
bool EditShowsWhole(const QLineEdit* edit, const QString& text)
{
    const QMargins margins = edit->textMargins();
    return edit->fontMetrics().horizontalAdvance(text) + 4 + margins.left() + margins.right()
           <= edit->contentsRect().width();
}

// Every caption shows whole in the font this system has (a wider one than
// the form was drawn for clipped "Bitrate:" to "Bitrat", "Browse" in its
// button, and showed 320 kbit/s as ":20"), with the panel's blue, whoever
// opens the dialog: on its own as vlmp3 does, or above the mailer's window,
// whose style sheet once reached it. The shots are for a look by eye:
// build/tests/mp3/MP3Form-<host>-<platform>.png.
TEST_F(MP3FormTest, CaptionsShowWholeAndBlueWhoeverOpensTheDialog)
{
    QWidget mailer;
    mailer.setObjectName("SndMail");
    mailer.setStyleSheet(MailerStyleSheet());
    ASSERT_FALSE(mailer.styleSheet().isEmpty());
    for (QWidget* host : {static_cast<QWidget*>(nullptr), &mailer}) {
        const std::string hostName = host ? "mailer" : "alone";
        SCOPED_TRACE(hostName);
        QPointer<TTMP3Form> form = ShowForm("/rec/in.wav", "/rec/in.mp3", 320, false, host);
        form->MsgLabel->setText("Done");

        const auto color = [](QWidget* w, QPalette::ColorRole role) { return w->palette().color(QPalette::Active, role); };
        for (QLabel* label : form->findChildren<QLabel*>()) {
            SCOPED_TRACE(label->objectName().toStdString() + " in " + label->font().family().toStdString());
            EXPECT_EQ(color(label, QPalette::WindowText), QColor(Qt::blue));
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
            EXPECT_GE(label->x(), 0);
        }
        for (QGroupBox* group : {form->GroupBox1, form->GroupBox2})
            EXPECT_EQ(color(group, QPalette::WindowText), QColor(Qt::blue));
        for (QPushButton* button : form->findChildren<QPushButton*>()) {
            SCOPED_TRACE(button->objectName().toStdString());
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), contents.width());
        }

        // Each rate whole in the box once picked, and in the opened list.
        QComboBox* rates = form->BitrateComboBox;
        EXPECT_EQ(rates->geometry(), QRect(43, 52, 42, 21)) << "the box keeps the form's size";
        for (int i = 0; i < rates->count(); ++i) {
            rates->setCurrentIndex(i);
            EXPECT_TRUE(EditShowsWhole(rates->lineEdit(), rates->currentText())) << Text(rates->currentText());
        }
        // Laid out as shown, but not painted (see MakeForm).
        rates->view()->window()->setAttribute(Qt::WA_DontShowOnScreen);
        rates->showPopup();
        const QAbstractItemView* list = rates->view();
        for (int i = 0; i < rates->count(); ++i) {
            const QModelIndex item = rates->model()->index(i, 0);
            EXPECT_LE(list->sizeHintForIndex(item).width(), list->viewport()->width()) << Text(rates->itemText(i));
        }
#if !defined(__SANITIZE_THREAD__)
        // Painting runs on Qt's thread pool, out of ThreadSanitizer's sight
        // (see MakeForm): the shots are left to the other builds.
        const std::string dir = BinaryDir() + "/tests/mp3";
        QDir().mkpath(QString::fromStdString(dir));
        const QString shot = QString::fromStdString(dir + "/MP3Form-" + hostName + "-")
                             + QGuiApplication::platformName();
        EXPECT_TRUE(list->window()->grab().save(shot + "-rates.png", "PNG"));
        form->setUpdatesEnabled(true);
        EXPECT_TRUE(form->grab().save(shot + ".png", "PNG"));
#endif
        rates->hidePopup();
        CloseAndFree(form);
    }
}

// Not a Qt child of its host, yet the window manager keeps it above the
// host's window, and it goes when the host does.
TEST_F(MP3FormTest, StaysAboveItsHostAndClosesWithIt)
{
    auto* host = new QWidget;
    host->setAttribute(Qt::WA_DontShowOnScreen);
    host->show();
    QPointer<TTMP3Form> form = ShowForm("", "", 48, false, host);
    ASSERT_NE(form->windowHandle(), nullptr);
    EXPECT_EQ(form->windowHandle()->transientParent(), host->windowHandle());
    delete host;
    ASSERT_FALSE(form.isNull());
    EXPECT_FALSE(form->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull()) << "closed with its host, it frees itself";
}

TEST_F(MP3FormTest, ShowTakesTheHostFields)
{
    QPointer<TTMP3Form> form = ShowForm("/rec/in.wav", "/rec/out.mp3", 96, true);
    EXPECT_EQ(Text(form->InputFileName->text()), "/rec/in.wav");
    EXPECT_EQ(Text(form->OutputFileName->text()), "/rec/out.mp3");
    EXPECT_EQ(Text(form->BitrateComboBox->currentText()), "96");
    EXPECT_TRUE(form->EncodeButton->isEnabled());
    EXPECT_EQ(form->Timer1.Interval(), 2000u);
    form->Timer1.SetInterval(0); // keep it from starting a job
    CloseAndFree(form);
}

TEST_F(MP3FormTest, StartIsEnabledOnlyWhenBothEditsHoldMoreThanBlanks)
{
    struct Case {
        const char* input;
        const char* output;
        bool enabled;
    };
    const Case cases[] = {
        {"", "", false},
        {"a.wav", "", false},
        {"", "a.mp3", false},
        {"   ", "a.mp3", false},
        {"a.wav", "\t \x1f", false},
        {"a.wav", "a.mp3", true},
        {"  x  ", "!", true},
        {"\xc3\xa9", "\xc3\xa9", true}, // non-ASCII counts as filled
    };
    QPointer<TTMP3Form> form = ShowForm("", "", 48, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + "|" + c.output);
        form->InputFileName->setText(QString::fromUtf8(c.input));
        form->OutputFileName->setText(QString::fromUtf8(c.output));
        EXPECT_EQ(form->EncodeButton->isEnabled(), c.enabled);
    }
    CloseAndFree(form);
}

TEST_F(MP3FormTest, Mp3NameReplacesTheLastExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/rec/msg.old.wav", "/rec/msg.old.mp3"},
        {"/rec/msg", "/rec/msg.mp3"},
        {"msg", "msg.mp3"},
        {"msg.", "msg.mp3"},
        {".wav", ".wav.mp3"},      // the first character is never examined
        {"/rec.d/msg", "/rec.mp3"}, // the search crosses a "/"
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(TTMP3Form::Mp3NameFor(path), expected) << path;
}

// Answers the next file dialog the form opens: checks its setup, then picks
// chosen (or cancels when chosen is empty).
struct BrowseExpectation {
    std::string filter;
    std::string directory;
    std::string selected;
    bool confirmsOverwrite;
};

void AnswerBrowse(TTMP3Form* form, const BrowseExpectation& expect, const std::string& chosen)
{
    QTimer::singleShot(0, form, [=] {
        QFileDialog* dialog = form->BrowseDialog;
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        EXPECT_EQ(Text(dialog->windowTitle()), "Pick a wave file");
        EXPECT_EQ(dialog->nameFilters(), QStringList{QString::fromStdString(expect.filter)});
        EXPECT_EQ(Text(dialog->directory().absolutePath()), expect.directory);
        EXPECT_EQ(dialog->testOption(QFileDialog::DontConfirmOverwrite), !expect.confirmsOverwrite);
        QStringList selected = dialog->selectedFiles();
        EXPECT_FALSE(selected.isEmpty());
        if (!selected.isEmpty()) {
            EXPECT_EQ(Text(selected.first()), expect.selected);
        }
        if (chosen.empty()) {
            dialog->reject();
            return;
        }
        // What a user types into the name field; selectFile() leaves a
        // focused field alone.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(chosen));
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog's own is protected
    });
}

TEST_F(MP3FormTest, BrowsersPickFilesAndDeriveTheMp3Name)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "Qt's file dialog scans folders on a thread of its own, through Qt code "
                    "that ThreadSanitizer cannot follow";
#endif
    const std::string rec = Dir / "rec";
    std::filesystem::create_directory(rec);
    const std::string first = rec + "/first.wav";
    QPointer<TTMP3Form> form = ShowForm(first, Dir / "first.mp3", 48, false);

    // The WAV browser starts at the current name; picking puts the same path
    // with ".mp3" into the MP3 name.
    AnswerBrowse(form, {"Wave Files (*.wav)", rec, first, false}, rec + "/msg.old.wav");
    form->BrowseFilesClick();
    EXPECT_EQ(Text(form->InputFileName->text()), rec + "/msg.old.wav");
    EXPECT_EQ(Text(form->OutputFileName->text()), rec + "/msg.old.mp3");

    // Cancelling changes nothing.
    AnswerBrowse(form, {"Wave Files (*.wav)", rec, rec + "/msg.old.wav", false}, "");
    form->BrowseFilesClick();
    EXPECT_EQ(Text(form->InputFileName->text()), rec + "/msg.old.wav");

    // The MP3 browser asks before replacing a file and sets only the MP3 name.
    AnswerBrowse(form, {"MP3 Files (*.mp3)", rec, rec + "/msg.old.mp3", true}, Dir / "other.mp3");
    form->BrowseMP3FilesClick();
    EXPECT_EQ(Text(form->OutputFileName->text()), Dir / "other.mp3");
    EXPECT_EQ(Text(form->InputFileName->text()), rec + "/msg.old.wav");

    // A picked name whose MP3 name would not fit 259 characters leaves the
    // MP3 name as it was and says why.
    std::string deep = rec + "/" + std::string(250 - rec.size(), 'd');
    std::filesystem::create_directory(deep);
    std::string longName = deep + "/abcdefgh.x"; // 262 with ".mp3"
    ASSERT_GT(TTMP3Form::Mp3NameFor(longName).size(), TTMP3Form::MaxMp3NameLength);
    AnswerBrowse(form, {"Wave Files (*.wav)", rec, rec + "/msg.old.wav", false}, longName);
    form->BrowseFilesClick();
    EXPECT_EQ(Text(form->InputFileName->text()), longName);
    EXPECT_EQ(Text(form->OutputFileName->text()), Dir / "other.mp3");
    EXPECT_EQ(Text(form->MsgLabel->text()), "MP3 file name too long");
    CloseAndFree(form);
}

TEST_F(MP3FormTest, BitRateThatIsNotAWholeNumberGoesToTheErrorBox)
{
    WriteToneWav(Dir / "in.wav", 32000, 1, 16, 0.1, 440);
    QPointer<TTMP3Form> form = ShowForm(Dir / "in.wav", Dir / "out.mp3", 48, false);
    for (const char* text : {"abc", "4 8"}) {
        SCOPED_TRACE(text);
        Errors.clear();
        form->BitrateComboBox->setCurrentText(QString::fromLatin1(text));
        form->EncodeButtonClick();
        const std::string error = "'" + std::string(text) + "' is not a valid integer value";
        EXPECT_EQ(Errors, std::vector<std::string>{error});
        EXPECT_EQ(form->ErrorText, error);
        EXPECT_EQ(form->Outcome, TTMP3Form::TJobOutcome::Failed);
        EXPECT_FALSE(form->Job);
        EXPECT_EQ(Text(form->EncodeButton->text()), "Start");
    }
    EXPECT_TRUE(Boxes.empty());
    EXPECT_FALSE(std::filesystem::exists(Dir / "out.mp3")) << "no job ran";
    CloseAndFree(form);
}

// Whole numbers are the encoder's to judge, negative ones and those past
// 16 bits included (65584 would be 48 in 16 bits).
TEST_F(MP3FormTest, WholeNumbersTheEncoderRefusesFailInTheJob)
{
    WriteToneWav(Dir / "in.wav", 32000, 1, 16, 0.1, 440);
    QPointer<TTMP3Form> form = ShowForm(Dir / "in.wav", Dir / "out.mp3", 48, false);
    for (const char* text : {"-48", "0", "50", "65584"}) {
        SCOPED_TRACE(text);
        Boxes.clear();
        form->MsgLabel->clear();
        form->BitrateComboBox->setCurrentText(QString::fromLatin1(text));
        form->EncodeButtonClick();
        EXPECT_TRUE(Errors.empty());
        ASSERT_TRUE(WaitFor([&] { return !form->MsgLabel->text().isEmpty(); }));
        EXPECT_EQ(Text(form->MsgLabel->text()), "Error opening encoding stream");
        EXPECT_EQ(form->ErrorText, "Error opening encoding stream");
        using Box = std::pair<std::string, std::string>;
        EXPECT_EQ(Boxes, (std::vector<Box>{{" ", "Error creating MP3 file"}}));
    }
    CloseAndFree(form);
}

TEST_F(MP3FormTest, PrepareWaveConvertsWhatTheEncoderCannotTake)
{
    struct Case {
        const char* name;
        uint32_t rate;
        uint16_t channels;
        uint16_t bits;
        bool converted;
    };
    const Case cases[] = {
        {"eight.wav", 8000, 1, 8, true},
        {"cd.wav", 44100, 2, 16, true},
        {"phone.wav", 8000, 1, 16, true},
        {"stereo.wav", 32000, 2, 16, true}, // taken as mono it would play at half speed
        {"ready.wav", 32000, 1, 16, false},
    };
    CwdScope cwd(Dir / "");
    std::string error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Dir / "temp.wav");
        WriteToneWav(Dir / c.name, c.rate, c.channels, c.bits, 0.5, 440);
        std::string result = TTMP3Form::PrepareWave(Dir / c.name, error);
        EXPECT_EQ(error, "");
        if (!c.converted) {
            EXPECT_EQ(result, Dir / c.name);
            EXPECT_FALSE(std::filesystem::exists(Dir / "temp.wav"));
            continue;
        }
        EXPECT_EQ(result, "temp.wav");
        std::string temp = ReadFile(Dir / "temp.wav");
        ASSERT_GE(temp.size(), 44u);
        EXPECT_EQ(Get32(temp, 24), 32000u);
        EXPECT_EQ(Get16(temp, 22), 1u);
        EXPECT_EQ(Get16(temp, 34), 16u);
        EXPECT_NEAR(Get32(temp, 40) / 64000.0, 0.5, 0.01) << "duration kept";
    }
    // A float recording (32-bit samples) is converted too, not fed as noise.
    std::filesystem::remove(Dir / "temp.wav");
    ASSERT_EQ(std::system(("sox -n -r 32000 -c 1 -e floating-point -b 32 '" + Dir / "float.wav"
                           + "' synth 0.5 sine 440 2>&1").c_str()), 0);
    EXPECT_EQ(TTMP3Form::PrepareWave(Dir / "float.wav", error), "temp.wav");
    EXPECT_EQ(error, "");
    EXPECT_EQ(Get16(ReadFile(Dir / "temp.wav"), 34), 16u);

    EXPECT_EQ(TTMP3Form::PrepareWave(Dir / "missing.wav", error), Dir / "missing.wav");
    EXPECT_EQ(error, "") << "an unreadable header goes to the job as it is";

    // A conversion that cannot write "temp.wav" says so: whatever that name
    // holds belongs to another recording.
    std::filesystem::remove(Dir / "temp.wav");
    std::filesystem::create_directory(Dir / "temp.wav");
    TTMP3Form::PrepareWave(Dir / "cd.wav", error);
    EXPECT_EQ(error.rfind("Error converting wave file.\rReason: ", 0), 0u) << error;
}

// Runs the host's modal exec() with a safety net: a dialog that does not
// close by itself within the limit is closed and the test fails.
bool ExecUntilClosed(TTMP3Form* form, bool& aborted)
{
    bool timedOut = false;
    QTimer::singleShot(120000, form, [form, &timedOut] {
        timedOut = true;
        form->close();
    });
    form->exec();
    aborted = form->Aborted; // still readable: freed only after exec() returns
    return !timedOut;
}

TEST_F(MP3FormTest, UnattendedRunEncodesAndClosesByItself)
{
    WriteToneWav(Dir / "msg.wav", 32000, 1, 16, 2.0, 440);
    QPointer<TTMP3Form> form = MakeForm(Dir / "msg.wav", Dir / "msg.mp3", 48, true);
    bool aborted = true;
    ASSERT_TRUE(ExecUntilClosed(form, aborted)) << "the dialog did not close by itself";
    EXPECT_FALSE(aborted);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(Boxes.empty());
    EXPECT_TRUE(Errors.empty());

    Decoded decoded = DecodeMp3(Dir / "msg.mp3", Dir / "check.wav");
    ASSERT_TRUE(decoded.Ok);
    EXPECT_EQ(decoded.Rate, 32000u);
    EXPECT_EQ(decoded.Channels, 1u);
    EXPECT_NEAR(decoded.Samples.size() / 32000.0, 2.0, 0.1);
}

// A recording long enough that a run can be stopped in its middle.
class MP3FormStopTest : public MP3FormTest {
protected:
    void SetUp() override
    {
        MP3FormTest::SetUp();
        WriteToneWav(Dir / "long.wav", 32000, 1, 16, 120.0, 440);
    }

    struct Ended {
        bool Aborted;
        std::string ErrorText;
        TTMP3Form::TJobOutcome Outcome;
    };

    // Stops the run at its first progress, by the way given, while the
    // dialog runs modally. Returns what the host reads after exec().
    Ended StopAtFirstProgress(const std::function<void(TTMP3Form*)>& stop)
    {
        TTMP3Form* form = MakeForm(Dir / "long.wav", Dir / "long.mp3", 48, false);
        QObject::connect(form->ProgressBar, &QProgressBar::valueChanged, form, [form, stop](int value) {
            if (value > 0 && form->Job)
                stop(form);
        });
        QTimer::singleShot(0, form, [form] { form->EncodeButton->click(); });
        bool aborted = false;
        EXPECT_TRUE(ExecUntilClosed(form, aborted));
        return {aborted, form->ErrorText, form->Outcome};
    }

    void ExpectPartialMp3()
    {
        TMP3Encode::WaitForAll();
        Decoded decoded = DecodeMp3(Dir / "long.mp3", Dir / "check.wav");
        ASSERT_TRUE(decoded.Ok) << "what was encoded stays decodable";
        EXPECT_GT(decoded.Samples.size(), 0u);
        EXPECT_LT(decoded.Samples.size() / 32000.0, 100.0) << "the job stopped early";
        EXPECT_TRUE(Boxes.empty()) << "nothing arrives after the stop";
    }
};

TEST_F(MP3FormStopTest, AbortStopsTheJobAndClosesTheDialog)
{
    Ended ended = StopAtFirstProgress([](TTMP3Form* form) {
        EXPECT_EQ(Text(form->EncodeButton->text()), "Abort");
        form->EncodeButton->click();
    });
    EXPECT_TRUE(ended.Aborted);
    EXPECT_EQ(ended.ErrorText, "");
    EXPECT_EQ(ended.Outcome, TTMP3Form::TJobOutcome::Aborted);
    ExpectPartialMp3();
}

TEST_F(MP3FormStopTest, ClosingDuringARunStopsTheJobWithoutAborted)
{
    Ended ended = StopAtFirstProgress([](TTMP3Form* form) { form->OKButton->click(); });
    EXPECT_FALSE(ended.Aborted);
    // Not a finished MP3: the host must not take it for the recording's.
    EXPECT_EQ(ended.ErrorText, "Closed before the MP3 file was finished");
    EXPECT_EQ(ended.Outcome, TTMP3Form::TJobOutcome::Stopped);
    ExpectPartialMp3();
}

TEST_F(MP3FormTest, AttendedFailureShowsTheReasonAndStaysOpen)
{
    QPointer<TTMP3Form> form = ShowForm(Dir / "missing.wav", Dir / "out.mp3", 48, false);
    form->EncodeButtonClick();
    ASSERT_TRUE(WaitFor([&] { return !form->MsgLabel->text().isEmpty(); }));
    const std::string prefix = "Error opening wave file.\rReason: ";
    const std::string shown = Text(form->MsgLabel->text());
    EXPECT_EQ(shown.substr(0, prefix.size()), prefix);
    EXPECT_GT(shown.size(), prefix.size()) << "the system's reason follows";
    EXPECT_EQ(form->ErrorText, shown);
    EXPECT_EQ(Text(form->EncodeButton->text()), "Encode");
    EXPECT_EQ(Text(form->EncodeButton->toolTip()), "Make the MP3 File");
    EXPECT_FALSE(form->Job);
    using Box = std::pair<std::string, std::string>;
    EXPECT_EQ(Boxes, (std::vector<Box>{{" ", "Error creating MP3 file"}}));
    EXPECT_EQ(form->Timer1.Interval(), 0u) << "waits for the user";
    EXPECT_TRUE(Journal.empty());
    QTest::qWait(100); // five times the scaled close delay
    EXPECT_TRUE(form->isVisible());
    CloseAndFree(form);
}

// A file that is no recording at all (a few bytes of text), as vlmp3 gets
// it: refused before the encoder sees it, with no MP3 and no "temp.wav"
// left in the folder the dialog runs in.
TEST_F(MP3FormTest, AFileThatIsNotAWaveIsRefusedAndLeavesNothing)
{
    CwdScope cwd(Dir / "");
    const std::string text = Dir.Write("notes.txt", "not audio\n");
    for (const bool unattended : {false, true}) {
        SCOPED_TRACE(unattended ? "unattended" : "attended");
        QPointer<TTMP3Form> form = ShowForm(text, Dir / "notes.mp3", 48, unattended);
        if (!unattended)
            form->EncodeButtonClick();
        ASSERT_TRUE(WaitFor([&] { return !form->MsgLabel->text().isEmpty(); }));
        EXPECT_EQ(Text(form->MsgLabel->text()),
                  "Error converting wave file.\rReason: " + text + " is a corrupt wave file");
        EXPECT_EQ(form->Outcome, TTMP3Form::TJobOutcome::Failed) << "vlmp3 exits 1";
        EXPECT_FALSE(form->Job);
        EXPECT_FALSE(std::filesystem::exists(Dir / "notes.mp3"));
        EXPECT_FALSE(std::filesystem::exists(Dir / "temp.wav"));
        CloseAndFree(form);
    }
    using Box = std::pair<std::string, std::string>;
    EXPECT_EQ(Boxes, (std::vector<Box>{{" ", "Error creating MP3 file"}})) << "attended only";
}

// Unattended, nobody would close a dialog that shows an error: it shows the
// reason for the two seconds "Done" would stay, writes it to the journal,
// and closes, leaving the reason in ErrorText for the host.
TEST_F(MP3FormTest, UnattendedFailureClosesByItselfWithTheReason)
{
    CwdScope cwd(Dir / "");
    WriteToneWav(Dir / "in.wav", 32000, 1, 16, 0.1, 440);
    WriteToneWav(Dir / "cd.wav", 44100, 2, 16, 0.1, 440);
    struct Case {
        const char* name;
        std::string wave;
        std::string library;
        const char* bitrateText; // typed over the host's bit rate, or nullptr
        std::string error;       // ErrorText; after ": " the system's reason follows
    };
    const Case cases[] = {
        // The timer presses Start even though it is disabled.
        {"empty wave name", "", "VANTENC.DLL", nullptr, "Error opening wave file.\rReason: "},
        {"missing library", Dir / "in.wav", "NOSUCH.DLL", nullptr, "Error loading VANTENC.DLL"},
        {"refused bit rate", Dir / "in.wav", "VANTENC.DLL", "-48", "Error opening encoding stream"},
        {"bit rate of letters", Dir / "in.wav", "VANTENC.DLL", "abc", "'abc' is not a valid integer value"},
        {"conversion fails", Dir / "cd.wav", "VANTENC.DLL", nullptr, "Error converting wave file.\rReason: "},
        {"empty MP3", Dir / "in.wav", VL_SCRIPTED_LIBRARY, nullptr, "The encoder produced no MP3 data"},
    };
    std::filesystem::create_directory(Dir / "temp.wav"); // what the conversion would write
    setenv("VL_SCRIPTED_ENCODER", "silent", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal.clear();
        std::filesystem::remove(Dir / "out.mp3");
        TMP3Encode::LibraryName = c.library;
        QPointer<TTMP3Form> form = ShowForm(c.wave, Dir / "out.mp3", 48, true);
        if (c.bitrateText)
            form->BitrateComboBox->setCurrentText(QString::fromLatin1(c.bitrateText));
        ASSERT_TRUE(WaitFor([&] { return !form->MsgLabel->text().isEmpty(); }));
        const std::string shown = Text(form->MsgLabel->text());
        if (c.error.ends_with(": ")) {
            EXPECT_EQ(shown.substr(0, c.error.size()), c.error);
            EXPECT_GT(shown.size(), c.error.size());
        } else {
            EXPECT_EQ(shown, c.error);
        }
        EXPECT_EQ(form->ErrorText, shown);
        EXPECT_EQ(form->Outcome, TTMP3Form::TJobOutcome::Failed);
        EXPECT_EQ(form->Timer1.Interval(), 2000u) << "closes two seconds later";
        EXPECT_EQ(Journal, (std::vector<std::pair<std::string, std::string>>{{"error", shown}}));
        ASSERT_TRUE(WaitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return form.isNull();
        })) << "the dialog did not close by itself";
    }
    unsetenv("VL_SCRIPTED_ENCODER");
    EXPECT_TRUE(Boxes.empty());
    EXPECT_TRUE(Errors.empty()) << "no error box unattended";
}

// The host's way: exec() returns by itself, and the reason is still there
// to read.
TEST_F(MP3FormTest, UnattendedFailureLeavesErrorTextForTheHost)
{
    TMP3Encode::LibraryName = "NOSUCH.DLL";
    WriteToneWav(Dir / "in.wav", 32000, 1, 16, 0.1, 440);
    TTMP3Form* form = MakeForm(Dir / "in.wav", Dir / "out.mp3", 48, true);
    bool aborted = true;
    ASSERT_TRUE(ExecUntilClosed(form, aborted)) << "the dialog did not close by itself";
    EXPECT_FALSE(aborted);
    EXPECT_EQ(form->ErrorText, "Error loading VANTENC.DLL");
}

// Names are bytes: the job opens and writes exactly what the host gave,
// also bytes that are not UTF-8 (Latin-1 names of an older system).
TEST_F(MP3FormTest, FileNamesReachTheJobByteForByte)
{
    CwdScope cwd(Dir / "");
    const std::string ready = Dir / "caf\xE9.wav";   // goes to the job as it is
    const std::string cd = Dir / "d\xE9j\xE0.wav";   // converted to temp.wav first
    WriteToneWav(ready, 32000, 1, 16, 0.5, 440);
    WriteToneWav(cd, 44100, 2, 16, 0.5, 440);
    for (const std::string& wave : {ready, cd}) {
        SCOPED_TRACE(wave);
        const std::string mp3 = TTMP3Form::Mp3NameFor(wave);
        TTMP3Form* form = MakeForm(wave, mp3, 48, true);
        bool aborted = true;
        ASSERT_TRUE(ExecUntilClosed(form, aborted));
        EXPECT_EQ(form->ErrorText, "");
        EXPECT_EQ(form->Outcome, TTMP3Form::TJobOutcome::Done);
        EXPECT_TRUE(DecodeMp3(mp3, Dir / "check.wav").Ok);
    }
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
        EXPECT_EQ(entry.path().string().find("\xEF\xBF\xBD"), std::string::npos) << "a name was changed";

    // The bytes are kept only while the edit shows them unchanged.
    QPointer<TTMP3Form> form = ShowForm(ready, Dir / "caf\xE9.mp3", 48, false);
    EXPECT_EQ(form->InputFileBytes(), ready);
    const QString shown = form->InputFileName->text();
    form->InputFileName->setText(QStringLiteral("/rec/typed.wav"));
    EXPECT_EQ(form->InputFileBytes(), "/rec/typed.wav");
    form->InputFileName->setText(shown);
    EXPECT_EQ(form->InputFileBytes(), ready);
    EXPECT_EQ(form->OutputFileBytes(), Dir / "caf\xE9.mp3");
    CloseAndFree(form);
}

TEST_F(MP3FormTest, AttendedRunOfA44kFileEncodesTheConvertedCopy)
{
    CwdScope cwd(Dir / "");
    WriteToneWav(Dir / "cd.wav", 44100, 2, 16, 1.0, 440);
    QPointer<TTMP3Form> form = ShowForm(Dir / "cd.wav", Dir / "cd.mp3", 64, false);
    form->EncodeButtonClick();
    EXPECT_EQ(Text(form->EncodeButton->text()), "Abort");
    ASSERT_TRUE(WaitFor([&] { return !form->MsgLabel->text().isEmpty(); }));
    EXPECT_EQ(Text(form->MsgLabel->text()), "Done");
    EXPECT_EQ(form->ProgressBar->value(), 100);
    using Box = std::pair<std::string, std::string>;
    EXPECT_EQ(Boxes, (std::vector<Box>{{" ", Dir / "cd.mp3" + " Created."}}));
    EXPECT_EQ(form->Timer1.Interval(), 0u) << "attended: stays open";
    EXPECT_TRUE(std::filesystem::exists(Dir / "temp.wav")) << "the converted copy is kept";

    Decoded decoded = DecodeMp3(Dir / "cd.mp3", Dir / "check.wav");
    ASSERT_TRUE(decoded.Ok);
    EXPECT_EQ(decoded.Rate, 32000u);
    EXPECT_EQ(decoded.Channels, 1u);
    EXPECT_NEAR(decoded.Samples.size() / 32000.0, 1.0, 0.1);
    EXPECT_NEAR(ZeroCrossingFrequency(decoded.Samples, 32000), 440.0, 5.0);
    CloseAndFree(form);
}

} // namespace

namespace {
// A job's run can be over while its end notification is still queued for
// the dialog, which still reads "Abort": pressing it then must find a live
// job to stop (AddressSanitizer shows a freed one).
TEST_F(MP3FormTest, AbortAfterTheJobEndedButBeforeItsNotification)
{
    WriteToneWav(Dir / "in.wav", 32000, 1, 16, 0.1, 440);
    QPointer<TTMP3Form> form = ShowForm(Dir / "in.wav", Dir / "out.mp3", 48, false);
    form->EncodeButtonClick();
    ASSERT_TRUE(form->Job);
    // No events are processed here: the job's thread ends, its NotifyDone
    // stays queued.
    TMP3Encode::WaitForAll();
    form->EncodeButtonClick(); // the button still reads "Abort"
    EXPECT_TRUE(form->Aborted);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(Boxes.empty()) << "no \"Created.\" box after an abort";
    CloseAndFree(form);
}
} // namespace
