#include "transport/message/WireMessage.h"

#include <gtest/gtest.h>
#include <regex>

#include "platform/os/TimeZone.h"
#include "base/Exception.h"

namespace {

TStrings Store(const TWireMessage& m)
{
    return m.Headers();
}

} // namespace

TEST(WireMessageTest, HeaderStoreKeepsFirstOrderAndRewritesInPlace)
{
    TWireMessage m;
    m.SetHeader("Date", "d");
    m.SetFrom("a@example.com");
    m.SetSubject("s1");
    m.SetHeader("Content-Type", "multipart/mixed; boundary=\"=_x\"");
    EXPECT_EQ((TStrings{"Date=d", "From=a@example.com", "Subject=s1", "Content-Type=multipart/mixed; boundary=\"=_x\""}),
              Store(m));
    // Only the first "=" separates name and value.
    EXPECT_EQ("multipart/mixed; boundary=\"=_x\"", m.HeaderValue("content-type"));

    // Another capitalisation rewrites the entry where it stands, under the
    // name just used.
    m.SetHeader("SUBJECT", "s2");
    EXPECT_EQ("SUBJECT=s2", Store(m)[2]);
    EXPECT_EQ("s2", m.Subject());

    // Empty removes; setting again appends at the end.
    m.SetSubject("");
    EXPECT_EQ("", m.Subject());
    EXPECT_EQ(3u, Store(m).size());
    m.SetSubject("s3");
    EXPECT_EQ("Subject=s3", Store(m).back());
    m.SetHeader("X-Absent", "");
    EXPECT_EQ(4u, Store(m).size());
}

TEST(WireMessageTest, HeaderStringIndexesFollowNameTable)
{
    TWireMessage m;
    for (int i = hiFrom; i <= hiMessageID; ++i)
        m.SetHeaderString(i, "v" + std::to_string(i));
    EXPECT_EQ((TStrings{"From=v0", "Organization=v1", "References=v2", "Reply-To=v3", "Subject=v4", "To=v5",
                        "Message-ID=v6"}),
              Store(m));
    EXPECT_EQ("v3", m.ReplyTo());
    EXPECT_EQ("v6", m.MsgID());
}

TEST(WireMessageTest, DateValueFormat)
{
    struct Case {
        TLocalTime Time;
        const char* Expected;
    };
    const Case cases[] = {
        {{2001, 3, 11, 0, 14, 5, 9, 60}, "Sun, 11 Mar 2001 14:05:09 +0100"},
        {{2001, 3, 11, 0, 8, 5, 9, -300}, "Sun, 11 Mar 2001 08:05:09 -0500"},
        {{2024, 2, 1, 4, 9, 5, 3, 0}, "Thu, 1 Feb 2024 09:05:03 +0000"},
        {{1999, 12, 31, 5, 23, 59, 59, 330}, "Fri, 31 Dec 1999 23:59:59 +0530"},
        {{2024, 7, 6, 6, 0, 0, 0, -210}, "Sat, 6 Jul 2024 00:00:00 -0330"},
    };
    for (const Case& c : cases) {
        TWireMessage m;
        m.SetHeaderDate(c.Time);
        EXPECT_EQ(c.Expected, m.HeaderValue("Date"));
    }
}

