#include "scenarios/InstalledMail.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "support/MailerHarness.h"
#include "support/BuildDirs.h"
#include "support/MailSetup.h"
#include "support/SmtpServer.h"
#include "support/TempDir.h"

namespace {

const std::string MailKey = "HKCU\\Software\\Brenvik\\Vantline\\VLMAIL";
const std::string ProductKey = "HKCU\\Software\\Brenvik\\Vantline\\Settings";

} // namespace

void MailAVoiceCallWith(const std::string& bin, const TempDir& dir)
{
    SmtpServer server;
    const std::string folder = dir.File("calls");
    std::filesystem::create_directories(folder);
    const std::string recording = folder + "/call-0002.wav";
    std::filesystem::copy_file(SourceDir() + "/demo/voice-message.wav", recording);

    // Everything the programs see comes from here: a throw-away store, no
    // display, no library path.
    ::setenv("VANTLINE_REGISTRY", dir.File("registry.reg").c_str(), 1);
    ::setenv("VLMAIL_TIME_SCALE", "50", 1);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_LIBRARY_PATH"})
        ::unsetenv(name);

    std::string errors;
    auto mail = MailValues({.Port = server.Port(), .Subject = "Voice message", .Body = "A caller left a message."});
    mail.emplace_back("Call Type", "Voice");
    mail.emplace_back("AttachFile", recording);
    for (const auto& [name, value] : mail)
        ASSERT_EQ(RunProgram(bin + "/vlreg", {"add", MailKey, "/v", name, "/d", value, "/f"}, &errors), 0) << errors;
    ASSERT_EQ(RunProgram(bin + "/vlreg", {"add", ProductKey, "/v", "Attach MP3", "/d", "1", "/f"}, &errors), 0)
        << errors;

    EXPECT_EQ(RunProgram(bin + "/vlmail", {}, &errors), 0) << errors;

    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u) << errors;
    const MimeReport report = ParseMime(messages[0]);
    ASSERT_EQ(report.Parts.size(), 1u) << errors;
    EXPECT_EQ(report.Parts[0].FileName, "call-0002.mp3");
    const std::string mp3 = dir.File("received.mp3");
    ASSERT_TRUE(ExtractAttachment(messages[0], mp3));
    EXPECT_EQ(RunProgram("/usr/bin/mpg123", {"-q", "-w", dir.File("decoded.wav"), mp3}), 0);
    EXPECT_GT(FileSize(dir.File("decoded.wav")), 44 + 5 * 64000); // the recording is over 6 s
    ::unsetenv("VANTLINE_REGISTRY");
    ::unsetenv("VLMAIL_TIME_SCALE");
}
