// The audio file's ARA tasks: a range of a reader loaded in engine blocks with the progress the
// bar shows, the refusals that open no window, cancel and read failures, audition, the freeze
// with its progress in passes and the segment gain curves, and a stored analysis taken in place
// of an analysis pass only for the audio it was made for.
#include "AudioFileTestOwner.h"
#include "audiofile/LoudnessAudioFile.h"
#include "audiofile/LoudnessAudioFilePlaybackState.h"
#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include "../ara/AraTestNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <vector>

namespace
{
// Serves a programme whose level steps every 2000 samples; records every read's length and can
// fail one.
class SteppedReader : public juce::AudioFormatReader
{
public:
    // Built without a stream, so the base class has no header to parse; the constructor body fills
    // in the format fields that callers rely on.
    SteppedReader (juce::int64 length, int channels = 2, double rate = 48000.0)
        : juce::AudioFormatReader (nullptr, "Stepped")
    {
        lengthInSamples = length;
        numChannels = static_cast<unsigned int> (channels);
        sampleRate = rate;
        bitsPerSample = 32;
        // Tells callers that the int buffers handed to readSamples hold float bits, which is how
        // the samples are written below.
        usesFloatingPointData = true;
    }

    // Static, so a test can work out the expected value at a position without a reader. Positions
    // 0 to 1999 have gain 0.5, 2000 to 3999 have 0.05, a step of 20 dB, then it repeats. The
    // channel number shifts the phase, so a mixed-up channel or a wrong offset gives another
    // value.
    static float sample (int channel, juce::int64 position)
    {
        const float gain = (position / 2000) % 2 == 0 ? 0.5f : 0.05f;
        return gain * static_cast<float> (std::sin (0.05 * static_cast<double> (position) + channel));
    }

    bool readSamples (int* const* destination, int destinationChannels, int offset, juce::int64 start, int count) override
    {
        // Recorded before the failure check, so a read that fails counts as well: with failingRead
        // 1 the list ends with two entries.
        reads.push_back (count);
        if (static_cast<int> (reads.size()) - 1 == failingRead)
            return false;

        for (int channel = 0; channel < destinationChannels; ++channel)
        {
            // A null entry means the caller doesn't want that channel; the others must still be
            // filled.
            if (destination[channel] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*> (destination[channel]) + offset;
            // Positions past the end are written as silence, since the destination may hold
            // anything beforehand.
            for (int i = 0; i < count; ++i)
                out[i] = start + i < lengthInSamples ? sample (channel, start + i) : 0.0f;
        }
        return true;
    }

    std::vector<int> reads;
    // Zero-based index of the read that fails. The index compared with it starts at 0, so -1 fails
    // none.
    int failingRead = -1;
};

// An engine, a file and a playback state wired together, with hooks that record what a job window
// would show. A test loads a reader, may set shouldExit to cancel, then looks at the recorded
// statuses and progress.
struct AraFile
{
    AraFile()
    {
        // With the units at 0 the value 4096 gives blocks of 4096 samples, from which the tests
        // derive their read lengths and padding. Set before a load, as the load reads in these
        // blocks.
        engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
        engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 4096.0f);
        hooks.threadShouldExit = [this] { return shouldExit != nullptr && shouldExit(); };
        // Keeps the number of statuses shown so far with each value, so that progressDuring can
        // tell later which status the value belonged to.
        hooks.setProgress = [this] (double fraction) { progress.push_back ({ fraction, statuses.size() }); };
        hooks.setStatusMessage = [this] (const juce::String& text) { statuses.add (text); };
        file.progressReceiver = &hooks;
    }

    // Closes the file while the hooks, the recordings and the state still exist. Members are
    // destroyed in reverse order, so the hooks would be gone before the file's own destructor ran.
    ~AraFile() { file.close (&state, false); }

    // Loads the whole reader. With analyse false the result is false even when every sample was
    // read, so such callers expect false.
    bool load (SteppedReader& reader, bool analyse = true)
    {
        return file.loadARA (state, &reader, { 0, reader.lengthInSamples }, analyse);
    }

