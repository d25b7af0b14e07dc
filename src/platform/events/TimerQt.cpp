#include "platform/events/Timer.h"

#include <QTimer>

#include <map>
#include <memory>

// One QTimer per armed TTimer, made on the thread that arms it first; Qt
// runs it from that thread's event loop, nested ones included.
struct TLoopTimerSource::TTimers {
    std::map<TTimer*, std::unique_ptr<QTimer>> ByTimer; // owning thread only
};

TLoopTimerSource::TTimersPtr TLoopTimerSource::NewTimers()
{
    return TTimersPtr(new TTimers);
}

void TLoopTimerSource::TTimersDelete::operator()(TTimers* timers) const
{
    delete timers;
}

void TLoopTimerSource::Arm(TTimer& timer, unsigned milliseconds)
{
    auto& slot = m_timers->ByTimer[&timer];
    if (!slot) {
        slot = std::make_unique<QTimer>();
        TTimer* target = &timer;
        QObject::connect(slot.get(), &QTimer::timeout, [target] { target->Fire(); });
    }
    slot->start(static_cast<int>(LoopInterval(milliseconds)));
}

void TLoopTimerSource::Disarm(TTimer& timer)
{
    // Only stopped: a handler disarms its own timer from inside the tick.
    auto it = m_timers->ByTimer.find(&timer);
    if (it != m_timers->ByTimer.end())
        it->second->stop();
}

void TLoopTimerSource::Forget(TTimer& timer)
{
    m_timers->ByTimer.erase(&timer);
}
