/*
 * Draws a vertical percentile meter with two draggable thresholds, tail (edge 1) and transient
 * (edge 2); edge 0 means none. Snapshots arrive through postSnapshot and wait under a mutex until
 * updateFromSnapshot takes the latest, builds the ribbon rows and repaints if the picture changed.
 * All drawing and hit testing rest on the layout computed in resized and on percentileToRow. Mouse
 * handlers find an edge with edgeAt and write its threshold straight to the engine, so edgeValue
 * can run ahead of the snapshot being shown. Hover text goes to the visualization component
 * through publishHover.
 */
#include "gui/visualization/GuardMeter.h"

#include "engine/Loudness.h"
#include "engine/LoudnessInterfaceManager.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <cmath>
#include <limits>

namespace
{
// Serves as "no pointer" in lastPointer and in hover positions, and as "out of reach" for the
// distances in edgeAt.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float grabDistance = 8.0f;

// False for the infinite point that stands for a pointer outside the meter.
bool finitePoint (juce::Point<float> p) noexcept
{
    return std::isfinite (p.x) && std::isfinite (p.y);
}

enum Derived
{
    c1, c2, c3, c4, c5, c6, c7
};
} // namespace

//==================================================================================================
GuardMeter::GuardMeter (LoudnessInterfaceManager* manager)
    : LoudnessInterfaceObserver ("GuardMeter"), lastPointer (inf, inf)
{
    // Without a manager the meter is still built but is not registered as an observer.
    if (manager != nullptr)
        manager->addObserver (this);

    setOpaque (true);
    setInterceptsMouseClicks (true, false);
    setComponentID ("GuardMeter");
    setTooltip ("Guard meter\nVertical scale: rolling percentile\nCenter ribbon: recent percentile history\n"
                "Bright bead: current percentile\nTop/bottom tints: guarded zones\n"
                "Drag an edge handle to adjust a threshold\nDouble click a handle to reset it");
}

GuardMeter::~GuardMeter()
{
    // The hover text lives in another component and would stay on screen after the meter has gone.
    if (auto* v = visualization())
        v->setHoverText ({}, { inf, inf }, {});
}

LoudnessVisualizationComponent* GuardMeter::visualization() const
{
    return editor != nullptr ? editor->getVisualization() : nullptr;
}

//==================================================================================================
void GuardMeter::postSnapshot (GuardMeterSnapshot&& snapshot)
{
    // Only the latest snapshot is kept: one posted before the previous was fetched replaces it.
    // The mutex guards just pending and snapshotPending, so the other members must stay with the
    // thread that updates and paints.
    const std::lock_guard<std::mutex> lock (meterMutex);
    pending = std::move (snapshot);
    snapshotPending = true;
}

bool GuardMeter::updateFromSnapshot()
{
    // The snapshot is moved out under the lock and processed after it is released, so a poster
    // never waits for the ribbon to be built. The result tells whether anything visible changed.
    GuardMeterSnapshot next;
    {
        const std::lock_guard<std::mutex> lock (meterMutex);
        if (! snapshotPending)
            return false;
        snapshotPending = false;
        next = std::move (pending);
    }

    // The new rows go into the spare vector, so the shown ones remain intact for the comparison
    // and for the case that nothing changed.
    buildColumns (next, spareColumns);

    if (next.drawsLike (current) && ribbonsMatch (spareColumns, shownColumns))
        return false;

    current = std::move (next);
    takeColumns();

    // The thresholds may have moved under a resting pointer, so the edge, cursor and text are
    // worked out again from the last position.
    if (current.valid && (dragging || finitePoint (lastPointer)))
        updateHover (lastPointer);
    else if (current.valid)
        hoveredEdge = 0;
    else
    {
        hoveredEdge = 0;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        publishHover (0, lastPointer);
    }

    repaint();
    return true;
}

