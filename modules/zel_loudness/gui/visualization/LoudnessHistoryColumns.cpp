/*
 * Sorts a stream of history values into columns by their absolute index and hands the result to
 * drawing and hovering. consume compares the row's push count with lastTotal and either adds the
 * new values or calls rebuild; both paths go through add and closeOpen, which collect values in
 * one open column and move it into closed when its border is passed. columnValue joins the closed
 * columns and the open one into a single sequence, from which fillAttributes, hoverSpan and
 * hoverLine read. The same Geometry must be used for consuming, shifting and drawing a frame.
 */
#include "gui/visualization/LoudnessHistoryColumns.h"

#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterChoices.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Stands for no value. It is also the neutral start of a maximum, and it fails the isfinite tests
// that guard drawing and hovering.
constexpr float noLevel = -std::numeric_limits<float>::infinity();

} // namespace

LoudnessHistoryColumns::Geometry LoudnessHistoryColumns::Geometry::of (float paneStart, float extent, float bucketSize,
                                                                       int c) noexcept
{
    Geometry g;

    // A pane under a pixel has no columns; a bucket below one pixel (or none) counts as one.
    if (! (extent >= 1.0f) || ! std::isfinite (extent) || ! std::isfinite (paneStart) || c < 1)
        return g;

    const auto b = std::isfinite (bucketSize) && bucketSize >= 1.0f ? bucketSize : 1.0f;
    // At most c columns here and below, so that v never falls under 1 and a column is at least one
    // value wide.
    const auto n = std::min (std::ceil (extent / b), static_cast<float> (c));
    g.f = extent / n;
    // One spare column at each end keeps the pane covered while the bars scroll. An extent of 100
    // with buckets of 2 and c = 1000 gives f = 2, a length of 104, 52 columns and v of about
    // 19.23.
    g.length = extent + 2.0f * g.f;
    g.start = paneStart - g.f;
    g.columns = static_cast<int> (std::min (std::ceil (g.length / g.f), static_cast<float> (c)));

    if (g.columns < 1)
    {
        g.columns = 0;
        return g;
    }

    g.v = static_cast<double> (c) / static_cast<double> (g.columns);
    g.thickness = g.length / static_cast<float> (g.columns);
    return g;
}

float LoudnessHistoryColumns::Row::at (int k) const noexcept
{
    if (values == nullptr)
        return noLevel;

    // Aligns the row at its newest end. With c = 10 and 4 values held, places 0 to 5 have no value
    // and place 6 is the oldest one held; with more than c held, the surplus oldest ones are
    // passed over.
    const auto missing = c - static_cast<int> (values->size());
    const auto index = k - missing;
    return index >= 0 && index < static_cast<int> (values->size()) ? (*values)[static_cast<std::size_t> (index)] : noLevel;
}

bool LoudnessHistoryColumns::keepsMaximum (int loudnessType) noexcept
{
    return isPeakMeasurementType (loudnessType);
}

std::int64_t LoudnessHistoryColumns::columnOf (std::int64_t valueIndex, double v) noexcept
{
    // With v = 2.5, values 0 to 2 fall into column 0, values 3 and 4 into column 1, and value 5
    // opens column 2.
    return static_cast<std::int64_t> (std::floor (static_cast<double> (valueIndex) / v));
}

std::int64_t LoudnessHistoryColumns::lastColumnFor (std::int64_t total, double v) noexcept
{
    // The column that closes at the first border at or after total values.
    return static_cast<std::int64_t> (std::ceil (static_cast<double> (total) / v)) - 1;
}

void LoudnessHistoryColumns::add (float value) noexcept
{
    // A single value that is not finite would spoil the sum for the whole column, so it is left
    // out of the count too.
    if (! std::isfinite (value))
        return;

    openMax = std::max (openMax, value);
    openSum += value;
    ++openCount;
}

void LoudnessHistoryColumns::closeOpen()
{
    const auto value = peak ? (openCount > 0 ? openMax : noLevel) : (openCount > 0 ? openSum / static_cast<float> (openCount) : noLevel);
    // Once closed is full, this drops its oldest column, which is how columns leave the history.
    // Empty columns are pushed as well, so neighbours in closed are always neighbours in time.
    closed.push_back (value);
    openMax = noLevel;
    openSum = 0.0f;
    openCount = 0;
    ++openColumn;
}

