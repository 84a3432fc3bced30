#include "dsp/LoudnessContourType.h"

#include "dsp/LoudnessContourTables.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr const char* contourIds[CONTOUR_TYPE_COUNT] = {
    "none", "k-weighting", "ecma418", "iso226-2003", "iso226-2023", "fletcher-munson", "itu468", "a-weighting", "c-weighting",
};

bool isKnownContourType (int type) noexcept
{
    return type >= 0 && type < CONTOUR_TYPE_COUNT;
}

struct Segment
{
    int lo;
    int hi;
    double t;
};

// The bracketing grid segment of x and the position of x inside it, 0..1, measured with the
// given mapping (log for frequencies, identity for levels).
template <typename Map>
Segment bracket (const float* grid, int count, double x, Map map) noexcept
{
    const auto lo = segmentIndex (grid, count, static_cast<float> (x));
    const auto hi = lo + 1;
    const auto a = map (static_cast<double> (grid[lo]));
    const auto b = map (static_cast<double> (grid[hi]));
    const auto t = grid[lo] >= grid[hi] ? 0.0 : std::clamp ((map (x) - a) / (b - a), 0.0, 1.0);
    return { lo, hi, t };
}
} // namespace

const float* contourFrequencies() noexcept
{
    return contourFrequencyGrid;
}

const float* contourLevels() noexcept
{
    return contourLevelGrid;
}

const char* contourTypeId (int type) noexcept
{
    return isKnownContourType (type) ? contourIds[type] : contourIds[CONTOUR_TYPE_NONE];
}

bool parseContourType (const juce::String& text, LoudnessContourType& type)
{
    const auto key = text.trim().toLowerCase().replaceCharacter ('_', '-');

    for (int candidate = 0; candidate < CONTOUR_TYPE_COUNT; ++candidate)
    {
        if (key == contourIds[candidate])
        {
            type = static_cast<LoudnessContourType> (candidate);
            return true;
        }
    }

    if (key == "flat" || key == "off")
    {
        type = CONTOUR_TYPE_NONE;
        return true;
    }

    if (key == "ecma" || key == "ecma-418")
    {
        type = CONTOUR_TYPE_ECMA418;
        return true;
    }

    return false;
}

bool isFIRContourType (int type) noexcept
{
    return type == CONTOUR_TYPE_ISO226_2003 || type == CONTOUR_TYPE_ISO226_2023 || type == CONTOUR_TYPE_FLETCHER_MUNSON;
}

const float* contourTables (int type, bool alternate) noexcept
{
    return contourTableStarts[isKnownContourType (type) ? type : CONTOUR_TYPE_NONE][alternate ? 1 : 0];
}

int segmentIndex (const float* values, int count, float x) noexcept
{
    // Written so that NaN also lands here: the binary search below would place it before the array.
    if (! (x > values[0]))
        return 0;

    if (x > values[count - 1])
        return count - 2;

    return static_cast<int> (std::lower_bound (values, values + count, x) - values) - 1;
}

float lookupContourRow (const float* row, float frequency) noexcept
{
    const auto f = std::clamp (static_cast<double> (frequency), static_cast<double> (contourMinFrequency), static_cast<double> (contourMaxFrequency));
    const auto s = bracket (contourFrequencyGrid, contourFrequencyCount, f, [] (double x) { return std::log (x); });
    const auto a = static_cast<double> (row[s.lo]);
    const auto b = static_cast<double> (row[s.hi]);
    return static_cast<float> (a + s.t * (b - a));
}

float lookupContourTable (int type, const float* table, float frequency, float level) noexcept
{
    if (! isFIRContourType (type))
        return lookupContourRow (table, frequency);

    const auto l = std::clamp (static_cast<double> (level), static_cast<double> (contourMinLevel), static_cast<double> (contourMaxLevel));
    const auto s = bracket (contourLevelGrid, contourLevelCount, l, [] (double x) { return x; });
    const auto a = static_cast<double> (lookupContourRow (table + s.lo * contourFrequencyCount, frequency));
    const auto b = static_cast<double> (lookupContourRow (table + s.hi * contourFrequencyCount, frequency));
    return static_cast<float> (a + s.t * (b - a));
}

float lookupContourResponse (int type, bool alternate, float frequency, float level) noexcept
{
    return lookupContourTable (type, contourTables (type, alternate), frequency, level);
}

double lookupContourGain (int type, bool alternate, float frequency, float level) noexcept
{
    return std::pow (10.0, static_cast<double> (lookupContourResponse (type, alternate, frequency, level)) / 20.0);
}

double readReferenceSpl (const juce::var& settings)
{
    const auto spl = static_cast<double> (settings.getProperty ("spl", defaultReferenceSpl));
    return std::isfinite (spl) ? spl : defaultReferenceSpl;
}
