/*
 * Renders tabs, table headers and group boxes through PluginLookAndFeel and checks the resulting
 * geometry and opacity pixel by pixel. Theme supplies the manager and a look with a light or dark
 * palette. paint and paintWith turn a component or one draw call into an image, and boundsOf and
 * inkBounds reduce that image to the rectangle of the pixels that matter. That rectangle is then
 * compared with fixed numbers or with the component's own bounds. The last test sends the same
 * draw calls through very small sizes.
 */
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"

#include "ThemedPainting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using juce::Colour;
using P = PluginLookAndFeel;
using themed_painting::boundsOf;
using themed_painting::distance;
using themed_painting::inkBounds;
using themed_painting::paint;
using themed_painting::paintWith;
using themed_painting::Theme;

// The accent has a different palette role in each theme: highlightColour on a light palette,
// sourceColour on a dark one. Searching for a fixed role would miss the indicator in one of them.
Colour accentOf (P& laf) { return laf.getPaletteColour (laf.isLightPalette() ? P::highlightColour : P::sourceColour); }

// A bar with the middle of its three tabs in front, so that a test has a front tab at index 1 and
// back tabs on both sides of it.
struct Bar
{
    explicit Bar (juce::TabbedButtonBar::Orientation orientation) : bar (orientation)
    {
        // The insert index -1 appends, so tab indices follow the order of the names: 0 is
        // "Meters", 1 "Targets", 2 "Theme". Tests rely on these indices.
        for (const char* name : { "Meters", "Targets", "Theme" })
            bar.addTab (name, juce::Colours::transparentBlack, -1);
        // The second argument suppresses the change message; the test wants the state and not a
        // notification.
        bar.setCurrentTabIndex (1, false);
    }

    juce::TabbedButtonBar bar;
};

//==================================================================================================
TEST (ThemedTabs, BestWidthIsTheTrimmedTextOverlapsExtraComponentAndMargin)
{
    Theme theme (true);
    auto& laf = theme.laf();
    // Measured with the manager's own 13 point font and rounded up to whole pixels, so the
    // expected widths follow the font that is loaded instead of numbers that hold for one font
    // only.
    const auto textWidth = [&theme] (const char* text)
    { return static_cast<int> (std::ceil (theme.manager.getFontB (13.0f).getStringWidthFloat (text))); };

    struct Case
    {
        const char* text;
        bool vertical;
        int extraWidth, extraHeight; // 0: no extra component
        int depth;
        int expected;
    };
    // The framework's overlap is -1 on each side, whatever the depth.
    ASSERT_EQ (laf.getTabButtonOverlap (30), -1);
    // Each expected width is the text width plus 18, whatever the depth: the first two rows differ
    // only in depth, 30 and 3, and expect the same result. The 30 by 12 extra component adds its
    // width, 30, on a horizontal bar but its height, 12, on a vertical one, where the tabs run
    // downwards.
    const Case cases[] = {
        { "", false, 0, 0, 30, 18 },
        { "", false, 0, 0, 3, 18 },
        { "Meters", false, 0, 0, 30, textWidth ("Meters") + 18 },
        { "   Meters  ", false, 0, 0, 30, textWidth ("Meters") + 18 },
        { "Meters", false, 30, 12, 30, textWidth ("Meters") + 18 + 30 },
        { "Meters", true, 30, 12, 30, textWidth ("Meters") + 18 + 12 },
        // Not clamped to the depth: a long name makes a wide tab.
        { "Loudness range presets", false, 0, 0, 12, textWidth ("Loudness range presets") + 18 },
    };
    for (const auto& c : cases)
    {
        juce::TabbedButtonBar bar (c.vertical ? juce::TabbedButtonBar::TabsAtLeft : juce::TabbedButtonBar::TabsAtTop);
        bar.setLookAndFeel (&laf);
        bar.addTab ("tab", juce::Colours::transparentBlack, -1);
        auto* button = bar.getTabButton (0);
        // Replaces the text the button took from the name "tab", so the width has to come from the
        // current button text, blanks trimmed.
        button->setButtonText (c.text);
        // The button takes ownership of the raw pointer, so the test must not delete it.
        if (c.extraWidth > 0)
            button->setExtraComponent (new juce::Component(), juce::TabBarButton::afterText);
        // Sized only after the button has it, because setExtraComponent lays the button out and
        // gives the component new bounds; a size set earlier would be lost.
        if (auto* extra = button->getExtraComponent())
            extra->setSize (c.extraWidth, c.extraHeight);
        EXPECT_EQ (laf.getTabButtonBestWidth (*button, c.depth), c.expected) << c.text << " " << c.vertical;
        bar.setLookAndFeel (nullptr);
    }
}

