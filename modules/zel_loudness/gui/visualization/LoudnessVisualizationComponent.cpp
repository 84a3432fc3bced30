// The visualisation's life, events and layout: construction and the interface set it follows,
// the mouse and timer, the visual area, the status and hover texts, the thresholds' opacity and
// the hover hit tests.

#include "gui/visualization/LoudnessVisualizationComponent.h"

#include "audiofile/LoudnessAudioFile.h"
#include "dsp/MeasurementType.h"
#include "engine/Loudness.h"
#include "engine/LoudnessNotice.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/visualization/LoudnessVisualizationComponentViews.h"
#include "gui/visualization/LoudnessVisualizationMath.h"
#include "params/PluginParameterIndex.h"
#include "settings/PluginUiScale.h"
#include "util/PluginCaptureMode.h"

#include <cmath>

using LoudnessVisualizationMath::finite;
using LoudnessVisualizationMath::inf;
using LoudnessVisualizationMath::smoothstep;

//==================================================================================================
LoudnessVisualizationComponent::LoudnessVisualizationComponent (LoudnessAudioProcessorEditor* editor)
    : LoudnessInterfaceObserver ("LoudnessVisualizationComponent"),
      ownerEditor (editor),
      thresholds (*this),
      thresholdOverlay (this),
      meter (editor),
      laneRanges ([this] { return engine != nullptr ? engine->nowMs() : 0.0; }),
      pointer (inf, inf),
      crosshair (inf, inf)
{
    // Infinity marks a position that is not set. The pointer starts that way too, so no hover test
    // succeeds before a position has been given.
    defaultAnchor = hoverAnchor = frontAnchor = { inf, inf };
    laneRanges.setTickStep ([this] (float low, float high) { return axes.axisTickStep (low, high); });

    ownerEditor->addObserver (this);
    setOpaque (true);
    setComponentID ("LoudnessVisualizationComponent");
    // The newest visualisation of an editor is the one it shows: a creator replacing its own
    // builds the new one before it deletes the old.
    ownerEditor->setVisualization (this);
    ownerEditor->addRenderer (this);

    // In front of the views, taking the mouse only over a handle.
    thresholdOverlay.setInterceptsMouseClicks (true, true);
    thresholdOverlay.setComponentID ("LoudnessThresholdOverlay");
    thresholdOverlay.onHitTest = [this] (juce::Point<float> p)
    {
        LoudnessThresholdHandle handle;
        int part = 0;
        return thresholds.pickHandle (p, handle, part);
    };
    thresholdOverlay.onMouseDown = [this] (const juce::MouseEvent& e) { thresholds.mouseDown (e); };
    thresholdOverlay.onMouseDrag = [this] (const juce::MouseEvent& e) { thresholds.mouseDrag (e); };
    thresholdOverlay.onMouseUp = [this] (const juce::MouseEvent& e) { thresholds.mouseUp (e); };
    thresholdOverlay.onMouseDoubleClick = [this] (const juce::MouseEvent& e) { thresholds.mouseDoubleClick (e); };
    thresholdOverlay.onMouseMove = [this] (const juce::MouseEvent& e)
    {
        thresholds.mouseMove (e);
        // The overlay is the component under the mouse here, so it takes over this component's
        // cursor once the thresholds have handled the move.
        thresholdOverlay.setMouseCursor (getMouseCursor());
    };
    thresholdOverlay.onMouseExit = [this] (const juce::MouseEvent&)
    {
        thresholds.mouseExit();
        thresholdOverlay.setMouseCursor (juce::MouseCursor::NormalCursor);
    };
    addAndMakeVisible (thresholdOverlay, -1);
    thresholdOverlay.toFront (false);

    startTimerHz (60);
    updateTextMetrics();
}

LoudnessVisualizationComponent::~LoudnessVisualizationComponent()
{
    stopTimer();
    ownerEditor->clearVisualization (this);
    // The frame holds the renderer list's mutex while it draws, so no frame uses this any more.
    ownerEditor->removeRenderer (this);
    ownerEditor->removeObserver (this);

    // The cache image holds GL objects of the editor's context: they go on its render thread.
    // The context keeps a texture of the cache image, released with it: on its render thread.
    if (layerImage.isValid() && ownerEditor->getOpenGLContext().isAttached())
        ownerEditor->getOpenGLContext().executeOnGLThread ([image = std::move (layerImage)] (juce::OpenGLContext&) mutable
                                                           { image = {}; },
                                                           false);
}

