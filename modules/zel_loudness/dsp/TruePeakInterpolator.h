#pragma once

// Estimates the true peak of an interleaved stream by oversampling it with a polyphase
// windowed-sinc interpolator (49 Hann-windowed taps) and taking the largest magnitude of the
// oversampled signal. prepare() allocates everything; process() allocates nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

class TruePeakInterpolator
{
public:
    // The oversampling factor for a rate: 4 below 96 kHz, 2 below 192 kHz, 0 (none) above.
    static uint32_t factorForRate (uint64_t sampleRate) noexcept;

    // Sizes the delay lines for channelCount channels and the buffers for blocks of up to maxFrames
    // frames; the delay lines start at zero. Throws std::bad_alloc.
    void prepare (uint32_t channelCount, uint32_t oversampling, std::size_t maxFrames);

    // Zeroes the delay lines and the write position.
    void reset() noexcept;

    uint32_t getFactor() const noexcept { return factor; }

    // Oversamples frames frames of src, each sample divided by scale, and raises peaks[channel] to
    // the largest magnitude of that channel's oversampled output. frames must not exceed the
    // prepared maximum.
    void process (const float* src, std::size_t frames, double scale, double* peaks) noexcept;

private:
    struct Tap
    {
        double coefficient;
        uint32_t delayIndex;
    };

    static constexpr int taps = 49;

    std::vector<std::vector<Tap>> phases;
    std::vector<float> delayLines; // channels × 2 × delay, each line written twice
    std::vector<float> input;
    std::vector<float> output;
    uint32_t channels = 0;
    uint32_t factor = 0;
    uint32_t delay = 0;
    uint32_t position = 0;
};
