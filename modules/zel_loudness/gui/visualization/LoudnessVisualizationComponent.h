#pragma once

// The editor's loudness visualisation: histograms, scrolling history, the transfer strip, axes
// and status texts of the current engine, drawn on the editor's OpenGL render thread through the
// editor's renderer interface (the component's own paint is empty and it is opaque, so the
// framework leaves its area to the GL frame). It follows the engine of the editor's interface
// set, registers as that engine's listener, and triggers a frame 60 times a second.
//
// A frame, in the order the editor calls it: drawRasterFX lays the lanes out, copies what the
// views show under the engine's histogram and snapshot mutexes (held only for that copy, never
// while a view uploads or draws: block processing takes the histogram mutex every block; of a
// history ring a view starts showing, a bounded share per frame) and draws the bars;
// publishFrame runs the frame's actions and makes its texts and handles current;
// paintLayer draws the 2D layer: the cached axes image, the hover crosshair, the painters and
// the text layer. releaseGLResources drops the cache image (the context holds its texture) while the context closes; a
// component that dies on the message thread hands its image to the render thread.

#include "engine/LoudnessInterfaceObserver.h"
#include "engine/LoudnessListener.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/visualization/LoudnessAxisLayout.h"
#include "gui/visualization/LoudnessBarPassRecord.h"
#include "gui/visualization/LoudnessHistogramColumns.h"
#include "gui/visualization/LoudnessHistoryColumns.h"
#include "gui/visualization/LoudnessLaneRanges.h"
#include "gui/visualization/LoudnessTextPanel.h"
#include "gui/visualization/LoudnessThresholdOverlayComponent.h"
#include "gui/visualization/LoudnessThresholds.h"
#include "gui/visualization/LoudnessTransferColumns.h"
#include "gui/visualization/LoudnessVisualizationComponentOptimizerFeature.h"
#include "gui/visualization/PeakGRMeter.h"
#include "util/PluginOptionalBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LoudnessNotice;

