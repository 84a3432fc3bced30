// The handle lists and the mouse handling of the thresholds: hit tests, dragging, the
// parameter writes, resets, the hover text and the cursor.

#include "gui/visualization/LoudnessThresholds.h"

#include "engine/Loudness.h"
#include "engine/LoudnessHistograms.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterChoices.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Stands for "no position" when the pointer has left or the hover text is cleared; finite()
// rejects it.
constexpr float inf = std::numeric_limits<float>::infinity();

bool finite (juce::Point<float> p) noexcept { return std::isfinite (p.x) && std::isfinite (p.y); }

// To the nearest tenth, halves away from zero.
float roundToTenth (float v) noexcept { return std::round (10.0f * v) / 10.0f; }

// Start of the hover line for a handle that carries no label of its own. The value is appended
// directly, hence the trailing space.
const char* defaultLabel (int type) noexcept
{
    switch (type)
    {
        case LoudnessThresholds::handleSourceRange: return "source range: ";
        case LoudnessThresholds::handleTargetRange:
        case LoudnessThresholds::handleSymmetricTargetRange: return "target range: ";
        case LoudnessThresholds::handleDistributionRange: return "distribution range: ";
        case LoudnessThresholds::handleDistributionLoudnessRange: return "distribution loudness range: ";
        case LoudnessThresholds::handleSourcePercentiles: return "source percentiles: ";
        case LoudnessThresholds::handleGuardBand: return "guard band: ";
        case LoudnessThresholds::handleLowLevelThreshold: return "low-level threshold: ";
        case LoudnessThresholds::handleSidechainThreshold: return "sidechain threshold: ";
        case LoudnessThresholds::handleLimiterThreshold: return "limiter threshold: ";
        case LoudnessThresholds::handleLimiterCeiling: return "limiter ceiling: ";
        default: return "threshold: ";
    }
}

// Types whose values are shown with a percent sign when the handle brings no unit.
bool isPercentType (int type) noexcept
{
    return type == LoudnessThresholds::handleSourcePercentiles || type == LoudnessThresholds::handleGuardBand;
}
} // namespace

LoudnessThresholds::LoudnessThresholds (LoudnessVisualizationComponent& visualization) : owner (visualization)
{
    resetDragState();
}

//==================================================================================================
// Handle lists

void LoudnessThresholds::clearBackHandles()
{
    // No lock is taken here: the readers in this class look only at frontHandles, and the back
    // list meets them only through swapHandleLists.
    backHandles.clear();
    quads.clear();
}

void LoudnessThresholds::swapHandleLists()
{
    // Publishes a finished list in one step, so a hit test sees either the old list or the new
    // one, not a half-filled one. Afterwards backHandles holds the previously published handles
    // and has to be cleared before it is filled again.
    const std::lock_guard<std::mutex> lock (listMutex);
    std::swap (backHandles, frontHandles);
}

std::vector<LoudnessThresholdHandle> LoudnessThresholds::getFrontHandles() const
{
    // The caller gets a copy and can walk through it after the lock is gone, whatever the next
    // swap does.
    const std::lock_guard<std::mutex> lock (listMutex);
    return frontHandles;
}

//==================================================================================================
// Hit tests

float LoudnessThresholds::valueToPixel (const LoudnessThresholdHandle& h, float v) const noexcept
{
    // Maps a value linearly onto the plot, upwards when the orientation is 0 and rightwards
    // otherwise. With a range of -60 to 0 and a plot from y 100 to 300, -15 gives f = 0.75 and
    // pixel 300 - 150 = 150. Values outside the range are not clamped and land outside the plot.
    const auto span = h.span();
    const bool alongY = owner.engine == nullptr || owner.engine->getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION) == 0;

    // An empty or non-finite range would divide by zero or spread NaN, so every value then maps to
    // the low end of the axis.
    if (! h.rangeValid())
        return alongY ? h.plotY + h.plotH : h.plotX;

    const auto f = (v - h.rangeMin) / span;
    return alongY ? h.plotY + h.plotH - h.plotH * f : h.plotX + h.plotW * f;
}

