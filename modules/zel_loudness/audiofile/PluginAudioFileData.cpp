#include "audiofile/PluginAudioFileData.h"

#include "util/PluginPrefault.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

void PluginAudioFileData::attachReader (juce::AudioFormatReader& reader, int length)
{
    numChannels = static_cast<int> (reader.numChannels);
    sampleRate = reader.sampleRate;
    lengthInSamples = length >= 0 ? length : static_cast<int> (reader.lengthInSamples);
    channelLayout = reader.getChannelLayout();
}

bool PluginAudioFileData::hasLoadableLength (const juce::AudioFormatReader& reader) noexcept
{
    return reader.lengthInSamples >= 0 && reader.lengthInSamples <= std::numeric_limits<int>::max();
}

bool PluginAudioFileData::readSamples (juce::AudioFormatReader& reader, int blockSize, juce::int64 firstSample,
                                       const Progress& progress)
{
    if (blockSize <= 0 || numChannels <= 0 || lengthInSamples < 0)
        return false;

    // The buffer gets its padded length at once: lengthening it after the read would copy the
    // whole recording into a second allocation.
    const auto blocks = (static_cast<juce::int64> (lengthInSamples) + blockSize - 1) / blockSize;
    const auto padded = static_cast<int> (std::min<juce::int64> (blocks * blockSize, std::numeric_limits<int>::max()));
    const SampleFill fill (*this);

    try
    {
        samples.setSize (numChannels, std::max (padded, lengthInSamples), false, false, false);
    }
    catch (const std::bad_alloc&)
    {
        samples = juce::AudioBuffer<float>();
        return false;
    }

    // A fresh buffer's first writes are page faults, on a virtual machine more than half of the
    // read: its pages come in on a thread of their own, ahead of the read. The channels lie one
    // after another in one block, so it is cut per channel (on page boundaries) and populated
    // channel beside channel, as the read fills them.
    const auto [data, bytes] = PluginPrefault::channelBlock (samples);
    const PluginPrefault prefault (PluginPrefault::split (data, bytes, samples.getNumChannels()));

    for (juce::int64 offset = 0; offset < lengthInSamples; offset += blockSize)
    {
        if (progress && ! progress (static_cast<double> (offset) / static_cast<double> (lengthInSamples)))
            return false;

        const auto start = static_cast<int> (offset);
        const auto count = std::min (blockSize, lengthInSamples - start);

        if (! reader.read (&samples, start, count, firstSample + offset, true, true))
            return false;

        silenceNonFinite (samples, start, count);
    }

    if (samples.getNumSamples() > lengthInSamples)
        samples.clear (lengthInSamples, samples.getNumSamples() - lengthInSamples);

    return true;
}

void PluginAudioFileData::silenceNonFinite (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    if (start < 0 || count <= 0 || start > buffer.getNumSamples() - count)
        return;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel, start);

        // An exponent of all ones is NaN or infinity; the test on the bits vectorises.
        for (int i = 0; i < count; ++i)
        {
            std::uint32_t bits = 0;
            std::memcpy (&bits, samples + i, sizeof (bits));
            if ((bits & 0x7f800000u) == 0x7f800000u)
                samples[i] = 0.0f;
        }
    }
}

bool PluginAudioFileData::isLayoutCompatible (const std::optional<juce::AudioChannelSet>& a,
                                              const std::optional<juce::AudioChannelSet>& b)
{
    if (! a.has_value() || ! b.has_value())
        return false;

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    if ((*a == mono && *b == stereo) || (*a == stereo && *b == mono))
        return true;

    for (const auto type : a->getChannelTypes())
        if (b->getChannelIndexForType (type) >= 0)
            return true;

    return false;
}

int PluginAudioFileData::indexOf (const std::vector<int>& list, int value)
{
    if (value < 0)
        return -1;

    const auto found = std::find (list.begin(), list.end(), value);
    return found == list.end() ? -1 : static_cast<int> (found - list.begin());
}
