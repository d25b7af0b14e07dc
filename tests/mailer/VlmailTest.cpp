// The vlmail program itself, started the way the product starts it on a
// server: no arguments, no display, settings in the registry store.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>

#include "mailer/MailerHarness.h"
#include "mailer/SndMail.h"
#include "support/BuildDirs.h"
#include "support/SmtpServer.h"

namespace {

TEST(Vlmail, HeadlessVoiceCallArrivesWithItsMp3AndLeavesAJournal)
{
    SmtpServer server;
    MailerHarness h; // for the registry store only
    const std::string folder = h.Dir.File("calls");
    std::filesystem::create_directories(folder);
    const std::string recording = folder + "/call-0001.wav";
    std::filesystem::copy_file(SourceDir() + "/demo/voice-message.wav", recording);
    h.SetMailValue("Server", "127.0.0.1");
    h.SetMailValue("Port", std::to_string(server.Port()));
    h.SetMailValue("E-Mail Address", "vantline@example.com");
    h.SetMailValue("To Address", "owner@example.com");
    h.SetMailValue("Subject", "Voice message");
    h.SetMailValue("Body", "A caller left a message.");
    h.SetMailValue("Password", "not-for-the-journal");
    h.SetMailValue("Call Type", "Voice");
    h.SetMailValue("AttachFile", recording);
    h.SetProductValue("Attach MP3", "1");

    QProcess vlmail;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("VLMAIL_TIME_SCALE", "50");
    vlmail.setProcessEnvironment(env);
    vlmail.setWorkingDirectory(QString::fromStdString(h.Dir.Path()));
    vlmail.start(QString::fromStdString(BinaryDir() + "/bin/vlmail"), {});
    ASSERT_TRUE(vlmail.waitForStarted());
    ASSERT_TRUE(vlmail.waitForFinished(120000));
    EXPECT_EQ(vlmail.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vlmail.exitCode(), 0);
    const std::string journal = vlmail.readAllStandardError().toStdString();

    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const MimeReport mail = ParseMime(messages[0]);
    ASSERT_EQ(mail.Parts.size(), 1u);
    EXPECT_EQ(mail.Parts[0].FileName, "call-0001.mp3");
    const std::string mp3 = h.Dir.File("received.mp3");
    ASSERT_TRUE(ExtractAttachment(messages[0], mp3));
    EXPECT_EQ(RunProgram("/usr/bin/mpg123", {"-q", "-w", h.Dir.File("decoded.wav"), mp3}), 0);
    EXPECT_GT(FileSize(h.Dir.File("decoded.wav")), 44 + 5 * 64000); // the recording is over 6 s

    EXPECT_EQ(FileSize(folder + "/call-0001.mp3"), -1);
    EXPECT_EQ(FileSize(folder + "/44khz4MP3/call-0001.wav"), -1);
    EXPECT_GT(FileSize(recording), 0);

    EXPECT_NE(journal.find("vlmail: status: Connecting to 127.0.0.1\n"), std::string::npos) << journal;
    EXPECT_NE(journal.find("vlmail: status: Vant! Mail Sent\\r\\nshutting down\n"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("not-for-the-journal"), std::string::npos);
}

} // namespace
