#pragma once

// The sample arithmetic of the ARA render paths: which part of a host block a clip covers, how
// far a clip that starts before its audio reaches back, and how much of a file a render may
// still read. All positions are int64 samples; ranges are half-open.

#include <juce_core/juce_core.h>

#include <cstdint>

// Where one host block falls, at the file's and at the playback rate; all zero when the target
// cannot render.
struct RenderWindow
{
    juce::int64 blockStart = 0;
    juce::int64 blockEnd = 0;
    double fileRate = 0.0;
    double playbackRate = 0.0;
};

namespace ARARenderRanges
{
using SampleRange = juce::Range<juce::int64>;

// A clip's span in modification samples [start, end) and the part [coveredStart, coveredEnd)
// that the rendering level holds.
struct ClipSpan
{
    juce::int64 start = 0;
    juce::int64 end = 0;
    juce::int64 coveredStart = 0;
    juce::int64 coveredEnd = 0;
};

// The part of block (playback samples) in which region (playback samples) plays what the level
// covers; empty unless all four ranges are non-empty.
SampleRange clipRenderRange (SampleRange block, SampleRange region, ClipSpan span) noexcept;

// A clip that starts before its audio (a negative offset) plays silence for the lead-in: the
// position moves back by the lead-in in playback samples and the offset becomes 0.
void adjustLeadIn (juce::int64& position, juce::int64& offset, juce::int64 regionStart, juce::int64 regionEnd,
                   juce::int64 spanStart, juce::int64 spanEnd) noexcept;

// The largest count in [0, requested] of playback samples from position whose file position
// (offset + the position at the file rate, rounded) stays within end.
juce::int64 renderableLength (juce::int64 position, juce::int64 requested, juce::int64 offset, juce::int64 end,
                               double playbackRate, double fileRate) noexcept;

// round (position × fileRate ÷ playbackRate), saturating at the int64 range; the position as it
// is when it is not above 0 or a rate is not usable.
juce::int64 toFilePosition (juce::int64 position, double playbackRate, double fileRate) noexcept;
} // namespace ARARenderRanges