//==================================================================================================
void LoudnessVisualizationComponent::interfacesChanging()
{
    // An engine that went with its target took its listener list along.
    if (engine != nullptr && ! isGoneEngine (engine))
        engine->removeListener (this);
}

void LoudnessVisualizationComponent::interfacesChanged()
{
    if (engine != nullptr)
    {
        engine->addListener (this);
        // The present layout is applied at once, so the channel names fit the new engine without
        // waiting for it to report a change.
        channelSetChanged (engine->getChannelSet());
    }
}

void LoudnessVisualizationComponent::managerDetached (LoudnessInterfaceManager*)
{
    // Detaching needs the same clean-up as a change of interfaces: the listener registration has
    // to go before the engine does.
    interfacesChanging();
}

//==================================================================================================
void LoudnessVisualizationComponent::resized()
{
    // The cached axes image was drawn for the old size, so it has to be drawn again.
    layerValid = false;
    editorOffset = ownerEditor->getLocalPoint (this, juce::Point<int>());
    thresholdOverlay.setBounds (getLocalBounds());
}

// The same operations as the overlay's, for the events that reach the visualisation itself.
void LoudnessVisualizationComponent::mouseDown (const juce::MouseEvent& e) { thresholds.mouseDown (e); }
void LoudnessVisualizationComponent::mouseDrag (const juce::MouseEvent& e) { thresholds.mouseDrag (e); }
void LoudnessVisualizationComponent::mouseUp (const juce::MouseEvent& e) { thresholds.mouseUp (e); }
void LoudnessVisualizationComponent::mouseMove (const juce::MouseEvent& e) { thresholds.mouseMove (e); }
void LoudnessVisualizationComponent::mouseDoubleClick (const juce::MouseEvent& e) { thresholds.mouseDoubleClick (e); }
void LoudnessVisualizationComponent::mouseExit (const juce::MouseEvent&) { thresholds.mouseExit(); }

void LoudnessVisualizationComponent::resetHistoryPeaks()
{
    if (engine == nullptr)
        return;

    const std::lock_guard<std::mutex> lock (engine->getHistogramMutex().historyOnly());
    engine->getHistory().resetExtremes();
}

bool LoudnessVisualizationComponent::thresholdsEditable()
{
    if (engine == nullptr)
        return false;

    // Without an audio file the state passed on is 0, so the layout's rule gets a value in either
    // case.
    const auto fileState = audioFile != nullptr ? static_cast<int> (audioFile->getState()) : 0;
    return LoudnessAxisLayout::thresholdsEditable (engine->getBool (PLUGIN_PARAM_BOOL_MILK_MODE), fileState,
                                                   engine->getOptimizationState(),
                                                   engine->getBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS),
                                                   engine->getActivity(), engine->nowMs());
}

void LoudnessVisualizationComponent::handMeterValues()
{
    if (engine == nullptr)
        return;

    meter.handOver ({ engine->getOutputPeakDb(), engine->getOutputPeakHoldDb(), engine->getLimiterCeilingDb(),
                      engine->getLastGainDb(), engine->getPublishedMaximum() });
}

void LoudnessVisualizationComponent::timerCallback()
{
    // The values are handed over before the refresh, so each tick shows the ones just read.
    // Without an engine nothing is handed over, but the meter still refreshes and a frame is still
    // requested.
    handMeterValues();
    meter.refresh();
    ownerEditor->getOpenGLContext().triggerRepaint();
}

juce::Rectangle<float> LoudnessVisualizationComponent::renderTargetSize() const
{
    return { 0.0f, 0.0f, static_cast<float> (ownerEditor->getRenderTargetWidth()),
             static_cast<float> (ownerEditor->getRenderTargetHeight()) };
}

