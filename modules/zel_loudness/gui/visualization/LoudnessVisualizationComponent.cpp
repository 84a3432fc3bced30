#include "gui/visualization/LoudnessVisualizationComponent.h"

#include "ara/LoudnessARATarget.h"
#include "audiofile/LoudnessAudioFile.h"
#include "dsp/MeasurementType.h"
#include "engine/Loudness.h"
#include "engine/LoudnessNotice.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/visualization/LoudnessLaneLayout.h"
#include "gui/visualization/LoudnessLanePlan.h"
#include "gui/visualization/LoudnessTextPanel.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/PluginUiScale.h"
#include "util/PluginCaptureMode.h"

#include <cmath>
#include <limits>

using namespace juce::gl;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();

bool finite (juce::Point<float> p) noexcept { return std::isfinite (p.x) && std::isfinite (p.y); }

bool finite (juce::Rectangle<float> r) noexcept
{
    return std::isfinite (r.getX()) && std::isfinite (r.getY()) && std::isfinite (r.getWidth()) && std::isfinite (r.getHeight());
}

float smoothstep (float t) noexcept { return (3.0f - 2.0f * t) * t * t; }

// The parameter that shows the stored snapshot of a role, and the one that fills it.
int snapshotShowParameter (int role) noexcept
{
    return role == 0 ? PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC : role == 2 ? PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_TRG
                                                                        : PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_OUT;
}

int snapshotFillParameter (int role) noexcept
{
    return role == 0 ? PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_SRC : role == 2 ? PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_TRG
                                                                        : PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_OUT;
}

const char* const roleLabels[4] { "source", "normal", "target", "output" };
} // namespace

struct LoudnessVisualizationComponent::HistogramView
{
    LoudnessHistogramColumns columns;
    juce::Rectangle<float> pane, clip;
    juce::Colour colour;
    bool alongHeight = true;
    int channelType = 0;
    bool outline = false;
    bool placeholder = false;
    int role = 0;
    int channel = 0;
    int placeholderColumns = 0;
    std::vector<float> placeholderAttributes;
};

struct LoudnessVisualizationComponent::HistoryView
{
    LoudnessHistoryColumns columns;
    LoudnessHistoryColumns::Geometry geometry;
    juce::Rectangle<float> pane, clip;
    juce::Colour colour;
    LoudnessLevelRange range;
    bool alongY = false;
    bool companion = false;
    bool changed = true;
    float shift = 0.0f;
    int role = 0;
    int channel = 0;
    // The history peak line's level (minus infinity: no line) and its pass's attributes.
    float peak = -std::numeric_limits<float>::infinity();
    std::vector<float> peakAttributes;
};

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
    if (engine != nullptr)
        engine->removeListener (this);
}

void LoudnessVisualizationComponent::interfacesChanged()
{
    if (engine != nullptr)
    {
        engine->addListener (this);
        channelSetChanged (engine->getChannelSet());
    }
}

void LoudnessVisualizationComponent::managerDetached (LoudnessInterfaceManager*)
{
    interfacesChanging();
}

//==================================================================================================
void LoudnessVisualizationComponent::resized()
{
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
    handMeterValues();
    meter.refresh();
    ownerEditor->getOpenGLContext().triggerRepaint();
}

juce::Rectangle<float> LoudnessVisualizationComponent::renderTargetSize() const
{
    return { 0.0f, 0.0f, static_cast<float> (ownerEditor->getRenderTargetWidth()),
             static_cast<float> (ownerEditor->getRenderTargetHeight()) };
}

void LoudnessVisualizationComponent::setVisualRect (juce::Point<float> origin, juce::Point<float> size)
{
    visualRect = { origin.x, origin.y, size.x, size.y };
    layerValid = false;
    editorOffset = ownerEditor->getLocalPoint (this, juce::Point<int>());

    const auto target = renderTargetSize();
    if (! isCurrentVisualization() || getWidth() <= 0 || getHeight() <= 0 || target.isEmpty())
        return;

    const auto sx = target.getWidth() / static_cast<float> (getWidth());
    const auto sy = target.getHeight() / static_cast<float> (getHeight());
    const juce::Rectangle<float> viewport (visualRect.getX() * sx, visualRect.getY() * sy, visualRect.getWidth() * sx,
                                           visualRect.getHeight() * sy);
    ownerEditor->setVisualizationViewport (viewport, viewport.getCentre(), viewport != ownerEditor->getVisualizationViewport());
}

//==================================================================================================
// Texts

void LoudnessVisualizationComponent::updateTextMetrics()
{
    if (lookAndFeelManager == nullptr)
        return;

    font = lookAndFeelManager->getFontA (13.0f * PluginUiScale().getScaleFactor());
    axes.setMetrics (LoudnessAxisLayout::Metrics::measure (font));
}

