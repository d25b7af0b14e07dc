#include "VantEnc.h"

#include <lame/lame.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Eight MPEG-1 frames per chunk: large enough that a host's per-chunk work
// (file calls, progress) stays small against the encoding, small enough to
// keep the buffers a few tens of kilobytes.
constexpr uint32_t FrameSamples = 1152;
constexpr uint32_t ChunkSamples = 8 * FrameSamples;
// The engine's documented worst case for one call: 1.25 bytes per sample
// plus 7200; the same room holds what the final flush produces.
constexpr uint32_t BufferBytes = ChunkSamples + ChunkSamples / 4 + 7200;

constexpr std::size_t MaxStreams = 64;

struct Stream {
    explicit Stream(lame_global_flags* flags) : Flags(flags) {}
    ~Stream() { lame_close(Flags); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    lame_global_flags* Flags;
    bool Flushed = false;
};

// Handle h is slot h - 1, so 0 is never a valid handle. A stream is shared
// with the call using it, so a close racing an encode cannot free it
// underneath that call.
std::mutex TableMutex;
std::array<std::shared_ptr<Stream>, MaxStreams> Table;

std::shared_ptr<Stream> Find(uint32_t handle)
{
    std::lock_guard lock(TableMutex);
    if (handle == 0 || handle > MaxStreams)
        return nullptr;
    return Table[handle - 1];
}

bool IsLayer3Bitrate(uint16_t kbps)
{
    static constexpr uint16_t Rates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    for (uint16_t rate : Rates)
        if (rate == kbps)
            return true;
    return false;
}

bool IsAccepted(const VantEncConfig& config)
{
    if (config.Kind != VANTENC_CONFIG_MP3 || config.Mode != VANTENC_MODE_MONO)
        return false;
    // The MPEG-1 rates only: the engine would otherwise switch to MPEG-2,
    // whose bit-rate table differs.
    if (config.SampleRate != 32000 && config.SampleRate != 44100 && config.SampleRate != 48000)
        return false;
    return IsLayer3Bitrate(config.Bitrate);
}

lame_global_flags* MakeEngine(const VantEncConfig& config)
{
    lame_global_flags* flags = lame_init();
    if (!flags)
        return nullptr;
    lame_set_num_channels(flags, 1);
    lame_set_in_samplerate(flags, static_cast<int>(config.SampleRate));
    // Without this the engine picks its own output rate for low bit rates.
    lame_set_out_samplerate(flags, static_cast<int>(config.SampleRate));
    lame_set_mode(flags, MONO);
    lame_set_VBR(flags, vbr_off);
    lame_set_brate(flags, config.Bitrate);
    lame_set_extension(flags, config.Private ? 1 : 0);
    lame_set_error_protection(flags, config.Crc ? 1 : 0);
    lame_set_copyright(flags, config.Copyright ? 1 : 0);
    lame_set_original(flags, config.Original ? 1 : 0);
    // The output is a stream: nothing can go back to fill in a summary frame
    // at its start, and no tags are wanted inside the audio.
    lame_set_bWriteVbrTag(flags, 0);
    lame_set_write_id3tag_automatic(flags, 0);
    if (lame_init_params(flags) < 0) {
        lame_close(flags);
        return nullptr;
    }
    return flags;
}

} // namespace

extern "C" {

uint32_t beInitStream(const void* config, uint32_t* samplesPerChunk, uint32_t* bufferBytes,
                      uint32_t* stream)
{
    if (!config || !samplesPerChunk || !bufferBytes || !stream)
        return VANTENC_ERR_ARGUMENT;
    VantEncConfig settings;
    std::memcpy(&settings, config, sizeof settings);
    if (!IsAccepted(settings))
        return VANTENC_ERR_CONFIG;

    std::lock_guard lock(TableMutex);
    std::size_t slot = 0;
    while (slot < MaxStreams && Table[slot])
        ++slot;
    if (slot == MaxStreams)
        return VANTENC_ERR_TOO_MANY;
    // Set up under the table lock: the engine fills shared tables on its
    // first initialisation.
    lame_global_flags* flags = MakeEngine(settings);
    if (!flags)
        return VANTENC_ERR_ENCODER;
    Table[slot] = std::make_shared<Stream>(flags);

    *samplesPerChunk = ChunkSamples;
    *bufferBytes = BufferBytes;
    *stream = static_cast<uint32_t>(slot + 1);
    return VANTENC_OK;
}

uint32_t beEncodeChunk(uint32_t stream, uint32_t samples, const int16_t* pcm, uint8_t* out,
                       uint32_t* outBytes)
{
    if (!out || !outBytes || (samples && !pcm) || samples > ChunkSamples)
        return VANTENC_ERR_ARGUMENT;
    std::shared_ptr<Stream> entry = Find(stream);
    if (!entry || entry->Flushed)
        return VANTENC_ERR_HANDLE;
    *outBytes = 0;
    if (samples == 0)
        return VANTENC_OK;
    int produced = lame_encode_buffer(entry->Flags, pcm, pcm, static_cast<int>(samples), out,
                                      static_cast<int>(BufferBytes));
    if (produced < 0)
        return VANTENC_ERR_ENCODER;
    *outBytes = static_cast<uint32_t>(produced);
    return VANTENC_OK;
}

uint32_t beDeinitStream(uint32_t stream, uint8_t* out, uint32_t* outBytes)
{
    if (!out || !outBytes)
        return VANTENC_ERR_ARGUMENT;
    std::shared_ptr<Stream> entry = Find(stream);
    if (!entry || entry->Flushed)
        return VANTENC_ERR_HANDLE;
    *outBytes = 0;
    int produced = lame_encode_flush(entry->Flags, out, static_cast<int>(BufferBytes));
    entry->Flushed = true;
    if (produced < 0)
        return VANTENC_ERR_ENCODER;
    *outBytes = static_cast<uint32_t>(produced);
    return VANTENC_OK;
}

uint32_t beCloseStream(uint32_t stream)
{
    std::shared_ptr<Stream> entry;
    {
        std::lock_guard lock(TableMutex);
        if (stream == 0 || stream > MaxStreams || !Table[stream - 1])
            return VANTENC_ERR_HANDLE;
        entry.swap(Table[stream - 1]);
    }
    return VANTENC_OK; // the engine is closed with the last reference
}

void beVersion(void* record)
{
    if (!record)
        return;
    VantEncVersion version;
    std::memset(&version, 0, sizeof version);
    lame_version_t engine;
    get_lame_version_numerical(&engine);
    version.LibraryMajor = 1;
    version.LibraryMinor = 0;
    version.EngineMajor = static_cast<uint8_t>(engine.major);
    version.EngineMinor = static_cast<uint8_t>(engine.minor);
    version.Day = 1;
    version.Month = 6;
    version.Year = 2024;
    std::snprintf(version.Description, sizeof version.Description,
                  "Vant Encode MP3 library %u.%u, MPEG-1 Layer III, mono, constant bit rate",
                  version.LibraryMajor, version.LibraryMinor);
    std::memcpy(record, &version, sizeof version);
}

} // extern "C"
