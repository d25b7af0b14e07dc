#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TFile;

// The wave format record as it sits in a WAV header: 18 bytes, packed,
// little-endian. The first 16 bytes (without cbSize) are the body of the
// "fmt " chunk.
#pragma pack(push, 1)
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "the format record is 18 packed bytes");

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// Reads WAV headers and brings recordings to the encoder's input format,
// 32000 Hz mono 16-bit PCM, in a canonical 44-byte RIFF/WAVE file.
// One object serves one or two calls; no file stays open between calls.
class CtWave {
public:
    CtWave();
    ~CtWave();
    CtWave(const CtWave&) = delete;
    CtWave& operator=(const CtWave&) = delete;

    // Reads the header of the WAV file at path. Returns the file offset of
    // the first sample byte (just after the data tag and its size, when a
    // data tag starts within the 64 bytes after offset 36; otherwise the
    // position after those bytes), or 0 on failure with the reason in
    // m_szError: the file cannot be opened, or its first four bytes are not
    // "RIFF" or bytes 8 to 11 not "WAVE", or memory ran out. A successful
    // result is at least 36. format is zeroed; its channels, rate, bytes per
    // second, block align and bits are filled only when a data tag with a
    // non-zero size was found (wFormatTag and cbSize stay 0). The values are
    // the file's, unchecked: Convert judges them. Never throws.
    uint32_t ReadHeader(const std::string& path, WAVEFORMATEX& format);

    // Writes destination as a 32000 Hz mono 16-bit PCM WAV made from source.
    // An 8000 Hz mono 16-bit PCM source has every sample written four times;
    // any other source is decoded (PCM: 8-bit samples unsigned, wider ones
    // cut to their top 16 bits; G.711 mu-law and A-law; 32- and 64-bit
    // float; each also as a subformat of the extensible format), its
    // channels averaged and resampled. Everything from the first sample
    // byte to the end of the source is converted; a source whose header gave
    // no format (see ReadHeader) yields a 44-byte file without samples.
    // false, with the reason in m_szError and the destination not created,
    // when the source header cannot be read, describes what no real
    // recording has ("<path> is a corrupt wave file\rReason <what>") or a
    // format not decoded here ("Can't convert <path>\rReason format tag
    // 0x0011 (IMA ADPCM)"), or either file cannot be opened. false also
    // when memory runs out during the conversion; the destination is
    // removed then. Never throws.
    bool Convert(const std::string& source, const std::string& destination);

    // Writes the canonical 44-byte header at the start of an open file:
    // RIFF size dataSize + 36, the first 16 bytes of format, data size
    // dataSize. false at the first write that fails (also sent to the debug
    // output).
    bool WriteHeader(TFile& file, const WAVEFORMATEX& format, uint32_t dataSize);

    // true when the last ReadHeader found a data tag, i.e. its result is
    // the offset of the first sample byte rather than a guess.
    bool FoundDataTag() const { return m_foundDataTag; }

    char m_szError[512];     // last failure text, zero-terminated; longer texts are cut
    uint16_t m_nRate = 8000; // format of Convert's placeholder header
    uint16_t m_nChannels = 1;
    uint16_t m_nBits = 16;

private:
    uint32_t ReadHeaderFields(const std::string& path, WAVEFORMATEX& format);
    bool ConvertFile(const std::string& source, const std::string& destination, bool& destinationMade);
    void SetError(const std::string& text);
    // For failures where building a text could fail itself.
    void SetError(const char* what, const std::string& path, const char* reason) noexcept;

    bool m_foundDataTag = false;
    // The "fmt " chunk body as far as the last ReadHeader saw it before the
    // data tag: the 16 bytes of the format fields and up to 24 more (cbSize
    // and the extensible format's fields).
    unsigned char m_fmtBody[40] = {};
    std::size_t m_fmtBytes = 0;
};