void LoudnessVisualizationComponent::addStatusLines (const StatusInputs& in, juce::StringArray& modes,
                                                     juce::StringArray& information)
{
    if (! in.caption.empty())
        information.add (juce::String::fromUTF8 (in.caption.c_str()));

    if (in.outputType == 1 || in.bypass)
        modes.add ("bypassed");
    if (in.outputType == 2)
        modes.add ("delta");
    if (in.vibeCheck)
        modes.add (in.vibePhase < 0.0f ? "vibe check: attack phase" : "vibe check: release phase");

    if (in.showContext && in.editedParameter >= 0)
    {
        char line[256] {};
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
        if (line[0] != 0)
            information.add (line);
    }

    if (! in.captureMode && in.bufferNeeded > 0.0 && ! in.processorBusy)
    {
        const auto margin = std::max (in.bufferNeeded - in.bufferFilled, 0.0);
        if (std::min (margin, in.bufferFilled) >= static_cast<int> (0.4 * in.sampleRate))
        {
            char line[256] {};
            std::snprintf (line, 255, "buffer %.2f%% ...\n", in.bufferFilled / in.bufferNeeded * 100.0);
            information.add (line);
        }
    }
}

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
    in.bufferFilled = static_cast<double> (buffer.fill) + static_cast<double> (engine->getBlockSizeSamples());
    in.sampleRate = static_cast<double> (engine->getSampleRate());

    double noticeTime = 0.0;
    in.editedParameter = engine->activeNoticeValueAndTime (noticeTime);
    if (in.editedParameter >= 0)
    {
        const int type = engine->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
        const auto target = LoudnessLaneRanges::targetLevelRange (*engine);
        in.sourceLow = engine->getSourceRanges().getMin (type, -1);
        in.sourceHigh = engine->getSourceRanges().getMax (type, -1);
        in.targetLow = target.min;
        in.targetHigh = target.max;
        in.threshold = engine->getFloat (isPeakMeasurementType (type) ? PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS
                                                                      : PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS);
    }

    addStatusLines (in, backLines[0], backLines[1]);
}

juce::StringArray LoudnessVisualizationComponent::getFrontLines (int category) const
{
    const std::lock_guard<std::mutex> lock (hoverMutex);
    return category >= 1 && category <= 3 ? frontLines[static_cast<size_t> (category - 1)] : juce::StringArray();
}

void LoudnessVisualizationComponent::setHoverText (const juce::String& text, juce::Point<float> anchor,
                                                   juce::Rectangle<float> area)
{
    const std::lock_guard<std::mutex> lock (hoverMutex);
    hoverText = text;
    hoverAnchor = anchor;
    hoverArea = area;
}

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
    return channelNames[channel];
}

void LoudnessVisualizationComponent::channelSetChanged (const std::optional<juce::AudioChannelSet>& layout)
{
    // Named here, off the render thread: the frames only read the names.
    juce::StringArray names;
    if (layout.has_value())
        for (int c = 0; c < layout->size(); ++c)
            names.add (juce::AudioChannelSet::getAbbreviatedChannelTypeName (layout->getTypeOfChannel (c)));

    const std::lock_guard<std::mutex> lock (channelNamesMutex);
    channelNames.swapWith (names);
}

void LoudnessVisualizationComponent::queueHoverLine (const juce::String& line)
{
    frameActions.push_back ([this, line] { addHoverLine (line); });
}

void LoudnessVisualizationComponent::addHoverLine (const juce::String& line)
{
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

    const auto a = static_cast<float> ((nowMs - startMs) / 100.0);
    const auto rise = a > 1.0f ? 1.0f : smoothstep (a);
    // Time since the latest update of the notice, which pushed its deadline holdMs out.
    const auto sinceUpdate = holdMs - (deadlineMs - nowMs);
    const auto u = static_cast<float> ((sinceUpdate - 2600.0) / 400.0);

    if (u < 0.0f)
        return rise;
    if (u > 1.0f)
        return 0.0f;
    return rise * (1.0f - smoothstep (u));
}

float LoudnessVisualizationComponent::thresholdOpacity (bool showThresholds, LoudnessNotice& notice, double nowMs)
{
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
    if (! finite (pointer) || PluginCaptureMode::isCaptureMode() || (thresholds.isDragging() && ! runCallback))
        return false;

    const auto surface = targetRect;
    if (getWidth() <= 0 || getHeight() <= 0 || surface.isEmpty())
        return false;

    const auto I = inner.getWidth() > 0.0f && inner.getHeight() > 0.0f ? inner : currentPane;
    const auto px = surface.getWidth() / static_cast<float> (getWidth()) * pointer.x;
    const auto py = surface.getHeight() / static_cast<float> (getHeight()) * pointer.y;
    const auto topOf = [&surface] (juce::Rectangle<float> r) { return surface.getHeight() - (r.getY() + r.getHeight()); };

    const auto iTop = topOf (I);
    if (px < I.getX() || px >= I.getRight() || py < iTop || py >= iTop + I.getHeight())
        return false;

    const auto rTop = topOf (R);
    const bool insideR = px >= R.getX() && px < R.getRight() && py >= rTop && py < rTop + R.getHeight();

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
            if (py < rTop || py > rTop + R.getHeight())
                return false;
            highlightRect = { I.getX(), iTop, I.getWidth(), I.getHeight() };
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

    if (runCallback && hoverCallback)
        hoverCallback();
    return true;
}

void LoudnessVisualizationComponent::drawHoverHighlight (juce::Graphics& g)
{
    if (! finite (pointer) || PluginCaptureMode::isCaptureMode())
        return;

    const auto sx = static_cast<float> (getWidth()) / std::max (1.0f, targetRect.getWidth());
    const auto sy = static_cast<float> (getHeight()) / std::max (1.0f, targetRect.getHeight());
    const juce::Rectangle<float> h (highlightRect.getX() * sx, highlightRect.getY() * sy, highlightRect.getWidth() * sx,
                                    highlightRect.getHeight() * sy);

    const auto x = std::isfinite (crosshair.x) ? std::round (crosshair.x * sx) : pointer.x;
    const auto y = std::isfinite (crosshair.y) ? std::round (crosshair.y * sy) : pointer.y;

    const auto lines = [&] (float offset)
    {
        g.fillRect (juce::Rectangle<float> (x + offset, h.getY(), 1.0f, h.getHeight()));
        g.fillRect (juce::Rectangle<float> (h.getX(), y + offset, h.getWidth(), 1.0f));
    };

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
        g.drawRect (h.reduced (1.0f).withSize (std::max (0.0f, h.getWidth() - 2.0f), std::max (0.0f, h.getHeight() - 2.0f)), 1.0f);
    }
}

//==================================================================================================
// The frame

