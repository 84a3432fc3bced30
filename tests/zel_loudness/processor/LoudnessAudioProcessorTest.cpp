// The product's processor: construction, the block entry's decisions, bus layouts, preparation,
// programs and the host parameter bridge with its look-ahead ranges and gain-change publishing.
#include "MutexHeldElsewhere.h"
#include "AllocationCounter.h"
#include "ScopedTempFolder.h"
#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessPresetStore.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "processor/LoudnessAudioProcessor.h"
#include "standalone/PluginStateFile.h"
#include "QuietProgress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};
        return info;
    }

    bool present = true;
    PositionInfo info;
};

struct EngineEvents : LoudnessListener
{
    void stateChanged() override { ++state; }
    void parametersReloaded() override { ++reloaded; }
    void analysisChanged() override { ++analysis; }

    int state = 0;
    int reloaded = 0;
    int analysis = 0;
};

// Counts the callbacks one host parameter sends to its listeners.
struct ParameterCallbacks : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++count; }
    void parameterGestureChanged (int, bool) override {}

    int count = 0;
};

class ProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override { processor = std::make_unique<LoudnessAudioProcessor> ("ZELTest"); }

    Loudness& engine() { return processor->getLoudnessDefault(); }

    template <typename Sample>
    static juce::AudioBuffer<Sample> noise (int channels, int samples)
    {
        juce::AudioBuffer<Sample> buffer (channels, samples);
        juce::Random random (7);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, static_cast<Sample> (random.nextFloat() - 0.5f));
        return buffer;
    }

    template <typename Sample>
    static bool isSilent (const juce::AudioBuffer<Sample>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (buffer.getSample (c, i) != Sample (0))
                    return false;
        return true;
    }

    std::unique_ptr<LoudnessAudioProcessor> processor;
    juce::MidiBuffer midi;
};
} // namespace

//==================================================================================================
TEST_F (ProcessorTest, ConstructionLeavesTheDefaultEngineCurrentAndNothingToUndo)
{
    EXPECT_EQ (processor->getLoudness(), &processor->getLoudnessDefault());
    EXPECT_EQ (&processor->getParams(), static_cast<PluginParams*> (&engine()));
    ASSERT_NE (processor->getAudioFile(), nullptr);
    EXPECT_FALSE (processor->getAudioFile()->isOpen());
    EXPECT_EQ (processor->getStateTree().getType().toString(), "ZELTest");
    EXPECT_FALSE (processor->getUndoManager().canUndo());
}

// A host saving on a thread of its own between an edit's new value and its listeners: the edit
// is still the user's undo step, and the save holds it.
TEST_F (ProcessorTest, AnEditTheHostSavesBeforeItIsRecordedCanStillBeUndone)
{
    auto* gain = processor->getHostFloatParameter (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2);
    ASSERT_NE (gain, nullptr);
    const float before = gain->get();
    const float normalised = gain->convertTo0to1 (before == -3.0f ? -4.0f : -3.0f);
    const float edited = gain->convertFrom0to1 (normalised);

    static_cast<juce::AudioProcessorParameter&> (*gain).setValue (normalised);
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    gain->sendValueChangedMessageToListeners (normalised);
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2), edited);

    ASSERT_TRUE (processor->getUndoManager().canUndo());
    processor->getUndoManager().undo();
    EXPECT_FLOAT_EQ (gain->get(), before);

    LoudnessAudioProcessor restored ("ZELTest");
    restored.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_FLOAT_EQ (restored.getLoudnessDefault().getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2), edited);
}

TEST_F (ProcessorTest, CreationEntryBuildsAProcessorUnderTheCodeName)
{
    EXPECT_EQ (LoudnessAudioProcessor::productNameFactory (nullptr), nullptr);

    std::unique_ptr<juce::AudioProcessor> created (LoudnessAudioProcessor::createLoudnessProcessor());
    auto* product = dynamic_cast<LoudnessAudioProcessor*> (created.get());
    ASSERT_NE (product, nullptr);
    EXPECT_EQ (product->getStateTree().getType().toString(), "ZELVantorin");
}

TEST_F (ProcessorTest, DetachingLeavesBothListenerListsOfTheEngine)
{
    auto& listeners = engine().getListeners();
    auto* bpm = processor->getHostFloatParameter (PLUGIN_PARAM_FLOAT_BPM);
    ASSERT_NE (bpm, nullptr);

    const auto attached = listeners.size();
    processor->detachEngineObservers();
    EXPECT_EQ (listeners.size(), attached - 1);

    // Nor does a parameter change reach the host any more.
    const float before = bpm->get();
    engine().setFloat (PLUGIN_PARAM_FLOAT_BPM, false, before + 10.0f);
    EXPECT_FLOAT_EQ (bpm->get(), before);

    processor->attachEngineObservers();
    EXPECT_EQ (listeners.size(), attached);
    engine().setFloat (PLUGIN_PARAM_FLOAT_BPM, false, before + 20.0f);
    EXPECT_FLOAT_EQ (bpm->get(), before + 20.0f);
}