void GuardMeter::takeColumns()
{
    // The new image in the spare vector becomes the shown one; the old shown one is kept for
    // the next build.
    std::swap (rotatingColumns, shownColumns);
    // With the new image B in spare, the old image A in shown and a third vector R in rotating,
    // the three swaps end with B shown, A spare and R back in rotating. Only the buffers change
    // hands; no elements are copied.
    std::swap (shownColumns, spareColumns);
    std::swap (spareColumns, rotatingColumns);
}

void GuardMeter::buildColumns (const GuardMeterSnapshot& snapshot, std::vector<GuardMeterColumn>& columns) const
{
    // One entry per pixel row of the ribbon, with entry 0 standing for percentile 0 at the bottom;
    // drawRibbon turns the order round.
    const int rows = std::max (layout.ribbonInt.getHeight(), 0);
    columns.assign (static_cast<size_t> (rows), GuardMeterColumn {});

    if (! snapshot.valid || snapshot.history.empty() || rows <= 0)
        return;

    const auto n = snapshot.history.size();
    // Intensity rises evenly from 0 for the first history value to 1 for the last: five values get
    // 0, 0.25, 0.5, 0.75 and 1. A single value gets 0, which drawRibbon skips.
    const float step = n > 1 ? 1.0f / static_cast<float> (n - 1) : 0.0f;
    int previous = -1;

    for (size_t i = 0; i < n; ++i)
    {
        const float v = snapshot.history[i];
        if (! std::isfinite (v))
        {
            // A value that is not finite breaks the trace, so the next finite one starts afresh
            // instead of being joined across the gap.
            previous = -1;
            continue;
        }

        // Adding 0.5 before the cast rounds to the nearest row: with 201 rows, percentile 50 gives
        // 100.5 and so row 100. The clamp keeps the index within the vector.
        const int row = static_cast<int> (juce::jlimit (0.0f, 100.0f, v) * static_cast<float> (rows - 1) * 0.01f + 0.5f);
        const int from = previous >= 0 ? std::min (previous, row) : row;
        const int to = previous >= 0 ? std::max (previous, row) : row;
        const float intensity = static_cast<float> (i) * step;

        // All rows between two successive values are filled, so a jump leaves no holes. Where the
        // trace crosses a row again, the later and therefore stronger intensity stays.
        for (int r = from; r <= to; ++r)
        {
            auto& column = columns[static_cast<size_t> (r)];
            column.set = true;
            column.intensity = std::max (column.intensity, intensity);
        }
        previous = row;
    }
}

