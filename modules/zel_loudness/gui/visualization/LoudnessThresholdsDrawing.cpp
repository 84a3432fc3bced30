// The thresholds' bands: the per-lane task, one band's quads, hover line and handle, and the
// other band forms.

#include "gui/visualization/LoudnessThresholds.h"

#include "engine/Loudness.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterChoices.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>
#include <cmath>

namespace
{
// Both comparisons are strict, so zero, negative and NaN sizes all count as empty. drawThreshold
// relies on this to treat an empty plotRect or clipRect as not set.
bool hasArea (juce::Rectangle<float> r) noexcept { return r.getWidth() > 0.0f && r.getHeight() > 0.0f; }

// The overlap of two rectangles; empty (all 0) when they do not overlap.
juce::Rectangle<float> overlap (juce::Rectangle<float> a, juce::Rectangle<float> b) noexcept
{
    // Rectangles that merely touch do not overlap: x spans 0 to 10 and 10 to 20 give x1 = x2 = 10,
    // and the result is the empty rectangle at the origin, which hasArea rejects.
    const auto x1 = std::max (a.getX(), b.getX()), y1 = std::max (a.getY(), b.getY());
    const auto x2 = std::min (a.getRight(), b.getRight()), y2 = std::min (a.getBottom(), b.getBottom());
    return x2 > x1 && y2 > y1 ? juce::Rectangle<float> (x1, y1, x2 - x1, y2 - y1) : juce::Rectangle<float>();
}
} // namespace

//==================================================================================================
// The lane task

void LoudnessThresholds::drawThreshold (LoudnessHistory&, int role, bool skip, int channel)
{
    // These conditions are decided when the lane queues its task. The parameter values are read
    // later, when the task runs.
    auto* engine = owner.engine;
    if (engine == nullptr || owner.lookAndFeelManager == nullptr || skip || ! owner.thresholdsEditable()
        || engine->getBool (PLUGIN_PARAM_BOOL_MILK_MODE))
        return;

    // The range and pane the lane's views used; the task runs after every view has drawn.
    const auto range = owner.laneLevelRange (true, role);
    // The pane is captured by value and set again inside the task, because a spec without a
    // plotRect is placed in whatever pane is current when drawThreshold (spec) runs.
    const auto pane = owner.getCurrentPane();

    owner.queueFrameAction ([this, role, channel, range, pane]
    {
        auto& e = *owner.engine;
        owner.setCurrentPane (pane);

        // The type is clamped before it selects a row of the source and target ranges, so an
        // out-of-range choice reads the nearest valid row.
        const int t = juce::jlimit (0, LOUDNESS_TYPE_COUNT - 1, e.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
        const bool peak = isPeakMeasurementType (t);
        const auto w = e.kneeWidth();

        TaskRanges values;
        const auto rangeRows = e.copyRangeRows();
        const auto s1 = rangeRows.source.getMin (t, channel), s2 = rangeRows.source.getMax (t, channel);
        const auto t1 = e.targetRangeMin (t, channel), t2 = e.targetRangeMax (t, channel);
        // Minimum and maximum are separate values that may arrive crossed. Ordering them here
        // keeps the promise of TaskRanges: -10 and -30 become low -30, high -10.
        values.sourceLow = std::min (s1, s2);
        values.sourceHigh = std::max (s1, s2);
        values.targetLow = std::min (t1, t2);
        values.targetHigh = std::max (t1, t2);

        const int dynamics = e.getInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE);
        if (dynamics == 0)
        {
            // drawRange handles roles 0, 2 and 3. Role 1 falls through to the source band below,
            // drawn in its own colour, and since its mode is 1 addHandle refuses it a handle.
            if (drawRange (role, channel, range, values))
                return;

            LoudnessThresholdDrawSpec spec ("source range: ", range.min, range.max, owner.lookAndFeelManager->colourFor (role),
                                            values.sourceLow, values.sourceHigh);
            spec.handleType = handleSourceRange;
            spec.paramA = peak ? PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS;
            spec.paramB = peak ? PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS;
            spec.mode = role;
            spec.channel = channel;
            drawThreshold (spec);
        }
        else if (dynamics >= 1 && dynamics <= 5)
        {
            // The band is the knee, centred on the threshold: a threshold of -20 with a knee width
            // of 6 spans -23 to -17. A width of 0 makes both ends equal, and drawThreshold still
            // gives the band 2 pixels. Only paramA is set, as one parameter moves the whole band.
            const int parameter = peak ? PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS : PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS;
            const auto threshold = e.getFloat (parameter);
            LoudnessThresholdDrawSpec spec ("threshold: ", range.min, range.max, owner.lookAndFeelManager->colourFor (2),
                                            threshold - 0.5f * w, threshold + 0.5f * w);
            spec.handleType = handleThreshold;
            spec.paramA = parameter;
            spec.mode = role;
            spec.channel = channel;
            drawThreshold (spec);
        }
    });
}

