#include "platform/events/Timer.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

namespace {

std::atomic<TTimerSource*> g_current{nullptr};

TTimerSource& RealSource()
{
    static TQtTimerSource source;
    return source;
}

} // namespace

TTimerSource& TTimerSource::Current()
{
    TTimerSource* source = g_current.load();
    return source ? *source : RealSource();
}

void TTimerSource::SetCurrent(TTimerSource* source)
{
    g_current.store(source);
}

TTimer::TTimer(std::function<void()> onTimer)
    : m_onTimer(std::move(onTimer))
    , m_source(&TTimerSource::Current())
{
}

TTimer::~TTimer()
{
    m_source->Forget(*this);
}

void TTimer::SetInterval(unsigned milliseconds)
{
    m_interval = milliseconds;
    if (milliseconds == 0)
        m_source->Disarm(*this);
    else
        m_source->Arm(*this, milliseconds);
}

void TTimer::Fire()
{
    if (m_interval != 0 && m_onTimer)
        m_onTimer();
}

struct TQtTimerSource::State {
    double scale;
    std::mutex clockLock; // NowSeconds may be asked from any thread
    std::chrono::steady_clock::time_point start;
    double startSeconds;
    double skipped = 0; // under clockLock
    bool realTime;      // scale 1 and nothing skipped yet; under clockLock
    std::map<TTimer*, std::unique_ptr<QTimer>> timers; // owning thread only
};

TQtTimerSource::TQtTimerSource(double scale)
    : m_state(std::make_unique<State>())
{
    m_state->scale = scale;
    m_state->realTime = scale == 1.0;
    m_state->start = std::chrono::steady_clock::now();
    m_state->startSeconds = static_cast<double>(std::time(nullptr));
}

TQtTimerSource::~TQtTimerSource() = default;

uint32_t TQtTimerSource::NowSeconds()
{
    std::lock_guard lock(m_state->clockLock);
    if (m_state->realTime)
        return static_cast<uint32_t>(std::time(nullptr));
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_state->start;
    return static_cast<uint32_t>(m_state->startSeconds + m_state->skipped + elapsed.count() * m_state->scale);
}

void TQtTimerSource::Skip(uint32_t seconds)
{
    std::lock_guard lock(m_state->clockLock);
    m_state->skipped += seconds;
    m_state->realTime = false;
}

void TQtTimerSource::Arm(TTimer& timer, unsigned milliseconds)
{
    auto& slot = m_state->timers[&timer];
    if (!slot) {
        slot = std::make_unique<QTimer>();
        TTimer* target = &timer;
        QObject::connect(slot.get(), &QTimer::timeout, [target] { target->Fire(); });
    }
    double scaled = milliseconds / m_state->scale;
    slot->start(scaled < 1.0 ? 1 : static_cast<int>(scaled));
}

void TQtTimerSource::Disarm(TTimer& timer)
{
    // Only stopped: a handler disarms its own timer from inside the tick.
    auto it = m_state->timers.find(&timer);
    if (it != m_state->timers.end())
        it->second->stop();
}

void TQtTimerSource::Forget(TTimer& timer)
{
    m_state->timers.erase(&timer);
}
