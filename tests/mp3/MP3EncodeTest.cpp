#include "mp3/MP3Encode.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <filesystem>
#include <memory>
#include <tuple>

#include "VantEnc.h"
#include "support/AudioFixtures.h"

using namespace AudioFixtures;

namespace {

using Event = std::tuple<int, int, std::string>;

class MP3EncodeTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "MP3EncodeTest";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void TearDown() override { TMP3Encode::LibraryName = "VANTENC.DLL"; }

    TMP3Encode* NewJob(const std::string& wave, const std::string& mp3, uint16_t bitrate = 48)
    {
        auto* job = new TMP3Encode;
        job->WaveFileName = wave;
        job->Mp3FileName = mp3;
        job->Bitrate = bitrate;
        job->Listener = &m_listener;
        job->OnNotify = [this](int kind, int value, const std::string& text) {
            EXPECT_EQ(QThread::currentThread(), m_listener.thread()) << "delivered on the listener's thread";
            m_events.emplace_back(kind, value, text);
        };
        return job;
    }

    // Runs the event loop until no job thread is left, then delivers what
    // is still queued.
    static void WaitForJobs()
    {
        QElapsedTimer clock;
        clock.start();
        while (TMP3Encode::RunningJobs() > 0 && clock.elapsed() < 60000) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        ASSERT_EQ(TMP3Encode::RunningJobs(), 0) << "job still running";
        QCoreApplication::processEvents();
    }

    std::vector<Event> Run(TMP3Encode* job)
    {
        job->Start();
        WaitForJobs();
        return m_events;
    }

    static uint32_t ChunkBytes()
    {
        VantEncConfig config;
        std::memset(&config, 0, sizeof config);
        config.SampleRate = 32000;
        config.Mode = VANTENC_MODE_MONO;
        config.Bitrate = 48;
        uint32_t samples = 0, room = 0, stream = 0;
        EXPECT_EQ(beInitStream(&config, &samples, &room, &stream), VANTENC_OK);
        beCloseStream(stream);
        return 2 * samples;
    }

    TempDir m_dir;
    QObject m_listener;
    std::vector<Event> m_events;
};

const Event Done{TMP3Encode::NotifyDone, 0, ""};

} // namespace

TEST_F(MP3EncodeTest, EncodesAWavThatARealDecoderPlaysBack)
{
    const double seconds = 2.5;
    WriteToneWav(m_dir / "in.wav", 32000, 1, 16, seconds, 440);
    std::vector<Event> events = Run(NewJob(m_dir / "in.wav", m_dir / "out.mp3"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), Done);
    EXPECT_EQ(events[events.size() - 2], Event(TMP3Encode::NotifyProgress, 100, ""));

    Decoded decoded = DecodeMp3(m_dir / "out.mp3", m_dir / "out.wav");
    ASSERT_TRUE(decoded.Ok);
    EXPECT_EQ(decoded.Rate, 32000u);
    EXPECT_EQ(decoded.Channels, 1u);
    // Longer only by the encoder's delay and the last frame's padding.
    const auto samples = static_cast<std::size_t>(seconds * 32000);
    EXPECT_GE(decoded.Samples.size(), samples);
    EXPECT_LE(decoded.Samples.size(), samples + 3 * 1152);
    EXPECT_NEAR(ZeroCrossingFrequency(decoded.Samples, 32000), 440, 440 * 0.01);
}

