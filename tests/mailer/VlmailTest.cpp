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

std::string VlmailPath()
{
    return BinaryDir() + "/bin/vlmail";
}

// Runs vlmail headless on the harness's store with its delays scale times
// as fast; the exit code (-1 when it crashed or hung) and its stderr.
int RunVlmail(MailerHarness& h, const char* scale, std::string* journal = nullptr)
{
    QProcess vlmail;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("VLMAIL_TIME_SCALE", scale);
    vlmail.setProcessEnvironment(env);
    vlmail.setWorkingDirectory(QString::fromStdString(h.Dir.Path()));
    vlmail.start(QString::fromStdString(VlmailPath()), {});
    if (!vlmail.waitForStarted() || !vlmail.waitForFinished(120000))
        return -1;
    if (journal)
        *journal = vlmail.readAllStandardError().toStdString();
    return vlmail.exitStatus() == QProcess::NormalExit ? vlmail.exitCode() : -1;
}

void WriteMailValues(MailerHarness& h, int port)
{
    h.SetMailValue("Server", "127.0.0.1");
    h.SetMailValue("Port", std::to_string(port));
    h.SetMailValue("E-Mail Address", "vantline@example.com");
    h.SetMailValue("To Address", "owner@example.com");
    h.SetMailValue("Subject", "Fax received");
    h.SetMailValue("Body", "A fax came in.");
}

// Every line on stderr is one of the program's own journal lines.
void ExpectOnlyJournalLines(const std::string& journal)
{
    std::size_t start = 0;
    while (start < journal.size()) {
        std::size_t end = journal.find('\n', start);
        if (end == std::string::npos)
            end = journal.size();
        const std::string line = journal.substr(start, end - start);
        EXPECT_EQ(line.rfind("vlmail: ", 0), 0u) << line;
        start = end + 1;
    }
}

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

    std::string journal;
    EXPECT_EQ(RunVlmail(h, "50", &journal), 0);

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
    ExpectOnlyJournalLines(journal);
}

enum class Ending { GivenUp, Watchdog, BadSecurity, RefusedRecipient };

TEST(Vlmail, ExitStatusSaysHowTheRunEnded)
{
    const struct {
        const char* name;
        Ending ending;
        int status;
    } cases[] = {
        {"ten refusals", Ending::GivenUp, 3},
        {"a silent server until the watchdog", Ending::Watchdog, 5},
        {"an unknown Security", Ending::BadSecurity, 2},
        {"a recipient refused for good", Ending::RefusedRecipient, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpServer::Options refuse;
        if (c.ending == Ending::RefusedRecipient)
            refuse.RcptReply = "550 5.1.1 no such user";
        else
            refuse.Greeting = "554 no service";
        SmtpServer refusing(refuse);
        SilentServer silent;
        MailerHarness h;
        WriteMailValues(h, c.ending == Ending::Watchdog ? silent.Port() : refusing.Port());
        if (c.ending == Ending::BadSecurity)
            h.SetMailValue("Security", "SSL");
        std::string journal;
        EXPECT_EQ(RunVlmail(h, "1000", &journal), c.status) << journal;
        ExpectOnlyJournalLines(journal);
        if (c.ending == Ending::Watchdog) {
            EXPECT_NE(journal.find("watchdog"), std::string::npos) << journal;
        }
        if (c.ending == Ending::RefusedRecipient) {
            // One session, then the run ends: a 5yz is not repeated.
            std::size_t sessions = 0;
            for (std::size_t at = 0; (at = journal.find("status: Connecting to", at)) != std::string::npos; ++at)
                ++sessions;
            EXPECT_EQ(sessions, 1u) << journal;
            EXPECT_NE(journal.find("The refusal is permanent: it is not retried."), std::string::npos) << journal;
        }
        if (c.ending == Ending::BadSecurity) {
            EXPECT_EQ(refusing.Messages().size(), 0u);
            EXPECT_EQ(journal.find("Connecting"), std::string::npos) << journal;
        }
    }
}

// A journal reader that goes away (a log collector restarting, "| head")
// must not end the run before the mail is out and the files are gone.
TEST(Vlmail, RunSurvivesItsJournalReaderGoingAway)
{
    SmtpServer server;
    MailerHarness h;
    WriteMailValues(h, server.Port());
    const std::string fax = h.Dir.Write("fax.tif", "II*\0 fax");
    h.SetMailValue("Call Type", "Fax");
    h.SetMailValue("AttachFile", fax);
    // The reader has closed its end before vlmail writes its first line.
    const std::string script = "VLMAIL_TIME_SCALE=50 QT_QPA_PLATFORM=offscreen \"$0\" 2>&1 >/dev/null | true;"
                               " exit ${PIPESTATUS[0]}";
    EXPECT_EQ(RunProgram("/bin/bash", {"-c", script, VlmailPath()}), 0);
    EXPECT_EQ(server.Messages().size(), 1u);
    EXPECT_EQ(FileSize(fax), -1); // delivered, so the clean-up ran
}

} // namespace
