// What an ARA build does outside the ARA render path: it has no sidechain switch, not even when an
// older project's state turns it on, and a processor no host bound to ARA plays silence.

#include "LoudnessARATest/ARATestExpect.h"
#include "LoudnessARATest/LoudnessARATest.h"

#include "engine/Loudness.h"
#include "engine/LoudnessStateSerializationCommon.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "params/PluginParameterSupport.h"

void LoudnessARATest::runARASidechainUnavailableTest()
{
    // The switch is looked up in the set of supported parameters, so this fails as soon as an ARA
    // build lists it, before any state is involved.
    ARA_TEST_EXPECT (! PluginParameterSupport::isBoolSupported (PLUGIN_PARAM_BOOL_SIDECHAIN), "an ARA build registers no sidechain switch");

    Loudness loudness;
    auto tree = LoudnessStateSerializationCommon (&loudness).writeParameterState (0);
    // The state comes from a fresh engine and has this one property forced on afterwards, so the
    // rest of the tree is what this build writes itself.
    tree.setProperty (boolParameterId (PLUGIN_PARAM_BOOL_SIDECHAIN), true, nullptr);
    LoudnessStateSerializationCommon (&loudness).readParameters (tree, true);
    ARA_TEST_EXPECT (! loudness.getBool (PLUGIN_PARAM_BOOL_SIDECHAIN), "a project saved with the sidechain on restores without it");
}

void LoudnessARATest::runARAUnboundSilenceTest()
{
    // No bind call follows the construction, which is the condition under test.
    LoudnessAudioProcessor processor ("ZELTest");
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    // The fixed seed gives the same noise in every run.
    juce::Random random (1);
    float peak = 0.0f;
    for (int block = 0; block < 64; ++block)
    {
        // Processing works in place, so the buffer is refilled with noise before each block;
        // silence then has to come from the processor and cannot be left over from the block
        // before.
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (channel, i, random.nextFloat() - 0.5f);
        processor.processBlock (buffer, midi);
        if (! buffer.hasBeenCleared() && buffer.getNumChannels() > 0)
            peak = std::max (peak, buffer.getMagnitude (0, 512));
    }
    processor.releaseResources();

    // With no channels the peak would stay at zero without a sample having been looked at, hence
    // the channel check beside it.
    ARA_TEST_EXPECT (processor.getLoudnessPlaybackRenderer() == nullptr && buffer.getNumChannels() > 0 && peak == 0.0f,
                     "an ARA build without ARA plays silence: peak=" + std::to_string (static_cast<double> (peak)));
}