// Draws the band whether or not it can be edited; the choices below only decide which handle type
// and parameters go with it. A source range at optimisation state 5 or above, or a target range
// whose type is neither 0 nor 1, gets none assigned here.
bool LoudnessThresholds::drawRange (int role, int channel, LoudnessLevelRange range, const TaskRanges& values)
{
    auto* engine = owner.engine;
    if (engine == nullptr || owner.lookAndFeelManager == nullptr || (role != 0 && role != 2 && role != 3))
        return false;

    const auto colour = owner.lookAndFeelManager->colourFor (role);
    const bool source = role == 0;
    LoudnessThresholdDrawSpec spec (source ? "source range: " : "target range: ", range.min, range.max, colour,
                                    source ? values.sourceLow : values.targetLow,
                                    source ? values.sourceHigh : values.targetHigh);

    const int rangeType = engine->getInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE);
    if (source && engine->getOptimizationState() < 5)
    {
        // The band's ends are levels while these parameters are percentiles, so the low and high
        // stored in the handle must not be written to them as they are.
        spec.handleType = handleSourcePercentiles;
        spec.paramA = PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE;
        spec.paramB = PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE;
    }
    else if (! source && rangeType == 0)
    {
        spec.handleType = handleDistributionRange;
        spec.paramA = PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN;
        spec.paramB = PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX;
    }
    else if (! source && rangeType == 1)
    {
        spec.handleType = handleDistributionLoudnessRange;
        spec.paramA = PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS;
        spec.paramB = PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE;
    }

    if (spec.handleType != handleNone)
    {
        spec.mode = role;
        spec.channel = channel;
    }

    drawThreshold (spec);
    return true;
}

//==================================================================================================
// One band

void LoudnessThresholds::fill (juce::Rectangle<float> r, juce::Colour colour, float alpha)
{
    // Strengths above 1 are capped, and empty rectangles or a strength of 0 add no quad, so
    // callers may pass degenerate rectangles without checking. Quads stay in call order.
    if (hasArea (r) && alpha > 0.0f)
        quads.push_back ({ r, colour.withAlpha (std::min (alpha, 1.0f)) });
}

// Builds one line from up to three quads: a wide halo, the body, then a one-pixel centre. The
// rectangle is clipped first, so a line wholly outside the clip leaves no halo inside it either.
void LoudnessThresholds::glowLine (const GlowStyle& style, juce::Rectangle<float> r, float alpha)
{
    const auto band = overlap (r, style.clip);
    if (! hasArea (band))
        return;

    const bool horizontal = band.getWidth() >= band.getHeight();
    const auto a = alpha * style.factor;
    const auto t = style.thickness;

    const auto halo = horizontal ? juce::Rectangle<float> (band.getX(), band.getY() - 0.9f * t, band.getWidth(),
                                                           std::max (0.0f, band.getHeight() + 1.8f * t))
                                 : juce::Rectangle<float> (band.getX() - 0.9f * t, band.getY(),
                                                           std::max (0.0f, band.getWidth() + 1.8f * t), band.getHeight());
    fill (overlap (halo, style.clip), style.glow, 0.45f * a);
    fill (band, style.body, a);

    // The centre line is 1 pixel wide around the middle of the clipped body: a body from y 100 to
    // 104 gets it from 101.5 to 102.5.
    const auto centre = horizontal ? juce::Rectangle<float> (band.getX(), band.getY() + 0.5f * band.getHeight() - 0.5f, band.getWidth(), 1.0f)
                                   : juce::Rectangle<float> (band.getX() + 0.5f * band.getWidth() - 0.5f, band.getY(), 1.0f, band.getHeight());
    fill (overlap (centre, style.clip), style.centre, 0.85f * a);
}