//==================================================================================================
GuardMeter::Layout GuardMeter::computeLayout (juce::Rectangle<int> bounds)
{
    Layout l;
    const auto x = static_cast<float> (bounds.getX());
    const auto y = static_cast<float> (bounds.getY());
    const auto w = static_cast<float> (bounds.getWidth());
    const auto h = static_cast<float> (bounds.getHeight());

    l.outer = { x + 4.0f, y + 5.0f, std::max (w - 8.0f, 0.0f), std::max (h - 10.0f, 0.0f) };
    // In a smaller component inner keeps its default empty rectangle, at which paint and edgeAt
    // give up early.
    if (l.outer.getWidth() >= 8.0f && l.outer.getHeight() >= 16.0f)
        l.inner = l.outer.reduced (1.5f);

    const auto& in = l.inner;
    l.innerInt = { juce::roundToInt (in.getX()), juce::roundToInt (in.getY()), juce::roundToInt (in.getWidth()),
                   juce::roundToInt (in.getHeight()) };

    const float W = in.getWidth();
    // Below a width of about 13.9 the upper bound 0.18 * W + 2 drops under the minimum of 4.5, so
    // the minimum is chosen before the two bounds can cross. For W = 20 the bounds leave min (6.6,
    // 5.6) = 5.6.
    if (W > 0.0f)
        l.handleSize = 0.18f * W + 2.0f < 4.5f ? 4.5f : std::min (std::max (0.33f * W, 4.5f), 0.18f * W + 2.0f);

    const float margin = std::min (0.08f * W + 0.5f, 2.5f) + l.handleSize;
    float ribbonWidth = W - 2.0f * margin;
    float ribbonX = in.getX() + margin;
    // If the room left between the handles is too narrow, the ribbon takes a share of the full
    // width and is centred over them. For W = 20 the margin is 2.1 + 5.6 = 7.7, which leaves 4.6,
    // so the ribbon becomes 6.8 wide.
    if (ribbonWidth < 5.0f)
    {
        ribbonWidth = std::max (0.34f * W, 4.0f);
        ribbonX = in.getX() + (W - ribbonWidth) * 0.5f;
    }
    l.ribbon = { ribbonX, in.getY() + 1.0f, ribbonWidth, std::max (in.getHeight() - 2.0f, 0.0f) };
    l.ribbonInt = { juce::roundToInt (l.ribbon.getX()), juce::roundToInt (l.ribbon.getY()),
                    juce::roundToInt (l.ribbon.getWidth()), juce::roundToInt (l.ribbon.getHeight()) };
    l.ribbonFrame = { l.ribbon.getX() - 1.0f, l.ribbon.getY() + 2.0f, l.ribbon.getWidth() + 2.0f,
                      std::max (l.ribbon.getHeight() - 4.0f, 0.0f) };

    l.stripWidth = juce::jlimit (2.0f, 4.0f, 0.1f * W + 0.5f);
    l.corner = 0.34f * std::min (l.outer.getWidth(), l.outer.getHeight());
    l.clip.addRoundedRectangle (in, std::max (l.corner - 1.5f, 2.0f));

    l.top = static_cast<int> (in.getY());
    l.bottom = static_cast<int> (in.getY() + in.getHeight() - 1.0f);
    // One less than the height, because 0 and 100 percent both lie on pixel rows: 201 rows span
    // 200 steps, or 2 pixels per percent.
    l.pixelsPerPercent = (in.getHeight() - 1.0f) * 0.01f;

    l.beadInset = std::min (0.1f * l.ribbon.getWidth(), 1.5f);
    l.beadRadius = juce::jlimit (2.5f, 4.0f, 0.085f * l.outer.getWidth() + 1.2f);
    l.handleLength = juce::jlimit (5.0f, 9.0f, 1.5f + l.handleSize);
    l.handleHalfHeight = juce::jlimit (4.0f, 7.0f, 0.12f * l.outer.getWidth() + 2.5f);
    return l;
}

int GuardMeter::percentileToRow (float percentile) const noexcept
{
    // The percentile must be finite, since casting NaN to int is undefined; callers test this
    // first. In a component 214 high, inner is 201 high, top is 6 and bottom 206, so 25 percent
    // gives an offset of 50 and row 156.
    const auto offset = static_cast<int> (juce::jlimit (0.0f, 100.0f, percentile) * layout.pixelsPerPercent + 0.5f);
    // With an empty layout bottom can lie above top; the inner max keeps the limits in order.
    return juce::jlimit (layout.top, std::max (layout.top, layout.bottom), layout.bottom - offset);
}

