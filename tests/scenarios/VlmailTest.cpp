// The vlmail program itself, started the way the product starts it on a
// server: no arguments, no display, settings in the registry store.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "support/MailerHarness.h"
#include "mailer/SndMail.h"
#include "support/BuildDirs.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/MailSetup.h"
#include "support/SmtpServer.h"

namespace {

std::string VlmailPath()
{
    return BinaryDir() + "/bin/vlmail";
}

// Variables for vlmail's environment beyond the test's own; an empty value
// removes the variable.
using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs vlmail headless on the harness's store with its delays scale times
// as fast; the exit code (-1 when it crashed or hung) and its stderr. When
// given, during is called with the journal so far, at least every 50 ms,
// until the program ends; it may signal the program (its process id).
int RunVlmail(MailerHarness& h, const char* scale, std::string* journal = nullptr, const Environment& extra = {},
              const std::function<void(const std::string& journal, pid_t pid)>& during = {})
{
    TRunOptions options{.Environment = {{"DISPLAY", ""},
                                        {"WAYLAND_DISPLAY", ""},
                                        {"QT_QPA_PLATFORM", ""},
                                        {"VLMAIL_TIME_SCALE", scale}},
                        .WorkingDirectory = h.Dir.Path(),
                        .Limit = std::chrono::seconds(1)};
    options.Environment.insert(options.Environment.end(), extra.begin(), extra.end());
    TChildProcess vlmail({VlmailPath()}, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (vlmail.Read(std::chrono::milliseconds(50)) && std::chrono::steady_clock::now() < deadline) {
        if (during)
            during(vlmail.Err(), vlmail.Pid());
    }
    const TResult result = vlmail.Finish();
    if (journal)
        *journal = result.Err;
    return result.Status;
}

// A display name with nothing behind it (a session that has ended).
std::string StaleDisplay()
{
    for (int n = 87;; ++n)
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            return ":" + std::to_string(n);
}

TEST(Vlmail, HeadlessVoiceCallArrivesWithItsMp3AndLeavesAJournal)
{
    SmtpServer server;
    MailerHarness h; // for the registry store only
    const std::string folder = h.Dir.File("calls");
    std::filesystem::create_directories(folder);
    const std::string recording = folder + "/call-0001.wav";
    std::filesystem::copy_file(SourceDir() + "/demo/voice-message.wav", recording);
    WriteMailSetup(h, {.Port = server.Port(),
                       .Subject = "Voice message",
                       .Body = "A caller left a message.",
                       .Password = "not-for-the-journal"});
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

enum class Ending { GivenUp, Watchdog, BadSecurity, CaFileNotPem, RefusedRecipient };

// A run writes the product's defaults back into the store; a user's own
// copies beside it (here beside a linked store's target) stay, and only a
// killed writer's temporary file is removed.
TEST(Vlmail, ARunKeepsTheUsersCopiesOfTheStore)
{
    SmtpServer server;
    MailerHarness h;
    std::filesystem::create_directories(h.Dir.File("real"));
    const std::string link = h.Dir.File("linked.reg");
    std::filesystem::create_symlink(h.Dir.File("real/settings.reg"), link);
    ::setenv("VANTLINE_REGISTRY", link.c_str(), 1);
    WriteMailSetup(h, {.Port = server.Port()});
    h.SetMailValue("Call Type", "Fax");
    h.SetMailValue("AttachFile", h.Dir.Write("fax.tif", "II*\0 a fax"));
    const std::vector<std::string> copies = {"settings.reg.backup", "settings.reg.202412", "settings.reg.save01",
                                             "settings.reg.before"};
    for (const std::string& copy : copies)
        h.Dir.Write("real/" + copy, "mine");
    const std::string stale = h.Dir.Write("real/.settings.reg.tmp-Q7x2pL", "half");

    std::string journal;
    EXPECT_EQ(RunVlmail(h, "50", &journal), 0) << journal;
    for (const std::string& copy : copies)
        EXPECT_EQ(ReadFileOrEmpty(h.Dir.File("real/" + copy)), "mine") << copy;
    EXPECT_FALSE(std::filesystem::exists(stale)) << "the run wrote the store";
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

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
        {"a CA File that is not PEM", Ending::CaFileNotPem, 2},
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
        WriteMailSetup(h, {.Port = c.ending == Ending::Watchdog ? silent.Port() : refusing.Port()});
        if (c.ending == Ending::BadSecurity)
            h.SetMailValue("Security", "SSL");
        if (c.ending == Ending::CaFileNotPem) {
            h.SetMailValue("Security", "STARTTLS");
            h.SetMailValue("CA File", h.Dir.Write("ca.pem", "this is not a certificate\n"));
        }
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
        if (c.ending == Ending::BadSecurity || c.ending == Ending::CaFileNotPem) {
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
    WriteMailSetup(h, {.Port = server.Port()});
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

// A DISPLAY left over from an ended session must not cost the notification:
// without an explicit platform the run falls back to offscreen. Asked for
// xcb explicitly, the same display means the program cannot start (exit 1),
// said in the journal instead of a crash.
TEST(Vlmail, StaleDisplayDeliversUnlessAPlatformIsForced)
{
    SmtpServer server;
    MailerHarness h;
    WriteMailSetup(h, {.Port = server.Port()});
    std::string journal;
    EXPECT_EQ(RunVlmail(h, "50", &journal, {{"DISPLAY", StaleDisplay()}}), 0) << journal;
    EXPECT_EQ(server.Messages().size(), 1u);

    EXPECT_EQ(RunVlmail(h, "50", &journal, {{"DISPLAY", StaleDisplay()}, {"QT_QPA_PLATFORM", "xcb"}}), 1)
        << journal;
    EXPECT_NE(journal.find("vlmail: error: The program could not start.\n"), std::string::npos) << journal;
    ExpectOnlyJournalLines(journal);
    EXPECT_EQ(server.Messages().size(), 1u);
}

// SIGTERM, SIGINT and SIGHUP end the run as Abort does: the MP3 being made
// and the converted copy go, an undelivered fax stays, and the exit status
// is that of Abort.
TEST(Vlmail, StopSignalsAbortTheRunAndLeaveNoTemporaryFile)
{
    enum class Phase { MakingMp3, Sending };
    const struct {
        const char* name;
        int signal;
        Phase phase;
    } cases[] = {
        {"SIGTERM while the MP3 is made", SIGTERM, Phase::MakingMp3},
        {"SIGINT while the MP3 is made", SIGINT, Phase::MakingMp3},
        {"SIGHUP during a send", SIGHUP, Phase::Sending},
        {"SIGTERM during a send", SIGTERM, Phase::Sending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SilentServer silent; // a send never ends by itself
        MailerHarness h;
        WriteMailSetup(h, {.Port = silent.Port()});
        const std::string folder = h.Dir.File("calls");
        std::filesystem::create_directories(folder);
        const std::string recording = folder + "/call.wav";
        const std::string mp3 = folder + "/call.mp3";
        const std::string converted = folder + "/44khz4MP3/call.wav";
        const std::string fax = h.Dir.Write("fax.tif", "II*\0 a fax");
        if (c.phase == Phase::MakingMp3) {
            WriteTestWave(recording, 300.0); // long enough to be caught while encoding
            h.SetMailValue("Call Type", "Voice");
            h.SetMailValue("AttachFile", recording);
            h.SetProductValue("Attach MP3", "1");
        } else {
            h.SetMailValue("Call Type", "Fax");
            h.SetMailValue("AttachFile", fax);
        }
        bool sent = false;
        std::string journal;
        const int status = RunVlmail(h, "50", &journal, {}, [&](const std::string& text, pid_t pid) {
            const bool due = c.phase == Phase::MakingMp3 ? FileSize(mp3) > 0
                                                         : text.find("status: Socket Connected") != std::string::npos;
            if (due && !sent) {
                sent = true;
                ::kill(pid, c.signal);
            }
        });
        EXPECT_TRUE(sent);
        EXPECT_EQ(status, 4) << journal;
        ExpectOnlyJournalLines(journal);
        EXPECT_NE(journal.find("received: the run is aborted"), std::string::npos) << journal;
        EXPECT_EQ(FileSize(mp3), -1);
        EXPECT_EQ(FileSize(converted), -1);
        EXPECT_GT(FileSize(c.phase == Phase::MakingMp3 ? recording : fax), 0);
        EXPECT_EQ(journal.find("Connecting") != std::string::npos, c.phase == Phase::Sending) << journal;
    }
}

} // namespace
