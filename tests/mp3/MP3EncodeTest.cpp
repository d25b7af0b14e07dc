#include "mp3/MP3Encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "VantEnc.h"
#include "platform/os/DynamicLibrary.h"
#include "support/AudioFixtures.h"

using namespace AudioFixtures;

namespace {

using Kind = TMP3Encode::TNotifyKind;
using Event = TMP3Encode::TNotification;

// Events are compared whole, so a Done that carried a percentage or a text would not match.
const Event Done{Kind::NotifyDone, 0, ""};

Event Progress(int percent)
{
    return {Kind::NotifyProgress, percent, ""};
}

// Notifications as the job sends them, on its own thread; read them once
// the job has been joined (or after WaitForAll).
class Recorder {
public:
    // The returned function keeps a pointer to this recorder. Where a test declares its own, it
    // does so before the job, so that the job is destroyed first.
    TMP3Encode::TNotifyEvent Sink()
    {
        return [this](Event e) {
            // Several jobs may share one recorder, each calling from its own thread.
            std::lock_guard lock(m_lock);
            m_events.push_back(std::move(e));
        };
    }
    std::vector<Event> Events()
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }

private:
    std::mutex m_lock;
    std::vector<Event> m_events;
};

class MP3EncodeTest : public testing::Test {
protected:
    // The wait has to come first: a running job still uses the library name, and it writes into
    // m_dir and m_recorder, which are destroyed after this.
    void TearDown() override
    {
        TMP3Encode::WaitForAll();
        TMP3Encode::LibraryName = "VANTENC.DLL";
    }

    // Returns the job unstarted, so a test can still replace OnNotify or set StopRequest. The
    // default sink is the fixture's recorder, which keeps adding up events over a whole test.
    std::unique_ptr<TMP3Encode> NewJob(const std::string& wave, const std::string& mp3, int32_t bitrate = 48)
    {
        auto job = std::make_unique<TMP3Encode>();
        job->WaveFileName = wave;
        job->Mp3FileName = mp3;
        job->Bitrate = bitrate;
        job->OnNotify = m_recorder.Sink();
        return job;
    }

    // Runs the job to its end; destroying it joins its thread.
    std::vector<Event> Run(std::unique_ptr<TMP3Encode> job)
    {
        job->Start();
        job.reset();
        return m_recorder.Events();
    }

    // Asks the encoder how many samples it takes per chunk at the settings the tests use, 32 kHz
    // mono at 48 kbit/s, and returns bytes: 1152 samples of 16 bits would be 2304. The stream is
    // opened for that answer alone and closed again at once.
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
    Recorder m_recorder;
};

} // namespace

TEST_F(MP3EncodeTest, EncodesAWavThatARealDecoderPlaysBack)
{
    const double seconds = 2.5;
    WriteToneWav(m_dir / "in.wav", 32000, 1, 16, seconds, 440);
    std::vector<Event> events = Run(NewJob(m_dir / "in.wav", m_dir / "out.mp3"));
    // Two events are needed before the last but one can be read below.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back(), Done);
    EXPECT_EQ(events[events.size() - 2], Progress(100));

    Decoded decoded = DecodeMp3(m_dir / "out.mp3", m_dir / "out.wav");
    ASSERT_TRUE(decoded.Ok);
    EXPECT_EQ(decoded.Rate, 32000u);
    EXPECT_EQ(decoded.Channels, 1u);
    // Longer only by the encoder's delay and the last frame's padding.
    const auto samples = static_cast<std::size_t>(seconds * 32000);
    EXPECT_GE(decoded.Samples.size(), samples);
    // 2.5 s are 80000 samples. Three MP3 frames of 1152 samples are allowed on top, so up to 83456
    // pass.
    EXPECT_LE(decoded.Samples.size(), samples + 3 * 1152);
    // The tolerance is 4.4 Hz. Samples taken at the wrong rate or channel count would shift the
    // tone far more: at half speed it would be 220 Hz.
    EXPECT_NEAR(ZeroCrossingFrequency(decoded.Samples, 32000), 440, 440 * 0.01);
}

