#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/SampleDecoder.h"

constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr uint16_t WAVE_FORMAT_ALAW = 6;
constexpr uint16_t WAVE_FORMAT_MULAW = 7;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

enum class TFormatVerdict {
    Usable,      // the samples can be decoded
    Corrupt,     // no real recording has this header
    Unsupported, // a real format whose samples are not decoded here
};

// What the body of a "fmt " chunk says about a recording's samples, judged
// against what real recordings have: 1 to MaxChannels channels, MinRate to
// MaxRate samples per second, sample sizes and block alignment that fit the
// format tag. PCM, G.711 mu-law and A-law and IEEE float are decoded, also
// as subformats of the extensible format.
struct TWaveFormat {
    static constexpr uint16_t MaxChannels = 64;
    static constexpr uint32_t MinRate = 1000;
    static constexpr uint32_t MaxRate = 384000;
    // The body up to the extensible format's subformat.
    static constexpr std::size_t ExtensibleBytes = 40;

    // body holds the first size bytes of the chunk body; size is at least
    // 16 (up to wBitsPerSample), and the extensible format is read only when
    // size reaches ExtensibleBytes.
    static TWaveFormat Describe(const uint8_t* body, std::size_t size);

    TFormatVerdict Verdict = TFormatVerdict::Corrupt;
    // Unless Usable: what is wrong, for people, e.g. "65535 channels" or
    // "format tag 0x0011 (IMA ADPCM)".
    std::string Reason;
    // When Usable: the samples' coding and the frame's shape.
    TSampleFormat Sample;
    uint16_t Channels = 0;
    uint32_t Rate = 0;
};
