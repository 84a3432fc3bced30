#include "engine/LoudnessFastAnalysis.h"

#include "dsp/LoudnessMeterSet.h"
#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__linux__)
    #include <sched.h>
#endif

namespace
{
constexpr int bit (int type)
{
    return 1 << type;
}

constexpr int allTypes = (1 << LOUDNESS_TYPE_COUNT) - 1;

// A prepared engine at a low rate and a short block, so that minutes of audio measure quickly.
std::unique_ptr<Loudness> makeEngine (int channels, double rate, int blockSize = 64)
{
    auto engine = std::make_unique<Loudness>();
    engine->setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    engine->setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, static_cast<float> (blockSize));
    engine->prepareToPlay (channels, channels, true, rate);
    return engine;
}

// Seeded noise whose level steps every 1.5 seconds, with a second of silence after the first
// steps when asked, so that gating and the adaptive windows have something to do.
juce::AudioBuffer<float> steppedNoise (int channels, int samples, double rate, bool withSilence)
{
    static constexpr float gains[] = { 0.3f, 0.02f, 0.1f, 0.5f, 0.005f, 0.2f };
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (1234);
    const auto step = static_cast<int> (rate * 1.5);

    for (int i = 0; i < samples; ++i)
    {
        const auto silent = withSilence && i >= 4 * step && i < 4 * step + static_cast<int> (rate);
        const auto gain = silent ? 0.0f : gains[(i / step) % 6];

        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, gain * (random.nextFloat() * 2.0f - 1.0f));
    }

    return buffer;
}

// A steady tone: every block measures the same level, so the values of two runs share their bins.
juce::AudioBuffer<float> steadyTone (int channels, int samples, double rate)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int i = 0; i < samples; ++i)
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, 0.25f * static_cast<float> (std::sin (2.0 * 3.14159265358979323846 * 500.0 * i / rate)));

    return buffer;
}

LoudnessTimeline timelineOf (Loudness& engine)
{
    const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
    return engine.getTimeline();
}

// Every block's value 0 as a meter set of one type, running over the whole buffer block by block,
// reads it: what playing the recording through the engine measures.
LoudnessTimeline blockByBlock (Loudness& engine, const juce::AudioBuffer<float>& buffer, int types)
{
    const auto blockSize = engine.getBlockSizeSamples();
    const auto channels = engine.getSrcChannelCount();
    const auto blocks = (buffer.getNumSamples() + blockSize - 1) / blockSize;
    LoudnessTimeline reference;
    reference.initialize (channels, blocks);
    std::vector<float> padded (static_cast<std::size_t> (blockSize));

    for (const auto type : measurementTypeOrder)
    {
        if ((types & bit (type)) == 0)
            continue;

        LoudnessMeterSet set;
        Loudness::prepareMeterSet (set, engine.meterSetup(), channels, type);
        engine.configureMeterSetScaled (set, 1.0f);

        if (engine.getAdaptiveStartup())
            set.restartWindows (1);

        for (int block = 0; block < blocks; ++block)
        {
            const auto pos = block * blockSize;
            const auto count = std::min (blockSize, buffer.getNumSamples() - pos);

            for (int ch = 0; ch < channels; ++ch)
            {
                std::fill (padded.begin(), padded.end(), 0.0f);
                std::copy_n (buffer.getReadPointer (ch, pos), count, padded.begin());
                set.process (ch, padded.data(), blockSize);
            }

            for (int ch = 0; ch < reference.getChannelCount (type); ++ch)
                reference.blockAt (block, type, ch).values[0] = set.getMeasurement (ch, type);
        }
    }

    return reference;
}

int finiteValues (const LoudnessTimeline& timeline, MeasurementType type, int channel)
{
    int count = 0;

    for (int block = 0; block < timeline.getBlockCount(); ++block)
        count += std::isfinite (timeline.entryAt (block, type, channel).values[0]) ? 1 : 0;

    return count;
}

// The same timeline and the same Source histogram counts.
void expectSameAnalysis (Loudness& expected, Loudness& actual)
{
    const auto timeline = timelineOf (expected);
    EXPECT_TRUE (timelineOf (actual) == timeline);

    for (const auto type : measurementTypeOrder)
        for (int ch = 0; ch < timeline.getChannelCount (type); ++ch)
            EXPECT_EQ (expected.getHistory().getAnalysisSet().slot (ch, type, 0).getCounts(),
                       actual.getHistory().getAnalysisSet().slot (ch, type, 0).getCounts())
                << "type " << type << " channel " << ch;
}