// Every band form in this class ends here. An early return drops the whole band, including its
// handle and hover line, so a band that is not drawn cannot be grabbed in that frame. The handle
// and hover parts come before the quads but use the same rectangle B.
void LoudnessThresholds::drawThreshold (const LoudnessThresholdDrawSpec& spec)
{
    auto* engine = owner.engine;
    if (engine == nullptr)
        return;

    // 1. Opacity
    float A = 0.0f;
    // An absolute alpha ignores the user's opacity. Otherwise alpha scales that opacity, so 0.5
    // with an opacity of 0.6 gives 0.3, and an alpha above 1 yields the opacity itself.
    if (spec.absoluteAlpha)
    {
        if (spec.alpha < 0.0f)
            return;
        A = std::min (spec.alpha, 1.0f);
    }
    else
    {
        const auto o = owner.thresholdOpacity();
        A = spec.alpha < 0.0f ? 0.0f : spec.alpha <= 1.0f ? spec.alpha * o : o;
    }
    // Written as a negation so that a NaN opacity returns as well.
    if (! (A > 0.0f))
        return;

    // 2., 3. Pane and range
    const auto P = hasArea (spec.plotRect) ? spec.plotRect : owner.getCurrentPane();
    if (! hasArea (P))
        return;

    const auto Z = spec.rangeMax - spec.rangeMin;
    // Z divides the values below, so an empty or reversed range must stop here, and a non-finite
    // value would otherwise spread into every rectangle.
    if (! (Z > 0.0f) || ! std::isfinite (spec.rangeMin) || ! std::isfinite (spec.rangeMax) || ! std::isfinite (spec.valueA)
        || ! std::isfinite (spec.valueB))
        return;
    // C goes to the hover test only. The glow lines are clipped to P, and the band's fill is not
    // clipped at all.
    const auto C = hasArea (spec.clipRect) ? spec.clipRect : P;

    // 4., 5. The band, not clamped to the pane, at least 2 px across the values.
    auto low = std::min (spec.valueA, spec.valueB), high = std::max (spec.valueA, spec.valueB);
    // One-sided bands replace one end with the limit of the range: kind 1 fills from the bottom up
    // to the value, kind 2 from the value up to the top. The replaced end carries no information
    // of its own, which the hover text and edge lines take into account.
    if (spec.kind == 1)
        low = spec.rangeMin;
    if (spec.kind == 2)
        high = spec.rangeMax;
    // Fractions of the range, below 0 or above 1 for values outside it. With a range of -60 to 0,
    // a band from -30 to -15 gives 0.5 and 0.75, which in a pane 200 pixels high starting at y 0
    // is y 100 to 150.
    const auto f0 = (low - spec.rangeMin) / Z, f1 = (high - spec.rangeMin) / Z;

    const int orientation = engine->getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION);
    const bool alongX = orientation == 1;
    // The minimum of 2 pixels also covers a negative extent, which arises when a kind 2 value lies
    // above rangeMax or a kind 1 value below rangeMin.
    const auto B = alongX ? juce::Rectangle<float> (P.getX() + f0 * P.getWidth(), P.getY(),
                                                    std::max (2.0f, (f1 - f0) * P.getWidth()), P.getHeight())
                          : juce::Rectangle<float> (P.getX(), P.getY() + f0 * P.getHeight(), P.getWidth(),
                                                    std::max (2.0f, (f1 - f0) * P.getHeight()));

    // 6. The handle, in component pixels.
    juce::Rectangle<float> I;
    // The mapped rectangle serves both the handle and the tooltip area, so it is computed when
    // either is wanted. Cutting it to the mapped pane means a band wholly outside has an empty I,
    // and addHandle then drops the handle.
    if (spec.handleType != handleNone || spec.label != nullptr)
    {
        const auto& axes = owner.getAxisLayout();
        const auto Pm = axes.toComponentRect (P, true);
        I = overlap (Pm, axes.toComponentRect (B, true));
        if (spec.handleType != handleNone)
            addHandle (spec, Pm, I);
    }

    // 7. Hover
    const bool milk = engine->getBool (PLUGIN_PARAM_BOOL_MILK_MODE);
    if (! milk && spec.label != nullptr)
    {
        const int loudnessType = engine->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
        const juce::String unit (spec.unit != nullptr ? spec.unit : loudnessUnitSuffix (loudnessType));
        const juce::String label (spec.label);
        const int kind = spec.kind, type = spec.handleType;

        // The callback is set just before the hit test and cleared just after it, so it cannot
        // answer for another band's test. It captures its numbers and strings by value and touches
        // the object only for tooltipArea and the owner.
        owner.setHoverCallback ([this, I, unit, label, kind, type, low, high]
        {
            tooltipArea = I;
            if (kind == 1 || kind == 2)
            {
                // Only the real end of a one-sided band is shown; the other is just the limit of
                // the range.
                owner.addHoverLine (label + juce::String (kind == 1 ? high : low, 2) + unit);
                return;
            }
            owner.addHoverLine (label + juce::String (low, 2) + unit + " to " + juce::String (high, 2) + unit
                                + " (range: " + juce::String (high - low, 2) + unit + ")");
            // The average is the midpoint of the two ends: -24 and -20 show -22.00.
            if (type == handleTargetRange)
                owner.addHoverLine ("target average: " + juce::String (0.5f * (low + high), 2) + unit);
        });
        owner.hoverHitTest (B, spec.colour, orientation != 0 ? 1 : 0, true, C);
        owner.setHoverCallback (nullptr);
    }

    // 8., 9. Thickness and fill strength: narrow bands fill more strongly than wide ones.
    const auto T = std::max (1.0f, std::floor (10.0f * engine->getFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM3)));
    const auto plotExtent = alongX ? P.getWidth() : P.getHeight();
    const auto bandExtent = alongX ? B.getWidth() : B.getHeight();
    // A pane of at most a pixel along the values has no proportion to speak of: as if covered.
    const auto q = plotExtent > 1.0f ? bandExtent / plotExtent : 1.0f;
    // g is the uncovered share of the pane, clamped because an unclamped band can be larger than
    // the pane. A band over a tenth of it has g = 0.9 and s = 0.81, so R is about 0.45, or 0.12
    // when compact; a full cover falls to 0.25 and 0.03.
    const auto g = juce::jlimit (0.0f, 1.0f, 1.0f - q);
    const auto s = g * g;
    const bool marker = spec.style == 1;
    const bool compact = spec.compact || marker;
    const auto R = compact ? 0.11f * s + 0.03f : 0.25f * s + 0.25f;

    // 10. Edges
    const bool anyEdgeFlag = spec.edgeStartA || spec.edgeStartB || spec.edgeEndA || spec.edgeEndB;
    // A one-sided band gets a line at its value only, and none when compact. A two-sided band has
    // both lines by default, but setting any edge flag switches to exactly the flagged ends; the A
    // and B flags of one end act alike.
    bool lowEdge = false, highEdge = false;
    if (spec.kind == 1 || spec.kind == 2)
    {
        lowEdge = ! compact && spec.kind == 2;
        highEdge = ! compact && spec.kind == 1;
    }
    else if (! anyEdgeFlag)
    {
        lowEdge = highEdge = true;
    }
    else
    {
        lowEdge = spec.edgeStartA || spec.edgeStartB;
        highEdge = spec.edgeEndA || spec.edgeEndB;
    }

    // 11. Fill; the long axis runs across the values.
    const auto base = spec.colour.withAlpha (1.0f);
    const auto L = alongX ? B.getHeight() : B.getWidth();
    // Cuts a slice out of the band by position on the long axis, keeping its full extent across
    // the values, so the code below needs no case for the orientation.
    const auto along = [&] (float start, float length)
    {
        return alongX ? juce::Rectangle<float> (B.getX(), B.getY() + start, B.getWidth(), length)
                      : juce::Rectangle<float> (B.getX() + start, B.getY(), length, B.getHeight());
    };

    if (! marker)
    {
        fill (B, base.withMultipliedSaturation (0.75f).withMultipliedBrightness (1.05f), A * R);
    }
    else
    {
        const auto markerColour = base.withMultipliedSaturation (0.48f).withMultipliedBrightness (0.94f);
        fill (B, markerColour, A * R * 0.82f);
        // The marker adds a centre strip and three stripes over its base fill. With L = 60 the
        // strip runs from 23.4 to 36.6 and the stripes from 1 to 9, 21 to 29 and 41 to 49, so the
        // middle stripe overlaps the strip and looks denser.
        const auto c = std::max (2.0f, 0.22f * L);
        fill (along (0.5f * (L - c), c), markerColour, A * 0.1f);
        const auto sixth = L / 6.0f;
        for (int i = 0; i <= 4; i += 2)
            fill (along (static_cast<float> (i) * sixth + 0.1f * sixth, std::max (1.0f, 0.8f * sixth)), markerColour, A * 0.09f);
    }

    // 12. Glow lines
    GlowStyle style;
    // Narrow bands also get stronger lines: g = 0.81 gives 0.925 of A, a band that fills the pane
    // 0.7.
    const auto G = g > 0.0f ? (0.25f * std::sqrt (g) + 0.7f) * A : 0.7f * A;
    style.body = base.interpolatedWith (juce::Colours::white, marker ? 0.34f : 0.55f);
    style.glow = base.interpolatedWith (juce::Colours::black, marker ? 0.55f : 0.7f);
    style.centre = base.interpolatedWith (juce::Colours::white, marker ? 0.6f : 0.8f);
    style.factor = marker ? 0.72f * G : G;
    style.thickness = T;
    style.clip = P;

    // 13. Caps at both ends of a plain two-sided band.
    if (! marker && spec.caps && ! compact && spec.kind == 0 && ! anyEdgeFlag)
    {
        // The second cap takes only what the first leaves, so they never overlap. With T = 2 and L
        // = 12 they cover 0 to 8 and 8 to 12; with L at 8 or less the second is empty and glowLine
        // skips it.
        const auto k = std::min (L, 4.0f * T);
        glowLine (style, along (0.0f, k), 0.16f);
        const auto k2 = std::min (L - k, 4.0f * T);
        glowLine (style, along (L - k2, k2), 0.16f);
    }

    // 14. Edge lines, the low one first.
    const auto lowRect = alongX ? juce::Rectangle<float> (B.getX(), B.getY(), T, B.getHeight())
                                : juce::Rectangle<float> (B.getX(), B.getY(), B.getWidth(), T);
    const auto highRect = alongX ? juce::Rectangle<float> (B.getRight() - T, B.getY(), T, B.getHeight())
                                 : juce::Rectangle<float> (B.getX(), B.getBottom() - T, B.getWidth(), T);
    if (lowEdge)
        glowLine (style, lowRect, 1.0f);
    if (highEdge)
        glowLine (style, highRect, 1.0f);
}

