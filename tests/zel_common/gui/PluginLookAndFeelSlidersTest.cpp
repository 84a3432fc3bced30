/*
 * Checks where PluginLookAndFeel places a slider and its text box, and what it paints for linear
 * and rotary styles. The ThemedSlider fixture owns the manager: theme() loads a palette and
 * returns a look, prepare() attaches it to a slider, and snapshot() renders the slider to an
 * image. Tests then sample pixels at the positions the slider reports for given values. Layout,
 * and one drawing test, are measured against JUCE's LookAndFeel_V4. The flat drawing is tested
 * with the light palette, the glossy one with the dark.
 */
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

#include "ThemedPaintingTheme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using juce::Colour;
using juce::Slider;
using P = PluginLookAndFeel;

void loadTheme (PluginLookAndFeelManager& manager, bool light)
{
    loadThemedPaintingTheme (manager, light);
}

// Compares channel by channel, alpha included, so one channel that is too far off is enough to
// fail. With a tolerance of 2, 100 matches 102 but not 103. The channels are promoted to int
// before subtracting, so a negative difference is fine.
bool near (Colour a, Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, Colour expected, int tolerance = 2)
{
    const auto got = image.getPixelAt (x, y);
    if (near (got, expected, tolerance))
        return ::testing::AssertionSuccess();
    // Returning an AssertionResult lets EXPECT_TRUE print the position and both colours instead of
    // a bare "false".
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << got.toString() << ", expected "
                                         << expected.toString();
}

class ThemedSlider : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so no palette carries over. The sliders are
    // locals of the test bodies and go before the manager does.
    PluginLookAndFeelManager manager;

    // Loads the palette into the shared manager and returns the look for the key. A second call in
    // the same test switches the theme, so images or colours meant for comparison have to be taken
    // before it.
    P& theme (bool light, int key = 1)
    {
        loadTheme (manager, light);
        auto& laf = manager.getLookAndFeel (key);
        // Reports a palette that did not load here, where the cause is plain, instead of as a
        // string of wrong pixels later.
        EXPECT_EQ (laf.isLightPalette(), light);
        return laf;
    }

    // Attaches the look and hides the text box, so that the track can use the slider's whole size.
    // The look stays attached, and callers take it off again before the slider goes out of scope.
    static void prepare (Slider& s, P& laf, Slider::SliderStyle style, int w, int h)
    {
        s.setLookAndFeel (&laf);
        s.setSliderStyle (style);
        s.setTextBoxStyle (Slider::NoTextBox, false, 0, 0);
        s.setSize (w, h);
    }

    // The snapshot has a scale of 1, so image coordinates equal component coordinates and
    // getPositionOfValue can be used as a pixel index directly.
    static juce::Image snapshot (Slider& s) { return s.createComponentSnapshot (s.getLocalBounds(), false); }
};

//==================================================================================================
struct LayoutCase
{
    const char* name;
    Slider::SliderStyle style;
    Slider::TextEntryBoxPosition box;
    int w, h;
    bool condensed, textboxOnly;
    // Expected change against the framework's layout of the same slider.
    bool zeroed;
    // Added to the framework's rectangle after zeroed has been applied. The plain horizontal row,
    // 8 and -16, takes 8 pixels off both ends.
    int dx, dy, dw;
    int boxW, boxH; // -1: the framework's own text box
};