void LoudnessHistoryColumns::rebuild (const Row& row, const Geometry& g, int loudnessType)
{
    type = loudnessType;
    peak = keepsMaximum (loudnessType);
    columnCount = g.columns;
    ringLength = row.c;
    valuesPerColumn = g.v;

    const auto closedCount = static_cast<std::size_t> (std::max (0, g.columns - 1));

    if (closed.capacity() != closedCount)
        closed.set_capacity (closedCount);

    closed.clear();
    const auto T = row.pushed;
    const auto last = lastColumnFor (T, g.v);
    // May be negative for a young row: T = 5, c = 100 and 10 columns give v = 10, last = 0 and
    // firstShown = -9. The nine columns before 0 are then closed without a value, which keeps the
    // newest one at the right place.
    const auto firstShown = last - (g.columns - 1);

    openColumn = firstShown;
    openMax = noLevel;
    openSum = 0.0f;
    openCount = 0;

    // Oldest first, each value into its column; values of columns that scrolled off are left out.
    const auto firstIndex = T - row.c;

    for (int k = 0; k < row.c; ++k)
    {
        const auto q = firstIndex + k;

        if (q < 0)
            continue;

        const auto column = columnOf (q, g.v);

        if (column < firstShown)
            continue;

        while (openColumn < column)
            closeOpen();

        add (row.at (k));
    }

    // The newest value can lie in a column before last. With T = 3 and v = 2.5 it is value 2 in
    // column 0, while last is 1, so column 0 is closed and column 1 stays open and empty until
    // value 3 arrives.
    while (openColumn < last)
        closeOpen();

    lastTotal = T;
}

bool LoudnessHistoryColumns::consume (const Row& row, const Geometry& g, int loudnessType)
{
    if (g.columns < 1 || row.c < 1)
        return false;

    const auto T = row.pushed;

    // A lower count means the row started again, and c or more new values leave nothing of the old
    // columns to keep. The row's buffer itself is not compared, so a caller that changes older
    // values has to call rebuild.
    if (lastTotal < 0 || T < lastTotal || T - lastTotal >= row.c || columnCount != g.columns || ringLength != row.c
        || type != loudnessType || valuesPerColumn != g.v)
    {
        rebuild (row, g, loudnessType);
        return true;
    }

    const auto before = openColumn;
    const auto d = static_cast<int> (T - lastTotal);

    // The d newest places of the row are the new values, and lastTotal is the absolute index of
    // the next one: going from 100 to 103 with c = 50 reads places 47 to 49 as values 100 to 102.
    for (int k = row.c - d; k < row.c; ++k)
    {
        const auto q = lastTotal;
        const auto column = columnOf (q, g.v);

        while (openColumn < column)
            closeOpen();

        add (row.at (k));
        ++lastTotal;
    }

    const auto last = lastColumnFor (T, g.v);

    while (openColumn < last)
        closeOpen();

    return openColumn != before || d > 0;
}

float LoudnessHistoryColumns::columnValue (int i) const noexcept
{
    const auto closedCount = static_cast<int> (closed.size());
    const auto capacity = static_cast<int> (closed.capacity());
    // Columns before the first closed one (a fresh row) have no value.
    const auto leading = capacity - closedCount;

    if (i < 0 || i >= columnCount)
        return noLevel;

    // The last column is the open one, so its maximum or mean still changes as values arrive.
    if (i == columnCount - 1)
        return peak ? (openCount > 0 ? openMax : noLevel) : (openCount > 0 ? openSum / static_cast<float> (openCount) : noLevel);

    const auto j = i - leading;
    return j >= 0 && j < closedCount ? closed[static_cast<std::size_t> (j)] : noLevel;
}

float LoudnessHistoryColumns::scrollShift (const Geometry& g, double elapsedSamples, double historyLength) const noexcept
{
    if (g.columns < 1 || lastTotal < 0)
        return 0.0f;

    const auto T = static_cast<double> (lastTotal);
    // The number of values missing up to the newest column's border: T = 3 and v = 2.5 give 2, a
    // shift of 0.8 column. Each push lowers it, and when a border is passed it rises by about a
    // column just as the columns move on by one, so the picture does not jump. The max removes a
    // tiny negative rounding error.
    const auto a = std::max (std::ceil (T / g.v) * g.v - T, 0.0);
    auto s = (a / g.v) * static_cast<double> (g.thickness);

    if (historyLength > 1.0 && std::isfinite (elapsedSamples))
        s -= elapsedSamples / historyLength * static_cast<double> (g.length);

    return std::isfinite (s) ? static_cast<float> (s) : 0.0f;
}

