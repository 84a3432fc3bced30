/*
 * Checks how a stream of overlapping regions is cut into segments, each holding one clip per
 * region that sounds there, and how chosen regions are mixed back from those clips. The tests
 * share a fixture that builds two overlapping regions plus their mix, with sample values that
 * reveal region, channel and position. Gain curves turn source clips into rendered ones, which can
 * then be played, moved to another object or released apart from the sources. The last test covers
 * filling the spans from a reader.
 */
#include "audiofile/LoudnessAudioFileParts.h"

#include <gtest/gtest.h>

namespace
{
using RegionId = LoudnessAudioFileParts::RegionId;

// Only the addresses of these two constants matter: they serve as region identities, so they must
// be distinct objects that outlive every fixture.
const int regionOne = 1;
const int regionTwo = 2;
const RegionId r1 = &regionOne;
const RegionId r2 = &regionTwo;

constexpr int channels = 2;
constexpr int streamLength = 150;

// Region one's own sample k of channel c is 1 + c + k / 1000, region two's 10 + c + k / 1000,
// both counted in stream samples; the mixed stream is their sum where they overlap.
float own (RegionId region, int channel, int streamSample)
{
    // No value is 0, so silence can't pass for a sample. With k below 150, region one stays under
    // 3 and region two starts at 10: own (r2, 1, 53) is 11.053.
    return (region == r1 ? 1.0f : 10.0f) + static_cast<float> (channel) + static_cast<float> (streamSample) / 1000.0f;
}

struct Fixture
{
    Fixture()
    {
        // The spans must be set before the segments are built from them, and the clip sources get
        // their size there, so they can be filled only afterwards. Ends are exclusive: region
        // one's last sample is 99.
        parts.spans = { { r1, 0, 100 }, { r2, 50, 150 } };
        parts.buildSegments (channels);

        // A clip counts from its segment's start while the value counts from the stream's. Region
        // two's clip in [50, 100) therefore holds own (r2, c, 50) at index 0.
        for (auto& segment : parts.segments)
            for (auto& clip : segment.clips)
                for (int c = 0; c < channels; ++c)
                    for (int k = segment.start; k < segment.end; ++k)
                        clip.source.setSample (c, k - segment.start, own (clip.region, c, k));

        stream.setSize (channels, streamLength);

        // In the overlap both terms count: sample 75 of channel 0 is 1.075 + 10.075 = 11.15.
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < streamLength; ++k)
                stream.setSample (c, k, (k < 100 ? own (r1, c, k) : 0.0f) + (k >= 50 ? own (r2, c, k) : 0.0f));
    }

    LoudnessAudioFileParts parts;
    juce::AudioBuffer<float> stream;
};
} // namespace

TEST (LoudnessAudioFileParts, OverlappingRegionsAreCutAtEveryBoundary)
{
    Fixture fixture;
    const auto& segments = fixture.parts.segments;

    struct Expected
    {
        int start;
        int end;
        std::vector<RegionId> regions;
    };

    // The span edges 0, 50, 100 and 150 give three segments. Within the shared one, the clips
    // follow the order of the spans.
    const Expected expected[] { { 0, 50, { r1 } }, { 50, 100, { r1, r2 } }, { 100, 150, { r2 } } };
    // Fatal on a mismatch, since the loop below indexes three segments.
    ASSERT_EQ (segments.size(), 3u);

    for (std::size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (segments[i].start, expected[i].start);
        EXPECT_EQ (segments[i].end, expected[i].end);
        ASSERT_EQ (segments[i].clips.size(), expected[i].regions.size());

        for (std::size_t k = 0; k < segments[i].clips.size(); ++k)
        {
            const auto& clip = segments[i].clips[k];
            EXPECT_EQ (clip.region, expected[i].regions[k]);
            EXPECT_EQ (clip.source.getNumChannels(), channels);
            EXPECT_EQ (clip.source.getNumSamples(), expected[i].end - expected[i].start);
            // Rendered buffers stay empty until gains are applied.
            EXPECT_EQ (clip.rendered.getNumSamples(), 0);
        }
    }
}

