// The run's course without a window: a fake face logs what the course asks
// it to show and do, and the test plays the window's part (its close box,
// the worker's results, the MP3 dialog's modal run) by hand, with no event
// loop running: nothing arrives but what the test hands over.

#include "mailer/MailCourse.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mailer/SndMailFixtures.h"
#include "mp3/EncodeRun.h"
#include "support/MailerHarness.h"
#include "support/Ports.h"

namespace {

class FakeWindow : public TMailCourse {
public:
    FakeWindow() { Create(); }

    void Show() override { Shown(); }

    // The close box: what the course answered, in order.
    void CloseWindow() override { CloseAnswers.push_back(CloseQuery()); }

    // Status texts shown, in order; the last text of each other control.
    std::vector<std::string> Statuses;
    std::string LastError;
    int AbortPresses = 0;
    std::vector<bool> CloseAnswers;
    // Plays the MP3 dialog's modal run; empty: none expected.
    std::function<TCallComposition::TEncoded(const TCallComposition::TEncodeRequest&)> Mp3Dialog;
    TEncodeRun* Mp3DialogUp = nullptr;

protected:
    void ShowText(TShownText which, const std::string& text) override
    {
        if (which == TShownText::Status)
            Statuses.push_back(text);
        else if (which == TShownText::LastError)
            LastError = text;
    }
    void PressAbort() override
    {
        ++AbortPresses;
        AbortButtonClick();
    }
    TCallComposition::TEncoded RunMp3Dialog(const TCallComposition::TEncodeRequest& request) override
    {
        EXPECT_TRUE(Mp3Dialog) << "no MP3 dialog was expected";
        return Mp3Dialog ? Mp3Dialog(request) : TCallComposition::TEncoded{};
    }
    TEncodeRun* OpenMp3Dialog() const override { return Mp3DialogUp; }
};

// The dialog's decisions with a face that does nothing but close.
class FakeMp3Dialog : public TEncodeRun {
protected:
    TEntries Entries() const override { return {}; }
    TMP3Encode::TNotifyEvent Listen() override { return {}; }
    void StopListening() override {}
    void ShowRunning() override {}
    void ShowEnded(const std::string&) override {}
    void ShowMessage(const std::string&) override {}
    void ShowProgress(int) override {}
    void ArmTimer(unsigned) override {}
    void CloseDialog() override { Closing(); }
    void ShowMessageBox(const std::string&) override {}
    void ErrorBox(const std::exception&) override {}
};

TSendReport Failure(const std::string& text)
{
    TSendReport report;
    report.Kind = TSendReportKind::Failed;
    report.Text = text;
    return report;
}

// An attempt is open from its start until its result has been handled. The
// worker connects to a port nobody listens on; SndMail stays unset, so its
// own result goes nowhere and the test hands over the one it wants.
struct OpenAttempt {
    OpenAttempt()
    {
        WriteSettings(H, UnusedLoopbackPort());
        Window = std::make_unique<FakeWindow>();
        Window->OnClose = [this] { ++Closes; };
        Window->StartSendAttempt();
    }
    MailerHarness H;
    std::unique_ptr<FakeWindow> Window;
    int Closes = 0;
};

// Closing by hand during an attempt lets it finish: the window stays open,
// says so once however often it is asked, closes once the result is in
// (without the retry the result would arm), and after that nothing more of
// the run shows.
TEST(MailCourse, ClosingDuringAnAttemptWaitsForItAndClosesOnce)
{
    OpenAttempt a;
    FakeWindow& w = *a.Window;
    w.CloseWindow();
    w.CloseWindow();
    EXPECT_EQ(w.CloseAnswers, (std::vector<bool>{false, false}));
    EXPECT_EQ(w.Statuses, std::vector<std::string>{"Closing once the attempt under way has ended"});
    EXPECT_EQ(a.H.Statuses, w.Statuses) << "the journal has it once too";
    EXPECT_EQ(a.Closes, 0);

    w.HandleSendResult(Failure("451 try later"));
    EXPECT_EQ(w.CloseAnswers, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(a.Closes, 1);
    EXPECT_TRUE(w.Closing());
    for (const TTimer* timer : {&w.Timer1, &w.Timer2, &w.SendMailTimer, &w.AbortTimer})
        EXPECT_EQ(timer->Interval(), 0u) << "no retry, no watchdog after the close";
    EXPECT_EQ(w.LastError, "451 try later");
    EXPECT_EQ(w.Run.ExitStatus(), TExitStatus::Aborted);

    const std::size_t shown = w.Statuses.size();
    w.HandleSendResult(Failure("late"));
    w.CloseWindow();
    EXPECT_EQ(w.LastError, "451 try later") << "a result after the close is dropped";
    EXPECT_EQ(w.Statuses.size(), shown);
    EXPECT_EQ(a.Closes, 1) << "the run's closing begins once";
    EXPECT_EQ(w.CloseAnswers.back(), true);
}

// Abort is not a close by hand: the window may close at once, attempt or
// not, and the cut attempt's failure, when it comes first, shows in the
// window only: no retry, nothing in the journal.
TEST(MailCourse, AbortDuringAnAttemptClosesWithoutWaitingOrRetrying)
{
    for (const bool resultFirst : {true, false}) {
        SCOPED_TRACE(resultFirst ? "the cut attempt reports before the close" : "the close comes first");
        OpenAttempt a;
        FakeWindow& w = *a.Window;
        w.AbortButtonClick();
        EXPECT_EQ(w.Timer2.Interval(), TRunPolicy::CloseAfterAbort);
        if (resultFirst) {
            w.HandleSendResult(Failure("Socket operation on non-socket"));
            EXPECT_EQ(w.LastError, "Socket operation on non-socket");
            EXPECT_EQ(w.SendMailTimer.Interval(), 0u);
            EXPECT_EQ(w.Statuses.size(), 1u);
        }
        w.Timer2Timer();
        EXPECT_EQ(w.CloseAnswers, std::vector<bool>{true});
        EXPECT_EQ(a.Closes, 1);
        EXPECT_TRUE(a.H.Errors.empty()) << a.H.Errors.front();
        EXPECT_TRUE(a.H.Statuses.empty()) << a.H.Statuses.front();
        EXPECT_EQ(w.Run.ExitStatus(), TExitStatus::Aborted);
        EXPECT_LE(w.Run.FailureCount, 1);
    }
}

// A stop signal while the MP3 is being made: with a job running it presses
// the dialog's Abort, and the run aborts itself once the dialog has
// returned (as the dialog's own Abort does); before a job has started there
// is nothing to abort in the dialog, and the run aborts at once, the dialog
// closing with the window.
TEST(MailCourse, StopSignalDuringTheMp3)
{
    for (const bool jobRunning : {true, false}) {
        SCOPED_TRACE(jobRunning ? "the encoder runs" : "before the encoder starts");
        MailerHarness h;
        CallFiles files(h.Dir);
        WriteVoiceCall(h, files, UnusedLoopbackPort());
        h.SetProductValue("Attach MP3", "1");
        files.CopyDemoRecording();
        FakeWindow w;
        w.OnClose = [] {};
        bool abortedDuringTheDialog = true;
        FakeMp3Dialog dialog;
        w.Mp3Dialog = [&](const TCallComposition::TEncodeRequest& request) {
            EXPECT_EQ(request.WaveName, files.Converted);
            if (jobRunning)
                dialog.Job = std::make_unique<TMP3Encode>(); // never started: only Abort can end it
            w.Mp3DialogUp = &dialog;
            w.StopBySignal("SIGTERM");
            abortedDuringTheDialog = w.Run.Aborted();
            if (!dialog.Closed()) {
                // Nothing closed the dialog: the run's close does.
                w.Timer2Timer();
                dialog.Closing();
            }
            w.Mp3DialogUp = nullptr;
            return TCallComposition::TEncoded{dialog.Outcome, dialog.ErrorText, false};
        };
        w.Show();
        w.Timer1Timer();

        EXPECT_EQ(abortedDuringTheDialog, !jobRunning);
        EXPECT_EQ(dialog.Aborted, jobRunning);
        EXPECT_EQ(w.AbortPresses, jobRunning ? 1 : 0) << "the run aborts itself after the dialog's Abort";
        EXPECT_TRUE(w.Run.Aborted());
        EXPECT_EQ(w.Closing(), !jobRunning);
        EXPECT_EQ(w.Run.ExitStatus(), TExitStatus::Aborted);
        EXPECT_EQ(h.Warnings, std::vector<std::string>{"SIGTERM received: the run is aborted."});
        w.StopBySignal("SIGINT");
        EXPECT_EQ(h.Warnings.back(), "SIGINT received; the run is already ending.");
        EXPECT_EQ(w.Run.CallNote, "") << "an aborted MP3 adds no sentence";
    }
}

} // namespace
