// The host's automation while the processor plays: a change delivered on the audio thread puts
// its value into the store at once but leaves the storage work it causes (re-preparing, resizing
// the histories, rebuilding histograms) to the message thread; a processor and its editor that go
// away on another thread leave no timer or check running; and the engine's values reach the host
// parameters from the threads the host hears them from without an edit.
#include "AllocationCounter.h"
#include "HostChange.h"
#include "Vst3WrapperEar.h"
#include "MessageDispatch.h"
#include "MutexHeldElsewhere.h"

#include "params/PluginParameterIndex.h"
#include "gui/PluginParameterAttachments.h"
#include "processor/LoudnessAudioProcessor.h"
#include "util/PluginMessageThreadPoller.h"

#include <gtest/gtest.h>

#include <string>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;

// Every parameter the host may automate, each moved to the other end of its range.
std::vector<HostChange> everyHostParameterMoved (LoudnessAudioProcessor& processor)
{
    std::vector<HostChange> changes;

    for (auto* parameter : automatableParameters (processor))
        changes.push_back ({ parameter, parameter->getValue() < 0.5f ? 1.0f : 0.0f });

    return changes;
}

float normalised (juce::AudioParameterFloat& parameter, float plain)
{
    return parameter.convertTo0to1 (plain);
}

float normalised (juce::AudioParameterInt& parameter, int plain)
{
    return parameter.getNormalisableRange().convertTo0to1 (static_cast<float> (plain));
}

int historyBlocks (Loudness& engine)
{
    const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
    return engine.getHistory().getHistoryBlocks();
}

class HostAutomation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<LoudnessAudioProcessor> ("ZELTest");
        processor->prepareToPlay (rate, blockSize);
    }

    void TearDown() override { processor->releaseResources(); }

    Loudness& engine() { return processor->getLoudnessDefault(); }

    void playBlock()
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
    }

    // Runs work on a thread of its own that first plays a block, as the host's audio thread
    // does before it delivers automation; waits for it while the message thread stays idle, so
    // nothing deferred runs meanwhile. A thread that blocks is freed by releasing the mutexes,
    // and the test fails.
    template <typename Work>
    bool onAudioThread (Work&& work, std::function<void()> release = {})
    {
        auto audio = std::async (std::launch::async, [&]
                                 {
                                     playBlock();
                                     work();
                                 });

        // Far beyond what a few hundred parameter changes take on a loaded machine.
        if (audio.wait_for (std::chrono::seconds (60)) == std::future_status::ready)
            return true;

        if (release != nullptr)
            release();

        audio.wait();
        return false;
    }

    std::unique_ptr<LoudnessAudioProcessor> processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};
} // namespace

//==================================================================================================
TEST_F (HostAutomation, AChangeOfEveryParameterInAPlayedBlockAllocatesNothingAndWaitsForNoLock)
{
    const auto changes = everyHostParameterMoved (*processor);
    ASSERT_GT (changes.size(), 100u);

    std::vector<std::string> allocating;
    std::size_t played = 0;

    MutexHeldElsewhere<LoudnessHistogramMutex> histogram (engine().getHistogramMutex());
    MutexHeldElsewhere<std::shared_mutex> timeline (engine().getTimelineMutex());
    MutexHeldElsewhere<std::mutex> snapshot (engine().getSnapshotMutex());

    const bool finished = onAudioThread (
        [&]
        {
            for (const auto& change : changes)
            {
                const ScopedAllocationCounter allocations;
                deliver (change);

                if (allocations.count() > 0)
                    allocating.push_back (change.parameter->getName (64).toStdString());
            }

            const ScopedAllocationCounter allocations;
            playBlock();
            played = allocations.count();
        },
        [&]
        {
            histogram.release();
            timeline.release();
            snapshot.release();
        });

    EXPECT_TRUE (finished) << "the audio thread waited for an engine mutex";
    EXPECT_TRUE (allocating.empty()) << "allocated on the audio thread: " << ::testing::PrintToString (allocating);
    EXPECT_EQ (played, 0u);
}