TEST (ThemedTabs, ExtraComponentTakesAtMost24PixelsOfTheTextArea)
{
    Theme theme (true);
    Bar bar (juce::TabbedButtonBar::TabsAtTop);
    // It never gets a size, so the 24 pixels below cannot come from the component itself.
    juce::Component extra;
    const struct
    {
        // First row: the component takes min (24, 100) = 24 pixels from the left and sits 2 lower.
        // The text keeps the remaining 76, moved by (-1, +1) from (34, 5) to (33, 6). In the
        // second row the area is just 10 wide, so the component takes all of it and the text width
        // becomes 0, not negative.
        juce::Rectangle<int> area, bounds, textArea;
    } cases[] = {
        { { 10, 5, 100, 20 }, { 10, 7, 24, 20 }, { 33, 6, 76, 20 } },
        { { 0, 0, 10, 20 }, { 0, 2, 10, 20 }, { 9, 1, 0, 20 } },
        { { 4, 4, 0, 0 }, { 4, 6, 0, 0 }, { 3, 5, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        // The call shrinks the rectangle it is handed to what is left for the text, so it works on
        // a copy, which is checked afterwards.
        auto area = c.area;
        EXPECT_EQ (theme.laf().getTabButtonExtraComponentBounds (*bar.bar.getTabButton (0), area, extra), c.bounds);
        EXPECT_EQ (area, c.textArea);
    }
}

TEST (ThemedTabs, FrontTabShowsTheAccentIndicatorOnTheInnerEdgeAndTextAlongTheBar)
{
    using O = juce::TabbedButtonBar;
    const struct
    {
        O::Orientation orientation;
        const char* name;
    } cases[] = { { O::TabsAtTop, "top" }, { O::TabsAtBottom, "bottom" }, { O::TabsAtLeft, "left" }, { O::TabsAtRight, "right" } };

    for (bool light : { true, false })
    {
        Theme theme (light);
        auto& laf = theme.laf (2);
        const auto accent = accentOf (laf);
        const auto ink = laf.getPaletteColour (P::textColour);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (light ? " light" : " dark"));
            Bar bar (c.orientation);
            const bool vertical = c.orientation == O::TabsAtLeft || c.orientation == O::TabsAtRight;
            // The bar is 34 pixels deep and 360 long in every orientation, hence the swap for the
            // vertical ones.
            const int w = vertical ? 34 : 360, h = vertical ? 360 : 34;
            // Bounds as the themed bar lays its tabs out (painting leaves it unthemed).
            bar.bar.setLookAndFeel (&laf);
            bar.bar.setBounds (0, 0, w, h);
            // The tab rectangles are taken before painting, since removing the look afterwards
            // makes the bar lay its tabs out again with other widths.
            const auto front = bar.bar.getTabButton (1)->getBounds();
            const auto first = bar.bar.getTabButton (0)->getBounds();
            auto image = paint (bar.bar, laf, w, h);

            // The alpha limit of 200 leaves out translucent pixels, so what remains is the solid
            // indicator in the accent colour.
            const auto bar2 = boundsOf (image, image.getBounds(), [&] (Colour p) { return p.getAlpha() > 200 && distance (p, accent) < 40; });
            ASSERT_FALSE (bar2.isEmpty());
            // The search covers the whole image. Accent pixels on a back tab would therefore
            // stretch the rectangle beyond the front tab and fail here.
            EXPECT_TRUE (front.contains (bar2)) << bar2.toString() << " in " << front.toString();
            // Thickness is measured across the bar, which is the width on a vertical bar and the
            // height on a horizontal one.
            EXPECT_EQ (vertical ? bar2.getWidth() : bar2.getHeight(), 2) << bar2.toString();
            // The inner edge is the one that faces the page: the bottom for tabs at the top, the
            // right for tabs at the left, and so on. The indicator may stop up to 3 pixels short
            // of it.
            switch (c.orientation)
            {
                case O::TabsAtTop: EXPECT_GE (bar2.getBottom(), front.getBottom() - 3); break;
                case O::TabsAtBottom: EXPECT_LE (bar2.getY(), front.getY() + 3); break;
                case O::TabsAtLeft: EXPECT_GE (bar2.getRight(), front.getRight() - 3); break;
                case O::TabsAtRight: EXPECT_LE (bar2.getX(), front.getX() + 3); break;
            }

            // The text runs along the bar: rotated on a vertical one.
            const auto text = boundsOf (image, first,
                                        [&] (Colour p) { return p.getAlpha() > 100 && distance (p.withAlpha (1.0f), ink.withAlpha (1.0f)) < 120; });
            ASSERT_FALSE (text.isEmpty());
            // "Meters" is wider than tall when upright, so ink that is taller than wide means
            // rotated text. The colour test above ignores opacity, because a back tab's text may
            // be translucent.
            EXPECT_EQ (text.getHeight() > text.getWidth(), vertical) << text.toString();

            // A disabled bar shows no indicator and faint text.
            bar.bar.setEnabled (false);
            image = paint (bar.bar, laf, w, h);
            EXPECT_TRUE (boundsOf (image, image.getBounds(), [&] (Colour p) { return p.getAlpha() > 200 && distance (p, accent) < 40; }).isEmpty());
            // Builds a predicate for text-coloured pixels above a given alpha. alpha is captured
            // by value because the returned lambda outlives this function's parameter; the other
            // captures live as long as the test body.
            const auto inkAbove = [&] (int alpha)
            { return [&, alpha] (Colour p) { return p.getAlpha() > alpha && distance (p.withAlpha (1.0f), ink.withAlpha (1.0f)) < 120; }; };
            // The two checks bracket the disabled text: nothing above alpha 100, yet something
            // above 40, so it is faint but still there.
            EXPECT_TRUE (boundsOf (image, front, inkAbove (100)).isEmpty());
            EXPECT_FALSE (boundsOf (image, front, inkAbove (40)).isEmpty());
        }
    }
}