void GuardMeter::resized()
{
    layout = computeLayout (getLocalBounds());
    // The number of ribbon rows follows the height, so the rows are built again from the snapshot
    // already shown.
    buildColumns (current, spareColumns);

    if (! ribbonsMatch (spareColumns, shownColumns))
    {
        takeColumns();
        repaint();
    }

    if (finitePoint (lastPointer) || dragging)
        updateHover (lastPointer);
    else
    {
        hoveredEdge = 0;
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
}

//==================================================================================================
void GuardMeter::updateColours()
{
    if (lookAndFeelManager == nullptr)
        return;

    const std::array<juce::Colour, 4> now { lookAndFeelManager->colourFor (0), lookAndFeelManager->colourFor (1),
                                            lookAndFeelManager->colourFor (2), lookAndFeelManager->colourFor (3) };
    // The mixing below is repeated only when one of the four source colours has changed. paint
    // calls this each time, so a new theme shows with the next repaint.
    if (coloursValid && now == roles)
        return;

    roles = now;
    coloursValid = true;
    const auto& [S, N, T, O] = roles;
    derived[c1] = T.interpolatedWith (O, 0.22f).withAlpha (0.96f);
    derived[c2] = N.interpolatedWith (O, 0.08f).withAlpha (0.97f);
    derived[c3] = O.interpolatedWith (N, 0.62f);
    derived[c4] = derived[c1].interpolatedWith (O, 0.30f);
    derived[c5] = N.contrasting (0.38f).withAlpha (0.24f);
    derived[c6] = S.interpolatedWith (O, 0.45f).withAlpha (0.96f);
    derived[c7] = O.interpolatedWith (S, 0.35f).withAlpha (0.74f);
}

void GuardMeter::paint (juce::Graphics& g)
{
    if (getWidth() <= 2 || getHeight() <= 2 || layout.innerInt.getWidth() < 1 || layout.innerInt.getHeight() < 1)
        return;

    updateColours();
    // Until a look and feel manager has supplied colours once, there is nothing valid to draw
    // with.
    if (! coloursValid)
        return;

    const auto& [S, N, T, O] = roles;
    const auto& in = layout.inner;
    const auto& outer = layout.outer;
    const auto& snapshot = current;

    g.fillAll (N);

    // The pulse follows the size of the last percentile change and saturates at 3 points: a change
    // of 0.75 gives sqrt (0.25) = 0.5. It raises the opacity of the engaged parts below.
    const float pulse = std::sqrt (std::min (std::abs (snapshot.currentPercentile - snapshot.previousPercentile) / 3.0f, 1.0f));
    const bool tailOn = snapshot.tailEnabled && snapshot.tailEngaged;
    const bool transientOn = snapshot.transientEnabled && snapshot.transientEngaged;
    // The stronger frame needs an enabled and engaged side as well as a guard that is acting;
    // engagement alone only lights up the zones and handles.
    const bool emphasis = (tailOn || transientOn) && snapshot.guardActing;

    g.setColour (derived[c2]);
    g.fillRoundedRectangle (outer, layout.corner);

    g.setColour (emphasis ? derived[c4].withAlpha (0.82f + 0.14f * pulse) : derived[c3].withAlpha (0.58f));
    g.drawRoundedRectangle ({ outer.getX() + 0.5f, outer.getY() + 0.5f, std::max (outer.getWidth() - 1.0f, 0.0f),
                              std::max (outer.getHeight() - 1.0f, 0.0f) },
                            std::max (layout.corner - 0.5f, 2.0f), emphasis ? 1.5f : 1.0f);

    const int activeEdge = dragging ? draggedEdge : hoveredEdge;

    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (layout.clip);

        g.setColour (O.interpolatedWith (N, 0.82f).withAlpha (0.2f));
        g.fillRoundedRectangle (layout.ribbonFrame, std::min (0.48f * layout.ribbonFrame.getWidth(), 8.0f));

        // Non-finite thresholds have no row: their zones are left out.
        if (snapshot.tailEnabled && std::isfinite (snapshot.tailThreshold))
        {
            const auto y = static_cast<float> (percentileToRow (snapshot.tailThreshold));
            // The tail zone reaches from its threshold down to the lower edge, with its strip
            // along the left side, where the tail handle sits.
            const auto height = in.getY() + in.getHeight() - y;
            if (in.getWidth() > 0.0f && height > 0.0f)
            {
                g.setColour (derived[c1].darker (0.12f).withAlpha (tailOn ? 0.16f + 0.18f * pulse : 0.07f));
                g.fillRect (juce::Rectangle<float> (in.getX(), y, in.getWidth(), height));
                if (tailOn && layout.stripWidth > 0.0f)
                {
                    g.setColour (derived[c1].withAlpha (0.40f + 0.30f * pulse));
                    g.fillRect (juce::Rectangle<float> (in.getX(), y, layout.stripWidth, height));
                }
            }
        }

        if (snapshot.transientEnabled && std::isfinite (snapshot.transientThreshold))
        {
            const auto y = static_cast<float> (percentileToRow (snapshot.transientThreshold));
            // The transient zone reaches from the upper edge down to its threshold, and the added
            // 1 includes the threshold's own row. Its strip runs along the right side.
            const auto height = y - static_cast<float> (layout.top) + 1.0f;
            if (in.getWidth() > 0.0f && height > 0.0f)
            {
                g.setColour (derived[c1].brighter (0.05f).withAlpha (transientOn ? 0.16f + 0.18f * pulse : 0.07f));
                g.fillRect (juce::Rectangle<float> (in.getX(), in.getY(), in.getWidth(), height));
                if (transientOn && layout.stripWidth > 0.0f)
                {
                    g.setColour (derived[c1].withAlpha (0.40f + 0.30f * pulse));
                    g.fillRect (juce::Rectangle<float> (in.getRight() - layout.stripWidth, in.getY(), layout.stripWidth, height));
                }
            }
        }

        g.setColour (derived[c5]);
        g.drawHorizontalLine (percentileToRow (50.0f), in.getX() + 0.35f, in.getRight() - 0.35f);

        drawRibbon (g);

        if (activeEdge != 0)
        {
            // The line takes the live value from edgeValue, while the zones use the snapshot, so
            // during a drag it can already stand at the new threshold before the next snapshot
            // arrives.
            const auto value = edgeValue (activeEdge);
            if (std::isfinite (value))
            {
                g.setColour (derived[c1].withAlpha (dragging ? 0.28f : 0.16f));
                g.drawHorizontalLine (percentileToRow (juce::jlimit (0.0f, 100.0f, value)), in.getX() + 2.0f, in.getRight() - 2.0f);
            }
        }

        if (snapshot.beadVisible && std::isfinite (snapshot.beadPercentile))
        {
            const auto y = static_cast<float> (percentileToRow (snapshot.beadPercentile));
            const auto& ribbon = layout.ribbon;
            const auto cx = ribbon.getX() + ribbon.getWidth() * 0.5f;
            const auto r = layout.beadRadius;
            // The bead is layered from back to front: line, faint halo one pixel wider, solid
            // disc, then the rim.
            g.setColour (derived[c6].withAlpha (0.52f));
            g.drawLine (ribbon.getX() + layout.beadInset, y, ribbon.getRight() - layout.beadInset, y);
            g.setColour (derived[c6].withAlpha (0.22f));
            g.fillEllipse (cx - r - 1.0f, y - r - 1.0f, 2.0f * (r + 1.0f), 2.0f * (r + 1.0f));
            g.setColour (derived[c6]);
            g.fillEllipse (cx - r, y - r, 2.0f * r, 2.0f * r);
            g.setColour (N.withAlpha (0.9f));
            g.drawEllipse (cx - r, y - r, 2.0f * r, 2.0f * r, 1.0f);
        }
    }

    // The handles are drawn after the clip has been restored, because their bars begin outside the
    // inner area and would be cut off.
    if (snapshot.tailEnabled)
        drawHandle (g, 1, activeEdge, tailOn, pulse);
    if (snapshot.transientEnabled)
        drawHandle (g, 2, activeEdge, transientOn, pulse);
}

