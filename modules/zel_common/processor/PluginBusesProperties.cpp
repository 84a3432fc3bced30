#include "processor/PluginBusesProperties.h"

PluginBusesProperties makeBusesProperties (bool outputOnly, bool withSidechain)
{
    const auto stereo = juce::AudioChannelSet::stereo();

    if (outputOnly)
        return PluginBusesProperties().withOutput ("Output", stereo, true);

    auto buses = PluginBusesProperties().withInput ("Input", stereo, true).withOutput ("Output", stereo, true);

    if (withSidechain)
        buses = buses.withInput ("Sidechain", stereo, true);

    return buses;
}
