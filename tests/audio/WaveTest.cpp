#include "audio/Wave.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/AudioFixtures.h"
#include "util/File.h"

using namespace AudioFixtures;

namespace {

// Compares the whole record bytewise, so one field left over from the 0x5A fill in the header test
// is enough to make it false.
bool IsZero(const WAVEFORMATEX& f)
{
    static const WAVEFORMATEX zero{};
    return std::memcmp(&f, &zero, sizeof f) == 0;
}

// The first 36 bytes of a canonical 8000 Hz mono 16-bit header, up to and
// without the data chunk.
std::string FormatPart(uint32_t riffSize = 100)
{
    // A canonical RIFF size is the data size plus 36, so 100 asks WavHeader for 64 data bytes. The
    // cut at 36 drops the 8 bytes of data tag and size, which the cases then write themselves. The
    // RIFF size stays 100 however long the finished file is, so the expected offsets can't depend
    // on it.
    return WavHeader(8000, 1, 16, riffSize - 36).substr(0, 36);
}

// Gives the four bytes of a chunk size, low byte first, ready to be joined into a file: 4 becomes
// 04 00 00 00.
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
    // A nonzero offset with format false is a source that is accepted but yields no format:
    // ReadHeader must then leave the record all zero.
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t offset; // 0: failure
        bool format;     // the format record was filled
    };
    // The 16 format bytes are taken from offset 20 of a canonical header and two zero bytes of
    // cbSize follow. The body thus ends at 20 + 18 = 38 and the samples start at 46. The zeros
    // need an explicit length, as a plain literal would end at the first one.
    const std::string fmt18 = [] {
        std::string h = "RIFF" + Le32(100) + "WAVEfmt " + Le32(18);
        h += WavHeader(8000, 1, 16, 0).substr(20, 16);
        return h + std::string("\0\0", 2) + "data" + Le32(4) + "abcd";
    }();
    // After the 36 bytes of FormatPart, sixty more put the tag at 96 to 99, the end of the 64
    // bytes searched. With 59 the tag starts at 95, its size covers 99 to 102 and the samples
    // start at 103.
    const std::string filler(60, 'x');
    // When no usable tag is found the expected offset is the end of what was searched: 36 + 4 = 40
    // for "junk", and 36 when nothing follows. A chunk before the data moves the start by its
    // header and body: 36 + 12 + 8 = 56. The tag's letters match in either case, while those of
    // RIFF and WAVE must match exactly.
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
        // The fill makes a record that was cleared or written differ from one that was never
        // touched. It also shows that cbSize is set to 0 even when the format body has only 16
        // bytes and holds no such field.
        std::memset(&format, 0x5A, sizeof format);
        EXPECT_EQ(wave.ReadHeader(path, format), c.offset);
        // After a failure only the text is checked; this test sets no rule for what the record
        // then holds.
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
        // 8000 samples of one channel and two bytes each make 16000 bytes per second, with a block
        // of 2.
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
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix. The size check after it makes sure that some reason follows, without fixing the
    // system's wording.
    EXPECT_EQ(text.rfind("Can't open " + missing + "\rReason ", 0), 0u) << text;
    EXPECT_GT(text.size(), ("Can't open " + missing + "\rReason ").size());

    // A name of 600 characters is longer than common file systems allow, so the open fails, and
    // the text no longer fits the field. A length of exactly one less than the field shows that it
    // was filled and still ends in a zero byte.
    const std::string longName = dir / std::string(600, 'n');
    EXPECT_EQ(wave.ReadHeader(longName, format), 0u);
    EXPECT_EQ(std::strlen(wave.m_szError), sizeof wave.m_szError - 1);
    // The slash binds tighter than the plus, so the path is built first. Three letters are enough,
    // because the cut takes away the end of the text and not its start.
    EXPECT_EQ(std::string(wave.m_szError).rfind("Can't open " + dir / "nnn", 0), 0u);
}

