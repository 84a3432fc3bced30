/*
 * Checks in ten numbered steps that parameter state survives its journeys: from engine to host and
 * back, through the A/B slots, through saved states and state files, and across preparation and
 * file analysis. Most steps build their own processor or engine in a block, so their settings end
 * with it. Steps 7 and 8 share one processor, and their order matters: the slots and the saved
 * state are taken before the later parts overwrite slot 0 and the live values. Small listener
 * types record what the host and the engine are told, and optional hooks can replace the
 * publication and the slot recall.
 */
#include "LoudnessTest/LoudnessTest.h"
#include "LoudnessTest/LoudnessTestRecordings.h"

#include "PluginTests/PluginTests.h"
#include "engine/LoudnessStateSerializationCommon.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterChoices.h"
#include "processor/LoudnessAudioProcessor.h"
#include "standalone/PluginStateFile.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <iomanip>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
constexpr int sidechainModeIntParam = PLUGIN_PARAM_INT_SIDECHAIN_MODE_V2;
constexpr int playbackFloatParam = PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2;
constexpr int publishedFloatParam = PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2;
constexpr int probeFloatParam = PLUGIN_PARAM_FLOAT_PANEL_PARAM1;
constexpr int probeIntParam = PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE;
constexpr int probeBoolParam = PLUGIN_PARAM_BOOL_BAR_MODE;
constexpr int transientMeterFloatParam = PLUGIN_PARAM_FLOAT_GAIN_REDUCTION;
constexpr int transientOutputFloatParam = PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE;
constexpr int transientOutputModeIntParam = PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE;
// The mode in which the checks below expect the mode itself to be recalled and restored while the
// written value goes back to zero.
constexpr int GAIN_CHANGE_WRITE_MODE_COMPATIBILITY = 2;
// Slots count from zero, so this is the third and last of the three slots filled below.
constexpr int SLOT_C = 2;
// An upper limit for each wait in the overlap check: if the two threads block each other, the
// check fails after this time instead of hanging.
constexpr auto overlapWait = std::chrono::seconds (10);

// Every host notification's parameter index, in arrival order.
struct HostParameterObserver : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        // Repeats are kept, so a parameter that is notified twice makes the list longer and fails
        // a comparison with a single index.
        parameterIndices.push_back (index);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<int> parameterIndices;
};

// One host parameter's changes handed on.
struct ParameterChangeObserver : juce::AudioProcessorParameter::Listener
{
    explicit ParameterChangeObserver (std::function<void (int, float)> callback) : onChange (std::move (callback)) {}

    // Runs the callback inside the notification, on the thread that changed the parameter. A
    // callback that waits therefore holds up that change, which the overlap check relies on.
    void parameterValueChanged (int index, float value) override { onChange (index, value); }
    void parameterGestureChanged (int, bool) override {}

    std::function<void (int, float)> onChange;
};

// The internal flag of every write to one float parameter of a store.
struct FloatSilenceObserver : PluginParamsListener
{
    // Takes an engine parameter index, which is not the same numbering as the host's parameter
    // index.
    explicit FloatSilenceObserver (int index) : floatIndex (index) {}

    void floatParameterChanged (int index, bool internal, float, float) override
    {
        // Writes to other parameters are dropped, so the list holds one flag per write to the
        // watched one, in order.
        if (index == floatIndex)
            silent.push_back (internal);
    }

    int floatIndex;
    std::vector<bool> silent;
};

// The host's last view of every parameter, normalised, starting from their current values.
struct HostParameterCopy : juce::AudioProcessorListener
{
    // Starting from the current values matters for parameters that are never notified: they are
    // then compared at their initial position.
    explicit HostParameterCopy (juce::AudioProcessor& processor)
    {
        // The values are appended in the processor's parameter order, so a position in the vector
        // equals the host parameter index used by the notifications.
        for (auto* parameter : processor.getParameters())
            values.push_back (parameter->getValue());
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        values[static_cast<std::size_t> (index)] = value;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<float> values;
};

// One value of each parameter type, so that a single round trip covers the float, int and bool
// paths together.
struct ProbeValues
{
    float floatValue;
    int intValue;
    bool boolValue;
};

void expectProbeValues (const LoudnessAudioProcessor& processor, const ProbeValues& expected)
{
    const auto* currentLoudness = processor.getLoudness();
    // The float may differ by less than LOUDNESS_INC; the int and the bool must match exactly.
    LOUDNESS_TEST_EXPECT (std::abs(currentLoudness->getFloat(probeFloatParam) - expected.floatValue) < LOUDNESS_INC);
    LOUDNESS_TEST_EXPECT (currentLoudness->getInt(probeIntParam) == expected.intValue);
    LOUDNESS_TEST_EXPECT (currentLoudness->getBool(probeBoolParam) == expected.boolValue);
}

bool hasFloatParameter (const LoudnessAudioProcessor& processor, int index)
{
    // A null pointer means that this index is not published to the host. The checks use this to
    // skip parameters that do not exist there.
    return processor.getHostFloatParameter (index) != nullptr;
}

bool hasIntParameter (const LoudnessAudioProcessor& processor, int index)
{
    return processor.getHostIntParameter (index) != nullptr;
}

bool hasBoolParameter (const LoudnessAudioProcessor& processor, int index)
{
    return processor.getHostBoolParameter (index) != nullptr;
}

// Captures the engine's parameters as they are now. Steps 2 and 3 take it before they change a
// value, so that the later synchronisation has a known difference to publish.
juce::ValueTree persistedStateOf (Loudness& engine)
{
    return LoudnessStateSerializationCommon (&engine).writeParameterState (0);
}
} // namespace

