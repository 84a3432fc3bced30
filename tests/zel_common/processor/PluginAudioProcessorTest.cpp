#include "util/PluginHostKind.h"
#include "params/PluginParameterRanges.h"
#include "processor/PluginAudioProcessor.h"
#include "util/PluginPlaybackState.h"

#include "../params/RecordingParamsListener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
float expectedFloatDefault (int index)
{
    const auto& info = floatParameterInfo (index);
    return info.defaultKind == ParameterDefault::none ? 0.0f : info.defaultValue;
}

int expectedIntDefault (int index)
{
    const auto& info = intParameterInfo (index);
    return info.defaultKind == ParameterDefault::none ? 0 : info.defaultValue;
}

bool expectedBoolDefault (int index)
{
    const auto& info = boolParameterInfo (index);
    switch (info.defaultKind)
    {
        case ParameterDefault::none:
            return false;
        case ParameterDefault::hostDependent:
            return ! pluginRunsStandalone();
        case ParameterDefault::reset:
        case ParameterDefault::blockSizeGroup:
        default:
            return info.defaultValue;
    }
}

std::vector<std::string> declaredIds()
{
    std::vector<std::string> ids;
    ParameterRangeVisitor visitor;
    visitor.onFloat = [&] (int index, float, float, float, bool, float, bool) { ids.emplace_back (floatParameterId (index)); };
    visitor.onInt = [&] (int index, int, int, bool) { ids.emplace_back (intParameterId (index)); };
    visitor.onBool = [&] (int index, bool) { ids.emplace_back (boolParameterId (index)); };
    forEachParameterRange (visitor);
    return ids;
}

// Moves every host parameter of the processor away from its default.
void moveEveryParameter (PluginAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const float moved = parameter->getDefaultValue() > 0.5f ? 0.1f : 0.9f;
        parameter->setValueNotifyingHost (moved);
    }
}

class CountingHostListener : public juce::AudioProcessorParameter::Listener
{
public:
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override {}

    int changes = 0;
};
} // namespace

TEST (PluginAudioProcessor, AnswersTheHostNeutrally)
{
    PluginAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "ZELVantorin");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getProgramName (5), "Default");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.supportsDoublePrecisionProcessing());
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.hasEditor());
    EXPECT_EQ (processor.createEditor(), nullptr);

    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.mainInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);

    EXPECT_EQ (processor.width, 1024);
    EXPECT_EQ (processor.height, 576);
}

TEST (PluginAudioProcessor, HostParametersFollowTheDeclarationsWithCatalogueDefaults)
{
    PluginAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    const auto ids = declaredIds();

    ASSERT_EQ (static_cast<size_t> (parameters.size()), ids.size());
    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i])->paramID.toStdString(),
                   ids[static_cast<size_t> (i)]);

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        if (processor.getHostFloatParameter (i) != nullptr)
        {
            EXPECT_FLOAT_EQ (processor.getHostFloatDefault (i, NAN), expectedFloatDefault (i)) << floatParameterId (i);
        }
    }

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        if (processor.getHostIntParameter (i) != nullptr)
        {
            EXPECT_EQ (processor.getHostIntDefault (i, -1), expectedIntDefault (i)) << intParameterId (i);
        }
    }

    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
    {
        if (processor.getHostBoolParameter (i) != nullptr)
        {
            EXPECT_EQ (processor.getHostBoolDefault (i, ! expectedBoolDefault (i)), expectedBoolDefault (i))
                << boolParameterId (i);
        }
    }
}

TEST (PluginAudioProcessor, HostParametersCarryTheirAttributes)
{
    PluginAudioProcessor processor;

    EXPECT_EQ (processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2)->getCategory(),
               juce::AudioProcessorParameter::inputGain);
    EXPECT_EQ (processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2)->getCategory(),
               juce::AudioProcessorParameter::outputGain);

    auto* gainReduction = processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION);
    EXPECT_TRUE (PluginAudioParameterState::isMeterCategory (gainReduction->getCategory()));
    EXPECT_FALSE (gainReduction->isAutomatable());

    auto* dither = processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH);
    EXPECT_EQ (dither->getCategory(), juce::AudioProcessorParameter::genericParameter);
    EXPECT_FALSE (dither->isMetaParameter());
    EXPECT_EQ (dither->getLabel(), "");
    EXPECT_EQ (dither->getName (100), "Dither strength");

    EXPECT_TRUE (processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET)->isMetaParameter());
    EXPECT_TRUE (processor.getHostIntParameter (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS)->isMetaParameter());
    EXPECT_FALSE (processor.getHostIntParameter (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS)->isMetaParameter());
    EXPECT_FALSE (processor.getHostIntParameter (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS)->isAutomatable());

    // The declared ranges are the store's range overrides.
    float min = 0.0f, max = 0.0f, step = 0.0f;
    ASSERT_TRUE (processor.getParams().getFloatRange (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, min, max, step));
    EXPECT_EQ (min, 0.0f);
    EXPECT_EQ (max, 1.0f);
    EXPECT_EQ (step, 0.01f);
    EXPECT_FALSE (processor.getParams().getFloatRange (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, min, max, step));
}