void GuardMeter::drawRibbon (juce::Graphics& g) const
{
    const auto& r = layout.ribbonInt;
    if (r.getWidth() <= 0 || r.getHeight() <= 0)
        return;

    const auto colour = derived[c7];
    const auto w = static_cast<float> (r.getWidth());
    const int ribbonBottom = r.getY() + r.getHeight() - 1;

    for (size_t j = 0; j < shownColumns.size(); ++j)
    {
        const auto& column = shownColumns[j];
        const float v = column.intensity;
        if (! column.set || v <= 0.0f)
            continue;

        // Cubing makes older parts of the trace fade quickly while the width shrinks more slowly:
        // an intensity of 0.5 keeps an eighth of the opacity but 0.35 + 0.325 = 0.675 of the
        // width.
        const auto alpha = static_cast<juce::uint8> (v * v * v * colour.getFloatAlpha() * 255.0f);
        g.setColour (juce::Colour (colour.getRed(), colour.getGreen(), colour.getBlue(), alpha));
        const float width = 0.35f * w + 0.65f * w * v;
        const float left = static_cast<float> (r.getX()) + (w - width) * 0.5f;
        // Entry 0 lands on the lowest row, so higher percentiles are drawn further up.
        g.drawHorizontalLine (ribbonBottom - static_cast<int> (j), left, left + width);
    }
}