void LoudnessThresholds::addHandle (const LoudnessThresholdDrawSpec& spec, juce::Rectangle<float> plot,
                                    juce::Rectangle<float> band)
{
    // Only what the user may edit through the host: never the Normal role, nor a parameter the
    // host does not know.
    if (spec.handleType == handleNone || spec.mode == 1 || ! hasHostParameter (spec.paramA)
        || (spec.paramB >= 0 && ! hasHostParameter (spec.paramB)) || ! hasArea (plot) || ! hasArea (band))
        return;

    // The handle keeps the full plot and the unclipped values beside the clipped hit rectangle, so
    // a band partly outside the pane is grabbed only where it is visible but still reports its
    // true ends.
    LoudnessThresholdHandle h;
    h.type = spec.handleType;
    h.mode = spec.mode;
    h.channel = spec.channel;
    h.label = juce::String (spec.label != nullptr ? spec.label : "");
    h.unit = juce::String (spec.unit != nullptr ? spec.unit : "");
    h.rangeMin = spec.rangeMin;
    h.rangeMax = spec.rangeMax;
    h.plotX = plot.getX();
    h.plotY = plot.getY();
    h.plotW = plot.getWidth();
    h.plotH = plot.getHeight();
    h.kind = spec.kind;
    h.low = std::min (spec.valueA, spec.valueB);
    h.high = std::max (spec.valueA, spec.valueB);
    // Repeats the one-sided rule of drawThreshold so that the handle's ends match the drawn band.
    // Without it a kind 2 handle, whose two values may be equal, would have no extent.
    if (h.rangeValid())
    {
        if (h.kind == 1)
            h.low = h.rangeMin;
        if (h.kind == 2)
            h.high = h.rangeMax;
    }
    // A negative paramB means the handle edits one parameter; the check above skips it in that
    // case, while paramA must always be known to the host.
    h.paramA = spec.paramA;
    h.paramB = spec.paramB;
    h.hitX = band.getX();
    h.hitY = band.getY();
    h.hitW = band.getWidth();
    h.hitH = band.getHeight();
    addBackHandle (h);
}

