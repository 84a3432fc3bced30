// The visualisation in the editor's real OpenGL 3.2 core context (run under xvfb-run, Mesa's
// llvmpipe): the factory shaders link, frames render without a GL error, and the window's pixels
// show the theme's background, role-coloured bars in their lanes, axis labels and a status
// text; a threshold band dragged through the overlay moves on screen. The frames' pixels are kept
// as PNGs in the artifact folder.

#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/editor/LoudnessGuiStandard.h"

#include "engine/Loudness.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include "AsStandaloneProgram.h"
#include "ProgressWait.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{
constexpr double rate = 16000.0;

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

int countInside (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& match)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (match (image.getPixelAt (x, y)))
                ++n;
    return n;
}

void keep (const juce::Image& image, const char* name)
{
   #ifdef ZEL_ARTIFACT_DIR
    const juce::File folder (ZEL_ARTIFACT_DIR);
    folder.createDirectory();
    auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
   #else
    juce::ignoreUnused (image, name);
   #endif
}

struct VisualizationGLFixture : testing::Test
{
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no display: run the tests under xvfb-run";

        feed (2);
        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        // Maximised, the frame is the plot: what the checks below look for fills the window.
        editor->getGui()->getStandard().setVisualizationMaximized (true);
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_TRUE (waitFor ([this] { return editor->isOpenGLSupported() && editor->getFramesRendered() > 2; }));
    }

    // While the context draws frames the awaited state is on its way; when a thousand frames
    // have come without it, it never comes.
    bool waitFor (const std::function<bool()>& condition) const
    {
        return ProgressWait::until (condition, [this] { return editor->getFramesRendered(); },
                                    [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (10); }, 1000);
    }

    // Two channels, the second 8 dB louder, measured by the block processing while playing.
    void feed (int channels)
    {
        auto& e = *processor.getLoudness();
        e.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
        e.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 64.0f);
        e.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false);
        e.prepareToPlay (channels, channels, true, rate);
        e.setPlaybackState (3);

        juce::Random random (7);
        juce::AudioBuffer<float> part (channels, 256);
        for (int b = 0; b < 600; ++b)
        {
            // A level that wanders, so that the histograms spread over a range.
            const auto level = 0.03f * (1.0f + 0.8f * static_cast<float> (std::sin (b * 0.05)));
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < part.getNumSamples(); ++i)
                    part.setSample (c, i, level * (c == 0 ? 1.0f : 2.5f)
                                              * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 700.0
                                                                              * (b * 256 + i) / rate)));
            e.process (channels, channels, part, static_cast<std::int64_t> (b) * 256);
        }

        const std::lock_guard<LoudnessHistogramMutex> lock (e.getHistogramMutex());
        e.getHistory().flushAll (e.elapsedTime() + 1.0e12);
    }

    juce::Image capture()
    {
        editor->requestFrameCapture();
        EXPECT_TRUE (waitFor ([this]
                              {
                                  editor->getOpenGLContext().triggerRepaint();
                                  return ! editor->isFrameRequested();
                              }));
        return editor->getCaptureImage();
    }

    // What a program that uses the uniform gets when the editor sets the program's uniforms for a
    // pass of the whole surface, read back from GL. The factory programs leave some uniforms
    // unused (the linker drops them), so the probe program built here reads every one of them.
    std::array<float, 4> uniformValue (const char* name)
    {
        using U = LoudnessAudioProcessorEditor::ShaderUniforms;
        const auto index = static_cast<std::size_t> (
            std::find_if (U::names.begin(), U::names.end(), [name] (const char* n) { return juce::String (n) == name; })
            - U::names.begin());
        std::array<float, 4> value {};
        bool found = false;
        editor->getOpenGLContext().executeOnGLThread (
            [&] (juce::OpenGLContext&)
            {
                const std::lock_guard<std::recursive_mutex> lock (editor->getRenderMutex());
                if (probe.program == nullptr)
                {
                    auto* texts = new juce::DynamicObject();
                    texts->setProperty ("probe", "uniform vec4 mousePos;\nuniform vec4 deltaFieldParam;\n"
                                                 "uniform vec4 shaderParam;\nuniform vec4 panelParam;\n"
                                                 "void main() { gl_FragColor = mousePos + deltaFieldParam + shaderParam + panelParam; }\n");
                    editor->setShaderTexts (juce::var (texts), "attribute vec2 position;\n"
                                                               "void main() { gl_Position = vec4 (position, 0.0, 1.0); }\n");
                    editor->buildShaderProgram (probe.program, probe.attributes, probe.uniforms, "probe");
                }
                if (probe.program == nullptr || probe.uniforms->handles[index] == nullptr)
                    return;
                probe.program->use();
                editor->setProgramUniforms (*probe.uniforms, 0, 1, 2, static_cast<float> (editor->getRenderTargetWidth()), 0.0f,
                                            0.0f, 1.0f, static_cast<float> (editor->getRenderTargetHeight()), false);
                juce::gl::glGetUniformfv (probe.program->getProgramID(), probe.uniforms->handles[index]->uniformID, value.data());
                found = true;
            },
            true);
        EXPECT_TRUE (found) << "the probe program gets " << name;
        return value;
    }

    void TearDown() override
    {
        if (editor != nullptr && probe.program != nullptr)
            editor->getOpenGLContext().executeOnGLThread ([this] (juce::OpenGLContext&) { probe = {}; }, true);
        editor.reset();
    }

    AsStandaloneProgram program;
    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    LoudnessAudioProcessorEditor::ShaderSlot probe;
};
} // namespace