TEST (PluginAudioProcessor, HostChangeWritesTheStoreOnceWithoutEcho)
{
    PluginAudioProcessor processor;
    RecordingParamsListener storeListener;
    CountingHostListener hostListener;
    processor.getParams().addListener (storeListener);

    auto* threshold = processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD);
    threshold->addListener (&hostListener);
    threshold->setValueNotifyingHost (threshold->convertTo0to1 (-12.341f));

    EXPECT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD), threshold->get());
    EXPECT_FLOAT_EQ (threshold->get(), -12.34f);
    ASSERT_EQ (storeListener.changes.size(), 1u);
    EXPECT_EQ (storeListener.changes[0].index, PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD);
    EXPECT_FALSE (storeListener.changes[0].internal);
    EXPECT_EQ (hostListener.changes, 1);

    auto* units = processor.getHostIntParameter (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS);
    units->setValueNotifyingHost (1.0f);
    EXPECT_EQ (processor.getParams().getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS), 2);

    auto* bypass = processor.getHostBoolParameter (PLUGIN_PARAM_BOOL_BYPASS);
    bypass->setValueNotifyingHost (0.7f);
    EXPECT_TRUE (processor.getParams().getBool (PLUGIN_PARAM_BOOL_BYPASS));

    // Numbers outside every map are ignored.
    processor.applyHostParameter (-1, 1.0f);
    processor.applyHostParameter (100000, 1.0f);
    EXPECT_EQ (storeListener.changes.size(), 3u);

    threshold->removeListener (&hostListener);
    processor.getParams().removeListener (storeListener);
}

TEST (PluginAudioProcessor, StateRoundTripRestoresEveryParameterAndTheEditorSize)
{
    PluginAudioProcessor source;
    moveEveryParameter (source);
    source.width = 800;
    source.height = 600;

    juce::MemoryBlock block;
    source.getStateInformation (block);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("ZELVantorin"));
    EXPECT_EQ (xml->getNumAttributes(), source.getParameters().size() + 2);

    PluginAudioProcessor restored;
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    EXPECT_EQ (restored.width, 800);
    EXPECT_EQ (restored.height, 600);

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        if (auto* parameter = source.getHostFloatParameter (i))
        {
            EXPECT_NE (parameter->get(), expectedFloatDefault (i)) << floatParameterId (i);
            EXPECT_EQ (restored.getHostFloatParameter (i)->get(), parameter->get()) << floatParameterId (i);
            EXPECT_EQ (restored.getParams().getFloat (i), source.getParams().getFloat (i)) << floatParameterId (i);
        }
    }

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        if (source.getHostIntParameter (i) != nullptr)
        {
            EXPECT_EQ (restored.getParams().getInt (i), source.getParams().getInt (i)) << intParameterId (i);
        }
    }

    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
    {
        if (source.getHostBoolParameter (i) != nullptr)
        {
            EXPECT_NE (source.getParams().getBool (i), expectedBoolDefault (i)) << boolParameterId (i);
            EXPECT_EQ (restored.getParams().getBool (i), source.getParams().getBool (i)) << boolParameterId (i);
        }
    }
}

TEST (PluginAudioProcessor, ZeroOrMissingEditorSizeKeepsTheCurrentOne)
{
    PluginAudioProcessor source;
    source.width = 700;
    source.height = 500;
    juce::MemoryBlock block;
    source.getStateInformation (block);

    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    xml->setAttribute ("editorWidth", 0);
    xml->removeAttribute ("editorHeight");
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);

    PluginAudioProcessor restored;
    restored.width = 900;
    restored.height = 450;
    restored.setStateInformation (edited.getData(), static_cast<int> (edited.getSize()));
    EXPECT_EQ (restored.width, 900);
    EXPECT_EQ (restored.height, 450);

    source.height = 0;
    juce::ValueTree tree ("ZELVantorin");
    source.writeEditorSize (tree);
    restored.readEditorSize (tree);
    EXPECT_EQ (restored.width, 700);
    EXPECT_EQ (restored.height, 450);
}

TEST (PluginAudioProcessor, UnreadableStateLeavesEditorSizeAndParameters)
{
    PluginAudioProcessor processor;
    processor.width = 333;
    processor.getParams().setFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, true, 0.5f);

    const char text[] = "not a state";
    processor.setStateInformation (text, static_cast<int> (sizeof (text)));

    EXPECT_EQ (processor.width, 333);
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.5f);
}

TEST (PluginPlaybackState, PlayingStates)
{
    struct Case
    {
        int state;
        bool playing, rendering;
    };

    PluginPlaybackState playback;
    EXPECT_EQ (playback.getPlaybackState(), 0);

    for (const auto& c : { Case { 0, false, false }, Case { 1, false, false }, Case { 2, true, false },
                           Case { 3, true, true }, Case { 4, false, false } })
    {
        playback.setPlaybackState (c.state);
        EXPECT_EQ (playback.getPlaybackState(), c.state);
        EXPECT_EQ (playback.isPlaying(), c.playing) << c.state;
        EXPECT_EQ (playback.isPlayingState3(), c.rendering) << c.state;
    }
}
