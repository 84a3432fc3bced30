/*
 * Drives the loudness engine through changes of playback format and checks what each preparation
 * resizes, empties, keeps and announces. Tests bring an engine to a known format, attach a
 * recorder that turns engine events into log strings, then prepare again and compare the log with
 * the engine's stores. In those logs "latency 0" accompanies a preparation that really changes
 * something, while an unchanged format logs its "format" line alone. The timeline, histograms and
 * snapshots are read under their own mutexes, and the audio pass-through is called from inside a
 * preparation by way of an event callback.
 */
#include "LoudnessTestEngine.h"

#include "AllocationCounter.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Recorders are locals of the test bodies, so they are destroyed before the engine and log they
// refer to.
class LoudnessEngineFormat : public testing::Test
{
protected:
    // A block in the analysis timeline, which every real format change empties.
    void writeTimelineBlock()
    {
        // std::shared_mutex is not recursive: a test must not call this helper or timelineBlocks()
        // while it already holds the timeline mutex.
        const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
        engine.getTimeline().blockAt (0, LOUDNESS_TYPE_MOMENTARY, 0).values[0] = -20.0f;
    }

    int timelineBlocks()
    {
        const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
        return engine.getTimeline().getBlockCount();
    }

    // Compared for equality before and after a preparation; an unchanged value shows that the
    // stream's settings were not rebuilt.
    std::int64_t generation() const { return engine.getDefaultStream().blockState.settings.generation; }

    SettledTestEngine engine;
    EngineLog log;
};
} // namespace

TEST_F (LoudnessEngineFormat, APreparationSizesEveryFormatStore)
{
    // Source and destination counts differ on purpose, so a store sized from the wrong one of the
    // two shows up below.
    engine.setSampleRate (4096, 2, 3, 48000.0);

    const int b = engine.getBlockSizeSamples();
    const auto& stream = engine.getDefaultStream();
    const auto& settings = stream.blockState.settings;

    EXPECT_EQ (48000.0f, engine.getSampleRate());
    EXPECT_EQ (2, engine.getSrcChannelCount());
    EXPECT_EQ (3, engine.getDstChannelCount());
    EXPECT_EQ (b, settings.outputDelay);
    EXPECT_EQ (b, engine.getLatencySamples());
    EXPECT_EQ (0, engine.getSidechainExtent());
    EXPECT_FALSE (engine.isFormatChanging());

    // Rows for one engine block plus the host's largest block, every output row primed with one
    // block of silence.
    EXPECT_EQ (b, stream.blockState.sourceRows.getBlockLength());
    EXPECT_EQ (2, stream.blockState.sourceRows.getNumRows());
    // Fatal, because the next check indexes row 2, which exists only when there are three output
    // rows.
    ASSERT_EQ (3, stream.blockState.outputRows.getNumRows());
    EXPECT_EQ (b, stream.blockState.outputRows.getUnreadCount (2));
    // Capacity is checked rather than size: the room has to be reserved up front, so that
    // appending a host block of 4096 samples to a partly filled engine block needs no
    // reallocation.
    EXPECT_GE (stream.blockState.sourceRows.getRow (0).samples.capacity(), static_cast<std::size_t> (b + 4096));
    EXPECT_EQ (1, stream.blockState.currentBlock.getBlockCount());

    {
        // Each store is inspected in its own scope, so one mutex is released before the next is
        // taken and no lock order between them is assumed.
        const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
        EXPECT_EQ (0, engine.getTimeline().getBlockCount());
        EXPECT_EQ (2, engine.getTimeline().getChannelCount (LOUDNESS_TYPE_MOMENTARY));
        EXPECT_GE (engine.getTimeline().getCapacity(), static_cast<std::size_t> (LoudnessTimeline::resetReserveEntries));
    }
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
        EXPECT_EQ (2, engine.getHistory().getAnalysisSet().getChannelCount());
        EXPECT_EQ (2, engine.getHistory().getAlternateSet().getChannelCount());
    }
    {
        const std::lock_guard<std::mutex> lock (engine.getSnapshotMutex());
        EXPECT_EQ (2, engine.getSnapshots().getChannelCount());
    }

    ASSERT_NE (nullptr, engine.getSourceMeterSet());
    EXPECT_EQ (2, engine.getSourceMeterSet()->getNumChannels());
    EXPECT_EQ (48000.0, engine.getSourceMeterSet()->getSampleRate());
    EXPECT_EQ (b, engine.getSourceMeterSet()->getBlockSize());
    EXPECT_EQ (2, engine.getSourceRanges().getNumRows());
}

