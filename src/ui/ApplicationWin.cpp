#include "ui/Application.h"

#include "platform/events/MessageWindowWin.h"
#include "ui/Journal.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr UINT FreeMessage = WM_APP;
// The class of the system's dialogs (CreateDialog, DialogBox, message boxes).
constexpr ULONG_PTR DialogClassAtom = 0x8002;

// What FreeLater keeps for the main thread's loop. Main thread only.
struct TFrees {
    static void OnMessage(void* context, UINT message, WPARAM, LPARAM);
    void RunAll();

    std::vector<std::function<void()>> Waiting;
    bool Posted = false;
    std::unique_ptr<TMessageWindow> Window;
};

TFrees& Frees()
{
    static TFrees frees;
    return frees;
}

void TFrees::OnMessage(void* context, UINT message, WPARAM, LPARAM)
{
    if (message == FreeMessage)
        static_cast<TFrees*>(context)->RunAll();
}

void TFrees::RunAll()
{
    Posted = false;
    // A free may ask for more; those wait for the next round.
    std::vector<std::function<void()>> now;
    now.swap(Waiting);
    for (const std::function<void()>& free : now)
        free();
}

// Under Wine without a display only message-only windows can be made; a
// window that could show fails without a reason (GetLastError 0).
bool CanMakeWindows(DWORD& error)
{
    SetLastError(0);
    const HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    error = GetLastError();
    if (probe == nullptr)
        return false;
    DestroyWindow(probe);
    return true;
}

// The window a dialog key belongs to: the top-level window of message's
// target when that is a dialog, or a window that asked for dialog keys.
HWND DialogOf(const MSG& message)
{
    if (message.hwnd == nullptr || message.message < WM_KEYFIRST || message.message > WM_KEYLAST)
        return nullptr;
    const HWND root = GetAncestor(message.hwnd, GA_ROOT);
    if (root == nullptr)
        return nullptr;
    if (GetClassLongPtrW(root, GCW_ATOM) == DialogClassAtom ||
        (GetWindowLongPtrW(root, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) != 0)
        return root;
    return nullptr;
}

} // namespace

struct TApplication::TState {};

TApplication::TApplication(int&, char**, int startUpFailure) : m_state(std::make_unique<TState>())
{
    DWORD error = 0;
    if (!CanMakeWindows(error)) {
        std::string reason = "No window can be made here: there is no desktop to show one on";
        if (error != 0)
            reason += " (error " + std::to_string(error) + ")";
        WriteJournal("windows", reason + ".");
        WriteJournal("error", "The program could not start.");
        std::_Exit(startUpFailure); // nothing to clean up yet
    }
    // The common controls the windows use (the progress bar among them).
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES | ICC_TAB_CLASSES;
    InitCommonControlsEx(&controls);
}

TApplication::~TApplication() = default;

void TApplication::Exec()
{
    MSG message;
    // 0 is WM_QUIT; -1 only for a bad argument.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (const HWND dialog = DialogOf(message); dialog != nullptr && IsDialogMessageW(dialog, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void TApplication::Quit()
{
    PostQuitMessage(0);
}

void TApplication::FreeLater(std::function<void()> free)
{
    TFrees& frees = Frees();
    if (!frees.Window)
        frees.Window = std::make_unique<TMessageWindow>(&TFrees::OnMessage, &frees);
    frees.Waiting.push_back(std::move(free));
    if (!frees.Posted)
        frees.Posted = frees.Window->Post(FreeMessage);
}

void TApplication::FreeClosedWindows()
{
    Frees().RunAll();
}
