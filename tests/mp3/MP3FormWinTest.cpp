// The Win32 MP3 dialog under Wine: its controls against the form's table
// (what the Qt dialog is held against on Linux, tests/ui/FormTableTest), and
// the scripted cases of the Qt dialog's test that a Win32 dialog can run:
// Start, progress, Abort, Close, the refusal of a file that is no wave, the
// unattended run, the browse buttons and the close with the host. Real jobs
// and the real encoder library; the MP3s are read frame by frame, as no
// decoder runs here.

#include "mp3/MP3FormWin.h"

#include "mp3/MP3Encode.h"
#include "mp3/MP3FormTable.h"
#include "platform/events/TestLoop.h"
#include "platform/events/Timer.h"
#include "platform/os/WideText.h"
#include "support/AudioFixtures.h"
#include "ui/ErrorBox.h"
#include "ui/FormWindowWin.h"
#include "ui/Journal.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace AudioFixtures;

namespace {

// The dialog's two-second delays run in 20 ms.
TLoopTimerSource& FastTimers()
{
    static TLoopTimerSource source(100);
    return source;
}

// The seconds of MPEG-1 Layer III audio in the file (1152 samples a
// frame), read from its frame headers; -1 when it is not one.
double Mp3Seconds(const std::string& path)
{
    static const int Kbits[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int Rates[4] = {44100, 48000, 32000, 0};
    const std::string bytes = ReadFile(path);
    std::size_t at = 0;
    if (bytes.compare(0, 3, "ID3") == 0 && bytes.size() >= 10)
        at = 10 + ((bytes[6] & 0x7f) << 21 | (bytes[7] & 0x7f) << 14 | (bytes[8] & 0x7f) << 7 | (bytes[9] & 0x7f));
    long frames = 0;
    int rate = 0;
    while (at + 4 <= bytes.size()) {
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
        if (b(0) != 0xff || (b(1) & 0xfe) != 0xfa) // sync, MPEG-1, Layer III
            return frames > 0 ? frames * 1152.0 / rate : -1;
        const int kbits = Kbits[b(2) >> 4];
        rate = Rates[(b(2) >> 2) & 3];
        if (kbits == 0 || rate == 0)
            return -1;
        at += 144 * kbits * 1000 / rate + ((b(2) >> 1) & 1);
        ++frames;
    }
    return rate > 0 ? frames * 1152.0 / rate : -1;
}

class MP3FormWinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TTimerSource::SetCurrent(&FastTimers());
        TTMP3Form::SetMessageBoxHook([this](const std::string& caption, const std::string& text) {
            Boxes.emplace_back(caption, text);
        });
        SetExceptionBoxHook([this](const std::string& message) { Errors.push_back(message); });
        SetJournalHook([this](const std::string& kind, const std::string& text) { Journal.emplace_back(kind, text); });
    }

    void TearDown() override
    {
        TMP3Encode::WaitForAll();
        Loop.RunFor(std::chrono::milliseconds(20)); // queued notifications
        TTMP3Form::SetMessageBoxHook({});
        TTMP3Form::SetBrowseHook({});
        SetExceptionBoxHook({});
        SetJournalHook({});
        TMP3Encode::LibraryName = "VANTENC.DLL";
        TTimerSource::SetCurrent(nullptr);
    }

    std::unique_ptr<TTMP3Form> MakeForm(const std::string& wave, const std::string& mp3, int bitrate,
                                        bool unattended, HWND host = nullptr)
    {
        auto form = std::make_unique<TTMP3Form>(host);
        form->WaveName = wave;
        form->Mp3Name = mp3;
        form->Bitrate = bitrate;
        form->Unattended = unattended;
        return form;
    }

    // Shown without a modal run, for tests that look at it while it is open.
    std::unique_ptr<TTMP3Form> ShowForm(const std::string& wave, const std::string& mp3, int bitrate,
                                        bool unattended, HWND host = nullptr)
    {
        std::unique_ptr<TTMP3Form> form = MakeForm(wave, mp3, bitrate, unattended, host);
        form->Show();
        return form;
    }

