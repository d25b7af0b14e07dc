#include "mp3/EncodeRun.h"

#include "support/AudioFixtures.h"
#include "ui/Journal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace AudioFixtures;

namespace {

// The dialog's face as a log of what the run asks it to show and do. The
// job's notifications wait on their road until Deliver() hands them to the
// run, as the dialog's event loop would.
class FakeDialog : public TEncodeRun {
public:
    FakeDialog(std::string wave, std::string mp3, bool unattended)
        : Wave(std::move(wave)), Mp3(std::move(mp3))
    {
        Unattended = unattended;
    }
    ~FakeDialog() override { StopJob(); }

    // Lets every job thread end, then hands its notifications over in order.
    void Deliver()
    {
        TMP3Encode::WaitForAll();
        std::vector<TMP3Encode::TNotification> arrived;
        if (m_road) {
            std::lock_guard<std::mutex> lock(m_road->Lock);
            arrived.swap(m_road->Queue);
        }
        for (const TMP3Encode::TNotification& notification : arrived)
            Notify(notification);
    }

    std::string Wave, Mp3, Bitrate = "48";
    std::vector<std::string> Log; // "timer 2000", "running", "ended: Done", "close", "box: ...", ...
    int Progress = 0;

protected:
    TEntries Entries() const override { return {Wave, Mp3, "shown:" + Mp3, Bitrate}; }
    TMP3Encode::TNotifyEvent Listen() override
    {
        m_road = std::make_shared<TRoad>();
        return [road = m_road](TMP3Encode::TNotification notification) {
            std::lock_guard<std::mutex> lock(road->Lock);
            if (!road->Closed)
                road->Queue.push_back(std::move(notification));
        };
    }
    void StopListening() override
    {
        std::lock_guard<std::mutex> lock(m_road->Lock);
        m_road->Closed = true;
        m_road->Queue.clear();
    }
    void ShowRunning() override { Log.push_back("running"); }
    void ShowEnded(const std::string& message) override { Log.push_back("ended: " + message); }
    void ShowMessage(const std::string& message) override { Log.push_back("message: " + message); }
    void ShowProgress(int percent) override { Progress = percent; }
    void ArmTimer(unsigned milliseconds) override { Log.push_back("timer " + std::to_string(milliseconds)); }
    void CloseDialog() override
    {
        Log.push_back("close");
        Closing(); // as the dialog's close does
    }
    void ShowMessageBox(const std::string& text) override { Log.push_back("box: " + text); }
    void ErrorBox(const std::exception& error) override { Log.push_back(std::string("error box: ") + error.what()); }

private:
    struct TRoad {
        std::mutex Lock;
        std::vector<TMP3Encode::TNotification> Queue;
        bool Closed = false;
    };
    std::shared_ptr<TRoad> m_road;
};

class EncodeRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetJournalHook([this](const std::string& kind, const std::string& text) { Journal.push_back(kind + ": " + text); });
        WriteToneWav(Dir / "in.wav", 32000, 1, 16, 0.2, 440);
    }
    void TearDown() override
    {
        TMP3Encode::WaitForAll();
        SetJournalHook({});
        TMP3Encode::LibraryName = "VANTENC.DLL";
        SetEncoderScript("");
    }

    TempDir Dir;
    std::vector<std::string> Journal;
};

using Log = std::vector<std::string>;

// Unattended: Start two seconds after the dialog shows, Close two seconds
// after the job (or what refused it) has ended; a failure also goes to the
// journal and stays in ErrorText for the host.
TEST_F(EncodeRunTest, UnattendedRunStartsEndsAndClosesByItself)
{
    const struct {
        const char* name;
        std::string wave, library, bitrate;
        TEncodeRun::TJobOutcome outcome;
        std::string ended; // what the dialog shows at the end; ErrorText unless "Done"
        bool jobStarted;
    } cases[] = {
        {"made", "in.wav", "VANTENC.DLL", "48", TEncodeRun::TJobOutcome::Done, "Done", true},
        {"missing library", "in.wav", "NOSUCH.DLL", "48", TEncodeRun::TJobOutcome::Failed,
         "Error loading VANTENC.DLL", true},
        {"empty MP3", "in.wav", VL_SCRIPTED_LIBRARY, "48", TEncodeRun::TJobOutcome::Failed,
         "The encoder produced no MP3 data", true},
        {"bit rate of letters", "in.wav", "VANTENC.DLL", "abc", TEncodeRun::TJobOutcome::Failed,
         "'abc' is not a valid integer value", false},
        {"not a wave file", "notes.txt", "VANTENC.DLL", "48", TEncodeRun::TJobOutcome::Failed,
         "Error converting wave file.\rReason: " + Dir / "notes.txt" + " is a corrupt wave file", false},
    };
    Dir.Write("notes.txt", "not audio\n");
    SetEncoderScript("silent");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Journal.clear();
        TMP3Encode::LibraryName = c.library;
        FakeDialog dialog(Dir / c.wave, Dir / "out.mp3", true);
        dialog.Bitrate = c.bitrate;
        dialog.Shown();
        dialog.Tick();
        dialog.Deliver();
        Log expected{"timer 2000", "timer 0"};
        if (c.jobStarted)
            expected.push_back("running");
        expected.insert(expected.end(), {"ended: " + c.ended, "timer 2000"});
        EXPECT_EQ(dialog.Log, expected);
        EXPECT_EQ(dialog.Outcome, c.outcome);
        EXPECT_FALSE(dialog.Job);
        const bool done = c.outcome == TEncodeRun::TJobOutcome::Done;
        EXPECT_EQ(dialog.ErrorText, done ? "" : c.ended);
        EXPECT_EQ(Journal, done ? Log{} : Log{"error: " + c.ended});

        dialog.Log.clear();
        dialog.Tick();
        EXPECT_EQ(dialog.Log, (Log{"timer 0", "close", "timer 0"})) << "closes, starts nothing";
        EXPECT_FALSE(dialog.Aborted);
        EXPECT_EQ(dialog.Outcome, c.outcome);
    }
}

