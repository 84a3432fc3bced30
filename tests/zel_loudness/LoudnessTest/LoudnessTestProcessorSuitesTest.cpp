// The processor suites' bodies: each passes on the real processor and fails where one deliberate
// fault is put through its seam, with a failure text that names the broken condition; a failed
// run leaves no file behind.

#include "LoudnessTest/LoudnessTest.h"
#include "LoudnessTest/LoudnessTestRecordings.h"
#include "processor/LoudnessAudioProcessor.h"

#include "ScopedTempFolder.h"
#include "SuiteFailure.h"
#include "SuiteRecordings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
// The condition has to follow the prefix directly, so a mention elsewhere in the text does not
// count. The start of a condition is enough, which lets callers leave out values or the rest of a
// long expression.
bool names (const std::string& failure, const std::string& condition)
{
    return failure.find ("Test failure: " + condition) != std::string::npos;
}

// The temporary folder moved into a folder of its own for the object's length, so that a test can
// see what a body leaves there.
class InOwnTemporaryFolder
{
public:
    // The folder member is built before this body runs, so TMPDIR names it only once it has been
    // constructed.
    InOwnTemporaryFolder()
    {
        // The value is copied into a string below, because the pointer from getenv may stop being
        // valid at the next setenv.
        const char* previous = std::getenv ("TMPDIR");
        // Kept apart from the value, so that a variable that was unset is told from one that was
        // set to an empty text.
        hadPrevious = previous != nullptr;
        if (hadPrevious)
            previousValue = previous;
        ::setenv ("TMPDIR", folder.get().getFullPathName().toRawUTF8(), 1);
    }

    // Runs before the folder member is destroyed, so TMPDIR points elsewhere by the time the
    // folder goes. A variable that did not exist before is removed again rather than left empty.
    ~InOwnTemporaryFolder()
    {
        if (hadPrevious)
            ::setenv ("TMPDIR", previousValue.c_str(), 1);
        else
            ::unsetenv ("TMPDIR");
    }

    // Counts files and directories directly inside the folder; a directory counts as one, whatever
    // it holds. Call it while the object lives, after the body has returned or failed.
    int fileCount() const { return folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories); }

private:
    ScopedTempFolder folder { "zel-suite-temporary" };
    bool hadPrevious = false;
    std::string previousValue;
};

// Jobs that run to their end and close an error they show, as a user closes its window.
class QuietJobs
{
public:
    // The hooks capture this object's address, so it must stay in place for as long as a job can
    // call them; the atomic member already rules out copying.
    QuietJobs()
    {
        // A job that polls this is told to leave once an error is on show; until then it runs to
        // its end.
        hooks.threadShouldExit = [this] { return errorShown.load(); };
        hooks.setProgress = [] (double) {};
        // Every status overwrites the flag: "Error: no file" sets it, and a later "Rendering"
        // clears it again.
        hooks.setStatusMessage = [this] (const juce::String& status) { errorShown = status.startsWith ("Error: "); };
    }

    // Points into this object, so the pointer must not be used after the object is gone.
    const PluginProgressWindow::Receiver* get() const noexcept { return &hooks; }

private:
    // Atomic, so that one thread can report a status while another polls for the exit. Declared
    // before the hooks that use it, it is also destroyed after them.
    std::atomic<bool> errorShown { false };
    PluginProgressWindow::Receiver hooks;
};

// A body run as the harness runs it: on a thread of its own, while this (the message) thread keeps
// dispatching, so that what the body posts there is delivered as it waits.
template <typename Body>
std::string failureOffMessageThread (Body&& body)
{
    // Written by the worker and read here only after the join, so it needs no lock of its own.
    std::string failure;
    std::atomic<bool> done { false };
    std::thread worker ([&]
                        {
                            // failureOf is called inside the thread, because an exception that
                            // left the thread function would end the program. The text is stored
                            // before the flag is raised.
                            failure = failureOf (body);
                            done = true;
                        });

    // Dispatches in slices of 5 ms and looks at the flag between them. Joining at once instead
    // would block this thread, and a body waiting for something it posted here would never get it.
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    // Required before the thread object is destroyed; it returns soon, since the flag is the last
    // thing the worker sets.
    worker.join();
    return failure;
}

// A fixture whose processors run their jobs quietly.
struct QuietFixture : LoudnessTest
{
    // The jobs member is complete when this body runs, so the pointer handed to the base refers to
    // finished hooks. It is set before a test can start any body.
    explicit QuietFixture (int suite) : LoudnessTest (suite) { jobHooks = jobs.get(); }

