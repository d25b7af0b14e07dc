// The vlmail program delivering through a mail API in place of SMTP, end to
// end: the stand-in provider issues the tokens and serves a Graph-shaped
// and a Gmail-shaped endpoint over HTTPS (both accept only its own tokens,
// decode what they receive and parse it with Python's email package);
// aiosmtpd stands by on the configured "Server" to show that no SMTP
// connection is made.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/MailerHarness.h"
#include "support/OAuthWorld.h"
#include "scenarios/VlmailRun.h"
#include "support/BuildDirs.h"
#include "support/ChildProcess.h"
#include "support/OAuthProvider.h"
#include "support/SmtpServer.h"

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

using namespace OAuthTest;

namespace {

struct Api {
    const char* name;     // "Delivery"
    const char* setting;  // its URL's setting
    const char* endpoint; // "graph" or "gmail", as the provider logs it
};
const Api Graph{"Graph", "Graph URL", "graph"};
const Api Gmail{"Gmail", "Gmail URL", "gmail"};
const Api Both[] = {Graph, Gmail};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SanitizedBuild = true;
#else
constexpr bool SanitizedBuild = false;
#endif

bool operator==(const Api& a, const Api& b)
{
    return std::string(a.name) == b.name;
}

// The OAuth world with "Delivery" set to api at the provider's endpoint.
void UseApi(OAuthWorld& w, const Api& api)
{
    w.h.SetMailValue("Delivery", api.name);
    w.h.SetMailValue(api.setting, api == Graph ? w.provider.GraphUrl() : w.provider.GmailUrl());
    w.h.SetMailValue("OAuth2 Scope", api == Graph ? "https://graph.microsoft.com/Mail.Send offline_access"
                                                  : "https://www.googleapis.com/auth/gmail.send");
}

// Nothing reached the SMTP server: no connection got as far as a command.
void ExpectNoSmtp(const OAuthWorld& w, const std::string& journal)
{
    EXPECT_TRUE(w.smtp.ReceivedPlain().empty()) << w.smtp.ReceivedPlain();
    EXPECT_TRUE(w.smtp.AuthLog().empty());
    EXPECT_THAT(journal, Not(HasSubstr("Socket Connected")));
}

// A fax of size bytes: a TIFF header, then bytes no compressor would shrink.
std::string WriteFax(MailerHarness& h, std::size_t size)
{
    const std::string path = h.Dir.File("fax.tif");
    std::ofstream out(path, std::ios::binary);
    out.write("II*\0", 4);
    std::uint32_t x = 2463534242u;
    std::string block(64 * 1024, '\0');
    for (std::size_t written = 4; written < size; written += block.size()) {
        for (char& c : block) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
    }
    return path;
}

void SetFaxCall(MailerHarness& h, const std::string& fax)
{
    h.SetMailValue("Call Type", "Fax");
    h.SetMailValue("AttachFile", fax);
}

// The provider answering the mail API requests with script first
// (OAuthProvider::Options::ApiScript).
OAuthProvider::Options Scripted(const char* script)
{
    OAuthProvider::Options options = OAuthWorld::DefaultProvider();
    options.ApiScript = script;
    return options;
}

// A small fax call delivered through api; returns the fax's path.
std::string FaxCallThrough(OAuthWorld& w, const Api& api)
{
    UseApi(w, api);
    const std::string fax = w.h.Dir.Write("fax.tif", "II*\0 a fax");
    SetFaxCall(w.h, fax);
    return fax;
}

} // namespace

