/* An encoder library that lacks beVersion; every other entry point is there
 * and refuses. */
#include <stdint.h>

/* Four exported stubs discard their arguments and return 1, a nonzero status where success would
   be 0. They write nothing through the output pointers, so a caller's variables keep whatever they
   held before the call. No state is kept, so the order of calls makes no difference. */
__attribute__((visibility("default"))) uint32_t beInitStream(const void* config, uint32_t* samples,
                                                             uint32_t* bytes, uint32_t* stream)
{
    (void)config, (void)samples, (void)bytes, (void)stream;
    return 1;
}

__attribute__((visibility("default"))) uint32_t beEncodeChunk(uint32_t stream, uint32_t samples,
                                                              const int16_t* pcm, uint8_t* out,
                                                              uint32_t* outBytes)
{
    (void)stream, (void)samples, (void)pcm, (void)out, (void)outBytes;
    return 1;
}

__attribute__((visibility("default"))) uint32_t beDeinitStream(uint32_t stream, uint8_t* out, uint32_t* outBytes)
{
    (void)stream, (void)out, (void)outBytes;
    return 1;
}

__attribute__((visibility("default"))) uint32_t beCloseStream(uint32_t stream)
{
    (void)stream;
    return 1;
}