    QuietJobs jobs;
};

using LatencySuiteInSelfTestRun = InSelfTestRun<>;
using TruePeakLimitingSuiteInSelfTestRun = InSelfTestRun<>;
using OptimizationStressSuiteInSelfTestRun = InSelfTestRun<>;
using AudioProcessorStateSuiteInSelfTestRun = InSelfTestRun<>;
using OptimizationSuiteInSelfTestRun = InSelfTestRun<>;
} // namespace

//==================================================================================================
// Latency

TEST (LatencySuite, AnImpulseLeavesTheEngineExactlyTheReportedLatencyLater)
{
    LoudnessTest fixture (29);
    EXPECT_EQ (failureOf ([&] { fixture.runLatencyTest(); }), "");
}

TEST (LatencySuite, ALatencyReportedOneSampleLowFailsAtTheFirstSweepPoint)
{
    LoudnessTest fixture (29);
    int readings = 0;
    // The callback stands in for the body's reading of the latency. For an engine with a latency
    // of 100 samples the impulse still arrives at 100, but 99 is reported, so the two differ by
    // one.
    const auto failure = failureOf ([&] { fixture.runLatencyTest ([&] (const Loudness& e)
                                                                  {
                                                                      // Counted to show that the body stops at its first
                                                                      // mismatch instead of going through the rest of the
                                                                      // sweep.
                                                                      ++readings;
                                                                      return e.getLatencySamples() - 1;
                                                                  }); });
    EXPECT_TRUE (names (failure, "detectedSample == latencySamples")) << failure;
    // b 0, a 0, c 65, d 1 is the first reading.
    EXPECT_EQ (readings, 1);
}

TEST_F (LatencySuiteInSelfTestRun, TheStreamEndFollowsTheLatencyPreparedForTheFile)
{
    const InRecordingsFolder inRecordings;
    LoudnessTest fixture (29);
    EXPECT_EQ (failureOf ([&] { fixture.runPlaybackStreamLengthTest(); }), "");

    // An attach that keeps the stream end of the half-rate preparation.
    const auto failure = failureOf ([&]
        {
            fixture.runPlaybackStreamLengthTest ([] (LoudnessAudioProcessor& processor, juce::AudioFormatReader& reader)
                                                 {
                                                     // Has to be read before the reader is attached,
                                                     // while the engine still has the latency of the
                                                     // earlier preparation; read afterwards, it would
                                                     // give the latency for the file and there would be
                                                     // no fault.
                                                     const int halfRate = processor.getLoudness()->getLatencySamples();
                                                     auto& state = processor.getPlaybackStateDefault();
                                                     processor.getAudioFile()->attachReader (state, reader);
                                                     // Comes last, so that it replaces the stream end
                                                     // that belongs to the file's own latency.
                                                     state.updateStreamEnd (halfRate);
                                                 });
        });
    // The text ends at "input=" because the values of the run follow there.
    EXPECT_TRUE (names (failure, "Playback stream ends at the input plus the prepared latency: input=")) << failure;
    // The end one latency difference early.
    EXPECT_NE (failure.find (", finished early=1"), std::string::npos) << failure;
}

//==================================================================================================
// True Peak Limiting

TEST_F (TruePeakLimitingSuiteInSelfTestRun, BurstsAtEveryBlockOffsetEndJustBelowTheCeiling)
{
    const InRecordingsFolder inRecordings;
    const InOwnTemporaryFolder temporary;

    // Two block sizes with and without analyzeAll give four runs, each on a fixture of its own, so
    // no engine state passes from one to the next.
    for (const float blockSizeMs : { 1.0f, 5.0f })
        for (const bool analyzeAll : { true, false })
        {
            LoudnessTest fixture (37);
            EXPECT_EQ (failureOf ([&] { fixture.runTruePeakLimitingTest (blockSizeMs, analyzeAll); }), "")
                << blockSizeMs << " " << analyzeAll;
        }

    // Counted after all four runs, so a file left by any of them shows.
    EXPECT_EQ (temporary.fileCount(), 0);
}

