#pragma once

// The host's side of a test clip's audio source: the opened test file, the counts of the readers
// handed out for it, and the switches through which a test makes host reads slow, failing or
// made without samples access. Its address is the audio source's host ref. Loaders read while a
// test flips the switches, so those are atomics; every host read of one source holds readMutex,
// and so does open when it swaps the file reader.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class ARATestAudioSourceHost
{
public:
    // Opens the file as the source's audio. A file no format reads leaves the source without a
    // reader (and its figures as they were) and answers false.
    bool open (juce::AudioFormatManager& formats, const juce::File& file);

    // The source's first sampleCount samples, straight from the file; false without a file.
    bool readSamples (juce::AudioBuffer<float>& buffer, int sampleCount);

    // Starts counting afresh: the readers created and the read passes from now on.
    void restartReaderCounts();

    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioChannelSet channelLayout;
    std::int32_t channelCount = 0;
    std::int64_t sampleCount = 0;
    double sampleRate = 0.0;
    std::atomic<std::int32_t> readerCreateCount { 0 };
    std::atomic<std::int32_t> liveReaderCount { 0 };
    // The passes over the source since restartReaderCounts: a read that does not go on where its
    // reader's previous read in this round ended starts one. A plug-in may make its host readers
    // ahead of its reads (inside a management call, as the host demands) and lend them from job to
    // job, so a pass is what one reader of its own, made for one job, reads.
    std::atomic<std::int32_t> readPassCount { 0 };
    std::int32_t readerCountRound = 0; // under readMutex
    // A delay every host read waits before it reads; 0 for none.
    std::atomic<std::int32_t> readDelayMs { 0 };
    // Host reads deliver silence and report failure.
    std::atomic<bool> failReads { false };
    // Samples access is withdrawn: reader creations and reads are counted in callsWithoutAccess.
    std::atomic<bool> accessWithdrawn { false };
    std::atomic<std::int32_t> callsWithoutAccess { 0 };
    std::mutex readMutex;
};
