// The capture composition's rules on software images (the layout sizes, the fade, the
// background sequence, where the view lands in a product layout, what one layout is made of),
// and the capture view names with the preset browser's placement.

#include "capture/LoudnessCapture.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/pages/LoudnessPresetPanelPlacement.h"

#include <gtest/gtest.h>

namespace
{
using Editor = LoudnessAudioProcessorEditor;

juce::Image filled (juce::Colour colour, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    image.clear (image.getBounds(), colour);
    return image;
}
} // namespace

TEST (LoudnessCaptureComposition, LayoutsHaveTheirSizesAndLayoutZeroTheWindowsAtScale)
{
    const juce::BorderSize<int> border (25, 1, 1, 1);
    EXPECT_EQ (Editor::captureLayoutSize (0, border, 1024, 576, 1.0f), juce::Point<int> (1026, 602));
    EXPECT_EQ (Editor::captureLayoutSize (0, border, 1024, 577, 2.0f), juce::Point<int> (2052, 1206));
    // Truncated per part: a scale of 1.5 on a border of 25 + 1 gives 39, not 40.
    EXPECT_EQ (Editor::captureLayoutSize (0, border, 1001, 601, 1.5f), juce::Point<int> (3 + 1501, 39 + 901));
    EXPECT_EQ (Editor::captureLayoutSize (1, border, 1024, 576, 2.0f), juce::Point<int> (1280, 720));
    EXPECT_EQ (Editor::captureLayoutSize (2, border, 1024, 576, 2.0f), juce::Point<int> (1920, 1080));
    EXPECT_EQ (Editor::captureLayoutSize (3, border, 1024, 576, 2.0f), juce::Point<int> (1080, 1080));
    EXPECT_EQ (Editor::captureLayoutSize (4, border, 1024, 576, 2.0f), juce::Point<int> (1080, 1920));
}

TEST (LoudnessCaptureComposition, TheEditorFadesInAndOutAroundABackgroundSequence)
{
    struct Case
    {
        std::uint32_t frame;
        float alpha;
    };
    const Case cases[] = { { 0, 0.0f },   { 179, 0.0f }, { 180, 0.0f }, { 210, 0.5f }, { 240, 1.0f }, { 500, 1.0f },
                           { 879, 1.0f }, { 880, 1.0f }, { 910, 0.5f }, { 940, 0.0f }, { 999, 0.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (Editor::captureFade (c.frame, 1000, 25), c.alpha, 1.0e-6f) << c.frame;
    // Just before the end of the fade out it is nearly gone, never negative.
    EXPECT_GT (Editor::captureFade (939, 1000, 25), 0.0f);
    EXPECT_LT (Editor::captureFade (939, 1000, 25), 0.01f);

    // Without a sequence the editor is opaque from the first frame.
    for (const std::uint32_t frame : { 0u, 1u, 179u, 999u, 5000u })
        EXPECT_EQ (Editor::captureFade (frame, 1000, 0), 1.0f) << frame;
}

TEST (LoudnessCaptureComposition, TheBackgroundSequenceCountsFromOneAndWraps)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    EXPECT_EQ (Editor::captureBackgroundFile ("bg", 30, 25), cwd.getChildFile ("bg/000006.png"));
    EXPECT_EQ (Editor::captureBackgroundFile ("bg", 0, 25), cwd.getChildFile ("bg/000001.png"));
    EXPECT_EQ (Editor::captureBackgroundFile ("bg", 24, 25), cwd.getChildFile ("bg/000025.png"));
    EXPECT_EQ (Editor::captureBackgroundFile ("/srv/frames", 1000000, 3), juce::File ("/srv/frames/000002.png"));
}

TEST (LoudnessCaptureComposition, TheViewCentreLandsAtTheLayoutsVerticalFactor)
{
    EXPECT_EQ (Editor::captureViewFactor (1), 0.5f);
    EXPECT_EQ (Editor::captureViewFactor (2), 0.48f);
    EXPECT_EQ (Editor::captureViewFactor (3), 0.46f);
    EXPECT_EQ (Editor::captureViewFactor (4), 0.40f);

    struct Case
    {
        int layout;
        juce::Point<int> layoutSize;
        float scale;
    };
    const Case cases[] = { { 4, { 1080, 1920 }, 2.0f }, { 1, { 1280, 720 }, 1.0f }, { 3, { 1080, 1080 }, 2.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.layout);
        const juce::Point<int> frame { static_cast<int> (1026 * c.scale), static_cast<int> (602 * c.scale) };
        const float lw = static_cast<float> (static_cast<int> (static_cast<float> (frame.x) / c.scale));
        const float lh = static_cast<float> (static_cast<int> (static_cast<float> (frame.y) / c.scale));
        const float cy = static_cast<float> ((c.layoutSize.y - static_cast<int> (lh)) / 2);
        const float factor = Editor::captureViewFactor (c.layout);

        // A camera's view on part of the editor, and the whole frame.
        for (const auto view : { juce::Rectangle<float> (100.0f, 50.0f, 300.0f, 200.0f) * c.scale,
                                 juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (frame.x), static_cast<float> (frame.y)) })
        {
            const auto t = Editor::captureLayoutTransform (c.layoutSize, frame, c.scale, view, factor);
            auto centre = view.getCentre();
            t.transformPoint (centre.x, centre.y);
            const float cx = static_cast<float> ((c.layoutSize.x - static_cast<int> (lw)) / 2);
            EXPECT_NEAR (centre.x, cx + lw * 0.5f, 0.01f);
            EXPECT_NEAR (centre.y, cy + lh * factor, 0.01f);

            // The view fills the editor-sized area along its tighter side.
            const float zoom = std::min (lw / view.getWidth(), lh / view.getHeight());
            EXPECT_NEAR (t.mat00, zoom, 1.0e-6f);
            EXPECT_NEAR (t.mat11, zoom, 1.0e-6f);
        }
    }
}