const std::vector<float>& LoudnessHistoryColumns::fillAttributes (const LoudnessLevelRange& range)
{
    attributes.resize (static_cast<std::size_t> (4 * columnCount));

    for (int i = 0; i < columnCount; ++i)
    {
        const auto x = columnValue (i);
        const auto t = std::isfinite (x) ? range.fraction (x) : std::numeric_limits<float>::quiet_NaN();
        auto* a = attributes.data() + 4 * i;
        a[0] = static_cast<float> (i);
        // Both ends get the finite emptyBar, so that no NaN reaches the attribute buffer.
        a[1] = std::isfinite (t) ? t : emptyBar;
        a[2] = std::isfinite (t) ? 0.0f : emptyBar;
        a[3] = 1.0f;
    }

    return attributes;
}

juce::Rectangle<float> LoudnessHistoryColumns::hoverSpan (int i, const Geometry& g, float shiftPixels,
                                                          const LoudnessLevelRange& range, float acrossStart,
                                                          float acrossExtent) const noexcept
{
    const auto t = range.fraction (columnValue (i));

    if (! std::isfinite (t) || i < 0 || i >= columnCount)
        return {};

    const auto along = g.start + static_cast<float> (i) * g.thickness + shiftPixels;
    const auto across = t * acrossExtent;
    // acrossExtent may be negative for an axis that grows towards smaller coordinates: from 200
    // with -100 and t = 0.25 the rectangle starts at 175 and is 25 long.
    return { along, acrossStart + std::min (0.0f, across), g.thickness, std::abs (across) };
}

juce::String LoudnessHistoryColumns::hoverLine (int i, const juce::String& label, const juce::String& channelName,
                                                int loudnessType) const
{
    const auto x = columnValue (i);

    if (! std::isfinite (x))
        return {};

    auto line = label + ": " + juce::String (x, 2) + loudnessUnitSuffixRelative (loudnessType, false);

    if (channelName.isNotEmpty() && ! isLinkedMeasurementType (loudnessType))
        line = channelName + " " + line;

    return line;
}

LoudnessBarPassRecord LoudnessHistoryColumns::barPass (juce::Rectangle<float> pane, juce::Rectangle<float> clip,
                                                       const Geometry& g, float shiftPixels, bool alongY,
                                                       juce::Colour colour, bool companion, bool changed) const
{
    LoudnessBarPassRecord r;
    // The quad takes the widened length along the time axis, while paneRect keeps the pane's own
    // size.
    r.quadRect = alongY ? juce::Rectangle<float> (pane.getX(), g.start, pane.getWidth(), g.length)
                        : juce::Rectangle<float> (g.start, pane.getY(), g.length, pane.getHeight());
    r.paneRect = pane;
    r.clipRect = clip;
    r.colour = colour;
    r.columnCount = columnCount;
    // The sign is reversed and the unit is the widened length: 1.6 pixels over 104 become about
    // -0.015.
    r.shift = g.length > 0.0f ? -shiftPixels / g.length : 0.0f;
    r.attributes = &attributes;
    r.kind = alongY ? 1 : 0;
    r.noShaderParam2 = companion;
    r.upload = changed;
    r.trace = ! companion;
    r.alpha = companion ? 0.6f : 1.0f;
    return r;
}

float LoudnessHistoryColumns::peakLineFraction (float runningMaximum, const LoudnessLevelRange& range) noexcept
{
    return std::isfinite (runningMaximum) ? range.fraction (runningMaximum) : std::numeric_limits<float>::quiet_NaN();
}

juce::Colour LoudnessHistoryColumns::barColour (juce::Colour role, bool muted)
{
    if (! muted)
        return role;

    // withAlpha replaces the role's own alpha rather than scaling it.
    return role.withMultipliedSaturation (0.65f).withMultipliedBrightness (1.2f).withAlpha (0.95f);
}