//==================================================================================================
TEST_F (ProcessorTest, AcceptsOnlyEqualNonEmptyMainLayouts)
{
    struct Case
    {
        juce::AudioChannelSet in, out;
        bool supported;
    };

    const Case cases[] {
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false },
        { juce::AudioChannelSet::disabled(), juce::AudioChannelSet::disabled(), false },
        { juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor->isBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

//==================================================================================================
TEST_F (ProcessorTest, WithoutAFileEveryEntryIsSilentAndNothingPlays)
{
    FakePlayHead head;
    processor->setPlayHead (&head);
    processor->prepareToPlay (48000.0, 256);

    struct Case
    {
        bool doublePrecision, bypassed, hostPlaying, offline;
    };

    const Case cases[] {
        { false, false, false, false }, { false, true, false, false }, { false, false, true, false },
        { false, true, true, true },    { true, false, false, false }, { true, true, false, false },
        { true, false, true, false },   { true, true, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "double " << c.doublePrecision << " bypassed " << c.bypassed << " playing "
                                         << c.hostPlaying << " offline " << c.offline);
        head.info.setIsPlaying (c.hostPlaying);
        head.info.setTimeInSamples (c.hostPlaying ? juce::Optional<juce::int64> (4096) : juce::nullopt);
        processor->setNonRealtime (c.offline);
        engine().setPlaybackState (3);

        if (c.doublePrecision)
        {
            auto block = noise<double> (2, 256);
            c.bypassed ? processor->processBlockBypassed (block, midi) : processor->processBlock (block, midi);
            EXPECT_TRUE (isSilent (block));
        }
        else
        {
            auto block = noise<float> (2, 256);
            c.bypassed ? processor->processBlockBypassed (block, midi) : processor->processBlock (block, midi);
            EXPECT_TRUE (isSilent (block));
        }

        EXPECT_EQ (engine().getPlaybackState(), 0);
    }

    processor->setPlayHead (nullptr);
}

TEST_F (ProcessorTest, TempoFollowsTheHostOnlyWhenAskedAndGiven)
{
    struct Case
    {
        bool hostBpm;
        bool hostGivesTempo;
        float expected;
    };

    const float bpm = 123.0f;
    const Case cases[] { { true, true, 90.0f }, { true, false, bpm }, { false, true, bpm } };

    FakePlayHead head;
    processor->setPlayHead (&head);
    engine().setFloat (PLUGIN_PARAM_FLOAT_BPM, false, bpm);

    for (const auto& c : cases)
    {
        engine().setBool (PLUGIN_PARAM_BOOL_HOST_BPM, c.hostBpm, false);
        head.info.setBpm (c.hostGivesTempo ? juce::Optional<double> (90.0) : juce::nullopt);
        engine().setTempo (1.0f);

        juce::AudioBuffer<float> block (2, 64);
        processor->processBlock (block, midi);
        EXPECT_FLOAT_EQ (engine().getTempo(), c.expected) << "hostBPM " << c.hostBpm << " tempo " << c.hostGivesTempo;
    }

    // Without a play head at all the tempo parameter stands.
    processor->setPlayHead (nullptr);
    engine().setTempo (1.0f);
    juce::AudioBuffer<float> block (2, 64);
    processor->processBlock (block, midi);
    EXPECT_FLOAT_EQ (engine().getTempo(), bpm);
}

TEST_F (ProcessorTest, AHeldRenderMutexGivesSilenceWithoutWaiting)
{
    processor->prepareToPlay (48000.0, 128);
    processor->setNonRealtime (true);

    MutexHeldElsewhere<std::recursive_mutex> held (processor->getRenderMutex());

    // Would block forever on a blocking lock; the try-lock returns at once.
    for (int block = 0; block < 4; ++block)
    {
        auto buffer = noise<float> (2, 128);
        processor->processBlock (buffer, midi);
        EXPECT_TRUE (isSilent (buffer));
    }

    held.release();
}

TEST_F (ProcessorTest, ABlockAllocatesNothingOncePrepared)
{
    processor->prepareToPlay (48000.0, 512);
    auto floats = noise<float> (2, 512);
    auto doubles = noise<double> (2, 512);
    processor->processBlock (floats, midi);
    processor->processBlock (doubles, midi);

    const ScopedAllocationCounter counter;
    for (int block = 0; block < 8; ++block)
    {
        processor->processBlock (floats, midi);
        processor->processBlockBypassed (doubles, midi);
    }
    EXPECT_EQ (counter.count(), 0u);
}

//==================================================================================================
TEST_F (ProcessorTest, PreparationSizesTheEngineAndTheScratchAndReleaseFreesIt)
{
    EngineEvents events;
    engine().addListener (&events);

    processor->prepareToPlay (44100.0, 512);

    EXPECT_EQ (engine().getMaximumBlockSize(), 512);
    EXPECT_EQ (engine().getSrcChannelCount(), 2);
    EXPECT_EQ (engine().getDstChannelCount(), 2);
    EXPECT_FLOAT_EQ (engine().getSampleRate(), 44100.0f);
    ASSERT_TRUE (engine().getChannelSet().has_value());
    EXPECT_EQ (*engine().getChannelSet(), juce::AudioChannelSet::stereo());
    EXPECT_GE (events.reloaded, 1);
    EXPECT_GE (events.analysis, 1);

    // The larger of the input channels (main and sidechain) and the output channels.
    EXPECT_EQ (processor->getScratchBuffer().getNumChannels(), 4);
    EXPECT_EQ (processor->getScratchBuffer().getNumSamples(), 512);

    processor->releaseResources();
    EXPECT_EQ (processor->getScratchBuffer().getNumChannels(), 0);
    EXPECT_EQ (processor->getScratchBuffer().getNumSamples(), 0);

    engine().removeListener (&events);
}

//==================================================================================================
TEST_F (ProcessorTest, ProgramsAreTheStoresPresets)
{
    auto& store = LoudnessPresetStore::instance();
    ASSERT_GT (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getNumPrograms(), store.getNumPrograms());

    for (int i = 0; i < processor->getNumPrograms(); ++i)
        EXPECT_EQ (processor->getProgramName (i), store.getProgramName (i));

    EXPECT_EQ (processor->getCurrentProgram(), 0);
}

TEST_F (ProcessorTest, FullResetProgramRestoresDefaultsAndNotifiesOnce)
{
    int fullReset = -1;
    for (int i = 0; i < processor->getNumPrograms(); ++i)
        if (processor->getProgramName (i) == "Full Reset")
            fullReset = i;
    ASSERT_NE (fullReset, -1);

    const float defaultBpm = processor->getHostFloatDefault (PLUGIN_PARAM_FLOAT_BPM, engine().getFloat (PLUGIN_PARAM_FLOAT_BPM));
    engine().setFloat (PLUGIN_PARAM_FLOAT_BPM, false, defaultBpm + 17.0f);

    EngineEvents events;
    engine().addListener (&events);
    processor->setCurrentProgram (fullReset);
    engine().removeListener (&events);

    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_BPM), defaultBpm);
    EXPECT_EQ (events.analysis, 1);
}

// A host's program change selects the theme its preset names only while visuals load with
// presets; the user's colours stay otherwise.
TEST_F (ProcessorTest, ProgramChangesApplyTheThemeHintOnlyWhileVisualsLoad)
{
    auto& store = LoudnessPresetStore::instance();
    const auto presets = store.getList (PRESET_TYPE_PRESET);

    int program = -1;
    for (int i = 1; i < presets.size() && program < 0; ++i)
        if (presets[i]["themeNameHint"].toString().isNotEmpty())
            program = i;
    ASSERT_GE (program, 0);
    const auto theme = store.findTheme (presets[program]["themeNameHint"].toString());

    const auto colours = [this]
    {
        std::vector<float> values;
        for (int i = 0; i < 12; ++i)
            values.push_back (engine().getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + i));
        return values;
    };
    std::vector<float> themed;
    for (int i = 0; i < 12; ++i)
        themed.push_back (static_cast<float> (theme["parametersFloat"][floatParameterId (PLUGIN_PARAM_FLOAT_SOURCE_R + i)]));

    const bool visualsBefore = LoudnessGlobals::getLoadPresetVisuals();
    for (const bool visuals : { false, true })
    {
        LoudnessGlobals::setLoadPresetVisuals (visuals);
        for (int i = 0; i < 12; ++i)
            engine().setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + i, false, 0.5f);
        const auto before = colours();

        processor->setCurrentProgram (program);

        if (visuals)
        {
            EXPECT_EQ (colours(), themed);
        }
        else
        {
            // The preset-load keep rules leave the first colour channel out of the visual group,
            // so a preset may set it; the theme's other channels must not arrive.
            const auto after = colours();
            EXPECT_EQ (std::vector<float> (after.begin() + 1, after.end()),
                       std::vector<float> (before.begin() + 1, before.end()));
        }
        EXPECT_EQ (processor->getCurrentProgram(), program) << visuals;
    }
    LoudnessGlobals::setLoadPresetVisuals (visualsBefore);
}

