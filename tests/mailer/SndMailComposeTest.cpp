/*
 * Runs the mailer window against a local SMTP server and checks the e-mail that arrives for a
 * voice, fax or other call. A test writes settings and a recording through MailerHarness and
 * CallFiles, makes the window, lets it run until it closes, reads window->Run, and then destroys
 * the window before it looks at the received message and the files on disk. Two parameterised
 * suites cover the ordinary reports and the ways an MP3 can fail; single tests cover written
 * defaults, the size limit, name clashes and the watchdog. TMP3Encode::LibraryName is shared by
 * the whole process, so a test that changes it must put it back.
 */
#include "mailer/SndMail.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "support/MailerHarness.h"
#include "mp3/MP3Encode.h"
#include "mp3/MP3Form.h"
#include "platform/os/HostName.h"
#include "platform/registry/RegStore.h"
#include "platform/registry/Registry.h"
#include "support/BuildDirs.h"
#include "support/SmtpServer.h"
#include "support/TestCertificates.h"
#include "support/ScriptedServer.h"
#include "base/Text.h"
#include "mailer/SndMailFixtures.h"

namespace {

// --------------------------------------------------- composition, delivered

enum class Recording { Missing, Demo, Long };
enum class Attached { Nothing, Mp3 };

// One call and its settings, followed by what is expected of the e-mail and the disk. An optional
// left empty means the value is not written at all, so the mailer's default applies.
struct ComposeCase {
    const char* name;
    const char* callType;
    std::optional<std::string> attachMp3; // nullopt: not in the settings key
    Recording recording;
    std::optional<std::string> maxSize;
    std::optional<std::string> bitrate;
    std::string note;
    Attached attached;
    // True where the MP3 was made but was too large to attach, and so stays in the call's folder.
    bool mp3Remains;
};

class SndMailComposeTest : public testing::TestWithParam<ComposeCase> {};

// The settings are written before MakeWindow, and the recording is read beforehand so that it can
// be compared byte for byte after the run.
TEST_P(SndMailComposeTest, DeliversTheReportForTheCall)
{
    const ComposeCase& c = GetParam();
    SmtpServer server;
    MailerHarness h;
    CallFiles files(h.Dir);
    WriteSettings(h, server.Port());
    h.SetMailValue("Call Type", c.callType);
    // The path is set even when no recording is copied there; that is how the missing-recording
    // cases come about.
    h.SetMailValue("AttachFile", files.Recording);
    if (c.recording == Recording::Demo)
        files.CopyDemoRecording();
    if (c.recording == Recording::Long)
        WriteTestWave(files.Recording, 14.0);
    if (c.attachMp3)
        h.SetProductValue("Attach MP3", *c.attachMp3);
    if (c.maxSize)
        h.SetProductValue("MP3 Max Size", *c.maxSize);
    if (c.bitrate)
        h.SetProductValue("Bitrate", *c.bitrate);
    // Without a recording there is no file to read, and the comparison at the end is skipped as
    // well.
    const std::string recordingBefore = c.recording == Recording::Missing ? "" : ReadWholeFile(files.Recording);

    auto window = h.MakeWindow();
    ASSERT_TRUE(h.RunUntilClosed(*window));
    EXPECT_EQ(window->Run.CallNote, c.note);
    EXPECT_EQ(h.Statuses.back(), Delivered);
    EXPECT_EQ(Text(window->LastErrorLabel), "");
    EXPECT_TRUE(h.Boxes.empty());
    // The run's note is read above, while the window still exists. Destroying the window here lets
    // any clean-up it does finish before the files are checked.
    window.reset();

    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const MimeReport mail = ParseMime(messages[0]);
    EXPECT_EQ(mail.Defects, 0);
    EXPECT_EQ(mail.Header("From"), "vantline@example.com");
    EXPECT_EQ(mail.Header("Reply-To"), "vantline@example.com");
    // A one-line body and the sentence share the line.
    std::string text = mail.Text;
    // Line ends at the close of the text come from the mail format and are dropped, so the
    // comparison is exact: with an empty note the text must be Body alone.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    EXPECT_EQ(text, Body + c.note);

    if (c.attached == Attached::Mp3) {
        ASSERT_TRUE(mail.Multipart);
        ASSERT_EQ(mail.Parts.size(), 1u);
        EXPECT_EQ(mail.Parts[0].FileName, "msg.mp3");
        const std::string mp3 = h.Dir.File("received.mp3");
        const std::string decoded = h.Dir.File("decoded.wav");
        ASSERT_TRUE(ExtractAttachment(messages[0], mp3));
        // An independent decoder has to accept the attachment; a file of the right name and size
        // alone would not show that it is playable.
        EXPECT_EQ(RunProgram("/usr/bin/mpg123", {"-q", "-w", decoded, mp3}), 0);
        // 44 bytes are the wave header. At two bytes a sample, 32000 bytes are 16000 samples of
        // one channel, which is half a second.
        EXPECT_GT(FileSize(decoded), 44 + 32000); // over half a second at 32000 Hz
    } else {
        EXPECT_FALSE(mail.Multipart);
    }

    // The recording is the product's: untouched. The converted copy goes,
    // its folder stays; the MP3 goes when it was attached.
    if (c.recording != Recording::Missing) {
        EXPECT_EQ(ReadWholeFile(files.Recording), recordingBefore);
    }
    EXPECT_FALSE(Exists(files.Converted));
    // An MP3 was made if it was attached or is still on disk. Only then may the folder for
    // converted copies exist; a call without an MP3 must not create it.
    const bool madeMp3 = c.attached == Attached::Mp3 || c.mp3Remains;
    EXPECT_EQ(IsDirectory(files.ConvertedFolder), madeMp3);
    EXPECT_EQ(Exists(files.Mp3), c.mp3Remains);
}

// The settings are read differently. "Attach MP3" must be exactly "1", so " 1" counts as off. "MP3
// Max Size" is more lenient: "1,000,000" is taken with its separators, and "150 KB" gives a limit
// of 150, with the unit ignored, which the demo's MP3 exceeds. The long recording is encoded at
// 128 so that its MP3 passes the default limit of 200,000. A call type of "voice" or none gets
// neither note nor attachment.
INSTANTIATE_TEST_SUITE_P(
    Calls, SndMailComposeTest,
    testing::Values(
        ComposeCase{"VoiceWithinTheLimit", "Voice", "1", Recording::Demo, std::nullopt, std::nullopt, NoteAttached,
                    Attached::Mp3, false},
        ComposeCase{"VoiceLimitWithSeparators", "Voice", "1", Recording::Demo, "1,000,000", std::nullopt,
                    NoteAttached, Attached::Mp3, false},
        ComposeCase{"VoiceOverTheDefaultLimit", "Voice", "1", Recording::Long, std::nullopt, "128",
                    NoteTooLarge("200,000"), Attached::Nothing, true},
        ComposeCase{"VoiceLimitOf150KB", "Voice", "1", Recording::Demo, "150 KB", std::nullopt, NoteTooLarge("150"),
                    Attached::Nothing, true},
        ComposeCase{"VoiceRecordingMissing", "Voice", "1", Recording::Missing, std::nullopt, std::nullopt,
                    NoteNotFound, Attached::Nothing, false},
        ComposeCase{"VoiceAttachingOff", "Voice", std::nullopt, Recording::Demo, std::nullopt, std::nullopt,
                    NoteOptionOff, Attached::Nothing, false},
        ComposeCase{"VoiceAttachingOffWithALeadingBlank", "Voice", " 1", Recording::Demo, std::nullopt,
                    std::nullopt, NoteOptionOff, Attached::Nothing, false},
        ComposeCase{"VoiceAttachingOffNoRecording", "Voice", "0", Recording::Missing, std::nullopt, std::nullopt,
                    NoteNotTaken, Attached::Nothing, false},
        ComposeCase{"LowerCaseVoice", "voice", "1", Recording::Demo, std::nullopt, std::nullopt, "",
                    Attached::Nothing, false},
        ComposeCase{"NoCallType", "", "1", Recording::Demo, std::nullopt, std::nullopt, "", Attached::Nothing,
                    false}),
    [](const testing::TestParamInfo<ComposeCase>& info) { return std::string(info.param.name); });

// Defaults are written to the product's settings when they are first read. The first run therefore
// stores only "Attach MP3"; the second, with attaching turned on, also reads and stores the
// bitrate and the size limit.
TEST(SndMailCompose, VoiceReportWritesTheProductDefaults)
{
    SmtpServer server;
    MailerHarness h;
    CallFiles files(h.Dir);
    WriteVoiceCall(h, files, server.Port());
    files.CopyDemoRecording();
    {
        // The inner block destroys this window before the settings are checked and before the
        // second run begins.
        auto window = h.MakeWindow();
        ASSERT_TRUE(h.RunUntilClosed(*window));
    }
    // Attaching is off by default, so the MP3 settings are not read.
    EXPECT_EQ(h.ProductValue("Attach MP3"), "0");
    // "<missing>" is the harness's answer for a value that is not in the settings.
    EXPECT_EQ(h.ProductValue("Bitrate"), "<missing>");

    h.SetProductValue("Attach MP3", "1");
    {
        auto window = h.MakeWindow();
        ASSERT_TRUE(h.RunUntilClosed(*window));
    }
    EXPECT_EQ(h.ProductValue("Bitrate"), "48");
    EXPECT_EQ(h.ProductValue("MP3 Max Size"), "200000");
}

TEST(SndMailCompose, Mp3OfExactlyTheLimitIsAttachedOneByteMoreIsNot)
{
    SmtpServer server;
    // The encoder is deterministic: the same recording gives the same MP3.
    auto run = [&](const std::string& limit, std::string& note) {
        // Each run has its own harness and files, so an MP3 left by one cannot affect the next;
        // only the server is shared, and it counts three messages at the end.
        MailerHarness h;
        CallFiles files(h.Dir);
        WriteVoiceCall(h, files, server.Port());
        files.CopyDemoRecording();
        h.SetProductValue("Attach MP3", "1");
        h.SetProductValue("MP3 Max Size", limit);
        auto window = h.MakeWindow();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
        // has to return the size.
        EXPECT_TRUE(h.RunUntilClosed(*window));
        note = window->Run.CallNote;
        window.reset();
        return FileSize(files.Mp3); // -1 once attached and deleted
    };
    std::string note;
    // A limit of 1 is too small for the MP3, so the file stays on disk and its size can be
    // measured. The next two runs put the limit one byte below that size and exactly on it.
    const long long size = run("1", note);
    // Rules out the -1 of a missing file before the size is used to compute limits.
    ASSERT_GT(size, 1000);
    EXPECT_EQ(note, NoteTooLarge("1"));

    const int32_t oneLess = static_cast<int32_t>(size - 1);
    EXPECT_EQ(run(std::to_string(oneLess), note), size);
    // The note shows the limit with thousands separators, whatever form the setting had.
    EXPECT_EQ(note, NoteTooLarge(IntToCommaText(oneLess)));

    EXPECT_EQ(run(std::to_string(size), note), -1);
    EXPECT_EQ(note, NoteAttached);
    EXPECT_EQ(server.Messages().size(), 3u);
}

// An "MP3 Max Size" that is no whole number must not cost the call its
// report: the default serves this run, one warning names the value, and the
// product's value is left as it was.
TEST(SndMailCompose, UnusableMp3MaxSizeFallsBackToTheDefaultForThisRun)
{
    // The second value is one more than the largest signed 32-bit number, 2147483647. The third
    // needs its explicit length of 4: built from the literal alone, the string would end before
    // the zero byte and hold only three.
    const struct {
        std::string value; // a REG_DWORD's four bytes when dword
        bool dword;
        const char* named; // as the warning names the value
    } cases[] = {
        {"unlimited", false, "\"unlimited\""},
        {"2147483648", false, "\"2147483648\""},
        {std::string("\xe0\x93\x04\x00", 4), true, "not a text"}, // 300000
    };
    SmtpServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        MailerHarness h;
        CallFiles files(h.Dir);
        WriteVoiceCall(h, files, server.Port());
        files.CopyDemoRecording();
        h.SetProductValue("Attach MP3", "1");
        // In this process: a child started now would be a fork of a
        // threaded program, which ThreadSanitizer does not follow.
        TRegStore(TRegistry::StorePath()).Update([&c](TRegHive& hive) {
            const std::string key = "Software\\Brenvik\\Vantline\\Settings";
            // The key is created first so that the value has a place to go.
            hive.CreateKey(key);
            hive.SetValue(key, "MP3 Max Size", c.dword ? TRegDataType::DWord : TRegDataType::String, c.value);
            return true;
        });
        // Takes the value's whole line from the store's text, from its name to the line end. The
        // comparison after the run thus covers the stored type as well as the data, and does not
        // depend on how the mailer reads it.
        const auto storedValue = [&h] {
            const std::string store = ReadWholeFile(h.Dir.File("registry.reg"));
            const std::size_t at = store.find("\"MP3 Max Size\"=");
            return at == std::string::npos ? std::string() : store.substr(at, store.find('\n', at) - at);
        };
        const std::string storedBefore = storedValue();
        // Without this, two failed searches would compare as equal empty strings and the check
        // after the run would prove nothing.
        ASSERT_FALSE(storedBefore.empty());

        auto window = h.MakeWindow();
        ASSERT_TRUE(h.RunUntilClosed(*window));
        EXPECT_EQ(window->Run.CallNote, NoteAttached);
        EXPECT_EQ(h.Statuses.back(), Delivered);
        EXPECT_TRUE(h.Errors.empty());
        // The fallback is a single warning and not an error, and it must name both the refused
        // value and the default in use.
        ASSERT_EQ(h.Warnings.size(), 1u);
        EXPECT_NE(h.Warnings[0].find(c.named), std::string::npos) << h.Warnings[0];
        EXPECT_NE(h.Warnings[0].find("200000 is used for this run"), std::string::npos) << h.Warnings[0];
        window.reset();
        EXPECT_EQ(storedValue(), storedBefore);
    }
    EXPECT_EQ(server.Messages().size(), 3u);
}

