/*
 * Checks how a reference recording is loaded from a file and turned into loudness levels in a
 * results record. The fixture writes small test recordings, marks the record with known values and
 * passes it to the loader with the engine whose settings steer the analysis. A progress callback
 * logs each fraction and can cancel the load at a chosen call. A failed load must leave the marks
 * untouched, while a successful one is compared with levels worked out from the tone or measured
 * by libebur128. Two tests need no fixture: the record's move assignment and the cutting of a file
 * name from its path.
 */
#include "ReferenceAudioFiles.h"
#include "TestFlacFiles.h"

#include "engine/Loudness.h"
#include "engine/LoudnessReferenceDistribution.h"
#include "params/PluginParameterIndex.h"

#include <ebur128.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// With toneFrequency at 50 Hz, one period is 160 samples at this rate, so a full 256-sample block
// holds at least one whole period and its peak level is that of the tone.
constexpr double fileRate = 8000.0;
constexpr int blockSize = 256;
// Three seconds and a part block, so that the last block is padded.
constexpr int toneSamples = 3 * 8000 + 7;
// Rounds up: 24007 samples give (24007 + 255) / 256 = 94 blocks. The first 93 cover 23808 samples,
// which leaves 199 real samples and 57 of padding for the last.
constexpr int toneBlocks = (toneSamples + blockSize - 1) / blockSize;
constexpr float toneFrequency = 50.0f;
constexpr float toneAmplitude = 0.5f;

// The record's lists are indexed by the numeric value of the measurement type, not by its place in
// measurementTypeOrder.
std::size_t slot (MeasurementType type)
{
    return static_cast<std::size_t> (type);
}

// What a load that fails must leave as it was.
void markRecord (LoudnessResults& record)
{
    record.levels[0] = { -1.0f };
    record.ready[0] = 1;
    record.referenceName = "earlier";
}

// Exact float comparison is right here, because the mark has to survive unchanged rather than be
// recomputed.
bool isMarked (const LoudnessResults& record)
{
    return record.levels[0] == std::vector<float> { -1.0f } && record.ready[0] == 1 && record.referenceName == "earlier";
}

// Takes the list by value because it sorts it. The few levels at the start and in the padded last
// block hardly move a median, so it stands for the steady part of the tone. An even count yields
// the upper of the two middle values. An empty list yields NAN, which fails the comparisons made
// with it instead of passing by chance.
float median (std::vector<float> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? NAN : values[values.size() / 2];
}

// Momentary loudness of the steady tone on every channel, measured by libebur128 with the given
// channel map (its default map when empty).
double referenceMomentary (int channels, const std::vector<int>& channelMap = {})
{
    // The same tone parameters as in the files, so both measurements see the same signal.
    const auto wave = ReferenceAudioFolder::tone (fileRate, toneSamples, toneFrequency, toneAmplitude);
    std::vector<float> frames;
    // Interleaves the channels by repeating each sample once per channel: for two channels, a, b
    // becomes a, a, b, b.
    for (float sample : wave)
        frames.insert (frames.end(), static_cast<std::size_t> (channels), sample);

    auto* state = ebur128_init (static_cast<unsigned int> (channels), static_cast<unsigned long> (fileRate), EBUR128_MODE_M);
    // The map has to be set before the frames are added, since the channel weights apply as they
    // are processed.
    for (std::size_t ch = 0; ch < channelMap.size(); ++ch)
        ebur128_set_channel (state, static_cast<unsigned int> (ch), channelMap[ch]);
    // The length is counted in frames, hence wave.size() and not frames.size(), which is larger by
    // the channel count.
    ebur128_add_frames_float (state, frames.data(), wave.size());
    double loudness = 0.0;
    ebur128_loudness_momentary (state, &loudness);
    ebur128_destroy (&state);
    return loudness;
}