//==================================================================================================
TEST_F (ProcessorTest, HostValuesAreRoundedTheStoresWay)
{
    // An int whose range spans a power of two, so that the halves are exact normalised values.
    juce::AudioParameterInt* intParameter = nullptr;
    int intIndex = -1;
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT && intParameter == nullptr; ++i)
        if (auto* p = processor->getHostIntParameter (i))
            if (const int span = p->getRange().getLength(); span >= 4 && (span & (span - 1)) == 0)
                intParameter = p, intIndex = i;
    ASSERT_NE (intParameter, nullptr);

    const float start = static_cast<float> (intParameter->getRange().getStart());
    const float span = static_cast<float> (intParameter->getRange().getLength());

    struct IntCase
    {
        float plain;
        int stored;
    };

    for (const auto& c : { IntCase { 2.5f, 2 }, IntCase { 3.5f, 4 }, IntCase { 1.5f, 2 }, IntCase { 3.25f, 3 } })
    {
        intParameter->setValueNotifyingHost ((c.plain - 0.0f) / span);
        EXPECT_EQ (engine().getInt (intIndex), static_cast<int> (start) + c.stored) << c.plain;
    }

    juce::AudioParameterBool* boolParameter = nullptr;
    int boolIndex = -1;
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT && boolParameter == nullptr; ++i)
        if (auto* p = processor->getHostBoolParameter (i); p != nullptr && p->isAutomatable())
            boolParameter = p, boolIndex = i;
    ASSERT_NE (boolParameter, nullptr);

    struct BoolCase
    {
        float value;
        bool stored;
    };

    for (const auto& c : { BoolCase { 1.0f, true }, BoolCase { 0.49f, false }, BoolCase { 0.5f, true },
                           BoolCase { 0.0f, false } })
    {
        boolParameter->setValueNotifyingHost (c.value);
        EXPECT_EQ (engine().getBool (boolIndex), c.stored) << c.value;
    }
}

TEST_F (ProcessorTest, OnlyGainReductionAndGainChangeWriteAreOutputs)
{
    for (int kind = 0; kind < 3; ++kind)
        for (int index = 0; index < PLUGIN_PARAM_FLOAT_COUNT; ++index)
            EXPECT_EQ (LoudnessAudioProcessor::isOutputParameter (kind, index),
                       kind == 1 && (index == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || index == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE))
                << kind << " " << index;
}

TEST_F (ProcessorTest, HostChangesOfOutputsAndMetersDoNotNotifyTheEngine)
{
    EngineEvents events;
    engine().addListener (&events);

    for (int hostIndex = 0; hostIndex < processor->getParameters().size(); ++hostIndex)
    {
        auto* parameter = processor->getParameters()[hostIndex];
        const int f = processor->hostToFloatIndex (hostIndex);
        const bool quiet = PluginAudioParameterState::isMeterCategory (parameter->getCategory())
                           || LoudnessAudioProcessor::isOutputParameter (1, f);

        if (! quiet && f != PLUGIN_PARAM_FLOAT_BPM)
            continue;

        events.reloaded = 0;
        processor->hostParameterChanged (hostIndex, parameter->getValue());
        EXPECT_EQ (events.reloaded, quiet ? 0 : 1) << parameter->getName (100);
    }

    engine().removeListener (&events);
}

TEST_F (ProcessorTest, AnEngineEditPushedToTheHostIsNoHostEdit)
{
    EngineEvents events;
    engine().addListener (&events);

    processor->detachEngineObservers();
    engine().setFloat (PLUGIN_PARAM_FLOAT_BPM, false, 101.0f);
    const int withoutProcessor = events.reloaded;
    processor->attachEngineObservers();

    events.reloaded = 0;
    engine().setFloat (PLUGIN_PARAM_FLOAT_BPM, false, 102.0f);
    EXPECT_EQ (events.reloaded, withoutProcessor);

    // The same value arriving from the host is a host edit.
    auto* bpm = processor->getHostFloatParameter (PLUGIN_PARAM_FLOAT_BPM);
    events.reloaded = 0;
    bpm->setValueNotifyingHost (bpm->convertTo0to1 (103.0f));
    EXPECT_EQ (events.reloaded, withoutProcessor + 1);

    engine().removeListener (&events);
}

TEST_F (ProcessorTest, SyncPushesLatencyParametersFirst)
{
    struct Order : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int hostIndex, float) override { indices.push_back (hostIndex); }
        void parameterGestureChanged (int, bool) override {}
        std::vector<int> indices;
    } order;

    for (auto* parameter : processor->getParameters())
        parameter->addListener (&order);

    processor->syncHostParametersGuarded (juce::ValueTree());

    for (auto* parameter : processor->getParameters())
        parameter->removeListener (&order);

    auto isLatency = [this] (int hostIndex)
    {
        if (const int f = processor->hostToFloatIndex (hostIndex); f != -1)
            return engine().floatAffectsLatency (f);
        if (const int i = processor->hostToIntIndex (hostIndex); i != -1)
            return engine().intAffectsLatency (i);
        return engine().boolAffectsLatency (processor->hostToBoolIndex (hostIndex));
    };

    // Every host parameter the bridge knows is pushed once, the latency group before the rest.
    int declared = 0;
    for (int h = 0; h < processor->getParameters().size(); ++h)
        if (processor->hostToFloatIndex (h) != -1 || processor->hostToIntIndex (h) != -1 || processor->hostToBoolIndex (h) != -1)
            ++declared;
    EXPECT_EQ (static_cast<int> (order.indices.size()), declared);

    bool seenOther = false;
    int latencyCount = 0;
    for (const int hostIndex : order.indices)
    {
        const bool latency = isLatency (hostIndex);
        latencyCount += latency ? 1 : 0;
        EXPECT_FALSE (latency && seenOther) << processor->getParameters()[hostIndex]->getName (100);
        seenOther = seenOther || ! latency;
    }
    EXPECT_GT (latencyCount, 0);
}