void LoudnessVisualizationComponent::resetFrame()
{
    for (auto& lines : backLines)
        lines.clearQuick();
    hoverLines.clearQuick();
    frameActions.clear();
    painters.clear();
    thresholds.clearBackHandles();
    defaultAnchor = { inf, inf };
    highlightRect = {};
    crosshair = { inf, inf };
    framePasses.clear();
    frameHistogramPasses.clear();
    usedHistogramViews = 0;
    usedHistoryViews = 0;
    transferShown = false;
}

void LoudnessVisualizationComponent::attachSnapshots (int paneCount, int loudnessType)
{
    const auto& set = engine->getHistory().getAnalysisSet();
    auto& snapshots = engine->getSnapshots();
    const auto type = static_cast<MeasurementType> (loudnessType);
    const int channels = std::min (paneCount, snapshots.getChannelCount());

    // Every pane, whatever the raster type: the histograms are drawn in every frame.
    for (int c = 0; c < channels; ++c)
        for (int role = 0; role < LoudnessSnapshots::kindCount; ++role)
        {
            const auto& counts = set.slot (c, type, role).getCounts();
            if (static_cast<int> (counts.size()) >= set.getBinCount() && set.getBinCount() > 0)
                snapshots.setChannelBuckets (role, c, set.getBinCount(), counts.data(), false);
        }
}

void LoudnessVisualizationComponent::detachSnapshots()
{
    auto& snapshots = engine->getSnapshots();

    // Only channels that hold bins: detaching one whose capture waits would store an empty copy.
    for (int role = 0; role < LoudnessSnapshots::kindCount; ++role)
        for (int c = 0; c < snapshots.getChannelCount(); ++c)
            if (snapshots.getAttached (role, c) != nullptr)
                snapshots.setChannelBuckets (role, c, 0, nullptr, false);
}

bool LoudnessVisualizationComponent::isCurrentVisualization() const noexcept
{
    return ownerEditor->getVisualization() == this;
}

void LoudnessVisualizationComponent::drawRasterFX (int, int bufferTexture)
{
    // A visualisation the editor no longer shows (another one was built for it) leaves the
    // frame, the bar rows and the editor's viewport to the current one.
    if (! isCurrentVisualization())
        return;

    if (bufferTexture != 0)
        glBindTexture (GL_TEXTURE_BUFFER, static_cast<GLuint> (bufferTexture));

    const auto target = renderTargetSize();
    drawFrame (static_cast<int> (target.getWidth()), static_cast<int> (target.getHeight()),
               [this] (const LoudnessBarPassRecord& record) { ownerEditor->drawBarPass (record); });

    // The programs frame the visualisation's own area (the frame's, before the axis labels).
    if (! target.isEmpty() && ! frameViewport.isEmpty())
        ownerEditor->setHudRect (frameViewport);
}

