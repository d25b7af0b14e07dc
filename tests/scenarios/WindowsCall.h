#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

class WinePrefix;

// The calls of vlmail.exe's runs under Wine, shared by the scenarios of the
// Windows build's vlmail.exe and of the one its installer installs: the call
// written into the prefix's registry as the product writes it, the run, its
// journal.

inline const std::string MailKey = "Software\\Brenvik\\Vantline\\VLMAIL";
inline const std::string ProductKey = "Software\\Brenvik\\Vantline\\Settings";

// One vlmail.exe run in wine.
struct WindowsRun {
    int Status = -1;
    std::string Journal; // standard error
};

// Runs program (as WinePrefix::Command takes it: "vlmail.exe" of the build,
// or the installed one's Windows path) to its end, its delays scale times as
// fast. during, when given, sees the journal so far at least every 50 ms
// until the program ends, with the program's process id (Wine's windows
// carry it).
WindowsRun RunVlmail(WinePrefix& wine, const std::string& program, const char* scale,
                     const std::function<void(const std::string& journal, pid_t pid)>& during = {});

// The values of one call in the mailer's key, kept for ImportValues: plain
// SMTP to 127.0.0.1:port, two recipients, attachFile (a Linux path) as its
// Windows name.
void WriteCall(WinePrefix& wine, int port, const std::string& callType, const std::string& attachFile,
               const std::string& subject = "Fax received");

// The whole road of a voice call on the office's PC, through program: a
// recording in a user folder with a non-ASCII name, an MP3 made through the
// vantenc.dll beside program, a Subject with ü and €, STARTTLS checked
// against "CA File", AUTH with the password the product scrambled for this
// computer. Checks, with gtest, the message, its MP3, the files left and the
// log in %LOCALAPPDATA%\Vantline.
void ExpectVoiceCallArrivesWithItsMp3(WinePrefix& wine, const std::string& program);
