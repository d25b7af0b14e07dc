#include "platform/events/TestLoop.h"

#include <windows.h>

#include <string>

namespace {

// The modal loop of RunModalUntil: what its poll asks.
struct TModal {
    const std::function<bool()>* Done = nullptr;
    std::chrono::steady_clock::time_point Deadline;
};
TModal Modal;

BOOL CALLBACK CloseMessageBox(HWND window, LPARAM)
{
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) == L"#32770")
        PostMessageW(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

void CALLBACK PollModal(HWND, UINT, UINT_PTR, DWORD)
{
    if (Modal.Done == nullptr)
        return;
    if ((*Modal.Done)() || std::chrono::steady_clock::now() >= Modal.Deadline)
        EnumThreadWindows(GetCurrentThreadId(), &CloseMessageBox, 0);
}

} // namespace

struct TTestLoop::TState {};

TTestLoop::TTestLoop() = default;

TTestLoop::~TTestLoop() = default;

bool TTestLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A thread timer, so that the wait for the next message ends now and then.
    const UINT_PTR poll = SetTimer(nullptr, 0, 2, nullptr);
    MSG message;
    while (!done() && std::chrono::steady_clock::now() < deadline && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    KillTimer(nullptr, poll);
    return done();
}

void TTestLoop::RunFor(std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    RunUntil([end] { return std::chrono::steady_clock::now() >= end; }, time + std::chrono::seconds(1));
}

bool TTestLoop::RunModalUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    Modal.Done = &done;
    Modal.Deadline = std::chrono::steady_clock::now() + limit;
    const UINT_PTR poll = SetTimer(nullptr, 0, 2, &PollModal);
    const int answer = MessageBoxW(nullptr, L"A modal loop of the test", L"TestLoop", MB_OK | MB_TASKMODAL);
    KillTimer(nullptr, poll);
    Modal.Done = nullptr;
    return answer != 0 && done();
}
