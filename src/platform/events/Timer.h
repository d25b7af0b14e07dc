#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class TTimerSource;

// A window timer: while Interval is not 0 it ticks every Interval
// milliseconds on the thread that owns it (the UI thread), from that thread's
// event loop, a modal loop's included (a message box, a modal dialog).
// Setting Interval restarts the count; 0 stops it. One-shot use: the handler
// sets the interval to 0 first.
//
// Timers run on the current TTimerSource, so tests can run the product's
// delays fast without changing them.
class TTimer {
public:
    explicit TTimer(std::function<void()> onTimer = {});
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    void SetOnTimer(std::function<void()> onTimer) { m_onTimer = std::move(onTimer); }
    void SetInterval(unsigned milliseconds);
    unsigned Interval() const { return m_interval; }

    // Called by the source when the interval has run out.
    void Fire();

private:
    std::function<void()> m_onTimer;
    unsigned m_interval = 0;
    TTimerSource* m_source;
};

// Where timers get their ticks and the program its wall clock. The default
// source is real time; a test installs a faster one before it builds the
// objects under test (a timer stays with the source it was created on).
class TTimerSource {
public:
    virtual ~TTimerSource() = default;

    // Whole seconds since 1970-01-01 UTC.
    virtual uint32_t NowSeconds() = 0;
    // Starts (or restarts) the countdown of timer; it must call timer.Fire()
    // every milliseconds from the owning thread's event loop until Disarm.
    virtual void Arm(TTimer& timer, unsigned milliseconds) = 0;
    virtual void Disarm(TTimer& timer) = 0;
    // The timer is being destroyed; drop everything kept for it.
    virtual void Forget(TTimer& timer) = 0;

    static TTimerSource& Current();
    // nullptr restores the real-time source. Not owned.
    static void SetCurrent(TTimerSource* source);
};

// The event loop's own source: Qt's timers on Linux, the Win32 message
// loop's (SetTimer) on Windows. Scale 1 is real time; scale 1000 runs a
// 1000 ms interval in 1 ms and moves NowSeconds 1000 times as fast. Skip()
// moves the clock forward at once (ticks are not replayed).
//
// A scaled interval is 1 ms at least, and the system may round it up to its
// own shortest timer (10 ms on Windows): a very high scale then runs the
// timers slower than it moves the clock.
//
// Its timers are armed on one thread, the UI thread. NowSeconds and Skip
// may be called from any thread.
class TLoopTimerSource : public TTimerSource {
public:
    explicit TLoopTimerSource(double scale = 1.0);
    ~TLoopTimerSource() override;
    // Its timers point back at it: one source, never copied or moved.
    TLoopTimerSource(const TLoopTimerSource&) = delete;
    TLoopTimerSource& operator=(const TLoopTimerSource&) = delete;

    uint32_t NowSeconds() override;
    // Throws std::system_error when the system has no timer left to give.
    void Arm(TTimer& timer, unsigned milliseconds) override;
    void Disarm(TTimer& timer) override;
    void Forget(TTimer& timer) override;

    void Skip(uint32_t seconds);

private:
    // milliseconds on the scaled clock as the loop's interval: 1 at least.
    unsigned LoopInterval(unsigned milliseconds) const;

    // The loop's side (TimerQt.cpp, TimerWin.cpp).
    struct TTimers;
    struct TTimersDelete {
        void operator()(TTimers* timers) const;
    };
    using TTimersPtr = std::unique_ptr<TTimers, TTimersDelete>;
    static TTimersPtr NewTimers();

    const double m_scale;
    const std::chrono::steady_clock::time_point m_start;
    const double m_startSeconds;
    std::mutex m_clockLock;
    double m_skipped = 0; // under m_clockLock
    bool m_realTime;      // scale 1 and nothing skipped yet; under m_clockLock
    TTimersPtr m_timers;
};

// The name the Linux build's Qt tests know the loop's source by.
using TQtTimerSource = TLoopTimerSource;