std::int64_t histogramTotal (Loudness& engine, int channel, MeasurementType type)
{
    const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
    return engine.getHistory().getAnalysisSet().slot (channel, type, 0).getTotal();
}
} // namespace

//==================================================================================================
// Cutting the work

TEST (LoudnessFastAnalysisPlan, CutsWholeBlocksIntoChunksPerMeasuredGroup)
{
    struct Case
    {
        const char* name;
        LoudnessFastAnalysis::PlanSettings settings;
        std::vector<int> storedTypes; // per group, in queue order
        int extraTypes;
        std::int64_t chunk;  // of the chunked groups
        std::int64_t length; // the recording in whole blocks
        std::int64_t peakChunk = 0; // of the peak set, when the types are spread; 0: chunk
        std::int64_t spreadFrom = 0; // where the chunks of spread types start, with the shared set's before
    };

    const auto minutes = [] (double m) { return static_cast<std::int64_t> (m * 60.0 * 48000.0); };
    const std::vector<int> everyGroup { bit (10) | bit (11), allTypes & ~(bit (10) | bit (11)) };
    // Windows, RMS and peaks, each with its linked twin.
    const int peakGroup = bit (3) | bit (4) | bit (8) | bit (9);
    const std::vector<int> splitGroups { bit (10) | bit (11), bit (0) | bit (1) | bit (5) | bit (6), bit (2) | bit (7), peakGroup };
    auto mixedGroups = splitGroups;
    mixedGroups.insert (mixedGroups.begin() + 1, everyGroup[1]);

    const Case cases[] = {
        { "every type", { minutes (1.6) + 7, 512, 48000.0, 5, true }, everyGroup, 0, 1440256, 4608512 },
        { "every type with as many workers as items", { minutes (1.6) + 7, 512, 48000.0, 5, true, 5 }, everyGroup, 0, 1440256, 4608512 },
        // The peaks' chunks a quarter of the others', in whole blocks.
        { "every type with more workers than items", { minutes (1.6) + 7, 512, 48000.0, 5, true, 6 }, splitGroups, 0, 1440256, 4608512, 360448 },
        // Ten chunks, three workers taking them: three rounds shared, the tenth spread.
        { "every type, the last round spread", { minutes (5), 512, 48000.0, 5, true, 4 }, mixedGroups, 0, 1440256, minutes (5), 360448, 9 * 1440256 },
        // Eight workers take six chunks at a time: the whole-recording item's and its weighting
        // thread's places are not theirs.
        { "every type, eight workers", { minutes (5), 512, 48000.0, 5, true, 8 }, mixedGroups, 0, 1440256, minutes (5), 360448, 6 * 1440256 },
        { "every type, eight workers and six chunks", { minutes (3), 512, 48000.0, 5, true, 8 }, everyGroup, 0, 1440256, minutes (3) },
        { "Auto with more workers than items", { 1000, 64, 48000.0, LOUDNESS_TYPE_AUTO, false, 3 }, splitGroups, 0, 1440000, 1024, 360000 },
        { "one type is never spread", { minutes (1), 512, 48000.0, 0, false, 16 }, { bit (0) }, bit (3) | bit (4), 1440256, 2880000 },
        { "current type Auto measures every type", { 1000, 64, 48000.0, LOUDNESS_TYPE_AUTO, false }, everyGroup, 0, 1440000, 1024 },
        { "momentary with both peaks", { minutes (1), 512, 48000.0, 0, false }, { bit (0) }, bit (3) | bit (4), 1440256, 2880000 },
        { "peak with true peak only", { minutes (1), 512, 48000.0, 4, false }, { bit (4) }, bit (3), 1440256, 2880000 },
        { "linked true peak with linked peak", { minutes (1), 512, 48000.0, 8, false }, { bit (8) }, bit (9), 1440256, 2880000 },
        { "integrated in one chunk", { minutes (2), 512, 48000.0, 11, false }, { bit (11) }, bit (8) | bit (9), minutes (2), minutes (2) },
        { "a rate without a 30-second chunk", { 300, 32, 0.01, 0, false }, { bit (0) }, bit (3) | bit (4), 320, 320 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto plan = LoudnessFastAnalysis::plan (c.settings);
        std::size_t index = 0;
        std::int64_t total = 0;

        for (const auto stored : c.storedTypes)
        {
            const auto integrated = (stored & (bit (10) | bit (11))) != 0;
            const auto step = integrated ? c.length : (stored == peakGroup && c.peakChunk > 0 ? c.peakChunk : c.chunk);
            const auto shared = stored == everyGroup[1];
            const auto from = integrated || shared || c.spreadFrom == 0 ? 0 : c.spreadFrom;
            const auto to = shared && c.spreadFrom > 0 ? c.spreadFrom : c.length;

            for (auto start = from; start < to; start += step, ++index)
            {
                ASSERT_LT (index, plan.items.size());
                const auto& item = plan.items[index];
                EXPECT_EQ (stored, item.storedTypes);
                EXPECT_EQ (c.extraTypes, item.extraTypes);
                EXPECT_EQ (start, item.start);
                EXPECT_EQ (std::min (start + step, to), item.end);
                total += item.end - item.start;
            }
        }

        EXPECT_EQ (index, plan.items.size());
        EXPECT_EQ (total, plan.total);
    }

    EXPECT_TRUE (LoudnessFastAnalysis::plan ({ 0, 512, 48000.0, 5, true }).items.empty());
}

TEST (LoudnessFastAnalysisPlan, CountsTheLongestBufferInSixtyFourBits)
{
    // 2^31 - 1 samples round up to 2^31, and every type together to several times that.
    const auto plan = LoudnessFastAnalysis::plan ({ std::numeric_limits<int>::max(), 64, 48000.0, 5, true });
    const std::int64_t length = std::int64_t { 1 } << 31;

    EXPECT_EQ (2 * length, plan.total); // 2^32: beyond any 32-bit counter
    std::int64_t expectedStart = 0;

    for (const auto& item : plan.items)
    {
        ASSERT_EQ (expectedStart, item.start);
        ASSERT_GT (item.end, item.start);
        expectedStart = item.end == length ? 0 : item.end;
    }

    EXPECT_EQ (length, plan.items.back().end);
}

#if defined(__linux__)
// A process confined to fewer processors than the machine has (taskset, a container's quota)
// gets one worker per processor it may run on: more would only take turns on them.
TEST (LoudnessFastAnalysisPlan, CountsTheProcessorsTheCallerMayRunOn)
{
    cpu_set_t original;
    CPU_ZERO (&original);
    ASSERT_EQ (0, sched_getaffinity (0, sizeof (original), &original));

    for (const int allowed : { 1, 2, 3 })
    {
        if (CPU_COUNT (&original) < allowed)
            continue;

        SCOPED_TRACE (allowed);
        cpu_set_t restricted;
        CPU_ZERO (&restricted);

        auto taken = 0;

        for (std::size_t cpu = 0; taken < allowed; ++cpu)
        {
            if (CPU_ISSET (cpu, &original))
            {
                CPU_SET (cpu, &restricted);
                ++taken;
            }
        }

        ASSERT_EQ (0, sched_setaffinity (0, sizeof (restricted), &restricted));
        const auto workers = LoudnessFastAnalysis::defaultWorkerCount();
        ASSERT_EQ (0, sched_setaffinity (0, sizeof (original), &original));
        EXPECT_EQ (allowed, workers);
    }
}
#endif

//==================================================================================================
// Results

TEST (LoudnessFastAnalysis, EqualsABlockByBlockRunWhateverTheWorkerCount)
{
    struct Case
    {
        const char* name;
        bool adaptiveStartup;
        bool adaptiveEdges;
    };

    const Case cases[] = { { "defaults", true, false }, { "full windows at the start", false, false }, { "adaptive edges", true, true } };
    constexpr double rate = 8000.0;
    // Three chunks, the last one short and ending in a partial block: the length is a multiple of
    // neither the chunk, nor a worker's run of stored blocks, nor the block.
    const auto buffer = steppedNoise (2, static_cast<int> (rate * 62.0) + 37, rate, true);
    const int firstChunkBlocks = static_cast<int> (rate * 30.0) / 64;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = makeEngine (2, rate);
        engine->setAdaptiveStartup (c.adaptiveStartup);
        engine->setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, c.adaptiveEdges, false);

        ASSERT_TRUE (LoudnessFastAnalysis (*engine, 1).run (buffer, {}));
        EXPECT_EQ (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING, engine->getOptimizationState());
        const auto oneWorker = timelineOf (*engine);
        const auto reference = blockByBlock (*engine, buffer, allTypes);

        ASSERT_EQ (reference.getBlockCount(), oneWorker.getBlockCount());
        EXPECT_TRUE (oneWorker.equal (reference, LOUDNESS_TYPE_AUTO, LOUDNESS_INC, true));

        // Where a chunk starts at the recording's start nothing differs at all, shared meter
        // sets included: the first chunk of every type and the integrated types throughout.
        for (const auto type : measurementTypeOrder)
        {
            const auto integrated = type == LOUDNESS_TYPE_INTEGRATED || type == LOUDNESS_TYPE_INTEGRATED_LINKED;
            const auto exactBlocks = integrated ? reference.getBlockCount() : firstChunkBlocks;

            for (int ch = 0; ch < reference.getChannelCount (type); ++ch)
                for (int block = 0; block < exactBlocks; ++block)
                    ASSERT_EQ (reference.entryAt (block, type, ch).values[0], oneWorker.entryAt (block, type, ch).values[0])
                        << "type " << type << " channel " << ch << " block " << block;
        }

        for (const int workers : { 2, 3, 8, 16 })
        {
            SCOPED_TRACE (workers);
            auto other = makeEngine (2, rate);
            other->setAdaptiveStartup (c.adaptiveStartup);
            other->setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, c.adaptiveEdges, false);

            ASSERT_TRUE (LoudnessFastAnalysis (*other, workers).run (buffer, {}));
            expectSameAnalysis (*engine, *other);
        }
    }
}