// A voice call through each API: the message arrives whole (its MP3 plays),
// with the course the window shows over SMTP, and without a byte to the
// SMTP server, whose settings are not even needed.
TEST(VlmailMailApi, VoiceCallWithItsMp3ArrivesThroughEachApi)
{
    for (const Api& api : Both) {
        SCOPED_TRACE(api.name);
        OAuthWorld w;
        UseApi(w, api);
        if (api == Gmail) {
            // Unused with a mail API: neither refused nor tried.
            w.h.SetMailValue("Security", "");
            w.h.SetMailValue("Server", "");
        }
        const std::string folder = w.h.Dir.File("calls");
        std::filesystem::create_directories(folder);
        const std::string recording = folder + "/call-0001.wav";
        std::filesystem::copy_file(SourceDir() + "/demo/voice-message.wav", recording);
        w.h.SetMailValue("Call Type", "Voice");
        w.h.SetMailValue("AttachFile", recording);
        w.h.SetProductValue("Attach MP3", "1");

        VlmailRun run(w.h, "50");
        ASSERT_EQ(0, run.Wait()) << run.Journal();

        const nlohmann::json requests = w.provider.ApiRequests();
        ASSERT_EQ(1u, requests.size()) << requests.dump();
        EXPECT_EQ(api.endpoint, requests[0]["api"]);
        if (api == Graph) {
            EXPECT_EQ("/graph/v1.0/users/vantline@example.com/sendMail", requests[0]["path"]);
        }
        const std::string eml = requests[0]["message"];
        const MimeReport mail = ParseMime(eml);
        EXPECT_EQ(0, mail.Defects);
        EXPECT_EQ("vantline@example.com", mail.Header("From"));
        EXPECT_EQ("owner@example.com", mail.Header("To"));
        EXPECT_FALSE(mail.Header("Message-ID").empty());
        ASSERT_EQ(1u, mail.Parts.size());
        EXPECT_EQ("call-0001.mp3", mail.Parts[0].FileName);
        const std::string mp3 = w.h.Dir.File("received.mp3");
        ASSERT_TRUE(ExtractAttachment(eml, mp3));
        EXPECT_EQ(0, RunProgram("/usr/bin/mpg123", {"-q", "-w", w.h.Dir.File("decoded.wav"), mp3}));
        EXPECT_GT(FileSize(w.h.Dir.File("decoded.wav")), 44 + 5 * 64000);
        EXPECT_EQ(-1, FileSize(folder + "/call-0001.mp3"));

        const std::string& journal = run.Journal();
        EXPECT_THAT(journal, HasSubstr("vlmail: status: Connecting to 127.0.0.1\n"));
        EXPECT_THAT(journal, HasSubstr("vlmail: status:   Sending Message: "));
        EXPECT_THAT(journal, HasSubstr("vlmail: status:     Message accepted\n"));
        EXPECT_THAT(journal, HasSubstr("vlmail: status: Vant! Mail Sent\\r\\nshutting down\n"));
        EXPECT_EQ(0, CountLines(journal, "vlmail: error: ")) << journal;
        EXPECT_EQ(1, w.provider.TokenRequests());
        ExpectNoSmtp(w, journal);
        w.ExpectNoSecretIn(journal);
    }
}

// A cached token revoked before its time gets a 401; the run drops it, gets
// a fresh one and sends again within the same attempt.
TEST(VlmailMailApi, RevokedCachedTokenIsReplacedWithinTheAttempt)
{
    for (const Api& api : Both) {
        SCOPED_TRACE(api.name);
        OAuthWorld w;
        UseApi(w, api);
        ASSERT_NO_FATAL_FAILURE(ExpectARevokedTokenReplacedInOneAttempt(w));
        const nlohmann::json requests = w.provider.ApiRequests();
        ASSERT_EQ(3u, requests.size()) << requests.dump();
        EXPECT_EQ(401, requests[1]["status"]);
        EXPECT_EQ(2, w.provider.TokenRequests());
    }
}

// A token cached for one API is not sent to the other after a switch: the
// run asks for a token with the new scope, and the cache holds that one.
TEST(VlmailMailApi, ASwitchOfApiGetsATokenOfItsOwn)
{
    OAuthWorld w;
    UseApi(w, Graph);
    VlmailRun first(w.h);
    ASSERT_EQ(0, first.Wait()) << first.Journal();
    const std::string graphToken = MailValue("OAuth2 Access Token");

    UseApi(w, Gmail);
    VlmailRun second(w.h);
    ASSERT_EQ(0, second.Wait()) << second.Journal();
    EXPECT_EQ(2, w.provider.TokenRequests());
    EXPECT_EQ("https://www.googleapis.com/auth/gmail.send", w.provider.Stats().at("last_form").at("scope"));
    EXPECT_NE(graphToken, MailValue("OAuth2 Access Token"));
    EXPECT_EQ("https://www.googleapis.com/auth/gmail.send", MailValue("OAuth2 Access Token Scope"));
}