    // The progress values shown while status was the latest one.
    std::vector<double> progressDuring (const juce::String& status) const
    {
        std::vector<double> values;
        // A count of 1 means statuses[0] was the latest. Values shown before the first status have
        // count 0 and are left out. The counts index into statuses, so clear both lists together
        // before calling this again.
        for (const auto& [value, statusCount] : progress)
            if (statusCount > 0 && statuses[statusCount - 1] == status)
                values.push_back (value);
        return values;
    }

    // Two clips over [0, 6000) and [4000, 10000), overlapping in one segment.
    void addTwoClipParts()
    {
        auto& parts = file.parts;
        // The spans share the samples from 4000, the later start, to 6000, the earlier end, which
        // gives the one segment below.
        parts.spans = { { &clipA, 0, 6000 }, { &clipB, 4000, 10000 } };
        LoudnessAudioFileParts::Segment overlap;
        overlap.start = 4000;
        overlap.end = 6000;
        for (auto* clip : { &clipA, &clipB })
        {
            LoudnessAudioFileParts::Clip part;
            part.region = clip;
            // Two channels of 2000 samples, the length of the overlap. setSize leaves the contents
            // undefined, hence the clear.
            part.source.setSize (2, 2000);
            part.source.clear();
            overlap.clips.push_back (std::move (part));
        }
        parts.segments = { std::move (overlap) };
    }

    // The order of declaration matters: the file refers to the engine and the state to the owner,
    // so the engine and the owner come first and are destroyed after their users.
    Loudness engine;
    LoudnessAudioFile file { engine, false };
    AudioFileTestOwner owner;
    LoudnessAudioFilePlaybackState state { owner };
    PluginProgressWindow::Receiver hooks;
    // Asked by the hook whenever a task wants to know whether to stop; while empty, the task goes
    // on.
    std::function<bool()> shouldExit;
    std::vector<std::pair<double, int>> progress;
    juce::StringArray statuses;
    // Only their addresses are used, to tell the two clips apart; the values are never read.
    int clipA = 0, clipB = 0;
};

// True for equal neighbours, and also for an empty list, so the callers assert first that some
// progress was shown.
bool nonDecreasing (const std::vector<double>& values)
{
    for (std::size_t i = 1; i < values.size(); ++i)
        if (values[i] < values[i - 1])
            return false;
    return true;
}
} // namespace

TEST (LoudnessAudioFileARA, ARangeIsReadInEngineBlocksBeforeTheAnalysisHalfOfTheBar)
{
    AraFile fixture;
    SteppedReader reader (10000);

    ASSERT_TRUE (fixture.load (reader));

    EXPECT_EQ (reader.reads, (std::vector<int> { 4096, 4096, 1808 }));
    // Reading takes the first half of the bar and reports before each block: 0, then 4096 / 10000
    // / 2 = 0.2048, then 8192 / 10000 / 2 = 0.4096.
    EXPECT_EQ (fixture.progressDuring ("reading audio samples ..."), (std::vector<double> { 0.0, 0.2048, 0.4096 }));

    const auto analysing = fixture.progressDuring ("analyzing loudness ...");
    ASSERT_FALSE (analysing.empty());
    EXPECT_GE (analysing.front(), 0.5);
    EXPECT_LE (analysing.back(), 1.0);
    EXPECT_TRUE (nonDecreasing (analysing));

    EXPECT_EQ (fixture.statuses[0], "reading audio samples ...");
    EXPECT_EQ (fixture.file.lengthInSamples, 10000);
    EXPECT_EQ (fixture.file.samples.getNumSamples(), 3 * 4096) << "padded to whole blocks";
    // Position 9999 is the last real sample and 10000 the first of the padding, so an error of one
    // sample at the boundary shows up.
    EXPECT_EQ (fixture.file.samples.getSample (1, 9999), SteppedReader::sample (1, 9999));
    EXPECT_EQ (fixture.file.samples.getSample (1, 10000), 0.0f);
    EXPECT_TRUE (fixture.engine.isAnalyzed());
    EXPECT_EQ (fixture.file.getState(), AUDIO_FILE_STATE_LOADED);
}

struct RefusedRange
{
    const char* what;
    juce::int64 readerLength;
    juce::Range<juce::int64> range;
};

class LoudnessAudioFileARARefusal : public testing::TestWithParam<RefusedRange>
{
};

