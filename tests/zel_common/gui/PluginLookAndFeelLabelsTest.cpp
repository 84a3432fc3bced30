/*
 * Checks how PluginLookAndFeel shortens, splits, colours and sizes label text, and when it draws a
 * box behind it. The tests share a fixture whose theme() loads a palette into the manager and
 * hands back one of its look-and-feels. Most then draw a label into a transparent image and read
 * alpha and colour back. Labels that were given the look-and-feel are detached from it before they
 * go out of scope.
 */
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

#include "ThemedPaintingTheme.h"

#include <gtest/gtest.h>

namespace
{
using juce::Colour;
using P = PluginLookAndFeel;

void loadTheme (PluginLookAndFeelManager& manager, bool light)
{
    loadThemedPaintingTheme (manager, light);
}

// Lays the text out on one line and measures all its glyphs. The last argument includes white
// space, so leading and trailing blanks add to the width.
float widthOf (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

// Stops at the first pixel with an alpha above 40 out of 255; fainter ones, such as the soft
// fringe of a letter, do not count as ink.
bool inkIn (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 40)
                return true;
    return false;
}

class ThemedLabel : public ::testing::Test
{
protected:
    PluginLookAndFeelManager manager;

    // Each call loads the palette into the same manager, so palette colours have to be read after
    // it, as the tests do.
    P& theme (bool light)
    {
        loadTheme (manager, light);
        return manager.getLookAndFeel (1);
    }
};

//==================================================================================================
struct TruncateCase
{
    const char* text;
    const char* fitting; // the width allowed is this text's width; nullptr: no room at all
    bool unchanged;
};

TEST_F (ThemedLabel, MiddleTruncatedTextKeepsHeadAndTailAroundTheEllipsis)
{
    const juce::String ellipsis = juce::String::charToString (0x2026);
    // Widths are given as sample texts rather than pixels, so the cases do not depend on the
    // font's exact metrics. The row with runs of blanks makes the cut land next to spaces, which
    // must not remain beside the ellipsis.
    const TruncateCase cases[] = {
        { "short", "short and more", true },
        { "", nullptr, true },
        { "Loudness range of the whole programme", "Loudness ra" "\xe2\x80\xa6" "me", false },
        { "aaaa    bbbb    cccc    dddd", "aaaa    b", false },
        { "x", nullptr, false },
        { "ab", nullptr, false },
    };
    const auto font = manager.getFontB (13.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto text = juce::String::fromUTF8 (c.text);
        // The cast drops the fraction, so the limit is never wider than the sample: 57.6 would
        // become 57.
        const int maxWidth = c.fitting == nullptr ? 0 : static_cast<int> (widthOf (font, juce::String::fromUTF8 (c.fitting)));
        const auto got = P::getMiddleTruncatedText (text, font, static_cast<float> (maxWidth));
        if (c.unchanged)
        {
            EXPECT_EQ (got, text);
            continue;
        }
        ASSERT_TRUE (got.contains (ellipsis)) << got;
        // With no room at all even the ellipsis is too wide, so the width is checked only for a
        // real limit.
        if (maxWidth > 0)
            EXPECT_LE (widthOf (font, got), static_cast<float> (maxWidth) + 0.001f) << got;
        const auto head = got.upToFirstOccurrenceOf (ellipsis, false, false);
        const auto tail = got.fromFirstOccurrenceOf (ellipsis, false, false);
        EXPECT_TRUE (text.startsWith (head)) << got;
        EXPECT_TRUE (text.endsWith (tail)) << got;
        // A head equal to its trimmed self has no blank before the ellipsis; the next check does
        // the same for the tail.
        EXPECT_EQ (head, head.trimEnd()) << got;
        EXPECT_EQ (tail, tail.trimStart()) << got;
        if (maxWidth == 0)
            EXPECT_EQ (got, ellipsis);
        else
            EXPECT_GT (head.length() + tail.length(), 2) << got;
    }
}

TEST_F (ThemedLabel, LineFeedSplitsTheTextEvenWithoutMultiline)
{
    auto& laf = theme (true);
    for (const char* text : { "Top\nBottom", "Top" })
    {
        juce::Label label;
        label.setLookAndFeel (&laf);
        // Background and outline are made transparent, so alpha in the snapshot comes from the
        // text alone.
        label.setColour (juce::Label::backgroundColourId, Colour());
        label.setColour (juce::Label::outlineColourId, Colour());
        label.setColour (juce::Label::textColourId, juce::Colours::black);
        // Without a border the full 40 pixels belong to the text, and the bands checked below can
        // be given as fixed rows.
        label.setBorderSize ({});
        label.setText (text, juce::dontSendNotification);
        label.setSize (200, 40);
        const auto image = label.createComponentSnapshot (label.getLocalBounds(), false);
        const bool twoLines = juce::String (text).containsChar ('\n');
        // One line sits in the middle; two lines take a half each.
        EXPECT_EQ (inkIn (image, { 0, 2, 200, 8 }), twoLines) << text;
        EXPECT_EQ (inkIn (image, { 0, 30, 200, 8 }), twoLines) << text;
        // Rows 18 to 21 straddle the boundary between the two halves at 20: two lines leave them
        // empty, while a single centred line runs through them.
        EXPECT_EQ (inkIn (image, { 0, 18, 200, 4 }), ! twoLines) << text;
        label.setLookAndFeel (nullptr);
    }
}

struct BoxCase
{
    const char* name;
    bool light;
    const char* property;
    bool underRotary;
    bool boxDrawn;
};

TEST_F (ThemedLabel, ThemedBoxFollowsItsPropertiesAndSliderMode)
{
    const BoxCase cases[] = {
        { "light box", true, nullptr, false, true },
        { "light highlight", true, "highlight", false, true },
        { "light noshadow", true, "noshadow", false, false },
        { "light under a rotary slider", true, nullptr, true, false },
        { "dark box", false, nullptr, false, true },
        { "dark noshadow", false, "noshadow", false, false },
        { "dark under a rotary slider", false, nullptr, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& laf = theme (c.light);
        juce::Slider slider (juce::Slider::Rotary, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&laf);
        slider.setSize (100, 140);
        juce::Label label;
        label.setLookAndFeel (&laf);
        label.getProperties().set ("themed", true);
        if (c.property != nullptr)
            label.getProperties().set (c.property, true);
        // The label becomes a child of a rotary slider, in the place of its value text. That
        // relation alone has to suppress the box, as the label's own properties are the same as in
        // the plain box cases.
        if (c.underRotary)
        {
            slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
            slider.addAndMakeVisible (label);
        }
        label.setSize (80, 24);

        juce::Image image (juce::Image::ARGB, 80, 24, true);
        {
            juce::Graphics g (image);
            laf.drawLabel (g, label);
        }
        // The label has no text, so any alpha at its centre belongs to the box.
        const auto centre = image.getPixelAt (40, 12);
        EXPECT_EQ (centre.getAlpha() != 0, c.boxDrawn) << centre.toString();
        if (c.light && c.boxDrawn)
        {
            // "highlight" is the only property among the light cases that draw a box, so a
            // property here stands for the highlighted fill.
            const auto expected = laf.getPaletteColour (c.property != nullptr ? P::buttonOnColour : P::widgetBackgroundColour);
            EXPECT_EQ (centre, expected) << centre.toString();
        }
        // Does nothing if the label was never added to the slider.
        slider.removeChildComponent (&label);
        label.setLookAndFeel (nullptr);
        slider.setLookAndFeel (nullptr);
    }
}

TEST_F (ThemedLabel, AccentAndHighlightTextColoursInBothPalettes)
{
    for (bool light : { true, false })
    {
        auto& laf = theme (light);
        const auto source = laf.getPaletteColour (P::sourceColour);
        const auto text = laf.getPaletteColour (P::textColour);
        const struct
        {
            const char* property;
            // Halfway between both colours: channels of 200 and 100 meet at about 150.
            Colour expected;
        } cases[] = { { "accent", light ? source.darker (0.08f) : source },
                      { "highlight", source.interpolatedWith (text, 0.5f) },
                      { nullptr, juce::Colours::blue } };
        for (const auto& c : cases)
        {
            juce::Label label;
            label.setLookAndFeel (&laf);
            // Blue is the label's own colour. It has to give way to either property and to show
            // unchanged when there is none.
            label.setColour (juce::Label::textColourId, juce::Colours::blue);
            label.setColour (juce::Label::outlineColourId, Colour());
            label.setColour (juce::Label::backgroundColourId, Colour());
            if (c.property != nullptr)
                label.getProperties().set (c.property, true);
            label.setText ("MMMM", juce::dontSendNotification);
            label.setSize (120, 24);
            juce::Image image (juce::Image::ARGB, 120, 24, true);
            {
                juce::Graphics g (image);
                laf.drawLabel (g, label);
            }
            // The most opaque text pixel shows the colour itself.
            Colour strongest;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 120; ++x)
                    if (image.getPixelAt (x, y).getAlpha() > strongest.getAlpha())
                        strongest = image.getPixelAt (x, y);
            // A colour read back at low alpha is coarsely rounded, so a nearly opaque pixel is
            // required before comparing within 12.
            EXPECT_GT (strongest.getAlpha(), 200) << (c.property ? c.property : "plain") << light;
            EXPECT_LT (std::abs (strongest.getRed() - c.expected.getRed()) + std::abs (strongest.getGreen() - c.expected.getGreen())
                           + std::abs (strongest.getBlue() - c.expected.getBlue()),
                       12)
                << (c.property ? c.property : "plain") << " " << light << " " << strongest.toString();
            label.setLookAndFeel (nullptr);
        }
    }
}

TEST_F (ThemedLabel, FontIsTheManagersUnlessTheLabelHasItsOwn)
{
    auto& laf = theme (true);
    // The size is the label's height less 2, held between 3 and 13: 10 gives 8, 4 is raised to 3,
    // and 40 stays at 13. A height of 0 gives the full 13.
    const std::pair<int, float> sizes[] = { { 0, 13.0f }, { 4, 3.0f }, { 10, 8.0f }, { 15, 13.0f }, { 40, 13.0f } };
    for (auto [h, expected] : sizes)
    {
        juce::Label label;
        label.setSize (50, h);
        const auto font = laf.getLabelFont (label);
        EXPECT_FLOAT_EQ (font.getHeight(), manager.getFontB (expected).getHeight()) << h;
        EXPECT_EQ (font.getTypefaceName(), manager.getFontB (expected).getTypefaceName()) << h;
    }

    juce::Label own;
    own.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 20.0f, juce::Font::plain));
    own.setBorderSize ({ 2, 0, 2, 0 });
    own.setSize (50, 14);
    // The borders take 2 + 2 of the 14 pixels, leaving 10, so the label's font of 20 shrinks to
    // that. At a height of 30 there are 26 left and it keeps its size.
    EXPECT_FLOAT_EQ (laf.getLabelFont (own).getHeight(), 10.0f);
    own.setSize (50, 30);
    EXPECT_FLOAT_EQ (laf.getLabelFont (own).getHeight(), 20.0f);
}