TEST_F (VisualizationGLFixture, EveryFactoryProgramLinksAndTheFrameShowsBarsAxesAndTexts)
{
    {
        const std::lock_guard<std::recursive_mutex> lock (editor->getRenderMutex());
        for (int i = 0; i < LoudnessAudioProcessorEditor::numPrograms; ++i)
            EXPECT_NE (editor->getShaderSlot (i).program, nullptr) << "program " << i;
    }
    EXPECT_EQ (editor->getNumShaderFailuresLogged(), 0);
    EXPECT_GT (editor->getBarPassLimit(), 48);

    // Analysed, so that the axes show; bypassed, for a mode line.
    processor.getLoudness()->setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
    processor.getLoudness()->setBool (PLUGIN_PARAM_BOOL_BYPASS, true, false);
    // Without the threshold bands, which light the lanes they cover (their own test checks them).
    processor.getLoudness()->setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, false, false);
    const auto frames = editor->getFramesRendered();
    ASSERT_TRUE (waitFor ([&] { return editor->getFramesRendered() > frames + 3; }));
    EXPECT_EQ (editor->takeFrameGLError(), 0u);

    const auto image = capture();
    ASSERT_TRUE (image.isValid());
    keep (image, "visualization-llvmpipe.png");
    ASSERT_EQ (image.getWidth(), editor->getRenderTargetWidth());

    auto& theme = processor.getLoudness()->getLookAndFeelManager();
    const auto background = theme.backgroundColour();
    const auto source = theme.colourFor (0);
    const auto output = theme.colourFor (3);
    const auto all = image.getBounds();

    // Mostly the theme's background (lit by its panel picture), nowhere a blank or grey frame.
    EXPECT_GT (countInside (image, all, [&] (juce::Colour c) { return near (c, background, 24); }), all.getWidth() * all.getHeight() / 3);

    // Source bars in each channel's half of the source lane (left to right).
    const auto bars = [&] (juce::Colour c) { return near (c, source, 40); };
    const int w = all.getWidth();
    const int h = all.getHeight();
    const auto leftHalf = countInside (image, { 0, 0, w / 2, h }, bars);
    const auto rightHalf = countInside (image, { w / 2, 0, w - w / 2, h }, bars);
    EXPECT_GT (leftHalf, 500);
    EXPECT_GT (rightHalf, 500);

    // Axis labels in the label column at the right edge, in the output colour's light.
    const auto& axes = editor->getGui()->getStandard().getVisualization()->getAxisLayout();
    const auto labelWidth = static_cast<int> (std::ceil (axes.getMetrics().axisColumnWidth));
    ASSERT_GT (labelWidth, 10);
    EXPECT_GT (countInside (image, { w - labelWidth, 0, labelWidth, h }, [&] (juce::Colour c) { return near (c, output, 90) && ! near (c, background, 24); }), 50);

    // The mode line "bypassed" at the top right, in orange.
    const auto orange = output.withHue (juce::Colours::orange.getHue());
    EXPECT_GT (countInside (image, { w / 2, 0, w / 2, 60 }, [&] (juce::Colour c) { return near (c, orange, 60) && ! near (c, background, 30); }), 20);
}

