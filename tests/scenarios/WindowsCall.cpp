#include "scenarios/WindowsCall.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/BuildDirs.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/MailerHarness.h"
#include "support/SmtpServer.h"
#include "support/TestCertificates.h"
#include "support/WinePrefix.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The computer's name as GetComputerNameA gives it inside the prefix: the
// key a product on this PC scrambles the password with.
std::string ComputerName(const WinePrefix& wine)
{
    TRunOptions options = wine.Options();
    std::vector<std::string> command = {"/usr/bin/wine", "cmd", "/c", "echo %COMPUTERNAME%"};
    const TResult result = RunChild(command, options);
    std::string name = result.Out;
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' '))
        name.pop_back();
    return name.substr(0, 31);
}

// CP1252's characters for the bytes 0x80 to 0x9F; 0 where it has none.
const char16_t Cp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// bytes of the ANSI code page (1252 under Wine's default locale) as UTF-8;
// false when a byte has no character there.
bool Cp1252ToUtf8(const std::string& bytes, std::string& utf8)
{
    utf8.clear();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        unsigned code = b;
        if (b >= 0x80 && b < 0xA0)
            code = Cp1252High[b - 0x80];
        if (code == 0)
            return false;
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | (code >> 12));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return true;
}

// The "Password" value as the product writes it for this computer through
// the ANSI registry API: byte 0x01, then the password's code-page bytes
// XORed with the computer name's; returned as the text the registry then
// holds (UTF-8 here). The password is given in code-page bytes.
std::string ScrambledPassword(const std::string& ansiPassword, const std::string& computer)
{
    std::string bytes = "\x01";
    for (std::size_t i = 0; i < ansiPassword.size(); ++i)
        bytes += static_cast<char>(ansiPassword[i] ^ computer[i % computer.size()]);
    std::string text;
    EXPECT_TRUE(Cp1252ToUtf8(bytes, text)) << "pick a password whose scrambled bytes CP1252 can hold";
    EXPECT_EQ(bytes.find('\0'), std::string::npos) << "a scrambled byte of 0 would end the value";
    return text;
}

} // namespace

WindowsRun RunVlmail(WinePrefix& wine, const std::string& program, const char* scale,
                     const std::function<void(const std::string& journal, pid_t pid)>& during)
{
    TRunOptions options = wine.Options({{"VLMAIL_TIME_SCALE", scale}});
    options.Limit = std::chrono::seconds(5);
    TChildProcess vlmail(wine.Command(program), options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (vlmail.Read(std::chrono::milliseconds(50)) && std::chrono::steady_clock::now() < deadline) {
        if (during)
            during(vlmail.Err(), vlmail.Pid());
    }
    const TResult result = vlmail.Finish();
    return {result.Status, result.Err};
}

void WriteCall(WinePrefix& wine, int port, const std::string& callType, const std::string& attachFile,
               const std::string& subject)
{
    wine.SetValue(MailKey, "Server", "127.0.0.1");
    wine.SetValue(MailKey, "Port", std::to_string(port));
    wine.SetValue(MailKey, "E-Mail Address", "vantline@example.com");
    wine.SetValue(MailKey, "To Address", "owner@example.com\r\ndeputy@example.com");
    wine.SetValue(MailKey, "Subject", subject);
    wine.SetValue(MailKey, "Body", "A call came in.");
    wine.SetValue(MailKey, "Call Type", callType);
    wine.SetValue(MailKey, "AttachFile", attachFile.empty() ? "" : WinePrefix::WindowsPath(attachFile));
}

void ExpectVoiceCallArrivesWithItsMp3(WinePrefix& wine, const std::string& program)
{
    const auto& pki = TestCertificates::Get();
    SmtpServer::Options options;
    options.Mode = SmtpServer::Tls::StartTls;
    options.CertFile = pki.ServerCert;
    options.KeyFile = pki.ServerKey;
    options.User = "frontdesk";
    // "Geheim-ß1" in CP1252 bytes: the ß (0xDF) scrambles above 0x7F.
    const std::string ansiPassword = "Geheim-\xDF" "1";
    std::string utf8Password;
    ASSERT_TRUE(Cp1252ToUtf8(ansiPassword, utf8Password));
    options.Password = utf8Password;
    SmtpServer server(options);

    const std::string folder = wine.Dir.File("Müller/Anrufe");
    std::filesystem::create_directories(folder);
    const std::string recording = folder + "/msg0001.wav";
    std::filesystem::copy_file(SourceDir() + "/demo/voice-message.wav", recording);
    const std::string subject = "Nachricht für Müller: 5 €";
    WriteCall(wine, server.Port(), "Voice", recording, subject);
    wine.SetValue(MailKey, "Server", "localhost");
    wine.SetValue(MailKey, "Security", "STARTTLS");
    wine.SetValue(MailKey, "CA File", WinePrefix::WindowsPath(pki.CaFile));
    wine.SetValue(MailKey, "User Name", "frontdesk");
    wine.SetValue(MailKey, "Password", ScrambledPassword(ansiPassword, ComputerName(wine)));
    wine.SetValue(ProductKey, "Attach MP3", "1");
    wine.ImportValues();

    const WindowsRun run = RunVlmail(wine, program, "20");
    EXPECT_EQ(0, run.Status) << run.Journal;
    ExpectOnlyJournalLines(run.Journal);
    EXPECT_THAT(run.Journal, HasSubstr("vlmail: status: Secured with TLSv1.3\n"));
    EXPECT_THAT(run.Journal, HasSubstr("vlmail: status: Vant! Mail Sent\\r\\nshutting down\n"));
    EXPECT_THAT(run.Journal, Not(HasSubstr("Geheim")));
    EXPECT_THAT(server.AuthLog(), ::testing::ElementsAre(HasSubstr("user=frontdesk accepted")));

    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const MimeReport mail = ParseMime(messages[0]);
    EXPECT_EQ(subject, mail.DecodedHeader("Subject"));
    ASSERT_EQ(mail.Parts.size(), 1u);
    EXPECT_EQ(mail.Parts[0].FileName, "msg0001.mp3");
    const std::string mp3 = wine.Dir.File("received.mp3");
    ASSERT_TRUE(ExtractAttachment(messages[0], mp3));
    const std::string decoded = wine.Dir.File("decoded.wav");
    ASSERT_EQ(RunProgram("/usr/bin/mpg123", {"-q", "-m", "-r", "32000", "-w", decoded, mp3}), 0);
    // The recording is 6.5 s: 32000 Hz mono 16-bit is 64000 bytes a second.
    const double seconds = static_cast<double>(FileSize(decoded) - 44) / 64000;
    EXPECT_NEAR(6.5, seconds, 0.2);

    // The MP3 and the converted copy went; the recording stays.
    EXPECT_EQ(FileSize(folder + "/msg0001.mp3"), -1);
    EXPECT_EQ(FileSize(folder + "/44khz4MP3/msg0001.wav"), -1);
    EXPECT_GT(FileSize(recording), 0);
    // The journal is kept where an administrator looks, too.
    const std::string log = ReadFileOrEmpty(wine.LocalAppData() + "/Vantline/vlmail.log");
    EXPECT_THAT(log, HasSubstr("vlmail: status: Vant! Mail Sent"));
    EXPECT_THAT(log, Not(HasSubstr("Geheim")));
}
