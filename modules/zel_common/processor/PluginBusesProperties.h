#pragma once

// The bus layout that the common processor base declares to the framework.

#include <juce_audio_processors/juce_audio_processors.h>

// The framework lets only processors name their bus description type; this opens the name to
// the function below, so that the description can be made before a processor exists.
class PluginBusesPropertiesAccess : public juce::AudioProcessor
{
public:
    using Description = juce::AudioProcessor::BusesProperties;

    PluginBusesPropertiesAccess() = delete;
};

using PluginBusesProperties = PluginBusesPropertiesAccess::Description;

// outputOnly: a single stereo output bus "Output". Otherwise a stereo input bus "Input" and a
// stereo output bus "Output", plus a stereo input bus "Sidechain" when withSidechain. Every bus
// is enabled by default.
PluginBusesProperties makeBusesProperties (bool outputOnly, bool withSidechain);