TEST (LoudnessCaptureComposition, ALayoutIsItsBackgroundWithTheShadowedFrameOverIt)
{
    const auto frame = filled (juce::Colours::red, 200, 100);
    const auto background = filled (juce::Colours::blue, 50, 50);
    const auto fill = juce::Colours::green;
    const auto t = Editor::captureLayoutTransform ({ 400, 300 }, { 200, 100 }, 1.0f, frame.getBounds().toFloat(), 0.5f);

    juce::Image opaque (juce::Image::ARGB, 400, 300, true, juce::SoftwareImageType());
    Editor::composeCaptureLayout (opaque, frame, background, t, 1.0f, fill);
    EXPECT_EQ (opaque.getPixelAt (200, 150), juce::Colours::red);
    EXPECT_EQ (opaque.getPixelAt (2, 2), juce::Colours::blue);
    // The shadow falls 2 pixels below and right of the frame's lower right corner, dark over the
    // background.
    const auto shadow = opaque.getPixelAt (301, 201);
    EXPECT_LT (shadow.getBlue(), 250);
    EXPECT_EQ (shadow.getAlpha(), 255);

    // Fully faded: only the background; without one, the fill colour.
    juce::Image faded (juce::Image::ARGB, 400, 300, true, juce::SoftwareImageType());
    Editor::composeCaptureLayout (faded, frame, background, t, 0.0f, fill);
    EXPECT_EQ (faded.getPixelAt (200, 150), juce::Colours::blue);
    juce::Image bare (juce::Image::ARGB, 400, 300, true, juce::SoftwareImageType());
    Editor::composeCaptureLayout (bare, frame, {}, t, 0.0f, fill);
    EXPECT_EQ (bare.getPixelAt (200, 150), fill);

    // Half faded: half of the frame over the background under half its shadow.
    juce::Image half (juce::Image::ARGB, 400, 300, true, juce::SoftwareImageType());
    Editor::composeCaptureLayout (half, frame, background, t, 0.5f, fill);
    EXPECT_NEAR (half.getPixelAt (200, 150).getRed(), 128, 2);
    EXPECT_NEAR (half.getPixelAt (200, 150).getBlue(), 115, 6);

    // A prepared background fills its layout, centred and cropped.
    juce::Image canvas (juce::Image::ARGB, 200, 200, true, juce::SoftwareImageType());
    canvas.clear ({ 0, 0, 200, 50 }, juce::Colours::yellow);
    canvas.clear ({ 0, 50, 200, 100 }, juce::Colours::cyan);
    canvas.clear ({ 0, 150, 200, 50 }, juce::Colours::magenta);
    const auto wide = Editor::fillCaptureBackground (canvas, { 400, 200 });
    EXPECT_EQ (wide.getWidth(), 400);
    EXPECT_EQ (wide.getPixelAt (200, 100), juce::Colours::cyan);
    EXPECT_EQ (wide.getPixelAt (10, 30), juce::Colours::cyan);
    EXPECT_EQ (wide.getPixelAt (390, 170), juce::Colours::cyan);
}