class LoudnessVisualizationComponent : public LoudnessInterfaceObserver,
                                       public LoudnessListener,
                                       public PluginOptionalBase<LoudnessVisualizationComponentOptimizerFeature, true>,
                                       public PluginOptionalBase<LoudnessVisualizationComponentDetectorEQFeature, false>,
                                       public LoudnessAudioProcessorEditor::Renderer,
                                       public juce::Component,
                                       public juce::Timer
{
public:
    explicit LoudnessVisualizationComponent (LoudnessAudioProcessorEditor* editor);
    ~LoudnessVisualizationComponent() override;

    //==============================================================================================
    // Observer: the listener registration follows the engine.
    void interfacesChanging() override;
    void interfacesChanged() override;
    void managerDetached (LoudnessInterfaceManager* manager) override;

    // Listener: the hover texts name channels by the engine's layout.
    void channelSetChanged (const std::optional<juce::AudioChannelSet>& layout) override;

    //==============================================================================================
    // Message thread
    void resized() override;
    void paint (juce::Graphics&) override {}
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void timerCallback() override;

    // Whether the editor shows this visualisation: only its current one draws.
    bool isCurrentVisualization() const noexcept;

    // The visual rectangle in component pixels; its viewport in render-target pixels goes to
    // the editor (from its current visualisation only).
    void setVisualRect (juce::Point<float> origin, juce::Point<float> size);
    juce::Rectangle<float> getVisualRect() const noexcept { return visualRect; }

    // The held history peaks (the running extremes of every record of the shown engine's
    // history) start again, under the engine's histogram mutex; nothing without an engine.
    void resetHistoryPeaks();

    // Any thread: the most history values one frame copied while it held the history, over the
    // component's life.
    std::size_t getLargestHistoryCopy() const noexcept { return largestHistoryCopy.load (std::memory_order_relaxed); }

    //==============================================================================================
    // Renderer (render thread)
    void drawRasterFX (int sourceTexture, int bufferTexture) override;
    void publishFrame() override;
    void drawOverlay() override;
    void paintLayer (juce::Graphics& g) override;
    void releaseGLResources() override;
    void setCaption (const std::string& text) override;

    // One frame's views for a render target of width x height, each bar pass handed to
    // drawBarPass in drawing order (drawRasterFX hands them to the editor).
    void drawFrame (int width, int height, const std::function<void (const LoudnessBarPassRecord&)>& drawBarPass);

    // Render thread, from the frame's actions: a hover line, once per distinct text.
    void addHoverLine (const juce::String& line);

    //==============================================================================================
    // Texts

    // The status lines of one frame: category 1 the modes, category 2 the information lines.
    struct StatusInputs
    {
        std::string caption;
        int outputType = 0;
        bool bypass = false;
        bool vibeCheck = false;
        float vibePhase = 0.0f;
        // The parameter being edited (kind 1 notice), -1 for none; the line needs showContext.
        int editedParameter = -1;
        bool showContext = false;
        float sourceLow = 0.0f, sourceHigh = 0.0f;
        float targetLow = 0.0f, targetHigh = 0.0f;
        float threshold = 0.0f;
        bool captureMode = false;
        double bufferNeeded = 0.0, bufferFilled = 0.0, sampleRate = 0.0;
        bool processorBusy = false;
    };
    static void addStatusLines (const StatusInputs& in, juce::StringArray& modes, juce::StringArray& information);

    // The published texts of a category (1 to 3), as the text layer draws them.
    juce::StringArray getFrontLines (int category) const;

    // The hover slot: a text and the point (and rectangle) it belongs to; a text whose point is
    // not finite is not shown.
    void setHoverText (const juce::String& text, juce::Point<float> anchor, juce::Rectangle<float> area);

    // Where the text layer draws each front line: its category and its box (component pixels).
    struct PlacedLine
    {
        int category = 0;
        juce::String text;
        juce::Rectangle<float> box;
    };
    std::vector<PlacedLine> placeTextLayer() const;

    //==============================================================================================
    // Threshold opacity: 1 with showThresholds; otherwise the flash of a running edit notice of a
    // float parameter (rises over 100 ms, fades over 400 ms from 2600 ms after the latest
    // update), 0 without one. A notice past its deadline ends here.
    float thresholdOpacity();
    static float thresholdOpacity (bool showThresholds, LoudnessNotice& notice, double nowMs);
    static float flashEnvelope (double nowMs, double startMs, double deadlineMs, double holdMs);

    //==============================================================================================
    // Hover (render thread): hit tests run while the views draw, the highlight in the 2D layer.
    bool hoverHitTest (juce::Rectangle<float> r, juce::Colour colour, int type, bool runCallback,
                       juce::Rectangle<float> inner);
    void drawHoverHighlight (juce::Graphics& g);
    void setPointerPosition (juce::Point<float> p) noexcept { pointer = p; }
    juce::Rectangle<float> getHighlightRect() const noexcept { return highlightRect; }
    juce::Point<float> getCrosshair() const noexcept { return crosshair; }

    // The animated placeholder of the current pane, in three role colours (written to colour),
    // while nothing is loaded or analysed: a pass of columns bars from buffer. False, with no
    // pass, otherwise.
    bool drawPlaceholder (bool rows, bool farEdge, juce::Rectangle<float> clip, juce::Colour& colour,
                          std::vector<float>& buffer, int columns, LoudnessBarPassRecord& pass);

    // A band of columns bars around value (half its width as a fraction of the range), across
    // the current pane: the caller sets pass's quad, clip, colour, shift and kind.
    void drawRangeBar (float value, const LoudnessLevelRange& range, float halfWidth, int columns,
                       std::vector<float>& buffer, LoudnessBarPassRecord& pass);

    // The pane being drawn (render-target pixels, origin bottom left).
    juce::Rectangle<float> getCurrentPane() const noexcept { return currentPane; }
    void setCurrentPane (juce::Rectangle<float> pane) noexcept { currentPane = pane; }

    LoudnessThresholds& getThresholds() noexcept { return thresholds; }
    LoudnessThresholdOverlayComponent& getOverlay() noexcept { return thresholdOverlay; }

    // Whether the threshold bands are shown and can be grabbed now (the query ends a parameter
    // edit notice past its deadline).
    bool thresholdsEditable();
    LoudnessLevelRange laneLevelRange (bool withMargin, int lane) const noexcept { return laneRanges.laneLevelRange (withMargin, lane); }
    // Any thread: the level ranges the lanes followed are forgotten before the next frame reads
    // them (a new measurement starts from what it measures).
    void forgetLevelRanges() noexcept { levelRangesForgotten.store (true); }

    // Render thread, while a frame draws: work that runs in publishFrame, after the views; the
    // hover callback a hit test with runCallback runs.
    void queueFrameAction (std::function<void()> action) { frameActions.push_back (std::move (action)); }
    void setHoverCallback (std::function<void()> callback) { hoverCallback = std::move (callback); }
    juce::Point<float> getPointerPosition() const noexcept { return pointer; }
    PeakGRMeter& getMeter() noexcept { return meter; }
    const LoudnessAxisLayout& getAxisLayout() const noexcept { return axes; }

private:
    struct HistogramView;
    struct HistoryView;

    void resetFrame();
    juce::Point<float> pointerOnSurface() const noexcept;
    juce::String channelName (int channel) const;
    void queueHoverLine (const juce::String& line);
    void updateTextMetrics();
    void handMeterValues();
    juce::Rectangle<float> renderTargetSize() const;
    void collectStatusLines();
    void attachSnapshots (int paneCount, int loudnessType);
    void detachSnapshots();
    // The static layer: every axis record's strip, grid lines and labels as the view options say.
    void drawAxes (juce::Graphics& g);
    void drawGridLine (juce::Graphics& g, const LoudnessAxisRecord& record, const LoudnessAxisLayout::GridLine& line,
                       float labelX);
    void drawTextLayer (juce::Graphics& g);
    // Places and draws one text box of the visualisation in the label font and textColour;
    // returns its placement width, what stacked panels step by.
    float drawTextPanel (juce::Rectangle<float> bounds, juce::Graphics& g, const juce::String& text, int placement,
                         bool padded, float x, float y, bool clamp, bool multiLine, juce::Rectangle<float> avoid);
    void paintTextPanel (juce::Graphics& g, const LoudnessTextPanel::Text& text, const LoudnessTextPanel::Box& box,
                         bool padded);
    // The visual rectangle less the axis labels, inset by 8 pixels: where the text layer goes.
    juce::Rectangle<float> textArea() const;
    bool openGLUsable() const;

    LoudnessAudioProcessorEditor* ownerEditor;
    LoudnessThresholds thresholds;
    LoudnessThresholdOverlayComponent thresholdOverlay;
    PeakGRMeter meter;

    // Geometry
    juce::Rectangle<float> visualRect;
    juce::Rectangle<float> currentPane;
    juce::Rectangle<float> frameViewport;
    juce::Rectangle<float> targetRect;
    int lastTargetWidth = 0, lastTargetHeight = 0;

    // Views and their layout, reused from frame to frame.
    LoudnessAxisLayout axes;
    LoudnessLaneRanges laneRanges;
    std::atomic<bool> levelRangesForgotten { false };
    std::vector<std::unique_ptr<HistogramView>> histogramViews;
    std::vector<std::unique_ptr<HistoryView>> historyViews;
    LoudnessTransferColumns transfer;
    std::vector<LoudnessBarPassRecord> framePasses;
    std::vector<int> frameHistogramPasses;
    int usedHistogramViews = 0, usedHistoryViews = 0;
    std::atomic<std::size_t> largestHistoryCopy { 0 };
    bool transferShown = false;
    bool frameRows = false;
    int frameLoudnessType = 0;
    bool frameMilk = false;

    // Texts
    juce::Font font;
    juce::Colour textColour;
    std::string caption;
    std::array<juce::StringArray, 3> backLines, frontLines;
    juce::StringArray hoverLines;
    juce::String hoverText;
    juce::Point<float> hoverAnchor;
    juce::Rectangle<float> hoverArea;
    juce::Point<float> defaultAnchor;
    juce::Point<float> frontAnchor;
    juce::Rectangle<float> frontAnchorArea;
    mutable std::mutex hoverMutex;
    juce::StringArray channelNames;
    mutable std::mutex channelNamesMutex;

    // Per-frame hooks
    std::vector<std::function<void()>> frameActions;
    std::vector<std::function<void (juce::Graphics&)>> painters;

    // Hover
    juce::Point<float> pointer;
    juce::Rectangle<float> highlightRect;
    juce::Colour highlightColour;
    juce::Point<float> crosshair;
    std::function<void()> hoverCallback;

    // The cached axes layer, whose texture the editor's context keeps.
    juce::Image layerImage;
    std::size_t layerKey = 0;
    bool layerValid = false;
    juce::Point<int> editorOffset;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessVisualizationComponent)
};
