/*
 * Turns pane rectangles into axis records and derives the tick step, the grid lines and the cache
 * key from those records. Metrics, settings and sizes must be set before a pane is added, because
 * the records are computed from them at that moment. Records pile up until they are cleared, and
 * each added pane is handed back smaller by the label bands it gave up. The tick step is the
 * coarsest that any record demands, so it is final only once all panes are in.
 */
#include "gui/visualization/LoudnessAxisLayout.h"

#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessNotice.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
float boxWidth (const juce::Font& font, const juce::String& text)
{
    // Whitespace counts towards the box, so the spaces in the measured templates act as padding
    // around the label.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

bool positive (juce::Rectangle<float> r) noexcept
{
    return r.getWidth() > 0.0f && r.getHeight() > 0.0f;
}

void combine (std::size_t& seed, std::size_t value) noexcept
{
    // The running seed is part of the mix, so the same values in another order give another key.
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

void combine (std::size_t& seed, float value) noexcept
{
    // Hashing the float itself keeps fractional changes visible, which a conversion to an integer
    // would drop.
    combine (seed, std::hash<float>() (value));
}

void combine (std::size_t& seed, juce::Rectangle<float> r) noexcept
{
    combine (seed, r.getX());
    combine (seed, r.getY());
    combine (seed, r.getWidth());
    combine (seed, r.getHeight());
}
} // namespace

LoudnessAxisLayout::Metrics LoudnessAxisLayout::Metrics::measure (const juce::Font& font)
{
    Metrics m;
    m.fontHeight = font.getHeight();
    m.labelRowHeight = m.fontHeight + 6.0f;
    m.labelWidth = boxWidth (font, " - -140.00 ");
    m.axisColumnWidth = m.labelWidth;
    // Room for two label rows: a font height of 13 gives a row of 19 and an axis row of 38.
    m.axisRowHeight = 2.0f * m.labelRowHeight;
    m.tickLabelWidth = boxWidth (font, " -140.00 ");
    return m;
}

LoudnessAxisLayout::Settings LoudnessAxisLayout::Settings::read (const PluginParams& store, int optimizationState)
{
    Settings s;
    s.orientation = store.getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION);
    s.rangePerPanel = store.getBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL);
    s.milkMode = store.getBool (PLUGIN_PARAM_BOOL_MILK_MODE);
    s.analysed = optimizationState > 2;
    s.preferDark = store.getBool (PLUGIN_PARAM_BOOL_PREFER_DARK);

    for (const auto alt : { false, true })
    {
        s.showAxis[alt ? 1 : 0] = PluginParams::showAxisFor (store, alt);
        s.showAxisLines[alt ? 1 : 0] = PluginParams::showAxisLinesFor (store, alt);
    }

    return s;
}

juce::Font LoudnessAxisLayout::labelFont (PluginLookAndFeelManager& manager)
{
    return manager.getFontA (labelFontHeight * LoudnessGlobals::getAxisScaleFactor());
}

void LoudnessAxisLayout::setSizes (float renderWidth, float renderHeight, float componentWidth, float componentHeight,
                                   float visualRenderHeight) noexcept
{
    rw = renderWidth;
    rh = renderHeight;
    cw = componentWidth;
    ch = componentHeight;
    visualHeight = visualRenderHeight;
}

juce::Rectangle<float> LoudnessAxisLayout::insetForAxisLabels (juce::Rectangle<float> r) const noexcept
{
    // Only shown labels take space here; grid lines alone do not. The inset is capped at the size
    // of r, so a width of 30 with a column of 50 ends at 0 instead of going negative.
    if (settings.orientation == 0 && settings.showFor (false))
        return r.withWidth (r.getWidth() - std::min (r.getWidth(), metrics.axisColumnWidth));

    if (settings.orientation == 1 && settings.showFor (false))
        return r.withHeight (r.getHeight() - std::min (r.getHeight(), metrics.axisRowHeight));

    return r;
}

bool LoudnessAxisLayout::sizesUsable() const noexcept
{
    // The render sizes are divisors in toComponentRect and the component sizes are divisors in
    // addAxisRecords, so none may be zero or NaN.
    const auto usable = [] (float v) { return std::isfinite (v) && v > 0.0f; };
    return usable (rw) && usable (rh) && usable (cw) && usable (ch);
}

juce::Rectangle<float> LoudnessAxisLayout::toComponentRect (juce::Rectangle<float> r, bool flipY) const noexcept
{
    if (! sizesUsable())
        return {};

    const auto sx = cw / rw;
    const auto sy = ch / rh;
    auto y = r.getY() * sy;
    const auto h = r.getHeight() * sy;

    // The far edge becomes the near one, hence the extra h. With sy 0.5 and a visual height of
    // 400, a pane at y 0 with height 100 lands at 200 - 0 - 50 = 150, the lowest quarter.
    if (flipY)
        y = sy * visualHeight - y - h;

    return { r.getX() * sx, y, r.getWidth() * sx, h };
}

