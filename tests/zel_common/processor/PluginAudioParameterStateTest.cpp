#include "ExpectedJuceAssertions.h"
#include "processor/PluginAudioParameterState.h"
#include "processor/PluginAudioProcessor.h"

#include "../params/RecordingParamsListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

namespace
{
constexpr float noCentre = std::numeric_limits<float>::infinity();

// The product keeps gainChangeWrite out of the undo history and out of tree application.
class ExcludingProcessor : public PluginAudioProcessor
{
public:
    bool isExcludedFromUndo (int kind, int index) const override
    {
        return kind == 1 && (index == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || index == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE);
    }
};

class UndoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.setMillisecondClock ([this] { return now; });
    }

    // An edit as the editor's controls make it: through the host parameter, on the message thread.
    static void edit (juce::RangedAudioParameter& parameter, float plainValue)
    {
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
    }

    juce::AudioParameterFloat& floatParameter (int index)
    {
        auto* parameter = processor.getHostFloatParameter (index);
        EXPECT_NE (parameter, nullptr);
        return *parameter;
    }

    juce::StringArray steps() { return processor.getUndoManager().getUndoDescriptions(); }

    std::uint32_t now = 100000;
    ExcludingProcessor processor;
};

juce::MemoryBlock stateBlockOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
    return block;
}
} // namespace

//==============================================================================
TEST (CreateFloatRange, CentreLandsAtTheMiddleOfTheTravel)
{
    // Converting -1 asks for a value outside the range on purpose.
    const ExpectedJuceAssertions expected;

    const auto range = PluginAudioParameterState::createFloatRange (0.0f, 3000.0f, 0.01f, 400.0f, false);

    EXPECT_FLOAT_EQ (range.skew, std::log (0.5f) / std::log (400.0f / 3000.0f));
    EXPECT_NEAR (range.skew, 0.3440, 1.0e-4);
    EXPECT_FALSE (range.symmetricSkew);
    EXPECT_NEAR (range.convertTo0to1 (400.0f), 0.5f, 1.0e-6);
    EXPECT_NEAR (range.convertFrom0to1 (0.5f), 400.0f, 1.0e-3);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (1.0f), 3000.0f);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (-1.0f), 0.0f);
    EXPECT_FLOAT_EQ (range.snapToLegalValue (123.456f), 123.46f);
}

TEST (CreateFloatRange, SymmetricSkewWithoutCentre)
{
    const auto range = PluginAudioParameterState::createFloatRange (-24.0f, 24.0f, 0.01f, noCentre, true);

    EXPECT_EQ (range.skew, 0.5f);
    EXPECT_TRUE (range.symmetricSkew);
    EXPECT_FLOAT_EQ (range.convertTo0to1 (0.0f), 0.5f);
    EXPECT_FLOAT_EQ (range.convertTo0to1 (6.0f), 0.75f);
    EXPECT_FLOAT_EQ (range.convertTo0to1 (-6.0f), 0.25f);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.75f), 6.0f);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.25f), -6.0f);
    EXPECT_FLOAT_EQ (range.convertTo0to1 (100.0f), 1.0f);
}

TEST (CreateFloatRange, ExactDecimalStepsSnapToDecimalValues)
{
    const auto samples = PluginAudioParameterState::createFloatRange (32.0f, 2048.0f, 1.0f, noCentre, false);
    EXPECT_EQ (samples.snapToLegalValue (100.4f), 100.0f);
    EXPECT_EQ (samples.snapToLegalValue (100.5f), 101.0f);
    EXPECT_EQ (samples.snapToLegalValue (5000.0f), 2048.0f);
    EXPECT_EQ (samples.snapToLegalValue (-3.0f), 32.0f);
    EXPECT_EQ (samples.interval, 1.0f);

    // 624 single-precision steps of 0.01 from -70 would give the neighbouring float.
    const auto levels = PluginAudioParameterState::createFloatRange (-70.0f, 0.0f, 0.01f, noCentre, false);
    const float snapped = levels.snapToLegalValue (-63.76f);
    EXPECT_EQ (snapped, -63.76f);
    EXPECT_NE (snapped, -70.0f + 624.0f * 0.01f);
    EXPECT_EQ (levels.snapToLegalValue (-63.764f), -63.76f);
}

