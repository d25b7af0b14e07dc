#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "audio/SampleDecoder.h"

// Brings frames of any rate, channel count and sample coding to 32000 Hz
// mono 16-bit PCM: the samples are decoded, the channels of each frame are averaged, then the one channel
// is resampled at high quality (passed through at 32000 Hz). Works on a
// stream: the caller feeds whole frames piece by piece and gets the output in
// blocks of at most BlockSamples, so memory stays the same whatever the
// length of the recording.
class TWaveResampler {
public:
    static constexpr uint32_t OutputRate = 32000;
    static constexpr std::size_t BlockSamples = 16384;

    // Receives one block of output samples; false stops the conversion.
    using TSink = std::function<bool(const int16_t* samples, std::size_t count)>;

    // sample is the coding of one channel's sample inside a frame (see
    // DecodeSample). rate and channels must not be 0.
    TWaveResampler(uint32_t rate, uint16_t channels, TSampleFormat sample, TSink sink);
    ~TWaveResampler();
    TWaveResampler(const TWaveResampler&) = delete;
    TWaveResampler& operator=(const TWaveResampler&) = delete;

    // false when the resampler could not be set up for this rate.
    bool IsValid() const { return m_valid; }

    std::size_t FrameBytes() const { return m_frameBytes; }

    // Converts frameCount whole frames. false once the sink has refused a
    // block or the resampler failed; nothing more is produced after that.
    bool Feed(const uint8_t* frames, std::size_t frameCount);
    // Ends the input and hands out what the filter still holds.
    bool Finish();

private:
    bool Drain(const float* input, std::size_t count, bool endOfInput);
    bool Emit(const float* samples, std::size_t count);

    uint16_t m_channels;
    TSampleFormat m_sample;
    std::size_t m_frameBytes;
    TSink m_sink;
    void* m_soxr = nullptr; // the resampler; none at 32000 Hz
    bool m_valid = true;
    std::vector<float> m_mono;
    std::vector<float> m_resampled;
    std::vector<int16_t> m_out;
};
