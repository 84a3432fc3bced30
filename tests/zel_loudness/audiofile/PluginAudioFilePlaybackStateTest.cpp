#include "audiofile/PluginAudioFilePlaybackState.h"

#include <gtest/gtest.h>

namespace
{
using Set = std::optional<juce::AudioChannelSet>;

juce::String describe (const Set& set)
{
    return set ? set->getDescription() : juce::String ("none");
}
} // namespace

TEST (PluginAudioFilePlaybackState, TheChannelMapFollowsTheTwoLayouts)
{
    struct Case
    {
        Set source;
        Set target;
        std::vector<int> map;
        bool direct;
    };

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto surround = juce::AudioChannelSet::create5point1();
    const auto lcr = juce::AudioChannelSet::createLCR();
    constexpr int silent = PluginAudioFilePlaybackState::silentChannel;
    constexpr int averaged = PluginAudioFilePlaybackState::averagedChannels;

    // 5.1 holds left, right, centre, LFE, left and right surround: the types pick left and right.
    const Case cases[] {
        { stereo, stereo, { 0, 1 }, true },
        { surround, surround, { 0, 1, 2, 3, 4, 5 }, true },
        { mono, stereo, { 0, 0 }, false },
        { stereo, mono, { averaged }, false },
        { surround, stereo, { 0, 1 }, false },
        { stereo, surround, { 0, 1, silent, silent, silent, silent }, false },
        { mono, lcr, { silent, silent, 0 }, false },
        { surround, mono, { 2 }, false },
        { juce::AudioChannelSet::discreteChannels (2), stereo, { silent, silent }, false },
        { std::nullopt, stereo, {}, false },
        { stereo, std::nullopt, {}, false },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (describe (test.source) + " on " + describe (test.target));
        PluginAudioFilePlaybackState state;
        state.buildChannelMap (test.target, test.source);

        EXPECT_EQ (state.channelMap, test.map);
        EXPECT_EQ (state.directOutput, test.direct);
    }
}

TEST (PluginAudioFilePlaybackState, PrepareKeepsTheLayoutAndRateAndDropsTheSourceBlock)
{
    PluginAudioFilePlaybackState state;
    state.engineScratch.setSize (2, 4096);
    state.channelMap = { 7 };
    state.directOutput = true;

    state.prepare (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), 44100.0);

    EXPECT_EQ (state.targetLayout, juce::AudioChannelSet::stereo());
    EXPECT_EQ (state.preparedSampleRate, 44100.0);
    EXPECT_EQ (state.engineScratch.getNumChannels(), 0);
    EXPECT_EQ (state.engineScratch.getNumSamples(), 0);
    EXPECT_EQ (state.channelMap, (std::vector<int> { 0, 0 }));
    EXPECT_FALSE (state.directOutput);

    state.prepare (std::nullopt, juce::AudioChannelSet::mono(), 48000.0);
    EXPECT_FALSE (state.targetLayout.has_value());
    EXPECT_TRUE (state.channelMap.empty());
}