TEST (CreateFloatRange, OtherStepsKeepTheFrameworkBehaviour)
{
    const auto thirds = PluginAudioParameterState::createFloatRange (0.1f, 3.0f, 0.3f, noCentre, false);
    const juce::NormalisableRange<float> framework (0.1f, 3.0f, 0.3f);

    for (float v : { 0.0f, 0.26f, 1.0f, 2.2f, 2.95f, 4.0f })
        EXPECT_EQ (thirds.snapToLegalValue (v), framework.snapToLegalValue (v)) << v;

    const auto continuous = PluginAudioParameterState::createFloatRange (0.0f, 10.0f, 0.0f, noCentre, false);
    EXPECT_EQ (continuous.interval, 0.0f);
    EXPECT_EQ (continuous.snapToLegalValue (1.2345f), 1.2345f);
}

TEST (ApplyModeAndLatencyRanges, OverridesLatencyFloatsIntsAndBoolsOnly)
{
    PluginParams store;
    PluginAudioParameterState::applyModeAndLatencyRanges (store);

    store.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 20, false);
    EXPECT_EQ (store.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), 11);

    store.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 10.0f);
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), 32.0f);

    store.setFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, false, 5.0f);
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 5.0f);

    bool low = true, high = false;
    EXPECT_TRUE (store.getBoolRange (PLUGIN_PARAM_BOOL_BYPASS, low, high));
    EXPECT_FALSE (low);
    EXPECT_TRUE (high);

    int intLow = 0, intHigh = 0;
    EXPECT_FALSE (store.getIntRange (PLUGIN_PARAM_INT_TIMING_MODE_V3, intLow, intHigh)); // not declared
}

//==============================================================================
TEST_F (UndoTest, EditsWithinHalfASecondFormOneStep)
{
    auto& threshold = floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD);
    auto& dither = floatParameter (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH);

    edit (threshold, -1.0f);
    now += 300;
    edit (dither, 0.2f);
    now += 450;
    edit (dither, 0.25f);
    now += 500;
    edit (dither, 0.3f);
    EXPECT_EQ (steps(), juce::StringArray ("Limiter threshold (dBFS)"));

    now += 600;
    edit (dither, 0.4f);
    ASSERT_EQ (steps().size(), 2);
    EXPECT_EQ (steps()[0], "Dither strength");

    // Undo moves the host parameter and the store back.
    EXPECT_TRUE (processor.undo());
    EXPECT_FLOAT_EQ (dither.get(), 0.3f);
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.3f);
    EXPECT_EQ (steps().size(), 1);

    // After an undo the next edit starts a new step of its own name although it follows within
    // 500 ms.
    now += 100;
    edit (threshold, -2.0f);
    EXPECT_EQ (steps(), juce::StringArray ("Limiter threshold (dBFS)", "Limiter threshold (dBFS)"));
    EXPECT_FALSE (processor.redo());
}

TEST_F (UndoTest, RedoReappliesAndRestartsGrouping)
{
    auto& dither = floatParameter (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH);
    edit (dither, 0.2f);
    now += 1000;
    edit (dither, 0.6f);

    ASSERT_TRUE (processor.undo());
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.2f);
    ASSERT_TRUE (processor.redo());
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.6f);
    EXPECT_EQ (steps().size(), 2);

    now += 10;
    edit (floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_CEILING), -1.0f);
    ASSERT_EQ (steps().size(), 3);
    EXPECT_EQ (steps()[0], "Limiter ceiling (dBFS)");
}

TEST_F (UndoTest, UndoingTheFirstEditRestoresThePreviousValue)
{
    auto& threshold = floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD);
    edit (threshold, -5.0f);
    ASSERT_TRUE (processor.undo());
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD), -0.3f);

    // Also for a parameter that a restored state did not name.
    juce::ValueTree saved ("ZELVantorin");
    saved.setProperty ("ditherStrength", 0.8, nullptr);
    const auto block = stateBlockOf (saved);
    processor.readState (block.getData(), static_cast<int> (block.getSize()));

    now += 1000;
    edit (threshold, -6.0f);
    ASSERT_TRUE (processor.undo());
    EXPECT_FLOAT_EQ (threshold.get(), -0.3f);
}