bool LoudnessThresholds::findHandleAt (juce::Point<float> p, LoudnessThresholdHandle& out, int& partOut) const
{
    const bool alongY = owner.engine == nullptr || owner.engine->getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION) == 0;
    // Held for the whole search, because h refers into the list and a swap would replace it; the
    // result leaves as a copy.
    const std::lock_guard<std::mutex> lock (listMutex);

    // The handle drawn last lies on top.
    for (auto it = frontHandles.rbegin(); it != frontHandles.rend(); ++it)
    {
        const auto& h = *it;
        // Written as a negated "all good" test so that NaN sizes are skipped as well. A valid plot
        // and range are needed for the divisions that follow.
        if (! (h.hitW > 0.0f && h.hitH > 0.0f && h.plotValid() && h.rangeValid()))
            continue;

        // The grab area is the hit rectangle grown by hitMargin on each side, with the left and
        // top borders included and the right and bottom ones excluded.
        const auto x0 = h.hitX - hitMargin, y0 = h.hitY - hitMargin;
        if (! (p.x >= x0 && p.x < x0 + std::max (h.hitW + 2.0f * hitMargin, 0.0f) && p.y >= y0
               && p.y < y0 + std::max (h.hitH + 2.0f * hitMargin, 0.0f)))
            continue;

        // Only the distance along the value axis decides which part is grabbed. The recorded low
        // and high may be in either order, so they are sorted first.
        const auto c = alongY ? p.y : p.x;
        const auto dLow = std::abs (c - valueToPixel (h, std::min (h.low, h.high)));
        const auto dHigh = std::abs (c - valueToPixel (h, std::max (h.low, h.high)));

        // A one-sided band can be grabbed only at the edge that is a threshold; its other end is
        // the limit of the range. A two-sided band that is thin enough to have both edges in reach
        // gives the nearer one, and a tie goes to the lower: distances of 3 to the low and 2 to
        // the high edge pick the upper.
        if (h.kind == 1)
            partOut = dHigh <= edgeReach ? partUpperEdge : partBody;
        else if (h.kind == 2)
            partOut = dLow <= edgeReach ? partLowerEdge : partBody;
        else if (dLow <= edgeReach || dHigh <= edgeReach)
            partOut = dHigh >= dLow ? partLowerEdge : partUpperEdge;
        else
            partOut = partBody;

        out = h;
        // The hit rectangle only serves this search; dragging, writing and describing a picked
        // handle work from the plot, the range and the values.
        out.hitX = out.hitY = out.hitW = out.hitH = 0.0f;
        return true;
    }

    return false;
}

bool LoudnessThresholds::pickHandle (juce::Point<float> p, LoudnessThresholdHandle& out, int& partOut) const
{
    auto* engine = owner.engine;
    // Common gate for pressing, hovering and double-clicking: with an opacity of exactly zero, for
    // instance, no handle reacts.
    if (engine == nullptr || ! owner.thresholdsEditable() || engine->getBool (PLUGIN_PARAM_BOOL_MILK_MODE)
        || owner.thresholdOpacity() == 0.0f)
        return false;

    if (! findHandleAt (p, out, partOut))
        return false;

    // This type is written as the middle of its two values. Moving one edge alone would shift that
    // middle by only half the travel, so it moves as a whole wherever it is grabbed.
    if (out.type == handleThreshold)
        partOut = partBody;
    return true;
}

//==================================================================================================
// Dragging

void LoudnessThresholds::resetDragState()
{
    // Brings every drag field back to its idle value. The constructor, each successful press and
    // each release come through here.
    dragging = false;
    commandLatch = false;
    active = {};
    part = partNone;
    vertical = true;
    anchor = {};
    pressValue = pressLow = pressHigh = 0.0f;
}

void LoudnessThresholds::mouseDown (const juce::MouseEvent& e)
{
    owner.setPointerPosition (e.position);
    // A handle of an engine the editor has not yet left is neither picked nor dragged.
    owner.actOnEngine ([this, &e] (Loudness& shown) { pressHandle (shown, e); });
}