TEST (ThemedTabs, TabTextIsTheTrimmedNameCentredInTheTabFont)
{
    Theme theme (true);
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.addTab ("tab", juce::Colours::transparentBlack, -1);
    auto& button = *bar.getTabButton (0);
    button.setButtonText ("  Meters ");
    juce::TextLayout layout;
    theme.laf().layoutTabText (button, juce::Colours::red, layout, 200.0f);
    ASSERT_EQ (layout.getNumLines(), 1);
    const auto& line = layout.getLine (0);
    // Counts glyphs over all runs of the line. "Meters" has six letters; blanks kept from either
    // end would raise the count.
    int glyphs = 0;
    for (auto* run : line.runs)
    {
        glyphs += run->glyphs.size();
        EXPECT_EQ (run->colour, juce::Colours::red);
        EXPECT_FALSE (run->font.isUnderlined()); // no keyboard focus
        EXPECT_EQ (run->font.getTypefaceName(), theme.manager.getFontB (13.0f).getTypefaceName());
        EXPECT_FLOAT_EQ (run->font.getHeight(), theme.manager.getFontB (13.0f).getHeight());
    }
    EXPECT_EQ (glyphs, 6);
    // Centred: drawn into a wide area it leaves as much room on either side.
    const auto ink = inkBounds (paintWith (200, 20, [&] (juce::Graphics& g) { layout.draw (g, { 0.0f, 0.0f, 200.0f, 20.0f }); }));
    ASSERT_FALSE (ink.isEmpty());
    // Compares the gap on the left with the one on the right: ink from 80 to 121 would give 80 and
    // 79. The 3 pixels of slack cover the blank space that belongs to the first and last letter.
    EXPECT_NEAR (ink.getX(), 200 - ink.getRight(), 3);
}

