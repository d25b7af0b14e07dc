#include "audio/WaveFormat.h"

#include <gtest/gtest.h>

#include <string>

#include "support/AudioFixtures.h"

using namespace AudioFixtures;

namespace {

// The 16 bytes of the format fields; nAvgBytesPerSec is not judged.
std::string Body(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits)
{
    std::string body;
    Put16(body, tag);
    Put16(body, channels);
    Put32(body, rate);
    Put32(body, rate * blockAlign);
    Put16(body, blockAlign);
    Put16(body, bits);
    return body;
}

const std::string WaveFamily("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);

// The extensible format's 40 bytes with subformat tag in the wave family.
std::string Extensible(uint16_t subformat, uint16_t channels, uint32_t rate, uint16_t blockAlign,
                       uint16_t bits, uint16_t validBits, uint16_t cbSize = 22,
                       const std::string& tail = WaveFamily)
{
    std::string body = Body(WAVE_FORMAT_EXTENSIBLE, channels, rate, blockAlign, bits);
    Put16(body, cbSize);
    Put16(body, validBits);
    Put32(body, 0); // channel mask
    Put16(body, subformat);
    return body + tail;
}

TWaveFormat Describe(const std::string& body)
{
    return TWaveFormat::Describe(reinterpret_cast<const uint8_t*>(body.data()), body.size());
}

} // namespace

TEST(WaveFormatTest, DescribesWhatRecordingsHave)
{
    using E = TSampleEncoding;
    struct Case {
        const char* name;
        std::string body;
        TSampleFormat sample;
        uint16_t channels;
        uint32_t rate;
    };
    const Case cases[] = {
        {"PCM 16", Body(1, 1, 8000, 2, 16), {E::Pcm, 2}, 1, 8000},
        {"PCM 8", Body(1, 2, 11025, 2, 8), {E::Pcm, 1}, 2, 11025},
        {"PCM 12 in 2 bytes", Body(1, 1, 8000, 2, 12), {E::Pcm, 2}, 1, 8000},
        {"PCM 24 in 4 bytes", Body(1, 2, 48000, 8, 24), {E::Pcm, 4}, 2, 48000},
        {"mu-law", Body(7, 1, 8000, 1, 8), {E::MuLaw, 1}, 1, 8000},
        {"A-law, 3 channels", Body(6, 3, 8000, 3, 8), {E::ALaw, 1}, 3, 8000},
        {"float", Body(3, 1, 8000, 4, 32), {E::Float, 4}, 1, 8000},
        {"double, 2 channels", Body(3, 2, 44100, 16, 64), {E::Float, 8}, 2, 44100},
        {"lowest rate, most channels", Body(1, 64, 1000, 128, 16), {E::Pcm, 2}, 64, 1000},
        {"highest rate", Body(1, 1, 384000, 2, 16), {E::Pcm, 2}, 1, 384000},
        {"extensible PCM 24 in 32", Extensible(1, 2, 48000, 8, 32, 24), {E::Pcm, 4}, 2, 48000},
        {"extensible float", Extensible(3, 1, 8000, 4, 32, 32), {E::Float, 4}, 1, 8000},
        {"extensible mu-law, valid bits 0", Extensible(7, 1, 8000, 1, 8, 0), {E::MuLaw, 1}, 1, 8000},
        {"extensible A-law", Extensible(6, 4, 8000, 4, 8, 8), {E::ALaw, 1}, 4, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TWaveFormat format = Describe(c.body);
        ASSERT_EQ(format.Verdict, TFormatVerdict::Usable) << format.Reason;
        EXPECT_EQ(format.Sample.Encoding, c.sample.Encoding);
        EXPECT_EQ(format.Sample.Bytes, c.sample.Bytes);
        EXPECT_EQ(format.Channels, c.channels);
        EXPECT_EQ(format.Rate, c.rate);
    }
}

TEST(WaveFormatTest, RefusesWhatItCannotDecode)
{
    const auto corrupt = TFormatVerdict::Corrupt;
    const auto unsupported = TFormatVerdict::Unsupported;
    struct Case {
        std::string body;
        TFormatVerdict verdict;
        const char* reason;
    };
    const Case cases[] = {
        // Sizes that would make the converter's buffers huge or empty.
        {Body(1, 65535, 8000, 65535, 65535), corrupt, "65535 channels"},
        {Body(1, 0, 8000, 2, 16), corrupt, "0 channels"},
        {Body(1, 65, 8000, 130, 16), corrupt, "65 channels"},
        {Body(1, 1, 0, 2, 16), corrupt, "0 samples per second"},
        {Body(1, 1, 999, 2, 16), corrupt, "999 samples per second"},
        {Body(1, 1, 384001, 2, 16), corrupt, "384001 samples per second"},
        {Body(1, 1, 0xFFFFFFFF, 2, 16), corrupt, "4294967295 samples per second"},
        {Body(1, 1, 8000, 2, 0), corrupt, "0 bits per sample"},
        {Body(1, 1, 8000, 8, 64), corrupt, "64 bits per sample"},
        {Body(1, 1, 8000, 65535, 65535), corrupt, "65535 bits per sample"},
        {Body(7, 1, 8000, 2, 16), corrupt, "16 bits per sample"},
        {Body(3, 1, 8000, 3, 24), corrupt, "24 bits per sample"},
        {Body(1, 1, 8000, 1, 16), corrupt, "block align 1 for 1 channels of 16 bits"},
        {Body(1, 1, 8000, 0, 16), corrupt, "block align 0 for 1 channels of 16 bits"},
        {Body(1, 2, 8000, 5, 16), corrupt, "block align 5 for 2 channels of 16 bits"},
        {Body(1, 1, 8000, 6, 16), corrupt, "block align 6 for 1 channels of 16 bits"},
        {Body(1, 1, 8000, 2, 8), corrupt, "block align 2 for 1 channels of 8 bits"},
        {Body(3, 1, 8000, 8, 32), corrupt, "block align 8 for 1 channels of 32 bits"},
        {Body(WAVE_FORMAT_EXTENSIBLE, 1, 8000, 2, 16), corrupt, "extensible format without its subformat"},
        {Extensible(1, 1, 8000, 2, 16, 16, 0), corrupt, "extensible format without its subformat"},
        {Extensible(1, 1, 8000, 4, 32, 33), corrupt, "33 valid bits in samples of 32"},
        // Real formats whose samples are not decoded here.
        {Body(0x11, 1, 8000, 256, 4), unsupported, "format tag 0x0011 (IMA ADPCM)"},
        {Body(0x31, 1, 8000, 65, 0), unsupported, "format tag 0x0031 (GSM 6.10)"},
        {Body(0, 1, 8000, 2, 16), unsupported, "format tag 0x0000 (unknown)"},
        {Body(0x1234, 1, 8000, 2, 16), unsupported, "format tag 0x1234"},
        {Extensible(0x11, 1, 8000, 256, 4, 4), unsupported, "extensible subformat 0x0011 (IMA ADPCM)"},
        {Extensible(1, 1, 8000, 2, 16, 16, 22, std::string(14, 'x')), unsupported,
         "extensible subformat outside the wave family"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const TWaveFormat format = Describe(c.body);
        EXPECT_EQ(format.Verdict, c.verdict);
        EXPECT_EQ(format.Reason, c.reason);
    }
}