//==================================================================================================
class LookaheadRangeTest : public ProcessorTest
{
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        processor->prepareWithBlockSize (512, 48000.0);
        engine().setInt (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 1, false);
        setBudgetMs (10.0f);
        processor->handleUpdateNowIfNeeded();
    }

    void setBudgetMs (float ms) { engine().setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, ms); }

    juce::AudioParameterFloat& host (int index)
    {
        auto* parameter = processor->getHostFloatParameter (index);
        EXPECT_NE (parameter, nullptr) << index;
        return *parameter;
    }
};

TEST_F (LookaheadRangeTest, RangesFollowTheBudgetWithTheLimiterCappedAt40ms)
{
    ASSERT_NE (processor->getHostFloatParameter (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS), nullptr);
    ASSERT_NE (processor->getHostFloatParameter (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2), nullptr);
    ASSERT_NE (processor->getHostFloatParameter (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS), nullptr);

    struct Case
    {
        float budgetMs, lookahead, limiter;
    };

    for (const auto& c : { Case { 20.0f, 20.0f, 20.0f }, Case { 60.0f, 60.0f, 40.0f }, Case { 15.0f, 15.0f, 15.0f } })
    {
        setBudgetMs (c.budgetMs);
        SCOPED_TRACE (c.budgetMs);

        float min = 0.0f, max = 0.0f, step = 0.0f;
        ASSERT_TRUE (engine().getFloatRange (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, min, max, step));
        EXPECT_NEAR (min, -c.lookahead, 1.0e-3f);
        EXPECT_NEAR (max, c.lookahead, 1.0e-3f);

        ASSERT_TRUE (engine().getFloatRange (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, min, max, step));
        EXPECT_FLOAT_EQ (min, 0.0f);
        EXPECT_NEAR (max, c.limiter, 1.0e-3f);

        // The engine clamps to its range.
        engine().setFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, false, 1000.0f);
        EXPECT_NEAR (engine().getFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS), c.limiter, 1.0e-3f);

        // The host's positions map through the declared ranges whatever the budget.
        const auto& v2 = host (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2).range;
        EXPECT_FLOAT_EQ (v2.start, -4000.0f);
        EXPECT_FLOAT_EQ (v2.end, 4000.0f);
        const auto& limiter = host (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS).range;
        EXPECT_FLOAT_EQ (limiter.start, 0.0f);
        EXPECT_FLOAT_EQ (limiter.end, 40.0f);
    }
}

TEST_F (LookaheadRangeTest, AMovedRangeRefreshesOnceAndMovesNoHostPosition)
{
    engine().setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, 5.0f);
    processor->handleUpdateNowIfNeeded();

    // The framework's plug-in wrappers hear the processor's parameter changes and gestures; the
    // budget's own change reaches them, the look-ahead floats' must not.
    struct HostCallbacks : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { note (index); }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { note (index); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { note (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void note (int index)
        {
            for (const int lookahead : { PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2,
                                         PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS })
                if (auto* parameter = owner->getHostFloatParameter (lookahead); parameter != nullptr && parameter->getParameterIndex() == index)
                    ++count;
        }
        LoudnessAudioProcessor* owner = nullptr;
        int count = 0;
    } hostCallbacks;
    hostCallbacks.owner = processor.get();
    processor->addListener (&hostCallbacks);

    ParameterCallbacks callbacks;
    auto& v2 = host (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2);
    v2.addListener (&callbacks);
    const auto& asHostSees = static_cast<const juce::AudioProcessorParameter&> (v2);
    const float position = asHostSees.getValue();

    setBudgetMs (20.0f);
    setBudgetMs (30.0f);

    // Plain value and position kept: one refresh of the editors is due.
    EXPECT_FLOAT_EQ (v2.get(), 5.0f);
    EXPECT_FLOAT_EQ (asHostSees.getValue(), position);
    EXPECT_TRUE (processor->isRangeUpdatePending());
    EXPECT_TRUE (processor->isUpdatePending());

    processor->handleUpdateNowIfNeeded();
    EXPECT_FALSE (processor->isRangeUpdatePending());
    EXPECT_FALSE (processor->isUpdatePending());

    // A range that moves is no edit: neither the host nor the parameter's listeners hear of it,
    // and the engine value stays.
    EXPECT_EQ (hostCallbacks.count, 0);
    EXPECT_EQ (callbacks.count, 0);
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2), 5.0f);
    v2.removeListener (&callbacks);
    processor->removeListener (&hostCallbacks);
}

TEST_F (LookaheadRangeTest, ASameBudgetSchedulesNoRefresh)
{
    engine().setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, 5.0f);
    processor->updateLookaheadRanges();
    EXPECT_FALSE (processor->isRangeUpdatePending());
}

//==================================================================================================
TEST_F (ProcessorTest, GainChangeWriteReturnsToZero)
{
    auto* parameter = processor->getHostFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE);
    if (parameter == nullptr)
        GTEST_SKIP() << "gainChangeWrite is not declared to this host";

    auto& feature = processor->getGainChangeFeature();
    EXPECT_TRUE (feature.isChecking());

    feature.publishGainChange (0.5f);
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE), 0.5f);
    EXPECT_FLOAT_EQ (parameter->get(), 0.5f);

    juce::AudioBuffer<float> block (2, 64);
    processor->processBlock (block, midi);
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE), 0.0f);
    EXPECT_FLOAT_EQ (parameter->get(), 0.0f);

    struct Case
    {
        float value, afterTick;
    };

    for (const auto& c : { Case { 0.5f, 0.0f }, Case { -0.25f, 0.0f }, Case { 0.0005f, 0.0005f } })
    {
        engine().setFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE, false, c.value);
        feature.timerCallback();
        EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE), c.afterTick) << c.value;
        EXPECT_FALSE (feature.hasPendingValue());
    }
}

//==================================================================================================
// With a file open: the block entry renders only when asked to (offline or while the default
// stream plays) and only when it can take the render lock at once.
class ProcessorWithFileTest : public ProcessorTest
{
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        processor->getAudioFile()->progressReceiver = &receiver;
        processor->prepareToPlay (48000.0, 512);
    }

    juce::File writeSine (const juce::String& name, int channels, double seconds)
    {
        const auto file = folder.file (name);
        std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), 48000.0, static_cast<unsigned int> (channels), 24, {}, 0));
        EXPECT_NE (writer, nullptr);
        stream.release();

        const int length = static_cast<int> (seconds * 48000.0);
        juce::AudioBuffer<float> samples (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                samples.setSample (c, i, 0.25f * std::sin (0.05f * static_cast<float> (i)));
        writer->writeFromAudioSampleBuffer (samples, 0, length);
        return file;
    }

    void open (const juce::File& file)
    {
        processor->openAudioFiles (juce::StringArray (file.getFullPathName()));
        ASSERT_EQ (processor->getAudioFile()->getState(), AUDIO_FILE_STATE_LOADED);
    }

    ScopedTempFolder folder { "processor" };
    PluginProgressWindow::Receiver receiver = quietProgressReceiver();
};

