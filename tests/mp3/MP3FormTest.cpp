#include "mp3/MP3Form.h"

#include "support/AudioFixtures.h"
#include "ui/ErrorBox.h"
#include "mp3/MP3Encode.h"
#include "platform/Timer.h"
#include "util/File.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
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

// A job that was told to stop sends nothing more; its end shows only in the
// count of jobs not yet freed.
void WaitForJobsToEnd()
{
    ASSERT_TRUE(WaitFor([] { return TMP3Encode::RunningJobs() == 0; })) << "a stopped job never ended";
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
    }

    void TearDown() override
    {
        // Every dialog and job is gone before the hooks, the library name
        // and the timer source change.
        WaitForJobsToEnd();
        QCoreApplication::sendPostedEvents(); // queued notifications, jobs freeing themselves
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TTMP3Form::SetMessageBoxHook({});
        SetExceptionBoxHook({});
        TMP3Encode::LibraryName = "VANTENC.DLL";
        TTimerSource::SetCurrent(nullptr);
    }

    // A dialog as the host makes it.
    TTMP3Form* MakeForm(const std::string& wave, const std::string& mp3, int bitrate, bool unattended)
    {
        auto* form = new TTMP3Form;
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
    QPointer<TTMP3Form> ShowForm(const std::string& wave, const std::string& mp3, int bitrate, bool unattended)
    {
        TTMP3Form* form = MakeForm(wave, mp3, bitrate, unattended);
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
    EXPECT_EQ(form->Label1->pos(), QPoint(8, 56));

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
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"abc", "'abc' is not a valid integer value"},
        {"4 8", "'4 8' is not a valid integer value"},
        {"70000", "'70000' is not a valid bit rate"}, // would wrap to 4464 in 16 bits
    };
    WriteToneWav(Dir / "in.wav", 32000, 1, 16, 0.1, 440);
    QPointer<TTMP3Form> form = ShowForm(Dir / "in.wav", Dir / "out.mp3", 48, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Errors.clear();
        form->BitrateComboBox->setCurrentText(QString::fromLatin1(c.text));
        form->EncodeButtonClick();
        EXPECT_EQ(Errors, std::vector<std::string>{c.error});
        EXPECT_EQ(form->Job, nullptr);
        EXPECT_EQ(Text(form->EncodeButton->text()), "Start");
    }
    EXPECT_TRUE(Boxes.empty());
    EXPECT_FALSE(std::filesystem::exists(Dir / "out.mp3")) << "no job ran";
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
        {"ready.wav", 32000, 2, 16, false}, // 16 bits at 32000 Hz, whatever the channels
    };
    CwdScope cwd(Dir / "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Dir / "temp.wav");
        WriteToneWav(Dir / c.name, c.rate, c.channels, c.bits, 0.5, 440);
        std::string result = TTMP3Form::PrepareWave(Dir / c.name);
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
    EXPECT_EQ(TTMP3Form::PrepareWave(Dir / "missing.wav"), Dir / "missing.wav");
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

    // Stops the run at its first progress, by the way given, while the
    // dialog runs modally. Returns Aborted as read after exec().
    bool StopAtFirstProgress(const std::function<void(TTMP3Form*)>& stop)
    {
        TTMP3Form* form = MakeForm(Dir / "long.wav", Dir / "long.mp3", 48, false);
        QObject::connect(form->ProgressBar, &QProgressBar::valueChanged, form, [form, stop](int value) {
            if (value > 0 && form->Job)
                stop(form);
        });
        QTimer::singleShot(0, form, [form] { form->EncodeButton->click(); });
        bool aborted = false;
        EXPECT_TRUE(ExecUntilClosed(form, aborted));
        return aborted;
    }

    void ExpectPartialMp3()
    {
        WaitForJobsToEnd();
        Decoded decoded = DecodeMp3(Dir / "long.mp3", Dir / "check.wav");
        ASSERT_TRUE(decoded.Ok) << "what was encoded stays decodable";
        EXPECT_GT(decoded.Samples.size(), 0u);
        EXPECT_LT(decoded.Samples.size() / 32000.0, 100.0) << "the job stopped early";
        EXPECT_TRUE(Boxes.empty()) << "nothing arrives after the stop";
    }
};

TEST_F(MP3FormStopTest, AbortStopsTheJobAndClosesTheDialog)
{
    bool aborted = StopAtFirstProgress([](TTMP3Form* form) {
        EXPECT_EQ(Text(form->EncodeButton->text()), "Abort");
        form->EncodeButton->click();
    });
    EXPECT_TRUE(aborted);
    ExpectPartialMp3();
}

TEST_F(MP3FormStopTest, ClosingDuringARunStopsTheJobWithoutAborted)
{
    bool aborted = StopAtFirstProgress([](TTMP3Form* form) { form->OKButton->click(); });
    EXPECT_FALSE(aborted);
    ExpectPartialMp3();
}

TEST_F(MP3FormTest, FailedRunShowsTheReasonAndStaysOpen)
{
    struct Case {
        const char* name;
        std::string wave;
        std::string library;
        bool unattended;
        std::string message; // MsgLabel's text; after ": " the reason follows
    };
    const Case cases[] = {
        // The timer presses Start even though it is disabled.
        {"empty wave name", "", "VANTENC.DLL", true, "Error opening wave file.\rReason: "},
        {"missing library", Dir / "in.wav", "NOSUCH.DLL", true, "Error loading VANTENC.DLL"},
        {"attended", Dir / "missing.wav", "VANTENC.DLL", false, "Error opening wave file.\rReason: "},
    };
    WriteToneWav(Dir / "in.wav", 32000, 1, 16, 0.1, 440);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boxes.clear();
        TMP3Encode::LibraryName = c.library;
        QPointer<TTMP3Form> form = ShowForm(c.wave, Dir / "out.mp3", 48, c.unattended);
        if (!c.unattended)
            form->EncodeButtonClick();
        ASSERT_TRUE(WaitFor([&] { return !form->MsgLabel->text().isEmpty(); }));
        std::string shown = Text(form->MsgLabel->text());
        if (c.message.ends_with(": ")) {
            EXPECT_EQ(shown.substr(0, c.message.size()), c.message);
            EXPECT_GT(shown.size(), c.message.size()) << "the system's reason follows";
        } else {
            EXPECT_EQ(shown, c.message);
        }
        EXPECT_EQ(Text(form->EncodeButton->text()), "Encode");
        EXPECT_EQ(Text(form->EncodeButton->toolTip()), "Make the MP3 File");
        EXPECT_EQ(form->Job, nullptr);
        // Unattended shows no box and stays open.
        using Box = std::pair<std::string, std::string>;
        const std::vector<Box> expected = c.unattended ? std::vector<Box>{} : std::vector<Box>{{" ", "Error creating MP3 file"}};
        EXPECT_EQ(Boxes, expected);
        QTest::qWait(100); // five times the scaled close delay
        EXPECT_TRUE(form->isVisible());
        CloseAndFree(form);
    }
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
    ASSERT_NE(form->Job, nullptr);
    // No events are processed here: the job's thread ends, its NotifyDone
    // stays queued.
    while (TMP3Encode::RunningJobs() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    form->EncodeButtonClick(); // the button still reads "Abort"
    EXPECT_TRUE(form->Aborted);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(Boxes.empty()) << "no \"Created.\" box after an abort";
    CloseAndFree(form);
}
} // namespace
