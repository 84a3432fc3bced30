/*
 * Answers and updates level ranges without ever indexing outside the cache: the getters fall back
 * to the default range, and the setters pass through two private writers that take a pointer to
 * member to choose the low or the high end. No setter adds rows, so values written before the
 * first resize are lost.
 */
#include "engine/LoudnessRangeCache.h"

#include "params/LoudnessParameterFunctions.h"

#include <algorithm>

namespace
{
bool isType (int type) noexcept
{
    return type >= 0 && type < LOUDNESS_TYPE_COUNT;
}

// A type that is neither LOUDNESS_TYPE_AUTO nor in measurementTypeOrder selects nothing, so the
// setters ignore it without a range check.
bool selects (int typeOrAll, MeasurementType type) noexcept
{
    return typeOrAll == LOUDNESS_TYPE_AUTO || typeOrAll == type;
}
} // namespace

void LoudnessRangeCache::resize (int newRows)
{
    rows.resize (static_cast<std::size_t> (std::max (0, newRows)));
}

void LoudnessRangeCache::resizeRepeatingFirstRow (int newRows)
{
    // The conditional yields a copy of the first row, made before the vector grows, so a
    // reallocation can't disturb the fill value.
    rows.resize (static_cast<std::size_t> (std::max (0, newRows)), rows.empty() ? Row {} : rows.front());
}

//==================================================================================================
float LoudnessRangeCache::minOf (int type) const noexcept
{
    if (rows.empty() || ! isType (type))
        return defaultMin;

    // Seeded from a real row, not from the default: lows of -20 and -30 must give -30, while a
    // seed of -70 would win every time.
    auto result = rows.front()[static_cast<std::size_t> (type)].low;

    for (const auto& row : rows)
        result = std::min (result, row[static_cast<std::size_t> (type)].low);

    return result;
}

float LoudnessRangeCache::maxOf (int type) const noexcept
{
    if (rows.empty() || ! isType (type))
        return defaultMax;

    auto result = rows.front()[static_cast<std::size_t> (type)].high;

    for (const auto& row : rows)
        result = std::max (result, row[static_cast<std::size_t> (type)].high);

    return result;
}

float LoudnessRangeCache::getMin (int type, int row) const noexcept
{
    if (row == -1)
        return minOf (type);

    // Reached with -1 already handled, so any other negative row reads the default, not the range
    // over all rows.
    if (row < 0 || row >= getNumRows() || ! isType (type))
        return defaultMin;

    return rows[static_cast<std::size_t> (row)][static_cast<std::size_t> (type)].low;
}

float LoudnessRangeCache::getMax (int type, int row) const noexcept
{
    if (row == -1)
        return maxOf (type);

    if (row < 0 || row >= getNumRows() || ! isType (type))
        return defaultMax;

    return rows[static_cast<std::size_t> (row)][static_cast<std::size_t> (type)].high;
}

//==================================================================================================
void LoudnessRangeCache::fillMin (float value) noexcept
{
    setEveryRow (LOUDNESS_TYPE_AUTO, &Range::low, value);
}

void LoudnessRangeCache::fillMax (float value) noexcept
{
    setEveryRow (LOUDNESS_TYPE_AUTO, &Range::high, value);
}

void LoudnessRangeCache::setMin (int type, float value) noexcept
{
    setEveryRow (type, &Range::low, value);
}

void LoudnessRangeCache::setMax (int type, float value) noexcept
{
    setEveryRow (type, &Range::high, value);
}

float LoudnessRangeCache::setMinFrom (int type, int row, float value) noexcept
{
    setFromRow (type, row, &Range::low, value);
    return value;
}

float LoudnessRangeCache::setMaxFrom (int type, int row, float value) noexcept
{
    setFromRow (type, row, &Range::high, value);
    return value;
}

void LoudnessRangeCache::setEveryRow (int type, float Range::*end, float value) noexcept
{
    for (auto t : measurementTypeOrder)
        if (selects (type, t))
            for (auto& row : rows)
                row[static_cast<std::size_t> (t)].*end = value;
}

void LoudnessRangeCache::setFromRow (int type, int row, float Range::*end, float value) noexcept
{
    for (auto t : measurementTypeOrder)
    {
        if (! selects (type, t))
            continue;

        // For a linked type the row is not consulted. A call with LOUDNESS_TYPE_AUTO and row 2
        // therefore writes the linked types in every row and the others in row 2 alone, which
        // keeps row 0 right for readers of linked types.
        if (row == -1 || isLinkedMeasurementType (t))
        {
            for (auto& r : rows)
                r[static_cast<std::size_t> (t)].*end = value;
        }
        else if (row >= 0 && row < getNumRows())
        {
            rows[static_cast<std::size_t> (row)][static_cast<std::size_t> (t)].*end = value;
        }
    }
}
