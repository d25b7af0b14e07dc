// The Win32 status window under Wine: its controls against the form's table
// (what the Qt window is held against on Linux, tests/ui/FormTableTest),
// and the window's part in a run: the course shows through it, its Abort
// button and its close end the run, and a voice call's MP3 dialog is modal
// over it and closed with it. The registry is this process's own (HKCU
// redirected to a scratch key); the SMTP server is a port nobody listens
// on: delivery itself is the Linux tests' and the scenarios' business.

#include "mailer/SndMailWin.h"

#include "mailer/SndMailTable.h"
#include "mp3/MP3Encode.h"
#include "platform/events/TestLoop.h"
#include "platform/events/Timer.h"
#include "platform/os/WideText.h"
#include "platform/registry/Registry.h"
#include "support/AudioFixtures.h"
#include "support/Ports.h"
#include "support/WindowTestingWin.h"
#include "ui/ErrorBox.h"
#include "ui/FormWindowWin.h"
#include "ui/Journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace AudioFixtures;

namespace {

const std::string ProductKey = "Software\\Brenvik\\Vantline\\Settings\\";

// This process's top-level window with that caption: the other test
// programs in the prefix, run at the same time, show theirs too.
HWND OwnWindowCaptioned(const wchar_t* caption)
{
    for (HWND window = FindWindowExW(nullptr, nullptr, nullptr, caption); window != nullptr;
         window = FindWindowExW(nullptr, window, nullptr, caption)) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId())
            return window;
    }
    return nullptr;
}

void WriteValue(const std::string& key, const std::string& name, const std::string& value)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(key, true)) << registry.LastError();
    registry.WriteString(name, value);
}

// A run of the window in this process: its settings, the product's delays
// fifty times as fast, and what it journals and boxes.
class SndMailWinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Hive.Redirected()) << "the registry of this process could not be redirected";
        TTimerSource::SetCurrent(&Source);
        SetJournalHook([this](const std::string& kind, const std::string& text) {
            if (kind == "status")
                Statuses.push_back(text);
            else if (kind == "error")
                Errors.push_back(text);
        });
        SetExceptionBoxHook([this](const std::string& text) { Boxes.push_back(text); });
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"Server", "127.0.0.1"},
                 {"Port", std::to_string(UnusedLoopbackPort())},
                 {"User Name", "frontdesk"},
                 {"E-Mail Address", "vantline@example.com"},
                 {"To Address", "owner@example.com\r\ndeputy@example.com"},
                 {"Subject", "New call"},
                 {"Body", "Call from 555-0100 at 10:42."}})
            SetMailValue(name, value);
    }
    void TearDown() override
    {
        TMP3Encode::WaitForAll();
        SetExceptionBoxHook({});
        SetJournalHook({});
        TTimerSource::SetCurrent(nullptr);
    }

    void SetMailValue(const std::string& name, const std::string& value) { WriteValue(MailerKey, name, value); }
    void SetProductValue(const std::string& name, const std::string& value) { WriteValue(ProductKey, name, value); }

    std::unique_ptr<TSndMail> MakeWindow()
    {
        auto window = std::make_unique<TSndMail>();
        SndMail = window.get();
        window->OnClose = [this] { ++Closes; };
        return window;
    }

    // Shows the window and runs the loop until it has closed; watch is
    // asked every few milliseconds meanwhile, from whichever loop runs (the
    // MP3 dialog's modal one too).
    bool RunUntilClosed(TSndMail& window, const std::function<void()>& watch = {})
    {
        static const std::function<void()>* watching = nullptr;
        watching = &watch;
        const UINT_PTR poll = SetTimer(nullptr, 0, 5, [](HWND, UINT, UINT_PTR, DWORD) {
            if (watching != nullptr && *watching)
                (*watching)();
        });
        window.Show();
        const bool closed = Loop.RunUntil([&] { return window.Closing(); }, std::chrono::seconds(60));
        KillTimer(nullptr, poll);
        watching = nullptr;
        return closed;
    }

    TScratchHive Hive;
    TLoopTimerSource Source{50};
    TTestLoop Loop;
    TempDir Dir;
    std::vector<std::string> Statuses, Errors, Boxes;
    int Closes = 0;
};

std::string Text(HWND control)
{
    return TFormWindow::TextOf(control);
}

