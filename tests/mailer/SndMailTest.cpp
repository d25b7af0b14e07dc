/*
 * Runs the mail sender's window against local servers and checks what the recipient, the journal,
 * the window and the disk hold afterwards. A typical test writes the settings and the call's files
 * through a MailerHarness, builds the window, which reads the settings at once, and lets
 * RunUntilClosed carry the run to its end. The settings must therefore be in place before
 * MakeWindow, and handlers such as OnStatus before RunUntilClosed. Results held in the window
 * (Run, the labels) are read before window.reset(), while received messages and left-over files
 * are mostly checked after it. The tests go from start-up through composition and the send cycle
 * to the window's layout.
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

#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "mailer/MailerHarness.h"
#include "mp3/MP3Encode.h"
#include "mp3/MP3Form.h"
#include "platform/os/HostName.h"
#include "platform/registry/RegStore.h"
#include "platform/registry/Registry.h"
#include "support/BuildDirs.h"
#include "support/SmtpServer.h"
#include "support/TestCertificates.h"
#include "transport/ScriptedServer.h"
#include "base/Text.h"

namespace {

// Has no line break, so a note that the composition appends lands on the same line of the mail.
// That is why the notes below begin with a blank.
const std::string Body = "Call from 555-0100 at 10:42.";
// The status as the journal gets it, with CR LF inside; the label shows the same text with a
// single line feed.
const std::string Delivered = "Vant! Mail Sent\r\nshutting down";

// These sentences are compared character for character with Run.CallNote and with the received
// text, so a change of wording in the mailer has to be repeated here.
const std::string NoteAttached = " A message was taken and is attached to this email.";
const std::string NoteNotFound = " Error:The file that was intended to be sent could not be found.";
const std::string NoteOptionOff = " A messages was taken but not sent because this option is turned off.";
const std::string NoteNotTaken = " A messages was not taken.";
const std::string NoteFax = " This was a fax call and the fax document is attached to this Email.";

// The reason is the text of the error that stopped the conversion, put between the parentheses
// unchanged, for example "beEncodeChunk() failed".
std::string NoteNotConverted(const std::string& reason)
{
    return " Error:The recording could not be converted to MP3 (" + reason + ").";
}

// Takes the limit as the mail words it, not as the settings store it: a stored 200000 is passed as
// "200,000", and a stored "150 KB" as "150".
std::string NoteTooLarge(const std::string& limit)
{
    return " A message was taken but it's size is greater then " + limit + " bytes, therefore it was not sent.";
}

// The base that the tests start from. It sets no "Security", "CA File", "Call Type" or
// "AttachFile", so a run with these settings alone is a plain report without encryption or
// attachment. Tests that need another value write it again afterwards, since the later write is
// the one start-up finds.
void WriteSettings(MailerHarness& h, int port)
{
    h.SetMailValue("Server", "127.0.0.1");
    h.SetMailValue("Port", std::to_string(port));
    h.SetMailValue("User Name", "frontdesk");
    h.SetMailValue("Password", "hunter2");
    h.SetMailValue("E-Mail Address", "vantline@example.com");
    h.SetMailValue("From Name", "Front Desk");
    h.SetMailValue("To Address", "owner@example.com");
    h.SetMailValue("Subject", "New call");
    h.SetMailValue("Body", Body);
}

// Rests on FileSize giving a negative number for a missing file. An empty file has size 0 and so
// counts as existing.
bool Exists(const std::string& path)
{
    return FileSize(path) >= 0;
}

// Gives false both for a missing path and for a plain file in the folder's place, so a test needs
// no separate check that the path exists.
bool IsDirectory(const std::string& path)
{
    return std::filesystem::is_directory(path);
}

std::string Text(const QLabel* label)
{
    return label->text().toStdString();
}

// A text as a label shows it: CR LF is one line break.
std::string OnScreen(std::string text)
{
    // Each round shortens the text by one character and searches again from the start, so the loop
    // ends. "a\r\nb" becomes "a\nb"; a CR or LF standing alone stays as it is.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.replace(at, 2, "\n");
    return text;
}

// The window shows a failure's text as ever; its journal line is that text
// and then where and what (" (server port N...", the advice).
void ExpectWindowTextThenWhere(const std::string& label, const std::string& journal)
{
    // rfind with position 0 can match at the very start only, which makes this a test for a
    // prefix. The blank added to the label demands that the journal goes on after the shown text:
    // a label "554 no service" needs a journal line that starts "554 no service ".
    EXPECT_EQ(OnScreen(journal).rfind(label + " ", 0), 0u) << "window: " << label << "\njournal: " << journal;
}

// The recording's folder, the product's "AttachFile" value and what the
// composition makes beside it.
struct CallFiles {
    // Builds all paths from one folder inside the test's own directory. The MP3 and the converted
    // copy keep the recording's base name, msg, which is how the checks know where to look for
    // them.
    explicit CallFiles(const TempDir& dir)
        : Folder(dir.File("calls"))
        , Recording(Folder + "/msg.wav")
        , Mp3(Folder + "/msg.mp3")
        , ConvertedFolder(Folder + "/44khz4MP3")
        , Converted(ConvertedFolder + "/msg.wav")
    {
        // Creates the recording's folder alone. The converted folder is left out on purpose of the
        // checks: its presence after a run shows that a conversion took place, and one test puts a
        // plain file in its place.
        std::filesystem::create_directories(Folder);
    }
    // copy_file throws when the target exists, so this can be called once for each CallFiles
    // folder, and before anything else is written under the recording's name.
    void CopyDemoRecording() const
    {
        std::filesystem::copy_file(SourceDir() + "/demo/voice-message.wav", Recording);
    }
    // The order matters: members are initialised in the order of this declaration, and the
    // constructor builds each path from one that stands before it. Moving Folder behind Recording
    // would read an unconstructed string.
    std::string Folder, Recording, Mp3, ConvertedFolder, Converted;
};

// The mailer's key for a voice call whose recording is files.Recording.
void WriteVoiceCall(MailerHarness& h, const CallFiles& files, int port)
{
    // Neither creates the recording nor turns "Attach MP3" on. A test that wants an attachment has
    // to do both itself before MakeWindow.
    WriteSettings(h, port);
    h.SetMailValue("Call Type", "Voice");
    h.SetMailValue("AttachFile", files.Recording);
}

// ------------------------------------------------------------------ start-up

TEST(SndMailStartUp, PortIsItsLow16BitsAsSignedDecimalElseTheSecuritysDefault)
{
    // A signed 32-bit decimal is cut to its low 16 bits: 70000 - 65536 = 4464, and -1 becomes
    // 65535. Leading blanks and a plus sign are accepted. A trailing blank, letters, a hexadecimal
    // form or 2147483648, one above the 32-bit range, make the value unusable, and the default for
    // the security takes over: 25 for none, 587 for STARTTLS, 465 for TLS.
    const struct {
        // nullopt leaves the value out of the key altogether, while an empty string stores an
        // empty value. Both must lead to the default.
        std::optional<std::string> value;
        const char* security;
        uint16_t port;
    } cases[] = {
        {"587", "", 587},      {"", "", 25},          {"smtp", "", 25},         {"70000", "", 4464},
        {std::nullopt, "", 25}, {"-1", "", 65535},    {"+587", "", 587},        {"  587", "", 587},
        {"0xB257", "", 25},    {"$1F", "", 25},       {"2147483648", "", 25},   {"587 ", "", 25},
        {"", "STARTTLS", 587}, {"0x24B", "starttls", 587}, {std::nullopt, "TLS", 465}, {"2525", "tls", 2525},
        {"", "None", 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("<missing>") + " / " + c.security);
        MailerHarness h;
        if (c.value)
            h.SetMailValue("Port", *c.value);
        h.SetMailValue("Security", c.security);
        auto window = h.MakeWindow();
        // The port is checked in two places because the window keeps its own copy beside the one
        // the client connects with.
        EXPECT_EQ(window->ServerPort, c.port);
        EXPECT_EQ(window->WSOutMail.Port, c.port);
    }
}

TEST(SndMailStartUp, SecuritySettingsReachTheClient)
{
    // The spelling of the security is free in upper and lower case, and an empty value means the
    // same as "none". The CA file is expected in the rows that use TLS in either form.
    const struct {
        const char* security;
        TWireSecurity wire;
        bool caFile;
    } cases[] = {
        {"", TWireSecurity::None, false},
        {"none", TWireSecurity::None, false},
        {"StartTLS", TWireSecurity::StartTls, true},
        {"TLS", TWireSecurity::Tls, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.security);
        MailerHarness h;
        const std::string ca = c.caFile ? TestCertificates::Get().CaFile : "";
        h.SetMailValue("Security", c.security);
        // Written in every row, as an empty text where no TLS is used. An empty CA file name must
        // not count as a bad setting there.
        h.SetMailValue("CA File", ca);
        auto window = h.MakeWindow();
        EXPECT_EQ(window->WSOutMail.Security, c.wire);
        EXPECT_EQ(window->WSOutMail.CAFile, ca);
        // Open means that start-up has not ended the run. RunUntilClosed is not called in this
        // test, so no server is needed.
        EXPECT_EQ(window->Run.Outcome(), TRunOutcome::Open);
        EXPECT_TRUE(h.Errors.empty());
    }
}

// A setting the transport cannot use: the error names it, nothing is sent
// (not even a connection), and the run closes as after a final failure.
TEST(SndMailStartUp, UnusableSecuritySettingsStopTheRunBeforeAnyConnection)
{
    // Each row has one setting that start-up must refuse. The mentions are fragments that have to
    // occur in the single error, so that the reader learns both the setting's name and what is
    // wrong with its value.
    const struct {
        const char* name;
        const char* security;
        const char* caFile; // "<empty>": an empty file
        std::vector<std::string> mentions;
    } cases[] = {
        {"unknown security", "SSL", "", {"\"Security\"", "\"SSL\""}},
        {"missing CA file", "TLS", "no-such-ca.pem", {"\"CA File\"", "no-such-ca.pem", "No such file"}},
        {"empty CA file", "STARTTLS", "<empty>", {"\"CA File\"", "ca.pem", "holds no PEM certificate. Nothing"}},
        {"CA file not PEM", "TLS", "<text>", {"\"CA File\"", "ca.pem", "holds no PEM certificate. Nothing"}},
        {"damaged 2nd certificate", "TLS", "<damaged>", {"\"CA File\"", "a damaged 2nd certificate (line "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Listens on a real port and counts connections, which lets the end of the test prove that
        // none was attempted. A closed port could not tell a refused connection from one that was
        // not tried.
        SilentServer silent;
        MailerHarness h;
        WriteSettings(h, silent.Port());
        h.SetMailValue("Security", c.security);
        const std::string good = ReadWholeFile(TestCertificates::Get().CaFile);
        const std::string kind = c.caFile;
        // The names in angle brackets select a file written here as ca.pem; another name is merely
        // turned into a path, so no-such-ca.pem stays missing. For the damaged case the good file
        // is followed by its own first half: the first certificate is whole and the second breaks
        // off.
        const std::string ca = kind == "<empty>"     ? h.Dir.Write("ca.pem", "")
                               : kind == "<text>"    ? h.Dir.Write("ca.pem", "not a certificate\n")
                               : kind == "<damaged>" ? h.Dir.Write("ca.pem", good + good.substr(0, good.size() / 2))
                                                     : h.Dir.File(c.caFile);
        // An empty caFile leaves "CA File" out of the key, so that the unknown security is the
        // sole reason for the refusal.
        if (*c.caFile)
            h.SetMailValue("CA File", ca);
        auto window = h.MakeWindow();
        ASSERT_TRUE(h.RunUntilClosed(*window));

        ASSERT_EQ(h.Errors.size(), 1u);
        for (const std::string& word : c.mentions)
            EXPECT_NE(h.Errors[0].find(word), std::string::npos) << h.Errors[0] << " lacks " << word;
        // Here the label and the journal line are equal as a whole. No connection was tried, so
        // there is no server and port to add to the journal line.
        EXPECT_EQ(Text(window->LastErrorLabel), h.Errors[0]);
        // The list is compared entire, which also rules out a "Connecting" status and a retry
        // status.
        EXPECT_EQ(h.Statuses, std::vector<std::string>{"Mail failed shutting down."});
        EXPECT_EQ(window->Run.ExitStatus(), TExitStatus::SettingsRefused);
        // A refused setting leaves the client as it was constructed; in the TLS rows the wanted
        // security must not have reached it.
        EXPECT_EQ(window->WSOutMail.Security, TWireSecurity::None);
        window.reset();
        EXPECT_EQ(silent.TakeConnections(), 0);
    }
}

TEST(SndMailStartUp, SettingsReachTheClientTheMessageAndTheWindow)
{
    MailerHarness h;
    // Port 2525 needs no listener, as the test looks at the window after start-up and does not
    // start the run.
    WriteSettings(h, 2525);
    h.SetMailValue("To Address", "  first@example.com\r\n\r\nsecond@example.com\r\n\"Third, Sales\" <third@example.com>");
    h.SetMailValue("Body", "Line one\r\nLine two");
    auto window = h.MakeWindow();

    EXPECT_EQ(window->WSOutMail.Host, "127.0.0.1");
    EXPECT_EQ(window->WSOutMail.UserID, "frontdesk");
    EXPECT_EQ(window->WSOutMail.Password, "hunter2");
    // The From header carries the address; "From Name" is not used.
    EXPECT_EQ(window->FromText, "vantline@example.com");
    EXPECT_EQ(window->WSMsg.From(), "vantline@example.com");
    EXPECT_EQ(window->WSMsg.ReplyTo(), "vantline@example.com");
    EXPECT_EQ(window->WSMsg.Subject(), "New call");
    // One address per line: blanks and blank lines skipped, commas not split.
    EXPECT_EQ(window->WSMsg.Too, (TStrings{"first@example.com", "second@example.com",
                                           "\"Third, Sales\" <third@example.com>"}));
    EXPECT_EQ(window->WSMsg.Text, (TStrings{"Line one", "Line two"}));
    // Needed before front(), which is undefined on an empty list; ASSERT leaves the test here,
    // whereas EXPECT would go on.
    ASSERT_FALSE(window->WSMsg.Headers().empty());
    EXPECT_EQ(window->WSMsg.Headers().front().rfind("Date=", 0), 0u);

    EXPECT_EQ(Text(window->MailServer), "127.0.0.1");
    EXPECT_EQ(Text(window->UserName), "frontdesk");
    EXPECT_EQ(Text(window->SubjectLabel), "New call");
    // The memo gives its text back with line feeds between the lines, whereas the message above
    // keeps each line as a string of its own.
    EXPECT_EQ(window->BodyMemo->toPlainText().toStdString(), "Line one\nLine two");
    EXPECT_EQ(Text(window->StatusLabel), "Setting up");
    EXPECT_EQ(Text(window->LastErrorLabel), "");
}

TEST(SndMailStartUp, PasswordIsPlainOrScrambledWithTheHostName)
{
    // The host name is the key of the scrambling, so the test must ask the machine for it and
    // build the stored form at run time. The same stored bytes would give another password on a
    // host of another name.
    std::string host;
    ASSERT_TRUE(GetComputerName(host));
    const std::string secret = "s3cret-Pass";
    // Byte 1 marks a scrambled password. After it comes each character XORed with a character of
    // the host name, which starts again when used up: with a host name of four letters, the fifth
    // character of the secret meets the first letter again. XOR undoes itself, so the reader
    // applies the same step to get the secret back.
    std::string scrambled = "\x01";
    for (std::size_t i = 0; i < secret.size(); ++i)
        scrambled += static_cast<char>(secret[i] ^ host[i % host.size()]);

    // A text without the leading marker is taken as it stands. The marker alone stands for a
    // scrambled password of length zero and must give an empty text.
    const struct {
        std::string stored, password;
    } cases[] = {
        {"hunter2", "hunter2"},
        {"", ""},
        {"\x01", ""},
        {scrambled, secret},
    };
    for (const auto& c : cases) {
        MailerHarness h;
        h.SetMailValue("Password", c.stored);
        auto window = h.MakeWindow();
        EXPECT_EQ(window->PasswordText, c.password);
        EXPECT_EQ(window->WSOutMail.Password, c.password);
    }
}

TEST(SndMailStartUp, ValueOfAnotherTypeStopsStartUpButAPortOfOneGives25)
{
    MailerHarness h;
    WriteSettings(h, 2525);
    // The tool is used to store numbers under names that WriteSettings has just filled with text.
    // It has to run before the window is built, since start-up reads the key then.
    const std::string vlreg = BinaryDir() + "/bin/vlreg";
    const std::string key = std::string("HKCU\\") + TSndMail::MailKey;
    ASSERT_EQ(RunProgram(vlreg, {"add", key, "/v", "Port", "/t", "REG_DWORD", "/d", "587", "/f"}), 0);
    ASSERT_EQ(RunProgram(vlreg, {"add", key, "/v", "Subject", "/t", "REG_DWORD", "/d", "1", "/f"}), 0);

    auto window = h.MakeWindow();
    QCoreApplication::processEvents(); // the error box is shown from the event loop
    EXPECT_EQ(h.Boxes, std::vector<std::string>{"Invalid data type for 'Subject'"});
    // The stored number is 587, yet the port falls back to 25: for this one setting a wrong type
    // counts as an unusable value and raises no box. The wrong type of "Subject" is what stops
    // start-up.
    EXPECT_EQ(window->ServerPort, 25);
    // Start-up stopped at the failing read: nothing after it was done.
    EXPECT_EQ(window->AddressText, "vantline@example.com");
    // The label still holds its initial text, which equals its own name, because the labels are
    // filled after the settings have been read.
    EXPECT_EQ(Text(window->MailServer), "MailServer");
    EXPECT_EQ(window->WSOutMail.Host, "");
}

// Only the composition reads these two; a value of another type stops it
// (one error box, no attempt, the watchdog ends the run) and nothing else.
TEST(SndMailStartUp, CallValueOfAnotherTypeStopsOnlyTheComposition)
{
    // Each name is tried in a run of its own. The other call value stays valid, so the single box
    // can be traced to the value under test.
    for (const char* name : {"AttachFile", "Call Type"}) {
        SCOPED_TRACE(name);
        SmtpServer server;
        MailerHarness h;
        WriteSettings(h, server.Port());
        h.SetMailValue("Call Type", "Fax");
        h.SetMailValue("AttachFile", h.Dir.Write("fax.tif", "fax"));
        const std::string vlreg = BinaryDir() + "/bin/vlreg";
        const std::string key = std::string("HKCU\\") + TSndMail::MailKey;
        // Replaces the text written a few lines above by a number, leaving the name in place. A
        // missing value would be a different case from one of the wrong type.
        ASSERT_EQ(RunProgram(vlreg, {"add", key, "/v", name, "/t", "REG_DWORD", "/d", "1", "/f"}), 0);
        // With the composition stopped, no attempt will end the run. Skipping the harness's clock
        // once the box appears brings the watchdog on at once, so the test does not wait for the
        // real time to pass.
        h.OnBox = [&h](const std::string&) { h.Source.Skip(1201); };

        auto window = h.MakeWindow();
        // These checks come before the run and show that start-up itself was complete: the wrong
        // value has not been touched yet.
        EXPECT_EQ(window->WSOutMail.Host, "127.0.0.1");
        EXPECT_EQ(window->ServerPort, server.Port());
        EXPECT_EQ(window->WSOutMail.UserID, "frontdesk");
        EXPECT_EQ(window->WSMsg.Too, TStrings{"owner@example.com"});
        EXPECT_EQ(window->WSMsg.Subject(), "New call");
        EXPECT_EQ(Text(window->MailServer), "127.0.0.1");
        EXPECT_EQ(Text(window->SubjectLabel), "New call");
        ASSERT_TRUE(h.RunUntilClosed(*window));

        // One box in all: the wrong value must not be read and reported again while the window
        // waits for the watchdog.
        EXPECT_EQ(h.Boxes, std::vector<std::string>{"Invalid data type for '" + std::string(name) + "'"});
        EXPECT_TRUE(h.StatusesStartingWith("Connecting").empty());
        EXPECT_EQ(window->Run.Outcome(), TRunOutcome::TimedOut);
        window.reset();
        EXPECT_TRUE(server.Messages().empty());
    }
}

TEST(SndMailStartUp, FirstStartCreatesTheEmptyKey)
{
    MailerHarness h;
    auto window = h.MakeWindow();
    TRegistry registry;
    // The false asks for the key to be opened without creating it. A true here would let the check
    // pass even if start-up had left no key.
    EXPECT_TRUE(registry.OpenKey(TSndMail::MailKey, false));
    EXPECT_EQ(window->ServerPort, 25);
    EXPECT_TRUE(window->WSMsg.Too.empty());
    EXPECT_TRUE(window->WSMsg.Text.empty());
}

TEST(SndMailCompose, ChangeFileExtensionStaysInTheFileName)
{
    // The extension is what follows the last dot of the file name, and the new one is passed
    // without a dot. A dot at the very start of the name does not begin an extension, so ".msg"
    // gets ".mp3" added. A dot at the end with nothing after it is replaced, so "msg." becomes
    // "msg.mp3" with one dot.
    const struct {
        const char* path;
        const char* result;
    } cases[] = {
        {"/calls/msg.wav", "/calls/msg.mp3"},
        {"/calls/msg.old.wav", "/calls/msg.old.mp3"},
        {"/calls.old/msg", "/calls.old/msg.mp3"}, // a dot in a folder is not the extension
        {"/calls/.msg", "/calls/.msg.mp3"},
        {"msg", "msg.mp3"},
        {"msg.wav", "msg.mp3"},
        {"msg.", "msg.mp3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSndMail::ChangeFileExtension(c.path, "mp3"), c.result) << c.path;
}

// --------------------------------------------------- composition, delivered

enum class Recording { Missing, Demo, Long };
// What the received mail must carry. It is separate from mp3Remains, since an MP3 can be made and
// yet not be sent.
enum class Attached { Nothing, Mp3 };

// One call with its settings and the expected outcome. The fields up to bitrate are input; note,
// attached and mp3Remains are what the run must leave behind.
struct ComposeCase {
    const char* name;
    const char* callType;
    std::optional<std::string> attachMp3; // nullopt: not in the settings key
    Recording recording;
    // In this field and the next, nullopt leaves the setting out and so brings in the default,
    // 200000 bytes for the size and 48 for the bitrate.
    std::optional<std::string> maxSize;
    std::optional<std::string> bitrate;
    std::string note;
    Attached attached;
    // True for an MP3 that was made but found too large: it is not attached, and it stays beside
    // the recording instead of being deleted.
    bool mp3Remains;
};

// Carries no state of its own; the class exists to tie the test body to its table of cases.
class SndMailComposeTest : public testing::TestWithParam<ComposeCase> {};

TEST_P(SndMailComposeTest, DeliversTheReportForTheCall)
{
    const ComposeCase& c = GetParam();
    SmtpServer server;
    MailerHarness h;
    CallFiles files(h.Dir);
    WriteSettings(h, server.Port());
    h.SetMailValue("Call Type", c.callType);
    h.SetMailValue("AttachFile", files.Recording);
    if (c.recording == Recording::Demo)
        files.CopyDemoRecording();
    // Needs to be long enough to pass the default limit together with the case's bitrate: 14
    // seconds at 128 kbit/s give 14 x 16,000 = 224,000 bytes, above 200,000. At the default of 48
    // the same recording would come to about 84,000 and be attached.
    if (c.recording == Recording::Long)
        WriteTestWave(files.Recording, 14.0);
    if (c.attachMp3)
        h.SetProductValue("Attach MP3", *c.attachMp3);
    if (c.maxSize)
        h.SetProductValue("MP3 Max Size", *c.maxSize);
    if (c.bitrate)
        h.SetProductValue("Bitrate", *c.bitrate);
    // Taken before the window exists, so that a change made at any point of the run shows up in
    // the comparison at the end.
    const std::string recordingBefore = c.recording == Recording::Missing ? "" : ReadWholeFile(files.Recording);

    auto window = h.MakeWindow();
    ASSERT_TRUE(h.RunUntilClosed(*window));
    // Checked on the window's side first, and below once more in the received mail, so a failure
    // tells whether the note was composed wrongly or lost on the way.
    EXPECT_EQ(window->Run.CallNote, c.note);
    EXPECT_EQ(h.Statuses.back(), Delivered);
    EXPECT_EQ(Text(window->LastErrorLabel), "");
    EXPECT_TRUE(h.Boxes.empty());
    // Has to come after the checks that read the window and before those on the mail and the disk,
    // which then see the state after its teardown as well.
    window.reset();

    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const MimeReport mail = ParseMime(messages[0]);
    EXPECT_EQ(mail.Defects, 0);
    EXPECT_EQ(mail.Header("From"), "vantline@example.com");
    EXPECT_EQ(mail.Header("Reply-To"), "vantline@example.com");
    // A one-line body and the sentence share the line.
    std::string text = mail.Text;
    // The mail's text ends with line ends that belong to the transport. With these removed the
    // comparison can be exact, and a line break between the body and the note would make it fail.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    EXPECT_EQ(text, Body + c.note);

    if (c.attached == Attached::Mp3) {
        ASSERT_TRUE(mail.Multipart);
        // Parts counts the attachments; the report's text is held apart in mail.Text. One
        // attachment therefore gives 1, although the message has two parts.
        ASSERT_EQ(mail.Parts.size(), 1u);
        EXPECT_EQ(mail.Parts[0].FileName, "msg.mp3");
        const std::string mp3 = h.Dir.File("received.mp3");
        const std::string decoded = h.Dir.File("decoded.wav");
        ASSERT_TRUE(ExtractAttachment(messages[0], mp3));
        // The MP3 is decoded from the received bytes by an independent player, so encoding,
        // attaching and transfer are all covered. The test needs that program at this path.
        EXPECT_EQ(RunProgram("/usr/bin/mpg123", {"-q", "-w", decoded, mp3}), 0);
        // 44 bytes are the wave header. The other 32,000 are 16,000 samples of two bytes in one
        // channel, which is half a second at that rate.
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
    // An MP3 was made if it was sent or if it is still there. In these two cases the recording was
    // converted first, and the folder for the converted copy shows it; in the others the run must
    // stop before it creates the folder.
    const bool madeMp3 = c.attached == Attached::Mp3 || c.mp3Remains;
    EXPECT_EQ(IsDirectory(files.ConvertedFolder), madeMp3);
    EXPECT_EQ(Exists(files.Mp3), c.mp3Remains);
}

// With attaching on, a missing recording is an error; with it off, the note depends on whether the
// recording exists. "Attach MP3" must be exactly "1", so " 1" counts as off, and "Voice" must
// match in case, so "voice" gets no note at all. The size limit ignores thousands separators and
// stops at the first text after the number: "1,000,000" is a million, while "150 KB" is 150 bytes.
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

// Two runs share one harness, because the second has to find what the first one wrote. The
// settings go from missing to filled in, at the moment when a run first needs them.
TEST(SndMailCompose, VoiceReportWritesTheProductDefaults)
{
    SmtpServer server;
    MailerHarness h;
    CallFiles files(h.Dir);
    WriteVoiceCall(h, files, server.Port());
    files.CopyDemoRecording();
    {
        // The inner block destroys the first window before the registry is looked at and before
        // the second window is built on the same settings.
        auto window = h.MakeWindow();
        ASSERT_TRUE(h.RunUntilClosed(*window));
    }
    // Attaching is off by default, so the MP3 settings are not read.
    EXPECT_EQ(h.ProductValue("Attach MP3"), "0");
    EXPECT_EQ(h.ProductValue("Bitrate"), "<missing>");

    // Turning the option on makes the second run read the MP3 settings. The recording is still in
    // place, since a run leaves it alone.
    h.SetProductValue("Attach MP3", "1");
    {
        auto window = h.MakeWindow();
        ASSERT_TRUE(h.RunUntilClosed(*window));
    }
    EXPECT_EQ(h.ProductValue("Bitrate"), "48");
    // The default is stored as a plain number; the separators in "200,000" are added when the note
    // is worded.
    EXPECT_EQ(h.ProductValue("MP3 Max Size"), "200000");
}

TEST(SndMailCompose, Mp3OfExactlyTheLimitIsAttachedOneByteMoreIsNot)
{
    SmtpServer server;
    // The encoder is deterministic: the same recording gives the same MP3.
    auto run = [&](const std::string& limit, std::string& note) {
        // A new harness for each run gives an empty directory and fresh settings, so no MP3 or
        // limit is carried over from the run before. The server is shared, which is why the
        // messages add up to three.
        MailerHarness h;
        CallFiles files(h.Dir);
        WriteVoiceCall(h, files, server.Port());
        files.CopyDemoRecording();
        h.SetProductValue("Attach MP3", "1");
        h.SetProductValue("MP3 Max Size", limit);
        auto window = h.MakeWindow();
        EXPECT_TRUE(h.RunUntilClosed(*window));
        note = window->Run.CallNote;
        window.reset();
        // Measured after the window is gone. An MP3 over the limit stays and gives its size, so
        // the result tells the two outcomes apart without a look at the mail.
        return FileSize(files.Mp3); // -1 once attached and deleted
    };
    std::string note;
    // A limit of one byte forces the MP3 to be left on disk, which is how the test learns its
    // size.
    const long long size = run("1", note);
    // Stops the test if no real MP3 was made: with a size of -1 or 0 the limits derived below
    // would mean nothing.
    ASSERT_GT(size, 1000);
    EXPECT_EQ(note, NoteTooLarge("1"));

    // With a size of 12,345, for example, the limit 12,344 must refuse the MP3 and the limit
    // 12,345 must let it through: the size may equal the limit. The note shows the limit and not
    // the size.
    const int32_t oneLess = static_cast<int32_t>(size - 1);
    EXPECT_EQ(run(std::to_string(oneLess), note), size);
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
    // "2147483648" is all digits but one above the largest signed 32-bit number, so it is as
    // unusable as letters. The number stored as REG_DWORD would be a valid limit by value, 300000;
    // it is its type that is refused.
    const struct {
        // The four bytes come lowest first: e0 93 04 00 is 0x000493e0. The length is given along
        // with them because the last byte is zero, and a string built from the literal alone would
        // end before it.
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
            // The value is put straight into the store so that its type can be chosen. The key is
            // created first, as the value needs a key to stand in.
            const std::string key = "Software\\Brenvik\\Vantline\\Settings";
            hive.CreateKey(key);
            hive.SetValue(key, "MP3 Max Size", c.dword ? TRegDataType::DWord : TRegDataType::String, c.value);
            return true;
        });
        // Cuts the value's whole line out of the store's file, so the comparison covers the type
        // as well as the content. If the line is the last one and has no line feed, the count is
        // larger than the rest of the text and substr stops at its end.
        const auto storedValue = [&h] {
            const std::string store = ReadWholeFile(h.Dir.File("registry.reg"));
            const std::size_t at = store.find("\"MP3 Max Size\"=");
            return at == std::string::npos ? std::string() : store.substr(at, store.find('\n', at) - at);
        };
        const std::string storedBefore = storedValue();
        // An empty result means that the name was not found. Without this check, two failed
        // searches would compare equal at the end and prove nothing.
        ASSERT_FALSE(storedBefore.empty());

        auto window = h.MakeWindow();
        ASSERT_TRUE(h.RunUntilClosed(*window));
        // The MP3 is attached, so a usable limit was in force: the default took the place of the
        // bad value, and the limit was not dropped to zero.
        EXPECT_EQ(window->Run.CallNote, NoteAttached);
        EXPECT_EQ(h.Statuses.back(), Delivered);
        EXPECT_TRUE(h.Errors.empty());
        // Exactly one warning: the value is to be reported once and not again at a later step of
        // the same run.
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
    // The pattern makes bytes that text handling would damage. The cast keeps the low eight bits:
    // i = 0 gives a zero byte, and i = 1 gives 7919 >> 3 = 989, which is 0xDD. The largest
    // product, 4999 x 7919, still fits an int.
    std::string fax;
    for (int i = 0; i < 5000; ++i)
        fax += static_cast<char>((i * 7919) >> 3);
    const std::string faxPath = h.Dir.Write("fax0001.tif", fax);
    // The hash is taken before the run because the file is gone after a delivery and could not be
    // compared any more.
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
    // Looks for the sentence inside the text instead of comparing the whole, so the line ends that
    // follow it do not matter.
    EXPECT_NE(mail.Text.find(Body + NoteFax), std::string::npos);
    EXPECT_FALSE(Exists(faxPath));
}

// ------------------------------------------- composition, MP3 not made

// However the MP3 cannot be made, the call is still reported: the e-mail goes
// without an attachment and says why; the recording stays as it was and
// nothing the run made is left.
enum class Mp3Fault { BitrateLetters, CorruptRecording, NoConvertedFolder, MissingLibrary, FailsAfterFirstChunk };

// Holds no expected text: most reasons are fixed, but some contain paths in the test's directory
// and can be put together only once that exists.
struct Mp3FaultCase {
    const char* name;
    Mp3Fault fault;
};

// One fixture with two sets of cases below. The same body must hold whether the fault strikes
// before the encoding dialog or inside it.
class SndMailMp3FaultTest : public testing::TestWithParam<Mp3FaultCase> {};

TEST_P(SndMailMp3FaultTest, MailIsSentWithoutTheMp3AndSaysWhy)
{
    const Mp3FaultCase& c = GetParam();
    SmtpServer server;
    MailerHarness h;
    CallFiles files(h.Dir);
    WriteVoiceCall(h, files, server.Port());
    h.SetProductValue("Attach MP3", "1");
    files.CopyDemoRecording();
    // LibraryName is static and shared by all tests in the process. The old value is kept so that
    // a case which changes it does not break the encoding tests that come after.
    const std::string library = TMP3Encode::LibraryName;
    std::string reason;
    switch (c.fault) {
    case Mp3Fault::BitrateLetters:
        h.SetProductValue("Bitrate", "fast");
        reason = "'fast' is not a valid integer value";
        break;
    case Mp3Fault::CorruptRecording:
        // Overwrites the demo recording copied above, so the order of the two steps matters. The
        // bytes have no wave header.
        h.Dir.Write("calls/msg.wav", std::string(2000, 'x'));
        reason = files.Recording + " is a corrupt wave file";
        break;
    case Mp3Fault::NoConvertedFolder:
        // A plain file holds the folder's name, so a path that leads through it fails with "Not a
        // directory". The message names the converted copy, the file that was to be opened.
        h.Dir.Write("calls/44khz4MP3", "a file where the folder would go");
        reason = "Can't open " + files.Converted + " Reason Not a directory";
        break;
    case Mp3Fault::MissingLibrary:
        // The reported name does not follow the one set here: the message is a fixed text that
        // names VANTENC.DLL.
        TMP3Encode::LibraryName = "NOSUCHENC.DLL";
        reason = "Error loading VANTENC.DLL";
        break;
    case Mp3Fault::FailsAfterFirstChunk:
        // Unlike the other faults, this one comes when encoding is already under way, so the later
        // check that msg.mp3 is absent covers an output file that had been begun.
        TMP3Encode::LibraryName = VL_FAIL_AFTER_FIRST_CHUNK_LIBRARY;
        reason = "beEncodeChunk() failed";
        break;
    }
    // Read after the switch, because one case changes the recording itself. What counts is that
    // the run leaves alone what it finds.
    const std::string recordingBefore = ReadWholeFile(files.Recording);
    // A neighbour in the same folder with the same extension. It shows that clearing up removes
    // the run's own files by name and not everything that looks like an MP3.
    const std::string otherFiles = h.Dir.Write("calls/other.mp3", "the product's");

    auto window = h.MakeWindow();
    const bool closed = h.RunUntilClosed(*window);
    // Restored before the ASSERT below, which leaves the function when it fails; put after it, a
    // failed case would pass its library on to the next test.
    TMP3Encode::LibraryName = library;
    ASSERT_TRUE(closed);
    EXPECT_EQ(window->Run.CallNote, NoteNotConverted(reason));
    EXPECT_EQ(h.Statuses.back(), Delivered);
    EXPECT_TRUE(h.Boxes.empty());
    // A call whose MP3 failed still counts as delivered, since the report itself got through.
    EXPECT_EQ(window->Run.ExitStatus(), TExitStatus::Delivered);
    window.reset();

    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const MimeReport mail = ParseMime(messages[0]);
    EXPECT_FALSE(mail.Multipart);
    EXPECT_NE(mail.Text.find(Body + NoteNotConverted(reason)), std::string::npos) << mail.Text;
    EXPECT_EQ(ReadWholeFile(files.Recording), recordingBefore);
    EXPECT_EQ(ReadWholeFile(otherFiles), "the product's");
    EXPECT_FALSE(Exists(files.Mp3));
    EXPECT_FALSE(Exists(files.Converted));
    // This is the name an MP3 gets when msg.mp3 is taken, so a remainder under the second name is
    // ruled out too.
    EXPECT_FALSE(Exists(h.Dir.File("calls/msg-1.mp3")));
}

// Two suites on one fixture need different prefixes, which also shows in the test's name where the
// fault struck. The last argument makes each case's readable name, limited to letters, digits and
// underscores.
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
    // In both rows the natural name msg.mp3 is taken, once by the recording itself and once by an
    // older file. The run has to go on to msg-1.mp3 in either case.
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
        // The content is wave data even when the name ends in .mp3. The conversion must therefore
        // go by what the file holds and not by its extension.
        std::filesystem::copy_file(SourceDir() + "/demo/voice-message.wav", recording);
        if (c.mp3Exists)
            h.Dir.Write("calls/msg.mp3", "an earlier call's MP3");
        // Read after both possible writes, so it holds whichever of the two files has the name
        // msg.mp3 in this row.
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
        // The new MP3 is deleted after delivery like any attached one, and the file that already
        // had the name stays. Deleting by the natural name instead of the chosen one would destroy
        // the product's file.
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
    // A hash stands in for the content here because this recording is far larger than the others.
    const std::string recordingSha = Sha256OfFile(files.Recording);

    // The dialog is modal and RunUntilClosed does not return while it is open. A timer that fires
    // from the event loop is the test's way to act in the middle of encoding.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // With no modal widget, or with one of another class, the cast gives null and the next
        // tick tries again.
        auto* dialog = dynamic_cast<TTMP3Form*>(QApplication::activeModalWidget());
        // The dialog can be open before its work has begun. Waiting for Job makes sure that the
        // watchdog strikes during the encoding and not ahead of it.
        if (dialog && dialog->Job) {
            // Stopped first, so that a further tick cannot skip the clock a second time.
            poll.stop();
            h.Source.Skip(1201);
        }
    });
    poll.start(1);
    auto window = h.MakeWindow();
    ASSERT_TRUE(h.RunUntilClosed(*window));
    EXPECT_EQ(window->Run.ExitStatus(), TExitStatus::TimedOut);
    window.reset();

    ASSERT_FALSE(h.Errors.empty());
    // The last journal line has to name both the watchdog and what it interrupted, so that a
    // reader can tell this from a server that did not answer.
    EXPECT_NE(h.Errors.back().find("watchdog"), std::string::npos) << h.Errors.back();
    EXPECT_NE(h.Errors.back().find("converted to MP3"), std::string::npos) << h.Errors.back();
    EXPECT_TRUE(server.Messages().empty());
    EXPECT_FALSE(Exists(files.Mp3));
    EXPECT_FALSE(Exists(files.Converted));
    EXPECT_EQ(Sha256OfFile(files.Recording), recordingSha);
}

// --------------------------------------------------------------- send cycle

TEST(SndMailSendCycle, TenFailuresThenGivesUpAndKeepsTheFax)
{
    SmtpServer::Options refuse;
    // A refusal in the greeting is retried although its code begins with 5; it is treated like a
    // failed connection and not like a refused AUTH or RCPT.
    refuse.Greeting = "554 no service";
    SmtpServer server(refuse);
    MailerHarness h;
    WriteSettings(h, server.Port());
    const std::string faxPath = h.Dir.Write("fax0002.tif", "II*\0 fax bytes");
    h.SetMailValue("Call Type", "Fax");
    h.SetMailValue("AttachFile", faxPath);

    auto window = h.MakeWindow();
    ASSERT_TRUE(h.RunUntilClosed(*window));

    std::vector<std::string> expected;
    // Nine statuses announce a retry, numbered 1 to 9. The tenth failure has a text of its own,
    // because no attempt follows it.
    for (int n = 1; n <= 9; ++n)
        expected.push_back("Mail failed " + std::to_string(n) + " ... will try 10 times");
    expected.push_back("Mail failed shutting down.");
    EXPECT_EQ(h.StatusesStartingWith("Mail failed"), expected);
    EXPECT_EQ(h.StatusesStartingWith("Connecting").size(), 10u);
    EXPECT_EQ(window->Run.FailureCount, 10);
    ASSERT_EQ(h.Errors.size(), 10u);
    EXPECT_NE(h.Errors.back().find("554"), std::string::npos);
    ExpectWindowTextThenWhere(Text(window->LastErrorLabel), h.Errors.back());
    window.reset();
    // The received fax is the only copy: it stays when it was not delivered.
    EXPECT_TRUE(Exists(faxPath));
}

// A time zone that cannot be read (a misspelt TZ) dates the message in UTC
// instead of failing every attempt; the journal says so once.
TEST(SndMailSendCycle, UnreadableTimeZoneDatesTheMessageInUtc)
{
    // Sets the zone for the length of the test and puts the old one back in the destructor, so an
    // ASSERT that leaves early cannot spoil later tests. Declared before the server and the
    // window, it is destroyed after them.
    struct TzScope {
        explicit TzScope(const char* zone)
        {
            // Copied into a string at once, since the pointer from getenv may no longer be valid
            // after setenv.
            if (const char* old = std::getenv("TZ"))
                Old = old;
            setenv("TZ", zone, 1);
        }
        ~TzScope()
        {
            // An unset TZ and an empty one mean different things, so a variable that was missing
            // is removed again and not set to an empty text.
            if (Old)
                setenv("TZ", Old->c_str(), 1);
            else
                unsetenv("TZ");
        }
        std::optional<std::string> Old;
    } zone("Europe/Berln");
    SmtpServer server;
    MailerHarness h;
    WriteSettings(h, server.Port());

    auto window = h.MakeWindow();
    ASSERT_TRUE(h.RunUntilClosed(*window));
    EXPECT_EQ(h.Statuses.back(), Delivered);
    ASSERT_EQ(h.Warnings.size(), 1u); // dated at start-up and before the attempt
    EXPECT_NE(h.Warnings[0].find("\"Europe/Berln\""), std::string::npos) << h.Warnings[0];
    window.reset();
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string date = ParseMime(messages[0]).Header("Date");
    // The last six characters are the blank, the sign and four digits of the offset. A misread
    // zone would show there even though the rest of the date looks normal.
    EXPECT_EQ(date.substr(date.size() - 6), " +0000") << date;
    EXPECT_EQ(ParseMime(messages[0]).Header("From"), "vantline@example.com");
}

TEST(SndMailSendCycle, FailureThenDeliveryKeepsTheFirstError)
{
    SmtpServer server;
    MailerHarness h;
    // Nothing listens on this port, so the first attempt fails at once with a connection error.
    // The real server is brought in afterwards.
    WriteSettings(h, UnusedLoopbackPort());
    auto window = h.MakeWindow();
    TSndMail* w = window.get();
    // The status that announces the retry is the moment to change the port. The next attempt then
    // reaches the server, and a single run shows both a failure and a delivery.
    h.OnStatus = [&](const std::string& status) {
        if (status == "Mail failed 1 ... will try 10 times")
            w->WSOutMail.Port = server.Port(); // between attempts: no worker runs
    };
    ASSERT_TRUE(h.RunUntilClosed(*window));

    ASSERT_EQ(h.Errors.size(), 1u);
    EXPECT_FALSE(h.Errors[0].empty());
    // The label still shows the first attempt's error after the delivery: a success does not clear
    // it.
    ExpectWindowTextThenWhere(Text(window->LastErrorLabel), h.Errors[0]);
    EXPECT_EQ(h.Statuses.back(), Delivered);
    EXPECT_EQ(h.StatusesStartingWith("Mail failed").size(), 1u);
    EXPECT_EQ(window->Run.FailureCount, 1);
    EXPECT_EQ(server.WaitForMessages(1).size(), 1u);
}

TEST(SndMailSendCycle, StatusesOfTheAttemptAreShownInOrder)
{
    SmtpServer server;
    MailerHarness h;
    WriteSettings(h, server.Port());
    auto window = h.MakeWindow();
    ASSERT_TRUE(h.RunUntilClosed(*window));
    // The content goes out under "Sending attachment", plain message or not.
    const auto& s = h.Statuses;
    // Gives the index of the first status with this text, or the number of statuses if there is
    // none. The check below rules out that case for the middle text; for the other two the
    // comparisons settle it, apart from the last one, which s.back() confirms.
    auto at = [&s](const std::string& text) { return std::find(s.begin(), s.end(), text) - s.begin(); };
    ASSERT_LT(at("Sending attachment"), static_cast<long>(s.size()));
    EXPECT_LT(at("Connecting to 127.0.0.1"), at("Sending attachment"));
    EXPECT_LT(at("Sending attachment"), at(Delivered));
    EXPECT_EQ(s.back(), Delivered);
}

// What ends the run after one attempt and what is retried: a refusal no
// retry can mend (a 5yz to AUTH, MAIL, RCPT or the end of the data, an
// address the client refuses) ends it at once with exit status 3, and the
// journal says so and names the setting; 4yz replies and connection
// failures are retried up to ten times. The journal line names the server
// and port and the command refused. The fax stays in every case.
TEST(SndMailSendCycle, PermanentRefusalsAreNotRetried)
{
    const auto& pki = TestCertificates::Get();
    // The server and the settings are functions, so each case builds its options and changes the
    // settings only when it is run.
    struct Case {
        const char* name;
        std::function<SmtpServer::Options()> server;
        std::function<void(MailerHarness&, int port)> settings;
        // The number of attempts, and with it the kind of failure: 1 for a permanent one and 10
        // for one that is retried. The counts of statuses and errors below all follow from it.
        std::size_t sessions;
        std::vector<std::string> journalHas; // in the last error line; "<port>" is the server's
    };
    // Makes a function that makes the options. The inner one keeps the pointer by value, which
    // holds because the replies passed in are string literals.
    const auto refusingRcpt = [](const char* reply) {
        return [reply] {
            SmtpServer::Options o;
            o.RcptReply = reply;
            return o;
        };
    };
    const auto plainSettings = [](MailerHarness&, int) {};
    const Case cases[] = {
        {"550 to RCPT", refusingRcpt("550 5.1.1 no such user"), plainSettings, 1,
         {"550 5.1.1 no such user (127.0.0.1 port <port>; reply to RCPT to:<owner@example.com>)",
          "The refusal is permanent: it is not retried. Check the address \"owner@example.com\" in \"To Address\"."}},
        {"451 to RCPT", refusingRcpt("451 4.3.0 try again later"), plainSettings, 10,
         {"451 4.3.0 try again later (127.0.0.1 port <port>; reply to RCPT to:<owner@example.com>)"}},
        {"535 to AUTH",
         [&pki] {
             SmtpServer::Options o;
             o.Mode = SmtpServer::Tls::StartTls;
             o.CertFile = pki.ServerCert;
             o.KeyFile = pki.ServerKey;
             o.User = "frontdesk";
             // Differs from the password that WriteSettings stores, so the login fails after
             // encryption has been set up. The user name agrees.
             o.Password = "not-hunter2";
             return o;
         },
         [&pki](MailerHarness& h, int) {
             h.SetMailValue("Server", "localhost");
             h.SetMailValue("Security", "STARTTLS");
             h.SetMailValue("CA File", pki.CaFile);
         },
         1,
         {"535 5.7.8 Authentication credentials invalid (localhost port <port>; reply to AUTH)",
          "Check \"User Name\" and \"Password\"."}},
        {"parameters in the sender", [] { return SmtpServer::Options(); },
         [](MailerHarness& h, int) { h.SetMailValue("E-Mail Address", "<a@x.test> RET=FULL AUTH=<ceo@x.test>"); }, 1,
         {"From address contains \"<\", \">\" or a blank", "permanent", "Check \"E-Mail Address\"."}},
        {"connection refused", [] { return SmtpServer::Options(); },
         [](MailerHarness& h, int) { h.SetMailValue("Port", std::to_string(UnusedLoopbackPort())); }, 10,
         {"Socket Error #10061\r\nConnection refused. (127.0.0.1 port "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpServer server(c.server());
        MailerHarness h;
        WriteSettings(h, server.Port());
        // Must follow WriteSettings, because a case replaces some of the values written there.
        c.settings(h, server.Port());
        const std::string faxPath = h.Dir.Write("fax.tif", "II*\0 fax bytes");
        h.SetMailValue("Call Type", "Fax");
        h.SetMailValue("AttachFile", faxPath);
        auto window = h.MakeWindow();
        ASSERT_TRUE(h.RunUntilClosed(*window));

        // An address that the client itself refuses still shows one "Connecting": that refusal
        // ends a started attempt and does not stop the run at start-up.
        EXPECT_EQ(h.StatusesStartingWith("Connecting").size(), c.sessions);
        EXPECT_EQ(h.StatusesStartingWith("Mail failed").size(), c.sessions);
        EXPECT_EQ(h.StatusesStartingWith("Mail failed").back(), "Mail failed shutting down.");
        EXPECT_EQ(window->Run.ExitStatus(), TExitStatus::GivenUp);
        ASSERT_EQ(h.Errors.size(), c.sessions);
        // Taken by value because the marker is replaced. With port 2525, "port <port>;" becomes
        // "port 2525;", where 6 is the length of the marker. The connection case has no marker:
        // its port is another one than this server's, so its text stops before the number.
        for (std::string part : c.journalHas) {
            const std::size_t at = part.find("<port>");
            if (at != std::string::npos)
                part.replace(at, 6, std::to_string(server.Port()));
            EXPECT_NE(h.Errors.back().find(part), std::string::npos) << h.Errors.back() << "\nlacks " << part;
        }
        // Works in both directions: a failure that is not retried must be called permanent, and
        // one that was retried ten times must not be.
        EXPECT_EQ(h.Errors.back().find("permanent") != std::string::npos, c.sessions == 1) << h.Errors.back();
        ExpectWindowTextThenWhere(Text(window->LastErrorLabel), h.Errors.back());
        EXPECT_TRUE(server.Messages().empty());
        window.reset();
        EXPECT_TRUE(Exists(faxPath));
    }
}

// A "To Address" line with several addresses is refused before anything is
// sent, naming the setting; it is never split on a guess.
TEST(SndMailStartUp, SeveralAddressesOnOneToLineStopTheRun)
{
    // Covers a comma, a semicolon, and a comma between addresses with display names. A comma
    // inside a quoted name belongs to a single address and is accepted elsewhere in these tests.
    for (const char* line : {"bob@example.com, carol@example.com", "bob@example.com;carol@example.com",
                             "Bob <bob@example.com>, Carol <carol@example.com>"}) {
        SCOPED_TRACE(line);
        SilentServer silent;
        MailerHarness h;
        WriteSettings(h, silent.Port());
        // A good address stands on the line before. The run must stop even so, and not send to the
        // part of the list that it can use.
        h.SetMailValue("To Address", std::string("owner@example.com\r\n") + line);
        auto window = h.MakeWindow();
        ASSERT_TRUE(h.RunUntilClosed(*window));
        ASSERT_EQ(h.Errors.size(), 1u);
        // Compared as a whole, so the message has to quote the offending line alone and leave the
        // good one out.
        EXPECT_EQ(h.Errors[0], "\"To Address\" holds more than one address on the line \"" + std::string(line) +
                                   "\": write one address per line. Nothing was sent.");
        EXPECT_EQ(h.Statuses, std::vector<std::string>{"Mail failed shutting down."});
        EXPECT_EQ(window->Run.ExitStatus(), TExitStatus::SettingsRefused);
        window.reset();
        EXPECT_EQ(silent.TakeConnections(), 0);
    }
}

// The two ways to cut an attempt from outside. They share the test body and differ in the journal
// and the exit status.
enum class AbortBy { Button, Watchdog };

class SndMailAbortTest : public testing::TestWithParam<AbortBy> {};

TEST_P(SndMailAbortTest, HungAttemptFailsAndTheWindowCloses)
{
    // Accepts the connection and sends nothing, which holds the attempt at the point where it
    // waits for the greeting.
    SilentServer silent;
    MailerHarness h;
    WriteSettings(h, silent.Port());
    auto window = h.MakeWindow();
    TSndMail* w = window.get();
    h.OnStatus = [&](const std::string& status) {
        // Earlier statuses are passed over: a cut before the connection stands would test a
        // different path.
        if (status != "Socket Connected")
            return;
        // The worker is on its way to the greeting that never comes; once it
        // has been cut, that read fails whether it had begun or not.
        QTimer::singleShot(50, [&] {
            if (GetParam() == AbortBy::Button)
                w->AbortButton->click();
            else
                h.Source.Skip(1201);
        });
    };
    ASSERT_TRUE(h.RunUntilClosed(*window));
    // The window shows the cut attempt's error (when its report came before
    // the close, as it does but on a slow sanitizer run; the status label may
    // show the Abort's own "Disconnected", posted from the other thread);
    // the journal leaves out what only follows from the Abort (the socket
    // error, a retry status).
    EXPECT_LE(window->Run.FailureCount, 1);
    if (window->Run.FailureCount == 1) {
        EXPECT_FALSE(Text(window->LastErrorLabel).empty());
    }
    // No retry status may appear: the attempt failed because it was cut, and a new one must not
    // follow.
    EXPECT_TRUE(h.StatusesStartingWith("Mail failed").empty());
    EXPECT_EQ(h.StatusesStartingWith("Connecting").size(), 1u);
    // The journal says why the run ended; the exit status tells the two apart.
    const bool byWatchdog = GetParam() == AbortBy::Watchdog;
    // The button is the user's own wish and leaves no error in the journal, whereas the watchdog
    // has to explain itself there.
    ASSERT_EQ(h.Errors.size(), byWatchdog ? 1u : 0u);
    if (byWatchdog) {
        EXPECT_NE(h.Errors.front().find("watchdog"), std::string::npos) << h.Errors.front();
    }
    EXPECT_EQ(window->Run.ExitStatus(), byWatchdog ? TExitStatus::TimedOut : TExitStatus::Aborted);
    window.reset();
    EXPECT_EQ(silent.TakeConnections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Abort, SndMailAbortTest, testing::Values(AbortBy::Button, AbortBy::Watchdog),
                         [](const testing::TestParamInfo<AbortBy>& info) {
                             return info.param == AbortBy::Button ? std::string("Button") : std::string("Watchdog");
                         });

// Closing the window is not Abort: an attempt under way finishes (the old
// close cut it off after 200 ms), then the window closes without a retry.
TEST(SndMailSendCycle, ClosingTheWindowLetsTheAttemptUnderWayFinish)
{
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "the server accepts" : "the server refuses");
        // The server holds its answer to the message's end well past 200 ms.
        ScriptedServer server([accepted](ScriptedConnection& c) {
            c.Send("220 slow.test ESMTP\r\n");
            for (;;) {
                const std::string line = c.ReadLine(true);
                if (line == "<eof>")
                    return;
                // The first four letters are the command, turned to upper case so that the
                // client's spelling does not matter. A shorter line gives a shorter verb and gets
                // the general answer.
                std::string verb = line.substr(0, 4);
                for (char& ch : verb)
                    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                // After the 354 the lines are content and not commands, so they are read up to the
                // lone dot before the loop looks for a verb again.
                if (verb == "DATA") {
                    c.Send("354 go ahead\r\n");
                    c.ReadUntil(".");
                    // The wait keeps the attempt open while the window is asked to close, long
                    // enough for a close that cuts the connection to show.
                    std::this_thread::sleep_for(std::chrono::milliseconds(700));
                    c.Send(accepted ? "250 queued\r\n" : "451 try later\r\n");
                } else if (verb == "QUIT") {
                    c.Send("221 bye\r\n");
                    return;
                } else {
                    c.Send("250 ok\r\n");
                }
            }
        });
        MailerHarness h;
        WriteSettings(h, server.Port());
        const std::string fax = h.Dir.Write("fax.tif", "II*\0 a fax");
        h.SetMailValue("Call Type", "Fax");
        h.SetMailValue("AttachFile", fax);
        auto window = h.MakeWindow();
        TSndMail* w = window.get();
        // This status comes before the content has been answered, so the close arrives in the
        // middle of the attempt. Closing earlier or later would not test the waiting.
        h.OnStatus = [&](const std::string& status) {
            if (status == "Sending attachment")
                w->close();
        };
        ASSERT_TRUE(h.RunUntilClosed(*window));
        // After the refusal a retry would normally follow. The close takes its place, so the run
        // ends as aborted instead of going on to ten attempts.
        EXPECT_EQ(window->Run.ExitStatus(), accepted ? TExitStatus::Delivered : TExitStatus::Aborted);
        EXPECT_EQ(h.StatusesStartingWith("Connecting").size(), 1u); // no retry after the close
        window.reset();
        EXPECT_EQ(Exists(fax), !accepted); // the fax goes only once delivered
        // The line with a single dot ends the message. Finding it in what the server received
        // proves that the content went out whole.
        EXPECT_NE(server.Join().find("\r\n.\r\n"), std::string::npos);
    }
}

// ------------------------------------------------------------------ window

void SaveScreenshot(QWidget& window, const std::string& name)
{
    // The pictures go into the build folder for people to look at. They are not compared with a
    // stored image, so a test fails here only if no picture could be made or saved.
    const std::string dir = BinaryDir() + "/tests/mailer";
    QDir().mkpath(QString::fromStdString(dir));
    // Renders the widget itself, so other windows on the screen do not get into the picture.
    const QPixmap shot = window.grab();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString::fromStdString(dir + "/" + name), "PNG"));
}

TEST(SndMailWindow, LayoutMatchesTheFormAndRendersItsStates)
{
    SmtpServer server;
    MailerHarness h;
    WriteSettings(h, server.Port());
    // Two recipients fill two lines of the label, which shows that the CR LF between them becomes
    // a line break on the window.
    h.SetMailValue("To Address", "owner@example.com\r\ndeputy@example.com");
    auto window = h.MakeWindow();
    window->show();

    EXPECT_EQ(window->windowTitle().toStdString(), "Vantline Send Mail");
    EXPECT_EQ(window->size(), QSize(404, 346));
    EXPECT_EQ(window->Panel1->geometry(), QRect(0, 0, 404, 346));
    // Positions count from the window's upper left corner. A null text marks a control that is no
    // label or whose text is checked further down.
    const struct {
        QWidget* widget;
        QRect rect;
        const char* text;
    } controls[] = {
        {window->Label1, {8, 8, 73, 13}, "Mail Server:"},
        {window->Label2, {8, 25, 73, 13}, "User Name:"},
        {window->Label3, {8, 41, 73, 13}, "To:"},
        {window->Label4, {8, 85, 73, 13}, "Subject:"},
        {window->Label5, {8, 99, 73, 13}, "Message:"},
        {window->MailServer, {89, 8, 304, 13}, "127.0.0.1"},
        {window->UserName, {88, 25, 305, 13}, "frontdesk"},
        {window->ToLabel, {88, 41, 305, 40}, "owner@example.com\ndeputy@example.com"},
        {window->SubjectLabel, {88, 85, 305, 13}, "New call"},
        {window->BodyMemo, {88, 104, 305, 78}, nullptr},
        {window->GroupBox1, {24, 184, 361, 57}, nullptr},
        {window->LastErrorGroup, {24, 248, 361, 57}, nullptr},
        {window->AbortButton, {159, 312, 75, 25}, nullptr},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        // A control's own geometry counts from its parent, here often a panel, so it is first
        // mapped to the window to be comparable with the table.
        const QRect inWindow(c.widget->mapTo(window.get(), QPoint(0, 0)), c.widget->size());
        EXPECT_EQ(inWindow, c.rect);
        if (c.text) {
            // The cast is unchecked and holds because the table gives a text to labels alone. A
            // new row for another kind of control has to leave the text null.
            EXPECT_EQ(static_cast<QLabel*>(c.widget)->text().toStdString(), c.text);
        }
    }
    for (QLabel* caption : {window->Label1, window->Label2, window->Label3, window->Label4, window->Label5}) {
        EXPECT_TRUE(caption->alignment() & Qt::AlignRight);
        EXPECT_EQ(caption->palette().color(caption->foregroundRole()), QColor(0, 0, 255));
    }
    EXPECT_EQ(window->MailServer->palette().color(window->MailServer->foregroundRole()), QColor(0, 0, 0));
    EXPECT_EQ(window->LastErrorLabel->palette().color(window->LastErrorLabel->foregroundRole()), QColor(0, 0, 255));
    EXPECT_TRUE(window->StatusLabel->font().bold());
    EXPECT_EQ(window->StatusLabel->font().pixelSize(), 16);
    EXPECT_TRUE(window->ToLabel->wordWrap());
    EXPECT_TRUE(window->BodyMemo->isReadOnly());
    EXPECT_EQ(window->AbortButton->text().toStdString(), "Abort");
    EXPECT_EQ(window->AbortButton->cursor().shape(), Qt::PointingHandCursor);
    // The status and error labels fill their group boxes below the caption.
    for (QGroupBox* box : {window->GroupBox1, window->LastErrorGroup}) {
        QWidget* label = box == window->GroupBox1 ? static_cast<QWidget*>(window->StatusLabel)
                                                  : static_cast<QWidget*>(window->LastErrorLabel);
        EXPECT_TRUE(box->rect().contains(label->geometry()));
        // Twelve pixels are left for the frame at both sides: in a box 361 wide the label must
        // have at least 349. Of the height, 57, half is enough, rounded down to 28, as the caption
        // takes its share.
        EXPECT_GE(label->width(), box->width() - 12);
        EXPECT_GE(label->height(), box->height() / 2);
    }

    EXPECT_EQ(Text(window->StatusLabel), "Setting up");
    SaveScreenshot(*window, "SndMail-setting-up.png");

    // Without this flag the checks inside the handler could be skipped unnoticed if the status did
    // not arrive.
    bool grabbed = false;
    h.OnStatus = [&](const std::string& status) {
        if (status != Delivered)
            return;
        // The label has been updated by the time the handler is called. The picture must be taken
        // here, since the window closes soon after this status.
        EXPECT_EQ(Text(window->StatusLabel), "Vant! Mail Sent\nshutting down");
        SaveScreenshot(*window, "SndMail-delivered.png");
        grabbed = true;
    };
    ASSERT_TRUE(h.RunUntilClosed(*window));
    EXPECT_TRUE(grabbed);
}

} // namespace
