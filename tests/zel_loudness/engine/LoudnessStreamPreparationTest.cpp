/*
 * Tests how the engine brings its streams into a working state and keeps them in step with its
 * parameters, format and channel layout. prepareToPlay gives the default stream its format; later
 * calls push parameters into the meter sets or prepare the stream again. A generation count in the
 * block settings shows that a preparation took place, and another stream that lags behind the
 * default stream's count is brought up to date. The checks read back what the stream, the meter
 * sets or the listeners' log hold after such a call.
 */
#include "LoudnessTestEngine.h"

#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
class LoudnessEngineStreams : public testing::Test
{
protected:
    std::unique_ptr<LoudnessMeterSet> preparedSet (int channels, double rate)
    {
        // The tag of 7 differs from the 0 that the engine gives its own sets, so a set that the
        // engine prepared again would give itself away.
        auto set = std::make_unique<LoudnessMeterSet>();
        set->prepare (channels, LOUDNESS_TYPE_MOMENTARY, 256, 7, std::nullopt, rate);
        return set;
    }

    // Reads the first flag of channel 0 on behalf of the whole set, which must have been prepared
    // with at least one channel.
    static int edgeFlag (const LoudnessMeterSet& set) { return set.getChannelRecord (0)->edgeFlag[0]; }

    SettledTestEngine engine;
    EngineLog log;
};
} // namespace

TEST_F (LoudnessEngineStreams, MeterSetsFollowTheMeterParameters)
{
    engine.prepareToPlay (2, 2, false, 48000.0);
    engine.setInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, 3, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, false, 100.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS, false, 200.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS, false, 1000.0f);
    engine.setInt (PLUGIN_PARAM_INT_ADAPTIVE_TYPE, 1, false);
    engine.setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, true, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD, false, -40.0f);

    auto& set = *engine.getSourceMeterSet();
    // Called by hand after the last parameter change, so the checks do not depend on whether a
    // change reaches the set by itself.
    engine.configureMeterSet (set);

    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2), set.getWeightingKind());
    // The expected windows come from the values read back from the engine, at 48 samples per
    // millisecond, and the cast drops any fraction of a sample: 100 ms gives 4800.
    EXPECT_EQ (static_cast<int> (engine.getFloat (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS) * 48.0f), set.getRmsWindow());
    EXPECT_EQ (static_cast<int> (engine.getFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS) * 48.0f), set.getMomentaryWindow());
    EXPECT_EQ (static_cast<int> (engine.getFloat (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS) * 48.0f), set.getShortTermWindow());
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_ADAPTIVE_TYPE), set.adaptiveMode);
    EXPECT_TRUE (set.adaptiveEdges);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD), set.adaptiveThreshold);

    engine.configureMeterSetScaled (set, 0.5f);
    // The scale applies to the milliseconds before they become samples: 1000 ms * 0.5 * 48 = 24000
    // instead of 48000.
    EXPECT_EQ (static_cast<int> (engine.getFloat (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS) * 0.5f * 48.0f), set.getShortTermWindow());
}

TEST_F (LoudnessEngineStreams, PreparationBuildsTheProcessingStateOfTheStream)
{
    // Set before prepareToPlay, because the checks look at what the preparation took from these
    // values.
    engine.setBool (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION, false, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, false, -33.0f);
    engine.processing = false;
    engine.prepareToPlay (3, 2, false, 48000.0);

    const auto& stream = engine.getDefaultStream();

    for (const auto slot : { LoudnessStreamContext::sourceSlot, LoudnessStreamContext::sidechainSlot,
                             LoudnessStreamContext::outputSlot })
    {
        const auto* set = stream.getMeterSet (slot);
        ASSERT_NE (nullptr, set);
        // All three sets, the output one included, get the 3 source channels and not the 2 output
        // channels.
        EXPECT_EQ (3, set->getNumChannels());
        EXPECT_EQ (0, set->getTag());
        EXPECT_EQ (engine.getBlockSizeSamples(), set->getBlockSize());
    }

    EXPECT_FALSE (stream.processingEnabled);
    EXPECT_EQ (0, stream.blockPosition);
    ASSERT_EQ (3u, stream.channelRecords.size());
    EXPECT_FALSE (stream.channelRecords[2].gate.isOpen());
    EXPECT_EQ (0.0f, stream.channelRecords[2].gate.getCounter());

    // The look-ahead of L blocks: a guard window of 2L + 3 values plus one, room for 2L + 2 block
    // values, the ring for the stream's channels.
    const int l = engine.budgetBlocks();
    EXPECT_EQ (2 * l + 4, stream.blockState.guard.getWindow());
    // With L = 3 the guard window above is 10 and the room needed here is 8. The check is >=
    // because a vector may reserve more than it was asked for.
    EXPECT_GE (stream.blockValues.capacity(), static_cast<std::size_t> (std::max (1, 2 * l + 2)));
    EXPECT_TRUE (stream.blockValues.empty());
    EXPECT_EQ (3, stream.ringTimeline.getChannelCount (LOUDNESS_TYPE_MOMENTARY));

    // Fresh range caches start from the distribution parameters.
    EXPECT_EQ (3, engine.getDistributionRanges().getNumRows());
    EXPECT_EQ (-33.0f, engine.getDistributionRanges().getMin (engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), 2));
}