TEST(WireMessageTest, DynamicHeaders)
{
    TWireMessage m;
    m.UseNowForDate = false;
    m.SetFrom("a@example.com");
    m.SetDynamicHeaders();
    EXPECT_EQ((TStrings{"From=a@example.com", "Content-Type=text/plain"}), Store(m));

    m.Attachments.AddAttachment("/tmp/x.bin");
    m.UseNowForDate = true;
    m.SetDynamicHeaders();
    ASSERT_EQ(4u, Store(m).size());
    EXPECT_EQ("Content-Type=multipart/mixed; boundary=\"=_NextPart_2rfksadvnqw3nerasdf\"", Store(m)[1]);
    EXPECT_EQ("Date", Store(m)[2].substr(0, 4));
    EXPECT_EQ("MIME-Version=1.0", Store(m)[3]);
    const std::regex date(R"((Sun|Mon|Tue|Wed|Thu|Fri|Sat), \d{1,2} [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d [+-]\d{4})");
    EXPECT_TRUE(std::regex_match(m.HeaderValue("Date"), date)) << m.HeaderValue("Date");

    m.Attachments.Clear();
    m.ContentType = "";
    m.SetDynamicHeaders();
    EXPECT_EQ("", m.HeaderValue("MIME-Version"));
    EXPECT_EQ("", m.HeaderValue("Content-Type"));
}

// The text's bytes decide its labels: 7bit and no charset only for ASCII
// that SMTP can carry line by line.
TEST(WireMessageTest, DynamicHeadersLabelTheTextByItsBytes)
{
    const std::string dotted = "." + std::string(996, 'x'); // 998 once dot-stuffed
    struct Case {
        const char* what;
        std::string contentType;
        TStrings text;
        std::string expectType; // "" : header absent
        std::string expectEncoding;
    } cases[] = {
        {"ascii", "text/plain", {"Hello", "a=b"}, "text/plain", ""},
        {"utf-8", "text/plain", {"J\xC3\xBCrgen"}, "text/plain; charset=utf-8", "quoted-printable"},
        {"4-byte utf-8", "text/plain", {"\xF0\x9F\x93\x9E call"}, "text/plain; charset=utf-8", "quoted-printable"},
        {"windows-1252", "text/plain", {"J\xFCrgen"}, "text/plain; charset=windows-1252", "quoted-printable"},
        {"utf-8 and 1252 lines", "text/plain", {"\xC3\xBC", "\xFC"}, "text/plain; charset=windows-1252",
         "quoted-printable"},
        {"overlong utf-8", "text/plain", {"\xC0\xAF"}, "text/plain; charset=windows-1252", "quoted-printable"},
        {"surrogate", "text/plain", {"\xED\xA0\x80"}, "text/plain; charset=windows-1252", "quoted-printable"},
        {"cut sequence", "text/plain", {"\xE2\x82"}, "text/plain; charset=windows-1252", "quoted-printable"},
        {"charset named", "text/plain; Charset=\"iso-8859-1\"", {"\xFC"}, "text/plain; Charset=\"iso-8859-1\"",
         "quoted-printable"},
        {"no type", "", {"\xFC"}, "text/plain; charset=windows-1252", "quoted-printable"},
        {"998 bytes", "text/plain", {std::string(998, 'x')}, "text/plain", ""},
        {"999 bytes", "text/plain", {std::string(999, 'x')}, "text/plain", "quoted-printable"},
        {"998 stuffed", "text/plain", {dotted}, "text/plain", ""},
        {"999 stuffed", "text/plain", {dotted + "x"}, "text/plain", "quoted-printable"},
        {"long line inside an entry", "text/plain", {"a\r\n" + std::string(999, 'x')}, "text/plain",
         "quoted-printable"},
    };
    for (const Case& c : cases) {
        TWireMessage m;
        m.UseNowForDate = false;
        m.ContentType = c.contentType;
        m.Text = c.text;
        m.SetDynamicHeaders();
        const bool encoded = !c.expectEncoding.empty();
        EXPECT_EQ(encoded ? "1.0" : "", m.HeaderValue("MIME-Version")) << c.what;
        EXPECT_EQ(c.expectType, m.HeaderValue("Content-Type")) << c.what;
        EXPECT_EQ(c.expectEncoding, m.HeaderValue("Content-Transfer-Encoding")) << c.what;

        // An attachment makes the message multipart: the text's labels move
        // into its part, none stays behind on the message.
        m.Attachments.AddAttachment("/tmp/x.bin");
        m.SetDynamicHeaders();
        EXPECT_EQ("", m.HeaderValue("Content-Transfer-Encoding")) << c.what;
        EXPECT_EQ("1.0", m.HeaderValue("MIME-Version")) << c.what;
    }
}