// Stores the rectangle in component pixels, then scales it to the render target for the editor. A
// component 800 wide on a target 1600 wide gives sx = 2, so a rectangle at x = 50 starts at 100 in
// the viewport.
void LoudnessVisualizationComponent::setVisualRect (juce::Point<float> origin, juce::Point<float> size)
{
    visualRect = { origin.x, origin.y, size.x, size.y };
    layerValid = false;
    editorOffset = ownerEditor->getLocalPoint (this, juce::Point<int>());

    const auto target = renderTargetSize();
    // The rectangle above is kept in any case; only the viewport depends on these checks. The size
    // checks also keep the divisions below from dividing by zero.
    if (! isCurrentVisualization() || getWidth() <= 0 || getHeight() <= 0 || target.isEmpty())
        return;

    const auto sx = target.getWidth() / static_cast<float> (getWidth());
    const auto sy = target.getHeight() / static_cast<float> (getHeight());
    const juce::Rectangle<float> viewport (visualRect.getX() * sx, visualRect.getY() * sy, visualRect.getWidth() * sx,
                                           visualRect.getHeight() * sy);
    // The last argument is true only if the viewport differs from the one the editor holds, which
    // is read before the call is made.
    ownerEditor->setVisualizationViewport (viewport, viewport.getCentre(), viewport != ownerEditor->getVisualizationViewport());
}

//==================================================================================================
// Texts

// Called by the frame on the render thread too: the shared font is measured there only because the
// editor's context holds the message manager lock around each frame.
void LoudnessVisualizationComponent::updateTextMetrics()
{
    // Without a manager the font and the axis metrics stay as they were.
    if (lookAndFeelManager == nullptr)
        return;

    // The axis metrics are measured from this same font, so both have to change together: a scale
    // of 1.5 gives a height of 19.5 and labels measured at that height.
    font = lookAndFeelManager->getFontA (13.0f * PluginUiScale().getScaleFactor());
    axes.setMetrics (LoudnessAxisLayout::Metrics::measure (font));
}

void LoudnessVisualizationComponent::addStatusLines (const StatusInputs& in, juce::StringArray& modes,
                                                     juce::StringArray& information)
{
    if (! in.caption.empty())
        information.add (juce::String::fromUTF8 (in.caption.c_str()));

    // Output type 1 and the bypass switch share one line, so having both on does not list it
    // twice. Type 2 with bypass on gives both "bypassed" and "delta".
    if (in.outputType == 1 || in.bypass)
        modes.add ("bypassed");
    if (in.outputType == 2)
        modes.add ("delta");
    // Only the sign of the phase counts: below zero is attack, zero and above is release.
    if (in.vibeCheck)
        modes.add (in.vibePhase < 0.0f ? "vibe check: attack phase" : "vibe check: release phase");

    if (in.showContext && in.editedParameter >= 0)
    {
        char line[256] {};
        // Editing either end of a range shows the whole range as its middle and width: a source
        // from -30 to -18 reads "avg: -24.00, rng: 12.00".
        switch (in.editedParameter)
        {
            case PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS: case PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS:
            case PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS: case PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS:
            case PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE: case PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE:
                std::snprintf (line, 255, "source [avg: %.02f, rng: %.02f]\n", 0.5 * (in.sourceLow + in.sourceHigh),
                               static_cast<double> (in.sourceHigh - in.sourceLow));
                break;
            case PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS: case PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS:
            case PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS: case PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS:
            case PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN: case PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX:
            case PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS: case PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE:
                std::snprintf (line, 255, "target [avg: %.02f, rng: %.02f]\n", 0.5 * (in.targetLow + in.targetHigh),
                               static_cast<double> (in.targetHigh - in.targetLow));
                break;
            case PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS: case PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS:
                std::snprintf (line, 255, "threshold [%.02f]\n", static_cast<double> (in.threshold));
                break;
            default:
                break;
        }
        // A parameter without a case above leaves the buffer empty, and then no line is added.
        if (line[0] != 0)
            information.add (line);
    }

    // The test for a positive need also protects the percentage below from a division by zero.
    if (! in.captureMode && in.bufferNeeded > 0.0 && ! in.processorBusy)
    {
        const auto margin = std::max (in.bufferNeeded - in.bufferFilled, 0.0);
        // The line shows only while both the filled and the missing part are at least 0.4 seconds
        // long, which keeps it from flashing up at either end. At 48000 Hz that is 19200 samples:
        // with 96000 needed, 48000 filled shows "buffer 50.00% ...", while 90000 filled leaves
        // 6000 missing and shows nothing.
        if (std::min (margin, in.bufferFilled) >= static_cast<int> (0.4 * in.sampleRate))
        {
            char line[256] {};
            std::snprintf (line, 255, "buffer %.2f%% ...\n", in.bufferFilled / in.bufferNeeded * 100.0);
            information.add (line);
        }
    }
}