TEST_F (ProcessorWithFileTest, PlaybackStateFollowsTheFileAndTheRenderRequest)
{
    open (writeSine ("sine.wav", 2, 1.0));

    struct Case
    {
        bool offline;
        int state;
        bool mayRender;
    };

    for (const auto& c : { Case { false, 2, false }, Case { true, 3, true }, Case { false, 2, false } })
    {
        processor->setNonRealtime (c.offline);

        bool anySound = false;
        for (int block = 0; block < 16; ++block)
        {
            auto buffer = noise<float> (2, 512);
            processor->processBlock (buffer, midi);
            anySound = anySound || ! isSilent (buffer);
        }

        EXPECT_EQ (engine().getPlaybackState(), c.state) << "offline " << c.offline;
        if (! c.mayRender)
            EXPECT_FALSE (anySound) << "a stopped real-time stream must not reach the output";
    }

    processor->closeCurrentAudioFile();
    EXPECT_FALSE (processor->getAudioFile()->isOpen());
    auto buffer = noise<float> (2, 512);
    processor->processBlock (buffer, midi);
    EXPECT_EQ (engine().getPlaybackState(), 0);
    EXPECT_TRUE (isSilent (buffer));
}

TEST_F (ProcessorWithFileTest, APreparationThatRunsOutOfMemoryStaysInsideAndLeavesSilenceUntilTheNextOne)
{
    const auto played = [this]
    {
        bool sound = false;
        for (int block = 0; block < 8; ++block)
        {
            auto buffer = noise<float> (2, 512);
            processor->processBlock (buffer, midi);
            sound = sound || ! isSilent (buffer);
        }
        return sound;
    };

    // Without a file the engine prepares itself, and a long history asks for some megabytes,
    // which the ceiling refuses; the framework's own buffers stay below it (they must: the
    // framework does not survive a refused one). A minute's history fits under it, and then the
    // meters' states are what it refuses: a meter without its state reads nothing, so that
    // preparation fails just the same.
    //
    // The thread sanitizer's shadow of the next preparation's stores for twenty minutes (5 GB)
    // grew the process past 16 GB, and the out-of-memory killer ended it: built with it, the
    // long history is five minutes, still far beyond the ceiling.
#if defined(__SANITIZE_THREAD__)
    constexpr float longHistoryMinutes = 5.0f;
#else
    constexpr float longHistoryMinutes = 20.0f;
#endif
    const auto sine = writeSine ("sine.wav", 2, 1.0);

    for (const float historyMinutes : { longHistoryMinutes, 1.0f })
    {
        SCOPED_TRACE (historyMinutes);
        processor->closeCurrentAudioFile();
        processor->setNonRealtime (false);
        engine().setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 2, false);
        engine().setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, false, historyMinutes);
        {
            const ScopedAllocationCeiling exhausted (std::size_t { 2 } << 20);
            // A new rate sizes every time-based store anew.
            EXPECT_NO_THROW (processor->prepareToPlay (96000.0, 1024));
            ASSERT_GT (exhausted.largest(), std::size_t { 2 } << 20) << "the preparation was refused storage";
        }

        open (sine);
        processor->setNonRealtime (true);
        EXPECT_FALSE (played()) << "a half-prepared processor plays nothing";

        processor->prepareToPlay (48000.0, 1024);
        EXPECT_TRUE (played());
    }
}

TEST_F (ProcessorWithFileTest, ABusyRenderLockSilencesARequestedRender)
{
    open (writeSine ("sine.wav", 2, 1.0));
    processor->setNonRealtime (true);

    MutexHeldElsewhere<std::recursive_mutex> held (processor->getRenderMutex());

    for (int block = 0; block < 16; ++block)
    {
        auto floats = noise<float> (2, 512);
        processor->processBlock (floats, midi);
        EXPECT_TRUE (isSilent (floats));

        auto doubles = noise<double> (2, 512);
        processor->processBlock (doubles, midi);
        EXPECT_TRUE (isSilent (doubles));
    }

    held.release();

    // Once the lock is free the same request renders the file.
    bool anySound = false;
    for (int block = 0; block < 16 && ! anySound; ++block)
    {
        auto floats = noise<float> (2, 512);
        processor->processBlock (floats, midi);
        anySound = ! isSilent (floats);
    }
    EXPECT_TRUE (anySound);
}

TEST_F (ProcessorWithFileTest, AWiderDoubleBlockGrowsTheScratchOnce)
{
    open (writeSine ("sine.wav", 2, 1.0));
    processor->setNonRealtime (true);
    const int prepared = processor->getScratchBuffer().getNumChannels();
    ASSERT_GE (prepared, 2);

    juce::AudioBuffer<double> block (prepared + 1, 512);
    processor->processBlock (block, midi);
    EXPECT_EQ (processor->getScratchBuffer().getNumChannels(), prepared + 1);

    const ScopedAllocationCounter counter;
    for (int i = 0; i < 4; ++i)
        processor->processBlock (block, midi);
    EXPECT_EQ (counter.count(), 0u);
}

TEST_F (ProcessorWithFileTest, AnUnreadablePathLeavesTheFileClosedAndTellsTheListeners)
{
    const auto text = folder.file ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio at all"));

    // The failed job shows its error and waits for Cancel: the user presses it once an error
    // (a status that is not a progress text ending in " ...") is shown.
    juce::String status;
    receiver.setStatusMessage = [&status] (const juce::String& text) { status = text; };
    receiver.threadShouldExit = [&status] { return status.isNotEmpty() && ! status.endsWith (" ..."); };

    EngineEvents events;
    engine().addListener (&events);
    processor->openAudioFiles (juce::StringArray (text.getFullPathName()));
    engine().removeListener (&events);

    EXPECT_FALSE (processor->getAudioFile()->isOpen());
    EXPECT_FALSE (status.isEmpty());
    EXPECT_GE (events.reloaded, 1);
    EXPECT_GE (events.analysis, 1);
}