// One recipient list serves every delivery: a "To Address" line that SMTP
// refuses ends the run the same way through each API (nothing reaches the
// API, exit status 3), and a bare local part gets the sender's domain.
TEST(VlmailMailApi, RecipientsAreRefusedAndCompletedAsOverSmtp)
{
    const std::string smuggled = "owner@example.com\r\nBcc: eve@evil.example";
    int smtpStatus = 0;
    {
        OAuthWorld w;
        w.h.SetMailValue("To Address", smuggled);
        VlmailRun run(w.h);
        smtpStatus = run.Wait();
        EXPECT_THAT(run.Journal(), HasSubstr("Bcc: eve@evil.example"));
        EXPECT_THAT(w.smtp.ReceivedPlain(), Not(HasSubstr("eve@evil.example")));
    }
    EXPECT_EQ(3, smtpStatus);
    for (const Api& api : Both) {
        SCOPED_TRACE(api.name);
        OAuthWorld w;
        UseApi(w, api);
        w.h.SetMailValue("To Address", smuggled);
        VlmailRun refused(w.h);
        EXPECT_EQ(smtpStatus, refused.Wait()) << refused.Journal();
        EXPECT_THAT(refused.Journal(), HasSubstr("Check the address \"Bcc: eve@evil.example\" in \"To Address\""));
        EXPECT_TRUE(w.provider.ApiRequests().empty());

        w.h.SetMailValue("To Address", "owner\r\nClerk <clerk>");
        VlmailRun completed(w.h);
        ASSERT_EQ(0, completed.Wait()) << completed.Journal();
        const nlohmann::json requests = w.provider.ApiRequests();
        ASSERT_EQ(1u, requests.size()) << requests.dump();
        EXPECT_EQ("owner@example.com, Clerk <clerk@example.com>", requests[0]["to"][0]);
    }
}

// Where the sender's address is not the user principal name, "Graph
// Mailbox" names the user whose sendMail is asked; the From stays.
TEST(VlmailMailApi, GraphMailboxNamesTheSendingUser)
{
    OAuthWorld w;
    UseApi(w, Graph);
    w.h.SetMailValue("Graph Mailbox", "fax.desk@contoso.onmicrosoft.com");
    VlmailRun run(w.h);
    ASSERT_EQ(0, run.Wait()) << run.Journal();
    const nlohmann::json requests = w.provider.ApiRequests();
    ASSERT_EQ(1u, requests.size()) << requests.dump();
    EXPECT_EQ("/graph/v1.0/users/fax.desk@contoso.onmicrosoft.com/sendMail", requests[0]["path"]);
    EXPECT_EQ("vantline@example.com", requests[0]["from"]);
}

// Throttling, a passing outage and an answer that is not the API's own
// acceptance (a filtering proxy's page, an empty answer, Gmail's 200
// without an id) are retried like any failed attempt, the journal naming
// what came; the fax stays until an attempt is accepted. A Retry-After
// longer than the usual delay is waited out, and the retry status says so.
TEST(VlmailMailApi, ThrottlingAndOutagesAreRetried)
{
    struct Case {
        const Api& api;
        const char* script;
        const char* error;   // in the journal's error line
        int waitSeconds;     // at least this between the two requests (before the speed-up)
        const char* waiting; // in the retry status; "" for the usual delay
    };
    const Case cases[] = {
        {Graph, "429:30", "ApplicationThrottled", 30, "(waiting 30 s, as the server asked)"},
        {Gmail, "429:45", "RESOURCE_EXHAUSTED", 45, "(waiting 45 s, as the server asked)"},
        {Graph, "503", "ServiceUnavailable", 10, ""},
        {Gmail, "503", "UNAVAILABLE", 10, ""},
        {Graph, "page:200", "Microsoft Graph answered 200 text/html, not Graph's 202;", 10, ""},
        {Graph, "empty:204", "Microsoft Graph answered 204 without a content type, not Graph's 202;", 10, ""},
        {Gmail, "page:200", "The Gmail API answered 200 text/html, not Gmail's 200 with the new message's id;", 10, ""},
        {Gmail, "noid", "The Gmail API answered 200 application/json, not Gmail's 200", 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.api.name) + " " + c.script);
        OAuthWorld w(Scripted(c.script));
        FaxCallThrough(w, c.api);

        VlmailRun run(w.h, "100");
        ASSERT_EQ(0, run.Wait()) << run.Journal();
        const nlohmann::json requests = w.provider.ApiRequests();
        ASSERT_EQ(2u, requests.size()) << requests.dump();
        const double gap = requests[1]["time"].get<double>() - requests[0]["time"].get<double>();
        EXPECT_GE(gap, c.waitSeconds / 100.0 - 0.02);
        EXPECT_EQ("", requests[0]["message"]) << "the first answer took nothing";
        EXPECT_NE("", requests[1]["message"]);
        EXPECT_THAT(run.Journal(), HasSubstr("vlmail: error: "));
        EXPECT_THAT(run.Journal(), HasSubstr(c.error));
        EXPECT_THAT(run.Journal(), HasSubstr("Mail failed 1 ... will try 10 times" + std::string(*c.waiting ? " " : "") +
                                             c.waiting + "\n"));
        EXPECT_EQ(2, CountLines(run.Journal(), "vlmail: status: Connecting to ")) << run.Journal();
        EXPECT_FALSE(std::filesystem::exists(w.h.Dir.File("fax.tif"))) << "a delivered fax goes";
        w.ExpectNoSecretIn(run.Journal());
    }
}