TEST (LoudnessAudioFileParts, ActiveRegionsGiveTheirOwnMix)
{
    struct Case
    {
        const char* name;
        std::vector<RegionId> active;
        std::function<float (int channel, int sample)> expected;
    };

    // Declared before the cases because the "both" case refers to its stream.
    Fixture fixture;

    const Case cases[] {
        // Only R1: the mix for [0, 100), R1's own samples where R2 overlaps it, silence after.
        { "R1", { r1 }, [] (int c, int k) { return k < 100 ? own (r1, c, k) : 0.0f; } },
        { "R2", { r2 }, [] (int c, int k) { return k >= 50 ? own (r2, c, k) : 0.0f; } },
        { "both", { r1, r2 }, [&fixture] (int c, int k) { return fixture.stream.getSample (c, k); } },
        { "none", {}, [] (int, int) { return 0.0f; } },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        // Ten spare samples leave five on each side of the 150 rendered from index 5. The 99s at
        // the outermost places, index 0 of channel 0 and index 159 of channel 1, must survive the
        // call.
        juce::AudioBuffer<float> out (channels, streamLength + 10);
        out.clear();
        out.setSample (0, 0, 99.0f);
        out.setSample (1, streamLength + 9, 99.0f);

        fixture.parts.renderActive (test.active, out, 5, 0, streamLength, fixture.stream, false);

        EXPECT_EQ (out.getSample (0, 0), 99.0f);
        EXPECT_EQ (out.getSample (1, streamLength + 9), 99.0f);

        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < streamLength; ++k)
                ASSERT_FLOAT_EQ (out.getSample (c, 5 + k), test.expected (c, k)) << c << " " << k;
    }
}

TEST (LoudnessAudioFileParts, AStretchBeyondTheStreamEndsInSilence)
{
    Fixture fixture;
    juce::AudioBuffer<float> out (channels, 64);
    out.clear();

    // Stream samples 120 to 184: R1 only, which ended at 100; the stream ends at 150.
    fixture.parts.renderActive ({ r1 }, out, 0, 120, 64, fixture.stream, false);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);

    // Stream samples -20 to 44: before the stream silent, then R1's mix.
    fixture.parts.renderActive ({ r1 }, out, 0, -20, 64, fixture.stream, false);
    // With a start of -20, output index 20 is stream sample 0 and index 63 is sample 43.
    EXPECT_EQ (out.getMagnitude (0, 20), 0.0f);
    EXPECT_FLOAT_EQ (out.getSample (1, 20), own (r1, 1, 0));
    EXPECT_FLOAT_EQ (out.getSample (1, 63), own (r1, 1, 43));
}

TEST (LoudnessAudioFileParts, SegmentGainsRenderEveryClipAndTheRenderedClipsPlay)
{
    Fixture fixture;
    auto& parts = fixture.parts;

    std::vector<juce::AudioBuffer<float>> gains;

    // The curves are matched to segments by index, so one is pushed per segment, in order and of
    // the segment's length.
    for (const auto& segment : parts.segments)
    {
        juce::AudioBuffer<float> curve (channels, segment.end - segment.start);

        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (curve.getWritePointer (c), 0.5f, curve.getNumSamples());

        gains.push_back (std::move (curve));
    }

    parts.applySegmentGains (gains);

    for (const auto& segment : parts.segments)
        for (const auto& clip : segment.clips)
            for (int c = 0; c < channels; ++c)
                for (int k = 0; k < clip.source.getNumSamples(); ++k)
                    ASSERT_FLOAT_EQ (clip.rendered.getSample (c, k), 0.5f * clip.source.getSample (c, k));

    EXPECT_EQ (parts.getMemoryUsage (true), parts.getMemoryUsage (false));
    // Four bytes per float, two channels and four clips of 50 samples (the overlap has two) make
    // 1600 bytes.
    EXPECT_EQ (parts.getMemoryUsage (false), static_cast<std::int64_t> (4 * channels * (50 + 50 + 50 + 50)));

    // Played through the rendered clips, R2 alone is half its own level where R1 overlaps it.
    juce::AudioBuffer<float> half (channels, streamLength);
    half.makeCopyOf (fixture.stream);
    half.applyGain (0.5f);
    juce::AudioBuffer<float> out (channels, streamLength);
    // The last argument selects the rendered clips, so the mix passed along is halved to match
    // them. At sample 75 region two alone gives 0.5 * 10.075 = 5.0375, whereas the halved mix
    // would give 5.575.
    parts.renderActive ({ r2 }, out, 0, 0, streamLength, half, true);

    EXPECT_EQ (out.getMagnitude (0, 50), 0.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 75), 0.5f * own (r2, 0, 75));
    EXPECT_FLOAT_EQ (out.getSample (1, 120), 0.5f * own (r2, 1, 120));
}