// Gathers the engine's state into plain inputs and leaves the wording to addStatusLines, which can
// so run without an engine. This method itself needs one. The lines go to the back set, while
// getFrontLines reads the front set.
void LoudnessVisualizationComponent::collectStatusLines()
{
    StatusInputs in;
    in.caption = caption;
    in.outputType = engine->getInt (PLUGIN_PARAM_INT_OUTPUT_TYPE);
    in.bypass = engine->getBool (PLUGIN_PARAM_BOOL_BYPASS);
    in.vibeCheck = engine->getBool (PLUGIN_PARAM_BOOL_VIBE_CHECK);
    in.showContext = engine->getBool (PLUGIN_PARAM_BOOL_SHOW_PARAM_CONTEXT);
    in.captureMode = PluginCaptureMode::isCaptureMode();
    in.vibePhase = engine->getVibeCheckPhase();

    const auto buffer = engine->getBufferCounters();
    in.bufferNeeded = static_cast<double> (buffer.prefill) + static_cast<double> (buffer.lookahead);
    // The current block counts as filled on top of the buffer's own fill.
    in.bufferFilled = static_cast<double> (buffer.fill) + static_cast<double> (engine->getBlockSizeSamples());
    in.sampleRate = static_cast<double> (engine->getSampleRate());

    double noticeTime = 0.0;
    in.editedParameter = engine->activeNoticeValueAndTime (noticeTime);
    // Ranges and threshold are fetched only while a notice is active. Otherwise they stay zero,
    // which does no harm, since addStatusLines reads them only for an edited parameter.
    if (in.editedParameter >= 0)
    {
        const int type = engine->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
        const auto target = LoudnessLaneRanges::targetLevelRange (*engine);
        const auto rangeRows = engine->copyRangeRows();
        in.sourceLow = rangeRows.source.getMin (type, -1);
        in.sourceHigh = rangeRows.source.getMax (type, -1);
        in.targetLow = target.min;
        in.targetHigh = target.max;
        // Peak types and loudness types keep their thresholds in separate parameters, so the
        // measurement type decides which one is shown.
        in.threshold = engine->getFloat (isPeakMeasurementType (type) ? PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS
                                                                      : PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS);
    }

    addStatusLines (in, backLines[0], backLines[1]);
}

juce::StringArray LoudnessVisualizationComponent::getFrontLines (int category) const
{
    const std::lock_guard<std::mutex> lock (hoverMutex);
    // Categories count from 1 and the array from 0; any other category gives an empty list. The
    // result is copied while the lock is held, so the caller can use it freely afterwards.
    return category >= 1 && category <= 3 ? frontLines[static_cast<size_t> (category - 1)] : juce::StringArray();
}

void LoudnessVisualizationComponent::setHoverText (const juce::String& text, juce::Point<float> anchor,
                                                   juce::Rectangle<float> area)
{
    // Text, anchor and area change under one lock, so a reader that takes it cannot pair a new
    // text with an old position.
    const std::lock_guard<std::mutex> lock (hoverMutex);
    hoverText = text;
    hoverAnchor = anchor;
    hoverArea = area;
}

// Scales the pointer from component to surface pixels and flips y. With a component 400 high on a
// surface 800 high, a pointer at y = 100 from the top becomes 800 - 200 = 600 from the bottom.
juce::Point<float> LoudnessVisualizationComponent::pointerOnSurface() const noexcept
{
    if (! finite (pointer) || getWidth() <= 0 || getHeight() <= 0)
        return { inf, inf };

    // Surface pixels with the origin at the bottom left, as the panes are.
    return { targetRect.getWidth() / static_cast<float> (getWidth()) * pointer.x,
             targetRect.getHeight() - targetRect.getHeight() / static_cast<float> (getHeight()) * pointer.y };
}

juce::String LoudnessVisualizationComponent::channelName (int channel) const
{
    const std::lock_guard<std::mutex> lock (channelNamesMutex);
    // A channel without a name gives an empty string, which is what StringArray returns for an
    // index out of range.
    return channelNames[channel];
}