TEST_P (LoudnessAudioFileARARefusal, ClosesTheFileAndOpensNoTask)
{
    const auto& c = GetParam();
    // A good load comes first, so that the closed state expected below is a change made by the
    // refusal and not the state the file began in.
    AraFile fixture;
    SteppedReader loaded (4000);
    ASSERT_TRUE (fixture.load (loaded));
    fixture.statuses.clear();

    SteppedReader reader (c.readerLength);
    EXPECT_FALSE (fixture.file.loadARA (fixture.state, &reader, c.range, true));

    EXPECT_EQ (fixture.file.getState(), AUDIO_FILE_STATE_CLOSED);
    EXPECT_TRUE (fixture.statuses.isEmpty()) << "no task ran";
    EXPECT_TRUE (reader.reads.empty());
}

// juce::Range raises an end that lies before the start up to the start, so { 5000, 1000 } arrives
// as an empty range at 5000. The second case has a valid range but a reader without samples; the
// third starts past the reader's end.
INSTANTIATE_TEST_SUITE_P (Ranges, LoudnessAudioFileARARefusal,
                          testing::Values (RefusedRange { "end before start", 10000, { 5000, 1000 } },
                                           RefusedRange { "empty reader", 0, { 0, 100 } },
                                           RefusedRange { "range beyond the reader", 10000, { 20000, 30000 } },
                                           RefusedRange { "empty range", 10000, { 300, 300 } }),
                          NameFromDescription());

// Each call runs on a file that holds no audio: the load without a reader, the audition and the
// render need samples held from an earlier load.
TEST (LoudnessAudioFileARA, ANullReaderAndAFileWithoutAudioAreRefusedAtOnce)
{
    AraFile fixture;
    EXPECT_FALSE (fixture.file.loadARA (fixture.state, nullptr, { 0, 100 }, true));
    EXPECT_FALSE (fixture.file.loadARA (fixture.state));
    EXPECT_FALSE (fixture.file.auditionARA (fixture.state));
    EXPECT_FALSE (fixture.file.renderARA (fixture.state));
    EXPECT_EQ (fixture.file.renderedSamples.getNumSamples(), 0);
    EXPECT_FALSE (fixture.statuses.contains ("analyzing loudness ..."));
}

TEST (LoudnessAudioFileARA, ARangeInsideTheReaderIsReadFromItsStart)
{
    AraFile fixture;
    SteppedReader reader (10000);

    ASSERT_TRUE (fixture.file.loadARA (fixture.state, &reader, { 1000, 5000 }, true));

    // The file counts from the start of the range: its sample 0 is the reader's 1000, and its
    // last, 3999, is the reader's 4999.
    EXPECT_EQ (fixture.file.lengthInSamples, 4000);
    EXPECT_EQ (fixture.file.samples.getSample (0, 0), SteppedReader::sample (0, 1000));
    EXPECT_EQ (fixture.file.samples.getSample (1, 3999), SteppedReader::sample (1, 4999));
}

struct BrokenLoad
{
    const char* what;
    // Zero-based like the reader's field; -1 lets every read succeed.
    int failingRead;
    // The user cancels once this many progress values have been shown. The analysis looks for a
    // cancel only at its progress reports, and a short one may end before its second: the cancel
    // in it comes at its first report, never later, or on a loaded machine it came too late.
    int cancelAfterProgress;
    // Reads attempted, the failing one included.
    std::size_t reads;
    const char* lastStatus;
};

class LoudnessAudioFileARABrokenLoad : public testing::TestWithParam<BrokenLoad>
{
};

TEST_P (LoudnessAudioFileARABrokenLoad, LeavesTheEngineIdleWithWhatWasRead)
{
    const auto& c = GetParam();
    AraFile fixture;
    SteppedReader reader (10000);
    reader.failingRead = c.failingRead;
    // A negative value leaves the hook empty. The comparison is strict: with 1 the answer turns
    // true at the second value, after which the second block is still read and the third is not.
    // With 2 it turns true at the third and last reading report, and the load ends in the
    // analysis.
    if (c.cancelAfterProgress >= 0)
        fixture.shouldExit = [&fixture, &c] { return static_cast<int> (fixture.progress.size()) > c.cancelAfterProgress; };

    EXPECT_FALSE (fixture.load (reader));

    EXPECT_EQ (fixture.engine.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_IDLE);
    EXPECT_FALSE (fixture.engine.isAnalyzed());
    // Sample 100 lies in the first block, which each case reads before it breaks off.
    EXPECT_EQ (fixture.file.samples.getSample (0, 100), SteppedReader::sample (0, 100)) << "the first block was read";
    EXPECT_EQ (reader.reads.size(), c.reads);
    ASSERT_FALSE (fixture.statuses.isEmpty());
    EXPECT_EQ (fixture.statuses[fixture.statuses.size() - 1], c.lastStatus) << "where the load ended";
}

