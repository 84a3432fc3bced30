// The processor with a file open (playback, its rate and layout changes, a reset, the end of the
// stream), its buses, the host parameters that change its latency, restores and saves, and its
// record of the editors.
#include "ProcessorTestFixture.h"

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