TEST_F (ThemedSlider, LayoutFollowsStyleSizeAndProperties)
{
    // The condensed horizontal row differs from the plain one by -50 in x and +50 in width, just
    // what its box gives up, 90 - 40. The rows at 80 and 81 wide stand on either side of a limit:
    // at 80 the slider area collapses, at 81 it does not. A vertical slider 24 high collapses as
    // well.
    const LayoutCase cases[] = {
        { "horizontal", Slider::LinearHorizontal, Slider::TextBoxRight, 300, 30, false, false, false, 8, 0, -16, 90, 22 },
        { "horizontal condensed", Slider::LinearHorizontal, Slider::TextBoxRight, 300, 30, true, false, false, -42, 0,
          34, 40, 22 },
        { "horizontal at 80 wide", Slider::LinearHorizontal, Slider::TextBoxLeft, 80, 30, false, false, true, 8, 0, 0, 90,
          22 },
        { "horizontal at 81 wide", Slider::LinearHorizontal, Slider::NoTextBox, 81, 30, false, false, false, 8, 0, -16,
          90, 22 },
        { "two-value horizontal", Slider::TwoValueHorizontal, Slider::NoTextBox, 300, 30, false, false, false, -4, 0, 0,
          90, 22 },
        { "three-value horizontal", Slider::ThreeValueHorizontal, Slider::NoTextBox, 300, 30, false, false, false, 8, 0,
          -16, 90, 22 },
        { "vertical", Slider::LinearVertical, Slider::TextBoxBelow, 100, 200, false, false, false, 0, -2, 0, 90, 22 },
        { "vertical condensed keeps its box", Slider::LinearVertical, Slider::TextBoxBelow, 100, 200, true, false, false,
          0, -2, 0, 90, 22 },
        { "vertical at 24 high", Slider::LinearVertical, Slider::NoTextBox, 40, 24, false, false, true, 0, -2, 0, 90, 22 },
        { "two-value vertical", Slider::TwoValueVertical, Slider::NoTextBox, 40, 200, false, false, false, 0, 0, 0, 90,
          22 },
        { "rotary keeps the framework's", Slider::RotaryVerticalDrag, Slider::TextBoxBelow, 100, 100, true, false, false,
          0, 0, 0, -1, -1 },
    };

    auto& laf = theme (true);
    // Serves as the baseline, so the table holds only differences and does not repeat JUCE's own
    // text box and thumb arithmetic.
    juce::LookAndFeel_V4 framework;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Slider s;
        s.setSliderStyle (c.style);
        s.setTextBoxStyle (c.box, false, 60, 20);
        s.setSize (c.w, c.h);
        s.getProperties().set ("condensed", c.condensed);

        // Both looks are asked about the same slider, so a difference can come only from the look.
        const auto base = framework.getSliderLayout (s);
        const auto got = laf.getSliderLayout (s);
        auto expected = base.sliderBounds;
        if (c.zeroed)
            expected.setSize (0, 0);
        // Zeroing changes the size but keeps the position, so the offsets still apply to an empty
        // area. jmax keeps a negative dw from producing a negative width.
        expected = { expected.getX() + c.dx, expected.getY() + c.dy, juce::jmax (expected.getWidth() + c.dw, 0),
                     expected.getHeight() };
        EXPECT_EQ (got.sliderBounds, expected);
        // The text box stays where the framework puts it even when its size changes.
        EXPECT_EQ (got.textBoxBounds.getPosition(), base.textBoxBounds.getPosition());
        EXPECT_EQ (got.textBoxBounds.getWidth(), c.boxW < 0 ? base.textBoxBounds.getWidth() : c.boxW);
        EXPECT_EQ (got.textBoxBounds.getHeight(), c.boxH < 0 ? base.textBoxBounds.getHeight() : c.boxH);
    }

    for (auto style : { Slider::LinearHorizontal, Slider::LinearVertical, Slider::Rotary })
    {
        Slider s;
        s.setSliderStyle (style);
        s.setSize (120, 70);
        s.getProperties().set ("textboxOnly", true);
        const auto got = laf.getSliderLayout (s);
        EXPECT_TRUE (got.sliderBounds.isEmpty());
        // With "textboxOnly" the box takes the full 120 by 70 in all three styles and no room is
        // left for the slider.
        EXPECT_EQ (got.textBoxBounds, s.getLocalBounds());
    }
}