TEST_F (ProcessorWithFileTest, ClosingWithNothingOpenTellsNobody)
{
    EngineEvents events;
    engine().addListener (&events);
    processor->closeCurrentAudioFile();
    engine().removeListener (&events);

    EXPECT_EQ (events.state, 0);
    EXPECT_EQ (events.reloaded, 0);
    EXPECT_EQ (events.analysis, 0);
}

//==================================================================================================
// Playback follows the device and the engine's layout

// A new device rate arrives through prepareToPlay while a file plays: the default playback is
// prepared for it (with a converter while the rates differ) and keeps sounding, instead of
// staying silent for a rate it was never prepared for.
TEST_F (ProcessorWithFileTest, ARateChangeKeepsTheFilePlaying)
{
    open (writeSine ("sine.wav", 2, 2.0));
    auto& state = processor->getPlaybackStateDefault();
    processor->getAudioFile()->startPlayback (state);

    struct Case
    {
        double rate;
        bool converted;
    };

    for (const auto& c : { Case { 44100.0, true }, Case { 96000.0, true }, Case { 48000.0, false } })
    {
        SCOPED_TRACE (c.rate);
        processor->prepareToPlay (c.rate, 512);
        EXPECT_EQ (state.preparedSampleRate, c.rate);
        EXPECT_EQ (state.getConverter() != nullptr, c.converted);

        bool anySound = false;
        for (int block = 0; block < 16; ++block)
        {
            auto buffer = noise<float> (2, 512);
            processor->processBlock (buffer, midi);
            anySound = anySound || ! isSilent (buffer);
        }
        EXPECT_TRUE (anySound);
    }
}

// A change of the engine's layout re-prepares the default playback for it: the channel map
// follows, without waiting for the audio thread.
TEST_F (ProcessorWithFileTest, AnEngineLayoutChangeRepreparesTheDefaultPlayback)
{
    open (writeSine ("sine.wav", 2, 1.0));
    auto& state = processor->getPlaybackStateDefault();

    struct Case
    {
        juce::AudioChannelSet layout;
        bool direct;
        std::vector<int> map;
    };

    const Case cases[] {
        { juce::AudioChannelSet::mono(), false, { PluginAudioFilePlaybackState::averagedChannels } },
        { juce::AudioChannelSet::stereo(), true, { 0, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.layout.getDescription());
        engine().setChannelSet (c.layout);
        ASSERT_TRUE (state.targetLayout.has_value());
        EXPECT_EQ (*state.targetLayout, c.layout);
        EXPECT_EQ (state.directOutput, c.direct);
        EXPECT_EQ (state.channelMap, c.map);
    }
}

//==================================================================================================
// Buses

// The plug-in declares a stereo sidechain input beside the main buses; the main buses alone
// decide which layouts are accepted, with or without it.
TEST_F (ProcessorTest, DeclaresAStereoSidechainBesideTheMainBuses)
{
    ASSERT_EQ (processor->getBusCount (true), 2);
    ASSERT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (processor->getBus (true, 1)->isEnabled());
    EXPECT_EQ (processor->getChannelCountOfBus (true, 1), 2);
    EXPECT_EQ (processor->getTotalNumInputChannels(), 4);

    struct Case
    {
        juce::AudioChannelSet in, sidechain, out;
        bool supported;
    };

    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();
    const Case cases[] {
        { stereo, stereo, stereo, true },
        { mono, stereo, mono, true },
        { stereo, juce::AudioChannelSet::disabled(), stereo, true },
        { mono, stereo, stereo, false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.inputBuses.add (c.sidechain);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor->isBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " + " << c.sidechain.getDescription() << " -> " << c.out.getDescription();
    }
}

// The host hands the sidechain channels in the same buffer: the file still plays on the main
// output channels, and nothing allocates.
TEST_F (ProcessorWithFileTest, AFileRendersIntoABufferThatCarriesTheSidechain)
{
    open (writeSine ("sine.wav", 2, 1.0));
    processor->getAudioFile()->startPlayback (processor->getPlaybackStateDefault());

    auto buffer = noise<float> (processor->getTotalNumInputChannels(), 512);
    ASSERT_EQ (buffer.getNumChannels(), 4);
    processor->processBlock (buffer, midi);

    const ScopedAllocationCounter counter;
    float loudest[2] {};

    for (int block = 0; block < 16; ++block)
    {
        processor->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            loudest[c] = std::max (loudest[c], buffer.getMagnitude (c, 0, 512));
    }

    EXPECT_EQ (counter.count(), 0u);
    EXPECT_GT (loudest[0], 0.1f);
    EXPECT_GT (loudest[1], 0.1f);
}

//==================================================================================================
// Host parameters that change the latency

// The latency-deferred parameters (floats 0 to 3, int 0, bool 2) change the engine's latency:
// a host write of one of them is dropped, while the same kind of write to any other parameter
// reaches the engine.
TEST_F (ProcessorTest, HostWritesOfLatencyDeferredParametersAreDropped)
{
    auto& store = engine();

    struct Case
    {
        juce::RangedAudioParameter* parameter;
        bool deferred;
        std::function<float()> value;
    };

    const Case cases[] {
        { processor->getHostFloatParameter (0), store.floatLatencyDeferred (0), [&] { return store.getFloat (0); } },
        { processor->getHostFloatParameter (1), store.floatLatencyDeferred (1), [&] { return store.getFloat (1); } },
        { processor->getHostFloatParameter (2), store.floatLatencyDeferred (2), [&] { return store.getFloat (2); } },
        { processor->getHostFloatParameter (3), store.floatLatencyDeferred (3), [&] { return store.getFloat (3); } },
        { processor->getHostIntParameter (0), store.intLatencyDeferred (0),
          [&] { return static_cast<float> (store.getInt (0)); } },
        { processor->getHostBoolParameter (2), store.boolLatencyDeferred (2),
          [&] { return store.getBool (2) ? 1.0f : 0.0f; } },
    };

    for (const auto& c : cases)
    {
        ASSERT_NE (c.parameter, nullptr);
        SCOPED_TRACE (c.parameter->getParameterID());
        EXPECT_TRUE (c.deferred);

        const float before = c.value();
        c.parameter->setValueNotifyingHost (c.parameter->getValue() < 0.5f ? 1.0f : 0.0f);
        EXPECT_EQ (c.value(), before);
    }

    // An ordinary parameter still follows the host.
    auto* bpm = processor->getHostFloatParameter (PLUGIN_PARAM_FLOAT_BPM);
    ASSERT_FALSE (store.floatLatencyDeferred (PLUGIN_PARAM_FLOAT_BPM));
    bpm->setValueNotifyingHost (bpm->convertTo0to1 (97.0f));
    EXPECT_NEAR (store.getFloat (PLUGIN_PARAM_FLOAT_BPM), 97.0f, 0.01f);
}

//==================================================================================================
// The restore tells the listeners once that the parameters were reloaded, before the views are
// told anything else about the engine.
TEST_F (ProcessorTest, ARestoreReloadsTheParametersOnce)
{
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);

    EngineEvents events;
    engine().addListener (&events);
    processor->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    engine().removeListener (&events);

    EXPECT_EQ (events.reloaded, 1);
}

//==================================================================================================
// The A/B slots hold a setting from the start, and every reset makes all three the reset one.
TEST_F (ProcessorTest, AFreshInstanceSavesAllThreeSlotsFilledAndAResetRefillsThem)
{
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (xml, nullptr);
    const auto* slots = xml->getChildByName ("ABSlotsStringIDs");
    ASSERT_NE (slots, nullptr);
    int filled = 0;
    for (const auto* slot : slots->getChildIterator())
        filled += slot->getBoolAttribute ("hasState") ? 1 : 0;
    EXPECT_EQ (filled, 3);

    const float defaultBpm = engine().getFloat (PLUGIN_PARAM_FLOAT_BPM);
    engine().setFloatCompared (PLUGIN_PARAM_FLOAT_BPM, false, nullptr, 77.0f);
    processor->getABSlots().storeABSlot (1, engine(), *processor);
    processor->getABSlots().setActiveSlot (1);

    engine().reset (true, true, true);
    EXPECT_EQ (processor->getABSlots().getActiveSlot(), 0);
    for (int slot = 0; slot < LoudnessABSlots::slotCount; ++slot)
    {
        EXPECT_TRUE (processor->getABSlots().getSlot (slot).filled) << slot;
        EXPECT_FLOAT_EQ (processor->getABSlots().getSlot (slot).floats[PLUGIN_PARAM_FLOAT_BPM], defaultBpm) << slot;
    }
}

TEST (ProcessorDefaultPreset, AStoredDefaultPresetIsInEffectInANewInstance)
{
    // Stored as the user stores it: into the settings, which every new engine reads.
    auto first = std::make_unique<LoudnessAudioProcessor> ("ZELTest");
    first->getLoudnessDefault().setDefaultPreset (juce::JSON::parse (R"({"name": "default", "options": {"version": 2},
                                                                         "parametersFloat": {"attackMs": 33}})"));
    first.reset();

    const auto processor = std::make_unique<LoudnessAudioProcessor> ("ZELTest");
    processor->getLoudnessDefault().clearDefaultPreset();

    EXPECT_FLOAT_EQ (processor->getLoudnessDefault().getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS), 33.0f);
    for (int slot = 0; slot < LoudnessABSlots::slotCount; ++slot)
        EXPECT_FLOAT_EQ (processor->getABSlots().getSlot (slot).floats[PLUGIN_PARAM_FLOAT_ATTACK_MS], 33.0f) << slot;
    EXPECT_FALSE (processor->getUndoManager().canUndo());
}

