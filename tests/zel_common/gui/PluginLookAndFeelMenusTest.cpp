/*
 * Paints popup menu parts with the themed look-and-feel into images and judges them by where ink
 * lands and which colours single pixels have. Short flag strings are turned into items, which one
 * helper paints on an otherwise empty picture. Most tests run in both the light and the dark
 * theme, as shapes and strengths differ between them. The last ones cover the menu font, window
 * opacity and painting at very small sizes.
 */
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"

#include "ThemedPainting.h"

#include <gtest/gtest.h>

namespace
{
using juce::Colour;
using P = PluginLookAndFeel;
using themed_painting::distance;
using themed_painting::inkBounds;
using themed_painting::paintWith;
using themed_painting::Theme;

// The arguments of drawPopupMenuItem that vary between tests. The defaults describe an active,
// plain item without text. The strings are not copied, so they must outlive the item, as literals
// do.
struct Item
{
    bool separator = false, active = true, highlighted = false, ticked = false, subMenu = false;
    const char* text = "";
    const char* shortcut = "";
};

// flags: 's' separator, 'i' inactive, 'h' highlighted, 't' ticked, 'm' with a submenu.
Item item (const char* flags, const char* text = "", const char* shortcut = "")
{
    const juce::String f (flags);
    // The values follow the member order of Item, so reordering its fields would silently swap
    // flags. 'i' is the one letter that clears a field: "ih" gives active false and highlighted
    // true.
    return { f.containsChar ('s'), ! f.containsChar ('i'), f.containsChar ('h'), f.containsChar ('t'),
             f.containsChar ('m'), text, shortcut };
}

// The default picture is larger than the items painted in it, so ink that strays past an item's
// right or bottom edge still shows up.
juce::Image paintItem (P& laf, juce::Rectangle<int> area, const Item& item, int imageWidth = 240, int imageHeight = 40)
{
    return paintWith (imageWidth, imageHeight,
                      [&] (juce::Graphics& g)
                      {
                          laf.drawPopupMenuItem (g, area, item.separator, item.active, item.highlighted, item.ticked,
                                                 item.subMenu, item.text, item.shortcut, nullptr, nullptr);
                      });
}

TEST (ThemedMenu, SideInsetGrowsWithTheItemWidthUpToFive)
{
    Theme theme (true);
    auto& laf = theme.laf();
    // The tick sits in the leading column right of the side inset, so it moves with the inset alone.
    const std::pair<int, int> cases[] = { { 19, 0 }, { 20, 1 }, { 60, 3 }, { 99, 4 }, { 100, 5 }, { 180, 5 } };
    // An item 19 wide has an inset of 0, so its tick marks the position that the other widths are
    // measured from.
    const int reference = inkBounds (paintItem (laf, { 0, 0, 19, 24 }, item ("t"))).getX();
    // A tick touching pixel 0 might be cut off at the picture's edge and would be no use as a
    // reference.
    ASSERT_GT (reference, 0);
    // The expected insets fit width / 20 in whole numbers, capped at 5: 99 gives 4, 100 gives 5,
    // and 180 stays at 5 instead of 9.
    for (auto [width, inset] : cases)
    {
        const auto ink = inkBounds (paintItem (laf, { 0, 0, width, 24 }, item ("t")));
        EXPECT_EQ (ink.getX() - reference, inset) << width;
    }
}

TEST (ThemedMenu, ItemLayoutOfTextShortcutAndSubmenuArrow)
{
    for (bool light : { true, false })
    {
        Theme theme (light);
        auto& laf = theme.laf();
        SCOPED_TRACE (light);

        // Text only: it starts after the leading column (inset 5, one pixel, 17 for 24-pixel items).
        const auto text = inkBounds (paintItem (laf, { 0, 0, 200, 24 }, item ("", "Momentary")));
        // The text has to start at pixel 23 to 26; the slack leaves room for the blank space
        // before the first letter.
        EXPECT_GE (text.getX(), 5 + 1 + 17);
        EXPECT_LT (text.getX(), 5 + 1 + 17 + 4);
        EXPECT_LT (text.getRight(), 120);

        // The shortcut ends at the inner right edge; the arrow takes the last few pixels.
        const auto shortcut = inkBounds (paintItem (laf, { 0, 0, 200, 24 }, item ("", "", "Ctrl+M")));
        EXPECT_GT (shortcut.getX(), 120);
        // The inner right edge is at 200 - 5 - 1 = 194, and the last letter may end up to three
        // pixels before it.
        EXPECT_LE (shortcut.getRight(), 200 - 5 - 1);
        EXPECT_GE (shortcut.getRight(), 200 - 5 - 4);

        const auto arrow = inkBounds (paintItem (laf, { 0, 0, 200, 24 }, item ("m")));
        // The arrow has to lie between pixels 184 and 195.
        EXPECT_GE (arrow.getX(), 200 - 5 - 1 - 10);
        EXPECT_LE (arrow.getRight(), 200 - 5);
        EXPECT_LE (arrow.getHeight(), 8);

        // 26 wide (inset 1): the leading column leaves 5 of the 22 inner pixels, fewer than the arrow needs:
        // the arrow gets what is left and no text is drawn.
        const auto squeezed = inkBounds (paintItem (laf, { 0, 0, 26, 24 }, item ("m", "Loudness")));
        const auto arrowOnly = inkBounds (paintItem (laf, { 0, 0, 26, 24 }, item ("m")));
        // Equal bounds show that the text added no ink outside the arrow.
        EXPECT_EQ (squeezed, arrowOnly);
        EXPECT_GE (squeezed.getX(), 1 + 1 + 17 - 3);
    }
}

TEST (ThemedMenu, HighlightAndTickFollowThePalette)
{
    {
        Theme theme (true);
        auto& laf = theme.laf();
        // Rebuilt from the palette rather than written as fixed colours, so the check follows the
        // theme when its colours change.
        const auto accent = laf.getPaletteColour (P::sourceColour).darker (0.08f);
        const auto wash = laf.getPaletteColour (P::backgroundColour).interpolatedWith (juce::Colours::white, 0.58f);
        const auto active = paintItem (laf, { 0, 0, 200, 24 }, item ("h"));
        // Pixel (100, 12) is the middle of a 200 by 24 item without text, so nothing but the
        // highlight fill can be there.
        EXPECT_EQ (active.getPixelAt (100, 12), wash.interpolatedWith (accent, 0.13f));
        // The accent bar at the highlight's left edge, active only.
        EXPECT_LT (distance (active.getPixelAt (4, 12), accent), 90);
        // An inactive item may be highlighted but gets no accent bar. The gap between the limits
        // 90 and 150 keeps the two states clearly apart.
        const auto inactive = paintItem (laf, { 0, 0, 200, 24 }, item ("ih"));
        EXPECT_GT (distance (inactive.getPixelAt (4, 12), accent), 150);
        EXPECT_EQ (paintItem (laf, { 0, 0, 200, 24 }, item ("")).getPixelAt (100, 12).getAlpha(), 0);
    }
    {
        Theme theme (false);
        // The dark theme is checked with look-and-feel 2, whose bar is compared with the key
        // colour.
        auto& laf = theme.laf (2);
        const auto key = laf.getPaletteColour (P::keyColour);
        const auto active = paintItem (laf, { 0, 0, 200, 24 }, item ("h"));
        const auto inactive = paintItem (laf, { 0, 0, 200, 24 }, item ("ih"));
        EXPECT_EQ (active.getPixelAt (100, 12).getAlpha(), 255);
        // An inactive highlight is see-through in the dark theme, while the active one covers
        // fully.
        EXPECT_LT (inactive.getPixelAt (100, 12).getAlpha(), 200);
        // Both pixels are made opaque first, so the inactive one's lower alpha plays no part in
        // the comparison.
        EXPECT_LT (distance (active.getPixelAt (4, 12).withAlpha (1.0f), key), distance (inactive.getPixelAt (4, 12).withAlpha (1.0f), key));
        EXPECT_LT (distance (active.getPixelAt (4, 12).withAlpha (1.0f), key), 120);
    }

    for (bool light : { true, false })
    {
        Theme theme (light);
        auto& laf = theme.laf();
        // A plain item leaves no ink at all, so the ink found below belongs to the tick alone.
        EXPECT_TRUE (inkBounds (paintItem (laf, { 0, 0, 200, 24 }, item (""))).isEmpty());
        const auto tick = inkBounds (paintItem (laf, { 0, 0, 200, 24 }, item ("t")), 100);
        EXPECT_FALSE (tick.isEmpty());
        // The tick must end by pixel 23, where the text begins.
        EXPECT_LE (tick.getRight(), 5 + 1 + 17);
        // A greyed item's tick stays as faint as its text.
        const auto faint = paintItem (laf, { 0, 0, 200, 24 }, item ("it"));
        EXPECT_TRUE (inkBounds (faint, 120).isEmpty());
        EXPECT_FALSE (inkBounds (faint, 40).isEmpty());
    }
}

TEST (ThemedMenu, SeparatorIsAThinRuleInsetByEight)
{
    for (bool light : { true, false })
    {
        Theme theme (light);
        const auto image = paintItem (theme.laf(), { 0, 0, 100, 9 }, item ("s"));
        // The rule is 100 - 2 * 8 = 84 wide and starts at row 4, the middle of 9. It is one pixel
        // high in the light theme and two in the dark one.
        EXPECT_EQ (inkBounds (image), (juce::Rectangle<int> (8, 4, 84, light ? 1 : 2)));
        // Of 255, 26 is about 10 percent and 89 about 35 percent.
        EXPECT_NEAR (image.getPixelAt (50, 4).getAlpha(), light ? 26 : 89, 2);
    }
}

TEST (ThemedMenu, FlatInsideAParentAndRoundedWithAMarginOnTheDesktop)
{
    // Declared outside the loop because the menu options refer to it while painting; it only has
    // to exist and is not shown.
    juce::Component parent;
    for (bool light : { true, false })
    {
        Theme theme (light);
        auto& laf = theme.laf();
        const auto fill = laf.getPaletteColour (P::backgroundColour).brighter (light ? 0.2f : 0.04f);

        const auto flat = paintWith (120, 80, [&] (juce::Graphics& g)
                                     { laf.drawPopupMenuBackgroundWithOptions (g, 120, 80, juce::PopupMenu::Options().withParentComponent (&parent)); });
        // Opposite corners carry the plain fill, so a menu inside a parent has neither a margin
        // nor rounded corners.
        EXPECT_EQ (flat.getPixelAt (0, 0), fill);
        EXPECT_EQ (flat.getPixelAt (119, 79), fill);

        // Drawing without options and drawing with options that name no parent must both give the
        // desktop look.
        for (int way = 0; way < 2; ++way)
        {
            const auto desktop = paintWith (120, 80, [&] (juce::Graphics& g)
                                            {
                                                if (way == 0)
                                                    laf.drawPopupMenuBackground (g, 120, 80);
                                                else
                                                    laf.drawPopupMenuBackgroundWithOptions (g, 120, 80, juce::PopupMenu::Options());
                                            });
            // The margin is see-through only where the window can be.
            if (juce::Desktop::canUseSemiTransparentWindows())
            {
                EXPECT_EQ (desktop.getPixelAt (0, 0).getAlpha(), 0);
                EXPECT_EQ (desktop.getPixelAt (60, 0).getAlpha(), 0);
                EXPECT_EQ (desktop.getPixelAt (119, 40).getAlpha(), 0);
            }
            else
                EXPECT_EQ (desktop.getPixelAt (0, 0), fill);
            EXPECT_EQ (desktop.getPixelAt (60, 40).getAlpha(), 255);
            // The middle of a desktop menu is not the flat fill, so the two looks differ in more
            // than their edges.
            EXPECT_NE (desktop.getPixelAt (60, 40), flat.getPixelAt (0, 0));
        }
    }
}

TEST (ThemedMenu, FontFlagsAndWindowPreparation)
{
    Theme theme (true);
    auto& laf = theme.laf();
    const auto font = laf.getPopupMenuFont();
    EXPECT_FLOAT_EQ (font.getHeight(), theme.manager.getFontB (14.0f).getHeight());
    EXPECT_EQ (font.getTypefaceName(), theme.manager.getFontB (14.0f).getTypefaceName());
    EXPECT_EQ (laf.getMenuWindowFlags(), 0);

    juce::Component window;
    window.setOpaque (true);
    // The window is not on the desktop yet, so preparing it must leave its opaque flag alone.
    laf.preparePopupMenuWindow (window);
    EXPECT_TRUE (window.isOpaque());

    // The rest needs a real window, which cannot be had without a display.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;
    window.setBounds (0, 0, 60, 40);
    window.addToDesktop (0);
    // Prepared again now that it is on the desktop: it stays opaque only where see-through windows
    // are not available.
    laf.preparePopupMenuWindow (window);
    EXPECT_EQ (window.isOpaque(), ! juce::Desktop::canUseSemiTransparentWindows());
    window.removeFromDesktop();
}

TEST (ThemedMenu, TinySizesPaintAndRestoreTheClip)
{
    // Together these cover a separator, an item with everything switched on, its inactive form
    // without a shortcut, and a submenu with a shortcut but no text.
    const Item items[] = { item ("s"),
                           item ("htm", "Loudness", "Ctrl+L"),
                           item ("ihtm", "x"),
                           item ("m", "", "F1") };
    juce::DrawableRectangle icon;
    icon.setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 8.0f, 8.0f)));
    themed_painting::paintAtTinySizes (
        [&] (P& laf, juce::Graphics& g, int w, int h)
        {
            for (const auto& i : items)
            {
                // The area starts at (2, 2), so code that wrongly assumes an origin of zero is
                // exercised too. This call has an icon and no text colour; the next one is the
                // reverse.
                laf.drawPopupMenuItem (g, { 2, 2, w, h }, i.separator, i.active, i.highlighted, i.ticked, i.subMenu,
                                       i.text, i.shortcut, &icon, nullptr);
                laf.drawPopupMenuItem (g, { 2, 2, w, h }, i.separator, i.active, i.highlighted, i.ticked, i.subMenu,
                                       i.text, i.shortcut, nullptr, &juce::Colours::red);
            }
            laf.drawMenuBackground (g, w, h, false);
            laf.drawMenuBackground (g, w, h, true);
        });
}
} // namespace
