#include "audio/Wave.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/AudioFixtures.h"
#include "util/File.h"

using namespace AudioFixtures;

namespace {

bool IsZero(const WAVEFORMATEX& f)
{
    static const WAVEFORMATEX zero{};
    return std::memcmp(&f, &zero, sizeof f) == 0;
}

// The first 36 bytes of a canonical 8000 Hz mono 16-bit header, up to and
// without the data chunk.
std::string FormatPart(uint32_t riffSize = 100)
{
    return WavHeader(8000, 1, 16, riffSize - 36).substr(0, 36);
}

std::string Le32(uint32_t v)
{
    std::string s;
    Put32(s, v);
    return s;
}

} // namespace

// Headers as they come: where ReadHeader says the samples start, and whether
// the format is taken.
TEST(WaveTest, ReadHeaderFindsTheDataChunk)
{
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t offset; // 0: failure
        bool format;     // the format record was filled
    };
    const std::string fmt18 = [] {
        std::string h = "RIFF" + Le32(100) + "WAVEfmt " + Le32(18);
        h += WavHeader(8000, 1, 16, 0).substr(20, 16);
        return h + std::string("\0\0", 2) + "data" + Le32(4) + "abcd";
    }();
    const std::string filler(60, 'x');
    const Case cases[] = {
        {"canonical", WavHeader(8000, 1, 16, 4) + "abcd", 44, true},
        {"fmt body of 18 bytes", fmt18, 46, true},
        {"upper-case tag", FormatPart() + "DATA" + Le32(4) + "abcd", 44, true},
        {"mixed-case tag", FormatPart() + "DaTa" + Le32(4) + "abcd", 44, true},
        {"chunk before data", FormatPart() + "LIST" + Le32(4) + "info" + "data" + Le32(2) + "ab", 56, true},
        {"zero data size", FormatPart() + "data" + Le32(0) + "abcd", 44, false},
        // p + 4 == n: the tag's first byte is in the window's last four.
        {"tag at the window's end", FormatPart() + filler + "data" + Le32(8) + "abcdefgh", 100, false},
        // p = 59: found; its size lies partly past the window and is read
        // from the file, not from memory past the window.
        {"size past the window", FormatPart() + filler.substr(1) + "data" + Le32(0x01000000) + "ab", 103, true},
        {"size cut by the end of file", FormatPart() + filler.substr(1) + "data" + "\x01", 103, true},
        {"no data tag", FormatPart() + "junk", 40, false},
        {"nothing after the format", FormatPart(), 36, false},
        {"ends inside the format", WavHeader(8000, 1, 16, 0).substr(0, 20), 36, false},
        {"big-endian tag", "RIFX" + FormatPart().substr(4) + "data" + Le32(2) + "ab", 0, false},
        {"lower-case riff", "riff" + FormatPart().substr(4) + "data" + Le32(2) + "ab", 0, false},
        {"lower-case wave", FormatPart().substr(0, 8) + "wave" + FormatPart().substr(12) + "data" + Le32(2), 0, false},
        {"three bytes", "RIF", 0, false},
        {"empty", "", 0, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "in.wav";
        WriteFile(path, c.bytes);
        CtWave wave;
        WAVEFORMATEX format;
        std::memset(&format, 0x5A, sizeof format);
        EXPECT_EQ(wave.ReadHeader(path, format), c.offset);
        if (c.offset == 0) {
            EXPECT_EQ(std::string(wave.m_szError), path + " is a corrupt wave file");
            continue;
        }
        if (!c.format) {
            EXPECT_TRUE(IsZero(format));
            continue;
        }
        EXPECT_EQ(format.wFormatTag, 0);
        EXPECT_EQ(format.nChannels, 1);
        EXPECT_EQ(format.nSamplesPerSec, 8000u);
        EXPECT_EQ(format.nAvgBytesPerSec, 16000u);
        EXPECT_EQ(format.nBlockAlign, 2);
        EXPECT_EQ(format.wBitsPerSample, 16);
        EXPECT_EQ(format.cbSize, 0);
    }
}

TEST(WaveTest, OpenFailureTextNamesTheFileAndIsCutToTheField)
{
    TempDir dir;
    CtWave wave;
    EXPECT_STREQ(wave.m_szError, "no error");
    WAVEFORMATEX format;
    const std::string missing = dir / "missing.wav";
    EXPECT_EQ(wave.ReadHeader(missing, format), 0u);
    const std::string text = wave.m_szError;
    EXPECT_EQ(text.rfind("Can't open " + missing + "\rReason ", 0), 0u) << text;
    EXPECT_GT(text.size(), ("Can't open " + missing + "\rReason ").size());

    const std::string longName = dir / std::string(600, 'n');
    EXPECT_EQ(wave.ReadHeader(longName, format), 0u);
    EXPECT_EQ(std::strlen(wave.m_szError), sizeof wave.m_szError - 1);
    EXPECT_EQ(std::string(wave.m_szError).rfind("Can't open " + dir / "nnn", 0), 0u);
}