TEST_F (TruePeakLimitingSuiteInSelfTestRun, ASamplePeakLimiterFailsTheCeilingAndLeavesNoFile)
{
    const InRecordingsFolder inRecordings;
    const InOwnTemporaryFolder temporary;
    LoudnessTest fixture (37);
    const auto failure = failureOf ([&]
        {
            // The callback gets the fixture and changes its engine's limiter mode to 2, with which
            // the true peak ends above the ceiling.
            fixture.runTruePeakLimitingTest (1.0f, true, [] (LoudnessTest& t)
                                             { t.getLoudness().setIntChecked (PLUGIN_PARAM_INT_LIMITER_MODE, 2, false); });
        });
    EXPECT_TRUE (names (failure, "truePeakDb <= ceilingDb")) << failure;
    // Taken after the failure, so it covers what the body had written by the time it stopped.
    EXPECT_EQ (temporary.fileCount(), 0);
}

TEST (TruePeakLimitingSuite, TheLookaheadBudgetCapsTheLimiterLookahead)
{
    LoudnessTest fixture (37);
    EXPECT_EQ (failureOf ([&] { fixture.runLimiterLookaheadBudgetTest(); }), "");

    // A budget change the processor never hears: the cap is not applied to the current value.
    const auto failure = failureOf ([&]
        {
            fixture.runLimiterLookaheadBudgetTest ([] (LoudnessAudioProcessor& processor, Loudness& loudness, float ms)
                                                   {
                                                       // Both parameters must change between the detach and
                                                       // the attach. With the observers attached the
                                                       // processor would hear of the new budget and apply
                                                       // the cap, and the body would pass.
                                                       processor.detachEngineObservers();
                                                       loudness.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 1, false);
                                                       loudness.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, ms);
                                                       // Attached again before the callback returns, so the
                                                       // rest of the body works with a processor that
                                                       // observes its engine as before.
                                                       processor.attachEngineObservers();
                                                   });
        });
    // Only the start of the condition is given; the match does not need the remainder.
    EXPECT_TRUE (names (failure, "loudness.getLimiterLookaheadMs() <= LOUDNESS_INC_UI")) << failure;
}

//==================================================================================================
// OptimizationStress

TEST_F (OptimizationStressSuiteInSelfTestRun, EveryFileChangeEndsWithTheNewFileLoaded)
{
    const InRecordingsFolder inRecordings;
    QuietFixture fixture (34);
    EXPECT_EQ (failureOf ([&] { fixture.runOptimizationStressTest(); }), "");
}

TEST_F (OptimizationStressSuiteInSelfTestRun, AnOpenThatLeavesTheFileLoadingFails)
{
    const InRecordingsFolder inRecordings;
    QuietFixture fixture (34);
    const auto failure = failureOf ([&]
        {
            fixture.runOptimizationStressTest ([] (LoudnessAudioProcessor& processor, const juce::String& path)
                                               {
                                                   processor.optimizeAudioFile (path);
                                                   // Set after the open, so that it replaces whatever
                                                   // state the open left; in the other order the open
                                                   // could overwrite the fault.
                                                   processor.getAudioFile()->setState (AUDIO_FILE_STATE_LOADING);
                                               });
        });
    EXPECT_TRUE (names (failure, "audioFile->isFileLoaded()")) << failure;
}

//==================================================================================================
// AudioProcessorState

TEST_F (AudioProcessorStateSuiteInSelfTestRun, ParametersPassThroughHostSlotsStatesAndFiles)
{
    const InRecordingsFolder inRecordings;
    const InOwnTemporaryFolder temporary;
    QuietFixture fixture (35);
    // The only body in this file run off the message thread: it waits for what it posts there,
    // which this thread delivers in the meantime.
    EXPECT_EQ (failureOffMessageThread ([&] { fixture.runAudioProcessorStateTest(); }), "");
    EXPECT_EQ (temporary.fileCount(), 0);
}

TEST_F (AudioProcessorStateSuiteInSelfTestRun, ARecallThatSkipsSlotBFailsTheProbeCheck)
{
    const InRecordingsFolder inRecordings;
    const InOwnTemporaryFolder temporary;
    QuietFixture fixture (35);
    LoudnessTest::ProcessorStateFaults faults;
    // Takes the place of the body's recall. Other slots are recalled as usual, so the failure can
    // only come from slot 1.
    faults.recall = [] (LoudnessAudioProcessor& processor, int slot)
    {
        // For slot 1 nothing is recalled and the parameters keep their present values, so the
        // probe parameter does not match the value expected from that slot.
        if (slot != 1)
            processor.recallSlot (slot);
    };
    const auto failure = failureOf ([&] { fixture.runAudioProcessorStateTest (faults); });
    EXPECT_TRUE (names (failure, "std::abs(currentLoudness->getFloat(probeFloatParam) - expected.floatValue) < LOUDNESS_INC"))
        << failure;
    EXPECT_EQ (temporary.fileCount(), 0);
}

