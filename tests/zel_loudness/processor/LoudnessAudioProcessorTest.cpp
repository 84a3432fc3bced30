// The product's processor: construction, the block entry's decisions, bus layouts, preparation,
// programs and the host parameter bridge with its look-ahead ranges and gain-change publishing.
#include "ProcessorTestFixture.h"

//==================================================================================================
TEST_F (ProcessorTest, ConstructionLeavesTheDefaultEngineCurrentAndNothingToUndo)
{
    // Both checks compare addresses, not contents: the current engine has to be the default object
    // itself, and getParams has to hand out that same object through its PluginParams base.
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
    // Picks a target that differs from the current gain, -4 when it already stands at -3 and -3
    // otherwise, so the edit is a real change whatever the default is.
    const float normalised = gain->convertTo0to1 (before == -3.0f ? -4.0f : -3.0f);
    // The expected value goes through the parameter's own range and back, so any snapping the
    // range does is part of the expectation instead of a mismatch.
    const float edited = gain->convertFrom0to1 (normalised);

    // The call goes through the base class because AudioParameterFloat keeps its setValue private.
    // It stores the value without telling listeners, which is the first half of
    // setValueNotifyingHost; the second half follows after the save, so the save falls exactly
    // between the two.
    static_cast<juce::AudioProcessorParameter&> (*gain).setValue (normalised);
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    gain->sendValueChangedMessageToListeners (normalised);
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2), edited);

    // Saving has already seen the new value at this point, so a save that took it as the known
    // state would leave the late listener call with no difference to record and nothing to undo.
    ASSERT_TRUE (processor->getUndoManager().canUndo());
    processor->getUndoManager().undo();
    EXPECT_FLOAT_EQ (gain->get(), before);

    // The live gain is back at its old value by now, so only the saved bytes can bring the edited
    // value into this second processor.
    LoudnessAudioProcessor restored ("ZELTest");
    restored.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_FLOAT_EQ (restored.getLoudnessDefault().getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2), edited);
}

TEST_F (ProcessorTest, CreationEntryBuildsAProcessorUnderTheCodeName)
{
    EXPECT_EQ (LoudnessAudioProcessor::productNameFactory (nullptr), nullptr);

    // The creation entry returns a raw pointer that the caller owns; the unique_ptr takes it, and
    // the cast below only borrows it.
    std::unique_ptr<juce::AudioProcessor> created (LoudnessAudioProcessor::createLoudnessProcessor());
    auto* product = dynamic_cast<LoudnessAudioProcessor*> (created.get());
    ASSERT_NE (product, nullptr);
    // The tree type here differs from the fixture's "ZELTest", which shows that the creation entry
    // supplies a name of its own.
    EXPECT_EQ (product->getStateTree().getType().toString(), "ZELVantorin");
}

