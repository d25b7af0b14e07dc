#pragma once

/* The encoder library's interface: five C entry points and two packed
 * records, as the hosts that load "VANTENC.DLL" by name expect them. Used by
 * the library itself, by TMP3Encode and by plain C programs.
 *
 * Every call returns VANTENC_OK (0) on success and a non-zero code otherwise.
 * Stream handles are small non-zero integers; several streams may be open at
 * once, each used by one thread at a time. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VANTENC_BUILDING) && defined(_WIN32)
#define VANTENC_API __declspec(dllexport)
#elif defined(VANTENC_BUILDING)
#define VANTENC_API __attribute__((visibility("default")))
#else
#define VANTENC_API
#endif

enum {
    VANTENC_OK = 0,
    VANTENC_ERR_CONFIG = 1,     /* configuration kind, rate, mode or bit rate refused */
    VANTENC_ERR_HANDLE = 2,     /* no such stream */
    VANTENC_ERR_TOO_MANY = 3,   /* stream table full */
    VANTENC_ERR_ENCODER = 4,    /* the MP3 engine failed */
    VANTENC_ERR_ARGUMENT = 5    /* null pointer or chunk too long */
};

enum {
    VANTENC_CONFIG_MP3 = 0
};

/* Channel modes of VantEncConfig.Mode; only mono is accepted. */
enum {
    VANTENC_MODE_STEREO = 0,
    VANTENC_MODE_JOINT = 1,
    VANTENC_MODE_DUAL = 2,
    VANTENC_MODE_MONO = 3
};

#pragma pack(push, 1)
/* 27 bytes, little-endian. Zero it, then set the fields. */
typedef struct VantEncConfig {
    uint32_t Kind;       /* VANTENC_CONFIG_MP3 */
    uint32_t SampleRate; /* Hz, input and output: 32000, 44100 or 48000 */
    uint8_t Mode;        /* VANTENC_MODE_MONO */
    uint16_t Bitrate;    /* kbit/s, constant; one of the MPEG-1 Layer III rates */
    uint32_t Private;    /* flags of the MPEG audio frame header: 0 or 1 */
    uint32_t Crc;
    uint32_t Copyright;
    uint32_t Original;
} VantEncConfig;

/* 268 bytes, filled by beVersion. */
typedef struct VantEncVersion {
    uint8_t LibraryMajor;
    uint8_t LibraryMinor;
    uint8_t EngineMajor;
    uint8_t EngineMinor;
    uint8_t Day; /* build date */
    uint8_t Month;
    uint16_t Year;
    char Description[260]; /* zero-terminated */
} VantEncVersion;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(VantEncConfig) == 27, "configuration record is 27 bytes");
static_assert(sizeof(VantEncVersion) == 268, "version record is 268 bytes");
#else
_Static_assert(sizeof(VantEncConfig) == 27, "configuration record is 27 bytes");
_Static_assert(sizeof(VantEncVersion) == 268, "version record is 268 bytes");
#endif

/* Opens a stream for config (a VantEncConfig). On success *samplesPerChunk is
 * the most 16-bit samples one beEncodeChunk call takes, *bufferBytes the
 * output room every call needs, *stream the new handle. */
VANTENC_API uint32_t beInitStream(const void* config, uint32_t* samplesPerChunk,
                                  uint32_t* bufferBytes, uint32_t* stream);

/* Encodes samples 16-bit samples (not bytes; at most *samplesPerChunk) from
 * pcm into out, which holds *bufferBytes; *outBytes = bytes produced. */
VANTENC_API uint32_t beEncodeChunk(uint32_t stream, uint32_t samples, const int16_t* pcm,
                                   uint8_t* out, uint32_t* outBytes);

/* Flushes the stream's last frames into out (*bufferBytes of room). */
VANTENC_API uint32_t beDeinitStream(uint32_t stream, uint8_t* out, uint32_t* outBytes);

/* Releases the stream; its handle becomes free for reuse. */
VANTENC_API uint32_t beCloseStream(uint32_t stream);

/* Fills record (a VantEncVersion). */
VANTENC_API void beVersion(void* record);

/* Signatures for hosts that look the entry points up by name. */
typedef uint32_t (*VantEncInitStream)(const void*, uint32_t*, uint32_t*, uint32_t*);
typedef uint32_t (*VantEncEncodeChunk)(uint32_t, uint32_t, const int16_t*, uint8_t*, uint32_t*);
typedef uint32_t (*VantEncDeinitStream)(uint32_t, uint8_t*, uint32_t*);
typedef uint32_t (*VantEncCloseStream)(uint32_t);
typedef void (*VantEncVersionCall)(void*);

#ifdef __cplusplus
}
#endif