    static std::string Text(HWND control) { return TFormWindow::TextOf(control); }
    static bool WaitFor(TTestLoop& loop, const std::function<bool()>& condition)
    {
        return loop.RunUntil(condition, std::chrono::seconds(60));
    }

    TTestLoop Loop;
    TempDir Dir;
    std::vector<std::pair<std::string, std::string>> Boxes;
    std::vector<std::string> Errors;
    std::vector<std::pair<std::string, std::string>> Journal;
};

// Runs exec() as the host does, with a safety net: a dialog that does not
// close by itself within two minutes is closed and the test fails. While it
// runs, watch is asked every few milliseconds.
bool ExecUntilClosed(TTMP3Form& form, const std::function<void()>& watch = {})
{
    static TTMP3Form* running = nullptr;
    static std::function<void()> watching;
    static std::chrono::steady_clock::time_point deadline;
    static bool timedOut = false;
    running = &form;
    watching = watch;
    timedOut = false;
    deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    const UINT_PTR poll = SetTimer(nullptr, 0, 5, [](HWND, UINT, UINT_PTR, DWORD) {
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            running->OKButtonClick();
        } else if (watching) {
            watching();
        }
    });
    form.exec();
    KillTimer(nullptr, poll);
    running = nullptr;
    watching = nullptr;
    return !timedOut;
}

int ProgressOf(const TTMP3Form& form)
{
    return static_cast<int>(SendMessageW(form.ProgressBar, PBM_GETPOS, 0, 0));
}

// Every control of the table is in the dialog, where the table puts it,
// with its caption, hint, state and choices, and every caption reads whole.
TEST_F(MP3FormWinTest, ControlsAreTheFormsTable)
{
    std::unique_ptr<TTMP3Form> form = ShowForm("", "", 48, false);
    const TFormWindow& window = form->Form();
    EXPECT_EQ(Text(form->Handle()), MP3FormTable.Caption);
    RECT client{};
    GetClientRect(form->Handle(), &client);
    EXPECT_EQ(client.right, MP3FormTable.Width);
    EXPECT_EQ(client.bottom, MP3FormTable.Height);

    for (const TFormControl& c : MP3FormTable.Controls) {
        SCOPED_TRACE(c.Name);
        HWND control = window.Control(c.Name);
        if (c.Kind == TControlKind::Panel) {
            EXPECT_EQ(control, nullptr) << "a panel only holds others";
            continue;
        }
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(IsWindowVisible(control));
        const RECT place = window.PlaceOf(control);
        if (c.Kind == TControlKind::Label) {
            // A caption wider than its label takes room to its left.
            EXPECT_LE(place.left, c.X);
            EXPECT_EQ(place.right, c.X + c.Width);
        } else {
            EXPECT_EQ(place.left, c.X);
            EXPECT_EQ(place.right - place.left, c.Width);
        }
        EXPECT_EQ(place.top, c.Y);
        EXPECT_EQ(place.bottom - place.top, c.Height);
        if (c.Kind != TControlKind::Edit && c.Kind != TControlKind::ComboBox) {
            EXPECT_EQ(Text(control), c.Caption);
        }
        EXPECT_EQ(window.HintOf(control), c.Hint);
        EXPECT_EQ(!IsWindowEnabled(control), c.Has(FormFlag::Disabled));
        // The caption reads whole in the font the control has.
        if (c.Kind == TControlKind::Label || c.Kind == TControlKind::Button || c.Kind == TControlKind::GroupBox) {
            HDC dc = GetDC(control);
            const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
            const std::wstring caption = WideText(c.Caption);
            SIZE size{};
            GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
            SelectObject(dc, old);
            ReleaseDC(control, dc);
            EXPECT_LE(size.cx, place.right - place.left) << "the caption is clipped";
        }
    }

    std::string items;
    const int count = static_cast<int>(SendMessageW(form->BitrateComboBox, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t item[16] = {};
        SendMessageW(form->BitrateComboBox, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
        items += Utf8Text(item) + "\n";
    }
    EXPECT_EQ(items, MP3FormTable.Find("BitrateComboBox")->Items);
    EXPECT_EQ(Text(form->BitrateComboBox), "48");
    // Every rate whole in the box's edit, not scrolled (":20" for 320).
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(form->BitrateComboBox, &info));
    for (const char* rate : {"32", "112", "320"}) {
        SCOPED_TRACE(rate);
        SetWindowTextW(form->BitrateComboBox, WideText(rate).c_str());
        SendMessageW(info.hwndItem, EM_SETSEL, 0, 0);
        // Not scrolled: the first digit starts inside the edit, at its margin.
        const LRESULT first = SendMessageW(info.hwndItem, EM_POSFROMCHAR, 0, 0);
        EXPECT_GE(static_cast<short>(LOWORD(first)), 0) << "the edit shows its text from the first character";
        const LRESULT last = SendMessageW(info.hwndItem, EM_POSFROMCHAR, std::string(rate).size() - 1, 0);
        RECT edit{};
        GetClientRect(info.hwndItem, &edit);
        EXPECT_LT(static_cast<short>(LOWORD(last)), edit.right) << "the last digit lies inside the edit";
    }
    PBRANGE range{};
    SendMessageW(form->ProgressBar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 100);
    EXPECT_EQ(form->Timer1.Interval(), 0u) << "attended: no timer";
    form->OKButtonClick();
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
}

TEST_F(MP3FormWinTest, StartIsEnabledOnlyWhenBothEditsHoldMoreThanBlanks)
{
    const struct {
        const char* input;
        const char* output;
        bool enabled;
    } cases[] = {
        {"", "", false},       {"a.wav", "", false}, {"", "a.mp3", false},          {"   ", "a.mp3", false},
        {"a.wav", "\t ", false}, {"a.wav", "a.mp3", true}, {"  x  ", "!", true}, {"\xc3\xa9", "\xc3\xa9", true},
    };
    std::unique_ptr<TTMP3Form> form = ShowForm("", "", 48, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + "|" + c.output);
        // Typed into the edits: their change notifications run EditsChange.
        SetWindowTextW(form->InputFileName, WideText(c.input).c_str());
        SetWindowTextW(form->OutputFileName, WideText(c.output).c_str());
        EXPECT_EQ(IsWindowEnabled(form->EncodeButton) != FALSE, c.enabled);
    }
}

