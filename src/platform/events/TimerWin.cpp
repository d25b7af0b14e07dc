#include "platform/events/Timer.h"

#include "platform/events/MessageWindowWin.h"

#include <cassert>
#include <map>
#include <memory>
#include <system_error>

// Each armed TTimer is a SetTimer timer of one message-only window, made by
// the first Arm on the thread that arms them; its WM_TIMER messages come
// from whatever loop runs there, a modal one's included. Every Arm takes a
// new timer id: a tick the system had already queued for an id that was
// restarted, stopped or forgotten finds no timer and is dropped, so a
// restarted interval always counts from the restart.
struct TLoopTimerSource::TTimers {
    static void OnMessage(void* context, UINT message, WPARAM wParam, LPARAM lParam);
    void Stop(TTimer& timer);

    std::unique_ptr<TMessageWindow> Window;
    DWORD Thread = 0;
    UINT_PTR NextId = 1;
    std::map<TTimer*, UINT_PTR> IdOf;
    std::map<UINT_PTR, TTimer*> TimerOf;
};

TLoopTimerSource::TTimersPtr TLoopTimerSource::NewTimers()
{
    return TTimersPtr(new TTimers);
}

void TLoopTimerSource::TTimersDelete::operator()(TTimers* timers) const
{
    // The window takes its timers with it.
    delete timers;
}

void TLoopTimerSource::Arm(TTimer& timer, unsigned milliseconds)
{
    TTimers& timers = *m_timers;
    if (!timers.Window) {
        timers.Window = std::make_unique<TMessageWindow>(&TTimers::OnMessage, &timers);
        timers.Thread = GetCurrentThreadId();
    }
    assert(timers.Thread == GetCurrentThreadId() && "a source's timers are armed on one thread");
    timers.Stop(timer);
    const UINT_PTR id = timers.NextId++;
    // SetTimer raises an interval below its minimum (10 ms) to it.
    if (SetTimer(timers.Window->Handle(), id, LoopInterval(milliseconds), nullptr) == 0)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "SetTimer");
    timers.IdOf[&timer] = id;
    timers.TimerOf[id] = &timer;
}

void TLoopTimerSource::Disarm(TTimer& timer)
{
    m_timers->Stop(timer);
}

void TLoopTimerSource::Forget(TTimer& timer)
{
    m_timers->Stop(timer);
}

void TLoopTimerSource::TTimers::Stop(TTimer& timer)
{
    const auto it = IdOf.find(&timer);
    if (it == IdOf.end())
        return;
    KillTimer(Window->Handle(), it->second);
    TimerOf.erase(it->second);
    IdOf.erase(it);
}

void TLoopTimerSource::TTimers::OnMessage(void* context, UINT message, WPARAM wParam, LPARAM)
{
    if (message != WM_TIMER)
        return;
    auto& timers = *static_cast<TTimers*>(context);
    const auto it = timers.TimerOf.find(wParam);
    // The handler may restart, stop or destroy its timer, or the source.
    if (it != timers.TimerOf.end())
        it->second->Fire();
}