void LoudnessTest::startAudioProcessorStateTests (PluginTests* tests)
{
    tests->queueTest (suiteName (35), "AudioProcessorState", [] { LoudnessTest (35).runAudioProcessorStateTest(); }, true);
}

// Runs the ten steps in sequence. The faults argument can hold a replacement for a publication and
// one for a slot recall; where it holds none, the real operation runs.
void LoudnessTest::runAudioProcessorStateTest (const ProcessorStateFaults& faults)
{
    // Steps 3's two publications, the synchronisation and the change on the second thread, both
    // pass through here, so a hook wraps both sides of the overlap.
    const auto publish = [&] (const std::function<void()>& publication)
    {
        if (faults.publish)
            faults.publish (publication);
        else
            publication();
    };

    // 1. Sidechain modes keep the main input layout.
    {
        LoudnessAudioProcessor processor ("ZELTest");
        // The count before a mode is chosen is the reference. It is fixed at 2 first, so that the
        // comparison below cannot pass on two equally wrong counts.
        const int mainInputChannelCount = processor.mainInputChannels();
        LOUDNESS_TEST_EXPECT (mainInputChannelCount == 2);

        for (int sidechainMode = 1; sidechainMode <= 5; ++sidechainMode)
        {
            processor.getLoudness()->setIntChecked (sidechainModeIntParam, sidechainMode, false);
            const int inputChannelCount = processor.mainInputChannels();

            // The text is built only on a mismatch, and the loop goes on, so each failing mode can
            // report its own counts.
            if (inputChannelCount != mainInputChannelCount)
            {
                std::ostringstream text;
                text << "inputChannelCount == mainInputChannelCount (sidechainMode: "
                     << compensationActionName (sidechainMode) << ", inputChannelCount: " << inputChannelCount
                     << ", mainInputChannelCount: " << mainInputChannelCount << ")";
                expect (false, text.str().c_str(), __FILE__, __LINE__, __func__);
            }
        }
    }

    // 2. An off-grid value reaches the host once and the host's snapping stays out of the engine.
    {
        LoudnessAudioProcessor publishingProcessor ("ZELTest");
        auto* publishingLoudness = publishingProcessor.getLoudness();

        if (auto* published = publishingProcessor.getHostFloatParameter (publishedFloatParam))
        {
            // Taken before the write, so the published parameter is the one that differs from it.
            const auto persistedState = persistedStateOf (*publishingLoudness);
            const auto publishedRange = published->getNormalisableRange();
            // A quarter step off the host's grid. With a current value of 0 and an interval of 0.1
            // this gives -1 + 0.025 = -0.975, which the host would snap to -1.0.
            const float publishedValue =
                (publishingLoudness->getFloat (publishedFloatParam) - 1.0f) + 0.25f * publishedRange.interval;
            publishingLoudness->setFloatCompared (publishedFloatParam, true, nullptr, publishedValue);

            // Confirms both halves of the setup: the value really is off the grid and the engine
            // has stored it unsnapped. Without this the final comparison could pass with nothing
            // to snap.
            LOUDNESS_TEST_EXPECT (publishedRange.snapToLegalValue(publishedValue) != publishedValue && publishingLoudness->getFloat(publishedFloatParam) == publishedValue);

            HostParameterObserver hostNotifications;
            // Added after the engine write and removed right after the synchronisation, so
            // notifications from neither side of it are counted.
            publishingProcessor.addListener (&hostNotifications);
            publishingProcessor.syncHostParametersGuarded (persistedState);
            publishingProcessor.removeListener (&hostNotifications);

            // Exactly one notification, for this parameter: an empty list would mean a lost
            // change, a longer one a repeat or an unrelated parameter.
            LOUDNESS_TEST_EXPECT (hostNotifications.parameterIndices == std::vector<int>{ published->getParameterIndex() });
            // The host's parameter may settle on the snapped value, but that value must not be
            // written back to the engine.
            LOUDNESS_TEST_EXPECT (publishingLoudness->getFloat(publishedFloatParam) == publishedValue);
        }
    }

    // 3. A publication overlapping a change on another thread: neither waits for the other.
    {
        LoudnessAudioProcessor processor ("ZELTest");
        auto* overlappingLoudness = processor.getLoudness();
        auto* playbackParameter = processor.getHostFloatParameter (playbackFloatParam);
        auto* publishedParameter = processor.getHostFloatParameter (publishedFloatParam);

        if (playbackParameter != nullptr && publishedParameter != nullptr)
        {
            const auto persistedState = persistedStateOf (*overlappingLoudness);
            const float playbackValue = overlappingLoudness->getFloat (playbackFloatParam) - 1.0f;
            // The difference the synchronisation will publish. It is written before the listeners
            // are added, so this write cannot start the second thread.
            overlappingLoudness->setFloatCompared (publishedFloatParam, true, nullptr,
                                                   overlappingLoudness->getFloat (publishedFloatParam) - 1.0f);

            // The handshake runs in this order: the synchronisation reaches q, q starts the thread
            // and waits for promiseA, the thread's change reaches p, p fulfils promiseA and waits
            // for promiseB, the synchronisation returns and promiseB is fulfilled. If either side
            // needed the other to finish first, one of the waits would time out.
            std::promise<void> promiseA, promiseB;
            auto futureA = promiseA.get_future();
            auto futureB = promiseB.get_future().share();
            std::thread playbackThread;
            bool threadStarted = false;
            bool publishOverlapped = false;
            // Atomic because p stores it on the second thread while the result is read on this
            // one.
            std::atomic<bool> playbackOverlapped { false };

            ParameterChangeObserver p ([&] (int, float)
                                       {
                                           // A promise can be fulfilled once and throws on a
                                           // second attempt, so the playback parameter may notify
                                           // only once while p is attached.
                                           promiseA.set_value();
                                           // True only if the publication could finish while this
                                           // notification was still running on the other thread.
                                           playbackOverlapped.exchange (futureB.wait_for (overlapWait) == std::future_status::ready);
                                       });
            ParameterChangeObserver q ([&] (int, float)
                                       {
                                           // A second notification must not start another thread:
                                           // assigning to a std::thread that is still joinable
                                           // ends the program.
                                           if (threadStarted)
                                               return;

                                           threadStarted = true;
                                           playbackThread = std::thread ([&]
                                               {
                                                   publish ([&]
                                                            {
                                                                overlappingLoudness->setFloatCompared (playbackFloatParam, true, nullptr,
                                                                                                       playbackValue);
                                                            });
                                               });
                                           // Waiting here keeps the publication unfinished. The
                                           // result is true only if the other thread's change got
                                           // as far as its host notification in the meantime.
                                           publishOverlapped = futureA.wait_for (overlapWait) == std::future_status::ready;
                                       });

            playbackParameter->addListener (&p);
            publishedParameter->addListener (&q);
            publish ([&] { processor.syncHostParametersGuarded (persistedState); });
            // Fulfilled after the publication has returned. Any earlier, p would no longer show
            // that the publication finished without waiting for it.
            promiseB.set_value();

            // If q was never called there is no thread to join. Otherwise the join has to come
            // before the listeners, promises and flags that the thread uses go out of scope.
            if (playbackThread.joinable())
                playbackThread.join();

            playbackParameter->removeListener (&p);
            publishedParameter->removeListener (&q);

            LOUDNESS_TEST_EXPECT (publishOverlapped && playbackOverlapped);

            // Looks for a guard left behind by the overlap: a host change made afterwards must
            // reach the engine as an ordinary write, not as an internal one.
            FloatSilenceObserver publishedChanges (publishedFloatParam);
            overlappingLoudness->addListener (publishedChanges);
            const auto& range = publishedParameter->getNormalisableRange();
            // setValueNotifyingHost takes a normalised position, so the target of one unit above
            // the current value is converted first.
            publishedParameter->setValueNotifyingHost (range.convertTo0to1 (publishedParameter->get() + 1.0f));
            overlappingLoudness->removeListener (publishedChanges);

            // The synchronisation must not have put the older playback value back over the one
            // written during the overlap.
            LOUDNESS_TEST_EXPECT (overlappingLoudness->getFloat(playbackFloatParam) == playbackValue);
            // One write with the internal flag off. An empty list would mean that the host change
            // never reached the engine.
            LOUDNESS_TEST_EXPECT (publishedChanges.silent == std::vector<bool>{ false });
        }
    }

    // 4. The distribution range caches across format changes, with either notify flag.
    for (const bool notify : { false, true })
    {
        Loudness distributionLoudness;
        distributionLoudness.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 1, notify);
        distributionLoudness.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, notify, nullptr, -16.0f);
        distributionLoudness.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, notify, nullptr, 8.0f);
        // A new engine has no range caches yet, although the range parameters are already set;
        // they depend on a prepared format.
        LOUDNESS_TEST_EXPECT (!distributionLoudness.hasRangeCaches());

        // Repeated after each format change, because building or dropping the caches must not
        // write back into the two parameters.
        const auto expectUnchanged = [&]
        {
            LOUDNESS_TEST_EXPECT (distributionLoudness.getFloat(PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS) == -16.0f && distributionLoudness.getFloat(PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE) == 8.0f);
        };

        distributionLoudness.setSampleRate (512, 2, 2, 44100.0);
        distributionLoudness.prepareStereo (44100.0);
        distributionLoudness.applyDistributionParameters();
        LOUDNESS_TEST_EXPECT (distributionLoudness.hasRangeCaches());
        expectUnchanged();

        // Zero channels leave no format to keep ranges for, so the caches must go, while the
        // parameters keep -16 and 8.
        distributionLoudness.prepareToPlay (0, 0, true, 44100.0);
        distributionLoudness.applyDistributionParameters();
        LOUDNESS_TEST_EXPECT (!distributionLoudness.hasRangeCaches());
        expectUnchanged();

        // Returning to stereo must build the caches again from the parameters that were kept.
        distributionLoudness.prepareStereo (44100.0);
        distributionLoudness.applyDistributionParameters();
        LOUDNESS_TEST_EXPECT (distributionLoudness.hasRangeCaches());
        expectUnchanged();
    }

    // 5. An analysed file replaces preset distribution bounds by its own range; the parameters
    // write through into the cache.
    {
        LoudnessAudioProcessor fileProcessor ("ZELTest");
        auto* fileLoudness = fileProcessor.getLoudness();
        fileProcessor.getAudioFile()->progressReceiver = jobHooks;
        fileLoudness->setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);
        // Minimum and maximum are both set to -20, a range of no width. The recording's own range
        // differs from it at both ends, so a bound that was not replaced stands out.
        fileLoudness->setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, false, nullptr, -20.0f);
        fileLoudness->setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, false, nullptr, -20.0f);

        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("test").getChildFile (
            LoudnessTestRecordings::pinkNoiseName);
        // Opening is done on the message thread, and the range is read directly afterwards, so the
        // load and its analysis have to be complete when this call returns.
        PluginTests::runOnMessageThread ([&] { fileProcessor.openAudioFiles (juce::StringArray (file.getFullPathName())); });
        LOUDNESS_TEST_EXPECT (fileProcessor.getAudioFile()->isFileLoaded());

        const int loudnessType = fileLoudness->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
        const float sourceMin = fileLoudness->getDistributionCacheMin (loudnessType);
        const float sourceMax = fileLoudness->getDistributionCacheMax (loudnessType);
        // Both ends must have moved away from -20; only then does the agreement of parameters and
        // cache below show that the file's range was taken over.
        LOUDNESS_TEST_EXPECT (!levelsEqual(sourceMin, -20.0f) && !levelsEqual(sourceMax, -20.0f));
        LOUDNESS_TEST_EXPECT (levelsEqual(fileLoudness->getFloat(PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN), sourceMin));
        LOUDNESS_TEST_EXPECT (levelsEqual(fileLoudness->getFloat(PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX), sourceMax));

        // Now the other direction: writing the parameters has to change the cache at once, with no
        // new analysis in between.
        fileLoudness->setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, false, nullptr, -20.0f);
        fileLoudness->setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, false, nullptr, -20.0f);
        LOUDNESS_TEST_EXPECT (levelsEqual(fileLoudness->getDistributionCacheMin(loudnessType), -20.0f));
        LOUDNESS_TEST_EXPECT (levelsEqual(fileLoudness->getDistributionCacheMax(loudnessType), -20.0f));

        // The file is closed on the message thread, as it was opened, before the processor is
        // destroyed at the end of the block.
        PluginTests::runOnMessageThread ([&] { fileProcessor.closeCurrentAudioFile(); });
    }

    // 6. A deferred histogram value waits while an export holds the display, and is applied once
    // after.
    {
        Loudness loudness;
        loudness.setSampleRate (512, 2, 2, 44100.0);
        loudness.prepareStereo (44100.0);

        const auto type = static_cast<MeasurementType> (loudness.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
        // Locks the histogram mutex itself, so it is called outside the blocks below that already
        // hold it.
        const auto sourceCount = [&]
        {
            const std::lock_guard<LoudnessHistogramMutex> lock (loudness.getHistogramMutex());
            return loudness.getHistory().getAnalysisSet().totalCount (0, type, 0);
        };

        const auto initialCount = sourceCount();
        // One time stamp serves the push and both releases. The value is therefore already due at
        // the first release, and the export flag alone decides whether it is counted.
        const auto stamp = static_cast<double> (loudness.elapsedTime());
        {
            const std::lock_guard<LoudnessHistogramMutex> lock (loudness.getHistogramMutex());
            loudness.getHistory().pushEventIfEnabled (0, type, -20.0f, 0, -INFINITY, stamp, true);
            loudness.getHistory().setExportActive (true);
            // Due but held back: the count must stay the same, and the value must remain queued
            // for the second release.
            loudness.getHistory().releaseDue (stamp);
        }
        LOUDNESS_TEST_EXPECT (sourceCount() == initialCount);

        {
            const std::lock_guard<LoudnessHistogramMutex> lock (loudness.getHistogramMutex());
            loudness.getHistory().setExportActive (false);
            loudness.getHistory().releaseDue (stamp);
        }
        // Exactly one more: the value was neither lost during the export nor counted twice.
        LOUDNESS_TEST_EXPECT (sourceCount() == initialCount + 1);
    }

    // 7. Probe parameters through the A/B slots, a saved state and a state file; the transient
    // parameters are neither recalled nor restored.
    LoudnessAudioProcessor processor ("ZELTest");
    // Used up to the end of step 8, so a value written through this pointer is still there for the
    // parts that follow.
    auto* currentLoudness = processor.getLoudness();

    // Returns the values read back from the engine rather than those passed in, so that any
    // adjustment made on writing is part of the expectation.
    const auto applyProbeValues = [] (LoudnessAudioProcessor& target, ProbeValues v)
    {
        auto& e = *target.getLoudness();
        e.setFloatCompared (probeFloatParam, false, nullptr, v.floatValue);
        e.setIntChecked (probeIntParam, v.intValue, false);
        e.setBoolChecked (probeBoolParam, v.boolValue, false);
        return ProbeValues { e.getFloat (probeFloatParam), e.getInt (probeIntParam), e.getBool (probeBoolParam) };
    };
    const auto hasProbeParameters = [] (const LoudnessAudioProcessor& target)
    {
        return hasFloatParameter (target, probeFloatParam) && hasIntParameter (target, probeIntParam)
               && hasBoolParameter (target, probeBoolParam);
    };
    // Recalls in step 7 go through here, so a replacement affects the probe rounds and the
    // transient parameters alike.
    const auto recallSlot = [&] (LoudnessAudioProcessor& target, int slot)
    {
        if (faults.recall)
            faults.recall (target, slot);
        else
            target.recallSlot (slot);
    };
    const auto storeSlot = [] (LoudnessAudioProcessor& target, int slot)
    {
        target.getABSlots().storeABSlot (slot, *target.getLoudness(), target);
    };

    const bool hasProbeParams = hasProbeParameters (processor);
    LOUDNESS_TEST_EXPECT (hasProbeParams);

    // Neighbouring slots differ in all three fields, so a recall that picks the slot next to the
    // right one is noticed.
    const ProbeValues stored[] = { { 0.15f, 1, false }, { 0.25f, 2, true }, { 0.75f, 3, false } };
    std::vector<ProbeValues> expected;

    for (int slot = 0; slot < 3; ++slot)
    {
        // The values are applied and then stored, slot by slot. After the loop the live engine
        // holds the values of the third slot.
        expected.push_back (applyProbeValues (processor, stored[slot]));
        storeSlot (processor, slot);
    }

    // Set before the state is taken, so that the saved state carries the third slot as the active
    // one. The live values already match it.
    processor.getABSlots().setActiveSlot (SLOT_C);
    juce::MemoryBlock persistedState;
    // Also the reference for the state file below, so this processor must not change until the
    // file has been written.
    processor.getStateInformation (persistedState);

    // Each slot is recalled over values that differ from it.
    const auto recallRounds = [&] (LoudnessAudioProcessor& target, const ProbeValues (&overwrites)[3])
    {
        for (int slot = 0; slot < 3; ++slot)
        {
            // Without the overwrite, a recall that does nothing could pass on values already in
            // place. For slot 0, for example, 0.91, 4 and true stand against the stored 0.15, 1
            // and false.
            applyProbeValues (target, overwrites[slot]);
            recallSlot (target, slot);

            expectProbeValues (target, expected[static_cast<std::size_t> (slot)]);
        }
    };

    LoudnessAudioProcessor reloadedProcessor ("ZELTest");
    const bool hasReloadedProbeParams = hasProbeParameters (reloadedProcessor);
    LOUDNESS_TEST_EXPECT (hasReloadedProbeParams);
    // The target is a new processor that never stored a slot, so what the recalls find there can
    // only come from the saved state.
    reloadedProcessor.setStateInformation (persistedState.getData(), static_cast<int> (persistedState.getSize()));
    LOUDNESS_TEST_EXPECT (reloadedProcessor.getABSlots().getActiveSlot() == SLOT_C);
    recallRounds (reloadedProcessor, { { 0.91f, 4, true }, { 0.92f, 0, false }, { 0.93f, 1, true } });

    {
        // Deleted on every way out of the block.
        const juce::TemporaryFile presetFile (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                  .getNonexistentChildFile ("zel-audioprocessor-state", ".preset", false));
        // getFile() is the temporary file that TemporaryFile creates beside the target name.
        // Nothing moves it to the target, so the target itself is never written.
        LOUDNESS_TEST_EXPECT (PluginStateFile::saveProcessorState(processor, presetFile.getFile()).wasOk());

        juce::MemoryBlock filePersistedState;
        const auto readPresetResult = PluginStateFile::read (presetFile.getFile(), filePersistedState);
        LOUDNESS_TEST_EXPECT (readPresetResult.wasOk());
        // Byte for byte the same as the state taken directly, so the file adds and loses nothing.
        // This holds as long as the processor was left alone since then.
        LOUDNESS_TEST_EXPECT (filePersistedState == persistedState);

        LoudnessAudioProcessor fileReloadedProcessor ("ZELTest");
        const bool hasFileReloadedProbeParams = hasProbeParameters (fileReloadedProcessor);
        LOUDNESS_TEST_EXPECT (hasFileReloadedProbeParams);
        // Loading through the file is tested separately from reading it, on another new processor
        // and with other overwrites.
        LOUDNESS_TEST_EXPECT (PluginStateFile::loadProcessorState(fileReloadedProcessor, presetFile.getFile()).wasOk());
        LOUDNESS_TEST_EXPECT (fileReloadedProcessor.getABSlots().getActiveSlot() == SLOT_C);
        recallRounds (fileReloadedProcessor, { { 0.61f, 4, true }, { 0.62f, 0, false }, { 0.63f, 1, true } });
    }

    // Saves the shared processor as it is at the moment of the call and loads the result into a
    // new one, which the caller owns.
    const auto reloadedCopy = [&]
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        auto reloaded = std::make_unique<LoudnessAudioProcessor> ("ZELTest");
        reloaded->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        return reloaded;
    };

    if (auto* transientMeterParameter = processor.getHostFloatParameter (transientMeterFloatParam))
    {
        LOUDNESS_TEST_EXPECT (!transientMeterParameter->isAutomatable());
        LOUDNESS_TEST_EXPECT (PluginAudioParameterState::isMeterCategory(transientMeterParameter->getCategory()));
        LOUDNESS_TEST_EXPECT (LoudnessAudioProcessor::isOutputParameter(1, transientMeterFloatParam));

        // The slot is stored at 12 and the live value then moved to -9, which makes the outcomes
        // distinct: 12 would mean that the slot recalled the meter, 0 that it was reset, and -9
        // that it was left alone.
        currentLoudness->setFloatCompared (transientMeterFloatParam, false, nullptr, 12.0f);
        storeSlot (processor, 0);
        currentLoudness->setFloatCompared (transientMeterFloatParam, false, nullptr, -9.0f);
        recallSlot (processor, 0);
        // A meter keeps its live value through a recall.
        LOUDNESS_TEST_EXPECT (std::abs(currentLoudness->getFloat(transientMeterFloatParam) - (-9.0f)) < LOUDNESS_INC);

        const auto transientReloadedProcessor = reloadedCopy();
        LOUDNESS_TEST_EXPECT (hasFloatParameter(*transientReloadedProcessor, transientMeterFloatParam));
        // The live value was -9 when the state was saved, so a value near zero shows that neither
        // it nor the slot's 12 was restored.
        LOUDNESS_TEST_EXPECT (std::abs(transientReloadedProcessor->getLoudness()->getFloat(transientMeterFloatParam)) < LOUDNESS_INC);
    }

    if (auto* transientOutputParameter = processor.getHostFloatParameter (transientOutputFloatParam);
        transientOutputParameter != nullptr && hasIntParameter (processor, transientOutputModeIntParam))
    {
        // Unlike the meter, this parameter can be automated and is not in a meter category, yet it
        // still counts as an output.
        LOUDNESS_TEST_EXPECT (transientOutputParameter->isAutomatable());
        LOUDNESS_TEST_EXPECT (!PluginAudioParameterState::isMeterCategory(transientOutputParameter->getCategory()));
        LOUDNESS_TEST_EXPECT (LoudnessAudioProcessor::isOutputParameter(1, transientOutputFloatParam));

        currentLoudness->setIntChecked (transientOutputModeIntParam, GAIN_CHANGE_WRITE_MODE_COMPATIBILITY, false);
        currentLoudness->setFloatCompared (transientOutputFloatParam, false, nullptr, 12.0f);
        storeSlot (processor, 0);
        currentLoudness->setFloatCompared (transientOutputFloatParam, false, nullptr, -9.0f);
        // The mode is changed as well, so that its return to 2 after the recall can only come from
        // the slot.
        currentLoudness->setIntChecked (transientOutputModeIntParam, 0, false);
        recallSlot (processor, 0);
        // Here the recall resets the value: neither the stored 12 nor the live -9 may remain. This
        // differs from the meter above, which keeps its live value.
        LOUDNESS_TEST_EXPECT (std::abs(currentLoudness->getFloat(transientOutputFloatParam)) < LOUDNESS_INC);
        // The mode is an ordinary setting and is recalled, although the value it governs is not.
        LOUDNESS_TEST_EXPECT (currentLoudness->getInt(transientOutputModeIntParam) == GAIN_CHANGE_WRITE_MODE_COMPATIBILITY);

        const auto transientReloadedProcessor = reloadedCopy();
        LOUDNESS_TEST_EXPECT (hasFloatParameter(*transientReloadedProcessor, transientOutputFloatParam));
        LOUDNESS_TEST_EXPECT (hasIntParameter(*transientReloadedProcessor, transientOutputModeIntParam));
        LOUDNESS_TEST_EXPECT (std::abs(transientReloadedProcessor->getLoudness()->getFloat(transientOutputFloatParam)) < LOUDNESS_INC);
        LOUDNESS_TEST_EXPECT (transientReloadedProcessor->getLoudness()->getInt(transientOutputModeIntParam) == GAIN_CHANGE_WRITE_MODE_COMPATIBILITY);
    }

    // 8. The companion shows by default, follows the saved state, and a state without the key
    // hides it.
    if (hasBoolParameter (processor, PLUGIN_PARAM_BOOL_SHOW_COMPANION))
    {
        const auto callGetStateInformation = [&]
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            return state;
        };
        // Loads the state into a processor that lives just for this call and returns the flag by
        // value.
        const auto reloadShowCompanion = [] (const juce::MemoryBlock& state)
        {
            LoudnessAudioProcessor reloaded ("ZELTest");
            reloaded.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            return reloaded.getLoudness()->getShowCompanion();
        };

        // The default is true, which is why a state with the key removed needs its own check:
        // there the answer must be false.
        LOUDNESS_TEST_EXPECT (LoudnessAudioProcessor("ZELTest").getLoudness()->getShowCompanion());
        currentLoudness->setShowCompanion (true);
        LOUDNESS_TEST_EXPECT (reloadShowCompanion(callGetStateInformation()));
        // Saving false as well shows that the state is really read, since a new processor would
        // answer true by itself.
        currentLoudness->setShowCompanion (false);
        LOUDNESS_TEST_EXPECT (!reloadShowCompanion(callGetStateInformation()));
        // Back to true, so the state to be stripped says true. A hidden companion then follows
        // from the absent key and not from a saved false.
        currentLoudness->setShowCompanion (true);

        const auto saved = callGetStateInformation();
        // Unwraps the XML that JUCE packs into its binary state; the result is null if the data
        // does not have that form.
        const auto legacyXml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
        LOUDNESS_TEST_EXPECT (legacyXml != nullptr);

        const juce::Identifier showCompanionId (boolParameterId (PLUGIN_PARAM_BOOL_SHOW_COMPANION));
        // A std::function because the lambda calls itself, which it can do only through a named
        // variable captured by reference.
        std::function<void (juce::XmlElement&)> removeAttributeEverywhere = [&] (juce::XmlElement& element)
        {
            // Does nothing on an element without the attribute. The walk covers nested elements
            // too, so that no deeper copy of the key can supply the value.
            element.removeAttribute (showCompanionId);

            for (auto* child : element.getChildIterator())
                removeAttributeEverywhere (*child);
        };
        removeAttributeEverywhere (*legacyXml);

        juce::MemoryBlock legacyState;
        // Packed into the same binary form again, since setStateInformation is given the same kind
        // of data as before.
        juce::AudioProcessor::copyXmlToBinary (*legacyXml, legacyState);
        LOUDNESS_TEST_EXPECT (!reloadShowCompanion(legacyState));
    }

    // 9. Every published float comes back bit-equal from a saved state.
    {
        LoudnessAudioProcessor source ("ZELTest");
        // Both processors are prepared with the same rate and block size, and the second one
        // before it is restored, so a difference cannot stem from an unequal format.
        source.setRateAndBufferSizeDetails (44100.0, 512);
        source.prepareWithBlockSize (512, 44100.0);

        if (hasFloatParameter (source, publishedFloatParam))
            source.getLoudness()->setFloatCompared (publishedFloatParam, false, nullptr, -1.5f);

        juce::MemoryBlock state;
        source.getStateInformation (state);

        LoudnessAudioProcessor restored ("ZELTest");
        restored.setRateAndBufferSizeDetails (44100.0, 512);
        restored.prepareWithBlockSize (512, 44100.0);
        restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

        std::ostringstream changed;
        // Ten significant digits are enough to tell two neighbouring floats apart in the message.
        changed << std::setprecision (10);

        for (int index = 0; index < 207; ++index)
        {
            // Unpublished indices are skipped, and so are the two transient parameters, which step
            // 7 requires not to be restored.
            if (! hasFloatParameter (source, index) || index == transientMeterFloatParam || index == transientOutputFloatParam)
                continue;

            const float before = source.getLoudness()->getFloat (index);
            const float after = restored.getLoudness()->getFloat (index);

            // No tolerance is applied. Differences are gathered here, and one failure after the
            // loop names them together.
            if (! (before == after))
                changed << " " << floatParameterId (index) << " " << before << " -> " << after;
        }

        if (! changed.str().empty())
            expect (false, ("restored float settings changed:" + changed.str()).c_str(), __FILE__, __LINE__, __func__);

        restored.releaseResources();
        source.releaseResources();
    }

    // 10. After preparation the host reads every float setting where the engine has it.
    {
        LoudnessAudioProcessor prepared ("ZELTest");
        // Copied and registered before the preparation, so changes the preparation makes to the
        // host parameters arrive as notifications on top of the starting values.
        HostParameterCopy copy (prepared);
        prepared.addListener (&copy);
        prepared.setRateAndBufferSizeDetails (44100.0, 512);
        prepared.prepareWithBlockSize (512, 44100.0);

        // Notifications posted during the preparation are delivered first.
        PluginTests::runOnMessageThread ([] {});

        std::ostringstream misread;

        for (int index = 0; index < 207; ++index)
        {
            auto* parameter = prepared.getHostFloatParameter (index);

            // Meters are left out along with the two transient parameters, as they show a
            // measurement and not a setting.
            if (parameter == nullptr || index == transientMeterFloatParam || index == transientOutputFloatParam
                || PluginAudioParameterState::isMeterCategory (parameter->getCategory()))
                continue;

            const auto& range = parameter->getNormalisableRange();
            // The copy is indexed by the host's parameter index, while the engine is read by its
            // own, so the two must not be swapped.
            const float hostValue = range.convertFrom0to1 (copy.values[static_cast<std::size_t> (parameter->getParameterIndex())]);
            const float engineValue = prepared.getLoudness()->getFloat (index);

            // The host's position may be rounded to the nearest step and so lie up to half an
            // interval away, with a small allowance for float conversion. An interval of 0.1
            // allows 0.0501; without a step, 0.0001 remains.
            if (std::abs (hostValue - engineValue) > 0.0001f + 0.5f * range.interval)
                misread << " " << floatParameterId (index) << " " << engineValue << " read by the host as " << hostValue;
        }

        if (! misread.str().empty())
            expect (false, ("host positions misread float settings:" + misread.str()).c_str(), __FILE__, __LINE__,
                    __func__);

        // The processor keeps a plain pointer to the listener, and copy is destroyed before it, so
        // the listener has to be removed first.
        prepared.removeListener (&copy);
        prepared.releaseResources();
    }
}
