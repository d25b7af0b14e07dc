/* A plain C host of the encoder library: loads it by path, encodes two
 * seconds of a 1 kHz tone at 48 kbit/s and checks that the output is a run
 * of MPEG-1 Layer III frames at 32000 Hz, mono, 48 kbit/s, nothing else.
 * Usage: vantenc_tone LIBRARY [OUT.mp3]; exit status 0 on success. */
#include "VantEnc.h"

#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int Fail(const char* what)
{
    fprintf(stderr, "vantenc_tone: %s\n", what);
    return 1;
}

/* Every frame: sync, MPEG-1, Layer III, 48 kbit/s (index 3), 32000 Hz
 * (index 2), mono; length 144 * 48000 / 32000 + padding bit = 216 or 217. */
static int CheckFrames(const unsigned char* mp3, size_t size)
{
    size_t at = 0;
    int frames = 0;
    while (at + 4 <= size) {
        const unsigned char* h = mp3 + at;
        if (h[0] != 0xFF || (h[1] & 0xFE) != 0xFA)
            return -1;
        if ((h[2] >> 4) != 3 || ((h[2] >> 2) & 3) != 2 || (h[3] >> 6) != 3)
            return -1;
        at += 216 + ((h[2] >> 1) & 1);
        ++frames;
    }
    return at == size ? frames : -1;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return Fail("usage: vantenc_tone LIBRARY [OUT.mp3]");
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return Fail(dlerror());
    VantEncInitStream initStream = (VantEncInitStream)dlsym(library, "beInitStream");
    VantEncEncodeChunk encodeChunk = (VantEncEncodeChunk)dlsym(library, "beEncodeChunk");
    VantEncDeinitStream deinitStream = (VantEncDeinitStream)dlsym(library, "beDeinitStream");
    VantEncCloseStream closeStream = (VantEncCloseStream)dlsym(library, "beCloseStream");
    VantEncVersionCall version = (VantEncVersionCall)dlsym(library, "beVersion");
    if (!initStream || !encodeChunk || !deinitStream || !closeStream || !version)
        return Fail("entry point missing");

    VantEncVersion info;
    version(&info);

    VantEncConfig config;
    memset(&config, 0, sizeof config);
    config.Kind = VANTENC_CONFIG_MP3;
    config.SampleRate = 32000;
    config.Mode = VANTENC_MODE_MONO;
    config.Bitrate = 48;
    uint32_t chunk = 0, room = 0, stream = 0;
    if (initStream(&config, &chunk, &room, &stream) != VANTENC_OK)
        return Fail("beInitStream refused");

    const uint32_t total = 2 * 32000;
    int16_t* pcm = malloc(chunk * sizeof *pcm);
    unsigned char* out = malloc(room);
    size_t size = 0, capacity = 64 * 1024;
    unsigned char* mp3 = malloc(capacity);
    if (!pcm || !out || !mp3)
        return Fail("out of memory");
    for (uint32_t done = 0; done < total;) {
        uint32_t n = total - done < chunk ? total - done : chunk;
        for (uint32_t i = 0; i < n; ++i)
            pcm[i] = (int16_t)(10000 * sin(2 * M_PI * 1000.0 * (done + i) / 32000));
        uint32_t produced = 0;
        if (encodeChunk(stream, n, pcm, out, &produced) != VANTENC_OK || produced > room)
            return Fail("beEncodeChunk failed");
        if (size + produced > capacity)
            return Fail("more output than expected");
        memcpy(mp3 + size, out, produced);
        size += produced;
        done += n;
    }
    uint32_t produced = 0;
    if (deinitStream(stream, out, &produced) != VANTENC_OK || size + produced > capacity)
        return Fail("beDeinitStream failed");
    memcpy(mp3 + size, out, produced);
    size += produced;
    closeStream(stream);

    /* Two seconds are 55.6 frames of 1152 samples, plus the encoder delay. */
    int frames = CheckFrames(mp3, size);
    if (frames < 56 || frames > 58) {
        fprintf(stderr, "vantenc_tone: %d frames in %zu bytes\n", frames, size);
        return 1;
    }
    if (argc > 2) {
        FILE* file = fopen(argv[2], "wb");
        if (!file || fwrite(mp3, 1, size, file) != size || fclose(file) != 0)
            return Fail("cannot write the output");
    }
    free(pcm);
    free(out);
    free(mp3);
    dlclose(library);
    printf("%d frames, %zu bytes\n", frames, size);
    return 0;
}
