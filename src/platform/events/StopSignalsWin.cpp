#include "platform/events/StopSignals.h"

#include "platform/events/MessageWindowWin.h"

#include <atomic>
#include <cassert>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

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

constexpr wchar_t SessionClassName[] = L"VlSessionWatch";

// The end of the session for a program without a console: a hidden
// top-level window (a message-only window gets no broadcast) on a thread of
// its own, so that its answer to WM_ENDSESSION can wait while the owning
// thread's loop ends the program.
class TSessionWatch {
public:
    // Without a window (no desktop) the watch does nothing.
    TSessionWatch();
    // Joins the thread, unless it holds a WM_ENDSESSION back: the program
    // is then on its way out, and the thread ends with the process (or
    // after the hold).
    ~TSessionWatch();
    TSessionWatch(const TSessionWatch&) = delete;
    TSessionWatch& operator=(const TSessionWatch&) = delete;

private:
    // Kept by the thread as well: it may outlive the watch.
    struct TShared {
        std::mutex Lock;
        bool Closing = false; // the watch is going: a session's end is no longer answered
        bool Holding = false; // an answer to WM_ENDSESSION is held back
    };

    static void Run(std::shared_ptr<TShared> shared, std::promise<HWND> made);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT EndSession(TShared& shared, LPARAM how);

    std::shared_ptr<TShared> m_shared = std::make_shared<TShared>();
    HWND m_window = nullptr;
    std::thread m_thread;
};

TSessionWatch::TSessionWatch()
{
    std::promise<HWND> made;
    std::future<HWND> window = made.get_future();
    m_thread = std::thread(&TSessionWatch::Run, m_shared, std::move(made));
    m_window = window.get();
    if (m_window == nullptr)
        m_thread.join();
}

TSessionWatch::~TSessionWatch()
{
    if (m_window == nullptr)
        return;
    bool holding = false;
    {
        const std::lock_guard lock(m_shared->Lock);
        m_shared->Closing = true;
        holding = m_shared->Holding;
    }
    PostMessageW(m_window, WM_CLOSE, 0, 0);
    if (holding)
        m_thread.detach();
    else
        m_thread.join();
}

void TSessionWatch::Run(std::shared_ptr<TShared> shared, std::promise<HWND> made)
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &TSessionWatch::WindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = SessionClassName;
        RegisterClassExW(&windowClass);
    });
    // Never shown: the session's messages reach hidden windows too.
    const HWND window = CreateWindowExW(0, SessionClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    if (window != nullptr)
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shared.get()));
    made.set_value(window);
    if (window == nullptr)
        return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
}

LRESULT CALLBACK TSessionWatch::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* const shared = reinterpret_cast<TShared*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_QUERYENDSESSION:
        // The session may end: a run is cut as a stop signal cuts it, not
        // kept going against the user's logoff.
        return TRUE;
    case WM_ENDSESSION:
        // FALSE: the end was called off (another program refused it).
        if (wParam == FALSE || shared == nullptr)
            return 0;
        return EndSession(*shared, lParam);
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT TSessionWatch::EndSession(TShared& shared, LPARAM how)
{
    {
        const std::lock_guard lock(shared.Lock);
        if (shared.Closing)
            return 0;
        shared.Holding = true;
    }
    const int end = (how & ENDSESSION_CLOSEAPP) != 0 ? TStopSignals::SessionCloseApp
                    : (how & ENDSESSION_LOGOFF) != 0 ? TStopSignals::SessionLogoff
                                                     : TStopSignals::SessionShutdown;
    if (const HWND owner = Window.load(); owner != nullptr)
        PostMessageW(owner, StopMessage, static_cast<WPARAM>(end), 0);
    // Once this returns the system may end the process: the program's own
    // end (its clean-up, its exit status) comes first.
    Sleep(TStopSignals::HoldSessionEnd);
    const std::lock_guard lock(shared.Lock);
    shared.Holding = false;
    return 0;
}

} // namespace

struct TStopSignals::TState {
    static void OnMessage(void* context, UINT message, WPARAM wParam, LPARAM);

    THandler OnSignal;
    std::unique_ptr<TMessageWindow> Window;
    std::unique_ptr<TSessionWatch> Session;
};

TStopSignals::TStopSignals(THandler onSignal) : m_state(std::make_unique<TState>())
{
    m_state->OnSignal = std::move(onSignal);
    assert(Window.load() == nullptr && "one TStopSignals at a time");
    m_state->Window = std::make_unique<TMessageWindow>(&TState::OnMessage, m_state.get());
    // The watch's thread: std::system_error when it cannot be started.
    m_state->Session = std::make_unique<TSessionWatch>();
    Window.store(m_state->Window->Handle());
    if (!SetConsoleCtrlHandler(&OnConsoleEvent, TRUE)) {
        const DWORD error = GetLastError();
        Window.store(nullptr);
        throw std::system_error(static_cast<int>(error), std::system_category(), "SetConsoleCtrlHandler");
    }
}

TStopSignals::~TStopSignals()
{
    m_state->Session.reset();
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
    case SessionLogoff:
        return "Logoff (WM_ENDSESSION)";
    case SessionShutdown:
        return "Shutdown (WM_ENDSESSION)";
    case SessionCloseApp:
        return "Close request (WM_ENDSESSION)";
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