//==================================================================================================
// Other band forms

void LoudnessThresholds::drawBand (const char* label, LoudnessLevelRange range, juce::Colour colour, bool edgeStartA,
                                   bool edgeEndA, bool edgeEndB, bool edgeStartB, juce::Rectangle<float> plot, float a,
                                   float b)
{
    // The gap test drops bands too thin to matter, such as 0.0005 wide, before drawThreshold would
    // widen them to 2 pixels. The order of a and b does not matter, and passing all four flags as
    // false yields both edge lines.
    if (! std::isfinite (a) || ! std::isfinite (b) || std::abs (a - b) < minimumGap)
        return;

    LoudnessThresholdDrawSpec spec (label, range.min, range.max, colour, a, b);
    spec.edgeStartA = edgeStartA;
    spec.edgeEndA = edgeEndA;
    spec.edgeEndB = edgeEndB;
    spec.edgeStartB = edgeStartB;
    spec.plotRect = plot;
    drawThreshold (spec);
}

void LoudnessThresholds::drawLevelAbove (const LoudnessThresholdDrawSpec& data, juce::Colour colour, int handleType,
                                         int parameter, float value, juce::Rectangle<float> plot)
{
    // The value is passed for both ends; kind 2 then moves the upper one to rangeMax. Colour,
    // parameter and plot come from the arguments, not from data, and an empty plot means the
    // current pane.
    LoudnessThresholdDrawSpec spec (data.label, data.rangeMin, data.rangeMax, colour, value, value);
    spec.kind = 2;
    spec.caps = false;
    spec.handleType = handleType;
    spec.mode = data.mode;
    spec.channel = data.channel;
    spec.paramA = parameter;
    spec.plotRect = plot;
    drawThreshold (spec);
}