TEST_F(MP3FormWinTest, UnattendedRunEncodesAndClosesByItself)
{
    WriteToneWav(Dir / "msg.wav", 32000, 1, 16, 2.0, 440);
    std::unique_ptr<TTMP3Form> form = MakeForm(Dir / "msg.wav", Dir / "msg.mp3", 48, true);
    ASSERT_TRUE(ExecUntilClosed(*form)) << "the dialog did not close by itself";
    EXPECT_FALSE(form->Aborted);
    EXPECT_EQ(form->Outcome, TTMP3Form::TJobOutcome::Done);
    EXPECT_EQ(Text(form->MsgLabel), "Done");
    EXPECT_EQ(ProgressOf(*form), 100);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_TRUE(Errors.empty());
    EXPECT_NEAR(Mp3Seconds(Dir / "msg.mp3"), 2.0, 0.15);
}

// Stopped at its first progress while the dialog runs modally: by Abort
// (Aborted, the dialog closes) or by Close (not Aborted, "Closed before the
// MP3 file was finished"); either way the job stops early, and what it
// wrote so far is left for the host to deal with.
TEST_F(MP3FormWinTest, AbortOrCloseDuringARunStopsTheJob)
{
    WriteToneWav(Dir / "long.wav", 32000, 1, 16, 120.0, 440);
    for (const bool byAbort : {true, false}) {
        SCOPED_TRACE(byAbort ? "Abort" : "Close");
        std::filesystem::remove(Dir / "long.mp3");
        std::unique_ptr<TTMP3Form> form = MakeForm(Dir / "long.wav", Dir / "long.mp3", 48, false);
        TTMP3Form* f = form.get();
        bool pressed = false;
        bool startPressed = false;
        ASSERT_TRUE(ExecUntilClosed(*form, [&] {
            if (!startPressed) {
                startPressed = true;
                SendMessageW(f->EncodeButton, BM_CLICK, 0, 0); // a user's click
                EXPECT_EQ(Text(f->EncodeButton), "Abort");
            } else if (!pressed && ProgressOf(*f) > 0 && f->Job) {
                pressed = true;
                SendMessageW(byAbort ? f->EncodeButton : f->OKButton, BM_CLICK, 0, 0);
            }
        }));
        ASSERT_TRUE(pressed);
        EXPECT_EQ(form->Aborted, byAbort);
        EXPECT_EQ(form->Outcome, byAbort ? TTMP3Form::TJobOutcome::Aborted : TTMP3Form::TJobOutcome::Stopped);
        EXPECT_EQ(form->ErrorText, byAbort ? "" : "Closed before the MP3 file was finished");
        TMP3Encode::WaitForAll();
        EXPECT_LT(Mp3Seconds(Dir / "long.mp3"), 100.0) << "the job stopped early";
        EXPECT_TRUE(Boxes.empty()) << "nothing arrives after the stop";
    }
}