TEST_F (LoudnessEngineFormat, TheSameFormatTwiceResizesNothingTheSecondTime)
{
    ScopedEngineRecorder recorder (engine, log);

    engine.prepareToPlay (2, 2, false, 48000.0);
    writeTimelineBlock();
    const auto prepared = generation();
    engine.prepareToPlay (2, 2, false, 48000.0);

    // The first call yields the latency and format lines, the second only the format line. The
    // block written between the calls survives, because nothing was emptied.
    EXPECT_EQ ((EngineLog { "latency 0", "format 2 2 48000", "format 2 2 48000" }), log);
    EXPECT_EQ (1, timelineBlocks());
    EXPECT_EQ (prepared, generation());
}

TEST_F (LoudnessEngineFormat, EachChangeOfTheFormatPreparesAgain)
{
    // Each case departs from the baseline of 2 in, 2 out, unforced, 48000 in one respect, so a
    // failure names the comparison that missed it. An empty change function means that the
    // arguments alone make the difference.
    struct Case
    {
        const char* name;
        std::function<void (Loudness&)> change;
        int channels, outputChannels;
        bool force;
        double rate;
    };

    const auto doubleTheBlock = [] (Loudness& e)
    {
        // Written internally, as a state restore does: a notified write re-prepares at once.
        const int b = e.getBlockSizeSamples();
        e.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, true);
        e.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, true, static_cast<float> (2 * b));
        // A fatal assertion returns from the lambda alone; the failure is recorded, but the
        // calling test carries on.
        ASSERT_EQ (2 * b, e.getBlockSizeSamples());
    };

    // clang-format off
    const Case cases[] = {
        { "forced",        {},             2, 2, true,  48000.0 },
        { "channels",      {},             1, 2, false, 48000.0 },
        { "outputs",       {},             2, 1, false, 48000.0 },
        { "rate",          {},             2, 2, false, 44100.0 },
        { "block size",    doubleTheBlock, 2, 2, false, 48000.0 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // A new engine for each case keeps the format left by one case from deciding whether the
        // next counts as a change.
        SettledTestEngine e;
        e.prepareToPlay (2, 2, false, 48000.0);
        {
            const std::lock_guard<std::shared_mutex> lock (e.getTimelineMutex());
            e.getTimeline().blockAt (0, LOUDNESS_TYPE_MOMENTARY, 0).values[0] = -20.0f;
        }
        if (c.change)
            c.change (e);

        // Attached after the baseline preparation, so the events belong to the second one alone.
        // The log is declared before the recorder and therefore outlives it.
        EngineLog events;
        ScopedEngineRecorder recorder (e, events);
        e.prepareToPlay (c.channels, c.outputChannels, c.force, c.rate);

        // Must be fatal, since the next line reads events[0].
        ASSERT_EQ (2u, events.size()) << c.name;
        EXPECT_EQ ("latency 0", events[0]) << c.name;
        EXPECT_EQ (c.channels, e.getSrcChannelCount()) << c.name;
        EXPECT_EQ (e.getBlockSizeSamples(), e.getLatencySamples()) << c.name;
        const std::lock_guard<std::shared_mutex> lock (e.getTimelineMutex());
        EXPECT_EQ (0, e.getTimeline().getBlockCount()) << c.name;
    }
}

TEST_F (LoudnessEngineFormat, RatesBelowOneAreStoredAsOneButComparedAsGiven)
{
    for (const double rate : { 0.0, -5.0 })
    {
        SettledTestEngine e;
        EngineLog events;
        ScopedEngineRecorder recorder (e, events);

        e.prepareToPlay (2, 2, false, rate);
        e.prepareToPlay (2, 2, false, rate);

        EXPECT_EQ (1.0f, e.getSampleRate()) << rate;
        // Two calls with the same rate give two changes: the stored rate is 1, the second call
        // again asks for 0 or -5, and the two differ. Were the clamped value compared, the second
        // call would count as unchanged and the count would be 1.
        EXPECT_EQ (2, std::count (events.begin(), events.end(), "latency 0")) << rate;
    }
}

