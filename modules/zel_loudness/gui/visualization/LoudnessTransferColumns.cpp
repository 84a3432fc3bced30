/*
 * Samples a level curve at evenly spaced inputs across a pane and keeps the results in parallel
 * arrays, where one index means the same column in each. The hover and pass functions read what
 * build stored, so they describe the pane and range of the latest build. A pass record carries a
 * pointer to the attribute array, not a copy, so it must be used before the next build and within
 * this object's life.
 */
#include "gui/visualization/LoudnessTransferColumns.h"

#include "params/PluginParameterChoices.h"

#include <algorithm>
#include <cmath>

void LoudnessTransferColumns::build (juce::Rectangle<float> pane, float bucketSize, const LoudnessLevelRange& range,
                                     const Curve& curve, float outputGain)
{
    paneRect = pane;
    inputs.clear();
    outputs.clear();
    fractions.clear();
    attributes.clear();
    columnWidth = 0.0f;

    const auto w = pane.getWidth();

    // The negated comparison also turns away a NaN width. Everything is already cleared here, so a
    // refused build leaves no columns.
    if (! (w >= 1.0f) || ! std::isfinite (w) || ! range.maps() || ! curve)
        return;

    const auto b = std::isfinite (bucketSize) && bucketSize >= 1.0f ? bucketSize : 1.0f;
    // Rounding up and dividing again makes whole columns fill the pane: 100 pixels with buckets of
    // 3 give 34 columns of about 2.94 pixels.
    const auto n = static_cast<int> (std::ceil (w / b));
    columnWidth = w / static_cast<float> (n);
    const auto span = range.max - range.min;

    inputs.resize (static_cast<std::size_t> (n));
    outputs.resize (static_cast<std::size_t> (n));
    fractions.resize (static_cast<std::size_t> (n));
    attributes.resize (static_cast<std::size_t> (4 * n));

    for (int j = 0; j < n; ++j)
    {
        // Each column samples its low edge, so -60 to 0 over 4 columns reads -60, -45, -30 and
        // -15.
        const auto x = range.min + static_cast<float> (j) * span / static_cast<float> (n);
        const auto y = curve (x) + outputGain;
        const auto f = (y - range.min) / span;
        const auto k = static_cast<std::size_t> (j);
        inputs[k] = x;
        outputs[k] = y;
        fractions[k] = f;

        auto* a = attributes.data() + 4 * j;
        a[0] = static_cast<float> (j);
        // A level the curve has none for draws an empty bar below the strip.
        a[1] = std::isfinite (f) ? f : noBar;
        a[2] = 0.0f;
        a[3] = 1.0f;
    }
}

juce::Rectangle<float> LoudnessTransferColumns::hoverRect (int j) const noexcept
{
    if (j < 0 || j >= getColumnCount() || ! std::isfinite (fractions[static_cast<std::size_t> (j)]))
        return {};

    const auto x0 = paneRect.getX() + static_cast<float> (j) * columnWidth;
    const auto x1 = paneRect.getX() + static_cast<float> (j + 1) * columnWidth;
    const auto y0 = paneRect.getY();
    // The fraction is not clamped: a level under range.min puts y1 below y0, hence the min and max
    // that follow.
    const auto y1 = paneRect.getY() + fractions[static_cast<std::size_t> (j)] * paneRect.getHeight();

    auto r = juce::Rectangle<float>::leftTopRightBottom (std::min (x0, x1), std::min (y0, y1), std::max (x0, x1),
                                                         std::max (y0, y1));
    if (r.getWidth() < 1.0f)
        r.setWidth (1.0f);
    if (r.getHeight() < 1.0f)
        r.setHeight (1.0f);
    return r;
}

juce::String LoudnessTransferColumns::hoverText (int j, int loudnessType) const
{
    if (j < 0 || j >= getColumnCount() || ! std::isfinite (outputs[static_cast<std::size_t> (j)]))
        return {};

    const juce::String unit (loudnessUnitSuffix (loudnessType));
    return "transfer function: " + juce::String (inputs[static_cast<std::size_t> (j)], 2) + unit + " => "
           + juce::String (outputs[static_cast<std::size_t> (j)], 2) + unit;
}

LoudnessBarPassRecord LoudnessTransferColumns::barPass (juce::Colour colour, bool rows) const
{
    LoudnessBarPassRecord r;
    r.quadRect = { paneRect.getX(), paneRect.getY(), paneRect.getWidth() + 1.5f * columnWidth, paneRect.getHeight() };
    r.paneRect = paneRect;
    r.colour = colour;
    r.columnCount = getColumnCount();
    r.attributes = &attributes;
    r.kind = rows ? 1 : 0;
    r.upload = true;
    return r;
}