// An engine at 48 kHz with blocks of 256 samples, loading from 8 kHz files, so that a reference
// analysed at the engine's rate or block length instead of the file's shows in its levels.
class LoudnessReferenceDistributionLoad : public testing::Test
{
protected:
    LoudnessReferenceDistributionLoad()
    {
        engine.setSampleRate (48000.0f);
        engine.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
        engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, static_cast<float> (blockSize));
        markRecord (reference);
    }

    // Runs the loader on the fixture's record. Neither progress nor refusal is cleared here, so a
    // test that loads repeatedly and checks them per load has to clear them itself.
    bool load (const juce::String& path)
    {
        return LoudnessReferenceDistribution::loadFromFile (reference, path, engine, formats,
                                                            [this] (double fraction)
                                                            {
                                                                progress.push_back (fraction);
                                                                // After the push, size() - 1 is the number of this
                                                                // call. Returning false cancels; with stopAtCall at
                                                                // -1 no call number matches, so the load runs
                                                                // through.
                                                                return static_cast<int> (progress.size()) - 1 != stopAtCall;
                                                            },
                                                            &refusal);
    }

    juce::String toneFile (int channels = 2)
    {
        return folder.writeTone ("tone.wav", fileRate, channels, toneSamples, toneFrequency, toneAmplitude).getFullPathName();
    }

    ReferenceAudioFolder folder;
    Loudness engine;
    juce::AudioFormatManager formats;
    LoudnessResults reference;
    std::vector<double> progress;
    int stopAtCall = -1; // the progress call (from 0) that cancels
    juce::String refusal;
};
} // namespace

//==============================================================================
TEST (LoudnessResultsMoveAssign, MovesTheListsCopiesTheRangesAndExchangesTheTexts)
{
    // The destination starts with a list in slot 0, where the source has none, and with texts of
    // its own, so that both the overwriting by an empty list and the exchange of texts can be
    // seen.
    LoudnessResults destination;
    destination.levels[0] = { 9.0f };
    destination.referencePath = "/old/earlier.wav";
    destination.referenceName = "earlier.wav";

    LoudnessResults source;
    source.levels[3] = { -30.0f, -20.0f };
    source.normalised[7] = { 0.0f, 0.5f, 1.0f };
    source.ready[7] = 1;
    source.low[7] = -31.0f;
    source.high[7] = -9.0f;
    source.referencePath = "/new/reference.flac";
    source.referenceName = "reference.flac";

    LoudnessResults::moveAssign (destination, source);

    EXPECT_TRUE (destination.levels[0].empty());
    EXPECT_EQ (destination.levels[3], (std::vector<float> { -30.0f, -20.0f }));
    EXPECT_EQ (destination.normalised[7], (std::vector<float> { 0.0f, 0.5f, 1.0f }));
    EXPECT_EQ (destination.ready[7], 1);
    EXPECT_EQ (destination.low[7], -31.0f);
    EXPECT_EQ (destination.high[7], -9.0f);
    EXPECT_EQ (destination.referencePath, "/new/reference.flac");
    EXPECT_EQ (destination.referenceName, "reference.flac");
    // The old texts end up in the source, so they are released with it and not during the
    // assignment.
    EXPECT_EQ (source.referencePath, "/old/earlier.wav");
    EXPECT_EQ (source.referenceName, "earlier.wav");
}

TEST (LoudnessReferenceDistributionNames, FileNameIsTheTextAfterTheLastSlash)
{
    EXPECT_EQ (LoudnessReferenceDistribution::fileNameOf ("/music/masters/final mix.wav"), "final mix.wav");
    EXPECT_EQ (LoudnessReferenceDistribution::fileNameOf ("final.flac"), "final.flac");
    // A path ending in a slash has nothing after it, so the name is empty rather than the
    // folder's.
    EXPECT_EQ (LoudnessReferenceDistribution::fileNameOf ("/music/"), "");
}

