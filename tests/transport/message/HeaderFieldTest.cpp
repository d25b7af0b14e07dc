#include "transport/message/HeaderField.h"

#include <gtest/gtest.h>
#include <string>

#include "transport/message/Charset.h"
#include "transport/message/EncodedWords.h"

namespace {

int HexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// One RFC 2047 encoded-word back to its bytes, its charset in charset.
std::string DecodeWord(const std::string& word, std::string& charset)
{
    const std::size_t q1 = word.find('?', 2), q2 = word.find('?', q1 + 1);
    charset = word.substr(2, q1 - 2);
    const char form = word[q1 + 1];
    const std::string payload = word.substr(q2 + 1, word.size() - q2 - 3);
    std::string out;
    if (form == 'q') {
        for (std::size_t i = 0; i < payload.size(); ++i) {
            if (payload[i] == '=') {
                out += static_cast<char>(HexValue(payload[i + 1]) * 16 + HexValue(payload[i + 2]));
                i += 2;
            } else {
                out += payload[i] == '_' ? ' ' : payload[i];
            }
        }
        return out;
    }
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned bits = 0;
    int count = 0;
    for (const char c : payload) {
        if (c == '=')
            break;
        bits = (bits << 6) | static_cast<unsigned>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// The words of a field's lines after "Name:", checked one by one: each a
// well-formed encoded-word in charset holding whole characters; returns the
// decoded text.
std::string DecodeLines(const TStrings& lines, const std::string& name, const std::string& charset)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        EXPECT_LE(line.size(), HeaderLineLimit) << line;
        if (i == 0) {
            EXPECT_EQ(name + ": ", line.substr(0, name.size() + 2));
            line = line.substr(name.size() + 2);
        } else {
            EXPECT_EQ(' ', line[0]) << line;
            line = line.substr(1);
        }
        std::size_t start = 0;
        while (start <= line.size()) {
            std::size_t end = line.find(' ', start);
            if (end == std::string::npos)
                end = line.size();
            const std::string word = line.substr(start, end - start);
            EXPECT_LE(word.size(), EncodedWordLimit) << word;
            EXPECT_EQ("=?", word.substr(0, 2)) << word;
            std::string wordCharset;
            const std::string bytes = DecodeWord(word, wordCharset);
            EXPECT_EQ(charset, wordCharset);
            if (charset == "utf-8") {
                EXPECT_NE(TCharset::Windows1252, CharsetOf(bytes)) << "a character cut between words: " << word;
            }
            text += bytes;
            start = end + 1;
        }
    }
    return text;
}

} // namespace

// All-ASCII values go out as they stand (only their line breaks mended),
// however long, up to the hard limit.
TEST(HeaderFieldTest, AsciiValuesStandAsTheyAre)
{
    const std::string long100(100, 'a');
    struct Case {
        std::string name, value;
        TStrings lines;
    } cases[] = {
        {"Subject", "Call from 555", {"Subject: Call from 555"}},
        {"Subject", "a\r\n.\r\nMAIL FROM:<x>\rb\nc", {"Subject: a . MAIL FROM:<x> b c"}},
        {"To", "t1@example.com,Two <t2@example.com>", {"To: t1@example.com,Two <t2@example.com>"}},
        {"X-Long", long100 + " " + long100, {"X-Long: " + long100 + " " + long100}},
        {"Content-Type", "", {"Content-Type: "}},
        {"Subject", "  two  blanks ", {"Subject:   two  blanks "}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.lines, HeaderFieldLines(c.name, c.value)) << c.value;
}

TEST(HeaderFieldTest, ValuesPastTheHardLimitAreFoldedAtTheirBlanks)
{
    const std::string word(600, 'w');
    const std::string value = word + " " + word + "  " + word;
    const TStrings lines = HeaderFieldLines("References", value);
    ASSERT_EQ(3u, lines.size());
    std::string unfolded;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), HeaderLineHardLimit);
        unfolded += line;
    }
    EXPECT_EQ("References: " + value, unfolded);

    // Without a blank there is nowhere to fold.
    EXPECT_EQ(1u, HeaderFieldLines("References", std::string(1200, 'x')).size());
}