// Every publication under one lock: the case's publication holds it while it waits for the other
// thread's, which can then never run alongside.
TEST_F (AudioProcessorStateSuiteInSelfTestRun, APublicationHoldingALockFailsAfterItsWaitInsteadOfHanging)
{
    const InRecordingsFolder inRecordings;
    QuietFixture fixture (35);
    LoudnessTest::ProcessorStateFaults faults;
    faults.publish = [] (const std::function<void()>& publication)
    {
        // Static, so that every call on every thread shares one mutex. Recursive, so that a
        // publication started within another on the same thread goes through, while one on a
        // second thread has to wait.
        static std::recursive_mutex publications;
        const std::lock_guard<std::recursive_mutex> lock (publications);
        publication();
    };
    const auto failure = failureOf ([&] { fixture.runAudioProcessorStateTest (faults); });
    // The body gives up its wait and reports that the overlap did not happen, so the test ends
    // with a failure text and not in a deadlock.
    EXPECT_TRUE (names (failure, "publishOverlapped && playbackOverlapped")) << failure;
}

//==================================================================================================
// Optimization

TEST_F (OptimizationSuiteInSelfTestRun, ThePlaybackLoopWrapsToAudio)
{
    const InRecordingsFolder inRecordings;
    QuietFixture fixture (33);
    EXPECT_EQ (failureOf ([&] { fixture.runOptimizationPlaybackLoopTest(); }), "");
}

TEST_F (OptimizationSuiteInSelfTestRun, ExportsKeepProcessingSuspendedAndGiveEverythingBack)
{
    const InRecordingsFolder inRecordings;
    const InOwnTemporaryFolder temporary;

    // Each export runs once without and once with resampling, on a fresh fixture; the temporary
    // folder is shared, so the count below covers both.
    for (const bool resample : { false, true })
    {
        QuietFixture fixture (33);
        EXPECT_EQ (failureOf ([&] { fixture.runExportSuspensionTest (resample); }), "") << resample;
    }

    EXPECT_EQ (temporary.fileCount(), 0);
}

TEST_F (OptimizationSuiteInSelfTestRun, ANotificationWithProcessingRunningFailsAndLeavesNoFile)
{
    const InRecordingsFolder inRecordings;
    const InOwnTemporaryFolder temporary;
    QuietFixture fixture (33);
    // Lives outside the callback, so that it lasts from one notification to the next.
    bool resumed = false;
    const auto failure = failureOf ([&]
        {
            fixture.runExportSuspensionTest (false, [&] (LoudnessAudioProcessor& processor)
                                             {
                                                 // Resumes processing at the first notification only.
                                                 // That one break is enough for the check, and later
                                                 // notifications leave the processor alone.
                                                 if (! resumed)
                                                     processor.suspendProcessing (false);
                                                 resumed = true;
                                             });
        });
    EXPECT_TRUE (names (failure, "callbacksSuspended")) << failure;
    EXPECT_EQ (temporary.fileCount(), 0);
}


// The optimisation runs' limiter and block-size checks, each shown failing on the drum loop.
TEST_F (OptimizationSuiteInSelfTestRun, ALimiterOffThatChangesThePeakFailsTheUnlimitedCheck)
{
    const InRecordingsFolder inRecordings;
    const InOwnTemporaryFolder temporary;
    QuietFixture fixture (33);
    LoudnessTest::OptimizationFaults faults;
    faults.limiterModeSet = [] (Loudness& engine)
    {
        // Limiter mode 0 gets an output gain of -1 and the other modes 0, so the peaks with and
        // without the limiter differ although the body expects them equal.
        engine.setFloatCompared (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, nullptr,
                                 engine.getInt (PLUGIN_PARAM_INT_LIMITER_MODE) == 0 ? -1.0f : 0.0f);
    };
    const auto failure = failureOf ([&]
        {
            fixture.runOptimizationTest ("test/Brelmar Drums 01 130.wav", { 0, 2 }, juce::AudioChannelSet::mono(), true,
                                         true, static_cast<LoudnessDistributionType> (0), faults);
        });
    EXPECT_TRUE (names (failure, "peakLimited == peakUnlimited")) << failure;
    // The export is written beside the recording and not in the temporary folder, so it needs a
    // check of its own. The 0 in the name is the distribution type passed above.
    EXPECT_FALSE (recordingsFolder().getChildFile ("test/Brelmar Drums 01 130.wav.0.export.wav").exists());
    EXPECT_EQ (temporary.fileCount(), 0);
}

