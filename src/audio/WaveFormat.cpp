#include "audio/WaveFormat.h"

#include <cstdio>
#include <cstring>

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(Get16(p)) | static_cast<uint32_t>(Get16(p + 2)) << 16;
}

// The extensible format's subformat is a GUID whose first two bytes are the
// plain format tag and whose other fourteen are the same for every tag of
// the wave family.
constexpr uint8_t SubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Names of formats telephony recordings come in, for the refusal text.
const char* FormatName(uint16_t tag)
{
    switch (tag) {
    case 0x0000: return "unknown";
    case 0x0002: return "ADPCM";
    case 0x0011: return "IMA ADPCM";
    case 0x0031: return "GSM 6.10";
    case 0x0040: return "G.721 ADPCM";
    case 0x0042: return "G.723.1";
    case 0x0050: return "MPEG";
    case 0x0055: return "MPEG layer 3";
    case 0x0064: return "G.726 ADPCM";
    case 0x0065: return "G.722 ADPCM";
    default: return nullptr;
    }
}

std::string Hex16(uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

TWaveFormat Refused(TFormatVerdict verdict, std::string reason)
{
    TWaveFormat format;
    format.Verdict = verdict;
    format.Reason = std::move(reason);
    return format;
}

TWaveFormat UnsupportedTag(const char* what, uint16_t tag)
{
    std::string reason = std::string(what) + " " + Hex16(tag);
    if (const char* name = FormatName(tag))
        reason += std::string(" (") + name + ")";
    return Refused(TFormatVerdict::Unsupported, reason);
}

// The coding of a plain tag, or false for tags not decoded here.
bool EncodingOf(uint16_t tag, TSampleEncoding& encoding)
{
    switch (tag) {
    case 1: encoding = TSampleEncoding::Pcm; return true;
    case WAVE_FORMAT_IEEE_FLOAT: encoding = TSampleEncoding::Float; return true;
    case WAVE_FORMAT_ALAW: encoding = TSampleEncoding::ALaw; return true;
    case WAVE_FORMAT_MULAW: encoding = TSampleEncoding::MuLaw; return true;
    default: return false;
    }
}

// Sample sizes recordings of each coding have: PCM up to 32 bits, G.711
// one byte, float single or double precision.
bool BitsFit(TSampleEncoding encoding, uint16_t bits)
{
    switch (encoding) {
    case TSampleEncoding::Pcm: return bits >= 1 && bits <= 32;
    case TSampleEncoding::MuLaw:
    case TSampleEncoding::ALaw: return bits == 8;
    case TSampleEncoding::Float: return bits == 32 || bits == 64;
    }
    return false;
}

// Whether a sample of that many bits fits a container of this many bytes:
// PCM samples may sit in a wider container (24 bits in 4 bytes), but 8 bits
// and fewer are one unsigned byte; the others fill theirs exactly.
bool ContainerFits(TSampleEncoding encoding, uint16_t bits, uint32_t container)
{
    if (encoding != TSampleEncoding::Pcm)
        return container * 8 == bits;
    if (bits <= 8)
        return container == 1;
    return container * 8 >= bits && container <= 4;
}

} // namespace

TWaveFormat TWaveFormat::Describe(const uint8_t* body, std::size_t size)
{
    const uint16_t tag = Get16(body);
    const uint16_t channels = Get16(body + 2);
    const uint32_t rate = Get32(body + 4);
    const uint16_t blockAlign = Get16(body + 12);
    const uint16_t bits = Get16(body + 14);

    // These bound every buffer the conversion sizes from the header.
    if (channels == 0 || channels > MaxChannels)
        return Refused(TFormatVerdict::Corrupt, std::to_string(channels) + " channels");
    if (rate < MinRate || rate > MaxRate)
        return Refused(TFormatVerdict::Corrupt, std::to_string(rate) + " samples per second");

    TSampleEncoding encoding = TSampleEncoding::Pcm;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        // cbSize, valid bits, channel mask, then the subformat.
        if (size < ExtensibleBytes || Get16(body + 16) < ExtensibleBytes - 18)
            return Refused(TFormatVerdict::Corrupt, "extensible format without its subformat");
        const uint16_t subformat = Get16(body + 24);
        if (std::memcmp(body + 26, SubformatTail, sizeof SubformatTail) != 0)
            return Refused(TFormatVerdict::Unsupported, "extensible subformat outside the wave family");
        if (!EncodingOf(subformat, encoding))
            return UnsupportedTag("extensible subformat", subformat);
        // The valid bits sit at the top of the wBitsPerSample container
        // (0: all of them), so decoding does not need them.
        const uint16_t validBits = Get16(body + 18);
        if (validBits > bits)
            return Refused(TFormatVerdict::Corrupt,
                           std::to_string(validBits) + " valid bits in samples of " + std::to_string(bits));
    } else if (!EncodingOf(tag, encoding)) {
        return UnsupportedTag("format tag", tag);
    }

    if (!BitsFit(encoding, bits))
        return Refused(TFormatVerdict::Corrupt, std::to_string(bits) + " bits per sample");
    const uint32_t container = blockAlign / channels;
    if (blockAlign % channels != 0 || !ContainerFits(encoding, bits, container))
        return Refused(TFormatVerdict::Corrupt, "block align " + std::to_string(blockAlign) + " for " +
                                                    std::to_string(channels) + " channels of " +
                                                    std::to_string(bits) + " bits");

    TWaveFormat format;
    format.Verdict = TFormatVerdict::Usable;
    format.Sample = {encoding, static_cast<uint16_t>(container)};
    format.Channels = channels;
    format.Rate = rate;
    return format;
}
