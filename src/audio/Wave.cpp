#include "audio/Wave.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <new>
#include <system_error>
#include <vector>

#include "audio/WaveFormat.h"
#include "audio/WaveResampler.h"
#include "base/Ascii.h"
#include "platform/os/DebugOutput.h"
#include "util/File.h"

namespace {

constexpr int32_t HeaderFieldsBytes = 36; // "RIFF" up to wBitsPerSample
constexpr int32_t SearchWindow = 64;      // where the data tag may start
constexpr int32_t HeaderBytes = 44;       // the canonical header we write
// 4096 samples of the source per piece, as the four-fold copy reads them.
constexpr int32_t PieceSamples = 4096;
// TFile counts in signed 32 bits; a destination growing past that would
// wrap its header's sizes, so conversion stops short of it.
constexpr uint64_t MaxDataBytes = std::numeric_limits<int32_t>::max() - HeaderBytes;

uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t Get32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Put16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* p, uint32_t v)
{
    Put16(p, static_cast<uint16_t>(v));
    Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

int32_t ReadSome(TFile& file, void* buffer, int32_t count)
{
    int32_t got = file.Read(buffer, count);
    return got < 0 ? 0 : got; // a failed read counts as the end of the file
}

WAVEFORMATEX PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits)
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    format.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * rate;
    return format;
}

// The source's data goes to the destination in whole writes; this keeps
// the running total and stops at the first failed write or at the size
// limit of the header.
class TDataWriter {
public:
    explicit TDataWriter(TFile& file) : m_file(file) {}

    bool Write(const void* bytes, std::size_t count)
    {
        if (m_total + count > MaxDataBytes)
            return false;
        int32_t written = m_file.Write(bytes, static_cast<int32_t>(count));
        if (written < 0)
            return false;
        m_total += static_cast<uint32_t>(written);
        return static_cast<std::size_t>(written) == count;
    }

    uint32_t Total() const { return static_cast<uint32_t>(m_total); }

private:
    TFile& m_file;
    uint64_t m_total = 0;
};

// The recording's own format, 8000 Hz mono 16-bit: every sample four times
// (a zero-order hold) gives 32000 Hz with the same duration and pitch. An
// odd last byte is the low byte of one more sample whose high byte is 0.
void CopyFourFold(TFile& source, TDataWriter& out)
{
    constexpr int32_t PieceBytes = 2 * PieceSamples;
    std::vector<unsigned char> piece(PieceBytes + 1);
    std::vector<unsigned char> output(4 * (PieceBytes + 2));
    int32_t carried = 0; // a byte left over from an odd-sized read
    for (;;) {
        int32_t got = ReadSome(source, piece.data() + carried, PieceBytes);
        int32_t count = carried + got;
        if (got == 0) {
            if (count == 0)
                return;
            piece[1] = 0;
            count = 2;
        }
        int32_t whole = count & ~1;
        std::size_t o = 0;
        for (int32_t i = 0; i < whole; i += 2)
            for (int k = 0; k < 4; ++k) {
                output[o++] = piece[i];
                output[o++] = piece[i + 1];
            }
        carried = count - whole;
        if (carried)
            piece[0] = piece[whole];
        if (!out.Write(output.data(), o) || got == 0)
            return;
    }
}

// Any other format: frames decoded, channels averaged, resampled.
void Resample(TFile& source, TDataWriter& out, const TWaveFormat& format)
{
    TWaveResampler resampler(format.Rate, format.Channels, format.Sample,
                             [&out](const int16_t* samples, std::size_t count) {
                                 return out.Write(samples, count * sizeof(int16_t));
                             });
    if (!resampler.IsValid())
        return;
    const std::size_t frameBytes = resampler.FrameBytes();
    const std::size_t framesPerPiece = std::clamp<std::size_t>(64 * 1024 / frameBytes, 1, PieceSamples);
    const std::size_t pieceBytes = framesPerPiece * frameBytes;
    std::vector<unsigned char> piece(pieceBytes);
    std::size_t filled = 0; // bytes of an unfinished frame carried over
    for (;;) {
        int32_t got = ReadSome(source, piece.data() + filled, static_cast<int32_t>(pieceBytes - filled));
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
        std::size_t frames = filled / frameBytes;
        if (!resampler.Feed(piece.data(), frames))
            return;
        std::size_t rest = filled - frames * frameBytes;
        std::memmove(piece.data(), piece.data() + frames * frameBytes, rest);
        filled = rest;
    }
    // A partial frame at the end of the file is dropped: its channels are
    // not all there.
    resampler.Finish();
}

} // namespace