TEST (LoudnessCaptureComposition, ViewNamesSelectPagesAndTabs)
{
    struct Case
    {
        const char* name;
        bool known;
        bool available;
        bool presets;
        int page;
        int limiterTab;
        int levelerTab;
    };
    const Case cases[] = {
        { "  LOUDNESS ", true, true, false, 1, -1, -1 },
        { "dynamics", true, true, false, 0, -1, -1 },
        { "lfosynth", true, true, false, 0, -1, -1 },
        // Without a dot a name of the first page.
        { "leveling", true, true, false, 0, -1, -1 },
        { "limiter", true, true, false, 2, -1, -1 },
        { "visualization", true, true, false, 3, -1, -1 },
        { "theme", true, true, false, 4, -1, -1 },
        { "settings", true, true, false, 5, -1, -1 },
        { "update", true, true, false, 6, -1, -1 },
        { "presets", true, true, true, -1, -1, -1 },
        { "limiter.True-Peak", true, true, false, 2, 5, -1 },
        { "limiter.integrated", true, true, false, 2, 0, -1 },
        { "limiter.momentary", true, true, false, 2, 2, -1 },
        { "limiter.shortterm", true, true, false, 2, 1, -1 },
        { "limiter.rms", true, true, false, 2, 3, -1 },
        { "limiter.peak", true, true, false, 2, 4, -1 },
        { "leveling.low-level", true, true, false, 0, -1, 3 },
        { "leveling.target", true, true, false, 0, -1, 0 },
        { "leveling.look-ahead", true, true, false, 0, -1, 2 },
        { "leveling.ballistics", true, true, false, 0, -1, 1 },
        { "leveling.sidechain", true, false, false, 0, -1, -1 },
        { "limiting.compensation", true, true, false, 0, -1, -1 },
        { "leveling.attack", false, true, false, -1, -1, -1 },
        { "limiter.loudest", false, true, false, -1, -1, -1 },
        { "about", false, true, false, -1, -1, -1 },
        { "", false, true, false, -1, -1, -1 },
    };
    for (const auto& c : cases)
    {
        const auto view = LoudnessCapture::captureViewFor (c.name);
        SCOPED_TRACE (c.name);
        EXPECT_EQ (view.known, c.known);
        EXPECT_EQ (view.available, c.available);
        EXPECT_EQ (view.presets, c.presets);
        if (c.known && c.available)
        {
            EXPECT_EQ (view.page, c.page);
            EXPECT_EQ (view.limiterTab, c.limiterTab);
            EXPECT_EQ (view.levelerTab, c.levelerTab);
        }
    }
}

TEST (LoudnessCaptureComposition, ThePresetBrowserPanelSitsAtThePresetsButton)
{
    EXPECT_EQ (presetPanelBounds ({ 800, 600 }, { 100, 10, 40, 20 }), juce::Rectangle<int> (100, 34, 620, 390));
    EXPECT_EQ (presetPanelBounds ({ 500, 300 }, { 450, 10, 40, 20 }), juce::Rectangle<int> (8, 8, 484, 284));
    // No room below a low button: above it; right-aligned where it would reach the right edge.
    EXPECT_EQ (presetPanelBounds ({ 1024, 576 }, { 600, 500, 40, 20 }), juce::Rectangle<int> (396, 106, 620, 390));
}

TEST (LoudnessCaptureComposition, UnknownAndUnavailableViewsSaySoWithTheNameAsGiven)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE (LoudnessCapture::captureViewUnavailable (" Leveling.SideChain "));
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "Capture view is unavailable:  Leveling.SideChain \n");
}