void LoudnessThresholds::pressHandle (const Loudness& shown, const juce::MouseEvent& e)
{
    LoudnessThresholdHandle h;
    int picked = partNone;
    // A press that hits nothing returns before any drag state is touched.
    if (! e.mods.isLeftButtonDown() || ! pickHandle (e.position, h, picked) || ! h.plotValid() || ! h.rangeValid())
        return;

    resetDragState();
    // The axis is fixed for the whole drag, so computeDragValues keeps measuring along the one the
    // press used even if the orientation parameter changes meanwhile.
    vertical = shown.getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION) == 0;
    dragging = true;
    // A key already held at the press must not count as newly pressed on the first drag event; the
    // anchor is the press position in that case anyway.
    commandLatch = e.mods.isCtrlDown();
    active = h;
    part = picked;
    anchor = e.position;

    // pressValue is the value under the pointer, not that of the handle, and later travel is
    // measured from it, so the band does not jump to the pointer. With a range of -60 to 0 and a
    // plot from y 100 to 300, a press at y 200 gives t = 100 and a value of -30.
    const auto t = vertical ? h.plotY + h.plotH - e.position.y : e.position.x - h.plotX;
    const auto extent = vertical ? h.plotH : h.plotW;
    pressValue = h.rangeMin + t / extent * h.span();
    pressLow = h.low;
    pressHigh = h.high;

    showHandleHover (active, active.low, active.high, e.position);
}

bool LoudnessThresholds::computeDragValues (const juce::MouseEvent& e, float& newLow, float& newHigh)
{
    // Turns the pointer position into new band values, always starting from the values at the
    // press rather than those of the previous event, so rounding does not add up during a drag.
    // Returns false when there is nothing valid to drag, and the caller then writes nothing.
    if (active.type == handleNone || ! active.plotValid() || ! active.rangeValid())
        return false;

    const auto& mods = e.mods;
    const bool command = mods.isCtrlDown();

    // Pressing the command key re-anchors, so the band stays where it is while it is held.
    if (command && ! commandLatch)
        anchor = e.position;
    // Updated on every event so that the next press of the key is noticed. Once it is released,
    // the band follows the pointer's full travel since the press again, including the distance
    // covered while it was held.
    commandLatch = command;

    const auto extent = vertical ? active.plotH : active.plotW;
    if (! (extent > 0.0f))
        return false;

    // With the key held the position along the value axis is frozen at the anchor; the actual
    // pointer then only feeds the widening below.
    const auto p = command ? anchor : e.position;
    const auto f = vertical ? (active.plotY + active.plotH - p.y) / extent : (p.x - active.plotX) / extent;
    const auto span = active.span();
    // absolute is the value under the pointer; moved is the low value shifted by the travel since
    // the press. Pressing at -30 on a band of -35 to -25 and dragging to -24 gives moved = -35 + 6
    // = -29. Only the low end is rounded, and the high end follows by adding the unchanged width.
    const auto absolute = roundToTenth (f * span + active.rangeMin);
    const auto moved = roundToTenth (pressLow + (f * span + active.rangeMin - pressValue));

    newLow = pressLow;
    newHigh = pressHigh;
    const auto width = pressHigh - pressLow;
    const auto centre = 0.5f * (pressLow + pressHigh);
    // An edge of these two types mirrors the other around the centre at the press: for -30 to -20,
    // dragging the upper edge to -18 sets the lower to 2 * -25 + 18 = -32.
    const bool symmetric = active.type == handleSymmetricTargetRange || active.type == handleDistributionLoudnessRange;

    // These types edit a single value, so the modifiers that widen a band have no effect on them.
    if (active.type == handleThreshold || active.type == handleLimiterThreshold || active.type == handleLimiterCeiling)
    {
        switch (part)
        {
            case partBody: newLow = moved; newHigh = moved + width; break;
            // moved + width equals the high value at the press plus the travel, so the upper edge
            // keeps its grab offset too.
            case partUpperEdge: newHigh = moved + width; break;
            case partLowerEdge: newLow = moved; break;
            default: return false;
        }
    }
    else
    {
        switch (part)
        {
            case partBody:
                newLow = moved;
                newHigh = moved + width;
                if (mods.isShiftDown() || command)
                {
                    // Travel across the value axis widens or narrows the band on both sides.
                    const auto d = 0.1f * (vertical ? e.position.x - anchor.x : e.position.y - anchor.y);
                    newLow -= d;
                    newHigh += d;
                }
                break;
            case partUpperEdge:
                if (symmetric)
                {
                    newHigh = absolute;
                    newLow = 2.0f * centre - absolute;
                }
                else
                {
                    newHigh = moved + width;
                }
                break;
            case partLowerEdge:
                if (symmetric)
                {
                    newLow = absolute;
                    newHigh = 2.0f * centre - absolute;
                }
                else
                {
                    newLow = moved;
                }
                break;
            default:
                return false;
        }
    }

    // Fine adjustment: a quarter of the change since the press, widening included. It comes after
    // the rounding, so steps finer than a tenth are possible, and before the gap check, so the gap
    // still holds.
    if (mods.isAltDown())
    {
        newLow = pressLow + (newLow - pressLow) * 0.25f;
        newHigh = pressHigh + (newHigh - pressHigh) * 0.25f;
    }

    // One-sided bands have a single threshold, so no gap between two edges has to be kept.
    if (active.kind == 1 || active.kind == 2)
        return true;

    // A band dragged as a whole is opened up around its middle; with an edge drag the dragged edge
    // gives way and the other keeps its value.
    if (part == partBody && newHigh - newLow < minimumGap)
    {
        const auto mid = 0.5f * (newLow + newHigh);
        newLow = mid - 0.5f * minimumGap;
        newHigh = mid + 0.5f * minimumGap;
    }
    else if (part == partUpperEdge)
    {
        newHigh = std::max (newHigh, newLow + minimumGap);
    }
    else if (part == partLowerEdge)
    {
        newLow = std::min (newLow, newHigh - minimumGap);
    }
    return true;
}