TEST_F (ThemedSlider, TextBoxIsThemedCentredAndInTheKeysLook)
{
    auto& laf = theme (false, 2);
    Slider s;
    s.setLookAndFeel (&laf);
    s.setTextBoxStyle (Slider::TextBoxBelow, false, 80, 20);
    s.setSize (100, 120);

    juce::Label* box = nullptr;
    // Slider has no accessor for its text box, but the box is a child Label, so it is looked up by
    // type.
    for (auto* child : s.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            box = l;
    ASSERT_NE (box, nullptr);

    EXPECT_TRUE (static_cast<bool> (box->getProperties().getWithDefault ("themed", false)));
    EXPECT_EQ (box->getJustificationType(), juce::Justification::centred);
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), manager.getFontB (13.0f).getHeight());
    EXPECT_EQ (box->getFont().getTypefaceName(), manager.getFontB (13.0f).getTypefaceName());
    // Compares addresses: the box has to use the very look object the manager returns for key 2,
    // not another one with equal colours.
    EXPECT_EQ (&box->getLookAndFeel(), &manager.getLookAndFeel (2));
    EXPECT_EQ (box->findColour (juce::TextEditor::highlightColourId), laf.findColour (juce::TextEditor::highlightColourId));
    EXPECT_EQ (box->findColour (juce::TextEditor::highlightedTextColourId),
               laf.findColour (juce::TextEditor::highlightedTextColourId));
    s.setLookAndFeel (nullptr);
}

//==================================================================================================
TEST_F (ThemedSlider, FlatFillStartsAtTheRangeStartOnlyWithMinRelative)
{
    auto& laf = theme (true);
    const auto track = laf.getPaletteColour (P::progressBackgroundColour);
    const auto fill = laf.getPaletteColour (P::highlightColour);

    for (bool minRelative : { false, true })
    {
        SCOPED_TRACE (minRelative ? "minRelative" : "plain");
        Slider s;
        prepare (s, laf, Slider::LinearHorizontal, 200, 30);
        s.setRange (-10.0, 10.0);
        s.setValue (5.0);
        s.getProperties().set ("minRelative", minRelative);
        const auto image = snapshot (s);

        // The value is 5 in a range of -10 to 10. The fill runs from 0 to 5, or from -10 to 5 with
        // "minRelative". So -5 is filled in the second case only, while 2.5 is filled in both. Row
        // 15 is the middle of the 30 pixel height.
        const int below = juce::roundToInt (s.getPositionOfValue (-5.0));
        const int between = juce::roundToInt (s.getPositionOfValue (2.5));
        EXPECT_TRUE (pixelNear (image, below, 15, minRelative ? fill : track));
        EXPECT_TRUE (pixelNear (image, between, 15, fill));
        // Past the thumb the track shows again.
        EXPECT_TRUE (pixelNear (image, juce::roundToInt (s.getPositionOfValue (8.0)), 15, track));
        // The main thumb's body marks a "minRelative" slider.
        const auto thumb = image.getPixelAt (juce::roundToInt (s.getPositionOfValue (5.0)), 7);
        // Row 7 is well above the centre line, where the thumb's body is seen and not the track.
        // buttonOnColour stands for "minRelative", headerBackgroundColour for a plain slider.
        EXPECT_TRUE (near (thumb, laf.getPaletteColour (minRelative ? P::buttonOnColour : P::headerBackgroundColour), 2))
            << thumb.toString();
        s.setLookAndFeel (nullptr);
    }
}

TEST_F (ThemedSlider, FlatTwoAndThreeValueFillBetweenMinAndMax)
{
    auto& laf = theme (true);
    const auto track = laf.getPaletteColour (P::progressBackgroundColour);
    const auto fill = laf.getPaletteColour (P::highlightColour);

    for (auto style : { Slider::TwoValueHorizontal, Slider::ThreeValueHorizontal })
    {
        Slider s;
        prepare (s, laf, style, 240, 30);
        s.setRange (0.0, 100.0);
        s.setMinAndMaxValues (20.0, 80.0);
        // A two-value slider has no main value, so just the three-value style gets one, placed
        // between the minimum and the maximum.
        if (style == Slider::ThreeValueHorizontal)
            s.setValue (50.0);
        const auto image = snapshot (s);
        const auto at = [&s] (double v) { return juce::roundToInt (s.getPositionOfValue (v)); };
        // 10 and 90 lie outside the span of 20 to 80, and 35 lies inside it, clear of the thumbs
        // at 20 and 50.
        EXPECT_TRUE (pixelNear (image, at (10.0), 15, track)) << style;
        EXPECT_TRUE (pixelNear (image, at (35.0), 15, fill)) << style;
        EXPECT_TRUE (pixelNear (image, at (90.0), 15, track)) << style;
        // Plain thumbs at both ends; the main thumb only on three-value sliders.
        EXPECT_TRUE (pixelNear (image, at (20.0), 7, laf.getPaletteColour (P::headerBackgroundColour))) << style;
        EXPECT_TRUE (pixelNear (image, at (80.0), 7, laf.getPaletteColour (P::headerBackgroundColour))) << style;
        const auto middle = image.getPixelAt (at (50.0), 7);
        // An equality of two conditions checks both directions: the thumb at 50 has to be there
        // for three values and has to be absent for two.
        EXPECT_EQ (near (middle, laf.getPaletteColour (P::headerBackgroundColour), 2),
                   style == Slider::ThreeValueHorizontal)
            << middle.toString();
        s.setLookAndFeel (nullptr);
    }
}

