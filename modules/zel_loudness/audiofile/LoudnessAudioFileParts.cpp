/*
 * Keeps the audio of overlapping regions apart so that a chosen subset of them can be mixed. The
 * spans are cut into segments within which the set of covering regions does not change. Rendering
 * copies the finished mix first and then replaces the stretches where just some of the regions
 * play with a sum of their clips. Gain curves turn source clips into rendered ones, which can then
 * be moved into another object. Curves, segments and clips are matched by index, so both sides
 * must come from the same spans.
 */
#include "audiofile/LoudnessAudioFileParts.h"

#include <algorithm>

bool LoudnessAudioFileParts::read (juce::AudioFormatReader& reader)
{
    // Dropping the old parts first means that a plain reader or a failed fill does not leave the
    // previous stream's regions behind.
    clear();

    if (auto* partsReader = dynamic_cast<Reader*> (&reader))
        return partsReader->fillParts (*this);

    return true;
}

void LoudnessAudioFileParts::buildSegments (int numChannels)
{
    segments.clear();

    // Spans A = [0, 100) and B = [60, 150) give the boundaries 0, 60, 100, 150 and so the segments
    // [0, 60) with A, [60, 100) with A and B, and [100, 150) with B. A gap between spans becomes a
    // segment without clips.
    std::vector<int> boundaries;
    boundaries.reserve (spans.size() * 2);

    for (const auto& span : spans)
    {
        boundaries.push_back (span.start);
        boundaries.push_back (span.end);
    }

    std::sort (boundaries.begin(), boundaries.end());
    // unique removes adjacent duplicates only, hence the sort before it. A boundary kept twice
    // would make a segment of length 0.
    boundaries.erase (std::unique (boundaries.begin(), boundaries.end()), boundaries.end());

    for (std::size_t i = 1; i < boundaries.size(); ++i)
    {
        Segment segment;
        segment.start = boundaries[i - 1];
        segment.end = boundaries[i];

        for (const auto& span : spans)
        {
            // No boundary lies inside a segment, so a span covers it completely or not at all.
            if (span.start > segment.start || span.end < segment.end)
                continue;

            Clip clip;
            clip.region = span.region;
            clip.source.setSize (std::max (numChannels, 0), segment.end - segment.start);
            // This also sets the buffer's cleared flag, by which renderActive skips a clip that
            // nobody has written to.
            clip.source.clear();
            segment.clips.push_back (std::move (clip));
        }

        segments.push_back (std::move (segment));
    }
}

void LoudnessAudioFileParts::clear()
{
    spans = {};
    segments = {};
}

void LoudnessAudioFileParts::renderActive (const std::vector<RegionId>& active, juce::AudioBuffer<float>& destination,
                                           int destinationStart, int position, int count,
                                           const juce::AudioBuffer<float>& whole, bool rendered) const
{
    if (count <= 0)
        return;

    jassert (destinationStart >= 0 && destinationStart + count <= destination.getNumSamples());

    const auto channels = std::min (destination.getNumChannels(), whole.getNumChannels());
    // A position of -20 with a count of 100 gives lo = 0 and hi = 80, and stream sample 0 lands 20
    // samples into the destination range. The sum is formed in 64 bits so that a position near the
    // int limit cannot overflow.
    const auto lo = std::max (position, 0);
    const auto hi = std::max (lo, static_cast<int> (std::min<std::int64_t> (static_cast<std::int64_t> (position) + count,
                                                                              whole.getNumSamples())));
    const auto toDestination = [destinationStart, position] (int streamSample) { return destinationStart + streamSample - position; };

    // Comes before the early return, so a request wholly outside the stream still yields silence.
    destination.clear (destinationStart, count);

    if (lo >= hi)
        return;

    // Copies instead of adding: where two active spans overlap, the same mixed samples are written
    // twice and not doubled.
    for (const auto& span : spans)
    {
        const auto a = std::max (span.start, lo);
        const auto b = std::min (span.end, hi);

        if (a >= b || whole.hasBeenCleared() || ! isRegionActive (active, span.region))
            continue;

        for (int c = 0; c < channels; ++c)
            destination.copyFrom (c, toDestination (a), whole, c, a, b - a);
    }

    for (const auto& segment : segments)
    {
        const auto a = std::max (segment.start, lo);
        const auto b = std::min (segment.end, hi);

        if (a >= b)
            continue;

        const auto activeClips = std::count_if (segment.clips.begin(), segment.clips.end(),
                                                [&active] (const Clip& clip) { return isRegionActive (active, clip.region); });

        // With no active clip nothing was copied here, and with all of them active the copied mix
        // is already right. With only A of [0, 100) active and B on [60, 150), the first loop also
        // brought B's sound into [60, 100), so that stretch is cleared and A's clip added alone.
        if (activeClips == 0 || activeClips == static_cast<std::ptrdiff_t> (segment.clips.size()))
            continue;

        for (int c = 0; c < destination.getNumChannels(); ++c)
            destination.clear (c, toDestination (a), b - a);

        for (const auto& clip : segment.clips)
        {
            if (! isRegionActive (active, clip.region))
                continue;

            const auto& buffer = rendered ? clip.rendered : clip.source;

            if (buffer.hasBeenCleared())
                continue;

            // Clips count from their segment's start: a block beginning at 70 in segment [60, 100)
            // reads from offset 10. An empty rendered buffer makes the length 0 or less, and the
            // stretch stays silent.
            const auto offset = a - segment.start;
            const auto length = std::min (b - a, buffer.getNumSamples() - offset);

            for (int c = 0; c < std::min (channels, buffer.getNumChannels()) && length > 0; ++c)
                destination.addFrom (c, toDestination (a), buffer, c, offset, length);
        }
    }
}