TEST_F (ProcessorTest, DetachingLeavesBothListenerListsOfTheEngine)
{
    auto& listeners = engine().getListeners();
    auto* bpm = processor->getHostFloatParameter (PLUGIN_PARAM_FLOAT_BPM);
    ASSERT_NE (bpm, nullptr);

    // The count is taken relative to what is there, since the engine may have other listeners;
    // detaching has to remove exactly one and attaching has to put exactly one back.
    const auto attached = listeners.size();
    processor->detachEngineObservers();
    EXPECT_EQ (listeners.size(), attached - 1);

    // Nor does a parameter change reach the host any more.
    const float before = bpm->get();
    engine().setFloat (PLUGIN_PARAM_FLOAT_BPM, false, before + 10.0f);
    EXPECT_FLOAT_EQ (bpm->get(), before);

    processor->attachEngineObservers();
    EXPECT_EQ (listeners.size(), attached);
    // The new value differs from the host's old one and from the +10 the engine already holds, so
    // a match proves that this change crossed the bridge after attaching again.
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

    // Equality alone is not enough: disabled in and disabled out are equal, yet refused because
    // there is no channel to process. Mono against stereo fails in both directions, so no up-mix
    // or down-mix is offered.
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

    // The eight rows run through every mix of precision, bypass and host playing. Offline is
    // switched on only in the two rows where bypass and playing are both on.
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
        // A stopped host gives no position at all instead of zero, so the block entry also has to
        // cope with an empty time.
        head.info.setTimeInSamples (c.hostPlaying ? juce::Optional<juce::int64> (4096) : juce::nullopt);
        processor->setNonRealtime (c.offline);
        // Set again for each row, so the 0 expected after the block must come from that block and
        // not from the row before.
        engine().setPlaybackState (3);

        if (c.doublePrecision)
        {
            // Noise goes in so that silence coming out shows the buffer was cleared; a block that
            // simply passed its input through would fail.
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

    // The play head is a local while the processor belongs to the fixture and outlives it, so the
    // pointer has to be cleared before the test returns.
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
    // The host's 90 wins only when the option is on and a tempo is given. If either is missing,
    // the parameter's 123 is used.
    const Case cases[] { { true, true, 90.0f }, { true, false, bpm }, { false, true, bpm } };

    FakePlayHead head;
    processor->setPlayHead (&head);
    engine().setFloat (PLUGIN_PARAM_FLOAT_BPM, false, bpm);

    for (const auto& c : cases)
    {
        // setBool and setInt take the value before the flag, while setFloat takes it last. Bool,
        // int and float convert into each other silently, so swapped arguments would still
        // compile.
        engine().setBool (PLUGIN_PARAM_BOOL_HOST_BPM, c.hostBpm, false);
        head.info.setBpm (c.hostGivesTempo ? juce::Optional<double> (90.0) : juce::nullopt);
        // No row expects 1, so a block that failed to write the tempo would be noticed, even where
        // the right answer equals the previous row's.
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
    // Offline rendering is where a processor could afford to wait for a lock, so the rule is
    // checked there: even then a held mutex means silence at once.
    processor->setNonRealtime (true);

    // A recursive mutex lets its owner lock it again, so holding it on this thread would not stop
    // processBlock. The holder has to be another thread.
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
    // The buffers are made and both precisions run once before counting starts, so neither the
    // test's own allocations nor any made on first use are counted.
    auto floats = noise<float> (2, 512);
    auto doubles = noise<double> (2, 512);
    processor->processBlock (floats, midi);
    processor->processBlock (doubles, midi);

    const ScopedAllocationCounter counter;
    // The loop sends floats through the normal entry and doubles through the bypassed one, so both
    // sample types and both entries are covered by two calls per round.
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
    // The listener is a local that the engine only points to, so it is taken off again at the end
    // of the test before it is destroyed.
    EngineEvents events;
    engine().addListener (&events);

    processor->prepareToPlay (44100.0, 512);

    EXPECT_EQ (engine().getMaximumBlockSize(), 512);
    // The source count is the main input alone, 2, although the scratch buffer checked below has 4
    // channels because it counts the sidechain too.
    EXPECT_EQ (engine().getSrcChannelCount(), 2);
    EXPECT_EQ (engine().getDstChannelCount(), 2);
    EXPECT_FLOAT_EQ (engine().getSampleRate(), 44100.0f);
    ASSERT_TRUE (engine().getChannelSet().has_value());
    EXPECT_EQ (*engine().getChannelSet(), juce::AudioChannelSet::stereo());
    // Preparation has to report a reload and an analysis at least once; how often it does so is
    // deliberately left open by the lower bound.
    EXPECT_GE (events.reloaded, 1);
    EXPECT_GE (events.analysis, 1);

    // The larger of the input channels (main and sidechain) and the output channels.
    EXPECT_EQ (processor->getScratchBuffer().getNumChannels(), 4);
    EXPECT_EQ (processor->getScratchBuffer().getNumSamples(), 512);

    // Releasing shrinks the scratch to nothing in both dimensions, so prepareToPlay has to size it
    // again before further use.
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

    // Names are compared index by index, because a program number is used directly as the store's
    // number; the same list in another order would load the wrong preset.
    for (int i = 0; i < processor->getNumPrograms(); ++i)
        EXPECT_EQ (processor->getProgramName (i), store.getProgramName (i));

    EXPECT_EQ (processor->getCurrentProgram(), 0);
}

TEST_F (ProcessorTest, FullResetProgramRestoresDefaultsAndNotifiesOnce)
{
    // The program is found by name, so the test does not depend on its position in the list. -1
    // marks that it was not found.
    int fullReset = -1;
    for (int i = 0; i < processor->getNumPrograms(); ++i)
        if (processor->getProgramName (i) == "Full Reset")
            fullReset = i;
    ASSERT_NE (fullReset, -1);

    const float defaultBpm = processor->getHostFloatDefault (PLUGIN_PARAM_FLOAT_BPM, engine().getFloat (PLUGIN_PARAM_FLOAT_BPM));
    // Moves the tempo away from its default first; otherwise the reset could do nothing and still
    // pass.
    engine().setFloat (PLUGIN_PARAM_FLOAT_BPM, false, defaultBpm + 17.0f);

    // The listener goes on after the edit above, so it hears only the program change. A whole
    // program may set many parameters, yet it must ask for analysis exactly once.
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

    // The search starts at 1 because program 0 is already current after construction, and it stops
    // at the first preset that names a theme. The index found serves both the preset list and
    // setCurrentProgram, so the two must share their numbering.
    int program = -1;
    for (int i = 1; i < presets.size() && program < 0; ++i)
        if (presets[i]["themeNameHint"].toString().isNotEmpty())
            program = i;
    ASSERT_GE (program, 0);
    const auto theme = store.findTheme (presets[program]["themeNameHint"].toString());

    // Reads twelve float parameters that follow one another from PLUGIN_PARAM_FLOAT_SOURCE_R. The
    // comparison relies on them staying consecutive; a parameter inserted among them would shift
    // the set.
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

    // The option is global and not part of the processor, so it is remembered here and put back at
    // the end to keep later tests unaffected.
    const bool visualsBefore = LoudnessGlobals::getLoadPresetVisuals();
    for (const bool visuals : { false, true })
    {
        LoudnessGlobals::setLoadPresetVisuals (visuals);
        // Every round starts from the same 0.5 in each colour, so what the first round left behind
        // cannot pass for the result of the second.
        for (int i = 0; i < 12; ++i)
            engine().setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + i, false, 0.5f);
        const auto before = colours();

        // In the second round this program is already current from the first one, and the theme
        // must still arrive. Choosing the current program again therefore has to load it and must
        // not be skipped as no change.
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
            // Compares eleven of the twelve values, starting one past the beginning to leave out
            // the first channel.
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
    // The mask test below is zero only for powers of two: 8 & 7 is 0, while 6 & 5 is 4. The span
    // must be at least 4 because the largest case, 3.5, is stored as 4.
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

    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and 1.5 gives 2. Ordinary rounding
    // up would store 3 for 2.5, so that row tells the two ways apart.
    for (const auto& c : { IntCase { 2.5f, 2 }, IntCase { 3.5f, 4 }, IntCase { 1.5f, 2 }, IntCase { 3.25f, 3 } })
    {
        // The plain value counts from the start of the range, so dividing by the span gives the
        // host's 0 to 1 position. With a span of 8, 2.5 becomes exactly 0.3125 and the half
        // survives the trip.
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

    // Exactly 0.5 counts as true and 0.49 as false. The expected results alternate, so from the
    // second row on a write that got lost would leave the wrong value.
    for (const auto& c : { BoolCase { 1.0f, true }, BoolCase { 0.49f, false }, BoolCase { 0.5f, true },
                           BoolCase { 0.0f, false } })
    {
        boolParameter->setValueNotifyingHost (c.value);
        EXPECT_EQ (engine().getBool (boolIndex), c.stored) << c.value;
    }
}

TEST_F (ProcessorTest, OnlyGainReductionAndGainChangeWriteAreOutputs)
{
    // Kind 1 stands for floats here. The other two kinds run over the same numbers, so an int or
    // bool that shares an index with an output float must not be taken for one.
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
        // A parameter that is not a float has -1 as its float index, which matches neither output,
        // so only its meter category can make it quiet.
        const bool quiet = PluginAudioParameterState::isMeterCategory (parameter->getCategory())
                           || LoudnessAudioProcessor::isOutputParameter (1, f);

        // The tempo stays in as a counterexample. It must notify once, so a bridge that told the
        // engine nothing at all would not pass.
        if (! quiet && f != PLUGIN_PARAM_FLOAT_BPM)
            continue;

        events.reloaded = 0;
        // Passes the parameter's present value, so the tempo's one notification is expected even
        // though nothing changes.
        processor->hostParameterChanged (hostIndex, parameter->getValue());
        EXPECT_EQ (events.reloaded, quiet ? 0 : 1) << parameter->getName (100);
    }

    engine().removeListener (&events);
}

TEST_F (ProcessorTest, AnEngineEditPushedToTheHostIsNoHostEdit)
{
    EngineEvents events;
    engine().addListener (&events);

    // With the bridge detached, the edit shows how many reloads the engine reports by itself. That
    // number is the yardstick for the two checks below.
    processor->detachEngineObservers();
    engine().setFloat (PLUGIN_PARAM_FLOAT_BPM, false, 101.0f);
    const int withoutProcessor = events.reloaded;
    processor->attachEngineObservers();

    events.reloaded = 0;
    engine().setFloat (PLUGIN_PARAM_FLOAT_BPM, false, 102.0f);
    // With the bridge attached the count must not grow: the value pushed to the host comes back
    // through the parameter's listener and has to be recognised as an echo.
    EXPECT_EQ (events.reloaded, withoutProcessor);

    // The same value arriving from the host is a host edit.
    auto* bpm = processor->getHostFloatParameter (PLUGIN_PARAM_FLOAT_BPM);
    events.reloaded = 0;
    bpm->setValueNotifyingHost (bpm->convertTo0to1 (103.0f));
    // An edit from the host causes the engine's own reloads plus one more from the host path.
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

    // Each lookup returns -1 when the host index is not of its kind, so float is tried first, then
    // int, and what remains is treated as a bool.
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
    // No value was edited before the sync, so the equal count also means that parameters are
    // announced even when their value stays the same.
    EXPECT_EQ (static_cast<int> (order.indices.size()), declared);

    // Turns true at the first parameter outside the latency group and stays true. Latency,
    // latency, other passes; latency, other, latency fails at the third.
    bool seenOther = false;
    int latencyCount = 0;
    for (const int hostIndex : order.indices)
    {
        const bool latency = isLatency (hostIndex);
        latencyCount += latency ? 1 : 0;
        EXPECT_FALSE (latency && seenOther) << processor->getParameters()[hostIndex]->getName (100);
        seenOther = seenOther || ! latency;
    }
    // Without at least one latency parameter the order check above would pass with nothing to
    // compare.
    EXPECT_GT (latencyCount, 0);
}

//==================================================================================================
class LookaheadRangeTest : public ProcessorTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because every line after it uses the processor.
        ProcessorTest::SetUp();
        processor->prepareWithBlockSize (512, 48000.0);
        engine().setInt (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 1, false);
        // None of the tests sets 10 as its own first budget, so their first change really moves
        // the ranges.
        setBudgetMs (10.0f);
        // Delivers the refresh that this set-up itself caused, so a pending flag seen in a test
        // comes from the test's own steps.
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

    // The look-ahead follows the budget in both directions while the limiter takes the smaller of
    // budget and 40: a budget of 60 gives -60 to 60 and 0 to 40. The rows go up and then down, so
    // shrinking is covered as well.
    for (const auto& c : { Case { 20.0f, 20.0f, 20.0f }, Case { 60.0f, 60.0f, 40.0f }, Case { 15.0f, 15.0f, 15.0f } })
    {
        // The new ranges are read straight after this call with no update delivered in between, so
        // the engine's ranges have to move at once; only the editors' refresh may wait.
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
    // 5 lies inside the range for budgets of 10, 20 and 30 alike, so no clamping can alter it and
    // any movement would be the range change's doing.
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
            // The callback gives a host index, so each look-ahead constant is first turned into
            // its parameter and compared by that parameter's index. Calls for the budget itself
            // match none and are not counted.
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

    // Two moves are made before anything is delivered, and both must merge into one pending
    // refresh that a single delivery clears.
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
    // Recalculating under the unchanged budget of 10 gives the ranges already in place, so no
    // refresh may be scheduled; nor may the value edit before it count as a moved range.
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

    // Publishing writes the engine and the host parameter together, and the value stands until the
    // next block takes both back to zero.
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

    // The tick resets a clear value of either sign but leaves 0.0005 alone, as it is close enough
    // to zero to count as already returned.
    for (const auto& c : { Case { 0.5f, 0.0f }, Case { -0.25f, 0.0f }, Case { 0.0005f, 0.0005f } })
    {
        // Writes the engine directly instead of publishing, so the tick has to judge by the
        // engine's value and not by a record of what was published.
        engine().setFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE, false, c.value);
        // Calling the callback by hand stands for one timer tick, so the test needs neither a
        // message loop nor any waiting.
        feature.timerCallback();
        EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE), c.afterTick) << c.value;
        EXPECT_FALSE (feature.hasPendingValue());
    }
}
