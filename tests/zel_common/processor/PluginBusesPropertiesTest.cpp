#include "processor/PluginBusesProperties.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using BusList = decltype (PluginBusesProperties::inputLayouts);

std::vector<juce::String> namesOfStereoEnabledBuses (const BusList& buses)
{
    std::vector<juce::String> names;

    for (const auto& bus : buses)
    {
        EXPECT_EQ (bus.defaultLayout, juce::AudioChannelSet::stereo()) << bus.busName;
        EXPECT_TRUE (bus.isActivatedByDefault) << bus.busName;
        names.push_back (bus.busName);
    }

    return names;
}
} // namespace

TEST (PluginBusesProperties, LayoutFollowsOutputOnlyAndSidechain)
{
    struct Case
    {
        bool outputOnly, withSidechain;
        std::vector<juce::String> inputs, outputs;
    };

    const Case cases[] = {
        { false, false, { "Input" }, { "Output" } },
        { false, true, { "Input", "Sidechain" }, { "Output" } },
        { true, false, {}, { "Output" } },
        { true, true, {}, { "Output" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "outputOnly " << c.outputOnly << ", withSidechain " << c.withSidechain);
        const auto buses = makeBusesProperties (c.outputOnly, c.withSidechain);
        EXPECT_EQ (namesOfStereoEnabledBuses (buses.inputLayouts), c.inputs);
        EXPECT_EQ (namesOfStereoEnabledBuses (buses.outputLayouts), c.outputs);
    }
}
