// The reader of a whole track, on the in-process host whose readers serve a ramp (each sample
// gives its source position): clips placed on the timeline from the earliest one on, mixed where
// they overlap, stretched only beyond two samples of difference, a mono source on two channels,
// clips before their source's start and reads past the end silent, committed renders heard in
// place of the host samples, and the parts of an overlap equal to each clip read alone.
#include "ExpectedJuceAssertions.h"
#include "AraTestHost.h"

#include "ara/ARARegionSequenceReader.h"
#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "ProgressWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr float sentinel = -12345.0f;

double seconds (int samples) { return samples / rate; }

struct TrackFixture
{
    explicit TrackFixture (int channels = 2)
    {
        source = host.createSource ("ramp", 48000, rate, channels);
        host.enableAccess (source, true);
        modification = host.createModification (source);
        track = host.createTrack ("track");
    }

    // A clip of source samples [sourceStart, sourceStart + sourceLength) placed at playbackStart
    // for playbackLength samples.
    ARA::ARAPlaybackRegionRef clip (int sourceStart, int sourceLength, int playbackStart, int playbackLength)
    {
        return host.createPlacedClip (modification, track, "clip", seconds (sourceStart), seconds (sourceLength),
                                      seconds (playbackStart), seconds (playbackLength));
    }

    // A clip at the track's start of source samples [1000, 5800), committed with a render whose
    // sample i is -1 - i on every channel.
    void committedClip()
    {
        auto* committed = AraTestHost::target<LoudnessARAPlaybackRegion> (clip (1000, 4800, 0, 4800));
        juce::AudioBuffer<float> render (2, 4800);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4800; ++i)
                render.setSample (c, i, -1.0f - static_cast<float> (i));
        committed->setARATargetStage (ARA_TARGET_STAGE_COMMITTED);
        committed->getAudioFile().swapSampleBuffer (render);
        committed->getAudioFile().lengthInSamples = 4800;
        committed->getAudioFile().sampleRate = rate;
    }

    std::vector<ARAClipPlacement> regions() const
    {
        return AraTestHost::target<LoudnessARARegionSequence> (track)->getClipPlacements();
    }

    AraTestHost host;
    ARA::ARAAudioSourceRef source {};
    ARA::ARAAudioModificationRef modification {};
    ARA::ARARegionSequenceRef track {};
};

juce::AudioBuffer<float> read (juce::AudioFormatReader& reader, juce::int64 start, int count, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, count);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), sentinel, count);
    EXPECT_TRUE (reader.readSamples (reinterpret_cast<int* const*> (buffer.getArrayOfWritePointers()), channels, 0,
                                     start, count));
    return buffer;
}
} // namespace

TEST (ARARegionSequenceReader, OneClipPlaysFromSampleZeroWithoutParts)
{
    TrackFixture fixture;
    fixture.clip (24000, 12000, 48000, 12000);
    ARARegionSequenceReader reader (2, fixture.regions(), rate);

    EXPECT_EQ (reader.lengthInSamples, 12000);
    EXPECT_EQ (reader.getSequenceStart(), 48000);
    const auto samples = read (reader, 0, 12000);
    for (const int i : { 0, 1, 6000, 11999 })
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (samples.getSample (c, i), AraTestHost::rampSample (c, 24000 + i));

    LoudnessAudioFileParts parts;
    EXPECT_TRUE (reader.fillParts (parts));
    EXPECT_TRUE (parts.spans.empty());
    EXPECT_TRUE (parts.segments.empty());
}