// The header's 44 bytes fed as samples would be a loud click: "RIFF" alone
// is two samples near half of full scale.
TEST_F(MP3EncodeTest, StartsAtTheFirstSampleNotAtTheHeader)
{
    // A quarter of a second: 16000 bytes, or 8000 samples.
    const std::string silence(32000 * 2 / 4, '\0');
    WriteFile(m_dir / "in.wav", WavHeader(32000, 1, 16, static_cast<uint32_t>(silence.size())) + silence);
    EXPECT_EQ(Run(NewJob(m_dir / "in.wav", m_dir / "out.mp3")).back(), Done);
    Decoded decoded = DecodeMp3(m_dir / "out.mp3", m_dir / "out.wav");
    ASSERT_TRUE(decoded.Ok);
    int peak = 0;
    for (int16_t s : decoded.Samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    // Lossy coding may leave a little noise, so the limit is not zero. "RI" read as a
    // little-endian sample is 0x4952, or 18770, far above it.
    EXPECT_LT(peak, 64);
}

TEST_F(MP3EncodeTest, ReportsProgressPerChunkFromTheFirstSample)
{
    const uint32_t chunk = ChunkBytes();
    WriteFile(m_dir / "in.wav", WavHeader(32000, 1, 16, 3 * chunk) + std::string(3 * chunk, '\x10'));
    // Percentages are cut, not rounded: two of three chunks are 66.67 and give 66. Feeding the 44
    // header bytes as well would take a fourth chunk and add an event.
    const std::vector<Event> expected = {Progress(33), Progress(66), Progress(100), Done};
    EXPECT_EQ(Run(NewJob(m_dir / "in.wav", m_dir / "out.mp3")), expected);
}

// A file of zero bytes, without even a header, is no failure: the job sends Done with no progress
// before it and still creates the MP3 file.
TEST_F(MP3EncodeTest, EmptyInputIsDone)
{
    WriteFile(m_dir / "in.wav", "");
    EXPECT_EQ(Run(NewJob(m_dir / "in.wav", m_dir / "out.mp3")), std::vector<Event>{Done});
    EXPECT_TRUE(std::filesystem::exists(m_dir / "out.mp3"));
}

// Stopped before the first chunk: that chunk is still encoded, the stream
// ended properly, and nothing is sent.
TEST_F(MP3EncodeTest, StopBeforeTheStartEncodesOneChunkAndSendsNothing)
{
    WriteToneWav(m_dir / "in.wav", 32000, 1, 16, 5.0, 440);
    auto job = NewJob(m_dir / "in.wav", m_dir / "out.mp3");
    // Set before Start, so the result does not depend on thread timing. The input's 160000 samples
    // are far more than the upper limit checked below allows.
    job->StopRequest = true;
    EXPECT_TRUE(Run(std::move(job)).empty());

    Decoded decoded = DecodeMp3(m_dir / "out.mp3", m_dir / "out.wav");
    ASSERT_TRUE(decoded.Ok);
    const std::size_t chunkSamples = ChunkBytes() / 2;
    EXPECT_GE(decoded.Samples.size(), chunkSamples);
    EXPECT_LE(decoded.Samples.size(), chunkSamples + 3 * 1152);
}

// The owner's way: the stop comes from another thread while the job runs,
// and the owner lets go of the job instead of waiting. WaitForAll returns
// with the job's thread joined and its MP3 ended and closed.
TEST_F(MP3EncodeTest, StoppedJobHandedOverEndsItsMp3BeforeWaitForAllReturns)
{
    WriteToneWav(m_dir / "in.wav", 32000, 1, 16, 60.0, 440);
    auto job = NewJob(m_dir / "in.wav", m_dir / "out.mp3");
    std::promise<void> firstProgress;
    std::once_flag once;
    // Progress arrives many times, but a promise can be set only once: a second set_value would
    // throw. The event is recorded first, so it is already stored when the test wakes up. The
    // lambda refers to locals of this test, which WaitForAll keeps valid by ending the job before
    // they go.
    job->OnNotify = [&, sink = m_recorder.Sink()](Event e) {
        sink(e);
        std::call_once(once, [&] { firstProgress.set_value(); });
    };
    job->Start();
    firstProgress.get_future().wait();
    job->StopRequest = true;
    TMP3Encode::LetFinish(std::move(job));
    TMP3Encode::WaitForAll();

    for (const Event& e : m_recorder.Events())
        EXPECT_EQ(e.Kind, Kind::NotifyProgress) << "nothing but progress before the stop";
    EXPECT_TRUE(DecodeMp3(m_dir / "out.mp3", m_dir / "out.wav").Ok);
    // A full minute at 48 kbit/s would be 360000 bytes.
    EXPECT_LT(std::filesystem::file_size(m_dir / "out.mp3"), 60u * 48000 / 8) << "stopped early";
}

// WaitForAll also waits for jobs that an owner still holds.
TEST_F(MP3EncodeTest, WaitForAllWaitsForOwnedJobsToo)
{
    WriteToneWav(m_dir / "in.wav", 32000, 1, 16, 3.0, 440);
    auto job = NewJob(m_dir / "in.wav", m_dir / "out.mp3");
    job->Start();
    TMP3Encode::WaitForAll();
    // The job object is still alive here, so WaitForAll alone guarantees that all its events are
    // in.
    const std::vector<Event> events = m_recorder.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), Done) << "the end was sent before WaitForAll returned";
}