void LoudnessAudioFileParts::applySegmentGains (const std::vector<juce::AudioBuffer<float>>& gains)
{
    const auto count = std::min (segments.size(), gains.size());

    for (std::size_t i = 0; i < count; ++i)
    {
        const auto& curve = gains[i];

        // One curve serves all clips of a segment, since scaling the clips separately and summing
        // them equals scaling their mix. The sources stay untouched, so new gains can be applied
        // later without piling up.
        for (auto& clip : segments[i].clips)
        {
            const auto channels = clip.source.getNumChannels();
            const auto length = clip.source.getNumSamples();

            // A silent source gives a silent copy; the storage is kept when it is large enough.
            clip.rendered.makeCopyOf (clip.source, true);

            const auto curveLength = std::min (length, curve.getNumSamples());

            // Channels beyond the curve's keep the plain copy of the source.
            for (int j = 0; j < std::min (curve.getNumChannels(), channels); ++j)
                juce::FloatVectorOperations::multiply (clip.rendered.getWritePointer (j), curve.getReadPointer (j),
                                                       curveLength);
        }
    }
}

void LoudnessAudioFileParts::takeRendered (LoudnessAudioFileParts& other)
{
    const auto count = std::min (segments.size(), other.segments.size());

    for (std::size_t i = 0; i < count; ++i)
    {
        auto& mine = segments[i].clips;
        auto& theirs = other.segments[i].clips;

        // Clips are paired by position, without comparing their regions. The sources on both sides
        // stay where they are.
        for (std::size_t k = 0; k < std::min (mine.size(), theirs.size()); ++k)
            mine[k].rendered = std::move (theirs[k].rendered);
    }
}

std::int64_t LoudnessAudioFileParts::getMemoryUsage (bool rendered) const noexcept
{
    std::int64_t bytes = 0;

    for (const auto& segment : segments)
        for (const auto& clip : segment.clips)
        {
            const auto& buffer = rendered ? clip.rendered : clip.source;
            // Widened before multiplying, so that long buffers do not overflow int. Two channels
            // of 1000 samples count as 8000 bytes.
            bytes += static_cast<std::int64_t> (buffer.getNumChannels()) * buffer.getNumSamples()
                     * static_cast<std::int64_t> (sizeof (float));
        }

    return bytes;
}

void LoudnessAudioFileParts::releaseBuffers (bool rendered)
{
    // Segments and clips stay in place, so index matching still works afterwards.
    for (auto& segment : segments)
        for (auto& clip : segment.clips)
            (rendered ? clip.rendered : clip.source) = juce::AudioBuffer<float>();
}

bool LoudnessAudioFileParts::isRegionActive (const std::vector<RegionId>& active, RegionId region) noexcept
{
    // An empty list makes every region inactive.
    return std::find (active.begin(), active.end(), region) != active.end();
}
