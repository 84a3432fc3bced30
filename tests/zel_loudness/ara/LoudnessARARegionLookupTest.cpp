// Which clips a block reaches, on the project's ARA test host: the renderer's placement of its
// clips finds exactly those whose span overlaps the block, however many clips the document holds
// and as the host moves, trims, adds and removes them while it plays; and a block of a document
// with many clips plays what a document with only the clips under the play head plays.
#include "AraRenderRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
constexpr juce::int64 second = 48000;

// What the model says: the assigned clips (as indices into the renderer's list) whose span at the
// prepared rate overlaps the block.
std::vector<int> overlappingByModel (LoudnessARAPlaybackRenderer& renderer, juce::int64 start, int count)
{
    std::vector<int> expected;
    const auto& regions = renderer.getPlaybackRegions<juce::ARAPlaybackRegion>();
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (regions[i]->getSampleRange (AraRenderRig::rate).intersects ({ start, start + count }))
            expected.push_back (static_cast<int> (i));
    return expected;
}

// Every block start from 0 to end in steps, and the blocks that end on, start on or straddle each
// clip's edges, against the model.
void expectLookupMatchesModel (AraRenderRig& rig, juce::int64 end, const char* when)
{
    SCOPED_TRACE (when);
    auto& renderer = rig.renderer();
    std::vector<juce::int64> starts;
    for (juce::int64 at = 0; at < end; at += 1237)
        starts.push_back (at);
    for (auto* region : renderer.getPlaybackRegions<juce::ARAPlaybackRegion>())
    {
        const auto span = region->getSampleRange (AraRenderRig::rate);
        for (const auto edge : { span.getStart(), span.getEnd() })
            for (const juce::int64 offset : { -AraRenderRig::blockSize, -AraRenderRig::blockSize + 1, -1, 0, 1 })
                starts.push_back (edge + offset);
    }

    for (const auto start : starts)
        ASSERT_EQ (renderer.findClipsInBlock (start, AraRenderRig::blockSize),
                   overlappingByModel (renderer, start, AraRenderRig::blockSize))
            << "block at " << start;
}

// Clip k plays source second (k % 20) / 10 for 0.5 s at playback second 0.4 k, on two tracks in
// turn: clips on a track never overlap, neighbours on the two tracks do for 0.1 s.
void addSpreadClips (AraRenderRig& rig, int count, ARA::ARARegionSequenceRef secondTrack)
{
    for (int k = 0; k < count; ++k)
        rig.addClip ((k % 20) / 10.0, 0.5, 0.4 * k, 0.5, k % 2 == 0 ? rig.trackRef : secondTrack);
}

// A block at start, played in real time.
juce::AudioBuffer<float> renderAt (AraRenderRig& rig, juce::int64 start)
{
    juce::AudioBuffer<float> block (2, AraRenderRig::blockSize);
    EXPECT_TRUE (rig.render (block, start, true));
    return block;
}

// What the spread clips play at host sample h on channel c: the host's ramp of each clip that
// covers h, summed (the clips play their source unprocessed).
float spreadClipsAt (int count, int channel, juce::int64 h)
{
    float sum = 0.0f;
    for (int k = 0; k < count; ++k)
    {
        const juce::int64 start = 19200 * k;
        if (h >= start && h < start + 24000)
            sum += AraTestHost::rampSample (channel, 4800 * (k % 20) + (h - start));
    }
    return sum;
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * static_cast<std::size_t> (a.getNumSamples())) != 0)
            return false;
    return true;
}
} // namespace

