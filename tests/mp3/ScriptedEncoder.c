/* An encoder library for failure injection. It takes any configuration the
 * real library would, "encodes" each chunk into one byte per 64 samples, and
 * fails where the environment variable VL_SCRIPTED_ENCODER says, read at
 * each beInitStream:
 *   fail-chunk=N  the Nth beEncodeChunk call of the stream fails (1 = first)
 *   fail-deinit   beDeinitStream fails
 *   zero-chunk    beInitStream asks for 0 samples per chunk
 *   silent        no call produces a byte: the MP3 file stays empty
 * scripted_encoder_open_streams() counts the streams opened and not yet
 * closed, so a test can see that every path ends its stream. One stream at a
 * time. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

enum { SamplesPerChunk = 1152, BufferBytes = 64 };

static int OpenStreams;
static int Calls;
static int FailChunk;
static int FailDeinit;
static int Silent;

EXPORT int scripted_encoder_open_streams(void)
{
    return OpenStreams;
}

EXPORT void beVersion(void* record)
{
    memset(record, 0, 268);
}

EXPORT uint32_t beInitStream(const void* config, uint32_t* samples, uint32_t* bytes, uint32_t* stream)
{
    const char* script = getenv("VL_SCRIPTED_ENCODER");
    uint16_t bitrate;
    memcpy(&bitrate, (const char*)config + 9, sizeof bitrate);
    if (bitrate == 0 || bitrate > 320)
        return 1;
    if (!script)
        script = "";
    FailChunk = strncmp(script, "fail-chunk=", 11) == 0 ? atoi(script + 11) : 0;
    FailDeinit = strcmp(script, "fail-deinit") == 0;
    Silent = strcmp(script, "silent") == 0;
    Calls = 0;
    *samples = strcmp(script, "zero-chunk") == 0 ? 0 : SamplesPerChunk;
    *bytes = BufferBytes;
    *stream = 1;
    ++OpenStreams;
    return 0;
}

EXPORT uint32_t beEncodeChunk(uint32_t stream, uint32_t samples, const int16_t* pcm, uint8_t* out,
                              uint32_t* outBytes)
{
    (void)stream, (void)pcm;
    if (++Calls == FailChunk || samples > SamplesPerChunk)
        return 4;
    *outBytes = Silent ? 0 : samples / 64;
    memset(out, 0xAA, *outBytes);
    return 0;
}

EXPORT uint32_t beDeinitStream(uint32_t stream, uint8_t* out, uint32_t* outBytes)
{
    (void)stream;
    if (FailDeinit)
        return 4;
    out[0] = 0x55;
    *outBytes = Silent ? 0 : 1;
    return 0;
}

EXPORT uint32_t beCloseStream(uint32_t stream)
{
    (void)stream;
    --OpenStreams;
    return 0;
}