TEST_F (VisualizationGLFixture, InMilkModeTheBarsStillShowThroughTheComposition)
{
    // The bars go into the previous frame first; the composition must let them through.
    auto& e = *processor.getLoudness();
    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
    e.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, true, false);
    const auto frames = editor->getFramesRendered();
    ASSERT_TRUE (waitFor ([&]
                          {
                              editor->getOpenGLContext().triggerRepaint();
                              return editor->getFramesRendered() > frames + 25;
                          }));
    EXPECT_EQ (editor->takeFrameGLError(), 0u);

    const auto image = capture();
    ASSERT_TRUE (image.isValid());
    keep (image, "visualization-milk-llvmpipe.png");

    // Smeared and fading through the delta field, the bars stand out of the background in both
    // channels' halves.
    const auto background = e.getLookAndFeelManager().backgroundColour();
    const auto bars = [&] (juce::Colour c) { return ! near (c, background, 60); };
    const int w = image.getWidth();
    const int h = image.getHeight();
    EXPECT_GT (countInside (image, { 0, 0, w / 2, h }, bars), 500);
    EXPECT_GT (countInside (image, { w / 2, 0, w - w / 2, h }, bars), 500);

    // The programs frame the visualisation's area, and the delta field has faded in.
    const std::lock_guard<std::recursive_mutex> lock (editor->getRenderMutex());
    EXPECT_EQ (editor->getHudRect(), juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (editor->getRenderTargetWidth()),
                                                              static_cast<float> (editor->getRenderTargetHeight())));
    EXPECT_EQ (editor->getDeltaFieldWeight(), 1.0f);
}

TEST_F (VisualizationGLFixture, AVisualisationOfNoSizeRendersWithoutAGLError)
{
    auto* visualization = editor->getGui()->getStandard().getVisualization();
    visualization->setVisualRect ({ 0.0f, 0.0f }, { 0.0f, 0.0f });
    visualization->setSize (0, 0);

    const auto frames = editor->getFramesRendered();
    ASSERT_TRUE (waitFor ([&]
                          {
                              editor->getOpenGLContext().triggerRepaint();
                              return editor->getFramesRendered() > frames + 3;
                          }));
    EXPECT_EQ (editor->takeFrameGLError(), 0u);
}

