#include "dsp/TruePeakInterpolator.h"

#include <algorithm>
#include <cmath>

uint32_t TruePeakInterpolator::factorForRate (uint64_t sampleRate) noexcept
{
    if (sampleRate < 96000)
        return 4;

    if (sampleRate < 192000)
        return 2;

    return 0;
}

void TruePeakInterpolator::prepare (uint32_t channelCount, uint32_t oversampling, std::size_t maxFrames)
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double negligible = 1.0e-6;

    std::vector<std::vector<Tap>> newPhases (oversampling);
    const auto newDelay = (static_cast<uint32_t> (taps) + oversampling - 1) / oversampling;

    for (auto& phase : newPhases)
        phase.reserve (newDelay);

    for (int j = 0; j < taps; ++j)
    {
        const auto m = static_cast<double> (j - (taps - 1) / 2);
        auto c = 1.0;

        if (std::abs (m) > negligible)
            c = std::sin (m * pi / oversampling) / (m * pi / oversampling);

        c *= 0.5 * (1.0 - std::cos (2.0 * pi * j / (taps - 1)));

        if (std::abs (c) > negligible)
        {
            const auto tap = static_cast<uint32_t> (j);
            newPhases[tap % oversampling].push_back ({ c, tap / oversampling });
        }
    }

    std::vector<float> newDelayLines (static_cast<std::size_t> (channelCount) * 2 * newDelay, 0.0f);
    std::vector<float> newInput (maxFrames * channelCount, 0.0f);
    std::vector<float> newOutput (newInput.size() * oversampling, 0.0f);

    phases.swap (newPhases);
    delayLines.swap (newDelayLines);
    input.swap (newInput);
    output.swap (newOutput);
    channels = channelCount;
    factor = oversampling;
    delay = newDelay;
    position = 0;
}

void TruePeakInterpolator::reset() noexcept
{
    std::fill (delayLines.begin(), delayLines.end(), 0.0f);
    position = 0;
}

void TruePeakInterpolator::process (const float* src, std::size_t frames, double scale, double* peaks) noexcept
{
    const auto samples = frames * channels;

    for (std::size_t i = 0; i < samples; ++i)
        input[i] = static_cast<float> (static_cast<double> (src[i]) / scale);

    const auto* in = input.data();
    auto* out = output.data();

    for (std::size_t frame = 0; frame < frames; ++frame)
    {
        for (uint32_t c = 0; c < channels; ++c)
        {
            // Every sample is written twice, delay apart, so that the newest delay samples lie
            // contiguously up to newest and no tap needs to wrap.
            auto* line = delayLines.data() + static_cast<std::size_t> (c) * 2 * delay;
            line[position] = line[position + delay] = *in++;
            const auto* newest = line + position + delay;

            for (uint32_t f = 0; f < factor; ++f)
            {
                auto sum = 0.0;

                for (const auto& tap : phases[f])
                    sum += static_cast<double> (*(newest - tap.delayIndex)) * tap.coefficient;

                out[f * channels + c] = static_cast<float> (sum);
            }
        }

        out += static_cast<std::size_t> (factor) * channels;

        if (++position == delay)
            position = 0;
    }

    const auto* oversampled = output.data();

    for (std::size_t frame = 0; frame < frames * factor; ++frame)
        for (uint32_t c = 0; c < channels; ++c)
            peaks[c] = std::max (peaks[c], static_cast<double> (std::abs (*oversampled++)));
}