TEST (ARARegionSequenceReader, OverlappingClipsMixAndTheirPartsAreEachClipAlone)
{
    // The host stretches clips the plug-in does not declare stretching for, which the SDK reports.
    const ExpectedJuceAssertions expected;

    TrackFixture fixture;
    const auto first = fixture.clip (0, 24000, 0, 24000);
    const auto second = fixture.clip (30000, 12000, 12000, 12000 + 6000);
    ARARegionSequenceReader reader (2, fixture.regions(), rate);
    ASSERT_EQ (reader.lengthInSamples, 30000);

    LoudnessAudioFileParts parts;
    ASSERT_TRUE (reader.fillParts (parts));
    ASSERT_EQ (parts.spans.size(), 2u);
    EXPECT_EQ (parts.spans[1].start, 12000);
    EXPECT_EQ (parts.spans[1].end, 30000);
    ASSERT_EQ (parts.segments.size(), 1u) << "only the overlap is a segment";
    const auto& overlap = parts.segments[0];
    EXPECT_EQ (overlap.start, 12000);
    EXPECT_EQ (overlap.end, 24000);
    ASSERT_EQ (overlap.clips.size(), 2u);

    const auto mix = read (reader, overlap.start, overlap.end - overlap.start);

    for (std::size_t k = 0; k < 2; ++k)
    {
        const auto alone = std::vector<ARAClipPlacement> {
            AraTestHost::target<LoudnessARAPlaybackRegion> (k == 0 ? first : second)->getPlacement()
        };
        ARARegionSequenceReader single (2, alone, rate);
        const auto offset = overlap.start - (single.getSequenceStart() - reader.getSequenceStart());
        const auto expected = read (single, offset, overlap.end - overlap.start);
        const auto& part = overlap.clips[k].source;
        EXPECT_EQ (overlap.clips[k].region, alone[0].getRegion());
        for (int i = 0; i < part.getNumSamples(); i += 997)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ (part.getSample (c, i), expected.getSample (c, i)) << "clip " << k << " at " << i;
    }

    for (int i = 0; i < mix.getNumSamples(); i += 997)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (mix.getSample (c, i), overlap.clips[0].source.getSample (c, i) + overlap.clips[1].source.getSample (c, i));
}

struct StretchCase
{
    const char* what;
    int extraPlaybackSamples;
    bool stretched;
};

class ARARegionSequenceReaderStretch : public testing::TestWithParam<StretchCase>
{
};

TEST_P (ARARegionSequenceReaderStretch, PlaysUnstretchedWithinTwoSamples)
{
    // The host stretches clips the plug-in does not declare stretching for, which the SDK reports.
    const ExpectedJuceAssertions expected;

    const auto& c = GetParam();
    TrackFixture fixture;
    fixture.clip (1000, 4800, 0, 4800 + c.extraPlaybackSamples);
    ARARegionSequenceReader reader (2, fixture.regions(), rate);

    const int length = 4800 + c.extraPlaybackSamples;
    const auto samples = read (reader, 0, length);
    const double step = c.stretched ? 4800.0 / length : 1.0;

    for (const int j : { 0, 2400, 4799 })
    {
        const double position = 1000.0 + j * step;
        const auto index = static_cast<int> (std::floor (position));
        const auto x0 = AraTestHost::rampSample (0, index);
        const auto expected = x0 + static_cast<float> (position - index) * (AraTestHost::rampSample (0, index + 1) - x0);
        EXPECT_FLOAT_EQ (samples.getSample (0, j), expected) << "sample " << j;
    }
    EXPECT_EQ (samples.getSample (0, 4799) == AraTestHost::rampSample (0, 5799), ! c.stretched);
}

INSTANTIATE_TEST_SUITE_P (Spans, ARARegionSequenceReaderStretch,
                          testing::Values (StretchCase { "one sample longer", 1, false },
                                           StretchCase { "three samples longer", 3, true }),
                          [] (const auto& info) { return info.param.stretched ? "stretched" : "unstretched"; });

TEST (ARARegionSequenceReader, AMonoSourceFeedsTwoChannelsAndNothingBeyond)
{
    TrackFixture fixture (1);
    fixture.clip (0, 4800, 0, 4800);
    ARARegionSequenceReader reader (3, fixture.regions(), rate);

    const auto samples = read (reader, 0, 4800, 3);
    for (const int i : { 0, 100, 4799 })
    {
        EXPECT_EQ (samples.getSample (0, i), AraTestHost::rampSample (0, i));
        EXPECT_EQ (samples.getSample (1, i), AraTestHost::rampSample (0, i));
        EXPECT_EQ (samples.getSample (2, i), 0.0f);
    }
}