void LoudnessVisualizationComponent::channelSetChanged (const std::optional<juce::AudioChannelSet>& layout)
{
    // Named here, off the render thread: the frames only read the names.
    juce::StringArray names;
    // No layout leaves the new list empty, so the swap below then clears the old names.
    if (layout.has_value())
        for (int c = 0; c < layout->size(); ++c)
            names.add (juce::AudioChannelSet::getAbbreviatedChannelTypeName (layout->getTypeOfChannel (c)));

    // The lock covers only the swap. The old names end up in the local list, which is destroyed
    // after the lock is released.
    const std::lock_guard<std::mutex> lock (channelNamesMutex);
    channelNames.swapWith (names);
}

void LoudnessVisualizationComponent::queueHoverLine (const juce::String& line)
{
    // The line is captured by value because the action runs later, when the caller's string may be
    // gone.
    frameActions.push_back ([this, line] { addHoverLine (line); });
}

void LoudnessVisualizationComponent::addHoverLine (const juce::String& line)
{
    // Several views can report the same text in one frame, so a line already present is skipped,
    // as is an empty one.
    if (line.isNotEmpty() && ! hoverLines.contains (line))
        hoverLines.add (line);
}

void LoudnessVisualizationComponent::setCaption (const std::string& text)
{
    caption = text;
}

//==================================================================================================
// Threshold opacity

float LoudnessVisualizationComponent::flashEnvelope (double nowMs, double startMs, double deadlineMs, double holdMs)
{
    if (nowMs >= deadlineMs)
        return 0.0f;

    // The rise counts from startMs and the fade further down from the deadline. Pushing out the
    // deadline alone therefore holds the opacity up and does not restart the rise.
    const auto a = static_cast<float> ((nowMs - startMs) / 100.0);
    const auto rise = a > 1.0f ? 1.0f : smoothstep (a);
    // Time since the latest update of the notice, which pushed its deadline holdMs out.
    const auto sinceUpdate = holdMs - (deadlineMs - nowMs);
    // The share of the fade that has passed. With holdMs = 3000, a deadline of 10000 and a time of
    // 9800, the update was 2800 ms ago and u is 0.5, halfway through the fade.
    const auto u = static_cast<float> ((sinceUpdate - 2600.0) / 400.0);

    if (u < 0.0f)
        return rise;
    if (u > 1.0f)
        return 0.0f;
    // Multiplying lets a fade that begins during the rise lower the opacity from where it stands,
    // without a jump.
    return rise * (1.0f - smoothstep (u));
}

float LoudnessVisualizationComponent::thresholdOpacity (bool showThresholds, LoudnessNotice& notice, double nowMs)
{
    // This returns before the notice is queried, so a notice that is due is not ended here while
    // the thresholds are shown permanently.
    if (showThresholds)
        return 1.0f;

    // The query ends a notice whose deadline has come.
    if (notice.activeValue (notice.getKind(), nowMs) < 0 || notice.getKind() != 1)
        return 0.0f;

    return flashEnvelope (nowMs, static_cast<double> (notice.getStartMs()), static_cast<double> (notice.getDeadlineMs()),
                          static_cast<double> (LoudnessNotice::holdMs));
}

float LoudnessVisualizationComponent::thresholdOpacity()
{
    if (engine == nullptr)
        return 0.0f;
    return thresholdOpacity (engine->getBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS), engine->getActivity(), engine->nowMs());
}

//==================================================================================================
// Hover