void LoudnessAxisLayout::addAxisRecords (juce::Rectangle<float>& paneRect, int lane)
{
    if (settings.milkMode || ! settings.analysed)
        return;

    // No size to convert with: no record, and the pane keeps its bands.
    if (! sizesUsable())
        return;

    // Taken before paneRect shrinks, so the records describe the full pane including its label
    // bands.
    const auto p = toComponentRect (paneRect, true);

    const auto& m = metrics;

    // Lines without labels still need a record, as the grid is built from it. Lane 1 gets no
    // horizontal axis.
    if (lane != 1 && settings.showForOrientation (true))
    {
        LoudnessAxisRecord r;
        r.lane = lane;
        r.horizontal = true;
        r.stripRect = { p.getX(), p.getBottom() - m.axisRowHeight, p.getWidth(), m.axisRowHeight };
        r.plotRect = p;

        // Stops the plot short of this pane's own level column: a width of 500 less a column of 60
        // leaves 440. Without a range per panel the column is not in this pane.
        if (settings.rangePerPanel && settings.showFor (false))
            r.plotRect.setWidth (std::max (0.0f, p.getWidth() - m.axisColumnWidth));

        r.labelRect = { r.plotRect.getX(), p.getBottom() - m.axisRowHeight, r.plotRect.getWidth(), m.axisRowHeight };
        records.push_back (r);
    }

    // With a range per panel, the lanes other than 1 each carry a level axis; otherwise lane 1
    // alone carries it.
    if (settings.showForOrientation (false) && (lane != 1) == settings.rangePerPanel)
    {
        LoudnessAxisRecord r;
        r.lane = lane;
        r.horizontal = false;
        const auto column = std::max (0.0f, m.axisColumnWidth);
        r.stripRect = { p.getRight() - column, p.getY(), column, p.getHeight() };
        r.plotRect = p;

        if (settings.showFor (true))
            r.plotRect.setHeight (std::max (0.0f, p.getHeight() - m.axisRowHeight));

        r.labelRect = { p.getRight() - column, r.plotRect.getY(), column, r.plotRect.getHeight() };
        records.push_back (r);
    }

    // Label bands are in component pixels and paneRect is in render pixels: a row of 38 with rh
    // 800 and ch 400 takes 76. As y points upwards, raising y frees the bottom of the pane.
    if (lane != 1 && settings.showFor (true))
    {
        const auto band = std::min (paneRect.getHeight(), m.axisRowHeight * rh / ch);
        paneRect = { paneRect.getX(), paneRect.getY() + band, paneRect.getWidth(), paneRect.getHeight() - band };
    }

    if (settings.showFor (false) && (lane != 1) == settings.rangePerPanel)
        paneRect.setWidth (std::max (0.0f, paneRect.getWidth() - m.axisColumnWidth * rw / cw));
}

float LoudnessAxisLayout::axisTickStep (float min, float max) const noexcept
{
    if (records.empty())
        return -std::numeric_limits<float>::infinity();

    auto capacity = std::numeric_limits<float>::infinity();

    for (const auto& r : records)
    {
        // Horizontal labels sit side by side and need their width plus a gap, vertical ones only a
        // row. A tick label of 60 needs 99 pixels, so a width of 440 holds 4.
        const auto per = r.horizontal ? (metrics.tickLabelWidth + 6.0f) * 1.5f : metrics.labelRowHeight;
        const auto extent = r.horizontal ? r.labelRect.getWidth() : r.labelRect.getHeight();
        const auto c = per > 0.0f ? std::floor (extent / per) : 1.0f;
        // The tightest record decides for all. At least one interval is assumed, even for an empty
        // or non-finite area.
        capacity = std::min (capacity, std::isfinite (c) ? std::max (c, 1.0f) : 1.0f);
    }

    static constexpr float steps[] = { 0.1f, 0.5f, 1.0f, 2.0f, 3.0f, 6.0f, 12.0f, 18.0f, 24.0f, 30.0f, 36.0f, 48.0f };
    const auto d = max - min;

    // Takes the finest step whose interval count fits: for a range of 60 and a capacity of 4, step
    // 12 needs 5 and fails, step 18 needs 3.33 and is chosen. Ranges too wide for 48 fall through
    // to 60.
    for (const auto s : steps)
        if (capacity >= d / s)
            return s;

    return 60.0f;
}