// A sample that is no number, and one infinite, in the middle chunk: that chunk and the
// whole-recording items measure the way the engine does block by block (a linked state refuses a
// whole frame for one bad sample), the chunks without one still take the linked values from the
// channels, and every worker count stores the same.
TEST (LoudnessFastAnalysis, ANonFiniteSampleIsMeasuredAsBlockByBlockWhateverTheWorkerCount)
{
    constexpr double rate = 8000.0;
    auto buffer = steppedNoise (2, static_cast<int> (rate * 62.0) + 37, rate, true);
    buffer.setSample (0, static_cast<int> (rate * 40.0) + 5, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, static_cast<int> (rate * 44.0) + 9, std::numeric_limits<float>::infinity());

    auto engine = makeEngine (2, rate);
    ASSERT_TRUE (LoudnessFastAnalysis (*engine, 1).run (buffer, {}));
    const auto oneWorker = timelineOf (*engine);
    const auto reference = blockByBlock (*engine, buffer, allTypes);

    // The integrated types need everything before a block, so they are measured exactly
    // throughout; the others from the start of their chunk.
    for (const auto type : { LOUDNESS_TYPE_INTEGRATED, LOUDNESS_TYPE_INTEGRATED_LINKED })
        for (int ch = 0; ch < reference.getChannelCount (type); ++ch)
            for (int block = 0; block < reference.getBlockCount(); ++block)
                ASSERT_EQ (reference.entryAt (block, type, ch).values[0], oneWorker.entryAt (block, type, ch).values[0])
                    << "type " << type << " channel " << ch << " block " << block;

    for (const int workers : { 2, 3, 8, 16 })
    {
        SCOPED_TRACE (workers);
        auto other = makeEngine (2, rate);
        ASSERT_TRUE (LoudnessFastAnalysis (*other, workers).run (buffer, {}));
        expectSameAnalysis (*engine, *other);
    }
}

