/*
 * Prepares a stream for a layout pair and a rate, and works out which source channel feeds each
 * output. The map is rebuilt from nothing each time, so no entry of an earlier pair survives.
 */
#include "audiofile/PluginAudioFilePlaybackState.h"

void PluginAudioFilePlaybackState::prepare (const std::optional<juce::AudioChannelSet>& target,
                                            const std::optional<juce::AudioChannelSet>& source, double rate)
{
    targetLayout = target;
    preparedSampleRate = rate;

    if (engineScratch.getNumChannels() > 0 || engineScratch.getNumSamples() > 0)
        engineScratch = juce::AudioBuffer<float>();

    buildChannelMap (target, source);
}

void PluginAudioFilePlaybackState::buildChannelMap (const std::optional<juce::AudioChannelSet>& target,
                                                    const std::optional<juce::AudioChannelSet>& source)
{
    channelMap.clear();
    directOutput = false;

    if (! target.has_value() || ! source.has_value())
        return;

    const auto outputs = target->size();
    // One entry per output, silent until a branch below fills it in.
    channelMap.resize (static_cast<std::size_t> (outputs), silentChannel);

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    if (*source == *target)
    {
        for (int i = 0; i < outputs; ++i)
            channelMap[static_cast<std::size_t> (i)] = i;

        directOutput = true;
    }
    else if (*source == mono && *target == stereo)
    {
        channelMap = { 0, 0 };
    }
    else if (*source == stereo && *target == mono)
    {
        channelMap = { averagedChannels };
    }
    else
    {
        // JUCE gives -1 for a type the source lacks, which equals silentChannel. A stereo source
        // on a 5.1 target thus gives 0, 1 and four times -1.
        for (int i = 0; i < outputs; ++i)
            channelMap[static_cast<std::size_t> (i)] = source->getChannelIndexForType (target->getTypeOfChannel (i));
    }
}
