/*
 * Turns bin counts into one mean count per pixel column, and those means into bar shapes for
 * drawing and hovering. A frame goes through three steps: resample fills values and the pane's own
 * peak, sharedPeak combines the peaks of the panes passed to it, and layout scales by that result
 * into attributes and lengths. barPass, barSpan and hoverLine change nothing and read what these
 * steps stored. Layout therefore has to follow a resample before bars are drawn or hovered, or the
 * attributes and lengths still describe the previous columns.
 */
#include "gui/visualization/LoudnessHistogramColumns.h"

#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterChoices.h"

#include <algorithm>
#include <cmath>

bool LoudnessHistogramColumns::resample (const std::int32_t* counts, const Binning& binning,
                                         const LoudnessLevelRange& range, float extent, float bucketSize)
{
    values.clear();
    peak = 0.0f;
    thickness = 0.0f;
    span = 0.0f;
    shownRange = range;

    // A pane under a pixel has no columns, a bucket below a pixel counts as one, and a range
    // that maps nothing shows nothing.
    if (counts == nullptr || binning.binCount < 1 || ! (extent >= 1.0f) || ! std::isfinite (extent) || ! range.maps())
        return false;

    const auto b = std::isfinite (bucketSize) && bucketSize >= 1.0f ? bucketSize : 1.0f;
    // Rounding up and then dividing the extent by n makes the columns fill the pane exactly: 100
    // pixels at 3 per column give 34 columns of about 2.94 pixels.
    const auto n = static_cast<int> (std::ceil (extent / b));
    thickness = extent / static_cast<float> (n);

    // The ends of the range as bin indices; the + 1 in span takes in the bin of the upper end.
    // With bins from -70 at 100 per dB, a range of -60 to -10 gives 1000 and 6000, so 5001 bins,
    // or 50.01 per column for 100 columns.
    const auto b0 = std::trunc ((range.min - binning.minLevel) * binning.binsPerDb);
    const auto b1 = std::trunc ((range.max - binning.minLevel) * binning.binsPerDb);
    span = (b1 + 1.0f - b0) / static_cast<float> (n);

    if (! (span > 0.0f) || ! std::isfinite (span))
        return false;

    values.resize (static_cast<std::size_t> (n));
    const auto lastBin = binning.binCount - 1;

    for (int j = 0; j < n; ++j)
    {
        const auto start = static_cast<double> (b0) + static_cast<double> (j) * span;
        const auto end = start + span;
        // The indices are held inside counts while start and end are not, so the part of a column
        // below the first bin adds nothing to the sum.
        const auto from = std::clamp (static_cast<int> (std::floor (start)), 0, lastBin);
        const auto to = static_cast<int> (std::min (std::ceil (end), static_cast<double> (lastBin)));
        double sum = 0.0;

        for (int bin = from; bin < to; ++bin)
        {
            // The share of this bin that lies in the column. With b0 = 0 and a span of 2.5, column
            // 1 covers 2.5 to 5: bin 2 counts half, bins 3 and 4 count whole.
            const auto overlap = std::min (bin + 1.0, end) - std::max (static_cast<double> (bin), start);

            if (overlap > 0.0)
                sum += counts[bin] * overlap;
        }

        // Dividing by the span gives the mean count per bin, so the values do not grow just
        // because a column covers more bins.
        const auto value = static_cast<float> (sum / span);
        values[static_cast<std::size_t> (j)] = value;
        peak = std::max (peak, value);
    }

    return true;
}

float LoudnessHistogramColumns::sharedPeak (const std::vector<const LoudnessHistogramColumns*>& panes) noexcept
{
    auto largest = 0.0f;

    for (const auto* p : panes)
        if (p != nullptr && std::isfinite (p->peak))
            largest = std::max (largest, p->peak);

    // The factor leaves headroom: the tallest bar reaches 1 / 1.1, about 91 %, of its pane. With
    // no usable peak the result is 0, which layout takes as nothing to scale by.
    return 1.1f * largest;
}

