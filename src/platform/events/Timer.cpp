#include "platform/events/Timer.h"

#include <atomic>
#include <ctime>

namespace {

std::atomic<TTimerSource*> g_current{nullptr};

TTimerSource& RealSource()
{
    static TLoopTimerSource source;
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

TLoopTimerSource::TLoopTimerSource(double scale)
    : m_scale(scale)
    , m_start(std::chrono::steady_clock::now())
    , m_startSeconds(static_cast<double>(std::time(nullptr)))
    , m_realTime(scale == 1.0)
    , m_timers(NewTimers())
{
}

TLoopTimerSource::~TLoopTimerSource() = default;

uint32_t TLoopTimerSource::NowSeconds()
{
    std::lock_guard lock(m_clockLock);
    if (m_realTime)
        return static_cast<uint32_t>(std::time(nullptr));
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_start;
    return static_cast<uint32_t>(m_startSeconds + m_skipped + elapsed.count() * m_scale);
}

void TLoopTimerSource::Skip(uint32_t seconds)
{
    std::lock_guard lock(m_clockLock);
    m_skipped += seconds;
    m_realTime = false;
}

unsigned TLoopTimerSource::LoopInterval(unsigned milliseconds) const
{
    const double scaled = milliseconds / m_scale;
    return scaled < 1.0 ? 1 : static_cast<unsigned>(scaled);
}
