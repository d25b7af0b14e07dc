#include "mailer/RunPolicy.h"
#include "mailer/VoiceAttachment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The run's clock, moved by hand.
struct FakeClock {
    // Any start would do that leaves room above it: the tests add a few thousand seconds at most,
    // so the 32-bit sum does not wrap.
    uint32_t Now = 1'700'000'000;
    TRunPolicy::TClock Clock()
    {
        // The lambda holds a pointer to this FakeClock, so a later change of Now is seen by the
        // policy at once. The clock must outlive the policy and stay where it is; the tests
        // declare it first for that.
        return [this] { return Now; };
    }
};

// The status after failure n when another attempt follows, so n runs from 1 to 9; the failure that
// ends the run has a text of its own without a number.
std::string Failing(int n)
{
    return "Mail failed " + std::to_string(n) + " ... will try 10 times";
}

TEST(RunPolicy, TenFailuresRetryTenSecondsApartThenGiveUp)
{
    FakeClock clock;
    TRunPolicy run(clock.Clock());
    for (int n = 1; n <= 9; ++n) {
        ASSERT_TRUE(run.MayStartAttempt());
        run.AttemptStarted();
        const auto after = run.AttemptEnded(TSendResult::Failed);
        EXPECT_EQ(after.Status, Failing(n));
        EXPECT_EQ(after.Next, TRunPolicy::TNext::Retry);
        EXPECT_EQ(after.Delay, 10000u);
        EXPECT_EQ(run.Outcome(), TRunOutcome::Open);
    }
    // The tenth failure stands outside the loop because its answer differs: Close instead of
    // Retry, and another text. The delay is still 10000 ms, here the time until the run closes and
    // not until another attempt.
    run.AttemptStarted();
    const auto last = run.AttemptEnded(TSendResult::Failed);
    EXPECT_EQ(last.Status, "Mail failed shutting down.");
    EXPECT_EQ(last.Next, TRunPolicy::TNext::Close);
    EXPECT_EQ(last.Delay, 10000u);
    EXPECT_EQ(run.FailureCount, 10);
    EXPECT_FALSE(run.MayStartAttempt());
    EXPECT_EQ(run.Outcome(), TRunOutcome::GivenUp);
}

// A server's Retry-After longer than the usual ten seconds is waited out,
// and the status says so; a shorter one changes nothing. A wait that would
// reach the watchdog's deadline ends the run at once as given up (exit
// status 3), the journal naming the wait, instead of leaving the window
// open until the watchdog.
TEST(RunPolicy, RetryAfterIsWaitedOutWhileTheRunCanAffordIt)
{
    struct Case {
        uint32_t Elapsed; // seconds of the run before the failure
        long Seconds;
        TRunPolicy::TNext Next;
        unsigned Delay;
        std::string Status;
        const char* Error; // "" for none
    };
    const Case cases[] = {
        {0, 0, TRunPolicy::TNext::Retry, 10000, Failing(1), ""},
        {0, 10, TRunPolicy::TNext::Retry, 10000, Failing(1), ""},
        {0, 30, TRunPolicy::TNext::Retry, 30000, Failing(1) + " (waiting 30 s, as the server asked)", ""},
        {0, 1199, TRunPolicy::TNext::Retry, 1199000, Failing(1) + " (waiting 1199 s, as the server asked)", ""},
        {0, 1200, TRunPolicy::TNext::Close, 10000, "Mail failed shutting down.",
         "The server asked to wait 1200 s before the next attempt; the run has 1200 s left of its 1200 s"},
        {1000, 300, TRunPolicy::TNext::Close, 10000, "Mail failed shutting down.", "asked to wait 300 s"},
        {0, 86400, TRunPolicy::TNext::Close, 10000, "Mail failed shutting down.", "asked to wait 86400 s"},
        {1195, 5, TRunPolicy::TNext::Retry, 10000, Failing(1), ""}, // the usual delay: the watchdog decides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Elapsed) + "+" + std::to_string(c.Seconds));
        FakeClock clock;
        TRunPolicy run(clock.Clock());
        clock.Now += c.Elapsed;
        run.AttemptStarted();
        const auto after = run.AttemptEnded(TSendResult::Failed, TFailureKind::Transient, std::chrono::seconds(c.Seconds));
        EXPECT_EQ(after.Next, c.Next);
        EXPECT_EQ(after.Delay, c.Delay);
        EXPECT_EQ(after.Status, c.Status);
        EXPECT_THAT(after.Error, ::testing::HasSubstr(c.Error));
        const bool givenUp = c.Next == TRunPolicy::TNext::Close;
        EXPECT_EQ(after.Error.empty(), !givenUp);
        EXPECT_EQ(run.MayStartAttempt(), !givenUp);
        EXPECT_EQ(run.Outcome(), givenUp ? TRunOutcome::GivenUp : TRunOutcome::Open);
        if (givenUp) {
            EXPECT_EQ(run.ExitStatus(), TExitStatus::GivenUp);
        }
    }
}

