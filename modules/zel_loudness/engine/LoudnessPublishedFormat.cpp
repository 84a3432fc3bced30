/*
 * Hands input audio straight to the output while the format-changing flag is set, and otherwise
 * reports that the block still needs normal processing. Both public overloads lead to one
 * template, which tests the flag and then copies.
 */
#include "engine/LoudnessPublishedFormat.h"

#include <algorithm>

template <typename Sample>
bool LoudnessPublishedFormat::passThrough (int channels, int outputChannels, const juce::AudioBuffer<Sample>& input,
                                           juce::AudioBuffer<Sample>& output) const noexcept
{
    if (! formatChanging.load())
        return false;

    copyThrough (channels, outputChannels, input, output);
    return true;
}

template <typename Sample>
void LoudnessPublishedFormat::copyThrough (int channels, int outputChannels, const juce::AudioBuffer<Sample>& input,
                                           juce::AudioBuffer<Sample>& output) noexcept
{
    const int samples = std::min (input.getNumSamples(), output.getNumSamples());
    const int outputs = std::clamp (outputChannels, 0, output.getNumChannels());
    // With 2 channels asked for, 6 outputs and a mono input, channel 0 is copied and channels 1 to
    // 5 are silenced.
    const int copied = std::clamp (std::min (channels, outputChannels), 0, std::min (input.getNumChannels(), outputs));

    for (int c = 0; c < copied; ++c)
        if (&input != &output)
            output.copyFrom (c, 0, input, c, 0, samples);

    // Asked after the copying, because copying audio into a buffer marked clear removes the mark.
    if (! output.hasBeenCleared())
        for (int c = copied; c < outputs; ++c)
            output.clear (c, 0, output.getNumSamples());
}

// The overloads keep the template's use within this file, where its definition is visible.
bool LoudnessPublishedFormat::passThroughWhileFormatChanging (int channels, int outputChannels,
                                                              const juce::AudioBuffer<float>& input,
                                                              juce::AudioBuffer<float>& output) const noexcept
{
    return passThrough (channels, outputChannels, input, output);
}

bool LoudnessPublishedFormat::passThroughWhileFormatChanging (int channels, int outputChannels,
                                                              const juce::AudioBuffer<double>& input,
                                                              juce::AudioBuffer<double>& output) const noexcept
{
    return passThrough (channels, outputChannels, input, output);
}
