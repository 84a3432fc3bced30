// The sample arithmetic of the render paths, as exact integer tables.
#include "ara/ARARenderRanges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ARARenderRanges;

// Feeds tables of literal sample positions to three range calculations and compares the integer
// results exactly, with no host or audio involved. The first maps the part of a clip that has
// samples onto the timeline and cuts it to a block, the second pulls a negative offset up to zero
// by moving the position back, and the third limits a requested length to what the file still
// holds. Each test loops over its own table and prints the row's text on a mismatch, so a new edge
// case is one more row.
TEST (ARARenderRanges, ClipRenderRangeCoversThePartOfTheBlockTheLevelHolds)
{
    struct Case
    {
        const char* what;
        SampleRange block, region;
        // The first pair is the source stretch the region plays, the second the stretch that has
        // samples. With region 0..2000, span 0..1000 and samples from 250 on, each source sample
        // takes two on the timeline, so the result starts at 500.
        ClipSpan span;
        juce::int64 start, end;
    };

    const Case cases[] = {
        { "block before the clip", { 0, 512 }, { 48000, 96000 }, { 24000, 72000, 0, 288000 }, 0, 0 },
        { "block over the clip's start", { 47900, 48412 }, { 48000, 96000 }, { 24000, 72000, 0, 288000 }, 48000, 48412 },
        { "block over the clip's end", { 95900, 96412 }, { 48000, 96000 }, { 24000, 72000, 0, 288000 }, 95900, 96000 },
        { "covered part inside the span", { 0, 20000 }, { 10000, 11000 }, { 0, 1000, 200, 600 }, 10200, 10600 },
        { "twice as long on the timeline", { 0, 4096 }, { 0, 2000 }, { 0, 1000, 250, 1000 }, 500, 2000 },
        { "a fractional start rounds up", { 0, 16 }, { 0, 3 }, { 0, 2, 1, 2 }, 2, 3 },
        { "span before the source", { 0, 4096 }, { 1000, 2000 }, { -500, 500, 0, 10000 }, 1500, 2000 },
        { "covered part disjoint", { 0, 4096 }, { 0, 100 }, { 0, 100, 200, 300 }, 0, 0 },
        { "empty block", { 10, 10 }, { 0, 100 }, { 0, 100, 0, 100 }, 0, 0 },
        { "empty region", { 0, 100 }, { 50, 50 }, { 0, 100, 0, 100 }, 0, 0 },
        { "empty span", { 0, 100 }, { 0, 100 }, { 7, 7, 0, 100 }, 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto range = clipRenderRange (c.block, c.region, c.span);
        // Equal ends in a row stand for no overlap; just emptiness is checked then, because where
        // an empty range lies is left open.
        if (c.start == c.end)
            EXPECT_TRUE (range.isEmpty()) << c.what << ": " << range.getStart() << ".." << range.getEnd();
        else
            EXPECT_EQ (range, SampleRange (c.start, c.end)) << c.what << ": " << range.getStart() << ".." << range.getEnd();
    }
}

TEST (ARARenderRanges, ALeadInMovesThePositionBackAndTheOffsetToZero)
{
    struct Case
    {
        const char* what;
        juce::int64 position, offset, r0, r1, e0, e1;
        juce::int64 expectedPosition, expectedOffset;
    };

    // The lead-in is scaled by clip length over span length: one sample with a clip of 3 over a
    // span of 2 gives 1.5, rounded up to 2, so position 0 becomes -2. A lead-in of 5000 on a clip
    // of 100 is capped at 100.
    const Case cases[] = {
        { "500 samples before the source", 100, -500, 1000, 2000, 0, 1000, -400, 0 },
        { "twice as long on the timeline", 0, -10, 0, 2000, 0, 1000, -20, 0 },
        { "a fractional lead-in rounds up", 0, -1, 0, 3, 0, 2, -2, 0 },
        { "never more than the clip", 0, -5000, 0, 100, 0, 100, -100, 0 },
        { "inside the source", 100, 50, 0, 1000, 0, 1000, 100, 50 },
        { "an empty clip is left alone", 5, -3, 10, 10, 0, 1, 5, -3 },
        { "an empty span is left alone", 5, -3, 0, 10, 4, 4, 5, -3 },
    };

    for (const auto& c : cases)
    {
        // The call changes both values in place, so it gets copies of the const row.
        auto position = c.position;
        auto offset = c.offset;
        adjustLeadIn (position, offset, c.r0, c.r1, c.e0, c.e1);
        EXPECT_EQ (position, c.expectedPosition) << c.what;
        EXPECT_EQ (offset, c.expectedOffset) << c.what;
    }
}

TEST (ARARenderRanges, RenderableLengthStopsAtTheEndOfTheFile)
{
    // NaN compares false with everything, so a guard written as rate <= 0 would let it through.
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    // Multiplying a position this close to the limit by a sample rate would overflow 64 bits.
    constexpr auto big = std::numeric_limits<juce::int64>::max();

    struct Case
    {
        const char* what;
        // Position and requested count are at the playback rate, offset and end at the file rate:
        // 100 samples of a 48000 file fill 200 at 96000.
        juce::int64 position, requested, offset, end;
        double playbackRate, fileRate;
        juce::int64 expected;
    };

    const Case cases[] = {
        { "all of it", 0, 512, 0, 1000, 48000.0, 48000.0, 512 },
        { "up to the end", 900, 512, 0, 1000, 48000.0, 48000.0, 100 },
        { "exactly at the end", 1000, 512, 0, 1000, 48000.0, 48000.0, 0 },
        { "the offset counts", 800, 512, 100, 1000, 48000.0, 48000.0, 100 },
        { "half the file rate, rounded to nearest", 0, 512, 0, 100, 96000.0, 48000.0, 200 },
        { "twice the file rate", 0, 512, 0, 100, 48000.0, 96000.0, 50 },
        { "negative position", -1, 512, 0, 1000, 48000.0, 48000.0, 0 },
        { "negative offset", 0, 512, -1, 1000, 48000.0, 48000.0, 0 },
        { "offset at the end", 0, 512, 1000, 1000, 48000.0, 48000.0, 0 },
        { "nothing asked", 0, 0, 0, 1000, 48000.0, 48000.0, 0 },
        { "no playback rate", 0, 512, 0, 1000, 0.0, 48000.0, 0 },
        { "no file rate", 0, 512, 0, 1000, 48000.0, nan, 0 },
        { "a position beyond every product", big - 10, 512, 0, big, 48000.0, 96000.0, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (renderableLength (c.position, c.requested, c.offset, c.end, c.playbackRate, c.fileRate), c.expected)
            << c.what;
}