// Attended, the ends are told in boxes and the dialog waits for the user.
TEST_F(EncodeRunTest, AttendedEndsAreToldInBoxes)
{
    FakeDialog dialog(Dir / "in.wav", Dir / "out.mp3", false);
    dialog.Shown();
    dialog.Press();
    dialog.Deliver();
    EXPECT_EQ(dialog.Log, (Log{"running", "ended: Done", "box: shown:" + Dir / "out.mp3" + " Created."}));
    EXPECT_EQ(dialog.Progress, 100);

    dialog.Log.clear();
    TMP3Encode::LibraryName = "NOSUCH.DLL";
    dialog.Press();
    dialog.Deliver();
    EXPECT_EQ(dialog.Log, (Log{"running", "ended: Error loading VANTENC.DLL", "box: Error creating MP3 file"}));

    dialog.Log.clear();
    dialog.Bitrate = "4 8";
    dialog.Press();
    EXPECT_EQ(dialog.Log, Log{"error box: '4 8' is not a valid integer value"});
    EXPECT_EQ(dialog.ErrorText, "'4 8' is not a valid integer value");
    EXPECT_EQ(dialog.Outcome, TEncodeRun::TJobOutcome::Failed);
    EXPECT_TRUE(Journal.empty());
}

// Abort and closing both stop a running job; only Abort sets Aborted, and
// what the stopped job still sends never arrives. The job's end may already
// be on its way when Abort is pressed.
TEST_F(EncodeRunTest, AbortAndClosingStopTheRunningJob)
{
    for (const bool abort : {true, false}) {
        SCOPED_TRACE(abort ? "Abort" : "closed");
        FakeDialog dialog(Dir / "in.wav", Dir / "out.mp3", false);
        dialog.Press();
        ASSERT_TRUE(dialog.Job);
        dialog.Log.clear();
        TMP3Encode::WaitForAll(); // its NotifyDone is queued, not yet delivered
        if (abort)
            dialog.Press();
        else
            dialog.Closing();
        dialog.Deliver();
        EXPECT_FALSE(dialog.Job);
        EXPECT_EQ(dialog.Aborted, abort);
        EXPECT_EQ(dialog.Outcome, abort ? TEncodeRun::TJobOutcome::Aborted : TEncodeRun::TJobOutcome::Stopped);
        EXPECT_EQ(dialog.ErrorText, abort ? "" : "Closed before the MP3 file was finished");
        EXPECT_EQ(dialog.Log, abort ? (Log{"close", "timer 0"}) : Log{"timer 0"}) << "no \"Done\", no box";
    }
}

TEST_F(EncodeRunTest, PickedWaveWhoseMp3NameWouldNotFitIsRefused)
{
    FakeDialog dialog("", "", true);
    EXPECT_EQ(dialog.Mp3NameForPicked("/rec/msg.old.wav"), "/rec/msg.old.mp3");
    EXPECT_TRUE(dialog.Log.empty());
    const std::string longName = "/" + std::string(255, 'd') + ".wav"; // 260 as .mp3
    EXPECT_EQ(dialog.Mp3NameForPicked(longName), std::nullopt);
    EXPECT_EQ(dialog.Log, Log{"message: MP3 file name too long"});
    // Not an end: the unattended timer still presses Start.
    dialog.Log.clear();
    dialog.Wave = Dir / "in.wav";
    dialog.Mp3 = Dir / "out.mp3";
    dialog.Tick();
    EXPECT_EQ(dialog.Log, (Log{"timer 0", "running"}));
}

} // namespace