// Given sets keep their own format (they are not prepared again) and take the meter parameters.
TEST_F (LoudnessEngineStreams, GivenMeterSetsAreTakenOverAsPreparedAndOnTheMeterParameters)
{
    // The engine runs 2 channels at 48 kHz while the given sets have 1 channel at 44.1 kHz, so the
    // two formats cannot be confused.
    engine.prepareToPlay (2, 2, false, 48000.0);
    engine.setFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS, false, 200.0f);

    for (const bool startup : { false, true })
    {
        engine.setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP, startup, false);
        // New sets are needed on each pass, because the previous ones were moved into the stream.
        auto source = preparedSet (1, 44100.0);
        auto sidechain = preparedSet (1, 44100.0);
        auto output = preparedSet (1, 44100.0);
        // The address is kept before the move empties source, to show later that the very same
        // object was installed.
        const auto* given = source.get();

        {
            // prepareStream runs with the stream's mutex held exclusively. The inner scope gives
            // it up before the engine is asked for its sets.
            const std::lock_guard<std::shared_mutex> lock (engine.getDefaultStream().mutex);
            engine.prepareStream (engine.getDefaultStream(), std::move (source), std::move (sidechain), std::move (output));
        }

        const auto* installed = engine.getSourceMeterSet();
        ASSERT_EQ (given, installed);
        EXPECT_EQ (1, installed->getNumChannels());
        EXPECT_EQ (44100.0, installed->getSampleRate());
        EXPECT_EQ (7, installed->getTag());
        // At the engine's 48 kHz the same window would be 9600 samples.
        EXPECT_EQ (8820, installed->getMomentaryWindow()); // 200 ms at the set's 44.1 kHz
        EXPECT_EQ (startup ? 1 : 0, edgeFlag (*installed));
        EXPECT_EQ (startup ? 1 : 0, edgeFlag (*engine.getOutputMeterSet()));
    }
}

TEST_F (LoudnessEngineStreams, ReprepareWaitsForTheFirstFormat)
{
    // Before prepareToPlay there is no format to prepare for, so the call must leave the empty
    // meter slot and the generation as they are.
    const auto generation = engine.getDefaultStream().blockState.settings.generation;
    engine.reprepareDefaultStream();

    EXPECT_EQ (nullptr, engine.getSourceMeterSet());
    EXPECT_EQ (generation, engine.getDefaultStream().blockState.settings.generation);

    engine.prepareToPlay (2, 2, false, 48000.0);
    const auto prepared = engine.getDefaultStream().blockState.settings.generation;
    engine.reprepareDefaultStream();
    EXPECT_EQ (prepared + 1, engine.getDefaultStream().blockState.settings.generation);
}