TEST_F (ThemedSlider, DarkThreeValueIsTheFrameworksAndLightIsNot)
{
    for (bool light : { false, true })
    {
        auto& laf = theme (light);
        juce::LookAndFeel_V4 framework;
        Slider s;
        prepare (s, laf, Slider::ThreeValueHorizontal, 200, 30);
        s.setRange (0.0, 1.0);
        s.setMinAndMaxValues (0.2, 0.8);
        s.setValue (0.5);

        // Both looks draw with identical arguments. The positions match the values on a track from
        // 10 to 190: 10 + 180 * 0.2 = 46, 10 + 180 * 0.5 = 100 and 10 + 180 * 0.8 = 154. The
        // slider keeps our look during both calls, so the framework's drawing picks up the same
        // slider colours.
        juce::Image ours (juce::Image::ARGB, 200, 30, true), theirs (juce::Image::ARGB, 200, 30, true);
        {
            // The inner block ends the Graphics object before the pixels are read.
            juce::Graphics g (ours);
            laf.drawLinearSlider (g, 10, 0, 180, 30, 100.0f, 46.0f, 154.0f, Slider::ThreeValueHorizontal, s);
        }
        {
            juce::Graphics g (theirs);
            framework.drawLinearSlider (g, 10, 0, 180, 30, 100.0f, 46.0f, 154.0f, Slider::ThreeValueHorizontal, s);
        }
        // A single different pixel settles the result, so both loops stop there.
        bool same = true;
        for (int y = 0; y < 30 && same; ++y)
            for (int x = 0; x < 200 && same; ++x)
                same = ours.getPixelAt (x, y) == theirs.getPixelAt (x, y);
        EXPECT_EQ (same, ! light);
        s.setLookAndFeel (nullptr);
    }
}

TEST_F (ThemedSlider, GlossyValueBarFollowsTheValueOrigin)
{
    auto& laf = theme (false);
    // Index 0 holds the plain slider, index 1 the one with "minRelative". Comparing the two images
    // avoids naming an exact colour for shaded drawing.
    juce::Image images[2];
    int below = 0, between = 0;

    for (bool minRelative : { false, true })
    {
        Slider s;
        prepare (s, laf, Slider::LinearHorizontal, 200, 30);
        s.setRange (-10.0, 10.0);
        s.setValue (5.0);
        s.getProperties().set ("minRelative", minRelative);
        images[minRelative ? 1 : 0] = snapshot (s);
        below = juce::roundToInt (s.getPositionOfValue (-5.0));
        between = juce::roundToInt (s.getPositionOfValue (2.5));
        s.setLookAndFeel (nullptr);
    }

    // Below value 0 only the range-start fill covers the channel; above it both do.
    EXPECT_FALSE (near (images[0].getPixelAt (below, 15), images[1].getPixelAt (below, 15), 6));
    // Within the plain image 2.5 lies in the filled part from 0 to 5, while -5 lies outside it. At
    // least one channel has to differ by more than 6.
    EXPECT_FALSE (near (images[0].getPixelAt (between, 15), images[0].getPixelAt (below, 15), 6));
}