void GuardMeter::drawHandle (juce::Graphics& g, int edge, int activeEdge, bool on, float pulse) const
{
    const auto& in = layout.inner;
    const auto& outer = layout.outer;
    const auto threshold = edge == 1 ? current.tailThreshold : current.transientThreshold;
    if (! std::isfinite (threshold))
        return;

    const auto y = static_cast<float> (percentileToRow (threshold));
    const float t = activeEdge == edge || draggedEdge == edge ? 3.0f : 2.0f;
    const float L = layout.handleLength;
    const float k = layout.handleHalfHeight;

    // The bar runs from just inside the outer frame to the base of the triangle, whose tip points
    // outwards. On the right x1 is smaller than x0, hence the min and abs in the rectangle below.
    const float x0 = edge == 1 ? outer.getX() + 1.25f : outer.getRight() - 1.25f;
    const float x1 = edge == 1 ? in.getX() + L : x0 - L;
    const float tip = edge == 1 ? in.getX() + 1.25f : in.getRight() - 1.25f;
    const float base = x1;

    const juce::Rectangle<float> bar (std::min (x0, x1), y - t * 0.5f, std::abs (x1 - x0), t);
    const juce::Rectangle<float> glowBar (bar.getX() - 0.5f, bar.getY() - 1.0f, std::max (bar.getWidth() + 1.0f, 0.0f),
                                          std::max (bar.getHeight() + 2.0f, 0.0f));
    juce::Path triangle;
    triangle.addTriangle (tip, y, base, y - k, base, y + k);

    float glow = 0.08f, solid = 0.46f;
    // An engaged guard takes precedence over hovering, so a handle that is already lit does not
    // dim under the pointer.
    if (on)
    {
        glow = 0.28f + 0.22f * pulse;
        solid = 0.92f;
    }
    else if (activeEdge == edge)
    {
        glow = 0.16f;
        solid = 0.76f;
    }

    g.setColour (derived[c1].withAlpha (glow));
    g.fillRoundedRectangle (glowBar, 1.2f);
    g.setColour (derived[c1].withAlpha (solid));
    g.fillRoundedRectangle (bar, 1.0f);
    g.fillPath (triangle);
}

//==================================================================================================
int GuardMeter::parameterOfEdge (int edge) noexcept
{
    // Any other edge yields -1, which hostParameter turns into a null pointer and edgeValue into
    // NaN.
    return edge == 1 ? PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE : edge == 2 ? PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE : -1;
}

juce::RangedAudioParameter* GuardMeter::hostParameter (int floatIndex) const
{
    if (floatIndex < 0 || floatIndex >= PLUGIN_PARAM_FLOAT_COUNT)
        return nullptr;
    // A lookup function, when set, replaces the processor as the source of host parameters.
    if (hostLookup)
        return hostLookup (floatIndex);
    return processor != nullptr ? processor->getHostFloatParameter (floatIndex) : nullptr;
}

float GuardMeter::edgeValue (int edge) const
{
    const int index = parameterOfEdge (edge);
    if (index < 0)
        return std::numeric_limits<float>::quiet_NaN();
    // The engine's current value is preferred; the snapshot only fills in when there is no engine.
    if (engine != nullptr)
        return engine->getFloat (index);
    return edge == 1 ? current.tailThreshold : current.transientThreshold;
}