TEST_F (HostAutomation, TheMessageThreadAppliesTheDeferredWorkAsAChangeMadeThereWould)
{
    auto* units = processor->getHostIntParameter (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2);
    auto* seconds = processor->getHostFloatParameter (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS);
    ASSERT_NE (units, nullptr);
    ASSERT_NE (seconds, nullptr);

    // The same two changes made on the message thread of a second processor give the expected
    // engine.
    LoudnessAudioProcessor reference ("ZELTest");
    reference.prepareToPlay (rate, blockSize);
    reference.getHostIntParameter (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2)->setValueNotifyingHost (normalised (*units, 1));
    reference.getHostFloatParameter (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS)->setValueNotifyingHost (normalised (*seconds, 8.0f));
    const int expected = historyBlocks (reference.getLoudnessDefault());

    const int before = historyBlocks (engine());
    ASSERT_NE (before, expected);

    ASSERT_TRUE (onAudioThread ([&]
                                {
                                    deliver ({ units, normalised (*units, 1) });
                                    deliver ({ seconds, normalised (*seconds, 8.0f) });
                                }));

    // The values are the engine's at once; the history keeps its length until the message
    // thread reshapes it.
    EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2), 1);
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS), 8.0f);
    EXPECT_EQ (historyBlocks (engine()), before);

    // A hang guard only: the check runs at the message thread's next ticks.
    for (int tick = 0; tick < 3000 && historyBlocks (engine()) != expected; ++tick)
        dispatch (10);

    EXPECT_EQ (historyBlocks (engine()), expected);
    reference.releaseResources();
}

TEST_F (HostAutomation, AChangeWhileNothingPlaysReshapesAtOnce)
{
    auto* seconds = processor->getHostFloatParameter (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS);
    auto* units = processor->getHostIntParameter (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2);
    ASSERT_NE (seconds, nullptr);

    // Played and released, as a host stops: nothing waits for the next check any more.
    playBlock();
    processor->releaseResources();
    processor->prepareToPlay (rate, blockSize);

    const int before = historyBlocks (engine());
    units->setValueNotifyingHost (normalised (*units, 1));
    seconds->setValueNotifyingHost (normalised (*seconds, 8.0f));

    EXPECT_NE (historyBlocks (engine()), before);
}

TEST_F (HostAutomation, AStreamOfMessageThreadChangesWhilePlayingReshapesOnceAtTheNextCheck)
{
    auto* seconds = processor->getHostFloatParameter (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS);
    auto* units = processor->getHostIntParameter (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2);
    ASSERT_NE (seconds, nullptr);

    playBlock();
    units->setValueNotifyingHost (normalised (*units, 1));
    const int before = historyBlocks (engine());

    for (int step = 1; step <= 200; ++step)
        seconds->setValueNotifyingHost (normalised (*seconds, static_cast<float> (step % 9 + 1)));

    seconds->setValueNotifyingHost (normalised (*seconds, 8.0f));
    EXPECT_EQ (historyBlocks (engine()), before);

    for (int tick = 0; tick < 3000 && historyBlocks (engine()) == before; ++tick)
        dispatch (10);

    LoudnessAudioProcessor reference ("ZELTest");
    reference.prepareToPlay (rate, blockSize);
    reference.getHostIntParameter (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2)->setValueNotifyingHost (normalised (*units, 1));
    reference.getHostFloatParameter (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS)->setValueNotifyingHost (normalised (*seconds, 8.0f));
    EXPECT_EQ (historyBlocks (engine()), historyBlocks (reference.getLoudnessDefault()));
    reference.releaseResources();
}

//==================================================================================================
TEST (ProcessorTeardownOffTheMessageThread, LeavesNoTimerOrCheckRunning)
{
    if (! hasDisplay())
        GTEST_SKIP() << "the editor needs a display: run under xvfb-run";

    const int before = PluginMessageThreadPoller::getNumRegistrations();

    auto processor = std::make_unique<LoudnessAudioProcessor> ("ZELTest");
    processor->prepareToPlay (rate, blockSize);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setVisible (true);

    // A colour changed away from the message thread leaves a reapply for the message thread.
    std::thread ([&] { processor->getLoudnessDefault().setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, false, 0.3f); }).join();
    dispatch (100);
    ASSERT_GT (PluginMessageThreadPoller::getNumRegistrations(), before);

    // The editor goes as a host's would from another thread, under the message manager's lock;
    // the processor goes on that thread without it.
    std::atomic<bool> gone { false };
    std::thread teardown ([&]
                          {
                              {
                                  const juce::MessageManagerLock lock;
                                  processor->editorBeingDeleted (editor.get());
                                  editor.reset();
                              }

                              processor.reset();
                              gone = true;
                          });

    while (! gone)
        dispatch (10);

    teardown.join();
    dispatch (50);

    EXPECT_EQ (PluginMessageThreadPoller::getNumRegistrations(), before);

    if (before == 0)
    {
        EXPECT_FALSE (PluginMessageThreadPoller::isTicking());
    }
}