TEST_F (UndoTest, NothingToUndoOrRedoAnswersFalse)
{
    EXPECT_FALSE (processor.undo());
    EXPECT_FALSE (processor.redo());
}

TEST_F (UndoTest, InternalStoreChangesReachTheHostWithoutUndoStep)
{
    auto& dither = floatParameter (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH);
    auto* bypass = processor.getHostBoolParameter (PLUGIN_PARAM_BOOL_BYPASS);
    auto* units = processor.getHostIntParameter (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS);

    processor.getParams().setFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, true, 0.7f);
    processor.getParams().setBool (PLUGIN_PARAM_BOOL_BYPASS, true, true);
    processor.getParams().setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 2, true);

    EXPECT_FLOAT_EQ (dither.get(), 0.7f);
    EXPECT_TRUE (bypass->get());
    EXPECT_EQ (units->get(), 2);
    EXPECT_TRUE (steps().isEmpty());

    // The same change made for the user on the message thread is undoable.
    processor.getParams().setFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, false, 0.1f);
    EXPECT_FLOAT_EQ (dither.get(), 0.1f);
    EXPECT_EQ (steps().size(), 1);
}

TEST_F (UndoTest, GestureSourceMarksHostChangesInternal)
{
    RecordingParamsListener listener;
    processor.getParams().addListener (listener);

    {
        const PluginAudioParameterState::ScopedGestureSource silent (processor, true);
        edit (floatParameter (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.3f);

        {
            const PluginAudioParameterState::ScopedGestureSource cleared (processor, false);
            edit (floatParameter (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.4f);
        }

        edit (floatParameter (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.5f);
    }

    ASSERT_EQ (listener.changes.size(), 3u);
    EXPECT_TRUE (listener.changes[0].internal);
    EXPECT_FALSE (listener.changes[1].internal);
    EXPECT_TRUE (listener.changes[2].internal);
    EXPECT_EQ (steps().size(), 1);

    processor.getParams().removeListener (listener);
}

TEST_F (UndoTest, AutomationFromAnotherThreadIsNeverUndoable)
{
    auto& dither = floatParameter (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH);
    RecordingParamsListener listener;
    processor.getParams().addListener (listener);

    {
        // A gesture mark on the message thread does not reach the other thread.
        const PluginAudioParameterState::ScopedGestureSource silent (processor, true);
        std::thread automation ([&] { edit (dither, 0.9f); });
        automation.join();
    }

    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.9f);
    ASSERT_EQ (listener.changes.size(), 1u);
    EXPECT_FALSE (listener.changes[0].internal);
    EXPECT_TRUE (steps().isEmpty());

    processor.getParams().removeListener (listener);
}

TEST_F (UndoTest, ExcludedAndMeterParametersAreNeverRecordedOrAppliedFromTheTree)
{
    auto& gainChangeWrite = floatParameter (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE);
    auto& gainReduction = floatParameter (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION);

    edit (gainChangeWrite, 1.0f);
    edit (gainReduction, -6.0f);
    EXPECT_TRUE (steps().isEmpty());

    const float before = gainChangeWrite.get();
    EXPECT_TRUE (processor.applyTreeProperty ("gainChangeWrite", 0.0));
    EXPECT_EQ (gainChangeWrite.get(), before);

    EXPECT_TRUE (processor.applyTreeProperty ("ditherStrength", 0.5));
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.5f);
    EXPECT_TRUE (steps().isEmpty()); // applied from the tree, not a new user change
    EXPECT_FALSE (processor.applyTreeProperty ("noSuchParameter", 1));
}

TEST_F (UndoTest, TreeValuesAreSnappedAndClamped)
{
    EXPECT_TRUE (processor.applyTreeProperty ("ditherStrength", 0.123456));
    EXPECT_FLOAT_EQ (floatParameter (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH).get(), 0.12f);

    EXPECT_TRUE (processor.applyTreeProperty ("loudnessTypeV2", 99));
    EXPECT_EQ (processor.getParams().getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2),
               intParameterInfo (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2).hostMax);

    const float current = floatParameter (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH).get();
    EXPECT_TRUE (processor.applyTreeProperty ("ditherStrength", juce::var()));
    EXPECT_EQ (floatParameter (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH).get(), current);

    EXPECT_TRUE (processor.applyTreeProperty ("bypass", true));
    EXPECT_TRUE (processor.getParams().getBool (PLUGIN_PARAM_BOOL_BYPASS));
}