void LoudnessThresholds::mouseDrag (const juce::MouseEvent& e)
{
    owner.setPointerPosition (e.position);

    if (! dragging)
        return;

    float newLow = 0.0f, newHigh = 0.0f;
    if (! computeDragValues (e, newLow, newHigh))
        return;

    // active keeps the values from the press throughout the drag; the new ones go only to the
    // parameters and the hover text. The write's result is not looked at, so the hover follows the
    // pointer even if nothing was written.
    if (owner.processor != nullptr)
        owner.actOnEngine ([this, newLow, newHigh] (Loudness&) { applyHandleValues (active, newLow, newHigh); });

    // The hover shows the values the pointer asks for, not the snapped ones.
    if (finite (e.position))
        showHandleHover (active, newLow, newHigh, e.position);
}

void LoudnessThresholds::mouseUp (const juce::MouseEvent& e)
{
    owner.setPointerPosition (e.position);
    owner.setHoverText ({}, { inf, inf }, {});
    // Has to come before mouseMove, which returns early while a drag is on; the call then sets the
    // hover text and cursor for whatever lies under the pointer now.
    resetDragState();
    mouseMove (e);
}

void LoudnessThresholds::mouseMove (const juce::MouseEvent& e)
{
    owner.setPointerPosition (e.position);

    // During a drag the hover text belongs to mouseDrag and the cursor stays as it was.
    if (dragging)
        return;

    // Cleared first, because hoverHandle sets a text only when it finds a handle.
    owner.setHoverText ({}, { inf, inf }, {});
    // When the engine could not be acted on, hoverHandle has not chosen a cursor, so the normal
    // one is restored here.
    if (! owner.actOnEngine ([this, &e] (Loudness& shown) { hoverHandle (shown, e); }))
        owner.setMouseCursor (juce::MouseCursor::NormalCursor);
}