TEST (ThemedTabs, BarBackgroundIsOneFaintLineAlongTheInnerEdge)
{
    using O = juce::TabbedButtonBar;
    // The bar is 80 by 30, so the inner edge is row 29 for tabs at the top, row 0 at the bottom,
    // column 79 at the left and column 0 at the right.
    const std::pair<O::Orientation, juce::Rectangle<int>> cases[] = {
        { O::TabsAtTop, { 0, 29, 80, 1 } }, { O::TabsAtBottom, { 0, 0, 80, 1 } },
        { O::TabsAtLeft, { 79, 0, 1, 30 } }, { O::TabsAtRight, { 0, 0, 1, 30 } } };
    for (bool light : { true, false })
    {
        Theme theme (light);
        for (auto [orientation, line] : cases)
        {
            juce::TabbedButtonBar bar (orientation);
            bar.setSize (80, 30);
            const auto image = paintWith (80, 30, [&] (juce::Graphics& g) { theme.laf().drawTabbedButtonBarBackground (bar, g); });
            // An exact match also proves that nothing else is painted, since any other ink would
            // enlarge the rectangle.
            EXPECT_EQ (inkBounds (image), line);
            // Alpha 26 is about 10 percent of 255 and 20 about 8 percent. The group rules further
            // down expect the same pair.
            EXPECT_EQ (image.getPixelAt (line.getX(), line.getY()).getAlpha(), light ? 26 : 20);
        }
    }
}

//==================================================================================================
struct Header
{
    // Two columns of 100 fill the 200 pixels. Column 1 has a name that fits easily, column 2 one
    // that is too long, which the sorting test needs to see text being cut.
    explicit Header (P& laf)
    {
        header.setLookAndFeel (&laf);
        header.addColumn ("Peak", 1, 100);
        header.addColumn ("Integrated loudness of the programme", 2, 100);
        header.setSize (200, 24);
    }
    // Tests declare the Theme before the Header, so this runs while the look still exists. Keep
    // that order.
    ~Header() { header.setLookAndFeel (nullptr); }

    // Calls the look's draw function directly into an image of one column's size. Sort flags,
    // hover and press are plain arguments, so no mouse events or real sorting are needed.
    juce::Image column (int columnId, int flags, bool over = false, bool down = false)
    {
        return paintWith (100, 24, [&] (juce::Graphics& g)
                          { header.getLookAndFeel().drawTableHeaderColumn (g, header, header.getColumnName (columnId), columnId, 100, 24, over, down, flags); });
    }

    juce::TableHeaderComponent header;
};

TEST (ThemedTableHeader, SortTriangleAtTheRightEndPointsTheSortWay)
{
    for (bool light : { true, false })
    {
        Theme theme (light);
        Header h (theme.laf());
        const auto ink = [] (Colour c) { return c.getAlpha() > 60; };
        const juce::Rectangle<int> triangleArea (80, 0, 20, 24);

        // Without a sort flag the short name leaves the right end blank, so whatever turns up
        // there below is the triangle.
        EXPECT_TRUE (boundsOf (h.column (1, juce::TableHeaderComponent::visible), triangleArea, ink).isEmpty());
        for (int flags : { static_cast<int> (juce::TableHeaderComponent::sortedForwards), static_cast<int> (juce::TableHeaderComponent::sortedBackwards) })
        {
            const bool forwards = flags == juce::TableHeaderComponent::sortedForwards;
            const auto image = h.column (1, flags | juce::TableHeaderComponent::visible);
            const auto triangle = boundsOf (image, triangleArea, ink);
            ASSERT_FALSE (triangle.isEmpty()) << forwards;
            EXPECT_GE (triangle.getX(), 84);
            EXPECT_LE (triangle.getRight(), 95);
            // The direction follows from comparing the ink in the first and last row: a triangle
            // pointing up has the narrow row on top, say 1 pixel against 7, and that is expected
            // for forwards.
            int topRow = 0, bottomRow = 0;
            for (int x = triangle.getX(); x < triangle.getRight(); ++x)
            {
                topRow += ink (image.getPixelAt (x, triangle.getY()));
                bottomRow += ink (image.getPixelAt (x, triangle.getBottom() - 1));
            }
            EXPECT_EQ (topRow < bottomRow, forwards) << topRow << " " << bottomRow;

            // A long name gives way to the triangle.
            const auto text = boundsOf (h.column (2, flags | juce::TableHeaderComponent::visible), { 0, 0, 86, 24 }, ink);
            // The text starts at 4 and may take 80 pixels, with 1 to spare, so it ends by 85. The
            // searched area stops at 86: an overrun still shows, while most of the triangle stays
            // out.
            EXPECT_LE (text.getRight(), 4 + 80 + 1) << text.toString();
            const auto unsorted = boundsOf (h.column (2, juce::TableHeaderComponent::visible), { 0, 0, 100, 24 }, ink);
            // The same name unsorted reaches past 86, which proves that it is long enough for the
            // limit above to mean something.
            EXPECT_GT (unsorted.getRight(), 4 + 80 + 2);
        }
    }
}

