/*
 * Buffers samples per row between calls of differing lengths and tracks the stream position of
 * each pending stretch. Appending and inserting change two parallel lists, the segments through
 * appendRun or addSegment and the samples through placeSamples, and the same count must reach both
 * or positions drift from the audio. Reading goes through consume, which moves the read offset and
 * the segment cursor by one count and now and then drops what lies before them. Rows have to be
 * configured before use, and pointers into a row's samples last only until it changes.
 */
#include "engine/LoudnessProcessingRows.h"

#include <algorithm>

namespace
{
// A row with more segments than this still works, but its list then has to allocate.
constexpr std::size_t segmentReserve = 16;

// A run {100, 50} is continued by position 150. Silence needs its own test: by the sum alone, 101
// samples of silence at -1 would seem to continue into position 100.
template <typename Segment>
bool joinsAfter (const Segment& earlier, std::int64_t position) noexcept
{
    // Silence continues silence; a positioned run continues where the earlier one ends.
    if (earlier.position == -1 || position == -1)
        return earlier.position == position;

    return earlier.position + earlier.length == position;
}
} // namespace

template <typename Sample>
void LoudnessProcessingRows<Sample>::configure (int numRows, int newBlockLength, std::int64_t capacity)
{
    rows.resize (static_cast<std::size_t> (std::max (0, numRows)));
    blockLength = newBlockLength;

    const auto reserve = capacity >= 1 ? capacity : std::max (0, newBlockLength);

    for (auto& r : rows)
    {
        // Clearing keeps the vector's storage, so configuring again with a smaller capacity does
        // not give memory back.
        r.samples.clear();
        r.samples.reserve (static_cast<std::size_t> (reserve));
        r.readOffset = 0;
        r.segments.clear();
        r.segments.reserve (segmentReserve);
        r.segmentCursor = 0;
        r.appended = 0;
        r.expectedTag = -1;
        r.blockCounter = 0;
    }
}

template <typename Sample>
Sample LoudnessProcessingRows<Sample>::processRow (int row, const Sample* source, std::int64_t position, int count, float gain)
{
    auto& r = getRow (row);
    appendRun (row, position, count);
    placeSamples (r, r.samples.size(), source, count, Sample (0), gain);
    return r.appended;
}

template <typename Sample>
Sample* LoudnessProcessingRows<Sample>::addItem (int row, int count)
{
    auto& r = getRow (row);
    appendRun (row, silencePosition, count);

    placeSamples (r, r.samples.size(), nullptr, count, Sample (0), 1.0f);
    // Computed after the samples are placed, since that may move the row's storage. A negative
    // count places nothing and yields the end of the row.
    return r.samples.data() + (r.samples.size() - static_cast<std::size_t> (std::max (count, 0)));
}

// Works as a delay line: with 100 samples already unread, each call returns audio 100 samples
// late. The new samples go in first and therefore count as unread, so a positive count can always
// be served.
template <typename Sample>
std::int64_t LoudnessProcessingRows<Sample>::pushPull (int row, const Sample* source, Sample* destination, int count)
{
    auto& r = getRow (row);
    appendRun (row, silencePosition, count);
    placeSamples (r, r.samples.size(), source, count, Sample (0), 1.0f);

    // A count of 0 appends nothing yet reads and consumes a whole block. This is the case in which
    // too few samples may be there, and the destination is then left untouched.
    const auto wanted = count == 0 ? blockLength : count;

    if (destination != nullptr && wanted > 0 && getUnreadCount (row) >= wanted)
        std::copy_n (r.samples.begin() + r.readOffset, wanted, destination);

    // Consuming comes after the copy because it may erase the very samples being read.
    return advanceBy (row, count);
}

template <typename Sample>
Sample LoudnessProcessingRows<Sample>::insertSamples (int row, const Sample* source, std::int64_t position, int count,
                                                      bool atReadOffset, Sample fillValue, float gain)
{
    auto& r = getRow (row);
    addSegment (row, position, count, atReadOffset);

    // The index refers to the row as it is now; placeSamples corrects it if it drops read samples
    // first.
    const auto index = atReadOffset ? static_cast<std::size_t> (r.readOffset) : r.samples.size();
    placeSamples (r, index, source, count, fillValue, gain);
    return r.appended;
}

template <typename Sample>
void LoudnessProcessingRows<Sample>::appendRun (int row, std::int64_t position, int length)
{
    auto& r = getRow (row);
    auto& segments = r.segments;

    // True when nothing is pending. Past this test the last segment is still unread, at least in
    // part, so it may be extended.
    if (static_cast<std::size_t> (r.segmentCursor) >= segments.size())
    {
        segments.clear();
        r.segmentCursor = 0;
        segments.push_back ({ position, length });
    }
    else if (joinsAfter (segments.back(), position))
    {
        segments.back().length += length;
    }
    else
    {
        segments.push_back ({ position, length });
    }
}