// The recording's own format: every sample four times, everything up to the
// end of the file, and the header of a 32000 Hz mono 16-bit file.
TEST(WaveTest, ConvertRepeatsEach8kSampleFourTimes)
{
    struct Case {
        const char* name;
        std::string data; // bytes after the 44-byte header
        uint32_t declared;
    };
    std::string ramp;
    for (int i = 0; i < 8192 + 7; ++i) // past one 8192-byte piece, odd length
        ramp += static_cast<char>(i * 7 + i / 256);
    const Case cases[] = {
        {"no samples", "", 0},
        {"a few samples", std::string("\x01\x02\x03\x04\xFF\x7F\x00\x80", 8), 8},
        {"pieces and an odd last byte", ramp, static_cast<uint32_t>(ramp.size())},
        {"trailing chunk taken as samples", "abcdLIST" + Le32(4) + "info", 4},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "in.wav", WavHeader(8000, 1, 16, c.declared) + c.data);
        CtWave wave;
        ASSERT_TRUE(wave.Convert(dir / "in.wav", dir / "out.wav"));
        const std::string out = ReadFile(dir / "out.wav");
        const std::size_t samples = (c.data.size() + 1) / 2;
        const uint32_t dataBytes = static_cast<uint32_t>(8 * samples);
        ASSERT_EQ(out.size(), 44 + dataBytes);
        EXPECT_EQ(out.substr(0, 44), WavHeader(32000, 1, 16, dataBytes));
        for (std::size_t k = 0; k < samples; ++k) {
            const char lo = c.data[2 * k];
            const char hi = 2 * k + 1 < c.data.size() ? c.data[2 * k + 1] : '\0';
            for (std::size_t r = 0; r < 4; ++r) {
                const std::size_t at = 44 + 8 * k + 2 * r;
                ASSERT_EQ(out[at], lo) << "sample " << k;
                ASSERT_EQ(out[at + 1], hi) << "sample " << k;
            }
        }
    }
}

// Sources that give no format: a header without samples, whatever follows.
TEST(WaveTest, ConvertWithoutAFormatWritesAnEmptyFile)
{
    const std::string sources[] = {
        FormatPart() + "data" + Le32(0) + "abcdefgh",
        FormatPart() + std::string(60, 'x') + "data" + Le32(8) + "abcdefgh",
        FormatPart() + "nothing here",
    };
    TempDir dir;
    for (const std::string& source : sources) {
        WriteFile(dir / "in.wav", source);
        CtWave wave;
        ASSERT_TRUE(wave.Convert(dir / "in.wav", dir / "out.wav"));
        EXPECT_EQ(ReadFile(dir / "out.wav"), WavHeader(32000, 1, 16, 0));
    }
}

TEST(WaveTest, ConvertRefusesWithoutCreatingTheDestination)
{
    TempDir dir;
    CtWave wave;
    WriteFile(dir / "corrupt.wav", "RIFX" + FormatPart().substr(4) + "data" + Le32(2) + "ab");
    EXPECT_FALSE(wave.Convert(dir / "corrupt.wav", dir / "out.wav"));
    EXPECT_EQ(std::string(wave.m_szError), dir / "corrupt.wav" + " is a corrupt wave file");
    EXPECT_FALSE(wave.Convert(dir / "missing.wav", dir / "out.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));

    // Onto itself: emptying the destination would destroy the source.
    const std::string source = WavHeader(8000, 1, 16, 4) + "abcd";
    WriteFile(dir / "same.wav", source);
    EXPECT_FALSE(wave.Convert(dir / "same.wav", dir / "same.wav"));
    EXPECT_EQ(ReadFile(dir / "same.wav"), source);

    EXPECT_FALSE(wave.Convert(dir / "same.wav", dir / "no-such-folder/out.wav"));
}

// Other formats keep their duration and pitch at 32000 Hz mono 16-bit.
TEST(WaveTest, ConvertResamplesOtherFormats)
{
    struct Case {
        uint32_t rate;
        uint16_t channels;
        uint16_t bits;
    };
    const Case cases[] = {
        {8000, 1, 8}, {11025, 1, 8}, {44100, 2, 16}, {22050, 1, 16}, {48000, 2, 16}, {16000, 3, 16},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels, " +
                     std::to_string(c.bits) + " bits");
        const double seconds = 1.5, tone = 997;
        WriteToneWav(dir / "in.wav", c.rate, c.channels, c.bits, seconds, tone);
        CtWave wave;
        ASSERT_TRUE(wave.Convert(dir / "in.wav", dir / "out.wav"));
        const std::string out = ReadFile(dir / "out.wav");
        ASSERT_GE(out.size(), 44u);
        EXPECT_EQ(out.substr(0, 44), WavHeader(32000, 1, 16, static_cast<uint32_t>(out.size() - 44)));
        std::vector<int16_t> samples = Samples16(out, 44);
        EXPECT_NEAR(samples.size(), seconds * 32000, seconds * 32000 * 0.01);
        EXPECT_NEAR(ZeroCrossingFrequency(samples, 32000), tone, tone * 0.01);
        // Averaged channels and centred 8-bit samples keep the tone's level.
        int peak = 0;
        for (int16_t s : samples)
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        EXPECT_NEAR(peak, 16384, 16384 * 0.05);
    }
}

TEST(WaveTest, Convert32kMono16CopiesTheSamples)
{
    TempDir dir;
    WriteToneWav(dir / "in.wav", 32000, 1, 16, 0.5, 440);
    CtWave wave;
    ASSERT_TRUE(wave.Convert(dir / "in.wav", dir / "out.wav"));
    EXPECT_EQ(ReadFile(dir / "out.wav"), ReadFile(dir / "in.wav"));
}

TEST(WaveTest, WriteHeaderReportsAFailedWrite)
{
    TempDir dir;
    WriteFile(dir / "ro.wav", "");
    TFile file;
    ASSERT_TRUE(file.Open(dir / "ro.wav", TFile::ModeRead));
    CtWave wave;
    WAVEFORMATEX format{};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(wave.WriteHeader(file, format, 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't write RIFF chunk\n");
}