void LoudnessVisualizationComponent::drawFrame (int width, int height,
                                                const std::function<void (const LoudnessBarPassRecord&)>& drawBarPass)
{
    resetFrame();

    if (engine == nullptr || lookAndFeelManager == nullptr)
        return;

    updateTextMetrics();
    collectStatusLines();
    textColour = lookAndFeelManager->colourFor (3);

    targetRect = { 0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height) };
    lastTargetWidth = width;
    lastTargetHeight = height;

    const auto cw = static_cast<float> (getWidth());
    const auto ch = static_cast<float> (getHeight());

    // A frame or component of no size has no viewport to scale into.
    if (width <= 0 || height <= 0 || cw <= 0.0f || ch <= 0.0f || visualRect.isEmpty())
        return;

    const auto sx = static_cast<float> (width) / cw;
    const auto sy = static_cast<float> (height) / ch;
    frameViewport = { visualRect.getX() * sx, static_cast<float> (height) - visualRect.getY() * sy - visualRect.getHeight() * sy,
                      visualRect.getWidth() * sx, visualRect.getHeight() * sy };
    currentPane = frameViewport;

    handMeterValues();

    const int type = juce::jlimit (0, LOUDNESS_TYPE_COUNT - 1, engine->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    frameLoudnessType = type;
    frameMilk = engine->getBool (PLUGIN_PARAM_BOOL_MILK_MODE);
    const int channels = engine->getSrcChannelCount();
    const auto fileState = audioFile != nullptr ? static_cast<int> (audioFile->getState()) : 0;

    LoudnessLanePlan::State state;
    state.optimizationState = engine->getOptimizationState();
    state.fileBusy = LoudnessLanePlan::fileBusy (fileState, false);
    // The processor's own activity indicators are not kept yet: a playing engine stands for them.
    // A bound ARA target counts while the host played it within the last 500 ms.
    const auto* target = processor != nullptr ? processor->getARATargetAttached() : nullptr;
    state.outputActivity = engine->isPlaying() || (target != nullptr && target->isPlaying());
    const int viewMode = LoudnessLanePlan::viewMode (state);

    LoudnessLaneLayout::Settings laneSettings;
    laneSettings.dynamicsType = engine->getInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE);
    laneSettings.showTransfer = engine->getBool (PLUGIN_PARAM_BOOL_SHOW_TRANSFER);
    laneSettings.modes = { LoudnessLanePlan::resolveSourceMode (engine->getInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE)),
                           LoudnessLanePlan::resolveTargetMode (engine->getInt (PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE), state),
                           LoudnessLanePlan::resolveOutputMode (engine->getInt (PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE), state) };

    LoudnessLanePlan::Frame frame;
    frame.rows = engine->getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION) == 1;
    frame.paneCount = LoudnessLanePlan::paneCount (type, channels);
    frame.manyLanes = laneSettings.laneCount() > 1;
    frame.companion = engine->getBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION) && engine->getBool (PLUGIN_PARAM_BOOL_SIDECHAIN);
    frameRows = frame.rows;

    const bool perPanel = engine->getBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL);
    const bool showHistoryPeak = engine->getBool (PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK);
    const auto bucketSize = std::max (1.0f, engine->getFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE)) * std::max (1.0f, sx);
    const auto mtype = static_cast<MeasurementType> (type);

    {
        // Only to read what the views show: a block meanwhile keeps its history writes for later.
        const std::lock_guard<std::mutex> historyLock (engine->getHistogramMutex().historyOnly());
        const std::lock_guard<std::mutex> snapshotLock (engine->getSnapshotMutex());

        auto& history = engine->getHistory();
        const auto nowSamples = engine->elapsedTime();
        history.releaseDue (nowSamples);
        const auto sinceLastPush = nowSamples - history.getLastPushSamples();
        const auto historyLength = static_cast<double> (engine->getHistoryLengthSamples());
        const auto& levels = history.getAnalysisSet();
        auto& snapshots = engine->getSnapshots();

        auto rangeInputs = LoudnessLaneRanges::Inputs::read (*engine, thresholdsEditable(), laneSettings.modes[1],
                                                             laneSettings.modes[2], viewMode, state.outputActivity);
        rangeInputs.frozen = thresholds.isDragging();
        if (levelRangesForgotten.exchange (false))
            laneRanges.clear();
        laneRanges.update (rangeInputs);
        axes.setSettings (LoudnessAxisLayout::Settings::read (*engine, engine->getOptimizationState()));
        // The panes are laid out from the bottom of the whole target, the visual area anywhere in it.
        axes.setSizes (static_cast<float> (width), static_cast<float> (height), cw, ch, static_cast<float> (height));
        axes.clearRecords();
        // The shared lane's axes span the whole raster area; the lanes add their own below.
        axes.addAxisRecords (currentPane, 1);
        frame.area = currentPane;

        attachSnapshots (frame.paneCount, type);

        const LoudnessHistogramColumns::Binning binning { levels.getMinLevel(), levels.getBinsPerDb(), levels.getBinCount() };

        const auto histogramView = [this] () -> HistogramView&
        {
            if (usedHistogramViews >= static_cast<int> (histogramViews.size()))
                histogramViews.push_back (std::make_unique<HistogramView>());
            frameHistogramPasses.push_back (usedHistogramViews);
            framePasses.emplace_back();
            return *histogramViews[static_cast<size_t> (usedHistogramViews++)];
        };

        LoudnessLaneContext context;
        const auto lane = [&] (int mode)
        {
            const int laneRole = context.currentLaneRole;
            const auto range = laneRanges.laneLevelRange (true, perPanel ? laneRole : 1);

            // Before any input has channels (a stand-alone program without audio), the lane's one
            // pane still shows the placeholder.
            auto laneFrame = frame;
            if (laneFrame.paneCount < 1 && fileState == 0 && engine->getOptimizationState() <= 2)
                laneFrame.paneCount = 1;

            for (const auto& part : LoudnessLanePlan::laneParts (currentPane, viewMode, frame.rows))
                for (const auto& pane : LoudnessLanePlan::planLane (laneRole, mode, part.kind, part.rect, laneFrame))
                {
                    const int channel = pane.index;
                    for (const auto& draw : pane.draws)
                    {
                        const auto colour = lookAndFeelManager->colourFor (draw.role);

                        if (pane.kind == LoudnessLanePlan::histogramView)
                        {
                            const bool alongHeight = ! frame.rows;
                            const auto extent = alongHeight ? pane.rect.getHeight() : pane.rect.getWidth();
                            const auto* stored = snapshots.getSnapshot (draw.role, channel);

                            if (draw.role != 1 && stored != nullptr && engine->getBool (snapshotShowParameter (draw.role))
                                && snapshots.getSnapshotBinCount (draw.role) == binning.binCount)
                            {
                                const bool filled = engine->getBool (snapshotFillParameter (draw.role));
                                auto& view = histogramView();
                                view.columns.resample (stored, binning, range, extent, bucketSize);
                                view.pane = pane.rect;
                                view.clip = pane.clip;
                                view.colour = LoudnessHistogramColumns::snapshotColour (colour, filled);
                                view.alongHeight = alongHeight;
                                view.channelType = pane.channelType;
                                view.outline = ! filled;
                            }

                            const auto* live = snapshots.getAttached (draw.role, channel);
                            auto& view = histogramView();
                            view.pane = pane.rect;
                            view.clip = pane.clip;
                            view.colour = colour;
                            view.alongHeight = alongHeight;
                            view.channelType = pane.channelType;
                            view.outline = false;
                            view.role = draw.role;
                            view.channel = channel;
                            // Before anything was measured, loaded or analysed the pane shows the
                            // animated placeholder instead of an empty histogram.
                            const bool measured = live != nullptr
                                                  && view.columns.resample (live, binning, range, extent, bucketSize);
                            view.placeholder = ! measured && fileState == 0 && engine->getOptimizationState() <= 2;
                            if (view.placeholder)
                                view.placeholderColumns = std::max (1, static_cast<int> (extent / bucketSize));
                        }
                        else
                        {
                            const auto* ring = draw.companion ? history.trackedRing (channel, mtype)
                                                              : history.recordRing (channel, mtype, draw.role, false);
                            if (ring == nullptr)
                                continue;

                            if (usedHistoryViews >= static_cast<int> (historyViews.size()))
                                historyViews.push_back (std::make_unique<HistoryView>());
                            auto& view = *historyViews[static_cast<size_t> (usedHistoryViews)];
                            view.alongY = frame.rows;
                            const auto start = view.alongY ? pane.rect.getY() : pane.rect.getX();
                            const auto extent = view.alongY ? pane.rect.getHeight() : pane.rect.getWidth();
                            view.geometry = LoudnessHistoryColumns::Geometry::of (start, extent, bucketSize,
                                                                                  history.getHistoryBlocks());
                            view.changed = view.columns.consume ({ &ring->values, ring->pushCount, history.getHistoryBlocks() },
                                                                 view.geometry, type);
                            view.pane = pane.rect;
                            view.clip = pane.clip;
                            view.range = range;
                            view.companion = draw.companion;
                            view.colour = LoudnessHistoryColumns::barColour (colour, draw.companion);
                            // Between two pushes the columns stay put and slide on with the clock.
                            view.shift = view.columns.scrollShift (view.geometry, sinceLastPush, historyLength);
                            view.role = draw.role;
                            view.channel = channel;
                            view.peak = showHistoryPeak && ! draw.companion ? ring->maximum : -inf;

                            LoudnessBarPassRecord placeholder;
                            placeholder.kind = -1 - usedHistoryViews;
                            framePasses.push_back (placeholder);
                            ++usedHistoryViews;
                        }
                    }
                }

            // The lane's thresholds go over its views: the source lane's, the others' as target.
            thresholds.drawThreshold (history, laneRole == 0 ? 0 : 2, false, 0);
        };

        const auto transferStrip = [&]
        {
            const auto range = laneRanges.laneLevelRange (true, 1);
            transfer.build (currentPane, bucketSize, range,
                            [this] (float level) { return engine->compressLoudness (level, level, nullptr, 0.0f); },
                            engine->getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2));
            transferShown = transfer.getColumnCount() > 0;
        };

        const auto axisRecords = [&] (juce::Rectangle<float>& rect, int role) { axes.addAxisRecords (rect, role); };

        LoudnessLaneLayout::layoutLanes (context, currentPane, laneSettings, transferStrip, axisRecords, lane, lane, lane);

        // The bins stay the histograms' own only while this mutex is held.
        detachSnapshots();
    }

    // Drawing, with the engine's mutexes free.
    std::vector<const LoudnessHistogramColumns*> peaks;
    peaks.reserve (static_cast<size_t> (usedHistogramViews));
    for (int i = 0; i < usedHistogramViews; ++i)
        peaks.push_back (&histogramViews[static_cast<size_t> (i)]->columns);
    const auto sharedPeak = LoudnessHistogramColumns::sharedPeak (peaks);

    size_t nextHistogram = 0;
    for (auto& pass : framePasses)
    {
        if (pass.kind < 0)
        {
            auto& view = *historyViews[static_cast<size_t> (-1 - pass.kind)];
            view.columns.fillAttributes (view.range);
            pass = view.columns.barPass (view.pane, view.clip, view.geometry, view.shift, view.alongY, view.colour,
                                         view.companion, view.changed);

            // The column under the pointer: its bar, and its value as a hover line.
            if (const auto at = pointerOnSurface(); ! frameMilk && view.pane.contains (at) && view.geometry.thickness > 0.0f)
            {
                const auto along = view.alongY ? at.y : at.x;
                const auto i = static_cast<int> (std::floor ((along - view.geometry.start - view.shift) / view.geometry.thickness));
                const auto acrossStart = view.alongY ? view.pane.getX() : view.pane.getY();
                const auto acrossExtent = view.alongY ? view.pane.getWidth() : view.pane.getHeight();
                const auto span = view.columns.hoverSpan (i, view.geometry, view.shift, view.range, acrossStart, acrossExtent);
                const auto rect = view.alongY ? juce::Rectangle<float> (span.getY(), span.getX(), span.getHeight(), span.getWidth()) : span;
                if (! span.isEmpty() && hoverHitTest (rect, view.colour, view.alongY ? 2 : 3, false, view.pane))
                    queueHoverLine (view.columns.hoverLine (i, view.companion ? "sidechain" : roleLabels[view.role],
                                                            channelName (view.channel), frameLoudnessType));
            }

            drawBarPass (pass);

            // The held peak: a line one pixel thick at the row's running maximum, scrolled with the bars.
            if (std::isfinite (view.peak) && view.range.maps())
            {
                const auto across = view.alongY ? view.pane.getWidth() : view.pane.getHeight();
                LoudnessBarPassRecord line;
                line.quadRect = pass.quadRect;
                line.clipRect = pass.clipRect;
                line.colour = LoudnessHistoryColumns::barColour (lookAndFeelManager->colourFor (view.role), true);
                line.shift = pass.shift;
                line.kind = pass.kind;
                currentPane = view.pane;
                drawRangeBar (view.peak, view.range, across > 1.0f ? 0.5f / across : 0.5f, pass.columnCount,
                              view.peakAttributes, line);
                drawBarPass (line);
            }
            continue;
        }
        else
        {
            auto& view = *histogramViews[static_cast<size_t> (frameHistogramPasses[nextHistogram++])];
            if (view.placeholder)
            {
                currentPane = view.pane;
                juce::Colour colour;
                drawPlaceholder (! view.alongHeight, view.channelType == 1, view.clip, colour, view.placeholderAttributes,
                                 view.placeholderColumns, pass);
                drawBarPass (pass);
                continue;
            }
            const auto grow = view.alongHeight ? view.pane.getWidth() : view.pane.getHeight();
            view.columns.layout (sharedPeak, view.channelType, grow);
            pass = view.columns.barPass (view.pane, view.clip, view.colour, view.alongHeight, view.channelType, view.outline);

            if (const auto at = pointerOnSurface(); ! frameMilk && ! view.outline && view.pane.contains (at) && view.columns.getThickness() > 0.0f)
            {
                const auto along = view.alongHeight ? at.y - view.pane.getY() : at.x - view.pane.getX();
                const auto j = static_cast<int> (std::floor (along / view.columns.getThickness()));
                const auto span = view.columns.barSpan (j);
                const auto rect = view.alongHeight
                                      ? juce::Rectangle<float> (view.pane.getX() + span.getY(), view.pane.getY() + span.getX(), span.getHeight(), span.getWidth())
                                      : juce::Rectangle<float> (view.pane.getX() + span.getX(), view.pane.getY() + span.getY(), span.getWidth(), span.getHeight());
                if (! span.isEmpty() && hoverHitTest (rect, view.colour, view.alongHeight ? 2 : 3, false, view.pane))
                    queueHoverLine (view.columns.hoverLine (j, roleLabels[view.role], channelName (view.channel), frameLoudnessType));
            }
        }
        drawBarPass (pass);
    }

    if (transferShown)
    {
        const auto pass = transfer.barPass (lookAndFeelManager->colourFor (2), frame.rows);
        drawBarPass (pass);

        // The column under the pointer names what the curve does to its level.
        if (! frameMilk)
        {
            currentPane = pass.paneRect;
            for (int j = 0; j < transfer.getColumnCount(); ++j)
                if (const auto r = transfer.hoverRect (j); ! r.isEmpty() && hoverHitTest (r, pass.colour, 3, false, {}))
                {
                    queueHoverLine (transfer.hoverText (j, frameLoudnessType));
                    break;
                }
        }
    }

    currentPane = frameViewport;
}