// 403 is permanent: one attempt, exit status 3, the fax kept for the next
// try, and the journal names the API's error and what to check.
TEST(VlmailMailApi, ForbiddenIsPermanentAndTheFaxIsKept)
{
    struct Case {
        const Api& api;
        const char* code;
        const char* advice;
    };
    const Case cases[] = {
        {Graph, "ErrorAccessDenied", "Mail.Send"},
        {Gmail, "PERMISSION_DENIED", "gmail.send"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.api.name);
        OAuthWorld w(Scripted("403"));
        const std::string fax = FaxCallThrough(w, c.api);

        VlmailRun run(w.h, "1000");
        EXPECT_EQ(3, run.Wait()) << run.Journal();
        EXPECT_EQ(1u, w.provider.ApiRequests().size());
        EXPECT_TRUE(std::filesystem::exists(fax));
        EXPECT_THAT(run.Journal(), HasSubstr(c.code));
        EXPECT_THAT(run.Journal(), HasSubstr(c.advice));
        EXPECT_THAT(run.Journal(), HasSubstr("not retried"));
        ExpectNoSmtp(w, run.Journal());
        w.ExpectNoSecretIn(run.Journal());
    }
}

// A 20 MB fax is about 27 MB as a message: the Gmail API takes it whole,
// streamed from its scratch file; Graph takes a draft of the message
// without it and the fax through an upload session, in ranges sent to the
// session's own address without the token, read from the fax's own file.
// Neither holds the message in memory, and the fax arrives byte for byte.
TEST(VlmailMailApi, ALargeFaxIsStreamedToEachApi)
{
    // Writing and reading 27 MB takes seconds in a sanitizer's build: the
    // watchdog's 1200 s are a minute here.
    const char* const LargeFaxScale = "20";
    for (const Api& api : Both) {
        SCOPED_TRACE(api.name);
        long smallRss = 0;
        {
            OAuthWorld w;
            UseApi(w, api);
            SetFaxCall(w.h, WriteFax(w.h, 4096));
            VlmailRun run(w.h, LargeFaxScale);
            ASSERT_EQ(0, run.Wait()) << run.Journal();
            smallRss = run.MaxRssKb();
        }
        OAuthWorld w;
        UseApi(w, api);
        const std::string fax = WriteFax(w.h, 20 * 1000 * 1000);
        const std::string sha = Sha256OfFile(fax);
        SetFaxCall(w.h, fax);
        VlmailRun run(w.h, LargeFaxScale);
        ASSERT_EQ(0, run.Wait()) << run.Journal();
        const nlohmann::json requests = w.provider.ApiRequests();
        const nlohmann::json& sent = requests.back();
        if (api == Gmail) {
            ASSERT_EQ(1u, requests.size());
            EXPECT_GT(sent["length"].get<long long>(), 27000000);
        } else {
            // The draft, the upload session, six ranges, the send.
            ASSERT_EQ(9u, requests.size()) << requests.dump();
            EXPECT_EQ("POST", requests[0]["method"]);
            EXPECT_EQ("/graph/v1.0/users/vantline@example.com/messages", requests[0]["path"]);
            EXPECT_LT(requests[0]["length"].get<long long>(), 4000);
            EXPECT_THAT(requests[1]["path"].get<std::string>(), HasSubstr("/attachments/createUploadSession"));
            for (std::size_t i = 2; i < 8; ++i) {
                EXPECT_EQ("PUT", requests[i]["method"]);
                EXPECT_EQ(false, requests[i]["authorization"]) << i;
                EXPECT_EQ(201 - (i < 7), requests[i]["status"]) << i;
            }
            EXPECT_EQ("bytes 0-3932159/20000000", requests[2]["range"]);
            EXPECT_THAT(sent["path"].get<std::string>(), HasSubstr("/send"));
            EXPECT_EQ(202, sent["status"]);
        }
        const MimeReport mail = ParseMime(sent["message"]);
        EXPECT_EQ(0, mail.Defects);
        ASSERT_EQ(1u, mail.Parts.size());
        EXPECT_EQ("fax.tif", mail.Parts[0].FileName);
        EXPECT_EQ(sha, mail.Parts[0].Sha256);
        EXPECT_FALSE(std::filesystem::exists(fax)) << "a delivered fax goes";
        EXPECT_THAT(run.Journal(), HasSubstr("vlmail: status:     Waiting for acceptance\n"));
        EXPECT_THAT(run.Journal(), HasSubstr("vlmail: status:     Message accepted\n"));
        w.ExpectNoSecretIn(run.Journal());
        // One copy of the message alone would be 27 MB. A sanitizer keeps
        // freed memory in quarantine and shadows the rest, so only a plain
        // build tells what the program itself holds.
        if (!SanitizedBuild) {
            EXPECT_LT(run.MaxRssKb() - smallRss, 8 * 1024)
                << "small fax " << smallRss << " KiB, 20 MB fax " << run.MaxRssKb() << " KiB";
        }
        RecordProperty(std::string("RssKiBSmallFax") + api.name, std::to_string(smallRss));
        RecordProperty(std::string("RssKiB20MBFax") + api.name, std::to_string(run.MaxRssKb()));
    }
}

