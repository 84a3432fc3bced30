#pragma once

// The samples and format of one loaded audio file: the format registry that opens files, the
// source samples, the files the user chose, and the format of the reader that was attached last.
// The loaded samples always cover whole blocks of the reading block size: the tail beyond the
// file's length is silent.
//
// Not synchronised: the owner replaces the samples only while nothing renders from them. Other
// threads that only ask how many samples the file holds read the count the owner published when
// it last finished replacing them (0 while a read fills them).

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class PluginAudioFileData
{
public:
    // Receives the fraction read so far (0..1) and answers false to cancel.
    using Progress = std::function<bool (double)>;

    PluginAudioFileData() = default;
    virtual ~PluginAudioFileData() = default;

    PluginAudioFileData (const PluginAudioFileData&) = delete;
    PluginAudioFileData& operator= (const PluginAudioFileData&) = delete;

    // Takes the reader's channel count, rate and layout, and length, or the reader's own length
    // when length is negative.
    void attachReader (juce::AudioFormatReader& reader, int length);

    // Whether the length the reader declares fits the sample buffer, which counts in int. A
    // compressed file's header can declare up to 2^36 samples whatever it holds; cut to int, such
    // a length would read a few samples as if they were the whole file, or a negative count.
    static bool hasLoadableLength (const juce::AudioFormatReader& reader) noexcept;

    // Reads lengthInSamples samples of every channel from firstSample on, in steps of blockSize,
    // asking progress before each step, and pads the buffer with silence to the next whole
    // block. A NaN or infinite sample is read as silence, so that nothing downstream (analysis,
    // playback, export) ever meets one. False for a block size or channel count below 1, a
    // negative length, a buffer that cannot be allocated (left empty), a failed read or a cancel
    // (the samples then hold what was read).
    bool readSamples (juce::AudioFormatReader& reader, int blockSize, juce::int64 firstSample, const Progress& progress);

    // The length of samples as the owner last published it, from any thread.
    int getPublishedSampleCount() const noexcept { return publishedSampleCount.load (std::memory_order_acquire); }

    // Publishes the length samples has now; the owner calls it whenever it has replaced them.
    void publishSampleCount() noexcept { publishedSampleCount.store (samples.getNumSamples(), std::memory_order_release); }

    // Publishes 0 while it lives and the length samples has when it ends: around a read that
    // fills them.
    class SampleFill
    {
    public:
        explicit SampleFill (PluginAudioFileData& data) noexcept : owner (data) { owner.publishedSampleCount.store (0); }
        ~SampleFill() { owner.publishSampleCount(); }

        SampleFill (const SampleFill&) = delete;
        SampleFill& operator= (const SampleFill&) = delete;

    private:
        PluginAudioFileData& owner;
    };

    // Sets every NaN or infinite sample of count samples from start, in every channel, to 0.
    static void silenceNonFinite (juce::AudioBuffer<float>& buffer, int start, int count) noexcept;

    // Whether audio of layout a can be heard on layout b: mono and stereo play on each other in
    // either direction, other layouts when they share a channel type. False when either is absent.
    static bool isLayoutCompatible (const std::optional<juce::AudioChannelSet>& a,
                                    const std::optional<juce::AudioChannelSet>& b);

    // The position of the first entry equal to value; -1 for a negative or absent value.
    static int indexOf (const std::vector<int>& list, int value);

    //==============================================================================================
    juce::AudioFormatManager formatManager;
    juce::AudioBuffer<float> samples;
    std::vector<juce::File> files;
    int numChannels = 0;
    int lengthInSamples = 0;
    double sampleRate = 0.0;
    std::optional<juce::AudioChannelSet> channelLayout;

private:
    std::atomic<int> publishedSampleCount { 0 };
};