// A worker that finds the engine's locks taken (the editor reading the timeline) measures on and
// stores the longer run later: the runs kept meanwhile land whole and in place.
TEST (LoudnessFastAnalysis, RunsKeptWhileTheLocksAreTakenAreStoredWhole)
{
    constexpr double rate = 8000.0;
    const auto buffer = steppedNoise (2, static_cast<int> (rate * 62.0) + 37, rate, true);
    auto engine = makeEngine (2, rate);
    ASSERT_TRUE (LoudnessFastAnalysis (*engine, 1).run (buffer, {}));

    for (const int workers : { 1, 3 })
    {
        SCOPED_TRACE (workers);
        auto other = makeEngine (2, rate);
        std::unique_lock<LoudnessHistogramMutex> held (other->getHistogramMutex(), std::defer_lock);
        int calls = 0;
        float shareWhenHeld = 0.0f;

        // Held over the first 20 progress calls, about 200 ms: longer than a worker takes to
        // measure a run, so that runs are kept, and nothing more is stored until it is let go (a
        // worker may have stored a run before the first call took the lock).
        const auto completed = LoudnessFastAnalysis (*other, workers).run (buffer, [&] (float share)
        {
            ++calls;

            if (calls == 1)
                held.lock();
            else if (calls == 2)
                shareWhenHeld = share;
            else if (calls <= 20)
                EXPECT_EQ (shareWhenHeld, share);
            else if (held.owns_lock())
                held.unlock();

            return true;
        });

        if (held.owns_lock())
            held.unlock();

        ASSERT_TRUE (completed);
        expectSameAnalysis (*engine, *other);
    }
}

