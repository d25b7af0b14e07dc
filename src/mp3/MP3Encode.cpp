#include "mp3/MP3Encode.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "VantEnc.h"
#include "audio/Wave.h"
#include "mp3/EncoderStream.h"
#include "platform/os/DynamicLibrary.h"
#include "util/File.h"

std::string TMP3Encode::LibraryName = "VANTENC.DLL";

namespace {

// Every started job is counted until its thread's body has returned; jobs
// whose owners did not wait for them are kept here until they are joined.
// Destroyed at exit, which joins whatever is still kept.
struct TJobs {
    std::mutex Lock;
    std::condition_variable Ended;
    int Running = 0;
    std::vector<std::unique_ptr<TMP3Encode>> LetGo;
};

TJobs& Jobs()
{
    static TJobs jobs;
    return jobs;
}

// The encoder configuration: MPEG audio at 32000 Hz mono, constant bit rate,
// no frame flags.
VantEncConfig MakeConfig(uint16_t bitrate)
{
    VantEncConfig config;
    std::memset(&config, 0, sizeof config);
    config.Kind = VANTENC_CONFIG_MP3;
    config.SampleRate = 32000;
    config.Mode = VANTENC_MODE_MONO;
    config.Bitrate = bitrate;
    return config;
}

// The offset where the samples start: just after the data chunk's header
// when the file has one, else 0 (the file is taken as bare samples). Feeding
// the header's bytes to the encoder would put a click at the start of every
// message.
int32_t FirstSampleByte(const std::string& path, int32_t size)
{
    CtWave wave;
    WAVEFORMATEX format;
    uint32_t offset = wave.ReadHeader(path, format);
    if (offset == 0 || !wave.FoundDataTag())
        return 0;
    return static_cast<int32_t>(std::min<uint32_t>(offset, static_cast<uint32_t>(size)));
}

} // namespace

TMP3Encode::TMP3Encode() = default;

TMP3Encode::~TMP3Encode()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TMP3Encode::Start()
{
    assert(!m_thread.joinable() && "a job runs once");
    TJobs& jobs = Jobs();
    {
        std::lock_guard lock(jobs.Lock);
        ++jobs.Running;
    }
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        std::lock_guard lock(jobs.Lock);
        --jobs.Running;
        throw;
    }
}

void TMP3Encode::Run()
{
    Execute();
    m_ended = true;
    TJobs& jobs = Jobs();
    std::lock_guard lock(jobs.Lock);
    --jobs.Running;
    jobs.Ended.notify_all();
}

void TMP3Encode::LetFinish(std::unique_ptr<TMP3Encode> job)
{
    TJobs& jobs = Jobs();
    std::vector<std::unique_ptr<TMP3Encode>> ended;
    {
        std::lock_guard lock(jobs.Lock);
        if (job)
            jobs.LetGo.push_back(std::move(job));
        auto first = std::stable_partition(jobs.LetGo.begin(), jobs.LetGo.end(),
            [](const std::unique_ptr<TMP3Encode>& kept) { return kept->m_thread.joinable() && !kept->m_ended; });
        std::move(first, jobs.LetGo.end(), std::back_inserter(ended));
        jobs.LetGo.erase(first, jobs.LetGo.end());
    }
    // Joined without the lock: a thread takes it on its way out.
    ended.clear();
}

void TMP3Encode::WaitForAll()
{
    TJobs& jobs = Jobs();
    std::vector<std::unique_ptr<TMP3Encode>> all;
    {
        std::lock_guard lock(jobs.Lock);
        all.swap(jobs.LetGo);
    }
    all.clear(); // joins them
    // Jobs whose owners still hold them are waited for, not joined.
    std::unique_lock lock(jobs.Lock);
    jobs.Ended.wait(lock, [&jobs] { return jobs.Running == 0; });
}

void TMP3Encode::Notify(TNotifyKind kind, int value, const std::string& text)
{
    if (OnNotify && !StopRequest)
        OnNotify(TNotification{kind, value, text});
}

void TMP3Encode::Execute()
{
    std::unique_ptr<TDynamicLibrary> library = TDynamicLibrary::Load(LibraryName);
    if (!library) {
        ErrorText = "Error loading VANTENC.DLL";
        Notify(TNotifyKind::NotifyFailure, 0, ErrorText);
        return;
    }
    // Encode's files and stream are closed when it returns; the library
    // goes before anyone hears of the end.
    bool ok = Encode(*library);
    library.reset();
    if (!ok)
        Notify(TNotifyKind::NotifyFailure, 0, ErrorText);
    else
        Notify(TNotifyKind::NotifyDone);
}