// The header's 44 bytes fed as samples would be a loud click: "RIFF" alone
// is two samples near half of full scale.
TEST_F(MP3EncodeTest, StartsAtTheFirstSampleNotAtTheHeader)
{
    const std::string silence(32000 * 2 / 4, '\0');
    WriteFile(m_dir / "in.wav", WavHeader(32000, 1, 16, static_cast<uint32_t>(silence.size())) + silence);
    EXPECT_EQ(Run(NewJob(m_dir / "in.wav", m_dir / "out.mp3")).back(), Done);
    Decoded decoded = DecodeMp3(m_dir / "out.mp3", m_dir / "out.wav");
    ASSERT_TRUE(decoded.Ok);
    int peak = 0;
    for (int16_t s : decoded.Samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_LT(peak, 64);
}

TEST_F(MP3EncodeTest, ReportsProgressPerChunkFromTheFirstSample)
{
    const uint32_t chunk = ChunkBytes();
    WriteFile(m_dir / "in.wav", WavHeader(32000, 1, 16, 3 * chunk) + std::string(3 * chunk, '\x10'));
    std::vector<Event> expected = {
        {TMP3Encode::NotifyProgress, 33, ""},
        {TMP3Encode::NotifyProgress, 66, ""},
        {TMP3Encode::NotifyProgress, 100, ""},
        Done,
    };
    EXPECT_EQ(Run(NewJob(m_dir / "in.wav", m_dir / "out.mp3")), expected);
}

TEST_F(MP3EncodeTest, EmptyInputIsDone)
{
    WriteFile(m_dir / "in.wav", "");
    EXPECT_EQ(Run(NewJob(m_dir / "in.wav", m_dir / "out.mp3")), std::vector<Event>{Done});
    EXPECT_TRUE(std::filesystem::exists(m_dir / "out.mp3"));
}

// Stopped before the first chunk: that chunk is still encoded, the stream
// ended properly, and nothing is sent.
TEST_F(MP3EncodeTest, StopAfterTheFirstChunkLeavesAnEndedMp3AndSendsNothing)
{
    WriteToneWav(m_dir / "in.wav", 32000, 1, 16, 5.0, 440);
    TMP3Encode* job = NewJob(m_dir / "in.wav", m_dir / "out.mp3");
    job->StopRequest = true;
    EXPECT_TRUE(Run(job).empty());

    Decoded decoded = DecodeMp3(m_dir / "out.mp3", m_dir / "out.wav");
    ASSERT_TRUE(decoded.Ok);
    const std::size_t chunkSamples = ChunkBytes() / 2;
    EXPECT_GE(decoded.Samples.size(), chunkSamples);
    EXPECT_LE(decoded.Samples.size(), chunkSamples + 3 * 1152);
}

// The dialog's way: stop on the first progress it sees. Nothing after the
// stop; what was encoded decodes.
TEST_F(MP3EncodeTest, StopFromTheListenerEndsTheJobQuietly)
{
    WriteToneWav(m_dir / "in.wav", 32000, 1, 16, 60.0, 440);
    TMP3Encode* job = NewJob(m_dir / "in.wav", m_dir / "out.mp3");
    std::size_t seenAtStop = 0;
    job->OnNotify = [&, job](int kind, int value, const std::string& text) {
        m_events.emplace_back(kind, value, text);
        if (seenAtStop == 0) {
            job->StopRequest = true; // the job is alive until it has seen this
            seenAtStop = m_events.size();
        }
    };
    Run(job);
    for (const Event& e : m_events)
        EXPECT_EQ(std::get<0>(e), TMP3Encode::NotifyProgress);
    EXPECT_TRUE(DecodeMp3(m_dir / "out.mp3", m_dir / "out.wav").Ok);
    EXPECT_LT(std::filesystem::file_size(m_dir / "out.mp3"), 60u * 48000 / 8);
}

// The dialog's Abort between the end of the job's thread and the arrival of
// its end notification: the job is still there to take the stop, and the
// queued notifications are dropped.
TEST_F(MP3EncodeTest, StopWhileTheEndNotificationIsQueuedDropsIt)
{
    WriteToneWav(m_dir / "in.wav", 32000, 1, 16, 0.2, 440);
    TMP3Encode* job = NewJob(m_dir / "in.wav", m_dir / "out.mp3");
    job->Start();
    QElapsedTimer clock;
    clock.start();
    while (TMP3Encode::RunningJobs() > 0 && clock.elapsed() < 60000)
        QThread::msleep(1); // no event loop: everything stays queued
    job->StopRequest = true;
    WaitForJobs();
    EXPECT_TRUE(m_events.empty());
    EXPECT_TRUE(DecodeMp3(m_dir / "out.mp3", m_dir / "out.wav").Ok);
}

TEST_F(MP3EncodeTest, FailuresAreReportedWithTheirText)
{
    WriteToneWav(m_dir / "in.wav", 32000, 1, 16, 0.2, 440);
    struct Case {
        const char* name;
        std::string library, wave, mp3;
        uint16_t bitrate;
        std::string text; // ErrorText, or its beginning when ending in ": "
    };
    const Case cases[] = {
        {"no library", "NOSUCHENC.DLL", m_dir / "in.wav", m_dir / "a.mp3", 48, "Error loading VANTENC.DLL"},
        {"no beVersion", VL_NO_VERSION_LIBRARY, m_dir / "in.wav", m_dir / "a.mp3", 48,
         "Unable to get Vant Encode interface"},
        {"refused bit rate", "VANTENC.DLL", m_dir / "in.wav", m_dir / "a.mp3", 50, "Error opening encoding stream"},
        {"no wave", "VANTENC.DLL", m_dir / "missing.wav", m_dir / "a.mp3", 48, "Error opening wave file.\rReason: "},
        {"mp3 folder missing", "VANTENC.DLL", m_dir / "in.wav", m_dir / "none/a.mp3", 48,
         "Error opening mp3 file.\rReason: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        TMP3Encode::LibraryName = c.library;
        std::vector<Event> events = Run(NewJob(c.wave, c.mp3, c.bitrate));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(std::get<0>(events[0]), TMP3Encode::NotifyFailure);
        const std::string& text = std::get<2>(events[0]);
        if (c.text.ends_with(": ")) {
            EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
            EXPECT_GT(text.size(), c.text.size()) << "the system's reason follows";
        } else {
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST_F(MP3EncodeTest, NotificationsForAGoneListenerAreDropped)
{
    WriteToneWav(m_dir / "in.wav", 32000, 1, 16, 1.0, 440);
    auto listener = std::make_unique<QObject>();
    int delivered = 0;
    auto* job = new TMP3Encode;
    job->WaveFileName = m_dir / "in.wav";
    job->Mp3FileName = m_dir / "out.mp3";
    job->Listener = listener.get();
    job->OnNotify = [&delivered](int, int, const std::string&) { ++delivered; };
    job->Start();
    listener.reset();
    WaitForJobs();
    EXPECT_EQ(delivered, 0);
}

TEST_F(MP3EncodeTest, JobsRunSideBySide)
{
    const double tones[] = {330, 550, 770};
    for (int i = 0; i < 3; ++i)
        WriteToneWav(m_dir / ("in" + std::to_string(i) + ".wav"), 32000, 1, 16, 1.5, tones[i]);
    for (int i = 0; i < 3; ++i)
        NewJob(m_dir / ("in" + std::to_string(i) + ".wav"), m_dir / ("out" + std::to_string(i) + ".mp3"))->Start();
    WaitForJobs();
    EXPECT_EQ(std::count(m_events.begin(), m_events.end(), Done), 3);
    for (int i = 0; i < 3; ++i) {
        Decoded decoded = DecodeMp3(m_dir / ("out" + std::to_string(i) + ".mp3"), m_dir / "check.wav");
        ASSERT_TRUE(decoded.Ok);
        EXPECT_NEAR(ZeroCrossingFrequency(decoded.Samples, 32000), tones[i], tones[i] * 0.01);
    }
}