TEST_F (UndoTest, ReadStateOfAnotherTypeChangesNothing)
{
    edit (floatParameter (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.3f);

    juce::ValueTree other ("SomethingElse");
    other.setProperty ("ditherStrength", 0.9, nullptr);
    const auto block = stateBlockOf (other);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.3f);
    EXPECT_EQ (steps().size(), 1);
    EXPECT_EQ (processor.getStateTree().getType().toString(), "ZELVantorin");
}

TEST_F (UndoTest, ReadStateAppliesEveryPropertyAndClearsTheHistory)
{
    edit (floatParameter (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.3f);

    juce::ValueTree saved ("ZELVantorin");
    saved.setProperty ("ditherStrength", 0.8, nullptr);
    saved.setProperty ("bypass", true, nullptr);
    saved.setProperty ("blockSizeUnits", 2, nullptr);
    saved.setProperty ("editorWidth", 640, nullptr);
    const auto block = stateBlockOf (saved);
    processor.readState (block.getData(), static_cast<int> (block.getSize()));

    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.8f);
    EXPECT_TRUE (processor.getParams().getBool (PLUGIN_PARAM_BOOL_BYPASS));
    EXPECT_EQ (processor.getParams().getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS), 2);
    EXPECT_TRUE (steps().isEmpty());

    // Grouping restarts with the new tree.
    now += 10;
    edit (floatParameter (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD), -3.0f);
    EXPECT_EQ (steps(), juce::StringArray ("Limiter threshold (dBFS)"));
}

// The host saves on a thread of its own while the user edits: the recording of each edit and the
// save take turns on the tree and the undo history, which ThreadSanitizer sees overlap otherwise,
// and what the host saves last holds the last edit.
TEST_F (UndoTest, ASaveOnTheHostsThreadAndTheRecordingOfEditsTakeTurns)
{
    auto& dither = floatParameter (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH);
    std::atomic<int> saves { 0 };
    std::atomic<bool> editing { true };
    juce::MemoryBlock last;
    std::thread host ([&]
                      {
                          while (editing.load() || saves.load() < 2)
                          {
                              processor.getStateInformation (last);
                              saves.fetch_add (1);
                          }

                          processor.getStateInformation (last);
                      });

    while (saves.load() < 1)
        std::this_thread::yield();

    for (int i = 0; i < 100; ++i)
    {
        now += 1000;
        edit (dither, i % 2 == 0 ? 0.25f : 0.75f);
    }

    editing.store (false);
    host.join();
    EXPECT_FALSE (steps().isEmpty());

    ExcludingProcessor restored;
    ASSERT_TRUE (restored.readState (last.getData(), static_cast<int> (last.getSize())));
    EXPECT_FLOAT_EQ (restored.getParams().getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.75f);
}

// The host's save on its own thread can come between an edit's new value and its listeners (the
// framework sets the one, then tells the other): the save writes the new value into the tree, and
// the recording that follows must still make the step from the value before.
TEST_F (UndoTest, AnEditTheHostSavesBeforeItIsRecordedIsStillOneStep)
{
    auto& dither = floatParameter (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH);
    auto& plain = static_cast<juce::AudioProcessorParameter&> (dither);
    const float before = dither.get();
    const float normalised = dither.convertTo0to1 (before == 0.25f ? 0.75f : 0.25f);
    const float edited = dither.convertFrom0to1 (normalised);

    plain.setValue (normalised);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    dither.sendValueChangedMessageToListeners (normalised);

    EXPECT_EQ (steps().size(), 1);
    ExcludingProcessor restored;
    ASSERT_TRUE (restored.readState (saved.getData(), static_cast<int> (saved.getSize())));
    EXPECT_FLOAT_EQ (restored.getParams().getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), edited);

    ASSERT_TRUE (processor.undo());
    EXPECT_FLOAT_EQ (dither.get(), before);
    ASSERT_TRUE (processor.redo());
    EXPECT_FLOAT_EQ (dither.get(), edited);

    // A value the save wrote that no edit follows (automation, a push) makes no step later: the
    // next edit steps from the saved value.
    now += 1000;
    processor.getUndoManager().clearUndoHistory();
    plain.setValue (dither.convertTo0to1 (before));
    processor.getStateInformation (saved);
    now += 1000;
    edit (dither, edited);
    ASSERT_TRUE (processor.undo());
    EXPECT_FLOAT_EQ (dither.get(), before);
}