void LoudnessVisualizationComponent::drawRangeBar (float value, const LoudnessLevelRange& range, float halfWidth,
                                                   int columns, std::vector<float>& buffer, LoudnessBarPassRecord& pass)
{
    const auto c = range.maps() ? juce::jlimit (0.0f, 1.0f, (juce::jlimit (range.min, range.max, value) - range.min)
                                                                / (range.max - range.min))
                                : 0.0f;
    const auto high = juce::jlimit (0.0f, 1.0f, c + halfWidth);
    const auto low = juce::jlimit (0.0f, 1.0f, c - halfWidth);

    buffer.resize (static_cast<size_t> (4 * std::max (0, columns)));
    for (int i = 0; i < columns; ++i)
    {
        auto* out = buffer.data() + 4 * i;
        out[0] = static_cast<float> (i);
        out[1] = high;
        out[2] = low;
        out[3] = 1.0f;
    }

    pass.paneRect = currentPane;
    pass.columnCount = columns;
    pass.attributes = &buffer;
    pass.primary = false;
    pass.noShaderParam2 = true;
    pass.upload = true;
    pass.alpha = 1.0f;
    pass.bandOn = false;
    pass.bandColour = juce::Colours::transparentBlack;
}

bool LoudnessVisualizationComponent::drawPlaceholder (bool rows, bool farEdge, juce::Rectangle<float> clip,
                                                      juce::Colour& colour, std::vector<float>& buffer, int columns,
                                                      LoudnessBarPassRecord& pass)
{
    const auto fileState = audioFile != nullptr ? static_cast<int> (audioFile->getState()) : 0;
    if (engine == nullptr || lookAndFeelManager == nullptr || fileState != 0 || engine->getOptimizationState() > 2
        || columns < 1)
        return false;

    const auto s = static_cast<float> (engine->nowMs() / 1000.0);
    const auto e = 0.5f + 0.5f * std::sin (0.1f * s);
    buffer.resize (static_cast<size_t> (4 * columns));
    for (int i = 0; i < columns; ++i)
    {
        const auto f = static_cast<float> (i) / static_cast<float> (columns);
        const auto a = juce::MathConstants<float>::twoPi * smoothstep (f);
        auto* out = buffer.data() + 4 * i;
        out[0] = 0.0f;
        out[1] = 0.5f + 0.1f * std::sin (a + s);
        out[2] = 0.5f + 0.2f * std::sin (a + s + e);
        out[3] = 1.0f;
    }

    const auto source = lookAndFeelManager->colourFor (0).withAlpha (0.6f);
    const auto target = lookAndFeelManager->colourFor (2).withAlpha (0.6f);
    const auto output = lookAndFeelManager->colourFor (3).withAlpha (0.6f);
    colour = e <= 0.33f ? source.interpolatedWith (target, e / 0.33f)
             : e <= 0.66f ? target.interpolatedWith (output, (e - 0.33f) / 0.33f)
                          : output.interpolatedWith (source, (e - 0.66f) / 0.33f);

    pass = {};
    pass.quadRect = currentPane;
    pass.paneRect = currentPane;
    pass.clipRect = clip;
    pass.colour = colour;
    pass.columnCount = columns;
    pass.attributes = &buffer;
    pass.kind = rows ? 0 : 1;
    pass.primary = farEdge;
    return true;
}

