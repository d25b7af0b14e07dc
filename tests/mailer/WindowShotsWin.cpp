// Shows the two Win32 windows side by side with the texts of the Qt
// windows' screenshots (tests/mailer/SndMail-setting-up.png and
// tests/mp3/MP3Form-alone-offscreen.png of the Linux build), for
// window_shots.py to take from the screen:
//
//     WindowShotsWin.exe READY DONE
//
// Once both are shown it writes READY: one line per window and per control
// window_shots.py looks at, "name left top right bottom" in screen pixels;
// then it runs until the file DONE exists.

#include "mailer/SndMailWin.h"
#include "mp3/MP3FormWin.h"
#include "platform/events/Timer.h"
#include "platform/registry/Registry.h"
#include "settings/MailerKey.h"
#include "support/WindowTestingWin.h"
#include "ui/FormWindowWin.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Timers that never run out: the window keeps showing "Setting up".
class TStillTime : public TTimerSource {
public:
    uint32_t NowSeconds() override { return 1'700'000'000; }
    void Arm(TTimer&, unsigned) override {}
    void Disarm(TTimer&) override {}
    void Forget(TTimer&) override {}
};

void WriteRect(std::ofstream& out, const std::string& name, HWND window)
{
    RECT place{};
    GetWindowRect(window, &place);
    out << name << ' ' << place.left << ' ' << place.top << ' ' << place.right << ' ' << place.bottom << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: WindowShotsWin READY DONE\n";
        return 64;
    }
    const TScratchHive hive;
    if (!hive.Redirected()) {
        std::cerr << "WindowShotsWin: the registry of this process could not be redirected\n";
        return 1;
    }
    TRegistry registry;
    if (!registry.OpenKey(MailerKey, true))
        return 1;
    registry.WriteString("Server", "127.0.0.1");
    registry.WriteString("User Name", "frontdesk");
    registry.WriteString("To Address", "owner@example.com\r\ndeputy@example.com");
    registry.WriteString("Subject", "New call");
    registry.WriteString("Body", "Call from 555-0100 at 10:42.");
    registry.CloseKey();

    TStillTime stillTime;
    TTimerSource::SetCurrent(&stillTime);
    {
        TSndMail mail;
        SetWindowPos(mail.Handle(), nullptr, 16, 16, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        mail.Show();

        TTMP3Form mp3;
        mp3.WaveName = "C:\\rec\\in.wav";
        mp3.Mp3Name = "C:\\rec\\in.mp3";
        mp3.Bitrate = 320;
        RECT beside{};
        GetWindowRect(mail.Handle(), &beside);
        SetWindowPos(mp3.Handle(), nullptr, beside.right + 16, 16, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        mp3.Show();
        SetWindowTextW(mp3.MsgLabel, L"Done");

        {
            std::ofstream ready(std::string(argv[1]) + ".part");
            WriteRect(ready, "SndMail", mail.Handle());
            WriteRect(ready, "SndMail.Label1", mail.Label1);
            WriteRect(ready, "SndMail.MailServer", mail.MailServer);
            WriteRect(ready, "SndMail.StatusLabel", mail.StatusLabel);
            WriteRect(ready, "MP3Form", mp3.Handle());
            WriteRect(ready, "MP3Form.Label1", mp3.Label1);
            WriteRect(ready, "MP3Form.EncodeButton", mp3.EncodeButton);
            WriteRect(ready, "MP3Form.OKButton", mp3.OKButton);
        }
        // Only once painted: the screen shows what a user would see.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        MSG message;
        while (std::chrono::steady_clock::now() < until) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::filesystem::rename(std::string(argv[1]) + ".part", argv[1]);

        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!std::filesystem::exists(argv[2]) && std::chrono::steady_clock::now() < limit) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    TTimerSource::SetCurrent(nullptr);
    return 0;
}