void LoudnessThresholds::hoverHandle (const Loudness& shown, const juce::MouseEvent& e)
{
    LoudnessThresholdHandle h;
    int picked = partNone;
    if (! owner.thresholdsEditable() || ! pickHandle (e.position, h, picked))
    {
        owner.setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }

    // Shows the values recorded with the published handle, not freshly read parameters.
    if (finite (e.position))
        owner.setHoverText (describeHandle (h, h.low, h.high), e.position, handleBandRect (h, h.low, h.high));

    const bool alongY = shown.getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION) == 0;
    // The hand means the whole band moves; the arrows for an edge point along the value axis.
    owner.setMouseCursor (picked == partBody ? juce::MouseCursor::DraggingHandCursor
                          : alongY           ? juce::MouseCursor::UpDownResizeCursor
                                             : juce::MouseCursor::LeftRightResizeCursor);
}

void LoudnessThresholds::mouseDoubleClick (const juce::MouseEvent& e)
{
    owner.setPointerPosition (e.position);

    owner.actOnEngine ([this, &e] (Loudness&)
                       {
                           LoudnessThresholdHandle h;
                           int picked = partNone;
                           if (e.mods.isLeftButtonDown() && pickHandle (e.position, h, picked))
                               resetHandle (h);
                       });
}

void LoudnessThresholds::mouseExit()
{
    // A drag may go on outside the component, so its last pointer position is kept; otherwise the
    // pointer is marked as absent.
    if (! dragging)
        owner.setPointerPosition ({ inf, inf });
    owner.setHoverText ({}, { inf, inf }, {});
    owner.setMouseCursor (juce::MouseCursor::NormalCursor);
}

//==================================================================================================
// Parameter writes

bool LoudnessThresholds::hasHostParameter (int index) const
{
    // A negative index means the handle has no such parameter. The write functions below refuse
    // any parameter that fails this test.
    return index >= 0 && owner.processor != nullptr && owner.processor->getHostFloatParameter (index) != nullptr;
}

float LoudnessThresholds::floatDefault (int index) const
{
    // The engine's current value is the fallback, so without a processor a parameter counts as
    // being at its default already.
    const auto fallback = owner.engine != nullptr ? owner.engine->getFloat (index) : 0.0f;
    return owner.processor != nullptr ? owner.processor->getHostFloatDefault (index, fallback) : fallback;
}

float LoudnessThresholds::snapToHostRange (int index, float v) const
{
    if (! hasHostParameter (index))
        return v;

    // Limited to the range first, then snapped to a value the host parameter allows.
    const auto& range = owner.processor->getHostFloatParameter (index)->getNormalisableRange();
    return range.snapToLegalValue (juce::jlimit (range.start, range.end, v));
}

bool LoudnessThresholds::setParameterValue (int a, float v)
{
    if (owner.engine == nullptr || ! hasHostParameter (a))
        return false;

    owner.engine->setFloatCompared (a, false, nullptr, snapToHostRange (a, v));
    return true;
}

bool LoudnessThresholds::setCentreAndWidth (int a, int b, float centre, float width)
{
    // Both parameters are checked before the first is written, so a missing one does not leave
    // half a pair changed. The second may be a full or a half width, as the caller decides.
    if (owner.engine == nullptr || ! hasHostParameter (a) || ! hasHostParameter (b))
        return false;

    owner.engine->setFloatCompared (a, false, nullptr, snapToHostRange (a, centre));
    owner.engine->setFloatCompared (b, false, nullptr, snapToHostRange (b, width));
    return true;
}

bool LoudnessThresholds::setOrderedPair (int a, int b, float x, float y)
{
    if (owner.engine == nullptr || ! hasHostParameter (a) || ! hasHostParameter (b))
        return false;

    // Each value is snapped with its own parameter's range and sorted only afterwards, so a
    // receives the smaller result even if the limits have reversed their order.
    const auto sx = snapToHostRange (a, x);
    const auto sy = snapToHostRange (b, y);
    owner.engine->setFloatCompared (a, false, nullptr, std::min (sx, sy));
    owner.engine->setFloatCompared (b, false, nullptr, std::max (sx, sy));
    return true;
}