TEST_F (ThemedSlider, GlossyNarrowHorizontalDrawsNothing)
{
    auto& laf = theme (false);
    Slider s;
    prepare (s, laf, Slider::LinearHorizontal, 60, 30);
    // 20 is the widest track that is left blank and 21 the narrowest that is painted. The width
    // goes straight into the draw call; the slider itself stays 60 wide.
    for (int width : { 20, 21 })
    {
        juce::Image image (juce::Image::ARGB, 60, 30, true);
        {
            juce::Graphics g (image);
            laf.drawLinearSlider (g, 20, 0, width, 30, 30.0f, 20.0f, 40.0f, Slider::LinearHorizontal, s);
        }
        bool blank = true;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 60; ++x)
                blank = blank && image.getPixelAt (x, y).getAlpha() == 0;
        EXPECT_EQ (blank, width == 20);
    }
    s.setLookAndFeel (nullptr);
}

//==================================================================================================
struct RotaryCase
{
    const char* name;
    // The value sits where the case's arc begins, so that the arc has no length. That is 0 for the
    // plain range from -24 to 24 and the start of the range in the other cases, hence -1 for the
    // range that ends at zero.
    double start, end, value;
    bool minRelative;
    bool zeroMark;
};

TEST_F (ThemedSlider, RotaryZeroMarkOnlyWhenTheRangeSpansZero)
{
    // Zero has to lie strictly inside the range for the mark to appear. A range that merely
    // touches zero at one end has none, nor does one with "minRelative".
    const RotaryCase cases[] = {
        { "spans zero", -24.0, 24.0, 0.0, false, true },
        { "spans zero, minRelative", -24.0, 24.0, -24.0, true, false },
        { "starts at zero", 0.0, 1.0, 0.0, false, false },
        { "ends at zero", -1.0, 0.0, -1.0, false, false },
    };

    for (bool light : { false, true })
    {
        auto& laf = theme (light);
        // The same dial without any mark, for reference at the top of the arc.
        juce::Image reference;
        {
            Slider s;
            prepare (s, laf, Slider::Rotary, 100, 100);
            s.setRange (0.0, 1.0);
            s.setValue (0.0);
            reference = snapshot (s);
            s.setLookAndFeel (nullptr);
        }
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            Slider s;
            prepare (s, laf, Slider::Rotary, 100, 100);
            // The middle of 1.2 pi and 2.8 pi is 2 pi, which is straight up. These are also the
            // slider's defaults, so the reference dial, which does not set them, has the same arc.
            s.setRotaryParameters (1.2f * juce::MathConstants<float>::pi, 2.8f * juce::MathConstants<float>::pi, true);
            s.setRange (c.start, c.end);
            s.setValue (c.value);
            s.getProperties().set ("minRelative", c.minRelative);
            const auto image = snapshot (s);
            // Value 0 of -24..24 is straight up: the mark sits on the arc there (radius about 41 around 50, 50).
            // Every case's value arc is empty, so only a mark can differ from the reference.
            const int top = 50 - 41;
            EXPECT_EQ (! near (image.getPixelAt (50, top), reference.getPixelAt (50, top), 4), c.zeroMark)
                << image.getPixelAt (50, top).toString() << " " << reference.getPixelAt (50, top).toString();
            s.setLookAndFeel (nullptr);
        }
    }
}