bool LoudnessVisualizationComponent::hoverHitTest (juce::Rectangle<float> R, juce::Colour, int type, bool runCallback,
                                                   juce::Rectangle<float> inner)
{
    // While a threshold is being dragged, only tests that run the callback go on; plain highlights
    // stay off.
    if (! finite (pointer) || PluginCaptureMode::isCaptureMode() || (thresholds.isDragging() && ! runCallback))
        return false;

    const auto surface = targetRect;
    if (getWidth() <= 0 || getHeight() <= 0 || surface.isEmpty())
        return false;

    // An inner rectangle without area means the pane being drawn.
    const auto I = inner.getWidth() > 0.0f && inner.getHeight() > 0.0f ? inner : currentPane;
    const auto px = surface.getWidth() / static_cast<float> (getWidth()) * pointer.x;
    const auto py = surface.getHeight() / static_cast<float> (getHeight()) * pointer.y;
    // The pointer is measured from the top here, but the rectangles from the bottom: on a surface
    // 800 high, one at y = 100 with height 50 has its top at 650.
    const auto topOf = [&surface] (juce::Rectangle<float> r) { return surface.getHeight() - (r.getY() + r.getHeight()); };

    const auto iTop = topOf (I);
    // Left and top edges count as inside, right and bottom ones do not, so a pointer on the border
    // of two adjoining panes belongs to one of them.
    if (px < I.getX() || px >= I.getRight() || py < iTop || py >= iTop + I.getHeight())
        return false;

    const auto rTop = topOf (R);
    const bool insideR = px >= R.getX() && px < R.getRight() && py >= rTop && py < rTop + R.getHeight();

    // Types 0 and 1 need the pointer inside R and highlight its row or column across the whole
    // pane. Types 2 and 3 test one axis only, highlight the whole pane and snap one crosshair line
    // to an edge of R.
    switch (type)
    {
        case 0:
            if (! insideR)
                return false;
            highlightRect = { I.getX(), rTop, I.getWidth(), std::max (R.getHeight(), 0.0f) };
            crosshair = { inf, inf };
            break;
        case 1:
            if (! insideR)
                return false;
            highlightRect = { R.getX(), iTop, std::max (R.getWidth(), 0.0f), I.getHeight() };
            crosshair = { inf, inf };
            break;
        case 2:
            // Both ends count here, unlike in insideR, so a rectangle of no height can still be
            // hit by a pointer exactly on it.
            if (py < rTop || py > rTop + R.getHeight())
                return false;
            highlightRect = { I.getX(), iTop, I.getWidth(), I.getHeight() };
            // The vertical line snaps to the right edge of R. The infinite y leaves the horizontal
            // line to follow the pointer in drawHoverHighlight.
            crosshair = { R.getRight(), inf };
            break;
        case 3:
            if (px < R.getX() || px > R.getRight())
                return false;
            highlightRect = { I.getX(), iTop, I.getWidth(), I.getHeight() };
            crosshair = { inf, rTop };
            break;
        default:
            return false;
    }

    highlightColour = lookAndFeelManager != nullptr ? lookAndFeelManager->colourFor (3) : juce::Colours::white;

    // The callback runs last, so it finds the highlight and crosshair of this hit already set.
    if (runCallback && hoverCallback)
        hoverCallback();
    return true;
}

void LoudnessVisualizationComponent::drawHoverHighlight (juce::Graphics& g)
{
    if (! finite (pointer) || PluginCaptureMode::isCaptureMode())
        return;

    // These factors go back from surface to component pixels, the reverse of the hit test. The
    // lower bound of 1 avoids a division by zero before a target size is known.
    const auto sx = static_cast<float> (getWidth()) / std::max (1.0f, targetRect.getWidth());
    const auto sy = static_cast<float> (getHeight()) / std::max (1.0f, targetRect.getHeight());
    const juce::Rectangle<float> h (highlightRect.getX() * sx, highlightRect.getY() * sy, highlightRect.getWidth() * sx,
                                    highlightRect.getHeight() * sy);

    // A snapped coordinate is in surface pixels and needs scaling, while the pointer is in
    // component pixels already. Each axis is decided on its own.
    const auto x = std::isfinite (crosshair.x) ? std::round (crosshair.x * sx) : pointer.x;
    const auto y = std::isfinite (crosshair.y) ? std::round (crosshair.y * sy) : pointer.y;

    const auto lines = [&] (float offset)
    {
        g.fillRect (juce::Rectangle<float> (x + offset, h.getY(), 1.0f, h.getHeight()));
        g.fillRect (juce::Rectangle<float> (h.getX(), y + offset, h.getWidth(), 1.0f));
    };

    // A stronger line with a faint one on each side gives the crosshair a soft edge.
    g.setColour (highlightColour.withAlpha (0.4f));
    lines (0.0f);
    g.setColour (highlightColour.withAlpha (0.1f));
    lines (-1.0f);
    lines (1.0f);

    if (h.getWidth() > 0.0f && h.getHeight() > 0.0f)
    {
        g.setColour (highlightColour.withAlpha (0.4f));
        g.drawRect (h, 1.0f);
        g.setColour (highlightColour.withAlpha (0.1f));
        // The faint inner frame lies one pixel inside the first. Its size is held at zero or more,
        // as a highlight under 2 pixels wide or high would otherwise make it negative.
        g.drawRect (h.reduced (1.0f).withSize (std::max (0.0f, h.getWidth() - 2.0f), std::max (0.0f, h.getHeight() - 2.0f)), 1.0f);
    }
}
