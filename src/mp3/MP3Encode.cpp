#include "mp3/MP3Encode.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "VantEnc.h"
#include "audio/Wave.h"
#include "platform/DynamicLibrary.h"
#include "util/File.h"

std::string TMP3Encode::LibraryName = "VANTENC.DLL";

namespace {

std::atomic<int> Running{0};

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

// Calls handed from job threads to the main thread, run there in the order
// posted. The queue's own lock carries the hand-over, so whatever a call
// captured on the job's thread is published to the main thread by it; the
// queued Qt call only says that the queue has something.
class TMainThreadQueue {
public:
    static void Post(QObject* app, std::function<void()> call)
    {
        {
            std::lock_guard lock(Mutex());
            Calls().push_back(std::move(call));
        }
        QMetaObject::invokeMethod(app, &TMainThreadQueue::RunPending, Qt::QueuedConnection);
    }

private:
    static void RunPending()
    {
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard lock(Mutex());
                if (Calls().empty())
                    return;
                call = std::move(Calls().front());
                Calls().pop_front();
            }
            call(); // without the lock: a call may open a modal loop that runs more
        }
    }

    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    static std::deque<std::function<void()>>& Calls()
    {
        static std::deque<std::function<void()>> calls;
        return calls;
    }
};

} // namespace

TMP3Encode::TMP3Encode() = default;

TMP3Encode::~TMP3Encode() = default;

int TMP3Encode::RunningJobs()
{
    return Running.load();
}

void TMP3Encode::WaitForAll()
{
    while (Running.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TMP3Encode::Start()
{
    if (OnNotify && Listener) {
        QObject* app = QCoreApplication::instance();
        assert(app && Listener->thread() == app->thread() && "the listener lives on the main thread");
        // The guard is made here, on the listener's thread, and checked there
        // when a notification is delivered: one that is still queued when the
        // listener has gone, or when the listener has asked the job to stop,
        // is dropped. The job outlives its notifications (see below), so
        // StopRequest can be read at delivery.
        m_home = app;
        m_post = [this, app, guard = QPointer<QObject>(Listener), notify = OnNotify](
                     int kind, int value, const std::string& text) {
            TMainThreadQueue::Post(app, [this, guard, notify, kind, value, text] {
                if (guard && !StopRequest)
                    notify(kind, value, text);
            });
        };
    } else {
        m_post = OnNotify;
    }
    ++Running;
    std::thread([this] {
        Execute();
        if (QObject* home = m_home) {
            // Freed on the listener's thread after everything queued before:
            // until the end notification has arrived there, the listener may
            // still set StopRequest.
            TMainThreadQueue::Post(home, [job = std::shared_ptr<TMP3Encode>(this)] {});
        } else {
            delete this;
        }
        --Running;
    }).detach();
}

void TMP3Encode::Notify(int kind, int value, const std::string& text)
{
    if (m_post && !StopRequest)
        m_post(kind, value, text);
}

void TMP3Encode::Execute()
{
    std::unique_ptr<TDynamicLibrary> library = TDynamicLibrary::Load(LibraryName);
    if (!library) {
        ErrorText = "Error loading VANTENC.DLL";
        Notify(NotifyFailure, 0, ErrorText);
        return;
    }
    bool ok = Encode(*library);
    library.reset();
    if (!ok)
        Notify(NotifyFailure, 0, ErrorText);
    else
        Notify(NotifyDone);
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
    if (!output.Open(Mp3FileName, TFile::ModeWrite | TFile::ModeReplace)) {
        ErrorText = "Error opening mp3 file.\rReason: " + output.Reason;
        return false;
    }

    VantEncConfig config = MakeConfig(Bitrate);
    uint32_t samplesPerChunk = 0, bufferBytes = 0, stream = 0;
    if (initStream(&config, &samplesPerChunk, &bufferBytes, &stream) != VANTENC_OK) {
        ErrorText = "Error opening encoding stream";
        return false;
    }
    // A stream that takes no samples per call would never get through the file.
    if (samplesPerChunk == 0) {
        closeStream(stream);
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
        closeStream(stream);
        ErrorText = "Out of memory";
        return false;
    }

    const int32_t size = std::max(input.Size(), 0);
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
        if (encodeChunk(stream, static_cast<uint32_t>(n) / 2, chunk.data(), mp3.data(), &produced) != VANTENC_OK ||
            produced > mp3.size()) {
            closeStream(stream);
            ErrorText = "beEncodeChunk() failed";
            return false;
        }
        if (produced)
            output.Write(mp3.data(), static_cast<int32_t>(produced));
        done += static_cast<uint64_t>(n);
        if (StopRequest)
            break;
        Notify(NotifyProgress, static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100));
    }

    uint32_t produced = 0;
    if (deinitStream(stream, mp3.data(), &produced) != VANTENC_OK || produced > mp3.size()) {
        closeStream(stream);
        ErrorText = "DeinitStread failed";
        return false;
    }
    if (produced)
        output.Write(mp3.data(), static_cast<int32_t>(produced));
    closeStream(stream);
    return true;
}