// Data the restore distrusts changes nothing and says so; the state-file load then fails
// instead of letting a following save write the untouched state.
TEST_F (ProcessorTest, ARefusedRestoreChangesNothingAndIsReported)
{
    const ScopedTempFolder folder ("processor-refused");
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    auto state = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (state, nullptr);
    state->setAttribute ("bpm", 77.0);

    const auto encode = [] (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    };

    auto extraBinary = *state;
    extraBinary.setAttribute ("base64:extra", "4.AAAAAA");

    // The framework's binary form of a text (the element API cannot build the cases below: it
    // nests by recursion and adds each attribute in linear time).
    const auto binary = [] (const juce::String& text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
        out << text;
        out.writeByte (0);
        return block;
    };

    // Deeper than the framework's parser can descend.
    const auto deep = binary ("<ZELTest>" + juce::String::repeatedString ("<e>", 100000));

    const float bpm = engine().getFloat (PLUGIN_PARAM_FLOAT_BPM);
    for (const auto& refused : { encode (extraBinary), deep })
    {
        EXPECT_FALSE (processor->restoreState (refused.getData(), static_cast<int> (refused.getSize())));
        EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_BPM), bpm);
    }

    const auto file = folder.file ("refused.state");
    const auto refusedBytes = encode (extraBinary);
    ASSERT_TRUE (file.replaceWithData (refusedBytes.getData(), refusedBytes.getSize()));
    EXPECT_EQ (PluginStateFile::loadPresetOption (processor.get(), file.getFullPathName()).getErrorMessage(),
               "Preset file was refused by the processor: " + file.getFullPathName() + "\n");
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_BPM), bpm);

    // Many unknown attributes are no reason to refuse; they are checked in one pass.
    juce::MemoryOutputStream unknown;
    for (int i = 0; i < 200000; ++i)
        unknown << " unknown" << i << "=\"" << i << "\"";
    const auto text = state->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    const auto crowdedBytes = binary (text.replaceFirstOccurrenceOf ("<ZELTest", "<ZELTest" + unknown.toString()));
    const int known = processor->getStateTree().getNumProperties();
    struct : juce::Logger
    {
        juce::StringArray messages;
        void logMessage (const juce::String& message) override { messages.add (message); }
    } log;
    juce::Logger::setCurrentLogger (&log);
    EXPECT_TRUE (processor->restoreState (crowdedBytes.getData(), static_cast<int> (crowdedBytes.getSize())));
    juce::Logger::setCurrentLogger (nullptr);
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_BPM), 77.0f);

    // Every save writes each attribute by a search of those before it: what this version does not
    // know is kept up to a bound, and the log says what went.
    EXPECT_LE (processor->getStateTree().getNumProperties(), known + 4096);
    EXPECT_TRUE (log.messages.contains ("Plug-in state: 195904 of its 200000 attributes this version does not know were "
                                        "dropped (at most 4096 are kept)."))
        << log.messages.joinIntoString ("\n");
    juce::MemoryBlock resaved;
    processor->getStateInformation (resaved);
    const auto kept = juce::AudioProcessor::getXmlFromBinary (resaved.getData(), static_cast<int> (resaved.getSize()));
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (kept->getStringAttribute ("unknown4095"), "4095");
    EXPECT_FALSE (kept->hasAttribute ("unknown4096"));
}