TEST_F(MP3EncodeTest, FailuresAreReportedWithTheirText)
{
    WriteToneWav(m_dir / "in.wav", 32000, 1, 16, 0.2, 440);
    // Over 2 GiB without using the disk: a file the size helper cannot count.
    std::string big = m_dir / "big.wav";
    WriteFile(big, WavHeader(32000, 1, 16, 0xFFFFFFF0u));
    // 2147487744 bytes, which is 4097 more than a signed 32-bit number can hold. Growing the file
    // this way writes no data.
    std::filesystem::resize_file(big, (uint64_t{1} << 31) + 4096);
    struct Case {
        const char* name;
        std::string library, wave, mp3;
        int32_t bitrate;
        std::string text; // ErrorText, or its beginning when ending in ": "
    };
    // The load error names VANTENC.DLL even when LibraryName asks for another file, because the
    // text is fixed.
    const Case cases[] = {
        {"no library", "NOSUCHENC.DLL", m_dir / "in.wav", m_dir / "a.mp3", 48, "Error loading VANTENC.DLL"},
        {"no beVersion", VL_NO_VERSION_LIBRARY, m_dir / "in.wav", m_dir / "a.mp3", 48,
         "Unable to get Vant Encode interface"},
        {"refused bit rate", "VANTENC.DLL", m_dir / "in.wav", m_dir / "a.mp3", 50, "Error opening encoding stream"},
        {"negative bit rate", "VANTENC.DLL", m_dir / "in.wav", m_dir / "a.mp3", -48, "Error opening encoding stream"},
        // 65536 + 48 would be 48 in the record's 16 bits.
        {"bit rate past 16 bits", "VANTENC.DLL", m_dir / "in.wav", m_dir / "a.mp3", 65536 + 48,
         "Error opening encoding stream"},
        {"no wave", "VANTENC.DLL", m_dir / "missing.wav", m_dir / "a.mp3", 48, "Error opening wave file.\rReason: "},
        {"wave over 2 GiB", "VANTENC.DLL", big, m_dir / "a.mp3", 48, "Error reading wave file.\rReason: File too large"},
        {"mp3 folder missing", "VANTENC.DLL", m_dir / "in.wav", m_dir / "none/a.mp3", 48,
         "Error opening mp3 file.\rReason: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder for each case, since the fixture's would still hold the failures of
        // earlier ones.
        Recorder recorder;
        TMP3Encode::LibraryName = c.library;
        auto job = NewJob(c.wave, c.mp3, c.bitrate);
        job->OnNotify = recorder.Sink();
        job->Start();
        job.reset();
        std::vector<Event> events = recorder.Events();
        // A failure is the only event: no progress comes before it and no Done after it.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].Kind, Kind::NotifyFailure);
        const std::string& text = events[0].Text;
        // The system's own wording can differ between machines, so only its presence is checked.
        if (c.text.ends_with(": ")) {
            EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
            EXPECT_GT(text.size(), c.text.size()) << "the system's reason follows";
        } else {
            EXPECT_EQ(text, c.text);
        }
    }
}

// Every way out of the encoding ends the library's stream: a library whose
// stream table fills up would refuse every later job.
TEST_F(MP3EncodeTest, EveryPathClosesTheEncoderStream)
{
    std::unique_ptr<TDynamicLibrary> library = TDynamicLibrary::Load(VL_SCRIPTED_LIBRARY);
    ASSERT_TRUE(library); // kept loaded, so its count survives the jobs' unloading
    auto openStreams = reinterpret_cast<int (*)()>(library->Symbol("scripted_encoder_open_streams"));
    ASSERT_NE(openStreams, nullptr);
    TMP3Encode::LibraryName = VL_SCRIPTED_LIBRARY;
    WriteToneWav(m_dir / "in.wav", 32000, 1, 16, 0.5, 440);
    struct Case {
        const char* script;
        bool stop;
        std::vector<Kind> ends; // the end notification, none after a stop
        std::string text;
    };
    const Case cases[] = {
        {"", false, {Kind::NotifyDone}, ""},
        {"", true, {}, ""},
        {"fail-chunk=2", false, {Kind::NotifyFailure}, "beEncodeChunk() failed"},
        {"fail-deinit", false, {Kind::NotifyFailure}, "DeinitStread failed"},
        {"zero-chunk", false, {Kind::NotifyFailure}, "Error opening encoding stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.script) + (c.stop ? " stopped" : ""));
        SetEncoderScript(c.script);
        Recorder recorder;
        auto job = NewJob(m_dir / "in.wav", m_dir / "out.mp3");
        job->OnNotify = recorder.Sink();
        job->StopRequest = c.stop;
        job->Start();
        job.reset();
        std::vector<Kind> ends;
        std::string text;
        for (const Event& e : recorder.Events()) {
            if (e.Kind != Kind::NotifyProgress) {
                ends.push_back(e.Kind);
                text = e.Text;
            }
        }
        EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(openStreams(), 0);
    }
    SetEncoderScript("");
}

// Three jobs run at once, each with its own tone, so that samples mixed up between their streams
// or files would show as a wrong frequency.
TEST_F(MP3EncodeTest, JobsRunSideBySide)
{
    const double tones[] = {330, 550, 770};
    std::vector<std::unique_ptr<TMP3Encode>> jobs;
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        WriteToneWav(m_dir / ("in" + n + ".wav"), 32000, 1, 16, 1.5, tones[i]);
        jobs.push_back(NewJob(m_dir / ("in" + n + ".wav"), m_dir / ("out" + n + ".mp3")));
    }
    for (auto& job : jobs)
        job->Start();
    // Destroying the jobs joins their threads, and only then are the shared events read.
    jobs.clear();
    const std::vector<Event> events = m_recorder.Events();
    // Events of different jobs may interleave, so the endings are counted and their order is
    // ignored.
    EXPECT_EQ(std::count(events.begin(), events.end(), Done), 3);
    for (int i = 0; i < 3; ++i) {
        Decoded decoded = DecodeMp3(m_dir / ("out" + std::to_string(i) + ".mp3"), m_dir / "check.wav");
        ASSERT_TRUE(decoded.Ok);
        EXPECT_NEAR(ZeroCrossingFrequency(decoded.Samples, 32000), tones[i], tones[i] * 0.01);
    }
}
