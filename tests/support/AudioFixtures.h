#pragma once

// Small helpers shared by the wave, job and encoder tests: a scratch folder,
// WAV files written from a sample generator, a real MP3 decoder (mpg123) and
// measurements of duration and pitch.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/LinuxCommand.h"
#include "support/TempDir.h"

namespace AudioFixtures {

using ::TempDir;

// What the scripted encoder library (tests/mp3/ScriptedEncoder.c) does at
// its next stream; "" for a plain run. Through putenv, which both systems
// have (setenv is POSIX only); putenv keeps the text it is given, so each
// one stays for the process's life.
inline void SetEncoderScript(const std::string& script)
{
    static std::set<std::string> kept;
    putenv(const_cast<char*>(kept.insert("VL_SCRIPTED_ENCODER=" + script).first->c_str()));
}

inline void Put16(std::string& out, uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

inline void Put32(std::string& out, uint32_t v)
{
    Put16(out, static_cast<uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

inline uint32_t Get32(const std::string& in, std::size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(in.at(at + i));
    return v;
}

inline uint16_t Get16(const std::string& in, std::size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(in.at(at)) | static_cast<uint8_t>(in.at(at + 1)) << 8);
}

// The canonical 44-byte header.
inline std::string WavHeader(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t dataBytes)
{
    std::string h = "RIFF";
    Put32(h, dataBytes + 36);
    h += "WAVEfmt ";
    Put32(h, 16);
    Put16(h, 1);
    Put16(h, channels);
    Put32(h, rate);
    Put32(h, rate * channels * bits / 8);
    Put16(h, static_cast<uint16_t>(channels * bits / 8));
    Put16(h, bits);
    h += "data";
    Put32(h, dataBytes);
    return h;
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A canonical WAV of the given format whose frame i holds sample(i / rate)
// (-1..1 of full scale) on every channel.
inline void WriteWav(const std::string& path, uint32_t rate, uint16_t channels, uint16_t bits,
                     double seconds, const std::function<double(double)>& sample)
{
    const auto frames = static_cast<uint32_t>(std::lround(seconds * rate));
    std::string data;
    data.reserve(static_cast<std::size_t>(frames) * channels * bits / 8);
    for (uint32_t i = 0; i < frames; ++i) {
        const double s = sample(static_cast<double>(i) / rate);
        for (uint16_t c = 0; c < channels; ++c) {
            if (bits == 8)
                data += static_cast<char>(static_cast<uint8_t>(std::lround(128 + 127 * s)));
            else
                Put16(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(32767 * s))));
        }
    }
    WriteFile(path, WavHeader(rate, channels, bits, static_cast<uint32_t>(data.size())) + data);
}

// A sine of frequency Hz at amplitude (0..1 of full scale).
inline void WriteToneWav(const std::string& path, uint32_t rate, uint16_t channels, uint16_t bits,
                         double seconds, double frequency, double amplitude = 0.5)
{
    WriteWav(path, rate, channels, bits, seconds,
             [&](double t) { return amplitude * std::sin(2 * std::numbers::pi * frequency * t); });
}

// 16-bit little-endian samples of a byte range.
inline std::vector<int16_t> Samples16(const std::string& bytes, std::size_t from = 0)
{
    std::vector<int16_t> out;
    for (std::size_t i = from; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<int16_t>(Get16(bytes, i)));
    return out;
}

// Frequency from the upward zero crossings between the first and the last.
// A crossing counts only after the signal has gone below -hysteresis, so
// coding noise around zero does not add crossings.
inline double ZeroCrossingFrequency(const std::vector<int16_t>& samples, uint32_t rate)
{
    int peak = 0;
    for (int16_t s : samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    const int hysteresis = peak / 4;
    long first = -1, last = -1, count = 0;
    bool armed = false;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i] < -hysteresis)
            armed = true;
        if (armed && samples[i - 1] < 0 && samples[i] >= 0) {
            armed = false;
            if (first < 0)
                first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++count;
        }
    }
    if (count < 2)
        return 0;
    return static_cast<double>(count - 1) * rate / static_cast<double>(last - first);
}

struct Decoded {
    bool Ok = false;
    uint32_t Rate = 0;
    uint16_t Channels = 0;
    std::vector<int16_t> Samples; // interleaved
};

// Decodes an MP3 with mpg123 into a WAV and reads that back. Under Wine the
// peer host runs mpg123 (support/LinuxCommand.h).
inline Decoded DecodeMp3(const std::string& mp3, const std::string& scratchWav)
{
    Decoded result;
    try {
        RunLinuxCommand({"/usr/bin/mpg123", "-q", "-w", scratchWav, mp3});
    } catch (const std::exception&) {
        return result;
    }
    std::string wav = ReadFile(scratchWav);
    if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0)
        return result;
    // mpg123 writes a canonical header; its data chunk starts at 44.
    result.Channels = Get16(wav, 22);
    result.Rate = Get32(wav, 24);
    result.Samples = Samples16(wav, 44);
    result.Ok = true;
    return result;
}

} // namespace AudioFixtures