TEST_F (LoudnessEngineStreams, TheChannelLayoutReachesTheMetersAndTheListeners)
{
    engine.prepareToPlay (2, 2, false, 48000.0);
    // The recorder starts after prepareToPlay, so the log compared at the end covers only the four
    // setChannelSet calls that follow.
    ScopedEngineRecorder recorder (engine, log);
    const auto generation = engine.getDefaultStream().blockState.settings.generation;

    // No layout to clear: nothing changes, but the stream is prepared again and listeners hear.
    engine.setChannelSet (std::nullopt);
    EXPECT_EQ (generation + 1, engine.getDefaultStream().blockState.settings.generation);
    EXPECT_EQ (juce::String (""), engine.channelName (0));

    engine.setChannelSet (juce::AudioChannelSet::stereo());
    EXPECT_EQ (juce::AudioChannelSet::stereo(), engine.getSourceMeterSet()->getLayout());
    EXPECT_EQ (juce::String ("Left"), engine.channelName (0));
    EXPECT_EQ (juce::String ("Right"), engine.channelName (1));
    // Indices outside the layout, past its end or negative, give an empty name.
    EXPECT_EQ (juce::String (""), engine.channelName (2));
    EXPECT_EQ (juce::String (""), engine.channelName (-1));

    // A layout can be set and still give no name: its single channel is of the unknown kind.
    juce::AudioChannelSet undefined;
    undefined.addChannel (juce::AudioChannelSet::unknown);
    engine.setChannelSet (undefined);
    EXPECT_EQ (juce::String (""), engine.channelName (0));

    engine.setChannelSet (std::nullopt);
    EXPECT_FALSE (engine.getSourceMeterSet()->getLayout().has_value());

    const auto stereo = "layout " + juce::AudioChannelSet::stereo().getDescription().toStdString();
    const auto unknown = "layout " + undefined.getDescription().toStdString();
    // One entry for each setChannelSet call, in call order; the first "layout none" comes from the
    // call that had no layout to clear.
    EXPECT_EQ ((EngineLog { "layout none", stereo, unknown, "layout none" }), log);
}

TEST_F (LoudnessEngineStreams, ResettingTheDefaultStreamStartsItsMeasurementsAfresh)
{
    engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK, false);
    engine.prepareToPlay (2, 2, false, 48000.0);
    auto* before = engine.getSourceMeterSet();
    // 4800 samples are 100 ms at 48 kHz. The sine of amplitude 0.5 gives the source meters a peak
    // to lose.
    std::vector<float> tone (4800);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin (0.1f * static_cast<float> (i));
    before->process (0, tone.data(), static_cast<int> (tone.size()));
    before->process (1, tone.data(), static_cast<int> (tone.size()));
    // Without a finite peak here, the -INFINITY after the reset would prove nothing.
    ASSERT_TRUE (std::isfinite (before->getMeasurement (0, LOUDNESS_TYPE_PEAK)));

    // Index 1 and the gain reduction get values of -3, so that the zeros after the reset are the
    // reset's own work.
    engine.ensureIndex (1);
    engine.update (1, -3.0f, -3.0f, -3.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, false, -3.0f);

    engine.resetDefaultStream();

    // The set is fetched anew and the earlier pointer is not used again, because a reset may put
    // another object in its place.
    const auto* after = engine.getSourceMeterSet();
    ASSERT_NE (nullptr, after);
    EXPECT_EQ (2, after->getNumChannels());
    EXPECT_EQ (-INFINITY, after->getMeasurement (0, LOUDNESS_TYPE_PEAK));
    EXPECT_EQ (-INFINITY, engine.getOutputMeterSet()->getMeasurement (0, LOUDNESS_TYPE_PEAK));
    EXPECT_EQ (0.0f, engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION));
    EXPECT_EQ (0.0f, engine.getReading (1));
    EXPECT_EQ (-1, engine.getCurrentChannel());
}

TEST_F (LoudnessEngineStreams, ChannelCountsByMeasurementType)
{
    // Three channels in and two out, so the two counts of an unlinked type can be told apart.
    engine.prepareToPlay (3, 2, false, 48000.0);

    struct Case
    {
        MeasurementType type;
        // Expected counts for a second argument of false and of true. The linked types give 1
        // either way, whatever the format.
        int source, output;
    };

    // clang-format off
    const Case cases[] = {
        { LOUDNESS_TYPE_MOMENTARY,         3, 2 },
        { LOUDNESS_TYPE_PEAK,              3, 2 },
        { LOUDNESS_TYPE_INTEGRATED,        3, 2 },
        { LOUDNESS_TYPE_AUTO,              3, 2 },
        { LOUDNESS_TYPE_MOMENTARY_LINKED,  1, 1 },
        { LOUDNESS_TYPE_PEAK_LINKED,       1, 1 },
        { LOUDNESS_TYPE_INTEGRATED_LINKED, 1, 1 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.source, engine.channelCountFor (c.type, false)) << c.type;
        EXPECT_EQ (c.output, engine.channelCountFor (c.type, true)) << c.type;
    }
}