// Unstructured text with bytes >= 0x80 becomes encoded-words that decode to
// the exact bytes, in lines of at most 78 characters, no character cut.
TEST(HeaderFieldTest, EightBitTextIsEncodedAndFolded)
{
    std::string emoji;
    for (int i = 0; i < 40; ++i)
        emoji += "\xF0\x9F\x93\x9E"; // U+1F4DE, four bytes
    struct Case {
        std::string value, charset;
    } cases[] = {
        {"Anruf von M\xC3\xBCller", "utf-8"},
        {"Anruf von M\xFCller", "windows-1252"},
        {"Sprachnachricht von J\xC3\xBCrgen M\xC3\xBCller-L\xC3\xBC" "denscheid \xC3\xBC"
         "ber die Rufnummer 0049 30 1234567, Dauer 2 Minuten 15 Sekunden, bitte zur\xC3\xBC"
         "ckrufen",
         "utf-8"},
        {emoji, "utf-8"},
        {"a=b?c_d \t" + std::string(90, '\xE9'), "windows-1252"},
        {"line\r\nbreak \xC3\xA9", "utf-8"},
    };
    for (const Case& c : cases) {
        const TStrings lines = HeaderFieldLines("Subject", c.value);
        std::string expected = c.value;
        if (expected.find('\r') != std::string::npos)
            expected = MendedLine(expected);
        EXPECT_EQ(expected, DecodeLines(lines, "Subject", c.charset)) << lines[0];
        for (const std::string& line : lines) {
            for (const char ch : line)
                EXPECT_TRUE(static_cast<unsigned char>(ch) >= 32 && static_cast<unsigned char>(ch) < 127) << line;
        }
    }
    // Long texts take several lines.
    EXPECT_GT(HeaderFieldLines("Subject", emoji).size(), 3u);
}

// Display names are encoded, addresses never; entries that need nothing stay
// as they are.
TEST(HeaderFieldTest, AddressFieldsEncodeDisplayNamesOnly)
{
    EXPECT_EQ((TStrings{"From: =?utf-8?q?J=C3=BCrgen_M=C3=BCller?= <j@example.com>"}),
              HeaderFieldLines("From", "J\xC3\xBCrgen M\xC3\xBCller <j@example.com>"));
    EXPECT_EQ((TStrings{"Reply-To: =?windows-1252?q?M=FCller=2C_Hans?= <h@example.com>"}),
              HeaderFieldLines("Reply-To", "h@example.com (\"M\xFCller, Hans\")"));
    // An address of its own (no display name) is never encoded.
    EXPECT_EQ((TStrings{"From: j\xC3\xBCrgen@example.com"}), HeaderFieldLines("From", "j\xC3\xBCrgen@example.com"));
    // Structured fields are never encoded either.
    EXPECT_EQ((TStrings{"Content-Type: text/plain; name=\xFC"}), HeaderFieldLines("Content-Type", "text/plain; name=\xFC"));

    const TStrings to = {"plain@example.com", "J\xC3\xBCrgen M\xC3\xBCller <j@example.com>",
                         "M\xC3\xBCller, Hans <h@example.com>", "Two <t2@example.com>",
                         "\xC3\x96zg\xC3\xBCr \xC3\x87" "elik-Wei\xC3\x9F <o@example.com>"};
    const TStrings lines = AddressFieldLines("To", to);
    std::string unfolded;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), HeaderLineLimit) << line;
        unfolded += line;
    }
    EXPECT_EQ("To: plain@example.com, =?utf-8?q?J=C3=BCrgen_M=C3=BCller?= <j@example.com>, "
              "=?utf-8?q?M=C3=BCller=2C_Hans?= <h@example.com>, Two <t2@example.com>, "
              "=?utf-8?q?=C3=96zg=C3=BCr_=C3=87elik-Wei=C3=9F?= <o@example.com>",
              unfolded);
}

TEST(HeaderFieldTest, EncodedWordsRespectTheirLimits)
{
    EXPECT_TRUE(EncodedWords("", TCharset::Utf8, 75).empty());
    // One "\xC3\xBC" is "=?utf-8?q?=C3=BC?=", 18 characters: nothing fits in
    // 17, so the first word takes the next limit; no word cuts the character.
    const TStrings words = EncodedWords("\xC3\xBC\xC3\xBC", TCharset::Utf8, 17, 18);
    EXPECT_EQ((TStrings{"=?utf-8?q?=C3=BC?=", "=?utf-8?q?=C3=BC?="}), words);
    // Mostly non-ASCII text takes the shorter B form.
    EXPECT_EQ((TStrings{"=?windows-1252?b?/Pz8?="}), EncodedWords("\xFC\xFC\xFC", TCharset::Windows1252, 75));

    // A name that leaves no room for a word: the words start on the next line.
    const std::string name(70, 'N');
    EXPECT_EQ((TStrings{"X-" + name + ":", " =?utf-8?q?=C3=A9tude?="}), HeaderFieldLines("X-" + name, "\xC3\xA9tude"));
}
