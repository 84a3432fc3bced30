#pragma once

// A positionable source that plays another positionable source at another sample rate: the
// positions, lengths and blocks it deals in are output samples, while the wrapped source keeps
// working at its own rate. One StreamingResampler per channel converts while the rates differ;
// with equal rates blocks pass straight through.
//
// The output length is the source's length converted to the output rate (rounded); a render
// that is not looping yields exactly that many samples and then silence. Looping is left to the
// wrapped source, which is expected to wrap around by itself.
//
// Threads: every operation that changes the source holds the one mutex, so the source can be
// repositioned from the message thread while the audio thread pulls blocks; the wrapped source is
// called only with the mutex held, but for its length. getNextAudioBlock only tries the mutex:
// while another thread holds it the block is silent and the position does not move. The position
// and the length are read without the mutex (the audio thread asks for them in every block).
// prepareToPlay allocates; rendering allocates nothing.

#include "audiofile/StreamingResampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

class ResamplingPositionableAudioSource : public juce::PositionableAudioSource
{
public:
    // source is not owned; channelCount is raised to 1. The position and looping flag are taken
    // from the source.
    ResamplingPositionableAudioSource (juce::PositionableAudioSource* source, int channelCount, double sourceSampleRate);
    ~ResamplingPositionableAudioSource() override;

    // Prepares the source for blocks of at least 2048 source samples (enough for
    // samplesPerBlockExpected output samples) and, while the rates differ, the converters.
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Output positions; negative positions count as 0. Repositioning resets the converters.
    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;
    void setLooping (bool shouldLoop) override;

    // Repositions to a position given in source samples (negative counts as 0).
    void seekToInputPosition (juce::int64 sourcePosition);
    // The same without waiting: false, moving nothing, while another thread holds the mutex.
    bool trySeekToInputPosition (juce::int64 sourcePosition);

    // The source samples needed for the next n output samples after a reposition: n itself with
    // equal rates, otherwise the converters' input bound for output position n - 1, plus 1.
    juce::int64 getInputSamplesNeeded (juce::int64 n) const;

    // Position conversions, rounded half away from zero; identity while the output rate is not
    // above 0 or equals the source rate.
    juce::int64 toOutputSamples (juce::int64 sourceSamples) const noexcept;
    juce::int64 toSourceSamples (juce::int64 outputSamples) const noexcept;

    int getSourceBlockSize() const noexcept { return sourceBlockSize; }

private:
    struct ChannelResampler
    {
        ChannelResampler (double sourceRate, double outputRate, int maxInput) : resampler (sourceRate, outputRate, maxInput) {}

        StreamingResampler resampler;
        const double* pending = nullptr;
        int pendingIndex = 0;
        int pendingCount = 0;
    };

    // The caller holds the mutex.
    void resetConverters();
    void seekLocked (juce::int64 sourcePosition);
    int handOutPending (const juce::AudioSourceChannelInfo& info, int done, int want);
    void processNextSourceBlock (int want);
    bool convertsRates() const noexcept { return ! channelResamplers.empty(); }

    const double sourceRate;
    const int channelCount;
    mutable std::mutex mutex;
    juce::PositionableAudioSource* const source;
    std::deque<ChannelResampler> channelResamplers;
    juce::AudioBuffer<float> inputBlock;
    juce::AudioBuffer<double> conversionBlock;
    std::atomic<double> outputRate { 0.0 };
    int sourceBlockSize = 0;
    std::int64_t inputConsumed = 0;
    std::int64_t outputProduced = 0;
    std::atomic<std::int64_t> position { 0 };
    bool looping = false;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE (ResamplingPositionableAudioSource)
};
