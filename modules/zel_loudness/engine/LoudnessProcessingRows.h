#pragma once

// A table of sample FIFO rows, one per channel, that carries a stream's samples between the
// host's calls and the engine's blocks, whose lengths differ. Next to its samples every row keeps
// a list of segments saying where in the stream each stretch of pending samples came from
// (position -1: silence, no position), so that the block processing can tell a continuous
// stream from a jump. The unconsumed segments, in order, describe the unread samples, in order.
//
// Consumed samples and segments are not removed at once: a row moves its unread part down only
// when at least half of it has been read. configure reserves the capacities, so appending up to
// them allocates nothing; insertSamples at the read offset moves the unread samples up.
//
// The same table serves float samples and, for the double-precision processing, double
// samples. The running count of appended samples is kept in the sample type. Not synchronised:
// the owning stream's mutex guards it. Row indices are not checked.

#include <cstdint>
#include <vector>

template <typename Sample>
class LoudnessProcessingRows
{
public:
    static constexpr std::int64_t silencePosition = -1;

    struct Segment
    {
        std::int64_t position;
        std::int32_t length;
    };

    struct Row
    {
        std::vector<Sample> samples;
        std::int64_t readOffset = 0;
        std::vector<Segment> segments;
        std::int64_t segmentCursor = 0;
        Sample appended = 0;
        // Left to the block processing: the position at which it expects the next block to
        // start, and a count.
        std::int64_t expectedTag = -1;
        std::int64_t blockCounter = 0;
    };

    //==============================================================================================
    // Gives the table rows rows (dropping surplus ones) and empties every row, reserving room for
    // capacity samples (blockLength ones when capacity < 1) and 16 segments.
    void configure (int rows, int blockLength, std::int64_t capacity);

    // Appends count samples from source times gain (bit-exact copies when gain is exactly 1,
    // zeros for a null source) as a segment at position. Returns the new appended count.
    Sample processRow (int row, const Sample* source, std::int64_t position, int count, float gain);

    // Appends count zero samples as silence and returns the first of them for the caller to
    // write; the pointer stays valid until the row changes again.
    Sample* addItem (int row, int count);

    // Appends count samples (zeros for a null source) as silence, copies the oldest n unread
    // samples to destination when n are there (n = count, or the block length when count is 0),
    // then consumes count samples. Returns the segment cursor after the advance.
    std::int64_t pushPull (int row, const Sample* source, Sample* destination, int count);

    // Inserts count samples from source times gain (copies when gain is exactly 1; fillValue for
    // a null source) as a segment at position: at the end, or with atReadOffset ahead of every
    // unread sample. Returns the new appended count.
    Sample insertSamples (int row, const Sample* source, std::int64_t position, int count, bool atReadOffset,
                          Sample fillValue, float gain);

    // Records that length samples from position were appended at the end of the row. Once every
    // segment has been consumed the list restarts with this one; otherwise it is merged into the
    // last segment when it continues it (silence after silence, or the position where the last
    // segment ends), and else appended. Every operation that appends samples records them so.
    void appendRun (int row, std::int64_t position, int length);

    // appendRun, or with atFront the same ahead of the pending segments, merged into the first
    // of them when that one continues it.
    void addSegment (int row, std::int64_t position, int length, bool atFront);

    // Consumes one block of samples, or count ones (0 meaning one block); a negative count
    // consumes nothing. Both return the segment cursor afterwards.
    std::int64_t advance (int row);
    std::int64_t advanceBy (int row, int count);

    //==============================================================================================
    int getNumRows() const noexcept { return static_cast<int> (rows.size()); }
    int getBlockLength() const noexcept { return blockLength; }

    Row& getRow (int row) noexcept { return rows[static_cast<std::size_t> (row)]; }
    const Row& getRow (int row) const noexcept { return rows[static_cast<std::size_t> (row)]; }

    std::int64_t getUnreadCount (int row) const noexcept;

private:
    // Inserts count samples at index (appended grows by count).
    void placeSamples (Row& r, std::size_t index, const Sample* source, int count, Sample fillValue, float gain);
    std::int64_t consume (Row& r, std::int64_t count);

    std::vector<Row> rows;
    int blockLength = 0;
};

extern template class LoudnessProcessingRows<float>;
extern template class LoudnessProcessingRows<double>;