TEST (ARARegionSequenceReader, ClipsBeforeTheirSourceAndReadsPastTheEndAreSilent)
{
    TrackFixture fixture;
    fixture.clip (-4800, 9600, 0, 9600);
    ARARegionSequenceReader reader (2, fixture.regions(), rate);
    ASSERT_EQ (reader.lengthInSamples, 9600);

    const auto samples = read (reader, 0, 9600 + 100);
    EXPECT_EQ (samples.getSample (0, 0), 0.0f);
    EXPECT_EQ (samples.getSample (1, 4799), 0.0f);
    EXPECT_EQ (samples.getSample (1, 4800), AraTestHost::rampSample (1, 0));
    EXPECT_EQ (samples.getSample (0, 9599), AraTestHost::rampSample (0, 4799));
    for (const int i : { 9600, 9650, 9699 })
        EXPECT_EQ (samples.getSample (0, i), 0.0f) << "past the end";
}

TEST (ARARegionSequenceReader, AClipWithACommittedRenderPlaysTheCommittedSamples)
{
    TrackFixture fixture;
    fixture.committedClip();

    ARARegionSequenceReader reader (2, fixture.regions(), rate);
    const auto samples = read (reader, 0, 4800);
    for (const int i : { 0, 2000, 4799 })
        EXPECT_EQ (samples.getSample (1, i), -1.0f - static_cast<float> (i));
}

// A track's load reads its committed clips block by block on its own thread while the host goes
// on editing the document: every block still hears the committed render, and no list the reader
// walks is changed under it (the sanitizers see a walk of storage the edit replaced).
TEST (ARARegionSequenceReader, ACommittedClipIsReadWhileTheHostAddsSourcesModificationsAndClips)
{
    TrackFixture fixture;
    fixture.committedClip();

    std::atomic<bool> stop { false };
    std::atomic<std::int64_t> blocks { 0 };
    std::atomic<int> wrong { 0 };
    ARARegionSequenceReader reader (2, fixture.regions(), rate);
    std::thread load ([&]
                      {
                          juce::AudioBuffer<float> buffer (2, 480);
                          for (int block = 0; ! stop.load(); block = (block + 1) % 10)
                          {
                              const bool read = reader.readSamples (reinterpret_cast<int* const*> (buffer.getArrayOfWritePointers()),
                                                                    2, 0, block * 480, 480);
                              if (! read || buffer.getSample (1, 7) != -1.0f - static_cast<float> (block * 480 + 7))
                                  ++wrong;
                              ++blocks;
                          }
                      });

    // Each edit waits for a block read after the one before, so that reads and edits interleave.
    // The new clips cover the committed clip's span of the same modification, which leaves the
    // span the render answers for as it was.
    const auto otherTrack = fixture.host.createTrack ("other");
    for (int edit = 0; edit < 24; ++edit)
    {
        const auto before = blocks.load();
        const auto source = fixture.host.createSource ("more", 48000, rate, 2, ("more" + std::to_string (edit)).c_str());
        fixture.host.createModification (source, ("more" + std::to_string (edit)).c_str());
        fixture.host.createPlacedClip (fixture.modification, otherTrack, "copy", seconds (1000), seconds (4800),
                                       seconds (10000 * (edit + 1)), seconds (4800));
        ASSERT_TRUE (ProgressWait::polling ([&] { return blocks.load() > before; }, [&] { return blocks.load(); }));
    }

    stop.store (true);
    load.join();
    EXPECT_EQ (wrong.load(), 0) << "blocks that missed the committed render, of " << blocks.load();
}

TEST (ARARegionSequenceReader, AFailingHostReadFailsTheReadAndTheParts)
{
    TrackFixture fixture;
    fixture.clip (0, 24000, 0, 24000);
    fixture.clip (0, 24000, 12000, 24000);
    ARARegionSequenceReader reader (2, fixture.regions(), rate);
    fixture.host.setReadsFail (true);

    juce::AudioBuffer<float> buffer (2, 100);
    EXPECT_FALSE (reader.readSamples (reinterpret_cast<int* const*> (buffer.getArrayOfWritePointers()), 2, 0, 0, 100));
    LoudnessAudioFileParts parts;
    EXPECT_FALSE (reader.fillParts (parts));
    EXPECT_TRUE (parts.segments.empty());
}
