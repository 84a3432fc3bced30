/*
 * Presents the whole source reader, from sample 0 to its end, and deletes it when destroyed.
 */
#include "dsp/WavLayoutReader.h"

WavLayoutReader::WavLayoutReader (juce::AudioFormatReader* sourceReader, const juce::AudioChannelSet& channelLayout)
    : juce::AudioSubsectionReader (sourceReader, 0, sourceReader->lengthInSamples, true),
      layout (channelLayout)
{
}