// The recording's own format: every sample four times, everything up to the
// end of the file, and the header of a 32000 Hz mono 16-bit file.
TEST(WaveTest, ConvertRepeatsEach8kSampleFourTimes)
{
    // The declared size goes into the source's header only; the expected output is worked out from
    // the bytes really present in data.
    struct Case {
        const char* name;
        std::string data; // bytes after the 44-byte header
        uint32_t declared;
    };
    // Multiplying by 7 alone would repeat every 256 bytes. Adding i / 256 shifts each such run by
    // one, so byte 0 is 0 but byte 8192 is 32, and a piece that is lost or written twice shows up
    // as a wrong sample.
    std::string ramp;
    for (int i = 0; i < 8192 + 7; ++i) // past one 8192-byte piece, odd length
        ramp += static_cast<char>(i * 7 + i / 256);
    // The last case declares 4 bytes but has 16 after the header; all of them count, giving 8
    // samples and 64 output bytes.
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
        // Rounding up counts an odd last byte as a sample of its own: 8199 bytes give 4100 samples
        // and, at four copies of two bytes, 32800 bytes of output.
        const std::size_t samples = (c.data.size() + 1) / 2;
        const uint32_t dataBytes = static_cast<uint32_t>(8 * samples);
        ASSERT_EQ(out.size(), 44 + dataBytes);
        EXPECT_EQ(out.substr(0, 44), WavHeader(32000, 1, 16, dataBytes));
        for (std::size_t k = 0; k < samples; ++k) {
            const char lo = c.data[2 * k];
            // The odd last byte is the low half of its sample, and the missing high half is
            // expected to be zero.
            const char hi = 2 * k + 1 < c.data.size() ? c.data[2 * k + 1] : '\0';
            for (std::size_t r = 0; r < 4; ++r) {
                // Each source sample takes 8 output bytes: the third copy (r = 2) of sample 1 is
                // at 44 + 8 + 4 = 56.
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
    // These are the three ways the header test gets a cleared format: a data size of 0, a tag at
    // the very end of the search, and no tag. Convert must still succeed, and none of the bytes
    // that follow may reach the output.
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
    // One check serves both refusals above, as neither may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));

    // Onto itself: emptying the destination would destroy the source.
    const std::string source = WavHeader(8000, 1, 16, 4) + "abcd";
    // The content is compared as well as the result, since a refusal that came after the
    // destination was opened for writing would already have emptied the source.
    WriteFile(dir / "same.wav", source);
    EXPECT_FALSE(wave.Convert(dir / "same.wav", dir / "same.wav"));
    EXPECT_EQ(ReadFile(dir / "same.wav"), source);

    // The source is valid here, so the failure can only come from the destination, whose folder
    // does not exist.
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
    // The rates lie on both sides of 32000 Hz, so both raising and lowering the rate are covered.
    // The 8000 Hz case has 8-bit samples and so can't be met by copying 16-bit samples four times.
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
        // The size must be checked before 44 is subtracted from it below, because an unsigned
        // difference would wrap round on a shorter file.
        ASSERT_GE(out.size(), 44u);
        // The length of resampled sound is only held to 1 percent, 48000 samples give or take 480,
        // so the header's data size is compared with the length the file really has.
        EXPECT_EQ(out.substr(0, 44), WavHeader(32000, 1, 16, static_cast<uint32_t>(out.size() - 44)));
        std::vector<int16_t> samples = Samples16(out, 44);
        EXPECT_NEAR(samples.size(), seconds * 32000, seconds * 32000 * 0.01);
        EXPECT_NEAR(ZeroCrossingFrequency(samples, 32000), tone, tone * 0.01);
        // Averaged channels and centred 8-bit samples keep the tone's level.
        int peak = 0;
        for (int16_t s : samples)
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        // The tone's peak is expected at half of full scale. Adding channels without dividing
        // would double it for stereo, and 8-bit samples not centred on 128 would shift the whole
        // wave to one side.
        EXPECT_NEAR(peak, 16384, 16384 * 0.05);
    }
}

// A source that is already in the target format must come out byte for byte the same, header
// included, so it can't go through a filter that alters even one sample.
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
    // The file has to exist for the read-only open to succeed; then it is the write that fails,
    // not the open.
    WriteFile(dir / "ro.wav", "");
    TFile file;
    ASSERT_TRUE(file.Open(dir / "ro.wav", TFile::ModeRead));
    CtWave wave;
    WAVEFORMATEX format{};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(wave.WriteHeader(file, format, 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't write RIFF chunk\n");
}

namespace {

// Runs sox with args; under Wine the peer host does (support/LinuxCommand.h).
bool Sox(const std::vector<std::string>& args)
{
    std::vector<std::string> command{"/usr/bin/sox"};
    command.insert(command.end(), args.begin(), args.end());
    try {
        RunLinuxCommand(command);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return false;
    }
    return true;
}

// text's words, for sox's arguments.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Sox's arguments: the words, the file, then more words.
std::vector<std::string> SoxArgs(const std::string& before, const std::string& file, const std::string& after)
{
    std::vector<std::string> args = Words(before);
    args.push_back(file);
    for (const std::string& word : Words(after))
        args.push_back(word);
    return args;
}

double Rms(const std::vector<int16_t>& samples)
{
    // A double holds the sum of squares, since 64000 samples of up to 2^30 each are far beyond an
    // int.
    double sum = 0;
    for (int16_t s : samples)
        sum += static_cast<double>(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// The same recording with its format record rewritten as the extensible
// format naming the original tag as its subformat.
std::string AsExtensible(const std::string& wav)
{
    const uint32_t fmtSize = Get32(wav, 16);
    // Only the 16 common bytes are kept; any extra fields of the original coding are dropped and
    // replaced by the extensible ones.
    std::string fmt = wav.substr(20, 16);
    fmt[0] = '\xFE';
    fmt[1] = '\xFF';
    // The 22 bytes counted here are 2 of valid bits, 4 of channel mask and 16 of subformat. With
    // the 16 kept bytes and cbSize itself the body comes to 40.
    Put16(fmt, 22);                  // cbSize
    Put16(fmt, Get16(wav, 20 + 14)); // all bits valid
    Put32(fmt, 0);                   // channel mask
    Put16(fmt, Get16(wav, 20));      // the subformat: the original tag
    fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    // Starts at the first chunk after the format and steps over each one by its 8-byte header and
    // its size, until the data chunk is reached. The source must have one; chunks passed on the
    // way are left out of the result.
    std::size_t at = 20 + fmtSize;
    while (wav.compare(at, 4, "data") != 0)
        at += 8 + Get32(wav, at + 4);
    const std::string data = wav.substr(at);
    std::string out = "RIFF";
    // The RIFF size covers "WAVE", the format chunk's header and body, and the data chunk with its
    // own header: for 16000 data bytes, 4 + 8 + 40 + 16008 = 16060.
    Put32(out, static_cast<uint32_t>(4 + 8 + fmt.size() + data.size()));
    out += "WAVEfmt ";
    Put32(out, static_cast<uint32_t>(fmt.size()));
    return out + fmt + data;
}

} // namespace

// A forged header must not size the converter's buffers: the 1 KB
// file claiming 65535 channels of 65535-bit samples asked for 512 MiB.
TEST(WaveTest, ConvertRefusesHeadersNoRecordingHas)
{
    struct Case {
        const char* name;
        uint16_t channels, blockAlign, bits;
        uint32_t rate;
        const char* reason;
    };
    // The first row breaks several limits at once, and its expected text shows that the channel
    // count is reported first.
    const Case cases[] = {
        {"65535 channels of 65535 bits", 65535, 65535, 65535, 8000, "65535 channels"},
        {"one channel of 65535 bits", 1, 65535, 65535, 8000, "65535 bits per sample"},
        {"a rate of 1 Hz", 1, 2, 16, 1, "1 samples per second"},
        {"block align 0", 1, 0, 16, 8000, "block align 0 for 1 channels of 16 bits"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The header starts out valid and matches the file's 1024 bytes. The fields at 22, 32 and
        // 34 are then overwritten low byte first, so only the values named in the case are out of
        // order.
        std::string header = WavHeader(c.rate, 1, 16, 1024 - 44);
        header.replace(22, 2, std::string{static_cast<char>(c.channels), static_cast<char>(c.channels >> 8)});
        header.replace(32, 2, std::string{static_cast<char>(c.blockAlign), static_cast<char>(c.blockAlign >> 8)});
        header.replace(34, 2, std::string{static_cast<char>(c.bits), static_cast<char>(c.bits >> 8)});
        WriteFile(dir / "forged.wav", header + std::string(1024 - 44, '\x55'));
        CtWave wave;
        EXPECT_FALSE(wave.Convert(dir / "forged.wav", dir / "out.wav"));
        EXPECT_EQ(std::string(wave.m_szError), dir / "forged.wav" + " is a corrupt wave file\rReason " + c.reason);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    }
}

TEST(WaveTest, ConvertRefusesFormatsItDoesNotDecode)
{
    TempDir dir;
    ASSERT_TRUE(Sox(SoxArgs("-n -r 8000 -c 1 -e ima-adpcm", dir / "adpcm.wav", "synth 2 sine 440")));
    WriteFile(dir / "ext-adpcm.wav", AsExtensible(ReadFile(dir / "adpcm.wav")));
    WriteFile(dir / "out.wav", "kept");
    const std::pair<std::string, const char*> cases[] = {
        {dir / "adpcm.wav", "format tag 0x0011 (IMA ADPCM)"},
        {dir / "ext-adpcm.wav", "extensible subformat 0x0011 (IMA ADPCM)"},
    };
    for (const auto& [path, reason] : cases) {
        CtWave wave;
        EXPECT_FALSE(wave.Convert(path, dir / "out.wav"));
        EXPECT_EQ(std::string(wave.m_szError), "Can't convert " + path + "\rReason " + reason);
        EXPECT_EQ(ReadFile(dir / "out.wav"), "kept");
    }
}

// Telephone and studio codings come out as the 16-bit recording of the same
// tone does: same duration, loudness and pitch.
TEST(WaveTest, ConvertDecodesG711AndFloatRecordings)
{
    struct Case {
        const char* name;
        const char* soxFormat;
        bool extensible; // rewritten as the extensible format
    };
    const Case cases[] = {
        {"mu-law", "-e u-law", false},
        {"A-law", "-e a-law", false},
        {"float", "-e floating-point -b 32", false},
        {"double", "-e floating-point -b 64", false},
        {"extensible mu-law", "-e u-law", true},
        {"extensible A-law", "-e a-law", true},
        {"extensible float", "-e floating-point -b 32", true},
        {"extensible double", "-e floating-point -b 64", true},
        {"extensible PCM 24 (sox's own)", "-e signed -b 24", false},
        {"extensible PCM, 4 channels (sox's own)", "-c 4 -e signed -b 16", false},
    };
    const std::string tone = " synth 2 sine 440 vol 0.5";
    TempDir dir;
    ASSERT_TRUE(Sox(SoxArgs("-n -r 8000 -c 1 -e signed -b 16", dir / "ref.wav", tone)));
    CtWave reference;
    ASSERT_TRUE(reference.Convert(dir / "ref.wav", dir / "ref-out.wav"));
    const std::vector<int16_t> expected = Samples16(ReadFile(dir / "ref-out.wav"), 44);
    ASSERT_EQ(expected.size(), 64000u);
    const double expectedRms = Rms(expected);
    ASSERT_NEAR(expectedRms, 0.5 * 32768 / std::sqrt(2.0), 100);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir / "in.wav";
        ASSERT_TRUE(Sox(SoxArgs("-n -r 8000 -c 1 " + std::string(c.soxFormat), source, tone)));
        if (c.extensible)
            WriteFile(source, AsExtensible(ReadFile(source)));
        CtWave wave;
        ASSERT_TRUE(wave.Convert(source, dir / "out.wav")) << wave.m_szError;
        const std::string out = ReadFile(dir / "out.wav");
        ASSERT_GE(out.size(), 44u);
        EXPECT_EQ(out.substr(0, 44), WavHeader(32000, 1, 16, static_cast<uint32_t>(out.size() - 44)));
        const std::vector<int16_t> samples = Samples16(out, 44);
        EXPECT_NEAR(samples.size(), expected.size(), expected.size() * 0.005);
        EXPECT_NEAR(Rms(samples), expectedRms, expectedRms * 0.02);
        EXPECT_NEAR(ZeroCrossingFrequency(samples, 32000), 440, 440 * 0.005);
    }
}
