// The standard error box on Windows: a message box opened from the loop,
// not inside the caller, with the program's name and the text.

#include "ui/ErrorBox.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/events/TestLoop.h"
#include "platform/os/WideText.h"
#include "ui/Journal.h"

namespace {

struct TBox {
    std::string Caption;
    std::string Text; // the box's static texts, joined
};

BOOL CALLBACK CollectText(HWND child, LPARAM context)
{
    wchar_t name[16] = {};
    GetClassNameW(child, name, 16);
    if (std::wstring(name) == L"Static") {
        wchar_t text[512] = {};
        GetWindowTextW(child, text, 512);
        static_cast<std::string*>(reinterpret_cast<void*>(context))->append(Utf8Text(text));
    }
    return TRUE;
}

// The message boxes of this thread that show now; closes them.
BOOL CALLBACK TakeBox(HWND window, LPARAM context)
{
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) != L"#32770" || !IsWindowVisible(window))
        return TRUE;
    TBox box;
    wchar_t caption[256] = {};
    GetWindowTextW(window, caption, 256);
    box.Caption = Utf8Text(caption);
    EnumChildWindows(window, &CollectText, reinterpret_cast<LPARAM>(&box.Text));
    reinterpret_cast<std::vector<TBox>*>(context)->push_back(box);
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

std::vector<TBox> TakeBoxes()
{
    std::vector<TBox> boxes;
    EnumThreadWindows(GetCurrentThreadId(), &TakeBox, reinterpret_cast<LPARAM>(&boxes));
    return boxes;
}

// What the poll took; it runs from the boxes' own modal loops too.
std::vector<TBox> Shown;

void CALLBACK PollBoxes(HWND, UINT, UINT_PTR, DWORD)
{
    for (const TBox& box : TakeBoxes())
        Shown.push_back(box);
}

TEST(ErrorBoxWin, BoxesOpenFromTheLoopOneAfterTheOther)
{
    TTestLoop loop;
    std::vector<std::string> journal;
    SetJournalHook([&](const std::string& kind, const std::string& text) { journal.push_back(kind + ": " + text); });
    ShowExceptionBox("Error opening wave file.\rReason: gone");
    ShowExceptionBox("Gr\xc3\xbc\xc3\x9f \xe2\x82\xac");
    SetJournalHook({});
    EXPECT_TRUE(TakeBoxes().empty()) << "the caller was held up by the box";
    EXPECT_EQ(journal, (std::vector<std::string>{"error: Error opening wave file.\rReason: gone",
                                                 "error: Gr\xc3\xbc\xc3\x9f \xe2\x82\xac"}));

    const UINT_PTR poll = SetTimer(nullptr, 0, 10, &PollBoxes);
    const bool both = loop.RunUntil([&] { return Shown.size() >= 2; });
    KillTimer(nullptr, poll);
    const std::vector<TBox> shown = Shown;
    ASSERT_TRUE(both) << shown.size() << " boxes shown";
    EXPECT_EQ(shown[0].Caption, "ErrorBoxWinTest");
    EXPECT_EQ(shown[0].Text, "Error opening wave file.\r\nReason: gone");
    EXPECT_EQ(shown[1].Text, "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac");
}

} // namespace
