#include "audio/SampleDecoder.h"

#include <array>
#include <bit>
#include <cassert>
#include <cmath>

namespace {

// Mu-law: the code is stored inverted; a 3-bit segment and a 4-bit step
// give the magnitude with its bias of 0x84 (132) taken off again.
constexpr int16_t ExpandMuLaw(uint8_t code)
{
    const int u = static_cast<uint8_t>(~code);
    const int segment = (u >> 4) & 0x07;
    const int magnitude = ((((u & 0x0F) << 3) + 0x84) << segment) - 0x84;
    return static_cast<int16_t>((u & 0x80) ? -magnitude : magnitude);
}

// A-law: the even bits are stored inverted (0x55); a set sign bit means a
// positive sample, and the first segment is linear.
constexpr int16_t ExpandALaw(uint8_t code)
{
    const int a = code ^ 0x55;
    const int segment = (a >> 4) & 0x07;
    const int step = a & 0x0F;
    const int magnitude = segment == 0 ? (step << 4) + 8 : ((step << 4) + 0x108) << (segment - 1);
    return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

template <int16_t (*Expand)(uint8_t)>
constexpr std::array<int16_t, 256> Table()
{
    std::array<int16_t, 256> table{};
    for (int code = 0; code < 256; ++code)
        table[static_cast<std::size_t>(code)] = Expand(static_cast<uint8_t>(code));
    return table;
}

constexpr auto MuLawTable = Table<ExpandMuLaw>();
constexpr auto ALawTable = Table<ExpandALaw>();

float Clipped(double value)
{
    if (std::isnan(value))
        return 0.0f;
    return static_cast<float>(value < -1.0 ? -1.0 : value > 1.0 ? 1.0 : value);
}

} // namespace

int16_t MuLawToLinear(uint8_t code)
{
    return MuLawTable[code];
}

int16_t ALawToLinear(uint8_t code)
{
    return ALawTable[code];
}

float DecodeSample(const uint8_t* p, TSampleFormat format)
{
    switch (format.Encoding) {
    case TSampleEncoding::Pcm:
        if (format.Bytes == 1) // 8-bit WAV samples are unsigned, centred on 128
            return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
        // Little-endian: the two highest bytes are the last two.
        return static_cast<float>(static_cast<int16_t>(p[format.Bytes - 2] | p[format.Bytes - 1] << 8)) /
               32768.0f;
    case TSampleEncoding::MuLaw:
        return static_cast<float>(MuLawTable[p[0]]) / 32768.0f;
    case TSampleEncoding::ALaw:
        return static_cast<float>(ALawTable[p[0]]) / 32768.0f;
    case TSampleEncoding::Float:
        if (format.Bytes == 4) {
            uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                            static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
            return Clipped(std::bit_cast<float>(bits));
        }
        assert(format.Bytes == 8 && "float samples are 4 or 8 bytes");
        {
            uint64_t bits = 0;
            for (int i = 7; i >= 0; --i)
                bits = bits << 8 | p[i];
            return Clipped(std::bit_cast<double>(bits));
        }
    }
    return 0.0f;
}