const std::vector<float>& LoudnessHistogramColumns::layout (float peakAll, int channelType, float extent)
{
    const auto n = values.size();
    attributes.resize (4 * n);
    lengths.resize (n);
    growExtent = extent;
    alignment = channelType;

    const auto scaled = peakAll > 0.0f && std::isfinite (peakAll);
    const auto scale = scaled ? extent / peakAll : 0.0f;

    const auto aOf = [&] (std::size_t j)
    {
        const auto v = values[j];
        return scaled && std::isfinite (v) ? v / peakAll : 0.0f;
    };

    for (std::size_t j = 0; j < n; ++j)
    {
        const auto a = aOf (j);
        const auto v = std::isfinite (values[j]) ? values[j] : 0.0f;
        lengths[j] = std::min (v * scale, extent);

        float upper = noBar, lower = noBar;

        if (a > 0.0f)
        {
            // The pairs are fractions of the pane. For a = 0.4 the centred bar runs from 0.3 to
            // 0.7, type 1 from 0.6 and type 2 up to 0.4; the other end of types 1 and 2 lies
            // beyond the pane's edge.
            switch (channelType)
            {
                case 1: upper = 2.0f; lower = 1.0f - a; break;
                case 2: upper = a; lower = -1.0f; break;
                default: upper = (1.0f + a) / 2.0f; lower = (1.0f - a) / 2.0f; break;
            }
        }
        else if ((j > 0 && aOf (j - 1) > 0.0f) || (j + 1 < n && aOf (j + 1) > 0.0f))
        {
            switch (channelType)
            {
                case 1: upper = lower = 1.0f; break;
                case 2: upper = lower = 0.0f; break;
                default: upper = lower = 0.5f; break;
            }
        }

        auto* out = attributes.data() + 4 * j;
        out[0] = 0.0f;
        out[1] = upper;
        out[2] = lower;
        out[3] = 1.0f;
    }

    return attributes;
}

juce::Rectangle<float> LoudnessHistogramColumns::barSpan (int j) const noexcept
{
    if (j < 0 || j >= static_cast<int> (lengths.size()))
        return {};

    const auto length = lengths[static_cast<std::size_t> (j)];

    // Written as a negated comparison so that a length that is not a number is rejected as well.
    if (! (length >= 1.0f))
        return {};

    // The same alignment as in layout, in pixels: a length of 50 in an extent of 200 starts at 150
    // for type 1, at 0 for type 2 and at 75 when centred.
    const auto across = alignment == 1 ? growExtent - length : (alignment == 2 ? 0.0f : (growExtent - length) / 2.0f);
    return { static_cast<float> (j) * thickness, across, thickness, length };
}

juce::String LoudnessHistogramColumns::hoverLine (int j, const juce::String& label, const juce::String& channelName,
                                                  int loudnessType) const
{
    const auto n = static_cast<float> (values.size());

    if (j < 0 || j >= static_cast<int> (values.size()) || ! shownRange.maps())
        return {};

    const auto width = shownRange.max - shownRange.min;
    const auto from = shownRange.min + static_cast<float> (j) / n * width;
    const auto to = shownRange.min + static_cast<float> (j + 1) / n * width;
    const juce::String unit (loudnessUnitSuffix (loudnessType));
    auto line = label + ": [" + juce::String (from, 2) + unit + ", " + juce::String (to, 2) + unit + ")";

    if (channelName.isNotEmpty() && ! isLinkedMeasurementType (loudnessType))
        line = channelName + " " + line;

    return line;
}

LoudnessBarPassRecord LoudnessHistogramColumns::barPass (juce::Rectangle<float> pane, juce::Rectangle<float> clip,
                                                         juce::Colour colour, bool binsAlongHeight, int channelType,
                                                         bool noFill) const
{
    LoudnessBarPassRecord r;
    r.quadRect = pane;
    r.paneRect = pane;
    r.clipRect = clip;
    r.colour = colour;
    r.columnCount = static_cast<int> (values.size());
    // The record points at this object's own buffer, so the object must stay in place, and layout
    // must not run again, until the pass has been drawn.
    r.attributes = &attributes;
    r.kind = binsAlongHeight ? 1 : 0;
    r.primary = channelType == 1;
    r.noShaderParam2 = noFill;
    return r;
}

juce::Colour LoudnessHistogramColumns::snapshotColour (juce::Colour role, bool filled)
{
    return role.withMultipliedSaturation (0.8f).withMultipliedBrightness (1.3f).withAlpha (filled ? 0.65f : 0.8f);
}
