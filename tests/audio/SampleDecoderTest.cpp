#include "audio/SampleDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "support/AudioFixtures.h"

using namespace AudioFixtures;

// Every G.711 code expands as sox expands it.
TEST(SampleDecoderTest, G711MatchesSox)
{
    struct Law {
        const char* soxName;
        int16_t (*expand)(uint8_t);
        TSampleEncoding encoding;
    };
    const Law laws[] = {{"u-law", MuLawToLinear, TSampleEncoding::MuLaw},
                        {"a-law", ALawToLinear, TSampleEncoding::ALaw}};
    TempDir dir;
    std::string codes;
    for (int c = 0; c < 256; ++c)
        codes += static_cast<char>(c);
    WriteFile(dir / "codes.raw", codes);
    for (const Law& law : laws) {
        SCOPED_TRACE(law.soxName);
        // Under Wine the peer host runs sox (support/LinuxCommand.h).
        ASSERT_NO_THROW(RunLinuxCommand({"/usr/bin/sox", "-t", "raw", "-e", law.soxName, "-r", "8000", "-c", "1",
                                         dir / "codes.raw", "-t", "raw", "-e", "signed", "-b", "16",
                                         dir / "linear.raw"}));
        const std::vector<int16_t> expected = Samples16(ReadFile(dir / "linear.raw"));
        ASSERT_EQ(expected.size(), 256u);
        for (int c = 0; c < 256; ++c) {
            const uint8_t code = static_cast<uint8_t>(c);
            const int16_t linear = expected[static_cast<std::size_t>(c)];
            ASSERT_EQ(law.expand(code), linear) << "code " << c;
            ASSERT_EQ(DecodeSample(&code, {law.encoding, 1}), static_cast<float>(linear) / 32768.0f) << "code " << c;
        }
    }
}

TEST(SampleDecoderTest, PcmAndFloatSamples)
{
    auto le = [](uint64_t bits, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i)
            s += static_cast<char>(bits >> (8 * i));
        return s;
    };
    auto f32 = [&](float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return le(bits, 4);
    };
    auto f64 = [&](double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return le(bits, 8);
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::string bytes;
        TSampleFormat format;
        float value;
    };
    const Case cases[] = {
        {"8-bit lowest", le(0, 1), {TSampleEncoding::Pcm, 1}, -1.0f},
        {"8-bit centre", le(128, 1), {TSampleEncoding::Pcm, 1}, 0.0f},
        {"16-bit", le(0xC000, 2), {TSampleEncoding::Pcm, 2}, -0.5f},
        {"24-bit keeps its top 16", le(0x4000FF, 3), {TSampleEncoding::Pcm, 3}, 0.5f},
        {"32-bit keeps its top 16", le(0x8000FFFF, 4), {TSampleEncoding::Pcm, 4}, -1.0f},
        {"float", f32(-0.25f), {TSampleEncoding::Float, 4}, -0.25f},
        {"double", f64(0.75), {TSampleEncoding::Float, 8}, 0.75f},
        {"float past full scale", f32(3.5f), {TSampleEncoding::Float, 4}, 1.0f},
        {"double below full scale", f64(-1e300), {TSampleEncoding::Float, 8}, -1.0f},
        {"infinity", f32(static_cast<float>(inf)), {TSampleEncoding::Float, 4}, 1.0f},
        {"float NaN", f32(static_cast<float>(nan)), {TSampleEncoding::Float, 4}, 0.0f},
        {"double NaN", f64(nan), {TSampleEncoding::Float, 8}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeSample(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.format), c.value);
    }
}