std::vector<LoudnessAxisLayout::GridLine> LoudnessAxisLayout::gridLines (const LoudnessAxisRecord& record,
                                                                         const LoudnessLevelRange& r,
                                                                         const LoudnessLevelRange& b) const
{
    std::vector<GridLine> lines;

    if (! positive (record.plotRect) || ! positive (record.labelRect) || ! r.maps() || ! b.isFinite())
        return lines;

    // Rounds outwards to hundredths, so -23.456 becomes -23.46 and -1.234 becomes -1.23.
    // axesLayerHash repeats this rounding and must stay in step with it, or the key would no
    // longer follow the lines.
    const auto lo = std::floor (b.min * 100.0f) / 100.0f;
    const auto hi = std::ceil (std::max (lo, b.max) * 100.0f) / 100.0f;
    const auto s = axisTickStep (r.min, r.max);

    if (! std::isfinite (s) || s <= 0.0f)
        return lines;

    // Lines sit on whole multiples of the step: -50 to -3 with step 12 runs from -5 to 0, that is
    // -60 to 0. Counting multiples avoids the error that repeated adding of s would build up.
    const auto first = std::floor (lo / s);
    const auto last = std::ceil (hi / s);

    for (auto i = first; i <= last; i += 1.0f)
    {
        const auto v = i * s;
        const auto t = (v - r.min) / (r.max - r.min);

        // The outward rounding can overshoot the margin range, and those lines are dropped. The
        // small tolerance keeps an end line that float error pushes just outside; the clamp then
        // puts it on the edge.
        if (t < -0.0001f || t > 1.0001f)
            continue;

        const auto u = std::clamp (t, 0.0f, 1.0f);
        const auto& p = record.plotRect;
        const auto label = record.horizontal ? juce::String::formatted (" %1.02f ", static_cast<double> (v))
                                             : juce::String::formatted (" - %7.02f ", static_cast<double> (v));
        // Higher levels lie further up, so the vertical position is mirrored: u 0.8 in a plot of
        // height 200 at y 10 gives 50.
        lines.push_back ({ v, record.horizontal ? u * p.getWidth() + p.getX() : (1.0f - u) * p.getHeight() + p.getY(), u,
                           label });
    }

    return lines;
}

std::size_t LoudnessAxisLayout::axesLayerHash (juce::Rectangle<float> visualRect,
                                               const std::vector<juce::uint32>& roleColours, bool glUsable,
                                               const std::function<LoudnessLevelRange (bool, int)>& laneRange) const
{
    std::size_t h = 0;
    combine (h, rw);
    combine (h, rh);
    combine (h, visualRect);
    combine (h, metrics.labelRowHeight);
    combine (h, metrics.labelWidth);
    combine (h, metrics.axisColumnWidth);
    combine (h, metrics.axisRowHeight);
    combine (h, settings.preferDark ? gridAlphaDark : gridAlphaLight);

    // The casts here and below pick the integer overload; a uint32 or bool would be ambiguous
    // between it and the float one.
    for (const auto c : roleColours)
        combine (h, static_cast<std::size_t> (c));

    for (const auto alt : { false, true })
    {
        combine (h, static_cast<std::size_t> (settings.showFor (alt)));
        combine (h, static_cast<std::size_t> (settings.linesFor (alt)));
    }

    combine (h, static_cast<std::size_t> (glUsable));
    combine (h, records.size());

    for (const auto& r : records)
    {
        combine (h, r.plotRect);
        combine (h, r.stripRect);
        combine (h, r.labelRect);
        combine (h, static_cast<std::size_t> (r.lane));
        combine (h, static_cast<std::size_t> (r.horizontal));

        // An empty callback leaves the ranges out of the key. Its first argument selects the
        // margin range (true) or the displayed one (false).
        if (laneRange)
        {
            const auto margin = laneRange (true, r.lane);
            const auto shown = laneRange (false, r.lane);
            combine (h, margin.min);
            combine (h, margin.max);
            const auto lo = std::floor (shown.min * 100.0f) / 100.0f;
            combine (h, lo);
            combine (h, std::ceil (std::max (lo, shown.max) * 100.0f) / 100.0f);
            // The step depends on all records, so it is hashed as the outcome that the grid uses.
            combine (h, axisTickStep (margin.min, margin.max));
        }
    }

    return h;
}

bool LoudnessAxisLayout::thresholdsEditable (bool milkMode, int audioFileState, int optimizationState,
                                             bool showThresholds, LoudnessNotice& notice, double nowMs)
{
    if (milkMode || audioFileState == 1 || optimizationState <= 2)
        return false;

    if (showThresholds)
        return true;

    // Asked last because the query can end a notice; the earlier returns leave it untouched. A
    // result of -1 counts as no running notice.
    return notice.activeValue (1, nowMs) != -1;
}