INSTANTIATE_TEST_SUITE_P (Loads, LoudnessAudioFileARABrokenLoad,
                          testing::Values (BrokenLoad { "second read fails", 1, -1, 2, "reading audio samples ..." },
                                           BrokenLoad { "cancelled before the third block", -1, 1, 2, "reading audio samples ..." },
                                           BrokenLoad { "cancelled during the analysis", -1, 2, 3, "analyzing loudness ..." }),
                          NameFromDescription());

TEST (LoudnessAudioFileARA, ReadingWithoutAnalysisHoldsTheSamplesAndAnswersFalse)
{
    AraFile fixture;
    SteppedReader reader (10000);

    // False says only that no analysis was made. The samples are held, as the check at 5000,
    // inside the second block, shows.
    EXPECT_FALSE (fixture.load (reader, false));
    EXPECT_EQ (fixture.statuses[fixture.statuses.size() - 1], "analyzing audio ...");
    EXPECT_EQ (fixture.file.samples.getSample (0, 5000), SteppedReader::sample (0, 5000));
    EXPECT_FALSE (fixture.engine.isAnalyzed());

    // The held audio is then analysed by the reader-less load.
    EXPECT_TRUE (fixture.file.loadARA (fixture.state));
    EXPECT_TRUE (fixture.engine.isAnalyzed());
}

TEST (LoudnessAudioFileARA, AuditionPreparesThePlaybackStateWithoutAnalysing)
{
    AraFile fixture;
    SteppedReader reader (10000);
    ASSERT_FALSE (fixture.load (reader, false));
    // Undoes what the load set up, so that the file and length found in the state afterwards come
    // from the audition. The mono layout differs from the two-channel file, so a layout left
    // behind by the task would be noticed.
    fixture.state.detach();
    fixture.engine.setChannelSet (juce::AudioChannelSet::mono());

    // The audition answers false here although it did its work, so its effect is read from the
    // state instead.
    EXPECT_FALSE (fixture.file.auditionARA (fixture.state));

    EXPECT_FALSE (fixture.engine.isAnalyzed());
    EXPECT_EQ (fixture.state.getFile(), &fixture.file);
    EXPECT_EQ (fixture.state.fileLength, 10000);
    EXPECT_EQ (fixture.engine.getChannelSet(), std::optional<juce::AudioChannelSet> (juce::AudioChannelSet::mono()))
        << "the engine ends the task with the layout it had";
}

struct FreezeCase
{
    const char* what;
    int compensation;
    bool sidechain;
    int expectedPasses; // of the bar: render passes plus the segment stage
};

class LoudnessAudioFileARAFreeze : public testing::TestWithParam<FreezeCase>
{
};