TEST_F (LoudnessEngineFormat, ALockThatDoesNotHoldItsMutexIsRefused)
{
    engine.prepareToPlay (2, 2, false, 48000.0);
    ScopedEngineRecorder recorder (engine, log);

    // Refused where the mutex must be released: before the change, or at the end of an
    // unchanged format.
    for (const bool force : { true, false })
    {
        LoudnessStreamContext::Lock lock (engine.getDefaultStream());
        // Leaves the lock object alive but without ownership. Unlocking a std::unique_lock in that
        // state throws std::system_error with operation_not_permitted, the code expected below.
        lock.lock.unlock();

        try
        {
            engine.prepareFormat (lock, 2, 2, force, 48000.0);
            ADD_FAILURE() << "force " << force;
        }
        catch (const std::system_error& e)
        {
            EXPECT_EQ (std::errc::operation_not_permitted, e.code()) << "force " << force;
        }

        // The exception must not leave the changing flag raised, or audio would go on being passed
        // through after the failed call.
        EXPECT_FALSE (engine.isFormatChanging()) << "force " << force;
    }

    EXPECT_TRUE (log.empty());
}

TEST_F (LoudnessEngineFormat, APreparationJoinsARunningOptimisationBeforeTellingTheFormat)
{
    engine.prepareToPlay (2, 2, false, 44100.0);
    // Started before the recorder is attached, so the log begins with the transitions that happen
    // while the preparation joins the job. Both must come before the latency and format lines.
    engine.startDeferredJob();
    ScopedEngineRecorder recorder (engine, log);

    engine.setSampleRate (512, 2, 2, 48000.0);

    EXPECT_EQ ((EngineLog { "opt 4>5", "opt 5>3", "latency 0", "format 2 2 48000" }), log);
    EXPECT_EQ (512, engine.getMaximumBlockSize());
}

TEST_F (LoudnessEngineFormat, AudioArrivingDuringAChangePassesThrough)
{
    struct Case
    {
        int channels, outputChannels;
        // Outputs start at 3 and 7, inputs at 0.5 and 0.25. With 1 to 2, output 0 takes 0.5 and
        // output 1, having no source, is cleared. With 2 to 1, output 1 lies outside the format
        // and keeps its 7. With 0 to 2, both are cleared.
        float expected[2]; // first sample of each output channel
    };

    // clang-format off
    const Case cases[] = {
        { 1, 2, { 0.5f, 0.0f } },
        { 2, 1, { 0.5f, 7.0f } },
        { 0, 2, { 0.0f, 0.0f } },
    };
    // clang-format on

    juce::AudioBuffer<float> input (2, 64);
    // A juce::AudioBuffer built from sizes alone has undefined contents, hence the explicit clear.
    input.clear();
    input.setSample (0, 0, 0.5f);
    input.setSample (1, 0, 0.25f);
    juce::AudioBuffer<double> inputDouble (2, 64);
    inputDouble.clear();
    inputDouble.setSample (0, 0, 0.5);

    engine.prepareToPlay (2, 2, false, 44100.0);

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> output (2, 64);
        output.setSample (0, 0, 3.0f);
        output.setSample (1, 0, 7.0f);
        juce::AudioBuffer<double> outputDouble (2, 64);
        outputDouble.setSample (0, 0, 3.0);

        bool passed = false, passedDouble = false;
        // Starts at 1, as the flags start false, so a callback that does not run fails the checks
        // instead of passing them.
        std::size_t allocations = 1;
        EngineEventRecorder block (log);
        block.onEvent = [&] (const std::string& event)
        {
            // This transition is raised while the preparation waits for the job, which puts the
            // calls below in the middle of a format change.
            if (event != "opt 4>5")
                return;
            const ScopedAllocationCounter counter;
            passed = engine.passThroughWhileFormatChanging (c.channels, c.outputChannels, input, output);
            passedDouble = engine.passThroughWhileFormatChanging (c.channels, c.outputChannels, inputDouble, outputDouble);
            allocations = counter.count();
        };

        // Needed in every round: without a running job there is no transition to hook. The
        // preparation is forced because the format equals the previous one.
        engine.startDeferredJob();
        engine.addListener (&block);
        engine.prepareToPlay (2, 2, true, 44100.0);
        // The callback captures locals of this iteration by reference, so it has to be detached
        // before they go out of scope.
        engine.removeListener (&block);

        const auto name = std::to_string (c.channels) + " to " + std::to_string (c.outputChannels);
        EXPECT_TRUE (passed) << name;
        EXPECT_TRUE (passedDouble) << name;
        EXPECT_EQ (0u, allocations) << name;
        EXPECT_EQ (c.expected[0], output.getSample (0, 0)) << name;
        EXPECT_EQ (c.expected[1], output.getSample (1, 0)) << name;
        EXPECT_EQ (static_cast<double> (c.expected[0]), outputDouble.getSample (0, 0)) << name;
    }

    // Outside a change nothing is touched.
    juce::AudioBuffer<float> output (2, 64);
    output.clear();
    EXPECT_FALSE (engine.passThroughWhileFormatChanging (2, 2, input, output));
    // Had the input been copied, this sample would read 0.5.
    EXPECT_EQ (0.0f, output.getSample (0, 0));
}

