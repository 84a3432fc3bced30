/*
 * Condenses the block levels of a timeline into ascending lists per type and answers percentile
 * questions from them. Collecting gathers, sorts and normalises the levels, while a rebuild starts
 * from the levels already stored and so needs no timeline. Both go through the same normalising
 * routine and set a type's ready flag only after it has succeeded. The queries share one lookup
 * that gives null for a type without usable data, and their fallbacks hang on that null.
 */
#include "engine/LoudnessResults.h"

#include "engine/LoudnessTimeline.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// Below this range every level of a type counts as the same level.
constexpr float flatRange = 0.000001f;

// Clamps to 0 to 1; NaN gives 0 so that no index is ever computed from it.
float unitClamp (float x) noexcept
{
    // NaN fails every comparison, so the negated test catches it; written as x <= 0 it would pass
    // through to the minimum and stay NaN.
    if (! (x > 0.0f))
        return 0.0f;

    return std::min (x, 1.0f);
}

bool isTypeIndex (int type) noexcept
{
    return type >= 0 && type < LOUDNESS_TYPE_COUNT;
}

// Does no range check itself, so a type must have been tested before it gets here.
std::size_t slot (int type) noexcept
{
    return static_cast<std::size_t> (type);
}

// The types a whole-record operation visits: all twelve in their fixed order, or the one given.
struct TypeSelection
{
    const MeasurementType* first;
    const MeasurementType* last;
};

// For a single type the pointers refer to the caller's own variable, which must outlive the loop
// over them.
TypeSelection selectTypes (bool allTypes, const MeasurementType& type) noexcept
{
    if (allTypes)
        return { std::begin (measurementTypeOrder), std::end (measurementTypeOrder) };

    return { &type, &type + 1 };
}
} // namespace

float percentileOfSorted (const std::vector<float>& sorted, float p)
{
    const auto n = sorted.size();

    if (n == 0)
        return 0.5f;

    if (n == 1)
        return sorted.front();

    // The position between list entries. For -40, -30, -20, -10 and p = 0.5 it is 1.5, so the
    // result lies halfway between entries 1 and 2: -25.
    const auto x = static_cast<float> (n - 1) * unitClamp (p);
    // (n − 1) rounds up to n in float for very long lists; the last value is the limit.
    const auto i = std::min (static_cast<std::size_t> (x), n - 1);
    // At p = 1 there is no next entry; the last one then serves as both neighbours.
    const auto j = std::min (i + 1, n - 1);
    return sorted[i] + (sorted[j] - sorted[i]) * (x - static_cast<float> (i));
}

//==============================================================================
LoudnessResults::LoudnessResults()
{
    clear();
}

void LoudnessResults::clear()
{
    for (auto& list : levels)
        list.clear();

    for (auto& list : normalised)
        list.clear();

    ready.fill (0);
    low.fill (initialLow);
    high.fill (initialHigh);
    referencePath.clear();
    referenceName.clear();
}

void LoudnessResults::moveAssign (LoudnessResults& destination, LoudnessResults& source)
{
    for (std::size_t type = 0; type < source.levels.size(); ++type)
    {
        destination.levels[type] = std::move (source.levels[type]);
        destination.normalised[type] = std::move (source.normalised[type]);
    }

    destination.ready = source.ready;
    destination.low = source.low;
    destination.high = source.high;
    destination.referencePath.swapWith (source.referencePath);
    destination.referenceName.swapWith (source.referenceName);
}

bool LoudnessResults::normalizeRange (const std::vector<float>& sortedLevels, float lower, float upper,
                                      float& lowOut, float& highOut, std::vector<float>& out)
{
    out.clear();

    if (sortedLevels.empty())
        return false;

    lower = unitClamp (lower);
    upper = unitClamp (upper);

    if (lower > upper)
        std::swap (lower, upper);

    // Both outputs are written before the checks below, so a caller that must keep its old range
    // on failure has to pass temporaries.
    lowOut = percentileOfSorted (sortedLevels, lower);
    highOut = percentileOfSorted (sortedLevels, upper);

    if (! std::isfinite (lowOut) || ! std::isfinite (highOut) || highOut < lowOut)
        return false;

    const auto last = static_cast<double> (sortedLevels.size() - 1);
    // Rounds outwards so that the entries around both percentiles are included. With 11 levels,
    // 0.25 and 0.75 give positions 2.5 and 7.5, so entries 2 to 8 are taken, seven in all. Entries
    // 2 and 8 can lie outside the interpolated range, which is why the mapping below clamps.
    const auto first = static_cast<std::size_t> (std::clamp (std::floor (last * lower), 0.0, last));
    const auto end = static_cast<std::size_t> (std::clamp (std::ceil (last * upper), 0.0, last)) + 1;
    const auto range = highOut - lowOut;

    // Keeps the division below away from a zero or tiny range.
    if (range <= flatRange)
    {
        out.assign (end - first, 0.5f);
        return true;
    }

    out.reserve (end - first);

    for (auto i = first; i < end; ++i)
        out.push_back (std::clamp ((sortedLevels[i] - lowOut) / range, 0.0f, 1.0f));

    std::sort (out.begin(), out.end());
    return true;
}