TEST_F (OptimizationSuiteInSelfTestRun, ASmallBlockRenderThatChangesOneEntryFailsTheBlockSizeCheck)
{
    const InRecordingsFolder inRecordings;
    const InOwnTemporaryFolder temporary;
    QuietFixture fixture (33);
    LoudnessTest::OptimizationFaults faults;
    faults.blocksizeTimeline = [] (LoudnessTimeline& timeline)
    {
        // Overwrites a single entry of the small-block timeline. The comparison is over whole
        // timelines, so one differing value has to be enough.
        timeline.blockAt (0, LOUDNESS_TYPE_MOMENTARY, 0).setMeasurement (LoudnessTimelineEntry::source, 12.5f);
    };
    const auto failure = failureOf ([&]
        {
            fixture.runOptimizationTest ("test/Brelmar Drums 01 130.wav", { 0, 2 }, juce::AudioChannelSet::mono(), true,
                                         true, static_cast<LoudnessDistributionType> (1), faults);
        });
    EXPECT_TRUE (names (failure, "measurementsBlocksize == measurementsBaseline")) << failure;
    // Distribution type 1 this time, hence the 1 in the name of the export.
    EXPECT_FALSE (recordingsFolder().getChildFile ("test/Brelmar Drums 01 130.wav.1.export.wav").exists());
    EXPECT_EQ (temporary.fileCount(), 0);
}

// The nine runs the suite queues: each file under each distribution type, with the case's flags.
TEST_F (OptimizationSuiteInSelfTestRun, EveryFileAndDistributionTypeOptimisesRendersExportsAndSeeks)
{
    const InRecordingsFolder inRecordings;
    const InOwnTemporaryFolder temporary;

    // What changes from file to file; the distribution type is left out because the inner loop
    // supplies it.
    struct Case
    {
        const char* name;
        juce::AudioChannelSet channelSet;
        bool skipTargetChecks;
        bool secondFlag;
    };
    const Case cases[] = {
        { LoudnessTestRecordings::drumLoopMonoName, juce::AudioChannelSet::mono(), true, true },
        { LoudnessTestRecordings::noiseWithGainRampName, juce::AudioChannelSet::mono(), false, false },
        { LoudnessTestRecordings::surround71Name, LoudnessTestRecordings::surround71Layout(), true, false },
    };

    // Three files with the types 0, 1 and 3 give the nine runs. Each has its own fixture, so a
    // result cannot depend on the run before it.
    for (const auto& c : cases)
        for (const int distributionType : { 0, 1, 3 })
        {
            // A named string, since the body receives its c_str() and the text must last for the
            // whole run.
            const auto path = std::string ("test/") + c.name;
            QuietFixture fixture (33);
            EXPECT_EQ (failureOf ([&]
                                  {
                                      fixture.runOptimizationTest (path.c_str(), { 0, 2 }, c.channelSet, c.skipTargetChecks,
                                                                   c.secondFlag,
                                                                   static_cast<LoudnessDistributionType> (distributionType));
                                  }),
                       "")
                << c.name << " " << distributionType;
            // Checked after each run: for "a.wav" and type 3 the name is
            // "test/a.wav.3.export.wav". The next type uses another name, so a leftover would not
            // be overwritten.
            EXPECT_FALSE (recordingsFolder().getChildFile (path + "." + std::to_string (distributionType) + ".export.wav").exists());
        }

    EXPECT_EQ (temporary.fileCount(), 0);
}

// The cases above that the self-test mode runs, started in one child run in that mode.
TEST (ProcessorSuites, RunTheirCasesInTheSelfTestMode)
{
    // The pieces join into one filter, so each piece but the last must end with a colon; without
    // it two patterns would run together and match nothing.
    EXPECT_EQ (runInSelfTestRun ("LatencySuiteInSelfTestRun.*:TruePeakLimitingSuiteInSelfTestRun.*:"
                                 "OptimizationStressSuiteInSelfTestRun.*:AudioProcessorStateSuiteInSelfTestRun.*:"
                                 "OptimizationSuiteInSelfTestRun.*"),
               "ok");
}