// An engine value written on a thread of the host's that plays no audio (a state restore, a
// program change) reaches the host parameter at once, on that thread, so that the host hears of
// it from a thread it called; only the audio thread leaves it to the message thread. Either way
// it is no undo step.
TEST_F (HostAutomation, AnEngineValueWrittenOnAHostThreadThatPlaysNoAudioReachesTheHostAtOnce)
{
    auto* gain = processor->getHostFloatParameter (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2);
    ASSERT_NE (gain, nullptr);
    const float target = gain->get() == -3.0f ? -4.0f : -3.0f;

    std::thread ([&] { engine().setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, target); }).join();
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2), target);
    EXPECT_FLOAT_EQ (gain->get(), target);

    dispatch (20);
    EXPECT_FLOAT_EQ (gain->get(), target);
    EXPECT_FALSE (processor->getUndoManager().canUndo()) << "an engine value is no user edit";
}


// Prepared by the VST3 wrapper, a value the engine derives on the message thread (the reactions
// to a preset the host or the editor chose while the host plays) reaches the host parameter from
// another thread, so that the wrapper sends it as an output change and not as an edit from its
// message thread. What the user changes there is still the edit it was, and undoable; released,
// the processor pushes everything on the message thread at once again.
TEST (HostPushesUnderTheVst3Wrapper, OnlyTheUsersChangesReachTheHostFromTheMessageThread)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    const auto messageThread = std::this_thread::get_id();

    struct Case
    {
        const char* what;
        bool prepared, internal, fromMessageThread, undoable;
    };

    for (const auto& c : { Case { "an engine value while prepared", true, true, false, false },
                           Case { "the user's value while prepared", true, false, true, true },
                           Case { "an engine value once released", false, true, true, false } })
    {
        SCOPED_TRACE (c.what);
        const auto made = makeAsVst3();
        auto& processor = *made;
        ASSERT_EQ (processor.wrapperType, juce::AudioProcessor::wrapperType_VST3);
        auto& engine = processor.getLoudnessDefault();
        auto* gain = processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2);
        ASSERT_NE (gain, nullptr);

        WrapperEar ear;
        processor.addListener (&ear);
        processor.prepareToPlay (rate, blockSize);
        if (! c.prepared)
            processor.releaseResources();

        const float target = gain->get() == -3.0f ? -4.0f : -3.0f;
        engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, c.internal, target);
        EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2), target);
        // A hang guard only: the change wakes the push thread.
        EXPECT_TRUE (dispatchUntil ([&] { return gain->get() == target; }));

        const auto heard = ear.of (gain->getParameterIndex());
        ASSERT_EQ (heard.size(), 1u);
        EXPECT_EQ (heard.front().thread == messageThread, c.fromMessageThread);
        EXPECT_FLOAT_EQ (heard.front().value, gain->convertTo0to1 (target));
        EXPECT_EQ (processor.getUndoManager().canUndo(), c.undoable);

        processor.releaseResources();
        processor.removeListener (&ear);
    }
}

// A host that releases on the wrapper's message thread while the push thread still has values
// marked: those values reach the host with its next processed block, never as edits from there.
TEST (HostPushesUnderTheVst3Wrapper, WhatTheReleaseFindsMarkedIsNoEdit)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    const auto messageThread = std::this_thread::get_id();
    const auto made = makeAsVst3();
    auto& processor = *made;
    auto& engine = processor.getLoudnessDefault();
    auto* output = processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2);
    auto* input = processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_INPUT_GAIN);
    ASSERT_NE (output, nullptr);
    ASSERT_NE (input, nullptr);

    // The push thread's first push is held in the wrapper's ear until the release is under way,
    // so that a value marked meanwhile, of a parameter it has looked past, is left to the release.
    struct HeldEar : WrapperEar
    {
        void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float value) override
        {
            WrapperEar::audioProcessorParameterChanged (p, index, value);
            if (std::this_thread::get_id() != heldOff && ! std::exchange (heldOnce, true))
            {
                entered.set_value();
                gate.wait();
            }
        }

        std::thread::id heldOff;
        bool heldOnce = false;
        std::promise<void> entered, opened;
        std::shared_future<void> gate { opened.get_future().share() };
    } ear;
    ear.heldOff = messageThread;
    processor.addListener (&ear);
    processor.prepareToPlay (rate, blockSize);

    auto entered = ear.entered.get_future();
    engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, true, output->get() == -3.0f ? -4.0f : -3.0f);
    entered.wait();
    const float target = input->get() == -2.0f ? -1.0f : -2.0f;
    engine.setFloat (PLUGIN_PARAM_FLOAT_INPUT_GAIN, true, target);

    // Opened a moment after the release began; should it open sooner on a loaded machine, the
    // push thread makes the push itself and the test passes without having tried the release.
    std::thread opener ([&]
                        {
                            std::this_thread::sleep_for (std::chrono::milliseconds (200));
                            ear.opened.set_value();
                        });
    processor.releaseResources();
    opener.join();
    dispatch (20);
    processor.removeListener (&ear);

    EXPECT_FLOAT_EQ (input->get(), target);
    const auto heard = ear.of (input->getParameterIndex());
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_NE (heard.front().thread, messageThread) << "the released value reached the host as an edit";
}