TEST_F (ThemedLabel, TinySizesPaintAndRestoreTheClip)
{
    const std::pair<int, int> sizes[] = { { 0, 0 }, { 1, 1 }, { 1, 40 }, { 40, 1 }, { 3, 3 } };
    for (bool light : { false, true })
    {
        auto& laf = theme (light);
        // "plain" stands for a label without theming; the other names are tried together with
        // "themed".
        for (const char* property : { "plain", "themed", "noshadow", "highlight", "multiline", "middleTruncate" })
        {
            for (auto [w, h] : sizes)
            {
                juce::Label label;
                label.setLookAndFeel (&laf);
                label.setText ("Momentary\nloudness", juce::dontSendNotification);
                label.getProperties().set (property, true);
                // Set after the property above, so this value is the one that holds: false for
                // "plain" and true for the rest.
                label.getProperties().set ("themed", juce::String (property) != "plain");
                // The sizes one pixel wide are painted disabled, which brings in that state
                // without another loop.
                label.setEnabled (w != 1);
                label.setSize (w, h);
                juce::Image image (juce::Image::ARGB, 50, 50, true);
                juce::Graphics g (image);
                // The clip is made smaller than the 50 by 50 image, so drawing code that resets it
                // to the whole image, instead of restoring it, is noticed too.
                g.reduceClipRegion (0, 0, 45, 45);
                const auto clip = g.getClipBounds();
                laf.drawLabel (g, label);
                EXPECT_EQ (g.getClipBounds(), clip) << property << " " << w << "x" << h;
                label.setLookAndFeel (nullptr);
            }
        }
    }
}

} // namespace
