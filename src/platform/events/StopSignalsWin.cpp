#include "platform/events/StopSignals.h"

#include "platform/events/MessageWindowWin.h"

#include <atomic>
#include <cassert>
#include <system_error>

namespace {

constexpr UINT StopMessage = WM_APP;

// The owning thread's window, for the handler. Set while a TStopSignals lives.
std::atomic<HWND> Window{nullptr};

// The system calls this on a thread of its own. It only posts: the stop is
// the owning thread's to carry out. Ctrl-C and Ctrl-Break are then handled
// and the program goes on; after a closed console, a logoff or a shutdown
// the system ends the process as soon as the handler returns, so the
// handler does not return: the process ends when the run has cleaned up and
// the program returns from main, or when the system's own limit for the
// event runs out.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    const HWND window = Window.load();
    if (window == nullptr)
        return FALSE; // the next handler (the system's: end the process)
    PostMessageW(window, StopMessage, event, 0);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

} // namespace

struct TStopSignals::TState {
    static void OnMessage(void* context, UINT message, WPARAM wParam, LPARAM);

    THandler OnSignal;
    std::unique_ptr<TMessageWindow> Window;
};

TStopSignals::TStopSignals(THandler onSignal) : m_state(std::make_unique<TState>())
{
    m_state->OnSignal = std::move(onSignal);
    assert(Window.load() == nullptr && "one TStopSignals at a time");
    m_state->Window = std::make_unique<TMessageWindow>(&TState::OnMessage, m_state.get());
    Window.store(m_state->Window->Handle());
    if (!SetConsoleCtrlHandler(&OnConsoleEvent, TRUE)) {
        const DWORD error = GetLastError();
        Window.store(nullptr);
        throw std::system_error(static_cast<int>(error), std::system_category(), "SetConsoleCtrlHandler");
    }
}

TStopSignals::~TStopSignals()
{
    SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
    // A handler already running posts to a window that is gone: dropped.
    Window.store(nullptr);
}

std::string TStopSignals::Name(int signal)
{
    switch (signal) {
    case CTRL_C_EVENT:
        return "CTRL_C_EVENT";
    case CTRL_BREAK_EVENT:
        return "CTRL_BREAK_EVENT";
    case CTRL_CLOSE_EVENT:
        return "CTRL_CLOSE_EVENT";
    case CTRL_LOGOFF_EVENT:
        return "CTRL_LOGOFF_EVENT";
    case CTRL_SHUTDOWN_EVENT:
        return "CTRL_SHUTDOWN_EVENT";
    default:
        return "console event " + std::to_string(signal);
    }
}

void TStopSignals::TState::OnMessage(void* context, UINT message, WPARAM wParam, LPARAM)
{
    if (message != StopMessage)
        return;
    // Nothing of this object is touched once the handler has run: it may end it.
    const THandler onSignal = static_cast<TState*>(context)->OnSignal;
    onSignal(static_cast<int>(wParam));
}
