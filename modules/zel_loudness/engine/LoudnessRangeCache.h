#pragma once

// Level ranges per channel row and measurement type: every row holds one (low, high) pair for
// each of the twelve types. The engine keeps three of these (source ranges, distribution ranges,
// distribution centre and span), one row per channel of its default stream. A linked type has
// one range for all channels: its readers use row 0, and the row setters write it to every row.
//
// A cache without rows, a row beyond the cache or a type outside 0 to 11 reads as the full
// meter range, -70 to 0. Type LOUDNESS_TYPE_AUTO in a setter means every type.
//
// Not synchronised: the engine writes the caches on its message and worker threads while the
// audio thread and the display read them, so a reader may see a low and a high from two updates.

#include "dsp/MeasurementType.h"

#include <array>
#include <vector>

class LoudnessRangeCache
{
public:
    static constexpr float defaultMin = -70.0f;
    static constexpr float defaultMax = 0.0f;

    struct Range
    {
        float low = defaultMin;
        float high = defaultMax;
    };

    using Row = std::array<Range, LOUDNESS_TYPE_COUNT>;

    //==============================================================================================
    // New rows hold the default range; surplus rows are dropped.
    void resize (int rows);

    // For a cache whose rows all hold one range: new rows copy the first row (the default range
    // when there is none), surplus rows are dropped.
    void resizeRepeatingFirstRow (int rows);

    int getNumRows() const noexcept { return static_cast<int> (rows.size()); }
    bool hasRows() const noexcept { return ! rows.empty(); }

    //==============================================================================================
    // The smallest low and the largest high of the type over all rows.
    float minOf (int type) const noexcept;
    float maxOf (int type) const noexcept;

    // Row -1 reads as minOf / maxOf; a row at or beyond the row count reads the default.
    float getMin (int type, int row) const noexcept;
    float getMax (int type, int row) const noexcept;

    //==============================================================================================
    // Every type of every row.
    void fillMin (float value) noexcept;
    void fillMax (float value) noexcept;

    // The type (LOUDNESS_TYPE_AUTO: every type) in every row.
    void setMin (int type, float value) noexcept;
    void setMax (int type, float value) noexcept;

    // The type (LOUDNESS_TYPE_AUTO: every type) in one row, or in every row for row -1 and for a
    // linked type. row must be -1 or an existing row. Returns value.
    float setMinFrom (int type, int row, float value) noexcept;
    float setMaxFrom (int type, int row, float value) noexcept;

private:
    void setEveryRow (int type, float Range::*end, float value) noexcept;
    void setFromRow (int type, int row, float Range::*end, float value) noexcept;

    std::vector<Row> rows;
};