// The record holds exactly the editors alive and the engine names one of them while any is open;
// refresh requests post once until handled.
TEST_F (ProcessorTest, TheEditorRecordFollowsItsEditors)
{
    EXPECT_FALSE (engine().isEditorOpen());
    EXPECT_EQ (engine().getEditor(), nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> first (processor->createEditor());
    EXPECT_EQ (engine().getEditor(), first.get());
    std::unique_ptr<juce::AudioProcessorEditor> second (processor->createEditor());
    EXPECT_EQ (processor->getNumEditors(), 2);
    EXPECT_TRUE (engine().isEditorOpen());
    EXPECT_EQ (engine().getEditor(), second.get());

    auto& editor = static_cast<LoudnessAudioProcessorEditor&> (*second);
    engine().notifyParametersReloaded();
    engine().notifyParametersReloaded();
    EXPECT_TRUE (editor.isHeaderRefreshPending());
    engine().notifyAnalysisChanged();
    EXPECT_TRUE (editor.isPageRefreshPending());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (editor.isHeaderRefreshPending());
    EXPECT_FALSE (editor.isPageRefreshPending());

    // Closing the named editor names the one left, never the one that went.
    second.reset();
    EXPECT_EQ (processor->getNumEditors(), 1);
    EXPECT_TRUE (engine().isEditorOpen());
    EXPECT_EQ (engine().getEditor(), first.get());
    first.reset();
    EXPECT_EQ (processor->getNumEditors(), 0);
    EXPECT_FALSE (engine().isEditorOpen());
    EXPECT_EQ (engine().getEditor(), nullptr);
}

// An open editor moves with the processor to its next engine: the engine left behind names no
// editor that may go while it is not looking, and keeps none of the editor's listeners (a
// processor bound to no document has no target whose engine could have gone meanwhile).
TEST_F (ProcessorTest, TheEditorRecordFollowsTheCurrentEngine)
{
    Loudness other;
    const auto ownListeners = other.getListeners().size();
    auto pointersFor = [this] (Loudness& current)
    {
        auto pointers = processor->getInterfaces();
        pointers.engine = &current;
        pointers.lookAndFeelManager = &current.getLookAndFeelManager();
        return pointers;
    };

    std::unique_ptr<juce::AudioProcessorEditor> open (processor->createEditor());
    processor->setInterfaces (pointersFor (other));
    EXPECT_FALSE (engine().isEditorOpen());
    EXPECT_EQ (engine().getEditor(), nullptr);
    EXPECT_TRUE (other.isEditorOpen());
    EXPECT_EQ (other.getEditor(), open.get());

    open.reset();
    EXPECT_FALSE (other.isEditorOpen());
    EXPECT_EQ (other.getEditor(), nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> later (processor->createEditor());
    EXPECT_GT (other.getListeners().size(), ownListeners);
    processor->setInterfaces (pointersFor (engine()));
    EXPECT_FALSE (other.isEditorOpen());
    EXPECT_EQ (other.getEditor(), nullptr);
    EXPECT_EQ (other.getListeners().size(), ownListeners);
    EXPECT_EQ (engine().getEditor(), later.get());
    later.reset();
    EXPECT_FALSE (engine().isEditorOpen());
}

TEST_F (ProcessorWithFileTest, AResetClosesThePlayingFile)
{
    open (writeSine ("sine.wav", 2, 1.0));
    processor->getAudioFile()->startPlaybackAt (processor->getPlaybackStateDefault(), 0);

    engine().reset (true, true, true);
    EXPECT_FALSE (processor->getAudioFile()->isOpen());

    auto buffer = noise<float> (2, 512);
    processor->processBlock (buffer, midi);
    EXPECT_TRUE (isSilent (buffer));
}

TEST_F (ProcessorWithFileTest, OptimizeAudioFileOpensAndOptimisesAndClosingRunsThePass)
{
    const auto file = writeSine ("sine.wav", 2, 2.0);
    processor->optimizeAudioFile (file.getFullPathName());
    ASSERT_TRUE (processor->getAudioFile()->isOpen());
    EXPECT_EQ (engine().getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);

    processor->closeCurrentAudioFile();
    EXPECT_FALSE (processor->getAudioFile()->isOpen());
    EXPECT_EQ (engine().getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_IDLE);
}

// A save takes the render lock too, so it never converts a tree that a restore or an export
// on another thread is changing.
TEST_F (ProcessorWithFileTest, ASaveRacingARestoreAndAnExportSeesWholeStates)
{
    open (writeSine ("sine.wav", 2, 1.0));
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);

    std::atomic<int> broken { 0 };
    std::thread saver ([&]
    {
        for (int i = 0; i < 40; ++i)
        {
            juce::MemoryBlock block;
            processor->getStateInformation (block);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
            if (xml == nullptr || xml->getChildByName ("ABSlotsStringIDs") == nullptr)
                ++broken;
        }
    });
    std::thread restorer ([&]
    {
        for (int i = 0; i < 40; ++i)
            if (! processor->restoreState (saved.getData(), static_cast<int> (saved.getSize())))
                ++broken;
    });
    std::thread exporter ([&]
    {
        juce::AudioBuffer<float> block (2, 512);
        for (int i = 0; i < 200; ++i)
        {
            const std::lock_guard<std::recursive_mutex> lock (processor->getRenderMutex());
            processor->processExportBlock (block);
        }
    });

    saver.join();
    restorer.join();
    exporter.join();
    EXPECT_EQ (broken.load(), 0);
}

// The block that reaches the end of the stream stops playback on the audio thread; the engine's
// listeners, whose handlers lock and post messages to the editors, hear of it from the message
// thread.
TEST_F (ProcessorWithFileTest, TheEndOfTheStreamReachesTheListenersFromTheMessageThread)
{
    open (writeSine ("short.wav", 2, 0.5));
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());

    struct Threads : LoudnessListener
    {
        void analysisChanged() override
        {
            ++(juce::MessageManager::existsAndIsCurrentThread() ? onMessageThread : elsewhere);
        }

        std::atomic<int> onMessageThread { 0 };
        std::atomic<int> elsewhere { 0 };
    } threads;

    auto& state = processor->getPlaybackStateDefault();
    processor->getAudioFile()->startPlaybackAt (state, 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    engine().addListener (&threads);

    bool stopped = false;
    std::size_t allocations = 0;
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer none;

        // Past the blocks that prime the engine after the start.
        for (int i = 0; i < 4; ++i)
            processor->processBlock (block, none);

        const ScopedAllocationCounter counter;
        for (int i = 0; i < 400 && state.isActive(); ++i)
            processor->processBlock (block, none);
        allocations = counter.count();
        stopped = ! state.isActive();
    });
    audio.join();

    EXPECT_TRUE (stopped);
    EXPECT_EQ (threads.elsewhere.load(), 0) << "a listener heard of the end on the audio thread";
    EXPECT_EQ (allocations, 0u);

    for (int i = 0; i < 100 && threads.onMessageThread == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_GT (threads.onMessageThread.load(), 0) << "nobody heard that the stream ended";
    engine().removeListener (&threads);
}