void LoudnessVisualizationComponent::publishFrame()
{
    if (! isCurrentVisualization())
        return;

    targetRect = renderTargetSize();

    for (auto& action : frameActions)
        action();

    thresholds.swapHandleLists();
    ownerEditor->drawThresholdQuads ([this] (GLQuadBatch& batch)
    {
        for (const auto& quad : thresholds.getQuads())
            batch.addQuad (quad.rect.getX(), quad.rect.getY(), quad.rect.getWidth(), quad.rect.getHeight(), quad.colour, 0, 0.0f, 0.0f);
        return ! thresholds.getQuads().empty();
    });

    backLines[2].clearQuick();
    juce::String text;
    juce::Point<float> anchor;
    juce::Rectangle<float> area;
    {
        const std::lock_guard<std::mutex> lock (hoverMutex);
        text = hoverText;
        anchor = hoverAnchor;
        area = hoverArea;
    }

    if (text.isNotEmpty() && finite (anchor))
    {
        backLines[2].add (text);
        hoverLines.clearQuick();
    }
    else if (! hoverLines.isEmpty())
    {
        backLines[2].add (hoverLines.joinIntoString ("\n"));
        hoverLines.clearQuick();
    }

    const std::lock_guard<std::mutex> lock (hoverMutex);
    for (size_t i = 0; i < frontLines.size(); ++i)
        frontLines[i] = backLines[i];
    frontAnchor = finite (anchor) ? anchor : defaultAnchor;
    frontAnchorArea = finite (anchor) && finite (area) ? area : juce::Rectangle<float>();
}