// The text colour the window gives a control (what it answers the
// control's WM_CTLCOLOR* with).
COLORREF TextColourOf(HWND window, HWND control, UINT message)
{
    HDC dc = CreateCompatibleDC(nullptr);
    SetTextColor(dc, RGB(1, 2, 3));
    SendMessageW(window, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    const COLORREF colour = GetTextColor(dc);
    DeleteDC(dc);
    return colour;
}

LOGFONTW FontOf(HWND control)
{
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font;
}

// Every control of the table is in the window, where the table puts it,
// with its caption (or the call's text), colour, font and cursor.
TEST_F(SndMailWinTest, ControlsAreTheFormsTable)
{
    auto window = MakeWindow();
    window->Show();
    const TFormWindow& form = window->Form();
    EXPECT_EQ(Text(window->Handle()), "Vantline Send Mail");
    RECT client{};
    GetClientRect(window->Handle(), &client);
    EXPECT_EQ(client.right, SndMailTable.Width);
    EXPECT_EQ(client.bottom, SndMailTable.Height);

    // What the call puts in place of the form's texts.
    const std::map<std::string, std::string> shown = {
        {"MailServer", "127.0.0.1"},
        {"UserName", "frontdesk"},
        {"ToLabel", "owner@example.com\r\ndeputy@example.com"},
        {"SubjectLabel", "New call"},
        {"BodyMemo", "Call from 555-0100 at 10:42."},
    };
    for (const TFormControl& c : SndMailTable.Controls) {
        SCOPED_TRACE(c.Name);
        HWND control = form.Control(c.Name);
        if (c.Kind == TControlKind::Panel) {
            EXPECT_EQ(control, nullptr) << "a panel only holds others";
            continue;
        }
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(IsWindowVisible(control));
        const RECT place = form.PlaceOf(control);
        if (c.Has(FormFlag::FillsParent)) {
            // Below its group box's caption, within the box's frame.
            const TFormControl* box = SndMailTable.Find(c.Parent);
            ASSERT_NE(box, nullptr);
            EXPECT_GT(place.top, box->Y + 6);
            EXPECT_GE(place.left, c.X);
            EXPECT_LE(place.right, c.X + c.Width);
            EXPECT_LT(place.bottom, c.Y + c.Height);
            EXPECT_GE(place.right - place.left, c.Width - 2);
        } else {
            EXPECT_EQ(place.left, c.X);
            EXPECT_EQ(place.top, c.Y);
            EXPECT_EQ(place.right - place.left, c.Width);
            EXPECT_EQ(place.bottom - place.top, c.Height);
        }
        const auto call = shown.find(c.Name);
        EXPECT_EQ(Text(control), call != shown.end() ? call->second : std::string(c.Caption));

        if (c.Colour != SystemColour) {
            const UINT message = c.Kind == TControlKind::Edit ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC;
            const COLORREF expected = RGB((c.Colour >> 16) & 0xff, (c.Colour >> 8) & 0xff, c.Colour & 0xff);
            EXPECT_EQ(TextColourOf(window->Handle(), control, message), expected);
        }
        const LOGFONTW font = FontOf(control);
        EXPECT_EQ(-font.lfHeight, c.Font.PixelHeight);
        EXPECT_EQ(font.lfWeight >= FW_BOLD, c.Font.Bold);
    }
    // The form's font stands in where "MS Sans Serif" is not installed;
    // the status label's narrow face likewise.
    const std::string families = SndMailTable.Font.Families;
    EXPECT_NE(families.find(Utf8Text(FontOf(window->Label1).lfFaceName)), std::string::npos);
    EXPECT_NE(std::string(SndMailTable.Find("StatusLabel")->Font.Families)
                  .find(Utf8Text(FontOf(window->StatusLabel).lfFaceName)),
              std::string::npos);

    // The hand over the Abort button.
    EXPECT_TRUE(SendMessageW(window->Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(window->AbortButton),
                             MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
    EXPECT_EQ(GetWindowLongPtrW(window->BodyMemo, GWL_STYLE) & ES_READONLY, ES_READONLY);
}

// Settings the transport cannot use: the course shows its refusal through
// the window, which then closes by itself as after a final failure.
TEST_F(SndMailWinTest, ARefusedRunShowsWhyAndClosesTheWindow)
{
    SetMailValue("Security", "SSL");
    auto window = MakeWindow();
    ASSERT_TRUE(RunUntilClosed(*window));
    EXPECT_EQ(Closes, 1);
    EXPECT_FALSE(IsWindowVisible(window->Handle()));
    EXPECT_EQ(Text(window->StatusLabel), "Mail failed shutting down.");
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Text(window->LastErrorLabel), Errors[0]);
    EXPECT_NE(Errors[0].find("\"Security\""), std::string::npos) << Errors[0];
    EXPECT_EQ(window->Run.ExitStatus(), TExitStatus::SettingsRefused);
}

// The Abort button (a click, as a user's) and the close box end the run;
// the window shows each failed attempt's text meanwhile.
TEST_F(SndMailWinTest, AbortAndTheCloseBoxEndTheRun)
{
    for (const bool byAbort : {true, false}) {
        SCOPED_TRACE(byAbort ? "Abort" : "the close box");
        Statuses.clear();
        Errors.clear();
        Closes = 0;
        auto window = MakeWindow();
        bool pressed = false;
        ASSERT_TRUE(RunUntilClosed(*window, [&] {
            if (pressed || window->Run.FailureCount == 0)
                return;
            pressed = true;
            if (byAbort)
                SendMessageW(window->AbortButton, BM_CLICK, 0, 0);
            else
                SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
        }));
        EXPECT_EQ(Closes, 1);
        EXPECT_FALSE(Errors.empty());
        EXPECT_EQ(Text(window->LastErrorLabel).substr(0, 12), "Socket Error") << Text(window->LastErrorLabel);
        EXPECT_EQ(window->Run.ExitStatus(), TExitStatus::Aborted);
        EXPECT_EQ(Statuses.front(), "Connecting to 127.0.0.1");
    }
}

// A voice call: the MP3 dialog comes up owned by the window, which is
// disabled while it runs; once the MP3 is made the run goes on to its
// attempts. The watchdog ending the run during the MP3 closes the dialog
// with the window, and no MP3 is left.
TEST_F(SndMailWinTest, TheMp3DialogIsModalOverTheWindowAndClosesWithIt)
{
    for (const bool watchdog : {false, true}) {
        SCOPED_TRACE(watchdog ? "the watchdog ends the run" : "the MP3 is made");
        Closes = 0;
        const std::string folder = Dir / (watchdog ? "long" : "short");
        std::filesystem::create_directories(folder);
        const std::string recording = folder + "/msg.wav";
        WriteToneWav(recording, 8000, 1, 16, watchdog ? 600.0 : 2.0, 440);
        SetMailValue("Call Type", "Voice");
        SetMailValue("AttachFile", recording);
        SetProductValue("Attach MP3", "1");
        auto window = MakeWindow();
        HWND dialog = nullptr;
        bool ownerDisabled = false;
        bool skipped = false;
        bool pressed = false;
        ASSERT_TRUE(RunUntilClosed(*window, [&] {
            HWND up = OwnWindowCaptioned(L"Make a MP3 File");
            if (up != nullptr && IsWindowVisible(up) && dialog == nullptr) {
                dialog = up;
                ownerDisabled = !IsWindowEnabled(window->Handle());
                EXPECT_EQ(GetWindow(up, GW_OWNER), window->Handle());
            }
            if (watchdog && dialog != nullptr && !skipped
                && std::filesystem::exists(folder + "/msg.mp3")) {
                skipped = true;
                Source.Skip(1201);
            }
            if (!watchdog && window->Run.FailureCount > 0 && !pressed) {
                pressed = true;
                SendMessageW(window->AbortButton, BM_CLICK, 0, 0);
            }
        }));
        ASSERT_NE(dialog, nullptr) << "no MP3 dialog came up";
        EXPECT_TRUE(ownerDisabled);
        EXPECT_TRUE(IsWindowEnabled(window->Handle()));
        EXPECT_FALSE(IsWindow(dialog) && IsWindowVisible(dialog)) << "the dialog closed with the run";
        if (watchdog) {
            EXPECT_EQ(window->Run.ExitStatus(), TExitStatus::TimedOut);
            EXPECT_NE(Errors.back().find("converted to MP3"), std::string::npos) << Errors.back();
        } else {
            EXPECT_EQ(window->Run.CallNote, " A message was taken and is attached to this email.");
            EXPECT_TRUE(std::filesystem::exists(folder + "/msg.mp3"));
        }
        window.reset();
        EXPECT_FALSE(std::filesystem::exists(folder + "/msg.mp3")) << "the run's MP3 goes with the window";
        EXPECT_TRUE(std::filesystem::exists(recording));
    }
}

} // namespace