TEST_F (VisualizationGLFixture, DraggingTheTargetLanesDistributionEdgeMovesItsParameterAndTheDrawnEdge)
{
    auto& e = *processor.getLoudness();
    auto* visualization = editor->getGui()->getStandard().getVisualization();
    auto& overlay = visualization->getOverlay();

    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
    e.setInt (PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE, 2, false);
    e.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, false, nullptr, -40.0f);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, false, nullptr, -30.0f);

    // The target lane's band as the frames publish it, once its lane range has settled.
    const auto distributionHandle = [&] (float high)
    {
        LoudnessThresholdHandle found;
        EXPECT_TRUE (waitFor ([&]
                              {
                                  editor->getOpenGLContext().triggerRepaint();
                                  for (const auto& h : visualization->getThresholds().getFrontHandles())
                                      if (h.type == LoudnessThresholds::handleDistributionRange && std::abs (h.high - high) < 0.01f)
                                          found = h;
                                  return found.type != 0;
                              }));
        const auto frames = editor->getFramesRendered();
        waitFor ([&] { return editor->getFramesRendered() > frames + 20; });
        for (const auto& h : visualization->getThresholds().getFrontHandles())
            if (h.type == LoudnessThresholds::handleDistributionRange)
                found = h;
        return found;
    };
    const auto yOf = [] (const LoudnessThresholdHandle& h, float v)
    {
        return h.plotY + h.plotH - h.plotH * (v - h.rangeMin) / (h.rangeMax - h.rangeMin);
    };

    const auto before = distributionHandle (-30.0f);
    ASSERT_EQ (before.type, LoudnessThresholds::handleDistributionRange);
    const auto imageBefore = capture();
    keep (imageBefore, "thresholds-before-drag.png");

    // 40 px up from the upper edge, through the overlay the way the pointer reaches it.
    const auto mouse = [&] (juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> down)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &overlay, &overlay, now,
                                 down, now, 1, false);
    };
    const juce::Point<float> from (before.plotX + 0.5f * before.plotW, yOf (before, -30.0f));
    const juce::Point<float> to (from.x, from.y - 40.0f);
    ASSERT_TRUE (overlay.hitTest (juce::roundToInt (from.x), juce::roundToInt (from.y)));
    overlay.mouseDown (mouse (from, juce::ModifierKeys::leftButtonModifier, from));
    overlay.mouseDrag (mouse (to, juce::ModifierKeys::leftButtonModifier, from));
    overlay.mouseUp (mouse (to, {}, from));
    overlay.mouseExit (mouse (to, {}, from));

    const auto spanned = 40.0f * (before.rangeMax - before.rangeMin) / before.plotH;
    const auto raised = e.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX);
    EXPECT_NEAR (raised, -30.0f + spanned, 0.051f) << "to a tenth of what 40 px span";
    EXPECT_FLOAT_EQ (e.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN), -40.0f);

    const auto after = distributionHandle (raised);
    ASSERT_NEAR (after.high, raised, 0.01f);
    const auto imageAfter = capture();
    keep (imageAfter, "thresholds-after-drag.png");
    EXPECT_EQ (editor->takeFrameGLError(), 0u);

    // The edge line's light: where it was drawn before it is gone, where it is now it shows.
    const auto origin = editor->getLocalPoint (visualization, juce::Point<int>());
    const auto rowLight = [&] (const juce::Image& image, float y)
    {
        float brightest = 0.0f;
        for (int row = juce::roundToInt (y) - 2; row <= juce::roundToInt (y) + 2; ++row)
        {
            float sum = 0.0f;
            for (int x = juce::roundToInt (from.x) - 20; x <= juce::roundToInt (from.x) + 20; ++x)
                sum += image.getPixelAt (origin.x + x, origin.y + row).getPerceivedBrightness();
            brightest = std::max (brightest, sum / 41.0f);
        }
        return brightest;
    };
    const auto oldEdge = yOf (before, -30.0f);
    const auto newEdge = yOf (after, after.high);
    EXPECT_NEAR (newEdge, oldEdge - 40.0f, 2.0f);
    EXPECT_GT (rowLight (imageAfter, newEdge), rowLight (imageBefore, newEdge) + 0.08f);
    EXPECT_GT (rowLight (imageBefore, oldEdge), rowLight (imageAfter, oldEdge) + 0.08f);
}

// The pointer over the editor, wherever a child takes it, is what the programs get as "mousePos":
// render-target pixels with the origin at the bottom left.
TEST_F (VisualizationGLFixture, ThePointerOverTheEditorIsWhatTheProgramsGet)
{
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    // The window's own pointer events (it appeared under the screen's pointer) come first.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    const auto w = static_cast<float> (editor->getRenderTargetWidth());
    const auto h = static_cast<float> (editor->getRenderTargetHeight());
    for (const auto share : { juce::Point<float> (0.25f, 0.75f), juce::Point<float> (0.6f, 0.3f) })
    {
        const juce::Point<float> at (share.x * static_cast<float> (editor->getWidth()), share.y * static_cast<float> (editor->getHeight()));
        ASSERT_NE (editor->getComponentAt (at.toInt()), editor.get()) << "a child takes the pointer";
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());

        const auto given = uniformValue ("mousePos");
        EXPECT_NEAR (given[0], w / static_cast<float> (editor->getWidth()) * at.x, 0.5f);
        EXPECT_NEAR (given[1], h - h / static_cast<float> (editor->getHeight()) * at.y, 0.5f);
    }
}