TEST_F (ThemedSlider, RotaryArcRunsFromZeroOrFromTheStartWithMinRelative)
{
    for (bool light : { false, true })
    {
        auto& laf = theme (light);
        // The value arc takes a different palette role in each theme, as the tab accent does.
        const auto value = laf.getPaletteColour (light ? P::highlightColour : P::sourceColour);
        for (bool minRelative : { false, true })
        {
            Slider s;
            prepare (s, laf, Slider::Rotary, 100, 100);
            s.setRotaryParameters (1.2f * juce::MathConstants<float>::pi, 2.8f * juce::MathConstants<float>::pi, true);
            s.setRange (-24.0, 24.0);
            s.setValue (12.0);
            s.getProperties().set ("minRelative", minRelative);
            const auto image = snapshot (s);
            // Rotary angles run clockwise from the top, so x grows with the sine and y shrinks
            // with the cosine. 1.6 pi gives pixel (11, 37) and 2.2 pi gives (74, 17).
            const auto point = [] (double angle)
            {
                return juce::Point<int> (juce::roundToInt (50.0 + 41.1 * std::sin (angle)),
                                         juce::roundToInt (50.0 - 41.1 * std::cos (angle)));
            };
            // Value -12 lies a quarter of the travel from the start; +6 between 0 and the value.
            const auto negative = point (1.6 * juce::MathConstants<double>::pi);
            // The travel is 1.6 pi long. +6 is 30 / 48 = 0.625 of the range, so its angle is 1.2
            // pi + 0.625 * 1.6 pi = 2.2 pi. The value 12 is at 2.4 pi, so the point falls on the
            // arc whether it starts at 0 or at -24.
            const auto positive = point (2.2 * juce::MathConstants<double>::pi);
            EXPECT_TRUE (near (image.getPixelAt (positive.x, positive.y), value, 12))
                << light << minRelative << image.getPixelAt (positive.x, positive.y).toString();
            // The point for -12 lies before zero, so it takes the value colour only when the arc
            // begins at the start of the range.
            EXPECT_EQ (near (image.getPixelAt (negative.x, negative.y), value, 12), minRelative)
                << light << image.getPixelAt (negative.x, negative.y).toString();
            s.setLookAndFeel (nullptr);
        }
    }
}

//==================================================================================================
TEST_F (ThemedSlider, TinySizesPaintAndRestoreTheClip)
{
    const Slider::SliderStyle styles[] = { Slider::LinearHorizontal, Slider::LinearVertical, Slider::TwoValueHorizontal,
                                           Slider::TwoValueVertical, Slider::ThreeValueHorizontal,
                                           Slider::ThreeValueVertical, Slider::Rotary };
    // Covers no area at all, a single pixel, and one-pixel strips both ways, where insets and
    // radii taken from the size could turn negative.
    const std::pair<int, int> sizes[] = { { 0, 0 }, { 1, 1 }, { 1, 40 }, { 40, 1 }, { 3, 3 } };

    for (bool light : { false, true })
    {
        auto& laf = theme (light);
        for (auto style : styles)
        {
            for (auto [w, h] : sizes)
            {
                Slider s;
                prepare (s, laf, style, w, h);
                s.setTextBoxStyle (Slider::TextBoxBelow, false, 30, 12);
                s.setSize (w, h);
                // The two sizes that are 1 wide are painted disabled, and the 1 by 40 one has
                // "minRelative" as well, so these states are covered without another loop.
                s.setEnabled (w != 1);
                s.getProperties().set ("minRelative", h == 40);
                juce::Image image (juce::Image::ARGB, 50, 50, true);
                juce::Graphics g (image);
                // The clip is cut to 45 by 45, larger than any of the sizes but smaller than the
                // image. A draw call that changes the clip and does not restore it then shows in
                // the comparison.
                g.reduceClipRegion (0, 0, 45, 45);
                const auto clip = g.getClipBounds();
                // Rotary sliders have their own draw function, which takes a proportion of the
                // travel and two angles instead of pixel positions.
                if (style == Slider::Rotary)
                    laf.drawRotarySlider (g, 0, 0, w, h, 0.5f, 1.0f, 5.0f, s);
                else
                    laf.drawLinearSlider (g, 0, 0, w, h, 0.5f * static_cast<float> (w), 0.0f, static_cast<float> (w),
                                          style, s);
                EXPECT_EQ (g.getClipBounds(), clip) << style << " " << w << "x" << h;
                // Paints the whole slider with its text box as well, through the real layout and
                // not the bounds passed by hand above. Nothing is compared; it has to get through
                // these sizes.
                s.paintEntireComponent (g, false);
                s.setLookAndFeel (nullptr);
            }
        }
    }

    juce::Image image (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (image);
    // The first call gets a path with nothing in it, the second a single pixel. The clip is
    // compared once after both, so neither may leave it narrowed.
    P::drawInnerShadow (g, juce::Path(), Colour (0x80ffffff));
    juce::Path dot;
    dot.addRectangle (1.0f, 1.0f, 1.0f, 1.0f);
    P::drawInnerShadow (g, dot, Colour (0x80ffffff));
    EXPECT_EQ (g.getClipBounds(), image.getBounds());
}

} // namespace