// A failure no retry can mend ends the run after that attempt, as the
// tenth failure does (exit status 3); transient ones keep the ten attempts.
// A permanent failure reported after Abort is the Abort's: still aborted.
TEST(RunPolicy, PermanentFailureEndsTheRunAfterItsAttempt)
{
    constexpr TFailureKind T = TFailureKind::Transient;
    constexpr TFailureKind P = TFailureKind::Permanent;
    const struct {
        const char* name;
        std::vector<TFailureKind> failures; // until the run closes
        bool abortBeforeLast;
        std::vector<std::string> statuses;
        TExitStatus exit;
    } cases[] = {
        {"permanent at once", {P}, false, {"Mail failed shutting down."}, TExitStatus::GivenUp},
        {"two transient, then permanent", {T, T, P}, false,
         {Failing(1), Failing(2), "Mail failed shutting down."}, TExitStatus::GivenUp},
        {"ten transient", std::vector<TFailureKind>(10, T), false,
         {Failing(1), Failing(2), Failing(3), Failing(4), Failing(5), Failing(6), Failing(7), Failing(8),
          Failing(9), "Mail failed shutting down."},
         TExitStatus::GivenUp},
        {"permanent after Abort", {T, P}, true, {Failing(1), Failing(2)}, TExitStatus::Aborted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        TRunPolicy run(clock.Clock());
        std::vector<std::string> statuses;
        for (std::size_t i = 0; i < c.failures.size(); ++i) {
            ASSERT_TRUE(run.MayStartAttempt());
            run.AttemptStarted();
            const bool last = i + 1 == c.failures.size();
            // Abort comes between AttemptStarted and AttemptEnded, as when a run is aborted with
            // an attempt under way; the failure is then reported to a run already aborted.
            if (last && c.abortBeforeLast)
                run.Abort();
            const auto after = run.AttemptEnded(TSendResult::Failed, c.failures[i]);
            statuses.push_back(after.Status);
            // Only a run closed by its own failure is asked for Close and its delay. After an
            // Abort the answer's next step is left unchecked.
            if (!last || c.abortBeforeLast)
                continue;
            EXPECT_EQ(after.Next, TRunPolicy::TNext::Close);
            EXPECT_EQ(after.Delay, 10000u);
        }
        // With T, P and an Abort the second status is still Failing(2), not the shutting-down
        // text, and the failure is counted all the same: FailureCount is 2.
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_FALSE(run.MayStartAttempt());
        EXPECT_EQ(run.FailureCount, c.failures.size());
        EXPECT_EQ(run.ExitStatus(), c.exit);
        // The undelivered fax stays in every case.
        run.PlanFaxCall("/var/spool/fax0001.tif");
        EXPECT_TRUE(run.FilesToDelete().empty());
    }
}

TEST(RunPolicy, DeliveryClosesAfterFiveSecondsAlsoAfterFailures)
{
    FakeClock clock;
    TRunPolicy run(clock.Clock());
    // Reports a failure with no AttemptStarted before it; the policy counts it regardless, which
    // the outcome table further down relies on too.
    run.AttemptEnded(TSendResult::Failed);
    run.AttemptStarted();
    EXPECT_FALSE(run.MailSent);
    const auto after = run.AttemptEnded(TSendResult::Delivered);
    EXPECT_EQ(after.Status, "Vant! Mail Sent\r\nshutting down");
    EXPECT_EQ(after.Next, TRunPolicy::TNext::Close);
    EXPECT_EQ(after.Delay, 5000u);
    EXPECT_EQ(run.FailureCount, 1); // never reset
    EXPECT_FALSE(run.MayStartAttempt());
}

TEST(RunPolicy, WatchdogIsDueOnceMoreThan1200SecondsHavePassed)
{
    FakeClock clock;
    const uint32_t start = clock.Now;
    TRunPolicy run(clock.Clock());
    EXPECT_EQ(run.Deadline, start + 1200);

    // The rows are one timeline on one policy, so they cannot be reordered. The deadline itself is
    // not yet due: 1200 is false and 1201 true. Firing at 1201 moves the deadline to 1201 + 1200 =
    // 2401, so 2401 is again false and 2402 true.
    const struct {
        uint32_t elapsed;
        bool due;
        uint32_t deadline;
    } ticks[] = {
        {1, false, start + 1200},
        {1200, false, start + 1200},
        {1201, true, start + 1201 + 1200}, // moved on when it fires
        {1202, false, start + 1201 + 1200},
        {2401, false, start + 2401},
        {2402, true, start + 2402 + 1200},
    };
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.elapsed);
        clock.Now = start + t.elapsed;
        // WatchdogDue must be asked before Deadline is compared, because a call that answers true
        // also moves the deadline on.
        EXPECT_EQ(run.WatchdogDue(), t.due);
        EXPECT_EQ(run.Deadline, t.deadline);
    }
}