TEST_F(MP3FormWinTest, AttendedFailureShowsTheReasonAndStaysOpen)
{
    std::unique_ptr<TTMP3Form> form = ShowForm(Dir / "missing.wav", Dir / "out.mp3", 48, false);
    form->EncodeButtonClick();
    ASSERT_TRUE(WaitFor(Loop, [&] { return !Text(form->MsgLabel).empty(); }));
    const std::string prefix = "Error opening wave file.\r\nReason: ";
    const std::string shown = Text(form->MsgLabel);
    EXPECT_EQ(shown.substr(0, prefix.size()), prefix);
    EXPECT_GT(shown.size(), prefix.size()) << "the system's reason follows";
    EXPECT_EQ(Text(form->EncodeButton), "Encode");
    EXPECT_EQ(form->Form().HintOf(form->EncodeButton), "Make the MP3 File");
    EXPECT_FALSE(form->Job);
    using Box = std::pair<std::string, std::string>;
    EXPECT_EQ(Boxes, (std::vector<Box>{{" ", "Error creating MP3 file"}}));
    EXPECT_EQ(form->Timer1.Interval(), 0u) << "waits for the user";
    Loop.RunFor(std::chrono::milliseconds(100)); // five times the scaled close delay
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
}

// A file that is no recording at all: refused before the encoder sees it,
// with no MP3 left; unattended, the dialog then closes by itself.
TEST_F(MP3FormWinTest, AFileThatIsNotAWaveIsRefused)
{
    const std::string text = Dir.Write("notes.txt", "not audio\n");
    for (const bool unattended : {false, true}) {
        SCOPED_TRACE(unattended ? "unattended" : "attended");
        Boxes.clear();
        std::unique_ptr<TTMP3Form> form = ShowForm(text, Dir / "notes.mp3", 48, unattended);
        if (!unattended)
            form->EncodeButtonClick();
        ASSERT_TRUE(WaitFor(Loop, [&] { return !Text(form->MsgLabel).empty(); }));
        EXPECT_EQ(Text(form->MsgLabel), "Error converting wave file.\r\nReason: " + text + " is a corrupt wave file");
        EXPECT_EQ(form->Outcome, TTMP3Form::TJobOutcome::Failed);
        EXPECT_FALSE(std::filesystem::exists(Dir / "notes.mp3"));
        if (unattended) {
            EXPECT_TRUE(Boxes.empty());
            ASSERT_TRUE(WaitFor(Loop, [&] { return form->Closed(); })) << "the dialog did not close by itself";
            EXPECT_FALSE(IsWindowVisible(form->Handle()));
        } else {
            using Box = std::pair<std::string, std::string>;
            EXPECT_EQ(Boxes, (std::vector<Box>{{" ", "Error creating MP3 file"}}));
        }
    }
}

