/*
 * Swaps the file reader behind an emulated audio source, reads from it and restarts its counts,
 * holding readMutex whenever that state changes or is read here.
 */
#include "LoudnessARATest/ARATestAudioSourceHost.h"

#include <utility>

bool ARATestAudioSourceHost::open (juce::AudioFormatManager& formats, const juce::File& file)
{
    // The file is opened before the lock is taken, so reads in progress do not wait for it.
    std::unique_ptr<juce::AudioFormatReader> opened (formats.createReaderFor (file));

    // A loader may be reading through the previous reader right now.
    std::unique_ptr<juce::AudioFormatReader> previous;
    {
        // previous outlives this block, so the old reader is destroyed only after the mutex is
        // free.
        const std::lock_guard<std::mutex> lock (readMutex);
        previous = std::exchange (reader, std::move (opened));
        if (reader == nullptr)
            return false;

        channelLayout = reader->getChannelLayout();
        channelCount = static_cast<std::int32_t> (reader->numChannels);
        sampleCount = reader->lengthInSamples;
        sampleRate = reader->sampleRate;
    }
    return true;
}

bool ARATestAudioSourceHost::readSamples (juce::AudioBuffer<float>& buffer, int count)
{
    const std::lock_guard<std::mutex> lock (readMutex);
    return reader != nullptr && reader->read (&buffer, 0, count, 0, true, true);
}

void ARATestAudioSourceHost::restartReaderCounts()
{
    const std::lock_guard<std::mutex> lock (readMutex);
    // A new round no longer matches any reader's countedRound, so each reader's next read counts
    // as a new pass even where it continues.
    ++readerCountRound;
    readerCreateCount = 0;
    readPassCount = 0;
}