bool LoudnessResults::buildDistributions (bool allTypes, MeasurementType type, float lower, float upper)
{
    if (! allTypes && ! isTypeIndex (type))
        return false;

    const auto types = selectTypes (allTypes, type);
    auto result = true;

    for (auto it = types.first; it != types.last; ++it)
    {
        const auto t = *it;
        const auto s = slot (t);

        if (levels[s].empty())
        {
            result = false;
            continue;
        }

        auto typeLow = initialLow;
        auto typeHigh = initialHigh;

        // Works on locals and the scratch list, because normalising empties its output first and
        // may still fail; the type's previous data is replaced only after success.
        if (! normalizeRange (levels[s], lower, upper, typeLow, typeHigh, scratch))
        {
            result = false;
            continue;
        }

        low[s] = typeLow;
        high[s] = typeHigh;
        // The swap hands the old list's storage to scratch, so the next type can reuse it.
        normalised[s].swap (scratch);
        scratch.clear();
        ready[s] = 1;
    }

    return result;
}

bool LoudnessResults::collectFromTimeline (const LoudnessTimeline& timeline, bool allTypes, MeasurementType type,
                                           float lowerPercent, float upperPercent)
{
    // Comes before the type check, so even a rejected type leaves the record empty, reference
    // texts included.
    clear();

    if (! allTypes && ! isTypeIndex (type))
        return false;

    const auto types = selectTypes (allTypes, type);

    for (auto it = types.first; it != types.last; ++it)
    {
        const auto t = *it;
        const auto s = slot (t);
        const auto channels = timeline.getChannelCount (t);
        const auto blocks = timeline.getBlockCount();

        if (blocks == 0 || channels == 0)
            return false;

        auto& list = levels[s];
        // Widened before multiplying, so the product is not computed in int.
        list.reserve (static_cast<std::size_t> (blocks) * static_cast<std::size_t> (channels));

        for (int block = 0; block < blocks; ++block)
        {
            for (int channel = 0; channel < channels; ++channel)
            {
                const auto value = timeline.entryAt (block, t, channel).values[0];

                // A NaN would break the ordering the sort relies on, and an infinite level could
                // make the range non-finite.
                if (std::isfinite (value))
                    list.push_back (value);
            }
        }

        std::sort (list.begin(), list.end());

        if (list.empty()
            || ! normalizeRange (list, lowerPercent / 100.0f, upperPercent / 100.0f, low[s], high[s], normalised[s]))
            return false;

        ready[s] = 1;
    }

    return true;
}

//==============================================================================
const std::vector<float>* LoudnessResults::normalisedWithData (int type, int fallbackType) const noexcept
{
    if (type == LOUDNESS_TYPE_AUTO)
        type = fallbackType;

    // The flag alone is not enough: moving a record out takes its lists but leaves its flags set.
    if (! isTypeIndex (type) || ready[slot (type)] == 0 || normalised[slot (type)].empty())
        return nullptr;

    return &normalised[slot (type)];
}

bool LoudnessResults::isReady (int type, int fallbackType) const noexcept
{
    return normalisedWithData (type, fallbackType) != nullptr;
}

bool LoudnessResults::hasData (bool allTypes, int type) const noexcept
{
    // The type is its own fallback here, so the current-type value is not resolved and counts as
    // having no data.
    if (! allTypes)
        return isReady (type, type);

    for (int t = 0; t < LOUDNESS_TYPE_COUNT; ++t)
        if (! isReady (t, t))
            return false;

    return true;
}

bool LoudnessResults::getRange (int type, int fallbackType, float& lowOut, float& highOut) const noexcept
{
    if (! isReady (type, fallbackType))
        return false;

    const auto s = slot (type == LOUDNESS_TYPE_AUTO ? fallbackType : type);
    lowOut = low[s];
    highOut = high[s];
    return std::isfinite (lowOut) && std::isfinite (highOut) && highOut >= lowOut;
}

float LoudnessResults::levelAtPercentile (int type, int fallbackType, float p, float lowLevel, float highLevel) const
{
    const auto* list = normalisedWithData (type, fallbackType);
    const auto position = list != nullptr ? percentileOfSorted (*list, p) : unitClamp (p);
    return lowLevel + (highLevel - lowLevel) * position;
}

float LoudnessResults::fractionBelow (int type, int fallbackType, float x) const
{
    const auto key = x < 0.0f ? 0.0f : std::min (x, 1.0f);
    const auto* list = normalisedWithData (type, fallbackType);

    if (list == nullptr)
        return key;

    // The index of the first value not below the key is the number of values below it. For 0, 0.5,
    // 0.5, 1 and x = 0.5 that is 1 of 4, or 0.25.
    const auto below = std::lower_bound (list->begin(), list->end(), key) - list->begin();
    return static_cast<float> (below) / static_cast<float> (list->size());
}