CtWave::CtWave()
{
    SetError("no error");
}

CtWave::~CtWave() = default;

void CtWave::SetError(const std::string& text)
{
    // Cut to the field; the text is for people, and a cut path still says
    // which file it was.
    std::size_t n = std::min(text.size(), sizeof m_szError - 1);
    std::memcpy(m_szError, text.data(), n);
    m_szError[n] = '\0';
}

void CtWave::SetError(const char* what, const std::string& path, const char* reason) noexcept
{
    std::snprintf(m_szError, sizeof m_szError, "%s %s\rReason %s", what, path.c_str(), reason);
}

uint32_t CtWave::ReadHeader(const std::string& path, WAVEFORMATEX& format)
{
    // A failure text must not end the caller: nothing leaves this edge.
    try {
        return ReadHeaderFields(path, format);
    } catch (const std::bad_alloc&) {
        SetError("Can't read", path, "not enough memory");
    } catch (const std::exception& e) {
        SetError("Can't read", path, e.what());
    }
    std::memset(&format, 0, sizeof format);
    return 0;
}

uint32_t CtWave::ReadHeaderFields(const std::string& path, WAVEFORMATEX& format)
{
    m_foundDataTag = false;
    m_fmtBytes = 0;
    TFile file;
    if (!file.Open(path, TFile::ModeRead)) {
        SetError("Can't open " + path + "\rReason " + file.Reason);
        return 0;
    }
    // Zero-filled, so fields past the end of a short file read as 0.
    unsigned char head[HeaderFieldsBytes] = {};
    ReadSome(file, head, HeaderFieldsBytes);
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
        SetError(path + " is a corrupt wave file");
        return 0;
    }

    // The data tag may start anywhere in the 64 bytes after the format
    // fields (a longer "fmt " body, small chunks in between). Four more bytes
    // are read so the size after a tag near the window's end is the file's,
    // not memory past the window.
    unsigned char window[SearchWindow + 4] = {};
    int32_t got = ReadSome(file, window, sizeof window);
    int32_t n = std::min(got, SearchWindow);
    int32_t p = 0;
    for (; p + 4 < n; ++p) {
        if (EqualsNoCase(std::string_view(reinterpret_cast<const char*>(window + p), 4), "DATA")) {
            m_foundDataTag = true;
            break;
        }
    }

    std::memset(&format, 0, sizeof format);
    if (m_foundDataTag && Get32(window + p + 4) != 0) {
        format.nChannels = Get16(head + 22);
        format.nSamplesPerSec = Get32(head + 24);
        format.nAvgBytesPerSec = Get32(head + 28);
        format.nBlockAlign = Get16(head + 32);
        format.wBitsPerSample = Get16(head + 34);
        // The rest of a longer "fmt " body lies before the data tag.
        const std::size_t extra = std::min<std::size_t>(static_cast<std::size_t>(p), sizeof m_fmtBody - 16);
        std::memcpy(m_fmtBody, head + 20, 16);
        std::memcpy(m_fmtBody + 16, window, extra);
        m_fmtBytes = 16 + extra;
    }
    return static_cast<uint32_t>(m_foundDataTag ? HeaderFieldsBytes + p + 8 : HeaderFieldsBytes + n);
}