TEST (LoudnessFastAnalysis, MeasuresTheLastPartialBlock)
{
    constexpr double rate = 8000.0;
    auto engine = makeEngine (1, rate);
    engine->setAnalyzeAll (false);
    engine->setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK, false);

    // Silence, then a half-scale click among the 10 samples that do not fill the last block.
    juce::AudioBuffer<float> buffer (1, 64 * 20 + 10);
    buffer.clear();
    buffer.setSample (0, 64 * 20 + 4, 0.5f);

    ASSERT_TRUE (LoudnessFastAnalysis (*engine, 2).run (buffer, {}));
    const auto timeline = timelineOf (*engine);

    ASSERT_EQ (21, timeline.getBlockCount());
    EXPECT_FLOAT_EQ (20.0f * std::log10 (0.5f), timeline.entryAt (20, LOUDNESS_TYPE_PEAK, 0).values[0]);
    EXPECT_EQ (1, finiteValues (timeline, LOUDNESS_TYPE_PEAK, 0));
}

// A window restarted at the recording's start reads the mean energy of the samples it holds: on
// a steady signal its first, part-filled readings are the full window's level, never louder (an
// energy sum divided by too small a count) and at most the weighting filters' rise quieter (not
// silence assumed before the start).
TEST (LoudnessFastAnalysis, TheFirstReadingsOfASteadyToneAreItsFullWindowLevel)
{
    constexpr double rate = 8000.0;
    auto engine = makeEngine (2, rate);
    engine->setAdaptiveStartup (true);
    const auto buffer = steadyTone (2, static_cast<int> (rate * 4.0), rate);

    ASSERT_TRUE (LoudnessFastAnalysis (*engine, 1).run (buffer, {}));
    const auto timeline = timelineOf (*engine);
    const auto last = timeline.getBlockCount() - 1;

    for (const auto type : { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_INTEGRATED,
                             LOUDNESS_TYPE_MOMENTARY_LINKED, LOUDNESS_TYPE_SHORT_TERM_LINKED, LOUDNESS_TYPE_RMS_LINKED,
                             LOUDNESS_TYPE_INTEGRATED_LINKED })
        for (int ch = 0; ch < timeline.getChannelCount (type); ++ch)
        {
            const auto full = timeline.entryAt (last, type, ch).values[0];
            ASSERT_TRUE (std::isfinite (full)) << "type " << type;

            for (int block = 0; block < last; ++block)
            {
                const auto value = timeline.entryAt (block, type, ch).values[0];

                // The integrated level waits for its first gating block.
                if (std::isfinite (value) || (type != LOUDNESS_TYPE_INTEGRATED && type != LOUDNESS_TYPE_INTEGRATED_LINKED))
                {
                    SCOPED_TRACE (testing::Message() << "type " << type << " channel " << ch << " block " << block);
                    EXPECT_LE (value, full + 0.01f);
                    // The weighting filters start from rest: the first block holds their rise.
                    EXPECT_GE (value, full - 0.1f);
                }
            }
        }
}

