#pragma once

// The default stream's format as its last preparation published it, and the pass-through of the
// audio that arrives while a preparation changes it. A part of the engine (Loudness); every member
// is an atomic: the preparation writes them (prepareFormat, setSampleRate), readers outside the
// stream's own calls load them on their threads (a parameter reaction, the editor, a load's
// reading of the ranges, the audio thread's block before it takes a lock).

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

class LoudnessPublishedFormat
{
public:
    // While a format change runs: copies the first min(channels, outputChannels) input channels
    // to the output and silences the other output channels (unless the output is marked clear),
    // and answers true. Otherwise false, touching nothing.
    bool passThroughWhileFormatChanging (int channels, int outputChannels, const juce::AudioBuffer<float>& input,
                                         juce::AudioBuffer<float>& output) const noexcept;
    bool passThroughWhileFormatChanging (int channels, int outputChannels, const juce::AudioBuffer<double>& input,
                                         juce::AudioBuffer<double>& output) const noexcept;

    bool isFormatChanging() const noexcept { return formatChanging.load(); }

    int getMaximumBlockSize() const noexcept { return maximumBlockSize.load (std::memory_order_relaxed); }

    // The default stream's channel counts as its last preparation published them; readable from
    // any thread.
    int getSrcChannelCount() const noexcept { return publishedSourceChannels.load (std::memory_order_acquire); }
    int getDstChannelCount() const noexcept { return publishedOutputChannels.load (std::memory_order_acquire); }

    // The default stream's latency as its last preparation set it; readable from any thread.
    int getLatencySamples() const noexcept { return latencySamples.load (std::memory_order_relaxed); }

protected:
    template <typename Sample>
    bool passThrough (int channels, int outputChannels, const juce::AudioBuffer<Sample>& input,
                      juce::AudioBuffer<Sample>& output) const noexcept;
    template <typename Sample>
    static void copyThrough (int channels, int outputChannels, const juce::AudioBuffer<Sample>& input,
                             juce::AudioBuffer<Sample>& output) noexcept;

    std::atomic<bool> formatChanging { false };
    // The default stream's output delay and extra latency.
    std::atomic<int> latencySamples { 0 };
    // The default stream's channel counts, published by its preparation.
    std::atomic<int> publishedSourceChannels { 0 };
    std::atomic<int> publishedOutputChannels { 0 };
    std::atomic<std::int32_t> maximumBlockSize { 0 };
};
