#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class TTimerSource;

// A window timer: while Interval is not 0 it ticks every Interval
// milliseconds on the thread that owns it (the UI thread), from that thread's
// event loop. Setting Interval restarts the count; 0 stops it. One-shot use:
// the handler sets the interval to 0 first.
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

// Qt-driven source. Scale 1 is real time; scale 1000 runs a 1000 ms interval
// in 1 ms and moves NowSeconds 1000 times as fast. Skip() moves the clock
// forward at once (ticks are not replayed).
class TQtTimerSource : public TTimerSource {
public:
    explicit TQtTimerSource(double scale = 1.0);
    ~TQtTimerSource() override;
    // Its timers point back at it: one source, never copied or moved.
    TQtTimerSource(const TQtTimerSource&) = delete;
    TQtTimerSource& operator=(const TQtTimerSource&) = delete;

    uint32_t NowSeconds() override;
    void Arm(TTimer& timer, unsigned milliseconds) override;
    void Disarm(TTimer& timer) override;
    void Forget(TTimer& timer) override;

    void Skip(uint32_t seconds);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