TEST (LoudnessFastAnalysis, AMonoBufferSoundsOnBothChannelsOfAStereoEngine)
{
    constexpr double rate = 8000.0;
    auto engine = makeEngine (2, rate);
    const auto buffer = steppedNoise (1, static_cast<int> (rate * 12.0), rate, false);

    ASSERT_TRUE (LoudnessFastAnalysis (*engine).run (buffer, {}));
    const auto timeline = timelineOf (*engine);
    ASSERT_GT (timeline.getBlockCount(), 0);

    for (const auto type : { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_TRUE_PEAK,
                             LOUDNESS_TYPE_PEAK, LOUDNESS_TYPE_INTEGRATED })
    {
        SCOPED_TRACE (type);
        EXPECT_GT (finiteValues (timeline, type, 1), timeline.getBlockCount() * 9 / 10);

        for (int block = 0; block < timeline.getBlockCount(); ++block)
            ASSERT_EQ (timeline.entryAt (block, type, 0).values[0], timeline.entryAt (block, type, 1).values[0]) << block;
    }
}

TEST (LoudnessFastAnalysis, WithoutAnalyzeAllMeasuresTheCurrentTypeAndItsPeaks)
{
    struct Case
    {
        MeasurementType current;
        int measured; // types with values
    };

    const Case cases[] = {
        { LOUDNESS_TYPE_MOMENTARY, bit (0) | bit (3) | bit (4) },
        { LOUDNESS_TYPE_PEAK, bit (4) | bit (3) },
        { LOUDNESS_TYPE_MOMENTARY_LINKED, bit (5) | bit (8) | bit (9) },
        { LOUDNESS_TYPE_TRUE_PEAK_LINKED, bit (8) | bit (9) },
        { LOUDNESS_TYPE_INTEGRATED, bit (10) | bit (3) | bit (4) },
    };

    constexpr double rate = 8000.0;
    const auto buffer = steppedNoise (2, static_cast<int> (rate * 40.0), rate, false);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.current);
        auto engine = makeEngine (2, rate);
        engine->setAnalyzeAll (false);
        engine->setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, c.current, false);

        ASSERT_TRUE (LoudnessFastAnalysis (*engine).run (buffer, {}));
        const auto timeline = timelineOf (*engine);
        EXPECT_TRUE (timeline.equal (blockByBlock (*engine, buffer, c.measured), c.current, LOUDNESS_INC, true));

        for (const auto type : measurementTypeOrder)
        {
            SCOPED_TRACE (type);
            const auto measured = (c.measured & bit (type)) != 0;

            for (int ch = 0; ch < timeline.getChannelCount (type); ++ch)
            {
                const auto values = finiteValues (timeline, type, ch);

                if (measured)
                    EXPECT_GT (values, timeline.getBlockCount() * 9 / 10);
                else
                    EXPECT_EQ (0, values);

                // Only the current type is counted; the peaks only fill the timeline.
                EXPECT_EQ (type == c.current, histogramTotal (*engine, ch, type) > 0);
            }
        }
    }
}

//==================================================================================================
// Histograms and histories

TEST (LoudnessFastAnalysis, HistogramsFollowTheHoldAndThePlayback)
{
    struct Case
    {
        const char* name;
        bool hold;
        bool playing;
    };

    const Case cases[] = { { "held, accumulating", true, false }, { "held, replacing while playing", true, true },
                           { "following the history", false, false } };

    constexpr double rate = 8000.0;
    const auto buffer = steadyTone (2, static_cast<int> (rate * 20.0), rate);
    constexpr auto type = LOUDNESS_TYPE_MOMENTARY;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = makeEngine (2, rate);
        engine->setHistogramHold (c.hold);
        engine->setAnalyzeAll (false);
        engine->setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, type, false);
        engine->setPlaybackState (c.playing ? 3 : 0);

        // Twice over the same engine, as a second analysis of the same file does.
        ASSERT_TRUE (LoudnessFastAnalysis (*engine, 3).run (buffer, {}));
        ASSERT_TRUE (LoudnessFastAnalysis (*engine, 3).run (buffer, {}));

        const auto timeline = timelineOf (*engine);
        const std::lock_guard<LoudnessHistogramMutex> lock (engine->getHistogramMutex());
        auto& history = engine->getHistory();
        const auto& histograms = history.getAnalysisSet();

        for (int ch = 0; ch < 2; ++ch)
        {
            std::int64_t inRange = 0;

            if (c.hold)
            {
                for (int block = 0; block < timeline.getBlockCount(); ++block)
                    inRange += histograms.accepts (timeline.entryAt (block, type, ch).values[0]) ? 1 : 0;

                ASSERT_GT (inRange, 0);
                EXPECT_EQ ((c.playing ? 1 : 2) * inRange, histograms.slot (ch, type, 0).getTotal());
            }
            else
            {
                // Exactly what the Source history holds, which is at most the history length.
                const auto* ring = history.getRecord (0, type)->getRing (ch);
                ASSERT_NE (nullptr, ring);

                for (const auto value : ring->values)
                    inRange += histograms.accepts (value) ? 1 : 0;

                EXPECT_GT (inRange, 0);
                EXPECT_LE (static_cast<int> (ring->values.size()), history.getHistoryBlocks());
                EXPECT_EQ (inRange, histograms.slot (ch, type, 0).getTotal());
            }
        }
    }
}