//==============================================================================
TEST_F (LoudnessReferenceDistributionLoad, RefusesWhatIsNoReadableRecordingSilently)
{
    folder.file ("notes.wav").replaceWithText ("not audio at all");

    // A stereo FLAC file whose stream header declares no block size.
    auto damaged = TestFlacFiles::tone (2, 8000, 8000.0, 16);
    TestFlacFiles::set (damaged, TestFlacFiles::maxBlockSize, 0);
    // Without this check a failed write would leave no file, and the case would pass as a second
    // missing file.
    ASSERT_TRUE (folder.file ("damaged.flac").replaceWithData (damaged.getData(), damaged.getSize()));

    const struct
    {
        const char* name;
        juce::String path;
    } cases[] = {
        { "empty path", {} },
        { "missing file", folder.file ("missing.wav").getFullPathName() },
        { "folder", folder.get().getFullPathName() },
        { "text named like audio", folder.file ("notes.wav").getFullPathName() },
        { "negative length", folder.writeClaimingRf64 ("negative.wav", -4096, 64).getFullPathName() },
        { "damaged FLAC header", folder.file ("damaged.flac").getFullPathName() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        progress.clear();
        EXPECT_FALSE (load (c.path));
        EXPECT_TRUE (isMarked (reference));
        // No progress call means that the refusal came before the first block was read.
        EXPECT_TRUE (progress.empty());
        EXPECT_TRUE (refusal.isEmpty());
    }
}

TEST_F (LoudnessReferenceDistributionLoad, RefusesALengthNoBufferHoldsBeforeReadingAnything)
{
    const struct
    {
        const char* name;
        // Samples declared in the file's header; each file really holds 4096.
        std::int64_t claimed;
    } cases[] = {
        // Fits as a count, but not once rounded up to whole blocks.
        { "int range", LoudnessReferenceDistribution::maxBufferSamples },
        // Cut to 32 bits this would be the 4096 real samples, and load as if complete.
        { "wraps to the real samples", (std::int64_t (1) << 32) + 4096 },
        { "far too long", std::int64_t (1) << 40 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        progress.clear();
        // The expected text is the same in each case, so one left from the previous case would
        // hide a missing refusal.
        refusal.clear();
        EXPECT_FALSE (load (folder.writeClaimingRf64 (juce::String (c.name) + ".wav", c.claimed, 4096).getFullPathName()));
        EXPECT_EQ (refusal, LoudnessReferenceDistribution::tooLongText);
        EXPECT_TRUE (progress.empty());
        EXPECT_TRUE (isMarked (reference));
    }
}

TEST_F (LoudnessReferenceDistributionLoad, LoadsEveryTypeAtTheFileRateIntoTheRecord)
{
    const auto path = toneFile();
    ASSERT_TRUE (load (path));

    for (const auto type : measurementTypeOrder)
        EXPECT_EQ (reference.ready[slot (type)], 1) << "type " << type;

    // One level per block, the padded last block included.
    const auto& peaks = reference.levels[slot (LOUDNESS_TYPE_PEAK_LINKED)];
    EXPECT_EQ (peaks.size(), static_cast<std::size_t> (toneBlocks));
    ASSERT_FALSE (peaks.empty());
    // The peak is 20 * log10 (0.5), about -6.02 dB. The 199 real samples of the last block exceed
    // one 160-sample period, so padding does not lower it.
    EXPECT_NEAR (peaks.back(), 20.0f * std::log10 (toneAmplitude), 0.01f);

    // K-weighting at 50 Hz depends strongly on the rate it was designed for.
    EXPECT_NEAR (median (reference.levels[slot (LOUDNESS_TYPE_MOMENTARY_LINKED)]), referenceMomentary (2), 0.1);

    EXPECT_EQ (reference.referencePath, path);
    EXPECT_EQ (reference.referenceName, "tone.wav");
    EXPECT_TRUE (refusal.isEmpty());
}

TEST_F (LoudnessReferenceDistributionLoad, AnalysesOnlyTheEngineTypeWithAnalyzeAllOff)
{
    engine.setAnalyzeAll (false);
    engine.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK, false);

    // Unlinked peaks are kept per channel: 94 levels for mono and 188 for stereo. The stereo load
    // goes into the record filled by the mono one, so its count also shows that earlier levels are
    // replaced and not added to.
    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        ASSERT_TRUE (load (toneFile (channels)));

        for (const auto type : measurementTypeOrder)
            EXPECT_EQ (reference.ready[slot (type)], type == LOUDNESS_TYPE_PEAK ? 1 : 0) << "type " << type;

        EXPECT_EQ (reference.levels[slot (LOUDNESS_TYPE_PEAK)].size(), static_cast<std::size_t> (channels * toneBlocks));
        EXPECT_TRUE (reference.levels[slot (LOUDNESS_TYPE_MOMENTARY_LINKED)].empty());
    }
}

