#include "transport/message/WireEncoder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

#include "support/LinuxCommand.h"
#include "support/TempDir.h"
#include "transport/message/ByteSink.h"
#include "transport/message/LineSink.h"

namespace {

std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xff);
    return bytes;
}

// What coreutils makes of the same bytes, with its LF line ends.
std::string CoreutilsBase64(const std::string& path)
{
    return RunLinuxCommand({"/usr/bin/base64", "-w", "60", path});
}

} // namespace

TEST(WireEncoderTest, EncodesRfcVectors)
{
    struct Case {
        std::string Bytes;
        const char* Text;
    };
    const Case cases[] = {
        {"", ""},
        {std::string(1, '\0'), "AA=="},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="},
        {std::string("\xff\xff\xff\x00\x10\x83", 6), "////ABCD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.Text, TWireEncoder::EncodeLine(c.Bytes)) << c.Text;
    EXPECT_EQ("YWJj", TWireEncoder::EncodeUnit("abc"));
    EXPECT_EQ("YQ==", TWireEncoder::EncodeUnit("a"));
    EXPECT_EQ("YWI=", TWireEncoder::EncodeUnit("ab"));
}

TEST(WireEncoderTest, FileLinesBySize)
{
    struct Case {
        std::size_t Size;
        std::vector<std::size_t> LineLengths; // data lines; the empty line follows
        int Pads;                             // "=" in the last data line
    };
    const Case cases[] = {
        {0, {}, 0}, {1, {4}, 2}, {45, {60}, 0}, {46, {60, 4}, 2}, {47, {60, 4}, 1}, {90, {60, 60}, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string bytes = RandomBytes(c.Size, static_cast<unsigned>(c.Size));
        const std::string path = dir.Write("f" + std::to_string(c.Size), bytes);
        std::vector<std::string> lines;
        TListSink sink(lines);
        TWireEncoder().EncodeFile(sink, path);
        ASSERT_EQ(c.LineLengths.size() + 1, lines.size()) << c.Size;
        EXPECT_EQ("", lines.back());
        std::string joined;
        for (std::size_t i = 0; i < c.LineLengths.size(); ++i) {
            EXPECT_EQ(c.LineLengths[i], lines[i].size()) << c.Size;
            EXPECT_NE('.', lines[i][0]);
            joined += lines[i];
        }
        EXPECT_EQ(TWireEncoder::EncodeLine(bytes), joined);
        const std::string last = c.LineLengths.empty() ? "" : lines[c.LineLengths.size() - 1];
        EXPECT_EQ(c.Pads, std::count(joined.begin(), joined.end(), '=')) << c.Size;
        EXPECT_EQ(std::string(static_cast<std::size_t>(c.Pads), '='), last.substr(last.size() - c.Pads));
    }
}

// Sizes around the 65520-byte read piece, and a large file, against
// coreutils' base64: same text, CR LF line ends, then the empty line.
TEST(WireEncoderTest, StreamMatchesCoreutilsAcrossReadPieces)
{
    TempDir dir;
    for (const std::size_t size : {65519u, 65520u, 65521u, 1000003u}) {
        const std::string path = dir.Write("f", RandomBytes(size, 7));
        std::ostringstream out;
        TStreamSink sink(out);
        TWireEncoder().EncodeFile(sink, path);
        std::string expected;
        std::istringstream reference(CoreutilsBase64(path));
        for (std::string line; std::getline(reference, line);)
            expected += line + "\r\n";
        EXPECT_EQ(expected + "\r\n", out.str()) << size;
    }
}

TEST(WireEncoderTest, EventTargetAndItsFailures)
{
    TempDir dir;
    const std::string path = dir.Write("f", std::string(100, 'x'));
    TWireEncoder encoder;
    EXPECT_THROW(
        {
            try {
                encoder.EncodeFile(path);
            } catch (const Exception& e) {
                EXPECT_EQ("No Event Defined", e.Message());
                throw;
            }
        },
        Exception);

    std::vector<std::string> seen;
    encoder.OnWriteLn = [&](TWireCoder& sender, const std::string& line) {
        EXPECT_EQ(&encoder, &sender);
        seen.push_back(line);
    };
    encoder.EncodeFile(path);
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ(60u, seen[1].size());
    EXPECT_EQ(16u, seen[2].size());
    EXPECT_EQ("", seen[3]);

    // A failing target stops the file at once: no further line, no empty line.
    seen.clear();
    encoder.OnWriteLn = [&](TWireCoder&, const std::string& line) {
        seen.push_back(line);
        if (seen.size() == 2)
            throw Exception("target gone");
    };
    EXPECT_THROW(encoder.EncodeFile(path), Exception);
    EXPECT_EQ(2u, seen.size());
}

TEST(WireEncoderTest, MissingFileFailsBeforeAnyLine)
{
    TempDir dir;
    std::vector<std::string> lines;
    TListSink sink(lines);
    const std::string path = dir.File("absent.bin");
    try {
        TWireEncoder().EncodeFile(sink, path);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ("Cannot open file " + path, e.Message());
    }
    EXPECT_TRUE(lines.empty());
}
