/*
 * Turns a read into one call on a borrowed host reader, with the buffer list the host expects. The
 * pointer list and the spare buffer are members reused from read to read, so the lock is held for
 * the whole read and a second thread waits before it borrows anything.
 */
#include "ara/ARAHostSourceReader.h"

#include "ara/LoudnessARAAudioSource.h"

#include <algorithm>
#include <cstring>

ARAHostSourceReader::ARAHostSourceReader (LoudnessARAAudioSource& source)
    : juce::AudioFormatReader (nullptr, "ARAHostSource"), audioSourceTarget (source)
{
    sampleRate = source.getSampleRate();
    lengthInSamples = source.getSampleCount();
    numChannels = static_cast<unsigned int> (std::max (source.getChannelCount(), 0));
    bitsPerSample = 32;
    usesFloatingPointData = true;
    channelPointers.resize (numChannels);
}

bool ARAHostSourceReader::readSamples (int* const* destination, int destinationChannels, int destinationOffset,
                                       juce::int64 startSample, int sampleCount)
{
    if (destinationChannels < 1 || destination == nullptr || sampleCount < 1)
        return true;

    const std::lock_guard<std::mutex> lock (readerMutex);

    if (const auto loan = audioSourceTarget.borrowHostReader())
    {
        // The host fills one buffer per source channel, so each needs a valid pointer even if the
        // caller wants fewer. With 6 source channels and 2 wanted, channels 2 to 5 all go to the
        // spare buffer and overwrite one another.
        for (std::size_t channel = 0; channel < channelPointers.size(); ++channel)
        {
            if (channel < static_cast<std::size_t> (destinationChannels) && destination[channel] != nullptr)
            {
                channelPointers[channel] = reinterpret_cast<float*> (destination[channel]) + destinationOffset;
            }
            else
            {
                // The size is the same throughout the loop, so the buffer grows at most once here
                // and pointers already taken from it stay valid.
                if (spareChannelBuffer.size() < static_cast<std::size_t> (sampleCount))
                    spareChannelBuffer.resize (static_cast<std::size_t> (sampleCount));

                channelPointers[channel] = spareChannelBuffer.data();
            }
        }

        return loan.read (startSample, sampleCount, reinterpret_cast<void* const*> (channelPointers.data()));
    }

    for (int channel = 0; channel < destinationChannels; ++channel)
        if (destination[channel] != nullptr)
            std::memset (reinterpret_cast<float*> (destination[channel]) + destinationOffset, 0,
                         static_cast<std::size_t> (sampleCount) * sizeof (float));

    return false;
}