TEST(SndMailCompose, FaxIsAttachedByteForByteAndDeletedAfterDelivery)
{
    SmtpServer server;
    MailerHarness h;
    WriteSettings(h, server.Port());
    std::string fax;
    // Makes 5000 varied bytes, starting with a zero: i = 1 gives 7919 >> 3 = 989, whose low byte
    // is 221. Handling the fax as text would damage such data, and the hash would show it.
    for (int i = 0; i < 5000; ++i)
        fax += static_cast<char>((i * 7919) >> 3);
    const std::string faxPath = h.Dir.Write("fax0001.tif", fax);
    // The hash has to be taken now, since a delivered fax is deleted.
    const std::string faxSha = Sha256OfFile(faxPath);
    h.SetMailValue("Call Type", "Fax");
    h.SetMailValue("AttachFile", faxPath);

    auto window = h.MakeWindow();
    ASSERT_TRUE(h.RunUntilClosed(*window));
    window.reset();

    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const MimeReport mail = ParseMime(messages[0]);
    ASSERT_EQ(mail.Parts.size(), 1u);
    EXPECT_EQ(mail.Parts[0].FileName, "fax0001.tif");
    EXPECT_EQ(mail.Parts[0].Size, 5000);
    EXPECT_EQ(mail.Parts[0].Sha256, faxSha);
    EXPECT_NE(mail.Text.find(Body + NoteFax), std::string::npos);
    EXPECT_FALSE(Exists(faxPath));
}

