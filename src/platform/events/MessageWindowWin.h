#pragma once

#include <windows.h>

// A message-only window of the thread that makes it: how the Win32 loop
// gets a call onto that thread from any thread (Post) and where that
// thread's timers tick (SetTimer on Handle()). Every loop on the thread
// dispatches its messages, the program's own and the modal ones of a
// message box or a dialog alike, which a message posted to the thread
// itself would not survive. Without a display (Wine with no X server) a
// message-only window can still be made, while a window that shows cannot.
//
// Windows only: for the *Win.cpp files of platform/events and ui/.
class TMessageWindow {
public:
    // Gets the window's WM_TIMER and application messages (WM_APP and
    // above), on the owning thread, with the context given here; the system
    // handles the others. It may destroy the TMessageWindow (and whatever
    // owns it): nothing of the object is touched after the call.
    using TProc = void (*)(void* context, UINT message, WPARAM wParam, LPARAM lParam);

    // Throws std::system_error when the window cannot be made.
    TMessageWindow(TProc proc, void* context);
    // On the owning thread. Messages still queued for the window are
    // dropped with it.
    ~TMessageWindow();
    TMessageWindow(const TMessageWindow&) = delete;
    TMessageWindow& operator=(const TMessageWindow&) = delete;

    HWND Handle() const { return m_window; }
    // Any thread, while the object lives. false when the thread's queue
    // has no room left (10000 messages waiting).
    bool Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    TProc m_proc;
    void* m_context;
    HWND m_window = nullptr;
};