int GuardMeter::edgeAt (juce::Point<float> p) const
{
    const auto& outer = layout.outer;
    const auto& in = layout.inner;

    // Without an engine and a processor writeThreshold would refuse the change, so no edge is
    // offered for grabbing either.
    if (layout.innerInt.isEmpty() || engine == nullptr || processor == nullptr
        || ! outer.expanded (2.0f, 8.0f).contains (p))
        return 0;

    // Mode 1 offers the tail edge, mode 2 the transient edge and mode 3 both. An edge that is not
    // offered keeps an infinite distance and never counts as near.
    const int mode = engine->getInt (PLUGIN_PARAM_INT_GUARD_MODE);
    float dT = inf, dR = inf;

    // A threshold without a finite value has no row to grab.
    if (hostParameter (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE) != nullptr && (mode == 1 || mode == 3))
        if (const auto v = edgeValue (1); std::isfinite (v))
            dT = std::abs (p.y - static_cast<float> (percentileToRow (v)));

    if (hostParameter (PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE) != nullptr && (mode == 2 || mode == 3))
        if (const auto v = edgeValue (2); std::isfinite (v))
            dR = std::abs (p.y - static_cast<float> (percentileToRow (juce::jlimit (0.0f, 100.0f, v))));

    const bool tailNear = dT <= grabDistance;
    const bool transientNear = dR <= grabDistance;
    if (! tailNear && ! transientNear)
        return 0;

    // The handle zones lie at the left for tail and at the right for transient, and they can
    // overlap in a narrow meter.
    const float zone = 3.0f + layout.handleSize;
    const bool inRows = p.y >= in.getY() - grabDistance && p.y < in.getBottom() + grabDistance;
    const bool inLeft = inRows && p.x >= outer.getX() - 1.0f && p.x < outer.getX() - 1.0f + zone;
    const bool inRight = inRows && p.x >= outer.getRight() - zone + 1.0f && p.x < outer.getRight() + 1.0f;

    // Within a handle's own zone that handle wins, unless the zones overlap and the other edge is
    // nearer by more than half a pixel: dR = 2 against dT = 3 gives 2.5 < 3 and picks the
    // transient edge.
    if (inLeft && tailNear)
        return inRight && transientNear && dR + 0.5f < dT ? 2 : 1;
    if (inRight && transientNear)
        return inLeft && tailNear && dT + 0.5f < dR ? 1 : 2;

    // Away from its handle a threshold can still be grabbed along its row. If both are near, the
    // closer one wins, and within half a pixel of each other the half of the meter under the
    // pointer decides.
    if (tailNear != transientNear)
        return tailNear ? 1 : 2;
    if (dT + 0.5f < dR)
        return 1;
    if (dR + 0.5f < dT)
        return 2;
    return p.x < in.getX() + in.getWidth() * 0.5f ? 1 : 2;
}

bool GuardMeter::writeThreshold (int edge, bool toDefault, float value)
{
    const int index = parameterOfEdge (edge);
    auto* parameter = hostParameter (index);
    if (engine == nullptr || processor == nullptr || parameter == nullptr)
        return false;

    const auto& range = parameter->getNormalisableRange();
    // The host parameter keeps its default normalised to 0..1, so it is converted to the
    // threshold's own range first.
    if (toDefault)
        value = range.convertFrom0to1 (parameter->getDefaultValue());

    // The value is clamped before snapping, so a drag beyond the end of the scale settles on the
    // range limit. True means that the value was handed to the engine, not that it differed from
    // the old one.
    const auto v = range.snapToLegalValue (juce::jlimit (range.start, range.end, value));
    engine->setFloatCompared (index, false, nullptr, v);
    return true;
}

bool GuardMeter::setThreshold (int edge, float value)
{
    return writeThreshold (edge, false, value);
}

bool GuardMeter::resetThreshold (int edge)
{
    // The 0 is a placeholder, as writeThreshold replaces it with the default.
    return writeThreshold (edge, true, 0.0f);
}