bool LoudnessThresholds::writePercentiles (const LoudnessThresholdHandle& h, float lo, float hi)
{
    // Turns two levels into the percentages of the measured distribution that lie below them,
    // since the parameters of this handle hold percentiles while the pane shows levels. The caller
    // has already checked the engine and both parameters.
    auto& engine = *owner.engine;
    if (engine.getOptimizationState() > 4)
        return false;

    float percentiles[2] {};
    {
        const std::lock_guard<std::mutex> lock (engine.getHistogramMutex().historyOnly());
        const auto& set = engine.getHistory().getAnalysisSet();
        // A handle without a channel, or with one the analysis no longer has, uses channel 0.
        const int channel = h.channel < 0 || h.channel >= set.getChannelCount() ? 0 : h.channel;
        const int type = juce::jlimit (0, LOUDNESS_TYPE_COUNT - 1, engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
        const auto& tree = set.slot (channel, static_cast<MeasurementType> (type), 0);
        const auto total = tree.getTotal();
        const auto& counts = tree.getCounts();
        // Without entries there is no percentile, and the division by the total below would fail.
        if (total <= 0 || counts.empty())
            return false;

        // The bin range is confined to the counts that exist, because counts is indexed directly.
        const int first = std::max (set.getFirstBin(), 0);
        const int last = std::min (set.getLastBin(), static_cast<int> (counts.size()) - 1);
        const float values[2] { lo, hi };
        for (int i = 0; i < 2; ++i)
        {
            const auto clamped = juce::jlimit (set.getMinLevel(), set.getUpperLevel(), values[i]);
            // The level's distance from the minimum times the bins per dB, cut to an integer: with
            // a minimum of -70 and 10 bins per dB, -23 falls into bin 470.
            const auto bin = juce::jlimit (first, std::max (first, last),
                                           static_cast<int> ((clamped - set.getMinLevel()) * set.getBinsPerDb()));
            // The bin's own entries count half: a level in the middle of its bin.
            const auto below = static_cast<double> (tree.countUpTo (bin) - tree.countUpTo (first - 1))
                               - 0.5 * static_cast<double> (counts[static_cast<size_t> (bin)]);
            // With 200 entries in total, 90 below the bin and 20 in it, below is 110 - 10 = 100
            // and the percentile becomes 50.
            const auto p = below / static_cast<double> (total);
            percentiles[i] = p < 0.0 ? 0.0f : p > 1.0 ? 100.0f : static_cast<float> (100.0 * p);
        }
    }

    // Written outside the mutex: the parameter listeners may take it themselves.
    return setOrderedPair (h.paramA, h.paramB, std::min (percentiles[0], percentiles[1]),
                           std::max (percentiles[0], percentiles[1]));
}

bool LoudnessThresholds::applyHandleValues (const LoudnessThresholdHandle& h, float a, float b)
{
    // The one place where band values become parameter values, for drags and for most resets. The
    // two values may come in either order; false means that nothing was written.
    const auto lo = std::min (a, b);
    const auto hi = std::max (a, b);

    if (h.type == handleDistributionRange || h.type == handleDistributionLoudnessRange || h.type == handleSourcePercentiles)
    {
        if (owner.processor == nullptr || owner.engine == nullptr || ! hasHostParameter (h.paramA)
            || ! hasHostParameter (h.paramB))
            return false;

        if (h.type == handleDistributionRange)
            return setOrderedPair (h.paramA, h.paramB, lo, hi);
        // Stored as centre and full width: -30 to -20 becomes -25 and 10.
        if (h.type == handleDistributionLoudnessRange)
            return setCentreAndWidth (h.paramA, h.paramB, 0.5f * (lo + hi), hi - lo);
        return writePercentiles (h, lo, hi);
    }

    switch (h.type)
    {
        case handleThreshold: return setParameterValue (h.paramA, 0.5f * (lo + hi));
        case handleThresholdBand: return setCentreAndWidth (h.paramA, h.paramB, 0.5f * (lo + hi), hi - lo);
        case handleSourceRange:
        case handleTargetRange: return setOrderedPair (h.paramA, h.paramB, lo, hi);
        // Here the second parameter is the distance from the centre to an edge, so -30 to -20
        // becomes -25 and 5. resetHandle has to undo the same convention.
        case handleSymmetricTargetRange: return setCentreAndWidth (h.paramA, h.paramB, 0.5f * (lo + hi), 0.5f * (hi - lo));
        case handleLowLevelThreshold:
        case handleSidechainThreshold:
        case handleLimiterThreshold:
        // A band that runs up to the end of the range has its threshold at the low end, any other
        // at the high end.
        case handleLimiterCeiling: return setParameterValue (h.paramA, h.kind == 2 ? lo : hi);
        default: return false;
    }
}

bool LoudnessThresholds::resetHandle (const LoudnessThresholdHandle& h)
{
    auto* engine = owner.engine;
    if (engine == nullptr || owner.processor == nullptr || h.paramA < 0)
        return false;

    switch (h.type)
    {
        case handleDistributionRange:
        case handleDistributionLoudnessRange:
        {
            if (h.paramB < 0)
                return false;
            const int type = juce::jlimit (0, LOUDNESS_TYPE_COUNT - 1, engine->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
            // These two return to the source range of the current loudness type, not to parameter
            // defaults. Going through applyHandleValues stores it as a pair or as centre and
            // width, as the type needs.
            const auto rangeRows = engine->copyRangeRows();
            return applyHandleValues (h, rangeRows.source.minOf (type), rangeRows.source.maxOf (type));
        }
        case handleSourcePercentiles:
            if (h.paramB < 0 || engine->getOptimizationState() > 4 || ! hasHostParameter (h.paramA)
                || ! hasHostParameter (h.paramB))
                return false;
            // Written directly because the defaults are percentages already; applyHandleValues
            // would take them for levels and convert them.
            engine->setFloatCompared (h.paramA, false, nullptr, floatDefault (h.paramA));
            engine->setFloatCompared (h.paramB, false, nullptr, floatDefault (h.paramB));
            return true;
        case handleThreshold:
        case handleLowLevelThreshold:
        case handleSidechainThreshold:
        case handleLimiterThreshold:
        case handleLimiterCeiling:
        {
            // Passing the value twice makes the low end, the high end and the middle equal, so it
            // arrives unchanged whichever of them the type writes.
            const auto v = floatDefault (h.paramA);
            return applyHandleValues (h, v, v);
        }
        case handleThresholdBand:
        {
            if (h.paramB < 0)
                return false;
            // The default width is split around the centre, and applyHandleValues puts the two
            // together again: -25 and 10 pass through as -30 and -20.
            const auto c = floatDefault (h.paramA), w = floatDefault (h.paramB);
            return applyHandleValues (h, c - 0.5f * w, c + 0.5f * w);
        }
        case handleSourceRange:
        case handleTargetRange:
            return h.paramB >= 0 && applyHandleValues (h, floatDefault (h.paramA), floatDefault (h.paramB));
        case handleSymmetricTargetRange:
        {
            if (h.paramB < 0)
                return false;
            // r is already half the band, so it is not halved as it is for the threshold band.
            const auto c = floatDefault (h.paramA), r = floatDefault (h.paramB);
            return applyHandleValues (h, c - r, c + r);
        }
        default:
            return false;
    }
}

//==================================================================================================
// Hover

juce::Rectangle<float> LoudnessThresholds::handleBandRect (const LoudnessThresholdHandle& h, float a, float b) const
{
    // Gives the part of the plot the band covers, which goes with the hover text. Without a valid
    // range there is no position to compute and the rectangle is empty.
    if (! h.rangeValid())
        return {};

    auto lo = std::min (a, b), hi = std::max (a, b);
    // One-sided bands reach to the end of the range whatever their other value says.
    if (h.kind == 1)
        lo = h.rangeMin;
    if (h.kind == 2)
        hi = h.rangeMax;

    const auto fLo = (lo - h.rangeMin) / h.span();
    const auto fHi = (hi - h.rangeMin) / h.span();
    const bool alongY = owner.engine == nullptr || owner.engine->getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION) == 0;

    // A thin band still gets a 6 px rectangle around its middle.
    const auto span = [] (float p1, float p2, float& start, float& extent)
    {
        extent = std::abs (p2 - p1);
        start = std::min (p1, p2);
        if (extent < 6.0f)
        {
            // Moves the start to the middle and back by half of 6: a band from 100 to 102 becomes
            // 98 to 104.
            start += 0.5f * extent - 3.0f;
            extent = 6.0f;
        }
    };

    const juce::Rectangle<float> plot (h.plotX, h.plotY, h.plotW, h.plotH);
    juce::Rectangle<float> band;
    float start = 0.0f, extent = 0.0f;
    if (alongY)
    {
        // y grows downwards, so the low value has the larger coordinate; span sorts the two.
        span (h.plotY + h.plotH - fLo * h.plotH, h.plotY + h.plotH - fHi * h.plotH, start, extent);
        band = { h.plotX, start, h.plotW, extent };
    }
    else
    {
        span (h.plotX + fLo * h.plotW, h.plotX + fHi * h.plotW, start, extent);
        band = { start, h.plotY, extent, h.plotH };
    }

    // Values beyond the range put the band partly or wholly outside the plot, so it is cut to it
    // here. Near the border this can leave less than the 6 pixels from above.
    const auto x1 = std::max (band.getX(), plot.getX()), y1 = std::max (band.getY(), plot.getY());
    const auto x2 = std::min (band.getRight(), plot.getRight()), y2 = std::min (band.getBottom(), plot.getBottom());
    // A negative size means that band and plot do not meet; one that merely touches the border
    // keeps a rectangle of zero thickness.
    if (x2 - x1 < 0.0f || y2 - y1 < 0.0f)
        return {};
    return { x1, y1, x2 - x1, y2 - y1 };
}

juce::String LoudnessThresholds::describeHandle (const LoudnessThresholdHandle& h, float a, float b) const
{
    const auto lo = std::min (a, b), hi = std::max (a, b);
    const int loudnessType = owner.engine != nullptr ? owner.engine->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2) : 0;
    // The handle's own unit comes first, then percent for the percentile types, then the suffix of
    // the current loudness type.
    const juce::String unit = h.unit.isNotEmpty() ? h.unit
                              : isPercentType (h.type) ? juce::String ("%")
                                                       : juce::String (loudnessUnitSuffix (loudnessType));
    const juce::String label = h.label.isNotEmpty() ? h.label : juce::String (defaultLabel (h.type));

    // One-sided bands show only the value that is a threshold, the high one here and the low one
    // below.
    if (h.kind == 1)
        return label + juce::String (hi, 2) + unit;
    if (h.kind != 0)
        return label + juce::String (lo, 2) + unit;

    // A guard band of 10 to 90 without its own label or unit reads "guard band: 10.00% to 90.00%
    // (range: 80.00%)".
    auto text = label + juce::String (lo, 2) + unit + " to " + juce::String (hi, 2) + unit + " (range: "
                + juce::String (hi - lo, 2) + unit + ")";
    // The average goes on a second line of the hover text, and only for this type; the symmetric
    // target range does not get it.
    if (h.type == handleTargetRange)
        text << "\n" << "target average: " << juce::String (0.5f * (lo + hi), 2) << unit;
    return text;
}

void LoudnessThresholds::showHandleHover (const LoudnessThresholdHandle& h, float a, float b, juce::Point<float> at)
{
    // Without a finite position the previous hover text is left as it is.
    if (finite (at))
        owner.setHoverText (describeHandle (h, a, b), at, handleBandRect (h, a, b));
}