bool TMP3Encode::Encode(TDynamicLibrary& library)
{
    auto initStream = reinterpret_cast<VantEncInitStream>(library.Symbol("beInitStream"));
    auto encodeChunk = reinterpret_cast<VantEncEncodeChunk>(library.Symbol("beEncodeChunk"));
    auto deinitStream = reinterpret_cast<VantEncDeinitStream>(library.Symbol("beDeinitStream"));
    auto closeStream = reinterpret_cast<VantEncCloseStream>(library.Symbol("beCloseStream"));
    auto version = reinterpret_cast<VantEncVersionCall>(library.Symbol("beVersion"));
    if (!initStream || !encodeChunk || !deinitStream || !closeStream || !version) {
        ErrorText = "Unable to get Vant Encode interface";
        return false;
    }
    VantEncVersion versionRecord;
    version(&versionRecord);

    TFile input, output;
    if (!input.Open(WaveFileName, TFile::ModeRead)) {
        ErrorText = "Error opening wave file.\rReason: " + input.Reason;
        return false;
    }
    // The file helper counts in signed 32 bits: a file of 2 GiB or more has
    // no size it can give, and must not pass for an empty one.
    const int32_t size = input.Size();
    if (size < 0) {
        ErrorText = "Error reading wave file.\rReason: File too large";
        return false;
    }
    if (!output.Open(Mp3FileName, TFile::ModeWrite | TFile::ModeReplace)) {
        ErrorText = "Error opening mp3 file.\rReason: " + output.Reason;
        return false;
    }

    // The record's field has 16 bits: a larger rate would wrap to some other
    // rate that the encoder might accept.
    if (Bitrate < 0 || Bitrate > UINT16_MAX) {
        ErrorText = "Error opening encoding stream";
        return false;
    }
    VantEncConfig config = MakeConfig(static_cast<uint16_t>(Bitrate));
    uint32_t samplesPerChunk = 0, bufferBytes = 0, handle = 0;
    if (initStream(&config, &samplesPerChunk, &bufferBytes, &handle) != VANTENC_OK) {
        ErrorText = "Error opening encoding stream";
        return false;
    }
    const TEncoderStream stream(closeStream, handle);
    // A stream that takes no samples per call would never get through the file.
    if (samplesPerChunk == 0) {
        ErrorText = "Error opening encoding stream";
        return false;
    }

    // One chunk in, one buffer out: the whole of the job's memory.
    const std::size_t chunkBytes = static_cast<std::size_t>(samplesPerChunk) * 2;
    std::vector<int16_t> chunk;
    std::vector<uint8_t> mp3;
    try {
        chunk.resize(samplesPerChunk);
        mp3.resize(bufferBytes);
    } catch (const std::exception&) { // bad_alloc, or a size past the limit
        ErrorText = "Out of memory";
        return false;
    }

    const int32_t start = FirstSampleByte(WaveFileName, size);
    input.Seek(start);
    const uint64_t total = static_cast<uint64_t>(size - start);
    uint64_t done = 0;
    while (done < total) {
        const auto n = static_cast<int32_t>(std::min<uint64_t>(chunkBytes, total - done));
        input.Read(chunk.data(), n);
        uint32_t produced = 0;
        // The library counts 16-bit samples, not bytes: half the chunk's
        // length, so it never reads past the chunk.
        if (encodeChunk(stream.Handle(), static_cast<uint32_t>(n) / 2, chunk.data(), mp3.data(), &produced)
                != VANTENC_OK
            || produced > mp3.size()) {
            ErrorText = "beEncodeChunk() failed";
            return false;
        }
        if (produced)
            output.Write(mp3.data(), static_cast<int32_t>(produced));
        done += static_cast<uint64_t>(n);
        if (StopRequest)
            break;
        Notify(TNotifyKind::NotifyProgress, static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100));
    }

    uint32_t produced = 0;
    if (deinitStream(stream.Handle(), mp3.data(), &produced) != VANTENC_OK || produced > mp3.size()) {
        ErrorText = "DeinitStread failed";
        return false;
    }
    if (produced)
        output.Write(mp3.data(), static_cast<int32_t>(produced));
    return true;
}