// The user narrowing the look-ahead budget in the editor makes one edit, of the budget: the
// look-ahead the narrower range clamps reaches the host from another thread, and is no step the
// user can undo.
TEST (HostPushesUnderTheVst3Wrapper, ALookaheadTheBudgetClampsIsNoEdit)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    const auto messageThread = std::this_thread::get_id();
    const auto made = makeAsVst3();
    auto& processor = *made;
    auto& engine = processor.getLoudnessDefault();
    auto* lookahead = processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS);
    auto* budget = processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS);
    ASSERT_NE (lookahead, nullptr);
    ASSERT_NE (budget, nullptr);

    processor.prepareToPlay (rate, blockSize);
    engine.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, true, 1);
    engine.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, true, budget->range.end);
    engine.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, true, lookahead->range.end);
    ASSERT_TRUE (dispatchUntil ([&] { return lookahead->get() == engine.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS)
                                             && budget->get() == engine.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS); }));
    const float before = lookahead->get();

    // The framework reads its listener list without a lock when it tells the listeners, so the
    // ear is added while no push can be under way: the release ends the push thread and delivers
    // what it left, and the preparation after starts it again.
    processor.releaseResources();
    WrapperEar ear;
    processor.addListener (&ear);
    processor.prepareToPlay (rate, blockSize);
    processor.getUndoManager().clearUndoHistory();
    engine.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, budget->range.start + 1.0f);
    const float clamped = engine.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS);
    ASSERT_LT (clamped, before) << "the narrower budget clamps the look-ahead";
    EXPECT_TRUE (dispatchUntil ([&] { return lookahead->get() == clamped; }));

    // Should this ever fail on a loaded machine, the order in which the host heard what tells why.
    std::string told;
    for (const auto& h : ear.all())
        told += std::to_string (h.index) + "=" + std::to_string (h.value) + (h.thread == messageThread ? " (message thread) " : " ");
    SCOPED_TRACE ("the host heard: " + told);

    const auto heard = ear.of (lookahead->getParameterIndex());
    ASSERT_FALSE (heard.empty());
    for (const auto& h : heard)
        EXPECT_NE (h.thread, messageThread) << "the clamped look-ahead reached the host as an edit";
    const auto edited = ear.of (budget->getParameterIndex());
    ASSERT_EQ (edited.size(), 1u);
    EXPECT_EQ (edited.front().thread, messageThread) << "the user's change is the edit it was";

    processor.getUndoManager().undo();
    EXPECT_FALSE (processor.getUndoManager().canUndo()) << "one step, the user's";
    // The push thread may still be pushing to the ear; the release ends it first.
    processor.releaseResources();
    processor.removeListener (&ear);
}

namespace
{
// Makes change on the message thread while the engine's timeline mutex is held elsewhere. Called
// first of the parameter's listeners, inside the framework's listener lock, the change has begun
// there, and the host's automation of the same parameter starts on a thread of its own; once it
// ends the timeline goes free. True when the automation never waited for the change's reactions.
bool automationPassesDuring (LoudnessAudioProcessor& processor, juce::AudioParameterFloat& parameter,
                             const std::function<void()>& change)
{
    std::promise<void> changeBegun;
    struct FirstListener : juce::AudioProcessorParameter::Listener
    {
        std::thread::id on;
        std::promise<void>* begun;
        void parameterValueChanged (int, float) override
        {
            if (std::this_thread::get_id() == on && begun != nullptr)
                std::exchange (begun, nullptr)->set_value();
        }
        void parameterGestureChanged (int, bool) override {}
    } first;
    first.on = std::this_thread::get_id();
    first.begun = &changeBegun;
    parameter.addListener (&first);

    std::atomic<bool> automatedWhileHeld { false };
    auto timeline = std::make_unique<MutexHeldElsewhere<std::shared_mutex>> (processor.getLoudnessDefault().getTimelineMutex());
    std::thread host ([&]
                      {
                          changeBegun.get_future().wait();
                          auto automation = std::async (std::launch::async, [&] { parameter.setValueNotifyingHost (0.5f); });
                          // A hang guard only: the automation ends at once unless it waits for the change.
                          automatedWhileHeld = automation.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
                          timeline->release();
                      });
    change();
    host.join();
    parameter.removeListener (&first);
    return automatedWhileHeld.load();
}
} // namespace