TEST_F (LoudnessEngineFormat, EveryPreparationClearsTheActivityMarker)
{
    engine.prepareToPlay (2, 2, false, 48000.0);
    engine.markActivity (1, 5);
    ASSERT_EQ (5, engine.getActivity().getValue());

    // Same format as before, so the marker is reset even when the preparation changes nothing
    // else.
    engine.prepareToPlay (2, 2, false, 48000.0);
    EXPECT_EQ (-1, engine.getActivity().getValue());
}

TEST_F (LoudnessEngineFormat, AFreshEngineIgnoresMarksWhileItSettles)
{
    // A plain engine instead of the fixture's settled one, which does accept marks in the test
    // above.
    Loudness fresh;
    fresh.markActivity (1, 5);
    EXPECT_EQ (-1, fresh.getActivity().getValue());
}

TEST_F (LoudnessEngineFormat, ReprepareKeepsTheFormatAndStereoForces)
{
    engine.prepareToPlay (1, 2, false, 44100.0);
    ScopedEngineRecorder recorder (engine, log);

    engine.reprepareFormat (false);
    engine.prepareStereo (48000.0);

    // The unforced repeat reuses 1 in, 2 out at 44100 and therefore logs no latency line. The
    // stereo call replaces both counts with 2 and is announced as forced.
    EXPECT_EQ ((EngineLog { "format 1 2 44100", "latency 0", "format 2 2 forced 48000" }), log);
}

TEST_F (LoudnessEngineFormat, OutsideACaptureTheClockIgnoresProcessedSamples)
{
    engine.prepareToPlay (2, 2, false, 48000.0);
    const double before = engine.nowMs();
    // At 48000 Hz this is 480000000 / 48000 = 10000 s, or 10000000 ms. A clock driven by samples
    // would jump far past the 1000 ms allowed below.
    engine.processedSamples += 480000000u; // 10000 s of audio

    EXPECT_LT (engine.nowMs() - before, 1000.0);
    EXPECT_GE (engine.clockMs(), static_cast<std::int64_t> (before));
}

// A format change keeps the counted histograms as long as their shape (channels and bins) stays:
// a new rate or a forced preparation keeps them, a new channel count starts them empty.
TEST_F (LoudnessEngineFormat, AFormatOfTheSameHistogramShapeKeepsTheCountedValues)
{
    engine.setSampleRate (4096, 2, 2, 48000.0);

    const auto count = [this]
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
        // Reads channel 1, the second of two, so the engine must be back at two channels whenever
        // this is called.
        return engine.getHistory().getAnalysisSet().totalCount (1, LOUDNESS_TYPE_MOMENTARY, 0);
    };
    const auto addValues = [this]
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
        for (int i = 0; i < 5; ++i)
            engine.getHistory().getAnalysisSet().addValue (1, LOUDNESS_TYPE_MOMENTARY, 0, -20.0f - static_cast<float> (i));
    };

    addValues();
    ASSERT_EQ (5, count());

    engine.prepareToPlay (2, 2, true, 48000.0);
    EXPECT_EQ (5, count()) << "forced";
    engine.prepareToPlay (2, 2, false, 44100.0);
    EXPECT_EQ (5, count()) << "new rate";

    // The last call restores the two-channel shape, yet the count drops from 5 to 0, because the
    // one-channel format in between already discarded the values.
    engine.prepareToPlay (1, 1, false, 44100.0);
    engine.prepareToPlay (2, 2, false, 44100.0);
    EXPECT_EQ (0, count()) << "a channel count between";
}
