#include "ui/UiSystem.h"

#include "platform/events/MessageWindowWin.h"
#include "ui/DisplayTextWin.h"

#include <windows.h>

#include <deque>
#include <exception>
#include <memory>
#include <string>

namespace {

constexpr UINT BoxMessage = WM_APP;

// The boxes still to be shown, and the window whose message opens them
// from the loop, so that the caller is not held up by the box's own modal
// loop. UI thread only.
struct TBoxes {
    std::deque<std::wstring> Waiting;
    bool Showing = false;
    std::unique_ptr<TMessageWindow> Window;
};

TBoxes& Boxes()
{
    static TBoxes boxes;
    return boxes;
}

// The program's name, as its file has it without ".exe".
std::wstring Caption()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return L"vlmail";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    const std::size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0)
        name.resize(dot);
    return name;
}

void OnMessage(void*, UINT message, WPARAM, LPARAM)
{
    TBoxes& boxes = Boxes();
    // A box already open shows the next ones once it is dismissed.
    if (message != BoxMessage || boxes.Showing)
        return;
    boxes.Showing = true;
    while (!boxes.Waiting.empty()) {
        const std::wstring text = std::move(boxes.Waiting.front());
        boxes.Waiting.pop_front();
        // Task-modal without an owner: every window of the thread is
        // disabled while the box is up, as an application-modal box.
        MessageBoxW(nullptr, text.c_str(), Caption().c_str(), MB_ICONERROR | MB_OK | MB_TASKMODAL);
    }
    boxes.Showing = false;
}

} // namespace

void ShowErrorBoxNow(const std::string& message)
{
    TBoxes& boxes = Boxes();
    try {
        if (!boxes.Window)
            boxes.Window = std::make_unique<TMessageWindow>(&OnMessage, nullptr);
    } catch (const std::exception&) {
        return; // the journal has the line; there is nothing to show a box with
    }
    boxes.Waiting.push_back(ForDisplay(message));
    boxes.Window->Post(BoxMessage);
}