TEST (LoudnessFastAnalysis, SourceHistoriesEndAsAfterPlayingTheRecordingThrough)
{
    constexpr double rate = 8000.0;
    // Longer than the history, in three chunks, so that the kept tail spans a chunk boundary
    // only when the history is long enough; the rest of the blocks are only counted.
    const auto buffer = steppedNoise (2, static_cast<int> (rate * 70.0), rate, true);

    for (const auto hold : { true, false })
    {
        for (const int workers : { 1, 3 })
        {
            SCOPED_TRACE (testing::Message() << "hold " << hold << ", workers " << workers);
            auto engine = makeEngine (2, rate);
            engine->setHistogramHold (hold);

            ASSERT_TRUE (LoudnessFastAnalysis (*engine, workers).run (buffer, {}));
            const auto timeline = timelineOf (*engine);
            const std::lock_guard<LoudnessHistogramMutex> lock (engine->getHistogramMutex());
            auto& history = engine->getHistory();
            const auto blocks = timeline.getBlockCount();
            ASSERT_LT (history.getHistoryBlocks(), blocks);

            for (const auto type : { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_PEAK_LINKED, LOUDNESS_TYPE_INTEGRATED })
            {
                for (int ch = 0; ch < timeline.getChannelCount (type); ++ch)
                {
                    SCOPED_TRACE (testing::Message() << "type " << type << ", channel " << ch);
                    const auto* ring = history.getRecord (0, type)->getRing (ch);
                    ASSERT_NE (nullptr, ring);
                    ASSERT_EQ (history.getHistoryBlocks(), static_cast<int> (ring->values.size()));

                    // The newest blocks in order, oldest first.
                    const auto first = blocks - static_cast<int> (ring->values.size());

                    for (int i = 0; i < static_cast<int> (ring->values.size()); ++i)
                        ASSERT_EQ (timeline.entryAt (first + i, type, ch).values[0], ring->values[static_cast<std::size_t> (i)]) << i;

                    // Counts and extremes over every block, the ones that passed through too.
                    auto maximum = -std::numeric_limits<float>::infinity();
                    auto minimum = std::numeric_limits<float>::infinity();

                    for (int block = 0; block < blocks; ++block)
                    {
                        const auto v = timeline.entryAt (block, type, ch).values[0];

                        if (std::isfinite (v))
                        {
                            maximum = std::max (maximum, v);
                            minimum = std::min (minimum, v);
                        }
                    }

                    EXPECT_EQ (blocks, ring->pushCount);
                    EXPECT_EQ (maximum, ring->maximum);
                    EXPECT_EQ (minimum, ring->minimum);

                    // Held, the histogram counts every block; otherwise what the ring holds.
                    std::int64_t counted = 0;

                    for (int block = hold ? 0 : first; block < blocks; ++block)
                        counted += history.getAnalysisSet().accepts (timeline.entryAt (block, type, ch).values[0]) ? 1 : 0;

                    EXPECT_EQ (counted, history.getAnalysisSet().slot (ch, type, 0).getTotal());
                }
            }
        }
    }
}

//==================================================================================================
// Progress, cancellation and the end of the call

