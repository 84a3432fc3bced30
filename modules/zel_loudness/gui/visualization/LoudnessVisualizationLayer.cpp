// The visualisation's 2D layer: its text panels, the cached axes image and its grid lines, the
// placed text lines, and the layer's paint and release.

#include "gui/visualization/LoudnessVisualizationComponent.h"

#include "gui/PluginLookAndFeelManager.h"
#include "gui/visualization/LoudnessTextPanel.h"
#include "gui/visualization/LoudnessVisualizationMath.h"
#include "util/PluginCaptureMode.h"

#include <cmath>

using LoudnessVisualizationMath::finite;
using LoudnessVisualizationMath::inf;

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

    // The text is measured with the same font that paintTextPanel later sets, so the box and the
    // drawn glyphs agree. The placement width goes back to the caller even when the box is not
    // drawn, so a caller that stacks panels has to check the box itself, as placeTextLayer does.
    const auto measured = LoudnessTextPanel::Text::measure (font, text, multiLine);
    const auto box = LoudnessTextPanel::place (measured, request);
    if (box.drawn)
        paintTextPanel (g, measured, box, padded);
    return box.placementWidth;
}

void LoudnessVisualizationComponent::paintTextPanel (juce::Graphics& g, const LoudnessTextPanel::Text& text,
                                                     const LoudnessTextPanel::Box& box, bool padded)
{
    // The text colour comes from the textColour member, not from an argument, so the caller sets
    // it first: drawAxes once for its labels, drawTextLayer for each line. The frame needs both
    // padding and a look-and-feel manager, while the text is drawn without either.
    const auto r = box.rect;
    if (padded && lookAndFeelManager != nullptr)
    {
        const auto fill = lookAndFeelManager->colourFor (1);
        // The theme's own alpha is scaled rather than replaced: an opaque fill ends at 0.95, a
        // half-transparent one at 0.475.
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

// Draws one grid line with its label. The look-and-feel manager is dereferenced unchecked here, so
// drawAxes has to return early when there is none. A record that is not horizontal gets lines
// running across the plot at a y position; a horizontal one gets upright lines at an x position.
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
            // Each grid line is three adjacent 1 px strips in different theme colours, the first
            // at twice the alpha of the other two.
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
        // Lines at either end of the axis skip the fit test, because their centred labels would
        // fail it. The tolerance absorbs rounding in t, and clamp is passed as true for the value
        // label but not for its tick.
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

    // drawGridLine's labels pick this colour up through paintTextPanel, so it has to be set before
    // the loop.
    textColour = lookAndFeelManager->colourFor (3);
    const auto& settings = axes.getSettings();

    for (const auto& record : axes.getRecords())
    {
        const auto positive = [] (juce::Rectangle<float> r) { return r.getWidth() > 0.0f && r.getHeight() > 0.0f; };
        if (! positive (record.plotRect) || ! positive (record.labelRect))
            continue;

        // The strip is filled before the lane's grid lines, since filling it later would cover the
        // labels.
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

    // This fill comes after the grid, so when OpenGL is not usable it covers what the loop has
    // just drawn.
    if (! openGLUsable())
        g.fillAll (lookAndFeelManager->backgroundColour());
}

bool LoudnessVisualizationComponent::openGLUsable() const
{
    // A version of zero or less counts as usable whatever isOpenGLSupported returns. The error
    // text therefore needs both a positive version and a missing support flag.
    return ownerEditor->getOpenGLVersion() <= 0.0f || ownerEditor->isOpenGLSupported();
}

std::vector<LoudnessVisualizationComponent::PlacedLine> LoudnessVisualizationComponent::placeTextLayer() const
{
    std::vector<PlacedLine> placed;
    const auto bounds = textArea();

    // The lock covers the reading of the front lines and their anchor while boxes are worked out.
    // It is released on return, so drawTextLayer paints from the returned list without holding it.
    const std::lock_guard<std::mutex> lock (hoverMutex);
    // Indexed directly by placement code, so 11 entries are needed for the highest code used
    // below, 10. Each entry holds the width already taken by earlier lines with that placement.
    std::array<float, 11> offsets {};

    for (int category = 1; category <= 3; ++category)
        for (const auto& line : frontLines[static_cast<size_t> (category - 1)])
        {
            const int placement = category == 1 ? 1 : category == 2 ? 8 : 10;
            juce::Point<float> at (bounds.getRight(), bounds.getY() + 12.0f);
            if (category == 3)
            {
                // A finite anchor wins. Otherwise the pointer is used, except in capture mode,
                // where the infinite point makes the line drop out at the next test.
                at = finite (frontAnchor) ? frontAnchor : (! PluginCaptureMode::isCaptureMode() ? pointer : juce::Point<float> (inf, inf));
                if (! finite (at))
                    continue;
            }

            LoudnessTextPanel::Request request;
            request.bounds = bounds;
            request.placement = placement;
            request.padded = true;
            // Later lines of a category move left past the earlier ones: after a panel 100 px
            // wide, the next is placed 112 px further left. A line whose box is not drawn takes up
            // no room.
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
    // Leaves an 8 px margin on every side. The maximum stops a small area from going negative: one
    // 300 by 10 px becomes 284 by 0.
    return { area.getX() + 8.0f, area.getY() + 8.0f, std::max (0.0f, area.getWidth() - 16.0f),
             std::max (0.0f, area.getHeight() - 16.0f) };
}

void LoudnessVisualizationComponent::drawTextLayer (juce::Graphics& g)
{
    const auto output = lookAndFeelManager != nullptr ? lookAndFeelManager->colourFor (3) : juce::Colours::white;
    const auto background = lookAndFeelManager != nullptr ? lookAndFeelManager->backgroundColour() : juce::Colours::black;

    if (! openGLUsable())
    {
        // The text layer is painted last, so this fill hides the axes, highlight and painter
        // output before the message is drawn.
        g.fillAll (background);
        // Only the hue is replaced; saturation and brightness stay those of the output colour.
        textColour = output.withHue (juce::Colours::red.getHue());
        const auto area = textArea();
        drawTextPanel (area, g, "Error: Incompatible OpenGL. Unable to draw visualization", 5, true, area.getRight(),
                       area.getY() + 12.0f, true, false, {});
        return;
    }

    for (const auto& line : placeTextLayer())
    {
        textColour = line.category == 1 ? output.withHue (juce::Colours::orange.getHue()) : output;
        // The multi-line choice has to match the one in placeTextLayer, because the stored box was
        // sized from that measurement.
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

    // From here on, drawing uses this component's own coordinates. The clip on the next line is
    // given in them, so it has to follow the shift.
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
        // A new image is blank, so it has to be redrawn even if the key has not changed.
        layerValid = false;
    }

    std::vector<juce::uint32> colours;
    // Without a manager the list stays empty and drawAxes leaves the cleared image transparent.
    if (lookAndFeelManager != nullptr)
        for (int role = 0; role < 4; ++role)
            colours.push_back (lookAndFeelManager->colourFor (role).getARGB());
    // The key gathers what the cached axes are drawn from, including the same lane ranges that
    // drawAxes asks for. Anything new that affects the axes image has to enter it, or a stale
    // image stays on screen.
    const auto key = axes.axesLayerHash (visualRect, colours, ownerEditor->isOpenGLSupported(),
                                         [this] (bool margin, int lane) { return laneRanges.laneLevelRange (margin, lane); });

    if (! layerValid || key != layerKey)
    {
        // The grid is drawn with partial alpha, so without clearing first the old lines would show
        // through the new ones.
        layerImage.clear (layerImage.getBounds());
        juce::Graphics layer (layerImage);
        layer.reduceClipRegion (visualRect.toNearestInt());
        drawAxes (layer);
        layerKey = key;
        layerValid = true;
    }

    g.drawImageAt (layerImage, 0, 0);
    drawHoverHighlight (g);

    // Painters share one graphics context with no state saved between them, so a clip or origin
    // that one changes carries on to the next and to the text layer.
    for (auto& painter : painters)
        painter (g);

    drawTextLayer (g);
}

void LoudnessVisualizationComponent::releaseGLResources()
{
    // Dropping the image makes the next paintLayer allocate and draw it again. The separate valid
    // flag means that no key value, zero included, has to stand for an empty cache.
    layerImage = {};
    layerKey = 0;
    layerValid = false;
}