// The delta field's fourth parameter: 1; with "breath" ten times the engine's breath level (half
// the gain change still to come, smoothed); with the vibe check a quarter of the gain reduction.
// Milk mode reaches the shader and panel parameters.
TEST_F (VisualizationGLFixture, TheProgramsGetTheBreathOfTheGainChangeAndTheMilkMode)
{
    auto& e = *processor.getLoudness();
    // The vibe check swings the gain: the ballistics have some of the swing still to come at the
    // end of the blocks.
    e.setBool (PLUGIN_PARAM_BOOL_VIBE_CHECK, true, false);
    juce::AudioBuffer<float> part (2, 256);
    for (int b = 0; b < 40; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < part.getNumSamples(); ++i)
                part.setSample (c, i, 0.1f * static_cast<float> (std::sin (0.3 * (b * 256 + i))));
        e.process (2, 2, part, static_cast<std::int64_t> (600 + b) * 256);
    }
    const float breath = e.getBreathLevel();
    ASSERT_GT (std::abs (10.0f * breath), 0.1f) << "a gain change on its way";

    struct Case
    {
        const char* what;
        bool breathOn, vibeOn;
        float expected;
    };
    const Case cases[] = {
        { "neither", false, false, 1.0f },
        { "breath", true, false, 10.0f * breath },
        { "vibe check", false, true, 0.25f * e.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION) },
        { "both", true, true, 0.25f * e.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION) },
    };
    for (const auto& c : cases)
    {
        e.setBool (PLUGIN_PARAM_BOOL_BREATH, c.breathOn, false);
        e.setBool (PLUGIN_PARAM_BOOL_VIBE_CHECK, c.vibeOn, false);
        EXPECT_FLOAT_EQ (uniformValue ("deltaFieldParam")[3], c.expected) << c.what;
    }

    for (const bool milk : { false, true })
    {
        e.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, milk, false);
        EXPECT_EQ (uniformValue ("shaderParam")[3], milk ? 1.0f : 0.0f) << milk;
        EXPECT_EQ (uniformValue ("panelParam")[3], milk ? 1.0f : 0.0f) << milk;
    }
}

// The Optimization page after an optimisation, with the level labels and without: the labels
// show in the label column at the right edge of the page's visual area (which lies inside the
// window, not at its edges). Both pictures are kept for review.
TEST_F (VisualizationGLFixture, TheOptimizationPageWithAndWithoutAxisLabels)
{
    auto& e = *processor.getLoudness();
    editor->getGui()->getStandard().setVisualizationMaximized (false);
    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    e.setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, false, false);
    e.setBool (PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK, true, false);

    const auto shot = [&] (bool labels, const char* name)
    {
        e.setBool (PLUGIN_PARAM_BOOL_SHOW_AXIS, labels, false);
        const auto frames = editor->getFramesRendered();
        waitFor ([&]
                 {
                     editor->getOpenGLContext().triggerRepaint();
                     return editor->getFramesRendered() > frames + 5;
                 });
        const auto image = capture();
        keep (image, name);
        return image;
    };

    const auto with = shot (true, "optimization-page-axis-labels.png");
    shot (false, "optimization-page-no-axis-labels.png");
    ASSERT_TRUE (with.isValid());
    EXPECT_EQ (editor->takeFrameGLError(), 0u);

    auto* visualization = editor->getVisualization();
    ASSERT_NE (visualization, nullptr);
    const auto sx = static_cast<float> (with.getWidth()) / static_cast<float> (editor->getWidth());
    const auto sy = static_cast<float> (with.getHeight()) / static_cast<float> (editor->getHeight());
    const auto area = (visualization->getVisualRect() + editor->getLocalPoint (visualization, juce::Point<int>()).toFloat())
                          .transformedBy (juce::AffineTransform::scale (sx, sy))
                          .toNearestInt();
    ASSERT_LT (area.getBottom(), with.getHeight() - 20) << "a visual area inside the window";
    const auto column = static_cast<int> (std::ceil (visualization->getAxisLayout().getMetrics().axisColumnWidth * sx));
    const juce::Rectangle<int> labels (area.getRight() - column, area.getY(), column, area.getHeight());
    const auto background = e.getLookAndFeelManager().backgroundColour();
    const auto output = e.getLookAndFeelManager().colourFor (3);
    EXPECT_GT (countInside (with, labels, [&] (juce::Colour c) { return near (c, output, 90) && ! near (c, background, 24); }), 50);
}