TEST (LoudnessFastAnalysis, AnEmptyBufferReturnsAtOnceWithoutProgress)
{
    auto engine = makeEngine (2, 8000.0);
    int calls = 0;

    EXPECT_TRUE (LoudnessFastAnalysis (*engine).run (juce::AudioBuffer<float> (2, 0), [&calls] (float) { return ++calls, true; }));
    EXPECT_EQ (0, calls);
    EXPECT_EQ (0, timelineOf (*engine).getBlockCount());
}

TEST (LoudnessFastAnalysis, EndsEarlyWhenCancelledOrNoLongerAnalysing)
{
    struct Case
    {
        const char* name;
        bool cancels;      // the callback answers false once blocks are stored
        bool endsAnalysis; // the callback moves the state on to analysed instead
    };

    const Case cases[] = { { "the callback cancels", true, false }, { "the state leaves analysing", false, true } };
    constexpr double rate = 48000.0;
    const auto buffer = steppedNoise (2, static_cast<int> (rate * 120.0), rate, false);
    const auto blocks = buffer.getNumSamples() / 512;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = makeEngine (2, rate, 512);
        int calls = 0;
        int callsAfterStop = 0;
        int blocksAtStop = -1;

        const auto completed = LoudnessFastAnalysis (*engine, 2).run (buffer, [&] (float share)
        {
            ++calls;

            if (blocksAtStop >= 0)
                return ++callsAfterStop, true;

            if (share == 0.0f)
                return true;

            // The workers wait at their next block while the timeline is read.
            const std::lock_guard<std::shared_mutex> streamLock (engine->getDefaultStream().mutex);
            const std::lock_guard<std::shared_mutex> timelineLock (engine->getTimelineMutex());
            blocksAtStop = engine->getTimeline().getBlockCount();

            if (c.endsAnalysis)
                engine->endAnalysis();

            return ! c.cancels;
        });

        EXPECT_FALSE (completed);
        ASSERT_GT (blocksAtStop, 0);
        EXPECT_EQ (c.cancels ? 0 : 1, std::min (callsAfterStop, 1));

        // The workers were in the middle of the two integrated chunks, which stop with them.
        const auto blocksStored = timelineOf (*engine).getBlockCount();
        EXPECT_GE (blocksStored, blocksAtStop);
        EXPECT_LT (blocksStored, blocks / 2);
    }
}

TEST (LoudnessFastAnalysis, ProgressOfATwoHourRecordingReachesOne)
{
    constexpr double rate = 1000.0;
    auto engine = makeEngine (1, rate, 256);
    engine->setAnalyzeAll (false);
    engine->setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK, false);
    juce::AudioBuffer<float> buffer (1, static_cast<int> (rate * 2.0 * 3600.0));
    buffer.clear();
    std::vector<float> shares;

    ASSERT_TRUE (LoudnessFastAnalysis (*engine).run (buffer, [&shares] (float share) { return shares.push_back (share), true; }));

    ASSERT_FALSE (shares.empty());
    EXPECT_TRUE (std::is_sorted (shares.begin(), shares.end()));
    EXPECT_GE (shares.front(), 0.0f);
    EXPECT_EQ (1.0f, shares.back());
    EXPECT_EQ ((buffer.getNumSamples() + 255) / 256, timelineOf (*engine).getBlockCount());
}

// Meter settings are read once per run: a weighting changed while the workers measure leaves
// every chunk measured as the run began, as an unchanged run measures it.
TEST (LoudnessFastAnalysis, ParameterChangesDuringTheRunDoNotReachLaterChunks)
{
    constexpr double rate = 8000.0;
    const auto buffer = steppedNoise (1, static_cast<int> (rate * 300.0), rate, false);

    auto unchanged = makeEngine (1, rate);
    unchanged->setAnalyzeAll (false);
    ASSERT_TRUE (LoudnessFastAnalysis (*unchanged, 1).run (buffer, {}));

    auto changed = makeEngine (1, rate);
    changed->setAnalyzeAll (false);
    bool switched = false;
    ASSERT_TRUE (LoudnessFastAnalysis (*changed, 1).run (buffer, [&] (float)
                                                         {
                                                             if (! switched)
                                                                 changed->setInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, 3, false);
                                                             switched = true;
                                                             return true;
                                                         }));
    ASSERT_TRUE (switched);
    EXPECT_TRUE (timelineOf (*changed) == timelineOf (*unchanged));
}