// ------------------------------------------- composition, MP3 not made

// However the MP3 cannot be made, the call is still reported: the e-mail goes
// without an attachment and says why; the recording stays as it was and
// nothing the run made is left.
enum class Mp3Fault { BitrateLetters, CorruptRecording, NoConvertedFolder, MissingLibrary, FailsAfterFirstChunk };

struct Mp3FaultCase {
    const char* name;
    Mp3Fault fault;
};

class SndMailMp3FaultTest : public testing::TestWithParam<Mp3FaultCase> {};

// Each case breaks one thing before the window is made and sets the reason expected in the
// journal. Where that reason holds a path, inTheMail gives the shorter wording for the e-mail.
TEST_P(SndMailMp3FaultTest, MailIsSentWithoutTheMp3AndSaysWhy)
{
    const Mp3FaultCase& c = GetParam();
    SmtpServer server;
    MailerHarness h;
    CallFiles files(h.Dir);
    WriteVoiceCall(h, files, server.Port());
    h.SetProductValue("Attach MP3", "1");
    files.CopyDemoRecording();
    // Kept so that the library's name can be restored; two of the cases replace it for the whole
    // process.
    const std::string library = TMP3Encode::LibraryName;
    std::string reason;   // as the journal has it
    std::string inTheMail; // the same with file names only
    switch (c.fault) {
    case Mp3Fault::BitrateLetters:
        h.SetProductValue("Bitrate", "fast");
        reason = "'fast' is not a valid integer value";
        break;
    case Mp3Fault::CorruptRecording:
        // Overwrites the demo recording with 2000 letters, which have no wave header.
        h.Dir.Write("calls/msg.wav", std::string(2000, 'x'));
        reason = files.Recording + " is a corrupt wave file";
        inTheMail = "msg.wav is a corrupt wave file";
        break;
    case Mp3Fault::NoConvertedFolder:
        // A plain file takes the folder's name, so opening the converted copy below it fails with
        // "Not a directory". The e-mail says msg.wav because the copy has the recording's file
        // name.
        h.Dir.Write("calls/44khz4MP3", "a file where the folder would go");
        reason = "Can't open " + files.Converted + " Reason Not a directory";
        inTheMail = "Can't open msg.wav Reason Not a directory";
        break;
    case Mp3Fault::MissingLibrary:
        TMP3Encode::LibraryName = "NOSUCHENC.DLL";
        // The message names VANTENC.DLL although another name was set: its text does not follow
        // LibraryName.
        reason = "Error loading VANTENC.DLL";
        break;
    case Mp3Fault::FailsAfterFirstChunk:
        // This encoder accepts one chunk, hands back 417 bytes and refuses the second, so the job
        // fails after output has begun and the started MP3 has to be removed.
        TMP3Encode::LibraryName = VL_FAIL_AFTER_FIRST_CHUNK_LIBRARY;
        reason = "beEncodeChunk() failed";
        break;
    }
    // Read after the switch, because the corrupt-recording case replaces the file there.
    const std::string recordingBefore = ReadWholeFile(files.Recording);
    // A neighbouring file that the run did not make, to show that the clean-up removes only the
    // run's own files.
    const std::string otherFiles = h.Dir.Write("calls/other.mp3", "the product's");

    auto window = h.MakeWindow();
    const bool closed = h.RunUntilClosed(*window);
    // Restored before the first ASSERT: a fatal assertion leaves the test at once, and the
    // following tests would load the wrong library.
    TMP3Encode::LibraryName = library;
    ASSERT_TRUE(closed);
    if (inTheMail.empty())
        inTheMail = reason;
    EXPECT_EQ(window->Run.CallNote, NoteNotConverted(inTheMail));
    // The note starts with a blank that parts it from the body; the journal has the same sentence
    // without it, hence substr(1).
    EXPECT_NE(std::find(h.Errors.begin(), h.Errors.end(), NoteNotConverted(reason).substr(1)), h.Errors.end())
        << "the journal keeps the whole paths";
    EXPECT_EQ(h.Statuses.back(), Delivered);
    EXPECT_TRUE(h.Boxes.empty());
    // A failed conversion does not count against the run: the exit status is that of a delivered
    // report.
    EXPECT_EQ(window->Run.ExitStatus(), TExitStatus::Delivered);
    window.reset();

    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const MimeReport mail = ParseMime(messages[0]);
    EXPECT_FALSE(mail.Multipart);
    EXPECT_NE(mail.Text.find(Body + NoteNotConverted(inTheMail)), std::string::npos) << mail.Text;
    EXPECT_EQ(mail.Text.find(h.Dir.Path()), std::string::npos) << "no folder of the server in the e-mail";
    EXPECT_EQ(ReadWholeFile(files.Recording), recordingBefore);
    EXPECT_EQ(ReadWholeFile(otherFiles), "the product's");
    EXPECT_FALSE(Exists(files.Mp3));
    EXPECT_FALSE(Exists(files.Converted));
    // The name an MP3 gets when msg.mp3 is taken; a failed run must not leave a file there either.
    EXPECT_FALSE(Exists(h.Dir.File("calls/msg-1.mp3")));
}