// With three passes the bar must show 0, 1/3 and 2/3 as starting points, never step back and end
// at 1.
TEST_P (LoudnessAudioFileARAFreeze, ProgressRunsInEqualSharesOfItsPasses)
{
    const auto& c = GetParam();
    AraFile fixture;
    SteppedReader reader (10000);
    ASSERT_TRUE (fixture.load (reader));
    ASSERT_TRUE (fixture.file.performOptimization (fixture.state, {}));
    fixture.engine.setInt (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE, c.compensation, false);
    fixture.engine.setBool (PLUGIN_PARAM_BOOL_SIDECHAIN, c.sidechain, false);
    fixture.addTwoClipParts();
    // Drops what the load and the optimisation showed. Both lists go together because each
    // progress entry refers to a status by its count.
    fixture.progress.clear();
    fixture.statuses.clear();

    ASSERT_TRUE (fixture.file.renderARA (fixture.state));

    const auto shown = fixture.progressDuring ("rendering frozen audio ...");
    ASSERT_FALSE (shown.empty());
    EXPECT_TRUE (nonDecreasing (shown));
    EXPECT_DOUBLE_EQ (shown.back(), 1.0);

    // Each pass starts at its share of the bar.
    for (int pass = 0; pass < c.expectedPasses; ++pass)
    {
        // The cast keeps the division from being done in integers, which would give 0 for each
        // pass.
        const double from = static_cast<double> (pass) / c.expectedPasses;
        // Compared with a tolerance, as shares such as 1/3 have no exact double.
        EXPECT_TRUE (std::any_of (shown.begin(), shown.end(), [from] (double v) { return std::abs (v - from) < 1e-9; }))
            << "a pass starts at " << from;
    }

    EXPECT_EQ (fixture.file.renderedSamples.getNumSamples(), fixture.file.samples.getNumSamples());
    // A rendered clip is as long as its segment, 2000 samples; with the sidechain on, the segment
    // stage is left out and the clip stays unrendered.
    const bool clipsRendered = fixture.file.parts.segments[0].clips[0].rendered.getNumSamples() == 2000;
    EXPECT_EQ (clipsRendered, ! c.sidechain);
    EXPECT_FALSE (fixture.engine.isNativeRateRender());
}

// Three passes are two renders plus the segment stage, two are one render plus that stage, and
// with the sidechain the single render is left.
INSTANTIATE_TEST_SUITE_P (Freezes, LoudnessAudioFileARAFreeze,
                          testing::Values (FreezeCase { "integrated compensation with a track", 1, false, 3 },
                                           FreezeCase { "no compensation with a track", 0, false, 2 },
                                           FreezeCase { "sidechain renders no segment gains", 0, true, 1 }),
                          NameFromDescription());

TEST (LoudnessAudioFileARA, AFileHoldsAnARARenderFromItsFreezeUntilItCloses)
{
    AraFile fixture;
    SteppedReader reader (10000);
    ASSERT_TRUE (fixture.load (reader));
    ASSERT_TRUE (fixture.file.performOptimization (fixture.state, {}));
    EXPECT_FALSE (fixture.file.isARARendered()) << "an optimised file plays through the engine";

    ASSERT_TRUE (fixture.file.renderARA (fixture.state));
    EXPECT_TRUE (fixture.file.isARARendered());

    fixture.file.close (&fixture.state, false);
    EXPECT_FALSE (fixture.file.isARARendered());
}

// The Freeze measures its own target and output levels; the analysis it renders from stays.
TEST (LoudnessAudioFileARA, AFreezeKeepsTheSourceHistogramsOfTheAnalysis)
{
    AraFile fixture;
    SteppedReader reader (96000);
    ASSERT_TRUE (fixture.load (reader));
    ASSERT_TRUE (fixture.file.performOptimization (fixture.state, {}));
    const auto type = static_cast<MeasurementType> (fixture.engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    // Returns a copy, ordered by channel and then bin, so that the counts from before and after
    // the render can be compared. The histogram mutex is held while they are read.
    const auto sourceCounts = [&]
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (fixture.engine.getHistogramMutex());
        const auto& set = fixture.engine.getHistory().getAnalysisSet();
        std::vector<std::int32_t> counts;
        for (int channel = 0; channel < set.getChannelCount(); ++channel)
            for (int bin = 0; bin < set.getBinCount(); ++bin)
                counts.push_back (set.binCountAt (channel, type, 0, bin));
        return counts;
    };
    const auto analysed = sourceCounts();
    // Without any counts the comparison below would hold for two empty histograms and prove
    // nothing.
    ASSERT_GT (std::accumulate (analysed.begin(), analysed.end(), std::int64_t { 0 }), 0);

    ASSERT_TRUE (fixture.file.renderARA (fixture.state));
    EXPECT_EQ (sourceCounts(), analysed);
}

TEST (LoudnessAudioFileARA, ACancelledFreezeKeepsTheEarlierRender)
{
    AraFile fixture;
    SteppedReader reader (10000);
    ASSERT_TRUE (fixture.load (reader));
    ASSERT_TRUE (fixture.file.performOptimization (fixture.state, {}));
    ASSERT_TRUE (fixture.file.renderARA (fixture.state));
    const auto before = fixture.file.renderedSamples.getSample (0, 5000);

    // Set only now, because the load, the optimisation and the first render ask the same hook and
    // would have stopped too.
    fixture.shouldExit = [] { return true; };
    EXPECT_FALSE (fixture.file.renderARA (fixture.state));

    EXPECT_EQ (fixture.file.renderedSamples.getSample (0, 5000), before);
    EXPECT_FALSE (fixture.engine.isNativeRateRender());
}

