#pragma once

#include <cstdint>

// How one channel's sample is coded inside a WAV frame.
enum class TSampleEncoding {
    Pcm,   // integer; 8-bit samples unsigned, wider ones signed little-endian
    MuLaw, // G.711 mu-law, one byte
    ALaw,  // G.711 A-law, one byte
    Float, // IEEE 754 little-endian, 4 or 8 bytes
};

struct TSampleFormat {
    TSampleEncoding Encoding = TSampleEncoding::Pcm;
    // Bytes one channel's sample takes in a frame (its container): 1 to 4
    // for PCM, 1 for G.711, 4 or 8 for float.
    uint16_t Bytes = 2;
};

// G.711 expansion to 16-bit linear PCM (ITU-T G.711, the segment tables in
// closed form): mu-law spans -32124..32124, A-law -32256..32256.
int16_t MuLawToLinear(uint8_t code);
int16_t ALawToLinear(uint8_t code);

// One channel's sample as a value in [-1, 1]. PCM wider than 16 bits keeps
// its top 16 bits; float values past full scale are clipped and NaN reads
// as silence. format must be one of the combinations listed above.
float DecodeSample(const uint8_t* sample, TSampleFormat format);