// What can happen to a run, as the table below strings it together; Watchdog stands for the whole
// sequence of clock, WatchdogDue, WatchdogFired and Abort.
enum class Event { Failed, Delivered, Abort, Watchdog, RefuseSettings };

TEST(RunPolicy, OutcomeAndExitStatusFollowHowTheRunEnded)
{
    const std::vector<Event> tenFailures(10, Event::Failed);
    std::vector<Event> tenThenWatchdog = tenFailures;
    tenThenWatchdog.push_back(Event::Watchdog);
    const struct {
        const char* name;
        std::vector<Event> events;
        TRunOutcome outcome;
        int exitStatus;
        bool mayStart;
        unsigned closeDelay; // of the last Abort or refusal; 0 when none
    } cases[] = {
        {"nothing yet", {}, TRunOutcome::Open, 4, true, 0},
        {"delivered", {Event::Delivered}, TRunOutcome::Delivered, 0, false, 0},
        {"failed then delivered", {Event::Failed, Event::Delivered}, TRunOutcome::Delivered, 0, false, 0},
        {"ten failures", tenFailures, TRunOutcome::GivenUp, 3, false, 0},
        {"abort", {Event::Abort}, TRunOutcome::Aborted, 4, false, 1000},
        {"abort while sending", {Event::Failed, Event::Abort, Event::Failed}, TRunOutcome::Aborted, 4, false, 1000},
        {"watchdog", {Event::Watchdog}, TRunOutcome::TimedOut, 5, false, 1000},
        {"user abort then watchdog", {Event::Abort, Event::Watchdog}, TRunOutcome::Aborted, 4, false, 1000},
        {"given up then watchdog", tenThenWatchdog, TRunOutcome::GivenUp, 3, false, 1000},
        {"delivered during the abort's second", {Event::Abort, Event::Delivered}, TRunOutcome::Delivered, 0, false,
         1000},
        {"settings refused", {Event::RefuseSettings}, TRunOutcome::SettingsRefused, 2, false, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        TRunPolicy run(clock.Clock());
        unsigned closeDelay = 0;
        // Events are applied without asking MayStartAttempt, so a result can arrive after an
        // Abort. A failure then leaves the run Aborted, but a delivery still turns it into
        // Delivered with exit status 0.
        for (Event e : c.events) {
            switch (e) {
            case Event::Failed:
                run.AttemptEnded(TSendResult::Failed);
                break;
            case Event::Delivered:
                run.AttemptEnded(TSendResult::Delivered);
                break;
            case Event::Abort:
                closeDelay = run.Abort();
                break;
            case Event::Watchdog:
                // One second past the deadline is the first moment the watchdog is due.
                // WatchdogFired goes before Abort so that the run counts as TimedOut; an Abort
                // made earlier by the user, or ten failures, keep their own outcome.
                clock.Now = run.Deadline + 1;
                ASSERT_TRUE(run.WatchdogDue());
                run.WatchdogFired();
                closeDelay = run.Abort();
                break;
            case Event::RefuseSettings:
                closeDelay = run.RefuseSettings();
                break;
            }
        }
        EXPECT_EQ(run.Outcome(), c.outcome);
        // A run that is still open answers 4, the same status as an aborted one, so a run that
        // ends without a result does not look like a success.
        EXPECT_EQ(static_cast<int>(run.ExitStatus()), c.exitStatus);
        EXPECT_EQ(run.MayStartAttempt(), c.mayStart);
        EXPECT_EQ(closeDelay, c.closeDelay);
    }
}

TEST(RunPolicy, CallTypeIsMatchedExactly)
{
    EXPECT_EQ(TRunPolicy::CallKindOf("Voice"), TCallKind::Voice);
    EXPECT_EQ(TRunPolicy::CallKindOf("Fax"), TCallKind::Fax);
    // Case and surrounding blanks count, and an empty call type is Other as well.
    for (const char* other : {"voice", "FAX", "", " Voice", "Voice "})
        EXPECT_EQ(TRunPolicy::CallKindOf(other), TCallKind::Other) << other;
}

TEST(RunPolicy, VoiceCallMakesAnMp3OnlyWhenAskedForAndTheRecordingIsThere)
{
    const struct {
        bool attachMp3, found, makeMp3;
        std::string note;
    } cases[] = {
        {true, true, true, ""},
        {true, false, false, CallNotes::NotFound},
        {false, true, false, CallNotes::OptionOff},
        {false, false, false, CallNotes::NotTaken},
    };
    for (const auto& c : cases) {
        FakeClock clock;
        TRunPolicy run(clock.Clock());
        EXPECT_EQ(run.PlanVoiceCall(c.attachMp3, c.found), c.makeMp3);
        EXPECT_EQ(run.CallNote, c.note);
        EXPECT_EQ(run.AttachmentPath(), "");
    }
}

// How the encoding ends in a case. Open means that no end is reported after Mp3Started; fax and
// other calls carry it too, where it is not looked at.
enum class Mp3End { Made, Failed, Aborted, Open };

// What is attached, said and deleted, for each way a call's report ends.
TEST(RunPolicy, ReportAttachesSaysAndDeletes)
{
    const std::string converted = "/calls/44khz4MP3/msg.wav";
    const std::string mp3 = "/calls/msg.mp3";
    const std::string fax = "/calls/fax.tif";
    const struct {
        const char* name;
        TCallKind kind;
        Mp3End end;
        int64_t size;
        bool delivered;
        std::string attachment, note;
        std::vector<std::string> deleted;
    } cases[] = {
        {"within the limit", TCallKind::Voice, Mp3End::Made, 1000, true, mp3, CallNotes::Attached, {converted, mp3}},
        {"exactly the limit", TCallKind::Voice, Mp3End::Made, 200000, false, mp3, CallNotes::Attached,
         {converted, mp3}},
        {"one byte over: kept on disk", TCallKind::Voice, Mp3End::Made, 200001, true, "",
         " A message was taken but it's size is greater then 200,000 bytes, therefore it was not sent.", {converted}},
        {"not made", TCallKind::Voice, Mp3End::Failed, 0, true, "",
         " Error:The recording could not be converted to MP3 (Error loading VANTENC.DLL).", {converted, mp3}},
        {"aborted", TCallKind::Voice, Mp3End::Aborted, 0, false, "", "", {converted, mp3}},
        {"ended while encoding", TCallKind::Voice, Mp3End::Open, 0, false, "", "", {converted, mp3}},
        {"fax delivered", TCallKind::Fax, Mp3End::Open, 0, true, fax, CallNotes::Fax, {fax}},
        {"fax not delivered: the only copy stays", TCallKind::Fax, Mp3End::Open, 0, false, fax, CallNotes::Fax, {}},
        {"other call", TCallKind::Other, Mp3End::Open, 0, true, "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        TRunPolicy run(clock.Clock());
        if (c.kind == TCallKind::Fax)
            run.PlanFaxCall(fax);
        if (c.kind == TCallKind::Voice) {
            ASSERT_TRUE(run.PlanVoiceCall(true, true));
            TVoiceAttachment voice("/calls/msg.wav", mp3);
            ASSERT_EQ(voice.ConvertedPath(), converted);
            run.TakeAttachment(voice.Result());
            switch (c.end) {
            case Mp3End::Made:
                run.TakeAttachment(voice.Made(c.size, 200000));
                break;
            case Mp3End::Failed:
                run.TakeAttachment(voice.Failed("Error loading VANTENC.DLL"));
                break;
            case Mp3End::Aborted: // nothing more is handed over
            case Mp3End::Open:
                break;
            }
        }
        if (c.delivered)
            run.AttemptEnded(TSendResult::Delivered);
        EXPECT_EQ(run.AttachmentPath(), c.attachment);
        EXPECT_EQ(run.CallNote, c.note);
        EXPECT_EQ(run.FilesToDelete(), c.deleted);
    }
}

} // namespace