// The draft's course when something goes wrong: ranges cut or refused for a
// while are sent again from where the session wants them, within the
// attempt; past that the attempt fails, its draft is deleted, and the next
// attempt makes a new one. Without Mail.ReadWrite (403 to the draft) the
// refusal is for good and says what to grant. The draft is the "Graph
// Mailbox" user's, as sendMail would be.
TEST(VlmailMailApi, ALargeFaxThroughGraphResumesRetriesAndNamesMailReadWrite)
{
    struct Case {
        const char* name;
        const char* apiScript;
        const char* uploadScript;
        int status;
        int drafts;   // made
        int deletes;  // of a draft
        const char* inJournal;
    };
    const Case cases[] = {
        {"a cut range and a 503 resumed", "", "cut,503", 0, 1, 0, "Message accepted"},
        // The session kept 640 KiB of the range the connection broke in: the
        // upload goes on from where the session says, not from the range's start.
        {"a range cut after the session kept part of it", "", "keep:655360", 0, 1, 0, "Message accepted"},
        {"faults past the range's allowance", "", "503,503,cut,503", 0, 2, 1, "Mail failed 1"},
        {"no Mail.ReadWrite", "403", "", 3, 1, 0, "Mail.ReadWrite"},
        // The draft asked for twice, the second time with a fresh token.
        {"a fresh token refused as well", "401,401", "", 3, 2, 0, "A fresh token was refused as well"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OAuthProvider::Options options = OAuthWorld::DefaultProvider();
        options.ApiScript = c.apiScript;
        options.UploadScript = c.uploadScript;
        OAuthWorld w(options);
        UseApi(w, Graph);
        w.h.SetMailValue("Graph Mailbox", "user-0001");
        const std::string fax = WriteFax(w.h, 5 * 1000 * 1000);
        const std::string sha = Sha256OfFile(fax);
        SetFaxCall(w.h, fax);
        VlmailRun run(w.h, "100");
        EXPECT_EQ(c.status, run.Wait()) << run.Journal();
        int drafts = 0, deletes = 0;
        for (const nlohmann::json& request : w.provider.ApiRequests()) {
            drafts += request["method"] == "POST" && request["path"] == "/graph/v1.0/users/user-0001/messages";
            deletes += request["method"] == "DELETE";
        }
        EXPECT_EQ(c.drafts, drafts) << w.provider.ApiRequests().dump();
        EXPECT_EQ(c.deletes, deletes);
        EXPECT_THAT(run.Journal(), HasSubstr(c.inJournal));
        if (c.status == 0) {
            const MimeReport mail = ParseMime(w.provider.ApiRequests().back()["message"]);
            ASSERT_EQ(1u, mail.Parts.size());
            EXPECT_EQ(sha, mail.Parts[0].Sha256);
        } else {
            EXPECT_TRUE(std::filesystem::exists(fax));
            EXPECT_THAT(run.Journal(), HasSubstr("not retried"));
        }
        w.ExpectNoSecretIn(run.Journal());
    }
}

// A fax past what the API takes is refused before its message is written
// (a 2 GiB fax would fill 2.9 GB of the scratch folder first), with the
// reason and without a request, not even for a token.
TEST(VlmailMailApi, AFaxPastTheLimitIsRefusedBeforeItIsWritten)
{
    for (const Api& api : Both) {
        SCOPED_TRACE(api.name);
        OAuthWorld w;
        UseApi(w, api);
        const std::string fax = w.h.Dir.File("fax.tif");
        std::filesystem::resize_file(w.h.Dir.Write("fax.tif", "II*\0"), 2ull << 30); // sparse
        SetFaxCall(w.h, fax);
        const auto start = std::chrono::steady_clock::now();
        VlmailRun run(w.h, "100");
        EXPECT_EQ(3, run.Wait()) << run.Journal();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_TRUE(w.provider.ApiRequests().empty());
        EXPECT_EQ(0, w.provider.TokenRequests());
        EXPECT_TRUE(std::filesystem::exists(fax));
        EXPECT_THAT(run.Journal(), HasSubstr(api == Graph ? "150,000,000 bytes in one attachment" : "36,700,160 bytes"));
        EXPECT_THAT(run.Journal(), HasSubstr("\"Delivery\" SMTP"));
        EXPECT_THAT(run.Journal(), Not(HasSubstr("No space left")));
    }
}

// Settings that cannot work with a mail API stop the run at start-up: exit
// status 2, an error naming the setting, nothing asked of anyone.
TEST(VlmailMailApi, StartUpRefusals)
{
    struct Case {
        const char* name;
        const char* setting;
        const char* value;
        const char* named; // in the error
    };
    const Case cases[] = {
        {"unknown delivery", "Delivery", "Exchange", "\"Delivery\" has the value \"Exchange\""},
        {"Graph with a password", "Auth", "Password", "\"Auth\""},
        {"Graph URL over http", "Graph URL", "http://127.0.0.1:9/v1.0", "\"Graph URL\""},
        {"Gmail URL not a URL", "Gmail URL", "gmail.googleapis.com", "\"Gmail URL\""},
        {"no client ID", "OAuth2 Client ID", "", "\"OAuth2 Client ID\""},
        // The request's path would go into the query, or be cut to /sendMail.
        {"Graph URL with a query", "Graph URL", "https://127.0.0.1:9/v1.0?x=1",
         "\"Graph URL\" has the value \"https://127.0.0.1:9/v1.0\" followed by a query"},
        {"address of dots", "E-Mail Address", "..", "\"E-Mail Address\" has the value \"..\""},
        {"mailbox of dots", "Graph Mailbox", "..", "\"Graph Mailbox\" has the value \"..\""},
        {"over Gmail's recipient limit", "To Address", "", "the Gmail API takes at most 100"},
    };
    std::string recipients;
    for (int i = 0; i <= 100; ++i)
        recipients += "r" + std::to_string(i) + "@example.com\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OAuthWorld w;
        const bool gmail = std::string(c.setting) == "To Address";
        UseApi(w, gmail ? Gmail : Graph);
        w.h.SetMailValue(c.setting, gmail ? recipients : std::string(c.value));
        const std::string journal = ExpectRefusedAtStartUp(w, c.named);
        EXPECT_TRUE(w.provider.ApiRequests().empty());
        ExpectNoSmtp(w, journal);
    }
}