TEST_F (UndoTest, UnreadableStateIsIgnored)
{
    edit (floatParameter (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.3f);

    juce::MemoryBlock good;
    processor.getStateInformation (good);

    juce::MemoryBlock garbage;
    juce::Random random (42);
    for (int i = 0; i < 256; ++i)
    {
        const auto byte = static_cast<juce::uint8> (random.nextInt (256));
        garbage.append (&byte, 1);
    }

    juce::MemoryBlock hugeLength ("VC2!\xff\xff\xff\x7f<ZEL", 12);

    // The good state behind a document type, which the framework's parser would take (its
    // entities expanded anew at each reference).
    const auto declaring = "<!DOCTYPE a [ <!ENTITY e \"1\"> ]>"
                           + juce::AudioProcessor::getXmlFromBinary (good.getData(), static_cast<int> (good.getSize()))
                                 ->toString (juce::XmlElement::TextFormat().withoutHeader());
    juce::MemoryOutputStream declared;
    declared.writeInt (0x21324356);
    declared.writeInt (static_cast<int> (declaring.getNumBytesAsUTF8()) + 1);
    declared << declaring;
    declared.writeByte (0);

    struct Case
    {
        const void* data;
        int size;
    };

    for (const auto& c : { Case { good.getData(), static_cast<int> (good.getSize()) / 2 },
                           Case { garbage.getData(), static_cast<int> (garbage.getSize()) },
                           Case { hugeLength.getData(), static_cast<int> (hugeLength.getSize()) },
                           Case { declared.getData(), static_cast<int> (declared.getDataSize()) },
                           Case { good.getData(), 8 }, Case { nullptr, 0 }, Case { good.getData(), -5 } })
    {
        processor.setStateInformation (c.data, c.size);
        EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.3f);
        EXPECT_EQ (steps().size(), 1);
    }
}

//==============================================================================
TEST (HostParameterBridge, DefaultsAndMissingParameters)
{
    PluginAudioProcessor processor;
    auto* dither = processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH);
    *dither = 0.75f;

    EXPECT_FLOAT_EQ (processor.getHostFloatDefault (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, -1.0f), 0.04f);
    EXPECT_EQ (processor.getHostFloatDefault (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, 7.0f), 7.0f);
    EXPECT_EQ (processor.getHostIntDefault (PLUGIN_PARAM_INT_TIMING_MODE_V3, -3), -3);
    EXPECT_EQ (processor.getHostBoolDefault (PLUGIN_PARAM_BOOL_SIDECHAIN, true), true);
    EXPECT_EQ (processor.getHostBoolDefault (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, false), true); // plug-in default

    EXPECT_FALSE (processor.setHostInt (PLUGIN_PARAM_INT_TIMING_MODE_V3, 1, false));
    EXPECT_FALSE (processor.setHostFloat (-1, false, 1.0f));
    EXPECT_FALSE (processor.setHostBool (PLUGIN_PARAM_BOOL_COUNT, true, false));
    EXPECT_TRUE (processor.setHostFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, true, 0.333f));
    EXPECT_FLOAT_EQ (dither->get(), 0.33f); // snapped to the step

    // Numbers of another kind read as -1.
    const int ditherNumber = dither->getParameterIndex();
    EXPECT_EQ (processor.hostToFloatIndex (ditherNumber), PLUGIN_PARAM_FLOAT_DITHER_STRENGTH);
    EXPECT_EQ (processor.hostToIntIndex (ditherNumber), -1);
    EXPECT_EQ (processor.hostToBoolIndex (ditherNumber), -1);
    EXPECT_EQ (processor.hostToFloatIndex (100000), -1);
}