TEST_F (LoudnessReferenceDistributionLoad, WeighsWithTheEngineContour)
{
    engine.setAnalyzeAll (false);
    const auto path = toneFile();

    ASSERT_TRUE (load (path));
    // Kept as a value, since the next load overwrites the list it comes from.
    const auto kWeighted = median (reference.levels[slot (LOUDNESS_TYPE_MOMENTARY_LINKED)]);

    // A-weighting takes some 30 dB off a 50 Hz tone, K-weighting hardly anything.
    engine.setIntChecked (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, 3, false);
    ASSERT_TRUE (load (path));
    // The margin of 20 dB lies well below the expected drop, yet far above what a load that
    // ignored the changed contour could show.
    EXPECT_LT (median (reference.levels[slot (LOUDNESS_TYPE_MOMENTARY_LINKED)]), kWeighted - 20.0f);
}

TEST_F (LoudnessReferenceDistributionLoad, WeighsTheChannelsByTheFileLayout)
{
    // Four channels without a layout count as left, right and two surrounds, which weigh more
    // than the centre and the rear centre of this layout.
    const auto path = folder.writeToneWithLayout ("lcrs.wav", fileRate, juce::AudioChannelSet::createLCRS(), toneSamples,
                                                  toneFrequency, toneAmplitude);
    engine.setAnalyzeAll (false);

    ASSERT_TRUE (load (path.getFullPathName()));
    // Surround channels weigh 1.41 and the others 1. Ignoring the layout would give a sum of 4.82
    // instead of 4, about 0.8 dB too loud, which the tolerance of 0.1 catches.
    EXPECT_NEAR (median (reference.levels[slot (LOUDNESS_TYPE_MOMENTARY_LINKED)]),
                 referenceMomentary (4, { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_Mp180 }), 0.1);
}

TEST_F (LoudnessReferenceDistributionLoad, ProgressReadsUpToHalfThenAnalysesToTheEnd)
{
    ASSERT_TRUE (load (toneFile()));
    // Guards the indexing below, which reads up to progress[toneBlocks].
    ASSERT_GT (progress.size(), static_cast<std::size_t> (toneBlocks));

    // One call before every block read, at the share of the samples read so far.
    for (int block = 0; block < toneBlocks; ++block)
        EXPECT_DOUBLE_EQ (progress[static_cast<std::size_t> (block)], 0.5 * block * blockSize / toneSamples);

    // The call after the last read reports exactly half. The one before it, for block 93, was 0.5
    // * 23808 / 24007, about 0.496.
    EXPECT_EQ (progress[static_cast<std::size_t> (toneBlocks)], 0.5);

    for (auto i = static_cast<std::size_t> (toneBlocks) + 1; i < progress.size(); ++i)
    {
        EXPECT_GE (progress[i], progress[i - 1]) << "at " << i;
        EXPECT_LE (progress[i], 1.0) << "at " << i;
    }

    EXPECT_EQ (progress.back(), 1.0);
}

TEST_F (LoudnessReferenceDistributionLoad, CancelEndsAtThatCallAndKeepsTheRecord)
{
    const auto path = toneFile();

    // Cancels before the first block, in the midst of reading, and at the half mark, when the
    // whole file has been read. The log then holds 1, 11 and 95 entries: no call follows the one
    // that cancelled.
    for (const int call : { 0, 10, toneBlocks })
    {
        SCOPED_TRACE (call);
        progress.clear();
        stopAtCall = call;
        EXPECT_FALSE (load (path));
        EXPECT_EQ (progress.size(), static_cast<std::size_t> (call + 1));
        EXPECT_TRUE (isMarked (reference));
        EXPECT_TRUE (refusal.isEmpty());
    }
}

TEST_F (LoudnessReferenceDistributionLoad, EmptyRecordingGoesStraightToHalfAndHasNoResults)
{
    const auto path = folder.writeTone ("empty.wav", fileRate, 2, 0).getFullPathName();

    EXPECT_FALSE (load (path));
    // With no samples there is no block to read, so the half mark is the only call. The load then
    // fails without a refusal of its length being involved, and the record keeps its marks.
    EXPECT_EQ (progress, (std::vector<double> { 0.5 }));
    EXPECT_TRUE (isMarked (reference));
}