TEST (LoudnessARARegionLookup, TheBlocksOfA200ClipDocumentFindExactlyTheClipsTheyOverlapThroughTheHostsEdits)
{
    AraRenderRig rig (4 * second);
    const auto secondTrack = rig.host.createTrack ("second track", 1);
    addSpreadClips (rig, 200, secondTrack);
    rig.bind();
    rig.prepare();
    const juce::int64 end = 82 * second;

    expectLookupMatchesModel (rig, end, "as placed");
    EXPECT_TRUE (rig.renderer().findClipsInBlock (81 * second, AraRenderRig::blockSize).empty()) << "after the last clip";

    // The host moves one clip onto another's place and across tracks, trims another and
    // lengthens a third over ten of its neighbours, while the renderer plays.
    juce::AudioBuffer<float> block (2, AraRenderRig::blockSize);
    ASSERT_TRUE (rig.render (block, 12 * second, true));
    rig.host.updatePlacedClip (rig.clips[17], rig.trackRef, "moved", 0.5, 0.5, 30.05, 0.5);
    rig.host.updatePlacedClip (rig.clips[120], secondTrack, "trimmed", 0.0, 0.1, 48.0, 0.1);
    rig.host.updatePlacedClip (rig.clips[50], rig.trackRef, "lengthened", 0.0, 4.0, 20.0, 4.0);
    ASSERT_TRUE (rig.render (block, 30 * second, true));
    expectLookupMatchesModel (rig, end, "after a move, a trim and a longer clip");

    // A clip added to the document that the renderer does not play is found by none of its
    // blocks; once the host assigns it (releasing and preparing the renderer, as it must), it is.
    const auto added = rig.host.createPlacedClip (rig.modificationRef, rig.trackRef, "added", 0.0, 0.2, 90.0, 0.2);
    expectLookupMatchesModel (rig, end, "with a clip the renderer does not play");
    rig.processor.releaseResources();
    rig.instance->getPlaybackRenderer()->addPlaybackRegion (added);
    rig.assigned.push_back (added);
    rig.prepare();
    EXPECT_EQ (rig.renderer().findClipsInBlock (90 * second, AraRenderRig::blockSize),
               std::vector<int> { static_cast<int> (rig.assigned.size()) - 1 });
    expectLookupMatchesModel (rig, end, "after an added clip");

    // The host takes a clip away from the renderer and destroys it.
    rig.processor.releaseResources();
    const auto removed = rig.assigned[40];
    rig.instance->getPlaybackRenderer()->removePlaybackRegion (removed);
    rig.assigned.erase (rig.assigned.begin() + 40);
    rig.prepare();
    rig.host.edit ([&] { rig.host.destroyClip (removed); });
    rig.clips.erase (std::find (rig.clips.begin(), rig.clips.end(), removed));
    ASSERT_TRUE (rig.render (block, 16 * second, true));
    expectLookupMatchesModel (rig, end, "after a removed clip");
}

TEST (LoudnessARARegionLookup, EachBlockOfA64ClipDocumentPlaysWhatADocumentOfOnlyTheClipsUnderThePlayHeadPlays)
{
    AraRenderRig whole (4 * second);
    const auto secondTrack = whole.host.createTrack ("second track", 1);
    addSpreadClips (whole, 64, secondTrack);
    whole.bind();
    whole.prepare();
    ASSERT_TRUE (whole.waitForLoads());

    // Inside one clip alone, across a clip's start within another, across a clip's end within
    // another, within two clips, and after the last.
    const juce::int64 starts[] = { 100, 19000, 62100, 487000, 213600, 64 * second * 2 / 5 + second };

    for (const auto start : starts)
    {
        SCOPED_TRACE (start);
        const auto found = whole.renderer().findClipsInBlock (start, AraRenderRig::blockSize);

        AraRenderRig only (4 * second);
        const auto onlySecondTrack = only.host.createTrack ("second track", 1);
        for (const auto k : found)
            only.addClip ((k % 20) / 10.0, 0.5, 0.4 * k, 0.5, k % 2 == 0 ? only.trackRef : onlySecondTrack);
        only.bind();
        only.prepare();
        ASSERT_TRUE (only.waitForLoads());

        const auto played = renderAt (whole, start);
        const auto expected = renderAt (only, start);
        EXPECT_TRUE (sameBits (played, expected)) << found.size() << " clips under the play head";

        // And what both play is the clips under the play head, summed.
        for (int c = 0; c < played.getNumChannels(); ++c)
            for (int i = 0; i < played.getNumSamples(); ++i)
                ASSERT_EQ (played.getSample (c, i), spreadClipsAt (64, c, start + i)) << "sample " << i;
    }
}