// What changes a parameter on the message thread lets go of the parameter's listener lock before
// the engine reacts: the host automating the same parameter on its audio thread takes that lock
// and never waits for the storage work, here held up on the engine's timeline mutex.
TEST (HostAutomationOnTheMessageThread, ReactsOutsideTheParameterListenerLock)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());

    struct Case
    {
        const char* what;
        bool asVst3;
        std::function<std::function<void()> (LoudnessAudioProcessor&, juce::AudioParameterFloat&, float other)> make;
    };

    const Case cases[] = {
        { "an undo", false,
          [] (LoudnessAudioProcessor& processor, juce::AudioParameterFloat& parameter, float other)
          {
              // The user's step, which the undo takes back.
              parameter.beginChangeGesture();
              parameter.setValueNotifyingHost (other);
              parameter.endChangeGesture();
              dispatch (5);
              EXPECT_TRUE (processor.getUndoManager().canUndo());
              return std::function<void()> ([&processor] { processor.getUndoManager().undo(); });
          } },
        { "the VST3 host's controller", true,
          [] (LoudnessAudioProcessor&, juce::AudioParameterFloat& parameter, float other)
          {
              // The wrapper's controller sets the value the host gave it on the message thread.
              return std::function<void()> ([&parameter, other] { parameter.setValueNotifyingHost (other); });
          } },
        { "the editor's control", false,
          [] (LoudnessAudioProcessor&, juce::AudioParameterFloat& parameter, float other)
          {
              auto control = std::make_shared<PluginParameterAttachment> (parameter, nullptr);
              return std::function<void()> ([control, &parameter, other]
                                            { control->setValueAsCompleteGesture (parameter.convertFrom0to1 (other)); });
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto made = c.asVst3 ? makeAsVst3() : std::make_unique<LoudnessAudioProcessor> ("ZELTest");
        auto& processor = *made;
        auto* parameter = processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN);
        ASSERT_NE (parameter, nullptr);
        processor.prepareToPlay (rate, blockSize);

        const float before = parameter->convertTo0to1 (parameter->get());
        const auto change = c.make (processor, *parameter, before < 0.5f ? 0.75f : 0.25f);

        EXPECT_TRUE (automationPassesDuring (processor, *parameter, change))
            << "the host's automation waited for the reactions of " << c.what;
        dispatch (5);
        EXPECT_FLOAT_EQ (parameter->convertTo0to1 (parameter->get()), 0.5f);
        processor.releaseResources();
    }
}

// A value the engine pushes to its host parameter on the message thread (a program's, a derived
// one) reaches the editor's control once the framework has let go of the parameter's listener
// lock: the host's automation of the parameter, started from the control's update, goes through.
TEST (HostAutomationOnTheMessageThread, AControlTakesAPushedValueOutsideTheParameterListenerLock)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    LoudnessAudioProcessor processor ("ZELTest");
    auto* parameter = processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2);
    ASSERT_NE (parameter, nullptr);
    processor.prepareToPlay (rate, blockSize);

    std::future<void> automation;
    int updates = 0;
    bool automatedDuringUpdate = false;
    PluginParameterAttachment control (*parameter,
                                       [&] (float)
                                       {
                                           if (updates++ > 0)
                                               return;
                                           automation = std::async (std::launch::async, [&] { parameter->setValueNotifyingHost (0.5f); });
                                           // A hang guard only: the automation ends at once unless it waits for this update.
                                           automatedDuringUpdate = automation.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
                                       });

    const float pushed = parameter->get() == -3.0f ? -4.0f : -3.0f;
    processor.getLoudnessDefault().setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, pushed);
    automation.wait();

    ASSERT_GE (updates, 1);
    EXPECT_TRUE (automatedDuringUpdate) << "the control took the pushed value inside the parameter's listener lock";
    dispatch (5);
    EXPECT_FLOAT_EQ (parameter->convertTo0to1 (parameter->get()), 0.5f);
    processor.releaseResources();
}