void LoudnessVisualizationComponent::drawOverlay()
{
    if (lookAndFeelManager == nullptr || ! isCurrentVisualization())
        return;

    const auto overlay = renderTargetSize();
    ownerEditor->drawOverlayQuad (overlay, lookAndFeelManager->colourFor (0));
}

//==================================================================================================
// The 2D layer

float LoudnessVisualizationComponent::drawTextPanel (juce::Rectangle<float> bounds, juce::Graphics& g, const juce::String& text,
                                                     int placement, bool padded, float x, float y, bool clamp,
                                                     bool multiLine, juce::Rectangle<float> avoid)
{
    LoudnessTextPanel::Request request;
    request.bounds = bounds;
    request.placement = placement;
    request.padded = padded;
    request.x = x;
    request.y = y;
    request.clamp = clamp;
    request.avoid = avoid;

    const auto measured = LoudnessTextPanel::Text::measure (font, text, multiLine);
    const auto box = LoudnessTextPanel::place (measured, request);
    if (box.drawn)
        paintTextPanel (g, measured, box, padded);
    return box.placementWidth;
}

void LoudnessVisualizationComponent::paintTextPanel (juce::Graphics& g, const LoudnessTextPanel::Text& text,
                                                     const LoudnessTextPanel::Box& box, bool padded)
{
    const auto r = box.rect;
    if (padded && lookAndFeelManager != nullptr)
    {
        const auto fill = lookAndFeelManager->colourFor (1);
        g.setColour (fill.withAlpha (fill.getFloatAlpha() * 0.95f));
        g.fillRoundedRectangle (r, 8.0f);
        g.setColour (textColour);
        g.drawRoundedRectangle (r, 8.0f, 1.0f);
    }

    g.setFont (font);
    g.setColour (textColour);
    const auto rects = LoudnessTextPanel::lineRects (text, box);
    for (int i = 0; i < text.lines.size() && i < static_cast<int> (rects.size()); ++i)
        g.drawText (text.lines[i], rects[static_cast<size_t> (i)], juce::Justification::topLeft, true);
}

void LoudnessVisualizationComponent::drawGridLine (juce::Graphics& g, const LoudnessAxisRecord& record,
                                                   const LoudnessAxisLayout::GridLine& line, float labelX)
{
    const auto& settings = axes.getSettings();
    const auto& metrics = axes.getMetrics();
    const auto& p = record.plotRect;
    const bool showLabels = settings.showFor (record.horizontal);
    const bool showLines = settings.linesFor (record.horizontal);
    const auto alpha = settings.preferDark ? LoudnessAxisLayout::gridAlphaDark : LoudnessAxisLayout::gridAlphaLight;
    const auto normal = lookAndFeelManager->colourFor (1);
    const auto target = lookAndFeelManager->colourFor (2);
    const auto output = lookAndFeelManager->colourFor (3);

    if (! record.horizontal)
    {
        const auto y = line.position;
        if (showLabels)
            drawTextPanel (p, g, line.label, 6, false, labelX, y, false, false, {});

        if (showLines)
        {
            const auto w = p.getWidth() - (settings.showFor (false) ? metrics.axisColumnWidth : 0.0f);
            g.setColour (normal.withAlpha (2.0f * alpha));
            g.fillRect (juce::Rectangle<float> (p.getX(), y - 1.0f, w, 1.0f));
            g.setColour (output.withAlpha (alpha));
            g.fillRect (juce::Rectangle<float> (p.getX(), y, w, 1.0f));
            g.setColour (target.withAlpha (alpha));
            g.fillRect (juce::Rectangle<float> (p.getX(), y + 1.0f, w, 1.0f));
        }
        return;
    }

    const auto x = line.position;
    if (showLabels)
    {
        const auto baseline = p.getBottom() - metrics.axisRowHeight;
        drawTextPanel (p, g, "'", 2, false, x, baseline, false, false, {});

        // Between the edges a value shows only where its whole label fits the label band.
        const auto halfWidth = 0.5f * (LoudnessTextPanel::Text::measure (font, line.label, false).maxLineWidth + 6.0f);
        const bool edge = std::abs (line.t) < 1.0e-5f || std::abs (line.t - 1.0f) < 1.0e-5f;
        const bool fits = x - halfWidth >= record.labelRect.getX() && x + halfWidth <= record.labelRect.getRight();
        if (edge || fits)
            drawTextPanel (record.labelRect, g, line.label, 2, false, x, baseline + 6.0f + font.getHeight(), true, false, {});
    }

    if (showLines)
    {
        const auto h = p.getHeight() - (settings.showFor (true) ? metrics.axisRowHeight : 0.0f);
        g.setColour (normal.withAlpha (2.0f * alpha));
        g.fillRect (juce::Rectangle<float> (x - 1.0f, p.getY(), 1.0f, h));
        g.setColour (output.withAlpha (alpha));
        g.fillRect (juce::Rectangle<float> (x, p.getY(), 1.0f, h));
        g.setColour (target.withAlpha (alpha));
        g.fillRect (juce::Rectangle<float> (x + 1.0f, p.getY(), 1.0f, h));
    }
}

