#include "platform/events/MessageWindowWin.h"

#include <mutex>
#include <system_error>

namespace {

constexpr wchar_t ClassName[] = L"VlMessageWindow";

} // namespace

TMessageWindow::TMessageWindow(TProc proc, void* context) : m_proc(proc), m_context(context)
{
    // A class that cannot be registered shows as the window's failure below.
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &TMessageWindow::WindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = ClassName;
        RegisterClassExW(&windowClass);
    });
    m_window = CreateWindowExW(0, ClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (m_window == nullptr)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateWindowExW");
    // Set after creation: the messages of the creation itself need no owner.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TMessageWindow::~TMessageWindow()
{
    // The messages of the destruction reach nobody.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
}

bool TMessageWindow::Post(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return PostMessageW(m_window, message, wParam, lParam) != 0;
}

LRESULT CALLBACK TMessageWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto* self = reinterpret_cast<const TMessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || (message != WM_TIMER && message < WM_APP))
        return DefWindowProcW(window, message, wParam, lParam);
    // Copied out first: the call may free self.
    const TProc proc = self->m_proc;
    void* const context = self->m_context;
    proc(context, message, wParam, lParam);
    return 0;
}