TEST (ThemedTableHeader, PressedAndHoveredColumnsInTheHighlightColour)
{
    for (bool light : { true, false })
    {
        Theme theme (light);
        Header h (theme.laf());
        const auto highlight = h.header.findColour (juce::TableHeaderComponent::highlightColourId);
        // Pixel (60, 2) is free of text, as the plain column shows two lines down with alpha 0, so
        // it gives the background alone. The flag value 1 is TableHeaderComponent::visible.
        EXPECT_EQ (h.column (1, 1, false, true).getPixelAt (60, 2).getAlpha(), highlight.getAlpha());
        // Hovering uses 0.625 of the pressed opacity: a highlight alpha of 128 would give 80. The
        // tolerance of 1 allows for rounding.
        EXPECT_NEAR (h.column (1, 1, true, false).getPixelAt (60, 2).getAlpha(), highlight.getAlpha() * 0.625, 1.0);
        EXPECT_EQ (h.column (1, 1).getPixelAt (60, 2).getAlpha(), 0);
        // The column text is the header's text colour.
        const auto image = h.column (1, 1);
        const auto text = h.header.findColour (juce::TableHeaderComponent::textColourId);
        // One pixel close to the text colour is enough, as most glyph pixels are blended at their
        // edges. Both loops test the flag and stop at the first hit.
        bool found = false;
        for (int y = 0; y < 24 && ! found; ++y)
            for (int x = 0; x < 40 && ! found; ++x)
                found = distance (image.getPixelAt (x, y), text) < 12;
        EXPECT_TRUE (found) << light;
    }
}

//==================================================================================================
TEST (ThemedGroup, RulesWithoutATitleFollowTheShape)
{
    const struct
    {
        int w, h;
        // The rule runs along the longer side, halfway across the shorter one and 2 pixels short
        // of both ends. For 100 by 39 that is y = 39 / 2 = 19 and a length of 100 - 4 = 96. The 50
        // by 50 box expects no ink at all.
        juce::Rectangle<int> rule;
    } cases[] = {
        { 100, 30, { 2, 15, 96, 1 } },
        { 30, 50, { 15, 2, 1, 46 } },
        { 39, 50, { 19, 2, 1, 46 } },
        { 50, 50, {} },
        { 100, 39, { 2, 19, 96, 1 } },
    };
    for (bool light : { true, false })
    {
        Theme theme (light);
        juce::GroupComponent group;
        for (const auto& c : cases)
        {
            const auto image = paintWith (c.w, c.h, [&] (juce::Graphics& g)
                                          { theme.laf().drawGroupComponentOutline (g, c.w, c.h, {}, juce::Justification::left, group); });
            EXPECT_EQ (inkBounds (image), c.rule) << c.w << "x" << c.h;
            // An empty rectangle has no line whose opacity could be sampled.
            if (! c.rule.isEmpty())
                EXPECT_EQ (image.getPixelAt (c.rule.getX(), c.rule.getY()).getAlpha(), light ? 26 : 20);
        }
        group.setEnabled (false);
        const auto faint = paintWith (100, 30, [&] (juce::Graphics& g)
                                      { theme.laf().drawGroupComponentOutline (g, 100, 30, {}, juce::Justification::left, group); });
        // Disabling halves the opacity, 26 to 13 and 20 to 10. Row 15 is the rule's row at a
        // height of 30.
        EXPECT_EQ (faint.getPixelAt (50, 15).getAlpha(), light ? 13 : 10);
    }
}

