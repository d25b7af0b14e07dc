/* An encoder library whose stream takes one chunk and then fails: a job that
 * has begun to write its MP3 and ends in an error. */
#include <stdint.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static unsigned chunks;

EXPORT uint32_t beInitStream(const void* config, uint32_t* samples, uint32_t* bytes, uint32_t* stream)
{
    (void)config;
    chunks = 0;
    *samples = 1152;
    *bytes = 4096;
    *stream = 1;
    return 0;
}

EXPORT uint32_t beEncodeChunk(uint32_t stream, uint32_t samples, const int16_t* pcm, uint8_t* out,
                              uint32_t* outBytes)
{
    (void)stream, (void)samples, (void)pcm;
    if (chunks++ > 0)
        return 1;
    memset(out, 0xFF, 417);
    *outBytes = 417;
    return 0;
}

EXPORT uint32_t beDeinitStream(uint32_t stream, uint8_t* out, uint32_t* outBytes)
{
    (void)stream, (void)out;
    *outBytes = 0;
    return 0;
}

EXPORT uint32_t beCloseStream(uint32_t stream)
{
    (void)stream;
    return 0;
}

EXPORT void beVersion(void* record)
{
    memset(record, 0, 268);
}
