#include "audio/WaveResampler.h"

#include <soxr.h>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

int16_t ToSample16(float value)
{
    float scaled = std::nearbyint(value * 32768.0f);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

} // namespace

TWaveResampler::TWaveResampler(uint32_t rate, uint16_t channels, TSampleFormat sample, TSink sink)
    : m_channels(channels), m_sample(sample),
      m_frameBytes(static_cast<std::size_t>(channels) * sample.Bytes), m_sink(std::move(sink))
{
    assert(rate && channels && sample.Bytes && "the caller screens empty formats");
    m_resampled.resize(BlockSamples);
    m_out.resize(BlockSamples);
    if (rate == OutputRate)
        return;
    soxr_error_t error = nullptr;
    m_soxr = soxr_create(rate, OutputRate, 1, &error, nullptr, nullptr, nullptr);
    m_valid = m_soxr && !error;
}

TWaveResampler::~TWaveResampler()
{
    if (m_soxr)
        soxr_delete(static_cast<soxr_t>(m_soxr));
}

bool TWaveResampler::Feed(const uint8_t* frames, std::size_t frameCount)
{
    if (!m_valid)
        return false;
    m_mono.resize(frameCount);
    for (std::size_t f = 0; f < frameCount; ++f) {
        const uint8_t* frame = frames + f * m_frameBytes;
        float sum = 0;
        for (uint16_t c = 0; c < m_channels; ++c)
            sum += DecodeSample(frame + c * m_sample.Bytes, m_sample);
        m_mono[f] = sum / static_cast<float>(m_channels);
    }
    if (!m_soxr)
        return Emit(m_mono.data(), frameCount);
    return Drain(m_mono.data(), frameCount, false);
}

bool TWaveResampler::Finish()
{
    if (!m_valid)
        return false;
    return !m_soxr || Drain(nullptr, 0, true);
}

// Hands the input to the filter and takes out everything it can give, one
// block at a time. A high up-sampling ratio can yield many blocks for one
// piece; they go out as they come instead of piling up.
bool TWaveResampler::Drain(const float* input, std::size_t count, bool endOfInput)
{
    auto resampler = static_cast<soxr_t>(m_soxr);
    for (;;) {
        std::size_t used = 0, produced = 0;
        soxr_error_t error = soxr_process(resampler, endOfInput ? nullptr : input, count, &used,
                                          m_resampled.data(), BlockSamples, &produced);
        if (error) {
            m_valid = false;
            return false;
        }
        if (!endOfInput) {
            if (used == 0 && produced == 0 && count > 0) { // would never end
                m_valid = false;
                return false;
            }
            input += used;
            count -= used;
        }
        if (produced && !Emit(m_resampled.data(), produced))
            return false;
        // Done once all input is taken and the filter had less than a full
        // block to give; at the end of input, once it gives nothing.
        if (endOfInput ? produced == 0 : (count == 0 && produced < BlockSamples))
            return true;
    }
}

bool TWaveResampler::Emit(const float* samples, std::size_t count)
{
    while (count) {
        std::size_t n = std::min(count, BlockSamples);
        for (std::size_t i = 0; i < n; ++i)
            m_out[i] = ToSample16(samples[i]);
        if (!m_sink(m_out.data(), n)) {
            m_valid = false;
            return false;
        }
        samples += n;
        count -= n;
    }
    return true;
}