TEST_F(MP3FormWinTest, UnattendedFailureClosesByItselfWithTheReason)
{
    TMP3Encode::LibraryName = "NOSUCH.DLL";
    WriteToneWav(Dir / "in.wav", 32000, 1, 16, 0.1, 440);
    std::unique_ptr<TTMP3Form> form = MakeForm(Dir / "in.wav", Dir / "out.mp3", 48, true);
    ASSERT_TRUE(ExecUntilClosed(*form)) << "the dialog did not close by itself";
    EXPECT_FALSE(form->Aborted);
    EXPECT_EQ(form->ErrorText, "Error loading VANTENC.DLL");
    EXPECT_EQ(Journal, (std::vector<std::pair<std::string, std::string>>{{"error", "Error loading VANTENC.DLL"}}));
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(MP3FormWinTest, BrowsersPickFilesAndDeriveTheMp3Name)
{
    const std::string rec = Dir / "rec";
    std::filesystem::create_directory(rec);
    std::unique_ptr<TTMP3Form> form = ShowForm(rec + "/first.wav", Dir / "first.mp3", 48, false);
    std::vector<TTMP3Form::TBrowse> asked;
    std::optional<std::string> answer;
    TTMP3Form::SetBrowseHook([&](const TTMP3Form::TBrowse& request) {
        asked.push_back(request);
        return answer;
    });

    answer = rec + "/msg.old.wav";
    SendMessageW(form->BrowseButton, BM_CLICK, 0, 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Title, "Pick a wave file");
    EXPECT_EQ(asked[0].Filter, "Wave Files (*.wav)|*.wav");
    EXPECT_EQ(asked[0].Directory, rec + "/");
    EXPECT_EQ(asked[0].FileName, "first.wav");
    EXPECT_FALSE(asked[0].ConfirmsOverwrite);
    EXPECT_EQ(Text(form->InputFileName), rec + "/msg.old.wav");
    EXPECT_EQ(Text(form->OutputFileName), rec + "/msg.old.mp3");

    answer.reset(); // Cancel changes nothing
    form->BrowseFilesClick();
    EXPECT_EQ(Text(form->InputFileName), rec + "/msg.old.wav");

    answer = Dir / "other.mp3";
    SendMessageW(form->BrowseMP3Files, BM_CLICK, 0, 0);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].Filter, "MP3 Files (*.mp3)|*.mp3");
    EXPECT_EQ(asked[2].FileName, "msg.old.mp3");
    EXPECT_TRUE(asked[2].ConfirmsOverwrite);
    EXPECT_EQ(Text(form->OutputFileName), Dir / "other.mp3");
    EXPECT_EQ(Text(form->InputFileName), rec + "/msg.old.wav");
    EXPECT_EQ(form->OutputFileBytes(), Dir / "other.mp3");
}

// Modal over its host, which it disables meanwhile, and closed with it.
TEST_F(MP3FormWinTest, ModalOverItsHostAndClosedWithIt)
{
    HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    std::unique_ptr<TTMP3Form> form = MakeForm("", "", 48, false, host);
    bool disabled = false;
    bool owned = false;
    ASSERT_TRUE(ExecUntilClosed(*form, [&] {
        if (host == nullptr)
            return;
        disabled = !IsWindowEnabled(host);
        owned = GetWindow(form->Handle(), GW_OWNER) == host;
        DestroyWindow(host);
        host = nullptr;
    }));
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(owned);
    EXPECT_TRUE(form->Closed());
    EXPECT_EQ(form->Outcome, TTMP3Form::TJobOutcome::None);
}

// The program's loop being told to end (the mailer's window closing) ends
// the modal run too, closing the dialog, and the loop outside still hears it.
TEST_F(MP3FormWinTest, TheEndOfTheProgramsLoopEndsTheModalRun)
{
    std::unique_ptr<TTMP3Form> form = MakeForm("", "", 48, false);
    bool posted = false;
    ASSERT_TRUE(ExecUntilClosed(*form, [&] {
        if (!posted) {
            posted = true;
            PostQuitMessage(7);
        }
    }));
    EXPECT_TRUE(form->Closed());
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 7u);
}

} // namespace