void LoudnessVisualizationComponent::drawAxes (juce::Graphics& g)
{
    if (lookAndFeelManager == nullptr)
        return;

    textColour = lookAndFeelManager->colourFor (3);
    const auto& settings = axes.getSettings();

    for (const auto& record : axes.getRecords())
    {
        const auto positive = [] (juce::Rectangle<float> r) { return r.getWidth() > 0.0f && r.getHeight() > 0.0f; };
        if (! positive (record.plotRect) || ! positive (record.labelRect))
            continue;

        if (settings.showFor (record.horizontal))
        {
            g.setColour (lookAndFeelManager->colourFor (1));
            g.fillRect (record.stripRect);
        }

        const auto margin = laneRanges.laneLevelRange (true, record.lane);
        const auto shown = laneRanges.laneLevelRange (false, record.lane);
        const auto labelX = record.labelRect.getRight() - 3.0f;
        for (const auto& line : axes.gridLines (record, margin, shown))
            drawGridLine (g, record, line, labelX);
    }

    if (! openGLUsable())
        g.fillAll (lookAndFeelManager->backgroundColour());
}

bool LoudnessVisualizationComponent::openGLUsable() const
{
    return ownerEditor->getOpenGLVersion() <= 0.0f || ownerEditor->isOpenGLSupported();
}

std::vector<LoudnessVisualizationComponent::PlacedLine> LoudnessVisualizationComponent::placeTextLayer() const
{
    std::vector<PlacedLine> placed;
    const auto bounds = textArea();

    const std::lock_guard<std::mutex> lock (hoverMutex);
    std::array<float, 11> offsets {};

    for (int category = 1; category <= 3; ++category)
        for (const auto& line : frontLines[static_cast<size_t> (category - 1)])
        {
            const int placement = category == 1 ? 1 : category == 2 ? 8 : 10;
            juce::Point<float> at (bounds.getRight(), bounds.getY() + 12.0f);
            if (category == 3)
            {
                at = finite (frontAnchor) ? frontAnchor : (! PluginCaptureMode::isCaptureMode() ? pointer : juce::Point<float> (inf, inf));
                if (! finite (at))
                    continue;
            }

            LoudnessTextPanel::Request request;
            request.bounds = bounds;
            request.placement = placement;
            request.padded = true;
            request.x = at.x - offsets[static_cast<size_t> (placement)];
            request.y = at.y;
            request.clamp = true;
            if (category == 3)
                request.avoid = frontAnchorArea;

            const auto text = LoudnessTextPanel::Text::measure (font, line, category == 3);
            const auto box = LoudnessTextPanel::place (text, request);
            if (! box.drawn)
                continue;

            placed.push_back ({ category, line, box.rect });
            offsets[static_cast<size_t> (placement)] += box.placementWidth + 12.0f;
        }

    return placed;
}

juce::Rectangle<float> LoudnessVisualizationComponent::textArea() const
{
    // Clear of the label column (or row) on whichever side the axes put it.
    const auto area = axes.insetForAxisLabels (visualRect);
    return { area.getX() + 8.0f, area.getY() + 8.0f, std::max (0.0f, area.getWidth() - 16.0f),
             std::max (0.0f, area.getHeight() - 16.0f) };
}

void LoudnessVisualizationComponent::drawTextLayer (juce::Graphics& g)
{
    const auto output = lookAndFeelManager != nullptr ? lookAndFeelManager->colourFor (3) : juce::Colours::white;
    const auto background = lookAndFeelManager != nullptr ? lookAndFeelManager->backgroundColour() : juce::Colours::black;

    if (! openGLUsable())
    {
        g.fillAll (background);
        textColour = output.withHue (juce::Colours::red.getHue());
        const auto area = textArea();
        drawTextPanel (area, g, "Error: Incompatible OpenGL. Unable to draw visualization", 5, true, area.getRight(),
                       area.getY() + 12.0f, true, false, {});
        return;
    }

    for (const auto& line : placeTextLayer())
    {
        textColour = line.category == 1 ? output.withHue (juce::Colours::orange.getHue()) : output;
        const auto text = LoudnessTextPanel::Text::measure (font, line.text, line.category == 3);
        LoudnessTextPanel::Box box;
        box.drawn = true;
        box.rect = line.box;
        paintTextPanel (g, text, box, true);
    }
}

void LoudnessVisualizationComponent::paintLayer (juce::Graphics& g)
{
    if (! isCurrentVisualization() || visualRect.getWidth() <= 0.0f || visualRect.getHeight() <= 0.0f)
        return;

    g.setOrigin (editorOffset);
    g.reduceClipRegion (visualRect.toNearestInt());
    updateTextMetrics();

    const int w = std::max (1, getWidth());
    const int h = std::max (1, getHeight());
    if (! layerImage.isValid() || layerImage.getWidth() != w || layerImage.getHeight() != h)
    {
        // Drawn in software: a framework graphics context on a GL image inside g's would rebind
        // g's frame buffer. g keeps the layer's texture and uploads it only when the layer changed.
        layerImage = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        layerValid = false;
    }

    std::vector<juce::uint32> colours;
    if (lookAndFeelManager != nullptr)
        for (int role = 0; role < 4; ++role)
            colours.push_back (lookAndFeelManager->colourFor (role).getARGB());
    const auto key = axes.axesLayerHash (visualRect, colours, ownerEditor->isOpenGLSupported(),
                                         [this] (bool margin, int lane) { return laneRanges.laneLevelRange (margin, lane); });

    if (! layerValid || key != layerKey)
    {
        layerImage.clear (layerImage.getBounds());
        juce::Graphics layer (layerImage);
        layer.reduceClipRegion (visualRect.toNearestInt());
        drawAxes (layer);
        layerKey = key;
        layerValid = true;
    }

    g.drawImageAt (layerImage, 0, 0);
    drawHoverHighlight (g);

    for (auto& painter : painters)
        painter (g);

    drawTextLayer (g);
}

void LoudnessVisualizationComponent::releaseGLResources()
{
    layerImage = {};
    layerKey = 0;
    layerValid = false;
}