TEST(WireMessageTest, FromArpa)
{
    struct Case {
        const char* Text;
        const char* Address;
        const char* Name;
    };
    const Case cases[] = {
        {"Jane Doe <jane@example.com>", "jane@example.com", "Jane Doe"},
        {"jane@example.com (Jane Doe)", "jane@example.com", "Jane Doe"},
        {"jane@example.com", "jane@example.com", "jane@example.com"},
        {"<jane@example.com>", "jane@example.com", "jane@example.com"},
        {" \t\"Jane\" < jane@example.com >", "jane@example.com", "Jane"},
        {"'\"Jane\"' <j@x>", "j@x", "Jane"},
        {"\"'Jane'\" <j@x>", "j@x", "Jane"},
        {"\"\" <j@x>", "j@x", "j@x"},
        {"\" <j@x>", "j@x", "\""},
        {"jane@example.com>", "", ""},
        {"jane@example.com)", "", ""},
        {"a@x\r\nb@y\r\n", "a@x\r\nb@y\r\n", "a@x\r\nb@y\r\n"},
        {" a@x ", " a@x ", " a@x "},
        {"", "", ""},
        {"A <a@x> <b@y>", "a@x> <b@y", "A"},
    };
    for (const Case& c : cases) {
        std::string address, name;
        TWireMessage::FromArpa(c.Text, address, name);
        EXPECT_EQ(c.Address, address) << c.Text;
        EXPECT_EQ(c.Name, name) << c.Text;
        EXPECT_EQ(c.Address, TWireMessage::ExtractAddr(c.Text));
        EXPECT_EQ(c.Name, TWireMessage::ExtractReal(c.Text));
    }
}

TEST(WireMessageTest, ValidateAddr)
{
    EXPECT_NO_THROW(TWireMessage::ValidateAddr("Jane <j@x>", "From"));
    for (const char* bad : {"", "Jane <>", "Jane>"}) {
        try {
            TWireMessage::ValidateAddr(bad, "From");
            ADD_FAILURE() << bad;
        } catch (const Exception& e) {
            EXPECT_EQ("From not specified.", e.Message());
        }
    }
}

// The name is the path's last part, on every system (the separators each
// system has: WireMessagePosixTest.cpp, WireMessageWinTest.cpp).
TEST(WireMessageTest, AttachmentNamesAreThePathsLastPart)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/var/calls/msg0001.mp3", "msg0001.mp3"},
        {"relative/dir/note.txt", "note.txt"},
        {"note.txt", "note.txt"},
        {"dir/", ""},
    };
    TWireMessage m;
    for (const auto& [path, name] : cases) {
        TAttachment& item = m.Attachments.AddAttachment(path);
        EXPECT_EQ(name, item.FileName);
        EXPECT_EQ(path, item.StoredPathname);
    }
}

TEST(WireMessageTest, ClearEmptiesEverythingButSettings)
{
    TWireMessage m;
    m.SetSubject("s");
    m.Too = {"t"};
    m.CCList = {"c"};
    m.BCCList = {"b"};
    m.Text = {"x"};
    m.Newsgroups = {"n"};
    m.DefaultDomain = "d";
    m.MsgNo = 3;
    m.ContentType = "text/html";
    m.Attachments.AddAttachment("/a");
    m.Clear();
    EXPECT_TRUE(m.Headers().empty() && m.Too.empty() && m.CCList.empty() && m.BCCList.empty() && m.Text.empty() &&
                m.Newsgroups.empty() && m.DefaultDomain.empty());
    EXPECT_EQ(0, m.MsgNo);
    EXPECT_EQ(0, m.Attachments.Count());
    EXPECT_EQ("text/html", m.ContentType);
}