bool CtWave::Convert(const std::string& source, const std::string& destination)
{
    // A failure must not end the caller: nothing leaves this edge.
    bool destinationMade = false;
    try {
        return ConvertFile(source, destination, destinationMade);
    } catch (const std::bad_alloc&) {
        SetError("Can't convert", source, "not enough memory");
    } catch (const std::exception& e) {
        SetError("Can't convert", source, e.what());
    }
    // A destination this call made is half written; one it did not make is
    // somebody else's.
    if (destinationMade) {
        try {
            std::error_code ignored;
            std::filesystem::remove(destination, ignored);
        } catch (...) { // the path itself needs memory
        }
    }
    return false;
}

bool CtWave::ConvertFile(const std::string& source, const std::string& destination, bool& destinationMade)
{
    WAVEFORMATEX format;
    uint32_t offset = ReadHeaderFields(source, format);
    if (offset == 0)
        return false;

    // A zero format record (no data tag, or a declared size of 0) gives a
    // destination without samples; any other is judged before a buffer is
    // sized from it.
    const bool hasFormat = m_fmtBytes != 0;
    TWaveFormat described;
    if (hasFormat) {
        described = TWaveFormat::Describe(m_fmtBody, m_fmtBytes);
        if (described.Verdict == TFormatVerdict::Corrupt) {
            SetError(source + " is a corrupt wave file\rReason " + described.Reason);
            return false;
        }
        if (described.Verdict == TFormatVerdict::Unsupported) {
            SetError("Can't convert " + source + "\rReason " + described.Reason);
            return false;
        }
    }

    // Emptying the destination would destroy the source it is made from.
    std::error_code ignored;
    if (std::filesystem::equivalent(source, destination, ignored)) {
        SetError(destination + " is the file being converted");
        return false;
    }
    TFile in, out;
    if (!in.Open(source, TFile::ModeRead)) {
        SetError("Can't open " + source + "\rReason " + in.Reason);
        return false;
    }
    if (!out.Open(destination, TFile::ModeWrite | TFile::ModeReplace)) {
        SetError("Can't open " + destination + "\rReason " + out.Reason);
        return false;
    }
    destinationMade = true;

    WriteHeader(out, PcmFormat(m_nChannels, m_nRate, m_nBits), 0);
    in.Seek(static_cast<int32_t>(offset));

    TDataWriter data(out);
    if (hasFormat) {
        const bool ownFormat = described.Sample.Encoding == TSampleEncoding::Pcm && described.Sample.Bytes == 2 &&
                               described.Rate == 8000 && described.Channels == 1;
        if (ownFormat)
            CopyFourFold(in, data);
        else
            Resample(in, data, described);
    }
    in.Close();
    WriteHeader(out, PcmFormat(1, TWaveResampler::OutputRate, 16), data.Total());
    out.Close();
    return true;
}

bool CtWave::WriteHeader(TFile& file, const WAVEFORMATEX& format, uint32_t dataSize)
{
    file.Seek(0);
    unsigned char riff[12];
    std::memcpy(riff, "RIFF", 4);
    Put32(riff + 4, dataSize + 36);
    std::memcpy(riff + 8, "WAVE", 4);
    if (file.Write(riff, sizeof riff) != sizeof riff) {
        OutputDebugString("Can't write RIFF chunk\n");
        return false;
    }
    unsigned char fmt[8];
    std::memcpy(fmt, "fmt ", 4);
    Put32(fmt + 4, 16);
    if (file.Write(fmt, sizeof fmt) != sizeof fmt) {
        OutputDebugString("Can't write fmt chunk\n");
        return false;
    }
    unsigned char body[16];
    Put16(body, format.wFormatTag);
    Put16(body + 2, format.nChannels);
    Put32(body + 4, format.nSamplesPerSec);
    Put32(body + 8, format.nAvgBytesPerSec);
    Put16(body + 12, format.nBlockAlign);
    Put16(body + 14, format.wBitsPerSample);
    if (file.Write(body, sizeof body) != sizeof body) {
        OutputDebugString("Can't write WAVEFORMAT chunk\n");
        return false;
    }
    unsigned char data[8];
    std::memcpy(data, "data", 4);
    Put32(data + 4, dataSize);
    if (file.Write(data, sizeof data) != sizeof data) {
        OutputDebugString("Can't write data chunk tag\n");
        return false;
    }
    return true;
}