template <typename Sample>
void LoudnessProcessingRows<Sample>::addSegment (int row, std::int64_t position, int length, bool atFront)
{
    auto& r = getRow (row);
    auto& segments = r.segments;
    const auto cursor = static_cast<std::size_t> (r.segmentCursor);

    if (! atFront || cursor >= segments.size())
    {
        appendRun (row, position, length);
        return;
    }

    // Ahead of the pending segments: the new run merges when the cursor segment continues it,
    // and the merged segment then starts where the new run does.
    auto& next = segments[cursor];

    // The roles are reversed here, with the new run as the earlier one: {50, 50} ahead of {100,
    // 200} becomes {50, 250}.
    if (joinsAfter (Segment { position, length }, next.position))
    {
        next.position = position;
        next.length += length;
    }
    else
    {
        // Inserting at the cursor puts the run behind the consumed segments, and the unchanged
        // cursor then points at it.
        segments.insert (segments.begin() + static_cast<std::ptrdiff_t> (cursor), { position, length });
    }
}

template <typename Sample>
std::int64_t LoudnessProcessingRows<Sample>::advance (int row)
{
    return consume (getRow (row), blockLength);
}

template <typename Sample>
std::int64_t LoudnessProcessingRows<Sample>::advanceBy (int row, int count)
{
    return consume (getRow (row), count == 0 ? blockLength : count);
}

template <typename Sample>
std::int64_t LoudnessProcessingRows<Sample>::getUnreadCount (int row) const noexcept
{
    const auto& r = getRow (row);
    return static_cast<std::int64_t> (r.samples.size()) - r.readOffset;
}

template <typename Sample>
void LoudnessProcessingRows<Sample>::placeSamples (Row& r, std::size_t index, const Sample* source, int count,
                                                   Sample fillValue, float gain)
{
    if (count <= 0)
        return;

    const auto n = static_cast<std::size_t> (count);

    // Read samples stay until half the row is read; rather than grow past its capacity for them
    // (on the audio thread), the row lets them go now.
    if (r.readOffset > 0 && r.samples.size() + n > r.samples.capacity())
    {
        const auto read = static_cast<std::size_t> (r.readOffset);
        r.samples.erase (r.samples.begin(), r.samples.begin() + static_cast<std::ptrdiff_t> (read));
        r.readOffset = 0;
        index -= std::min (index, read);
    }

    // Taken only now because the erase above invalidates iterators.
    const auto position = r.samples.begin() + static_cast<std::ptrdiff_t> (index);

    // Samples that stay as they are go in at once, not over a fill. A NaN gain is not 1 and
    // scales, like any other.
    if (source != nullptr && gain == 1.0f)
    {
        // The source must not point into this same row, as a vector cannot insert a range of its
        // own elements.
        r.samples.insert (position, source, source + n);
    }
    else
    {
        // The returned iterator is used from here on, since the insertion may have moved the
        // storage and left position invalid.
        const auto at = r.samples.insert (position, n, fillValue);

        if (source != nullptr)
            std::transform (source, source + n, at, [g = static_cast<Sample> (gain)] (Sample x) { return x * g; });
    }

    // Consuming does not lower this: it counts what was put in, at either end, not what is held.
    r.appended += static_cast<Sample> (count);
}

template <typename Sample>
std::int64_t LoudnessProcessingRows<Sample>::consume (Row& r, std::int64_t count)
{
    if (count < 0)
        return r.segmentCursor;

    const auto held = static_cast<std::int64_t> (r.samples.size());
    r.readOffset += count;

    // Asking for more than is held empties the row and forgets the excess: consuming 512 of 300
    // takes nothing from samples added later.
    if (r.readOffset >= held)
    {
        r.samples.clear();
        r.readOffset = 0;
    }
    else if (r.readOffset > 0 && r.readOffset >= held / 2)
    {
        r.samples.erase (r.samples.begin(), r.samples.begin() + static_cast<std::ptrdiff_t> (r.readOffset));
        r.readOffset = 0;
    }

    auto& segments = r.segments;
    auto cursor = static_cast<std::size_t> (r.segmentCursor);
    auto remaining = count;

    while (cursor < segments.size())
    {
        auto& segment = segments[cursor];

        // Consuming 60 from {100, 50} and {-1, 30} passes the first and shortens the second to
        // {-1, 20}. A positioned segment moves its start along, {100, 50} less 20 becoming {120,
        // 30}, so its end stays at 150 and appendRun can still extend it.
        if (segment.length > remaining)
        {
            segment.length -= static_cast<std::int32_t> (remaining);

            if (segment.position != silencePosition)
                segment.position += remaining;

            break;
        }

        remaining -= segment.length;
        ++cursor;
    }

    if (cursor >= segments.size())
    {
        segments.clear();
        cursor = 0;
    }
    else if (cursor >= 1 && cursor >= segments.size() / 2)
    {
        segments.erase (segments.begin(), segments.begin() + static_cast<std::ptrdiff_t> (cursor));
        cursor = 0;
    }

    // The cursor is an index into the list after the clean-up, so it falls back to 0 when segments
    // are dropped and is no count of those consumed.
    r.segmentCursor = static_cast<std::int64_t> (cursor);
    return r.segmentCursor;
}

// The members are defined in this file alone, so a further sample type needs its own line here and
// in the header.
template class LoudnessProcessingRows<float>;
template class LoudnessProcessingRows<double>;