// A source's load prepares the engine on its own thread while a parameter reaction elsewhere
// reads the ranges, which size themselves by the channel count: the reader takes the counts the
// preparation published and never the stream's layout, which only the stream's mutex guards.
// The two threads share nothing else: the reader waits for the preparation on a relaxed flag, so
// that the thread sanitizer sees no ordering between them but the published counts.
TEST_F (LoudnessEngineStreams, ReadersOnOtherThreadsTakeThePublishedChannelCounts)
{
    // The first format is 2 in and 2 out, the second 3 in and 1 out, so a count read during the
    // change must be one of these.
    engine.prepareToPlay (2, 2, false, 48000.0);

    std::atomic<bool> prepared { false };
    std::thread load ([&]
    {
        engine.prepareToPlay (3, 1, false, 48000.0);
        prepared.store (true, std::memory_order_relaxed);
    });

    while (! prepared.load (std::memory_order_relaxed))
        std::this_thread::yield();

    const int source = engine.getSrcChannelCount();
    const int output = engine.getDstChannelCount();
    // Read before the join, which would order the two threads and so hide a race from the
    // sanitizer.
    const float rangeMin = engine.getRangeMin (LOUDNESS_TYPE_MOMENTARY, 0);
    load.join();

    // Having seen the relaxed flag does not oblige this thread to see the new counts, so the old 2
    // is accepted too. Only after the join must they be 3 and 1.
    EXPECT_TRUE (source == 2 || source == 3) << source;
    EXPECT_TRUE (output == 2 || output == 1) << output;
    EXPECT_TRUE (std::isfinite (rangeMin));
    EXPECT_EQ (3, engine.getSrcChannelCount());
    EXPECT_EQ (1, engine.getDstChannelCount());
}

TEST_F (LoudnessEngineStreams, OtherStreamsFollowTheDefaultStream)
{
    engine.prepareToPlay (2, 2, false, 48000.0);
    LoudnessStreamContext other;

    // A stream that was never prepared lags a generation behind and is prepared in full.
    engine.syncBlockSettings (other);
    EXPECT_EQ (2, other.getChannels());
    EXPECT_EQ (engine.getDefaultStream().blockState.settings.generation, other.blockState.settings.generation);
    ASSERT_NE (nullptr, other.getMeterSet (LoudnessStreamContext::sourceSlot));
    EXPECT_EQ (2, other.getMeterSet (LoudnessStreamContext::sourceSlot)->getNumChannels());
    // Output rows that were just made start with one whole block unread.
    EXPECT_EQ (engine.getBlockSizeSamples(), other.blockState.outputRows.getUnreadCount (0));

    // A new format reaches it at the next synchronisation.
    engine.prepareToPlay (1, 1, false, 48000.0);
    engine.syncBlockSettings (other);
    EXPECT_EQ (1, other.getChannels());
    EXPECT_EQ (1, other.getMeterSet (LoudnessStreamContext::sourceSlot)->getNumChannels());

    // The default stream itself is left alone, whatever its generation.
    auto& own = engine.getDefaultStream();
    // 5 is not the stream's real count, so a preparation or a copy of the settings would overwrite
    // it.
    own.blockState.settings.channels = 5;
    engine.syncBlockSettings (own);
    EXPECT_EQ (5, own.getChannels());
    own.blockState.settings.channels = 1;
}

TEST_F (LoudnessEngineStreams, AssigningBlockSettingsPreparesTheStreamAgain)
{
    engine.prepareToPlay (2, 2, false, 48000.0);
    LoudnessStreamContext other;
    engine.assignBlockSettings (other);
    ASSERT_EQ (2u, other.channelRecords.size());

    // With the records gone, the size of 2 checked below can only come from the second assignment.
    other.channelRecords.clear();
    other.blockState.outputRows.advance (0);
    engine.assignBlockSettings (other);

    // Same generation, so only the processing state and the rows are made anew.
    EXPECT_EQ (2u, other.channelRecords.size());
    EXPECT_EQ (engine.getBlockSizeSamples(), other.blockState.outputRows.getUnreadCount (0));

    engine.assignDefaultBlockSettings();
    EXPECT_EQ (engine.getBlockSizeSamples(), engine.getDefaultStream().blockState.outputRows.getUnreadCount (1));
}