TEST (LoudnessAudioFileARA, ASegmentAtTheStartGetsItsGainCurveFromTheFirstSample)
{
    AraFile fixture;
    SteppedReader reader (10000);
    ASSERT_TRUE (fixture.load (reader));
    ASSERT_TRUE (fixture.file.performOptimization (fixture.state, {}));
    // Segments without clips are enough, since the gain curves depend on the positions alone. One
    // starts at sample 0, where no earlier audio could make up for the engine's latency.
    fixture.file.parts.segments = { { 0, 3000, {} }, { 7000, 9000, {} } };
    ASSERT_GT (fixture.engine.getLatencySamples(), 0) << "the case needs a latency to hide";

    std::vector<juce::AudioBuffer<float>> gains;
    // An empty callback is accepted and means that nobody follows the progress or cancels.
    ASSERT_TRUE (fixture.file.renderSegmentGains (fixture.state.streamContext, gains, {}));

    ASSERT_EQ (gains.size(), 2u);
    EXPECT_EQ (gains[0].getNumSamples(), 3000);
    EXPECT_EQ (gains[1].getNumSamples(), 2000);
    // The first sample shows that the latency does not delay the curve, the last that the curve is
    // filled to its end.
    for (const auto& curve : gains)
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_GT (curve.getSample (channel, 0), 0.0f);
            EXPECT_GT (curve.getSample (channel, curve.getNumSamples() - 1), 0.0f);
        }

    // A callback that answers false stops the render, which then reports false.
    EXPECT_FALSE (fixture.file.renderSegmentGains (fixture.state.streamContext, gains, [] (double) { return false; }));
}

struct StoredAnalysisCase
{
    const char* what;
    juce::int64 length;
    int channels;
    double rate;
    bool taken;
};

class LoudnessAudioFileARAStoredAnalysis : public testing::TestWithParam<StoredAnalysisCase>
{
};

TEST_P (LoudnessAudioFileARAStoredAnalysis, IsTakenOnlyForTheAudioItWasMadeFor)
{
    const auto& c = GetParam();
    // Outlives the fixture in the block below, so the only thing passed to the second engine is
    // the stored bytes.
    juce::MemoryBlock payload;
    {
        AraFile made;
        SteppedReader reader (10000);
        ASSERT_TRUE (made.load (reader));
        ASSERT_TRUE (made.file.performOptimization (made.state, {}));
        // The rate, length and channel count given here are what the held audio must match when
        // the analysis is restored.
        ASSERT_TRUE (made.engine.withARAAnalysisPersistenceFeature().createState (payload, 48000.0, 10000, 2));
    }

    AraFile fixture;
    SteppedReader reader (c.length, c.channels, c.rate);
    // Reads the audio without analysing it, so an optimised engine further down can only come from
    // the payload. The statuses of this load are then cleared, leaving those of the restore.
    ASSERT_FALSE (fixture.load (reader, false));
    fixture.statuses.clear();

    EXPECT_EQ (fixture.file.restoreAnalysis (fixture.state, payload), c.taken);
    EXPECT_EQ (fixture.engine.isOptimized(), c.taken);
    EXPECT_EQ (fixture.file.getState() == AUDIO_FILE_STATE_LOADED, c.taken);
    EXPECT_TRUE (fixture.statuses.isEmpty()) << "no analysis pass ran";
}

// Each refused case differs from the stored audio in one property alone, so each of the three
// checks is tested by itself.
INSTANTIATE_TEST_SUITE_P (Payloads, LoudnessAudioFileARAStoredAnalysis,
                          testing::Values (StoredAnalysisCase { "same audio", 10000, 2, 48000.0, true },
                                           StoredAnalysisCase { "other length", 9000, 2, 48000.0, false },
                                           StoredAnalysisCase { "other channel count", 10000, 1, 48000.0, false },
                                           StoredAnalysisCase { "other rate", 10000, 2, 44100.0, false }),
                          NameFromDescription());
