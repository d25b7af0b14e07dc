#include "VantEnc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "support/AudioFixtures.h"

using namespace AudioFixtures;

namespace {

VantEncConfig Config(uint16_t bitrate, uint32_t rate = 32000, uint8_t mode = VANTENC_MODE_MONO,
                     uint32_t kind = VANTENC_CONFIG_MP3)
{
    VantEncConfig config;
    std::memset(&config, 0, sizeof config);
    config.Kind = kind;
    config.SampleRate = rate;
    config.Mode = mode;
    config.Bitrate = bitrate;
    return config;
}

// Encodes seconds of a tone through the C interface, as a host does, and
// writes the MP3 to path. Returns false at the first refused call.
bool EncodeTone(const std::string& path, double frequency, double seconds, uint16_t bitrate)
{
    VantEncConfig config = Config(bitrate);
    uint32_t chunk = 0, room = 0, stream = 0;
    if (beInitStream(&config, &chunk, &room, &stream) != VANTENC_OK)
        return false;
    std::ofstream out(path, std::ios::binary);
    std::vector<int16_t> pcm(chunk);
    std::vector<uint8_t> mp3(room);
    const auto total = static_cast<uint32_t>(seconds * 32000);
    bool ok = true;
    for (uint32_t done = 0; ok && done < total;) {
        uint32_t n = std::min(chunk, total - done);
        for (uint32_t i = 0; i < n; ++i)
            pcm[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * frequency * (done + i) / 32000));
        uint32_t produced = 0;
        ok = beEncodeChunk(stream, n, pcm.data(), mp3.data(), &produced) == VANTENC_OK && produced <= room;
        out.write(reinterpret_cast<const char*>(mp3.data()), produced);
        done += n;
    }
    uint32_t produced = 0;
    ok = ok && beDeinitStream(stream, mp3.data(), &produced) == VANTENC_OK;
    out.write(reinterpret_cast<const char*>(mp3.data()), produced);
    beCloseStream(stream);
    return ok;
}

} // namespace

TEST(VantEncTest, AcceptsOnlyMpeg1Layer3MonoConstantRates)
{
    struct Case {
        VantEncConfig config;
        bool accepted;
    };
    const Case cases[] = {
        {Config(32), true},   {Config(48), true},   {Config(64), true},  {Config(320), true},
        {Config(0), false},   {Config(8), false},   {Config(24), false}, {Config(144), false},
        {Config(384), false}, {Config(50), false},  {Config(48, 22050), false},
        {Config(48, 44100), true}, {Config(48, 32000, VANTENC_MODE_STEREO), false},
        {Config(48, 32000, VANTENC_MODE_MONO, 1), false},
    };
    for (const Case& c : cases) {
        uint32_t chunk = 0, room = 0, stream = 0;
        uint32_t result = beInitStream(&c.config, &chunk, &room, &stream);
        EXPECT_EQ(result == VANTENC_OK, c.accepted)
            << "bitrate " << c.config.Bitrate << " rate " << c.config.SampleRate << " mode "
            << int(c.config.Mode) << " kind " << c.config.Kind;
        if (result == VANTENC_OK) {
            EXPECT_NE(stream, 0u);
            EXPECT_GT(chunk, 0u);
            EXPECT_GE(room, chunk + chunk / 4 + 7200); // worst case of one call
            EXPECT_EQ(beCloseStream(stream), VANTENC_OK);
        }
    }
}

TEST(VantEncTest, ToneDecodesAt32kMonoWithItsDurationAndPitch)
{
    TempDir dir;
    ASSERT_TRUE(EncodeTone(dir / "tone.mp3", 440, 3.0, 48));
    Decoded decoded = DecodeMp3(dir / "tone.mp3", dir / "tone.wav");
    ASSERT_TRUE(decoded.Ok);
    EXPECT_EQ(decoded.Rate, 32000u);
    EXPECT_EQ(decoded.Channels, 1u);
    // Encoder delay and final-frame padding add at most about two frames.
    EXPECT_GE(decoded.Samples.size(), 96000u);
    EXPECT_LE(decoded.Samples.size(), 96000u + 2 * 1152 + 1152);
    EXPECT_NEAR(ZeroCrossingFrequency(decoded.Samples, 32000), 440, 440 * 0.01);
}

TEST(VantEncTest, StreamsRunSideBySide)
{
    TempDir dir;
    const double tones[] = {300, 500, 700, 900};
    std::vector<std::thread> threads;
    bool ok[4] = {};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { ok[i] = EncodeTone(dir / ("s" + std::to_string(i) + ".mp3"), tones[i], 2.0, 64); });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(ok[i]) << i;
        std::string name = dir / ("s" + std::to_string(i));
        Decoded decoded = DecodeMp3(name + ".mp3", name + ".wav");
        ASSERT_TRUE(decoded.Ok) << i;
        EXPECT_NEAR(ZeroCrossingFrequency(decoded.Samples, 32000), tones[i], tones[i] * 0.01) << i;
    }
}

TEST(VantEncTest, RefusesBadHandlesAndOversizedChunks)
{
    VantEncConfig config = Config(48);
    uint32_t chunk = 0, room = 0, stream = 0;
    ASSERT_EQ(beInitStream(&config, &chunk, &room, &stream), VANTENC_OK);
    std::vector<int16_t> pcm(chunk + 1);
    std::vector<uint8_t> out(room);
    uint32_t produced = 0;

    EXPECT_NE(beEncodeChunk(stream, chunk + 1, pcm.data(), out.data(), &produced), VANTENC_OK);
    EXPECT_EQ(beEncodeChunk(stream, chunk, pcm.data(), out.data(), &produced), VANTENC_OK);
    EXPECT_NE(beEncodeChunk(0, 1, pcm.data(), out.data(), &produced), VANTENC_OK);
    EXPECT_NE(beEncodeChunk(stream + 1, 1, pcm.data(), out.data(), &produced), VANTENC_OK);
    EXPECT_NE(beEncodeChunk(1000000, 1, pcm.data(), out.data(), &produced), VANTENC_OK);

    ASSERT_EQ(beDeinitStream(stream, out.data(), &produced), VANTENC_OK);
    EXPECT_NE(beEncodeChunk(stream, 1, pcm.data(), out.data(), &produced), VANTENC_OK) << "after the flush";
    EXPECT_EQ(beCloseStream(stream), VANTENC_OK);
    EXPECT_NE(beCloseStream(stream), VANTENC_OK) << "closed twice";
    EXPECT_NE(beDeinitStream(stream, out.data(), &produced), VANTENC_OK) << "after the close";
}

TEST(VantEncTest, VersionFillsTheWholeRecordOnly)
{
    unsigned char record[sizeof(VantEncVersion) + 16];
    std::memset(record, 0xAB, sizeof record);
    beVersion(record);
    VantEncVersion version;
    std::memcpy(&version, record, sizeof version);
    EXPECT_EQ(version.LibraryMajor, 1);
    EXPECT_NE(std::strlen(version.Description), 0u);
    EXPECT_LT(std::strlen(version.Description), sizeof version.Description);
    for (std::size_t i = sizeof(VantEncVersion); i < sizeof record; ++i)
        EXPECT_EQ(record[i], 0xAB) << "wrote past the record at " << i;
}