INSTANTIATE_TEST_SUITE_P(
    BeforeTheDialog, SndMailMp3FaultTest,
    testing::Values(Mp3FaultCase{"BitrateOfLetters", Mp3Fault::BitrateLetters},
                    Mp3FaultCase{"CorruptRecording", Mp3Fault::CorruptRecording},
                    Mp3FaultCase{"NoFolderForTheConvertedCopy", Mp3Fault::NoConvertedFolder}),
    [](const testing::TestParamInfo<Mp3FaultCase>& info) { return std::string(info.param.name); });

// The unattended dialog closes itself after its job fails and says why in
// ErrorText.
INSTANTIATE_TEST_SUITE_P(
    InTheDialog, SndMailMp3FaultTest,
    testing::Values(Mp3FaultCase{"MissingLibrary", Mp3Fault::MissingLibrary},
                    Mp3FaultCase{"FailsAfterFirstChunk", Mp3Fault::FailsAfterFirstChunk}),
    [](const testing::TestParamInfo<Mp3FaultCase>& info) { return std::string(info.param.name); });

// The recording is the product's: its MP3 never takes its name, nor the name
// of any file already there.
TEST(SndMailCompose, Mp3NeverReplacesTheRecordingOrAnExistingFile)
{
    // In both cases calls/msg.mp3 is occupied, first by the recording itself and then by an
    // earlier MP3, so the new file has to become msg-1.mp3.
    const struct {
        const char* name;
        const char* recording;
        bool mp3Exists;
    } cases[] = {
        {"recording named .mp3", "calls/msg.mp3", false},
        {"an MP3 of that name exists", "calls/msg.wav", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpServer server;
        MailerHarness h;
        CallFiles files(h.Dir);
        WriteSettings(h, server.Port());
        const std::string recording = h.Dir.File(c.recording);
        std::filesystem::copy_file(SourceDir() + "/demo/voice-message.wav", recording);
        if (c.mp3Exists)
            h.Dir.Write("calls/msg.mp3", "an earlier call's MP3");
        // Read only after the files are in place; files.Mp3 is the recording in the first case and
        // the earlier MP3 in the second.
        const std::string mp3Before = ReadWholeFile(files.Mp3);
        h.SetMailValue("Call Type", "Voice");
        h.SetMailValue("AttachFile", recording);
        h.SetProductValue("Attach MP3", "1");

        auto window = h.MakeWindow();
        ASSERT_TRUE(h.RunUntilClosed(*window));
        EXPECT_EQ(window->Run.CallNote, NoteAttached);
        window.reset();

        const auto messages = server.Messages();
        ASSERT_EQ(messages.size(), 1u);
        const MimeReport mail = ParseMime(messages[0]);
        ASSERT_EQ(mail.Parts.size(), 1u);
        EXPECT_EQ(mail.Parts[0].FileName, "msg-1.mp3");
        EXPECT_GT(mail.Parts[0].Size, 1000);
        EXPECT_EQ(ReadWholeFile(files.Mp3), mp3Before); // the recording, or the earlier MP3
        // The MP3 made under the other name is deleted after it was attached, as usual.
        EXPECT_FALSE(Exists(files.Folder + "/msg-1.mp3"));
    }
}

TEST(SndMailCompose, WatchdogDuringEncodingSaysSoAndLeavesNoMp3)
{
    SmtpServer server;
    MailerHarness h;
    CallFiles files(h.Dir);
    WriteVoiceCall(h, files, server.Port());
    h.SetProductValue("Attach MP3", "1");
    WriteTestWave(files.Recording, 600.0); // long enough to be caught encoding
    const std::string recordingSha = Sha256OfFile(files.Recording);

    QTimer poll;
    // The timer also ticks inside the modal dialog's own event loop, which is where the encoding
    // can be caught. With no modal widget, or another one, the cast gives null and the next tick
    // tries again. A Job that is set means the encoding has begun. The timer is stopped before the
    // clock moves, so the clock is skipped once only.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<TTMP3Form*>(QApplication::activeModalWidget());
        if (dialog && dialog->Job) {
            poll.stop();
            // 1201 seconds is the first value past the watchdog's limit of 1200.
            h.Source.Skip(1201);
        }
    });
    // Started before the window is made, so that the dialog is found whenever it opens.
    poll.start(1);
    auto window = h.MakeWindow();
    ASSERT_TRUE(h.RunUntilClosed(*window));
    EXPECT_EQ(window->Run.ExitStatus(), TExitStatus::TimedOut);
    window.reset();

    ASSERT_FALSE(h.Errors.empty());
    // The last journal entry has to say both that the watchdog ended the run and what the run was
    // doing then.
    EXPECT_NE(h.Errors.back().find("watchdog"), std::string::npos) << h.Errors.back();
    EXPECT_NE(h.Errors.back().find("converted to MP3"), std::string::npos) << h.Errors.back();
    // The run ended before its report was composed, so nothing was sent, and both the unfinished
    // MP3 and the converted copy are gone.
    EXPECT_TRUE(server.Messages().empty());
    EXPECT_FALSE(Exists(files.Mp3));
    EXPECT_FALSE(Exists(files.Converted));
    EXPECT_EQ(Sha256OfFile(files.Recording), recordingSha);
}

// --------------------------------------------------------------- send cycle

} // namespace