TEST (ThemedGroup, TitleIsUpperCaseAtItsPlaceWithoutAFrame)
{
    for (bool light : { true, false })
    {
        Theme theme (light);
        auto& laf = theme.laf();
        const struct
        {
            juce::Justification position;
            const char* name;
        } cases[] = { { juce::Justification::left, "left" }, { juce::Justification::centredTop, "centre" }, { juce::Justification::right, "right" } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            juce::GroupComponent group ("group", "limits");
            group.setTextLabelPosition (c.position);
            const auto image = paint (group, laf, 200, 80);
            const auto ink = inkBounds (image, 30);
            ASSERT_FALSE (ink.isEmpty());
            EXPECT_LE (ink.getBottom(), 14) << ink.toString(); // only the title, no frame
            // The title keeps 7 pixels from the side. Right-aligned ink has to reach 200 - 7 - 4 =
            // 189, left-aligned ink has to begin by 7 + 3 = 10.
            if (c.position.testFlags (juce::Justification::horizontallyCentred))
                EXPECT_NEAR (ink.getCentreX(), 100, 4);
            else if (c.position.testFlags (juce::Justification::right))
                EXPECT_GE (ink.getRight(), 200 - 7 - 4);
            else
                EXPECT_LE (ink.getX(), 7 + 3);

            // The title colour is the group's text colour at 0.62.
            int strongest = 0;
            for (int y = ink.getY(); y < ink.getBottom(); ++y)
                for (int x = ink.getX(); x < ink.getRight(); ++x)
                    strongest = juce::jmax (strongest, static_cast<int> (image.getPixelAt (x, y).getAlpha()));
            // Thin strokes of the small title font need not cover a whole pixel.
            const double titleAlpha = 0.62 * group.findColour (juce::GroupComponent::textColourId).getAlpha();
            // With an opaque text colour titleAlpha is 0.62 * 255 = 158.1, so the strongest pixel
            // must lie between 119 and 160.
            EXPECT_LE (strongest, titleAlpha + 2);
            EXPECT_GE (strongest, titleAlpha * 0.75);
        }

        // Upper case: "limits" and "LIMITS" look the same.
        juce::GroupComponent lower ("g", "limits"), upper ("g", "LIMITS");
        EXPECT_TRUE (themed_painting::sameImage (paint (lower, laf, 200, 40), paint (upper, laf, 200, 40)));

        juce::GroupComponent divided ("g", "limits");
        // This property adds a line at half the height, row 40 of 80. It starts at x = 0, unlike
        // the untitled rule with its inset of 2.
        divided.getProperties().set ("groupDivider", true);
        const auto image = paint (divided, laf, 200, 80);
        EXPECT_EQ (image.getPixelAt (0, 40).getAlpha(), light ? 26 : 20);
        EXPECT_EQ (image.getPixelAt (0, 1).getAlpha(), 0);
        // The same group without the property has nothing in that row, so the line comes from the
        // property alone.
        EXPECT_EQ (paint (lower, laf, 200, 80).getPixelAt (0, 40).getAlpha(), 0);
    }
}

//==================================================================================================
TEST (ThemedPanels, TinySizesPaintAndRestoreTheClip)
{
    using O = juce::TabbedButtonBar;
    themed_painting::paintAtTinySizes (
        [] (P& laf, juce::Graphics& g, int w, int h)
        {
            for (auto orientation : { O::TabsAtTop, O::TabsAtBottom, O::TabsAtLeft, O::TabsAtRight })
            {
                Bar bar (orientation);
                bar.bar.setLookAndFeel (&laf);
                bar.bar.setBounds (0, 0, w, h);
                for (int i = 0; i < bar.bar.getNumTabs(); ++i)
                {
                    auto* button = bar.bar.getTabButton (i);
                    // Overrides the bar's own layout, so that the button has exactly the size
                    // under test.
                    button->setBounds (0, 0, w, h);
                    // Tab 0 is drawn hovered and tab 2 pressed, while tab 1 is the front tab, so
                    // one pass covers three states.
                    laf.drawTabButton (*button, g, i == 0, i == 2);
                }
                laf.drawTabbedButtonBarBackground (bar.bar, g);
                bar.bar.setLookAndFeel (nullptr);
            }

            Header header (laf);
            // Flag 0 is drawn pressed, the two sorted states hovered.
            for (int flags : { 0, static_cast<int> (juce::TableHeaderComponent::sortedForwards),
                               static_cast<int> (juce::TableHeaderComponent::sortedBackwards) })
                laf.drawTableHeaderColumn (g, header.header, "Peak", 1, w, h, flags != 0, flags == 0, flags);

            juce::GroupComponent group ("g", "limits");
            group.getProperties().set ("groupDivider", true);
            for (const char* title : { "", "limits" })
                for (auto position : { juce::Justification::left, juce::Justification::centred, juce::Justification::right })
                    laf.drawGroupComponentOutline (g, w, h, title, position, group);
        });
}
} // namespace