TEST (LoudnessAudioFileParts, ACurveShorterThanItsSegmentLeavesTheRestAtUnityGain)
{
    Fixture fixture;
    auto& parts = fixture.parts;
    // One channel and 10 samples against a segment of two channels and 50: samples past the
    // curve's end and the channel it lacks both keep their source level.
    juce::AudioBuffer<float> shortCurve (1, 10);
    juce::FloatVectorOperations::fill (shortCurve.getWritePointer (0), 0.0f, 10);

    parts.applySegmentGains ({ shortCurve });

    const auto& clip = parts.segments[0].clips[0];
    EXPECT_EQ (clip.rendered.getMagnitude (0, 0, 10), 0.0f);
    EXPECT_FLOAT_EQ (clip.rendered.getSample (0, 10), clip.source.getSample (0, 10));
    EXPECT_FLOAT_EQ (clip.rendered.getSample (1, 0), clip.source.getSample (1, 0));
    // A segment without a curve is not rendered at all.
    EXPECT_EQ (parts.segments[1].clips[0].rendered.getNumSamples(), 0);
}

TEST (LoudnessAudioFileParts, RenderedClipsMoveAndBuffersRelease)
{
    Fixture fixture;
    Fixture loaded;
    juce::AudioBuffer<float> unity (channels, 50);

    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (unity.getWritePointer (c), 1.0f, 50);

    // The second fixture has the same spans, so its rendered clips fit the first one's segments
    // one to one.
    loaded.parts.applySegmentGains ({ unity, unity, unity });
    fixture.parts.takeRendered (loaded.parts);

    EXPECT_EQ (loaded.parts.getMemoryUsage (true), 0);
    EXPECT_EQ (fixture.parts.getMemoryUsage (true), fixture.parts.getMemoryUsage (false));
    // Segment 1 starts at 50, so index 3 is stream sample 53 of region two, unchanged by the unity
    // gain.
    EXPECT_FLOAT_EQ (fixture.parts.segments[1].clips[1].rendered.getSample (1, 3), own (r2, 1, 53));

    // The flag picks which buffers go: false the sources, true the rendered clips. Neither call
    // touches the other kind.
    fixture.parts.releaseBuffers (false);
    EXPECT_EQ (fixture.parts.getMemoryUsage (false), 0);
    EXPECT_GT (fixture.parts.getMemoryUsage (true), 0);

    fixture.parts.releaseBuffers (true);
    EXPECT_EQ (fixture.parts.getMemoryUsage (true), 0);

    fixture.parts.clear();
    EXPECT_FALSE (fixture.parts.hasSpans());
    EXPECT_TRUE (fixture.parts.segments.empty());
}

TEST (LoudnessAudioFileParts, OnlyAPartsReaderFillsTheParts)
{
    class PartsReader : public juce::AudioFormatReader,
                        public LoudnessAudioFileParts::Reader
    {
    public:
        // No input stream is needed, as the samples are never read from one.
        PartsReader() : juce::AudioFormatReader (nullptr, "parts") {}

        bool readSamples (int* const*, int, int, juce::int64, int) override { return true; }

        bool fillParts (LoudnessAudioFileParts& parts) override
        {
            parts.spans = { { r1, 0, 10 }, { r2, 5, 20 } };
            // The spans are filled in either case; only the result tells the caller of a failure.
            return succeed;
        }

        bool succeed = true;
    };

    class PlainReader : public juce::AudioFormatReader
    {
    public:
        PlainReader() : juce::AudioFormatReader (nullptr, "plain") {}
        bool readSamples (int* const*, int, int, juce::int64, int) override { return true; }
    };

    Fixture fixture;
    PlainReader plain;
    // A reader that can't supply parts is no error: the call succeeds, but the spans and segments
    // the fixture had are dropped, so none remain from an earlier file.
    EXPECT_TRUE (fixture.parts.read (plain));
    EXPECT_FALSE (fixture.parts.hasSpans());
    EXPECT_TRUE (fixture.parts.segments.empty());

    PartsReader reader;
    EXPECT_TRUE (fixture.parts.read (reader));
    EXPECT_EQ (fixture.parts.spans.size(), 2u);

    // Same reader, now reporting failure, which read must pass on to its caller.
    reader.succeed = false;
    EXPECT_FALSE (fixture.parts.read (reader));
}