juce::String GuardMeter::describeEdge (int edge) const
{
    if (edge == 1)
        return "tail threshold: " + juce::String (edgeValue (1), 2) + "%";
    if (edge == 2)
        return "transient threshold: " + juce::String (edgeValue (2), 2) + "%";
    return {};
}

void GuardMeter::publishHover (int edge, juce::Point<float> p)
{
    auto* v = visualization();
    if (v == nullptr)
        return;

    // Empty text at an infinite position takes the hover text down.
    if (edge == 0 || ! finitePoint (p))
    {
        v->setHoverText ({}, { inf, inf }, {});
        return;
    }

    const juce::Point<int> at (static_cast<int> (p.x), static_cast<int> (p.y));
    // The visualization component needs its own coordinates, so both the pointer and the meter's
    // bounds are converted before they are passed on.
    v->setHoverText (describeEdge (edge), v->getLocalPoint (this, at).toFloat(),
                     v->getLocalArea (this, getLocalBounds()).toFloat());
}

void GuardMeter::updateHover (juce::Point<float> p)
{
    // During a drag the grabbed edge stays active wherever the pointer goes; otherwise the
    // position decides.
    const int edge = dragging ? draggedEdge : finitePoint (p) ? edgeAt (p) : 0;
    hoveredEdge = edge;
    setMouseCursor (edge != 0 ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    publishHover (edge, p);
}

//==================================================================================================
void GuardMeter::clearDrag() noexcept
{
    dragging = false;
    // drawHandle tests draggedEdge without looking at dragging, so leaving it set would keep that
    // handle drawn thick.
    draggedEdge = 0;
    pressPosition = {};
    pressValue = 0.0f;
}

int GuardMeter::pressedEdge (const juce::MouseEvent& e)
{
    // The position is recorded whichever button is down, but only the left button can grab an
    // edge.
    lastPointer = e.position;
    return e.mods.isLeftButtonDown() ? edgeAt (e.position) : 0;
}

void GuardMeter::mouseDown (const juce::MouseEvent& e)
{
    const int edge = pressedEdge (e);
    if (edge == 0)
        return;

    dragging = true;
    draggedEdge = edge;
    pressPosition = e.position;
    // The value at the press is the base for the whole drag, so grabbing a handle a few pixels off
    // its row does not make the threshold jump.
    pressValue = edgeValue (edge);
    updateHover (e.position);
}

void GuardMeter::mouseDrag (const juce::MouseEvent& e)
{
    lastPointer = e.position;
    if (! dragging || draggedEdge == 0 || layout.inner.isEmpty())
        return;

    // Upward movement raises the threshold: with an inner height of 200, moving up 10 pixels adds
    // 5 percent. Measuring from the press instead of the last event keeps rounding and clamping
    // from adding up.
    setThreshold (draggedEdge, pressValue + (pressPosition.y - e.position.y) * 100.0f / layout.inner.getHeight());
    updateHover (e.position);
}

void GuardMeter::mouseUp (const juce::MouseEvent& e)
{
    lastPointer = e.position;
    // The drag must end first, or updateHover would go on reporting the released edge instead of
    // the one under the pointer.
    clearDrag();
    updateHover (e.position);
}

void GuardMeter::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int edge = pressedEdge (e);
    if (edge == 0)
        return;

    // Ending any drag before the reset keeps a further mouseDrag from overwriting the default with
    // a value based on pressValue.
    clearDrag();
    resetThreshold (edge);
    updateHover (e.position);
}

void GuardMeter::mouseMove (const juce::MouseEvent& e)
{
    lastPointer = e.position;
    updateHover (e.position);
}

void GuardMeter::mouseExit (const juce::MouseEvent&)
{
    // A drag may leave the component and continue; the grabbed edge and its text stay until the
    // button is released.
    if (dragging)
        return;

    hoveredEdge = 0;
    // With the position back at infinity, later snapshots and resizes no longer look for an edge
    // under a pointer that has left.
    lastPointer = { inf, inf };
    setMouseCursor (juce::MouseCursor::NormalCursor);
    publishHover (0, lastPointer);
}