void LoudnessThresholds::drawLimiterThresholds (const LoudnessThresholdDrawSpec& data, int slot, bool drawThresholdBand,
                                                bool drawCeilingBand, bool targetColour, bool outputColour, bool link)
{
    auto* engine = owner.engine;
    if (engine == nullptr || owner.lookAndFeelManager == nullptr)
        return;

    // An unknown slot falls back to 0. The slot is added to the Momentary index of three parameter
    // groups, so each group must stay contiguous and in the same slot order in the parameter list.
    slot = slot >= 0 && slot <= 5 ? slot : 0;
    const int thresholdParameter = PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY + slot;
    const int ceilingParameter = PLUGIN_PARAM_FLOAT_LIMITER_CEILING_MOMENTARY + slot;
    const bool linked = link && engine->getBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK_MOMENTARY + slot);

    auto& manager = *owner.lookAndFeelManager;
    const auto thresholdColour = manager.colourFor (0);
    // targetColour wins over outputColour, and with neither the lane's own role decides. The blend
    // towards white is applied in all three cases.
    const auto ceilingColour = manager.colourFor (targetColour ? 2 : outputColour ? 3 : data.mode)
                                   .interpolatedWith (juce::Colours::white, 0.2f);
    const auto threshold = engine->getFloat (thresholdParameter);
    const auto ceiling = engine->getFloat (ceilingParameter);

    auto labelled = data;
    if (linked)
    {
        // A linked pair is one band at the threshold's value whose handle names the threshold
        // parameter; the ceiling's value is not used. The two flags choose only the colour here,
        // so the band is drawn even when both are false.
        const auto colour = drawThresholdBand && drawCeilingBand ? thresholdColour.interpolatedWith (ceilingColour, 0.5f)
                            : drawThresholdBand                  ? thresholdColour
                                                                 : ceilingColour;
        labelled.label = "threshold/ceiling: ";
        drawLevelAbove (labelled, colour, handleLimiterThreshold, thresholdParameter, threshold, data.plotRect);
        return;
    }

    // Both bands share the pane side by side: rows with the values along x, else columns.
    const auto pane = owner.getCurrentPane();
    // A band drawn alone keeps the whole pane; only a pair splits it. A pane 200 by 100 at the
    // origin gives rows at y 0 to 50 and 50 to 100, or columns at x 0 to 100 and 100 to 200, so
    // each handle gets its own area even when the values are equal.
    auto first = pane, second = pane;
    if (drawThresholdBand && drawCeilingBand)
    {
        if (engine->getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION) == 1)
        {
            first = pane.withHeight (0.5f * pane.getHeight());
            second = first.withY (pane.getY() + first.getHeight());
        }
        else
        {
            first = pane.withWidth (0.5f * pane.getWidth());
            second = first.withX (pane.getX() + first.getWidth());
        }
    }

    if (drawThresholdBand)
    {
        labelled.label = "threshold: ";
        drawLevelAbove (labelled, thresholdColour, handleLimiterThreshold, thresholdParameter, threshold, first);
    }
    if (drawCeilingBand)
    {
        labelled.label = "ceiling: ";
        drawLevelAbove (labelled, ceilingColour, handleLimiterCeiling, ceilingParameter, ceiling, second);
    }
}