// An API that takes the message and never answers holds up neither a stop
// signal nor the watchdog: the request is cut and the run ends as each of
// them ends it (exit 4, exit 5), the fax kept for the next try.
TEST(VlmailMailApi, StopSignalAndWatchdogCutAHangingRequest)
{
    for (const StopCase& c : StopCases) {
        SCOPED_TRACE(c.name);
        OAuthWorld w(Scripted("hang"));
        const std::string fax = FaxCallThrough(w, Gmail);

        VlmailRun run(w.h, c.scale);
        ASSERT_TRUE(run.WaitForJournal("Waiting for acceptance")) << run.Journal();
        const auto asked = std::chrono::steady_clock::now();
        // The whole message is with the API, which keeps silent.
        for (int i = 0; i < 200 && w.provider.ApiRequests().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ExpectEndedAs(run, c, asked);
        EXPECT_EQ(1u, w.provider.ApiRequests().size());
        EXPECT_TRUE(std::filesystem::exists(fax));
        w.ExpectNoSecretIn(run.Journal());
    }
}

// An acceptance whose body is longer than the answer cap is still an
// acceptance: delivered once, never sent again.
TEST(VlmailMailApi, AnAcceptanceOverTheAnswerCapIsDeliveredOnce)
{
    for (const Api& api : Both) {
        SCOPED_TRACE(api.name);
        OAuthWorld w(Scripted("big"));
        FaxCallThrough(w, api);

        VlmailRun run(w.h, "100");
        ASSERT_EQ(0, run.Wait()) << run.Journal();
        EXPECT_EQ(1u, w.provider.ApiRequests().size());
        EXPECT_EQ(0, CountLines(run.Journal(), "vlmail: error: ")) << run.Journal();
        EXPECT_FALSE(std::filesystem::exists(w.h.Dir.File("fax.tif")));
    }
}

// Gmail's rate limits come as 403 with a reason and are retried; its
// project's daily limit ends the run at once with advice naming the limit;
// a time to wait in its message is waited for like a Retry-After.
TEST(VlmailMailApi, GmailLimitsAreReadFromTheReason)
{
    struct Case {
        const char* script;
        int status;
        std::size_t requests;
        const char* inJournal;
        double minGap; // seconds between the requests, after the speed-up
    };
    const Case cases[] = {
        {"reason:403:userRateLimitExceeded", 0, 2, "Mail failed 1 ... will try 10 times\n", 0},
        {"reason:403:rateLimitExceeded", 0, 2, "Mail failed 1 ... will try 10 times\n", 0},
        {"reason:403:dailyLimitExceeded", 3, 1, "The daily limit of the application's project", 0},
        {"retryin:429:40", 0, 2, "(waiting ", 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        OAuthWorld w(Scripted(c.script));
        const std::string fax = FaxCallThrough(w, Gmail);

        VlmailRun run(w.h, "100");
        EXPECT_EQ(c.status, run.Wait()) << run.Journal();
        const nlohmann::json requests = w.provider.ApiRequests();
        ASSERT_EQ(c.requests, requests.size()) << requests.dump();
        EXPECT_THAT(run.Journal(), HasSubstr(c.inJournal));
        if (c.requests == 2) {
            const double gap = requests[1]["time"].get<double>() - requests[0]["time"].get<double>();
            EXPECT_GE(gap, c.minGap);
        }
        EXPECT_EQ(c.status != 0, std::filesystem::exists(fax));
    }
}

// A wait longer than the run may last ends it at once (exit status 3, the
// fax kept for the next run, the journal naming the wait) instead of
// leaving the window open until the watchdog; so does a fresh token
// refused as well, after two uploads and two token requests.
TEST(VlmailMailApi, WaitsPastTheWindowAndASecondRefusedTokenEndTheRunAtOnce)
{
    struct Case {
        const Api& api;
        const char* script;
        const char* inJournal;
        std::size_t requests;
        int tokenRequests;
    };
    const Case cases[] = {
        {Graph, "429:3600", "The server asked to wait 3600 s before the next attempt", 1, 1},
        // The day is counted from the provider's clock to vlmail's: 86400 s or,
        // a moment later, 86399 s.
        {Gmail, "retryin:429:86400", "The server asked to wait 86(399|400) s before the next attempt", 1, 1},
        {Graph, "401,401,401,401", "A fresh token was refused as well", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.api.name) + " " + c.script);
        OAuthWorld w(Scripted(c.script));
        const std::string fax = FaxCallThrough(w, c.api);

        // At this speed the watchdog would end the run after 12 s.
        VlmailRun run(w.h, "100");
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(3, run.Wait()) << run.Journal();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
        EXPECT_EQ(c.requests, w.provider.ApiRequests().size());
        EXPECT_EQ(c.tokenRequests, w.provider.TokenRequests());
        EXPECT_TRUE(std::filesystem::exists(fax));
        EXPECT_THAT(run.Journal(), ContainsRegex(c.inJournal));
        EXPECT_THAT(run.Journal(), Not(HasSubstr("will try 10 times")));
        w.ExpectNoSecretIn(run.Journal());
    }
}
