/*
 * Converts sample positions between clip, playback and file time, keeping no state.
 * clipRenderRange and adjustLeadIn scale by region length over span length and round up through
 * ceilWithin. renderableLength and toFilePosition scale by file rate over playback rate in long
 * double and round to nearest. Unusable input gives an empty range, a zero count or unchanged
 * positions.
 */
#include "ara/ARARenderRanges.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ARARenderRanges
{
namespace
{
constexpr auto int64Max = std::numeric_limits<juce::int64>::max();
constexpr auto int64Min = std::numeric_limits<juce::int64>::min();

bool usableRate (double rate) noexcept { return std::isfinite (rate) && rate > 0.0; }

// ceil (value) held to [0, limit]; a value that is not a number counts as 0.
juce::int64 ceilWithin (double value, juce::int64 limit) noexcept
{
    const auto raised = std::ceil (value);
    // The negated form also catches NaN, for which raised <= 0.0 would be false.
    if (! (raised > 0.0))
        return 0;
    // Compared as a double before the cast, because converting a double beyond the int64 range is
    // undefined.
    if (raised >= static_cast<double> (limit))
        return limit;
    return std::min (static_cast<juce::int64> (raised), limit);
}
} // namespace

SampleRange clipRenderRange (SampleRange block, SampleRange region, ClipSpan span) noexcept
{
    if (block.isEmpty() || region.isEmpty() || span.start >= span.end || span.coveredStart >= span.coveredEnd)
        return {};

    const auto from = std::max (span.coveredStart, span.start);
    const auto to = std::min (span.end, span.coveredEnd);
    if (from >= to)
        return {};

    const auto length = region.getLength();
    const auto scale = static_cast<double> (length) / static_cast<double> (span.end - span.start);
    if (! std::isfinite (scale) || ! (scale > 0.0))
        return {};

    // Rounding up picks the first playback sample at or after the covered edge, so ranges that
    // meet at an edge share one boundary. Block [0, 100), region [50, 150), span [0, 200) and
    // cover [0, 100) give scale 0.5, start 50, end 100 and the result [50, 100).
    const auto start = region.getStart() + ceilWithin (static_cast<double> (from - span.start) * scale, length);
    const auto end = region.getStart() + ceilWithin (static_cast<double> (to - span.start) * scale, length);

    const auto first = std::max (block.getStart(), start);
    return { first, std::max (first, std::min (block.getEnd(), std::max (end, start))) };
}

void adjustLeadIn (juce::int64& position, juce::int64& offset, juce::int64 regionStart, juce::int64 regionEnd,
                   juce::int64 spanStart, juce::int64 spanEnd) noexcept
{
    if (regionStart >= regionEnd || spanStart >= spanEnd || offset >= 0)
        return;

    const auto length = regionEnd - regionStart;
    const auto scale = static_cast<double> (length) / static_cast<double> (spanEnd - spanStart);
    // With a region of 1000 samples and a span of 2000, an offset of -300 moves the position back
    // by 150. The shift never exceeds the region's length.
    position -= ceilWithin (scale * -static_cast<double> (offset), length);
    offset = 0;
}

juce::int64 renderableLength (juce::int64 position, juce::int64 requested, juce::int64 offset, juce::int64 end,
                               double playbackRate, double fileRate) noexcept
{
    if (position < 0 || offset < 0 || requested < 1 || offset >= end || ! usableRate (playbackRate)
        || ! usableRate (fileRate))
        return 0;

    const auto limit = static_cast<long double> (end - offset);
    const auto ratio = static_cast<long double> (fileRate) / static_cast<long double> (playbackRate);
    // At position 0 with ratio 0.5 and 100 file samples left, a count of 200 fits (100) and 201
    // does not (100.5 rounds to 101).
    const auto fits = [&] (juce::int64 count)
    {
        const auto scaled = std::round ((static_cast<long double> (position) + static_cast<long double> (count)) * ratio);
        return std::isfinite (scaled) && scaled <= limit;
    };

    if (! fits (0))
        return 0;

    // fits holds for lo and, once hi has been tested, fails beyond it.
    juce::int64 lo = 0, hi = requested;
    while (lo < hi)
    {
        // The middle is rounded up so that lo advances when hi is lo + 1; rounded down, the loop
        // would not end.
        const auto middle = lo + (hi - lo + 1) / 2;
        if (fits (middle))
            lo = middle;
        else
            hi = middle - 1;
    }
    return lo;
}

juce::int64 toFilePosition (juce::int64 position, double playbackRate, double fileRate) noexcept
{
    if (position <= 0 || ! usableRate (playbackRate) || ! usableRate (fileRate))
        return position;

    const auto scaled = std::round (static_cast<long double> (position) * static_cast<long double> (fileRate)
                                    / static_cast<long double> (playbackRate));
    if (! (scaled < static_cast<long double> (int64Max)))
        return int64Max;
    if (! (scaled > static_cast<long double> (int64Min)))
        return int64Min;
    return static_cast<juce::int64> (scaled);
}
} // namespace ARARenderRanges
