/*
 * Paints JUCE buttons through PluginLookAndFeel into images and checks pixels, font sizes and lamp
 * states, mostly in both palettes. Tests choose a variant by setting named properties such as
 * "themed" or "comboBoxLike" on the button, then compare whole images or the distance of one pixel
 * to palette colours. The two helpers below attach the look-and-feel for one paint and detach it
 * again, so no button stays attached between paints.
 */
#include "ThemedPainting.h"

#include <gtest/gtest.h>

using namespace themed_painting;
using P = PluginLookAndFeel;

namespace
{
// Gives the button's body alone, because drawButtonBackground is called directly and the text is
// drawn elsewhere. The look-and-feel is attached before findColour runs, since a button without a
// colour of its own takes it from there.
juce::Image background (P& laf, juce::Button& b, int w, int h, bool over = false, bool down = false)
{
    b.setLookAndFeel (&laf);
    b.setBounds (0, 0, w, h);
    auto image = paintWith (w, h, [&] (juce::Graphics& g) {
        laf.drawButtonBackground (g, b, b.findColour (juce::TextButton::buttonColourId), over, down);
    });
    b.setLookAndFeel (nullptr);
    return image;
}

juce::Image frameworkBackground (P& laf, juce::Button& b, int w, int h)
{
    b.setLookAndFeel (&laf);
    b.setBounds (0, 0, w, h);
    auto image = paintWith (w, h, [&] (juce::Graphics& g) {
        // The qualified name bypasses virtual dispatch, so JUCE's own body is drawn with the same
        // button, colour and size as a reference for background().
        laf.juce::LookAndFeel_V4::drawButtonBackground (g, b, b.findColour (juce::TextButton::buttonColourId), false,
                                                        false);
    });
    b.setLookAndFeel (nullptr);
    return image;
}
} // namespace

TEST (PluginLookAndFeelButtons, UnthemedButtonKeepsTheFrameworkBodyOnlyInTheDarkPalette)
{
    for (const bool light : { false, true })
    {
        Theme theme (light);
        juce::TextButton button ("Press");
        const auto ours = background (theme.laf(), button, 80, 26);
        const auto framework = frameworkBackground (theme.laf(), button, 80, 26);
        // With light false the images must be equal, with light true they must differ.
        EXPECT_EQ (sameImage (ours, framework), ! light) << light;

        // The framework image was taken before this property is set, so it remains the unthemed
        // reference.
        button.getProperties().set ("themed", true);
        EXPECT_FALSE (sameImage (background (theme.laf(), button, 80, 26), framework)) << light;
    }
}

TEST (PluginLookAndFeelButtons, DarkPlainButtonFillTurnsToTextColourWhenToggled)
{
    Theme theme (false);
    auto& laf = theme.laf();
    juce::TextButton button ("Go");
    button.getProperties().set ("themed", true);
    button.setClickingTogglesState (true);
    const auto text = laf.getPaletteColour (P::textColour), bg = laf.getPaletteColour (P::backgroundColour);

    for (const bool on : { false, true })
    {
        button.setToggleState (on, juce::dontSendNotification);
        // (20, 10) lies in the upper left part of the 80 by 30 body, away from the indicator at
        // the bottom. No letters can disturb the sample, as only the background is painted.
        const auto centre = background (laf, button, 80, 30).getPixelAt (20, 10);
        EXPECT_EQ (distance (centre, text) < distance (centre, bg), on) << on;
    }

    // Toggled on, its indicator along the bottom takes the key colour, or the source colour with "highlight".
    button.setToggleState (true, juce::dontSendNotification);
    for (const bool highlight : { false, true })
    {
        button.getProperties().set ("highlight", highlight);
        const auto accent = laf.getPaletteColour (highlight ? P::sourceColour : P::keyColour);
        const auto other = laf.getPaletteColour (highlight ? P::keyColour : P::sourceColour);
        // (40, 28) is half way across, in the second row from the bottom. Only the nearer of the
        // two accents is asked for, so some blending with the fill does no harm.
        const auto bar = background (laf, button, 80, 30).getPixelAt (40, 28);
        EXPECT_LT (distance (bar, accent), distance (bar, other)) << highlight;
    }
}

TEST (PluginLookAndFeelButtons, SegmentShowsItsSelectionBarInTheAccentOnlyWhenSelected)
{
    struct Case
    {
        bool light, highlight;
        int edges;
        // A pixel the bar covers when the segment is selected. In an 80 by 30 body, (40, 27) is
        // close to the bottom edge and (77, 15) close to the right edge; the light cases sample
        // one pixel further out.
        juce::Point<int> onBar;
    };
    // Connected left: horizontal bar along the bottom; connected on top only: vertical bar at the right.
    const Case cases[] = {
        { false, false, juce::Button::ConnectedOnLeft, { 40, 27 } },
        { false, true, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, { 40, 27 } },
        { false, false, juce::Button::ConnectedOnTop, { 77, 15 } },
        { true, false, juce::Button::ConnectedOnLeft, { 40, 28 } },
        { true, true, juce::Button::ConnectedOnBottom, { 78, 15 } },
    };
    for (const auto& c : cases)
    {
        Theme theme (c.light);
        auto& laf = theme.laf();
        juce::TextButton button ("Seg");
        button.getProperties().set ("themed", true);
        button.getProperties().set ("highlight", c.highlight);
        button.setClickingTogglesState (true);
        button.setConnectedEdges (c.edges);

        // The expected accent has three forms: darker (0.08f) divides each channel by 1.08, so 216
        // drops to about 200, and that applies only to the source colour in the light palette. The
        // key colour is used as it is in both.
        const auto accent = c.light ? (c.highlight ? laf.getPaletteColour (P::sourceColour).darker (0.08f)
                                                   : laf.getPaletteColour (P::keyColour))
                                    : laf.getPaletteColour (c.highlight ? P::sourceColour : P::keyColour);
        button.setToggleState (true, juce::dontSendNotification);
        const auto on = background (laf, button, 80, 30).getPixelAt (c.onBar.x, c.onBar.y);
        button.setToggleState (false, juce::dontSendNotification);
        const auto off = background (laf, button, 80, 30).getPixelAt (c.onBar.x, c.onBar.y);
        EXPECT_LT (distance (on, accent), 90) << c.light << c.highlight << c.edges;
        // The unselected pixel must be clearly further from the accent: if the selected one is 40
        // away, this one has to be more than 100 away. A bar painted in both states would fail
        // here.
        EXPECT_GT (distance (off, accent), distance (on, accent) + 60) << c.light << c.highlight << c.edges;
    }
}

TEST (PluginLookAndFeelButtons, ComboLikeButtonWearsTheComboBodyInTheLookAndFeelsColour)
{
    for (const bool light : { false, true })
    {
        Theme theme (light);
        auto& laf = theme.laf();
        juce::TextButton button ("Choice");
        button.getProperties().set ("themed", true);
        button.getProperties().set ("comboBoxLike", true);
        // The limiter mode is set as well, yet the plain combo body is expected, so "comboBoxLike"
        // has to win over it.
        button.getProperties().set ("levelerLimiterMode", true);
        // background() passes the button's own colour, red, to the drawing call. The expected
        // image uses the look-and-feel's combo colour instead, so red showing through would make
        // the images differ.
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::red);
        const auto combo = paintWith (90, 24, [&] (juce::Graphics& g) {
            laf.drawComboBody (g, laf.findColour (juce::ComboBox::backgroundColourId), true, false, false, 0, 0, 90, 24,
                               false, true);
        });
        EXPECT_TRUE (sameImage (background (laf, button, 90, 24), combo)) << light;
    }
}

TEST (PluginLookAndFeelButtons, LevelerLampFollowsTextWordsToggleStateAndActiveProperties)
{
    struct Case
    {
        const char* text;
        bool toggleable, toggled;
        const char* mode;
        const char* activeProperty;
        int activeValue; // -1 absent
        bool lit;
    };
    // The rows give an order of precedence. An active property decides over the text: "Bypass"
    // with 1 is lit and "On" with 0 is not. A toggling button follows its toggle state, so "Off"
    // is lit when toggled. Otherwise the text is judged without its surrounding white space and
    // regardless of case; blank text is unlit, and whole words count, since "offset" is lit
    // although it starts with "off".
    const Case cases[] = {
        { "On", false, false, "levelerContourMode", nullptr, -1, true },
        { " BYPASS", false, false, "levelerContourMode", nullptr, -1, false },
        { "Off ", false, false, "levelerContourMode", nullptr, -1, false },
        { "byp", false, false, "levelerContourMode", nullptr, -1, false },
        { "\tOut", false, false, "levelerContourMode", nullptr, -1, false },
        { "Disabled", false, false, "levelerContourMode", nullptr, -1, false },
        { " none ", false, false, "levelerContourMode", nullptr, -1, false },
        { "   ", false, false, "levelerContourMode", nullptr, -1, false },
        { "offset", false, false, "levelerContourMode", nullptr, -1, true },
        { "On", true, false, "levelerContourMode", nullptr, -1, false },
        { "Off", true, true, "levelerContourMode", nullptr, -1, true },
        { "Bypass", false, false, "levelerLimiterMode", "levelerLimiterActive", 1, true },
        { "On", false, false, "levelerLimiterMode", "levelerLimiterActive", 0, false },
        { "None", false, false, "levelerCompensationAction", "levelerCompensationActionActive", 1, true },
        { "On", false, false, "levelerCompensationAction", "levelerCompensationActionActive", 0, false },
    };
    for (const auto& c : cases)
    {
        juce::TextButton button (c.text);
        button.setClickingTogglesState (c.toggleable);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        button.getProperties().set (c.mode, true);
        // An absent property differs from a false one: absent leaves the decision to the toggle
        // state or the text, false turns the lamp off.
        if (c.activeProperty != nullptr)
            button.getProperties().set (c.activeProperty, c.activeValue == 1);
        EXPECT_EQ (P::isLevelerLampOn (button), c.lit) << "'" << c.text << "' " << c.mode;
    }

    // The compensation property is not read on a limiter mode button.
    juce::TextButton both ("On");
    both.getProperties().set ("levelerLimiterMode", true);
    both.getProperties().set ("levelerCompensationAction", true);
    both.getProperties().set ("levelerCompensationActionActive", false);
    // With no "levelerLimiterActive" set, the text "On" decides and the lamp is lit; reading the
    // compensation property would give false.
    EXPECT_TRUE (P::isLevelerLampOn (both));
}

TEST (PluginLookAndFeelButtons, LitLampDiffersFromUnlitOne)
{
    for (const bool light : { false, true })
    {
        Theme theme (light);
        juce::TextButton button ("Limit");
        button.getProperties().set ("themed", true);
        button.getProperties().set ("levelerLimiterMode", true);
        button.getProperties().set ("levelerLimiterActive", true);
        const auto lit = paint (button, theme.laf(), 80, 30);
        // Text, size and mode stay the same for the second paint, so a difference between the
        // images can come only from this property.
        button.getProperties().set ("levelerLimiterActive", false);
        const auto unlit = paint (button, theme.laf(), 80, 30);
        EXPECT_FALSE (sameImage (lit, unlit)) << light;
    }
}

TEST (PluginLookAndFeelButtons, TextButtonFontSizesFollowTheHeight)
{
    Theme theme (false);
    auto& laf = theme.laf();
    // The size is the height less 2, held between 3 and 13: 14 gives 12, 5 gives 3, and 1 is
    // raised to 3. Heights of zero or less are a case of their own and give the full 13 rather
    // than the minimum.
    const std::pair<int, float> cases[] = { { -4, 13 }, { 0, 13 }, { 1, 3 }, { 5, 3 }, { 6, 4 },
                                            { 14, 12 }, { 15, 13 }, { 60, 13 } };
    juce::TextButton plain ("A"), symbolic ("<x");
    // This property switches to the symbol font, while the size rule stays the same.
    symbolic.getProperties().set ("symbolic", true);
    for (auto [height, size] : cases)
    {
        EXPECT_EQ (laf.getTextButtonFont (plain, height), theme.manager.getFontB (size)) << height;
        EXPECT_EQ (laf.getTextButtonFont (symbolic, height), theme.manager.getSymbolicFont (size)) << height;
    }
}

TEST (PluginLookAndFeelButtons, ToggledStandaloneButtonTextSitsInTheBackgroundColourOnItsFill)
{
    Theme theme (false);
    auto& laf = theme.laf();
    // Wide letters with thick stems make it likely that some pixels are well covered, where the
    // text colour can be read.
    juce::TextButton button ("MMMMMMMM");
    button.getProperties().set ("themed", true);
    button.setClickingTogglesState (true);
    // The sampled pixel is compared with its alpha set to 1, so the palette colours are made
    // opaque too.
    const auto text = laf.getPaletteColour (P::textColour).withAlpha (1.0f);
    const auto bg = laf.getPaletteColour (P::backgroundColour).withAlpha (1.0f);

    for (const bool on : { false, true })
    {
        button.setToggleState (on, juce::dontSendNotification);
        const auto image = paintWith (120, 30, [&] (juce::Graphics& g) {
            button.setLookAndFeel (&laf);
            button.setBounds (0, 0, 120, 30);
            laf.drawButtonText (g, button, false, false);
            button.setLookAndFeel (nullptr);
        });
        // The most opaque text pixel, its colour without its coverage.
        juce::Colour strongest;
        // A default Colour has alpha 0, so the first pixel with ink replaces it, and later ones
        // only if they are more opaque.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x)
                if (image.getPixelAt (x, y).getAlpha() > strongest.getAlpha())
                    strongest = image.getPixelAt (x, y);
        // Without ink, strongest would still be transparent black, and the colour comparison below
        // would mean nothing.
        ASSERT_GT (strongest.getAlpha(), 100) << on;
        const auto rgb = strongest.withAlpha (1.0f);
        EXPECT_LT (distance (rgb, on ? bg : text), 8) << on;
    }
}

TEST (PluginLookAndFeelButtons, TickMarkOnlyWhenTicked)
{
    for (const bool light : { false, true })
    {
        Theme theme (light);
        juce::ToggleButton toggle ("Option");
        const juce::Rectangle<int> box (6, 4, 15, 15); // 15.4 square, 6 from the left, centred on whole pixels
        toggle.setToggleState (false, juce::dontSendNotification);
        const auto off = paint (toggle, theme.laf(), 140, 24);
        toggle.setToggleState (true, juce::dontSendNotification);
        const auto on = paint (toggle, theme.laf(), 140, 24);

        // Reducing the 15 by 15 box by 3 leaves the 9 by 9 pixels from (9, 7), which keeps the
        // box's edge out of the count.
        EXPECT_GT (countBright (on, box.reduced (3), 190), 0) << light;
        if (! light) // the light box is white when empty
            EXPECT_EQ (countBright (off, box.reduced (3), 190), 0);
        else // and filled with the accent when ticked
            EXPECT_LT (distance (on.getPixelAt (box.getX() + 2, box.getY() + 2),
                                 theme.laf().getPaletteColour (P::sourceColour).darker (0.08f)),
                       40);
    }
}

TEST (PluginLookAndFeelButtons, EveryButtonVariantPaintsAtDegenerateSizesAndRestoresTheClip)
{
    const std::vector<std::vector<const char*>> propertySets = {
        {},
        { "themed" },
        { "themed", "highlight" },
        { "themed", "comboBoxLike" },
        { "themed", "levelerLimiterMode" },
        { "themed", "levelerContourMode", "highlight" },
        { "themed", "symbolic" },
    };
    // At these sizes a fixed inset leaves an empty or negative area, which the drawing code has to
    // cope with.
    const juce::Point<int> sizes[] = { { 0, 0 }, { 1, 1 }, { 1, 40 }, { 40, 1 }, { 3, 3 } };
    // Two palettes, seven property sets, two edge settings, two toggle states and five sizes make
    // 280 combinations.
    for (const bool light : { false, true })
    {
        Theme theme (light);
        auto& laf = theme.laf();
        for (const auto& props : propertySets)
            for (const int edges : { 0, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnTop })
                for (const bool toggled : { false, true })
                    for (auto size : sizes)
                    {
                        juce::TextButton button ("<a");
                        for (auto* name : props)
                            button.getProperties().set (name, true);
                        button.setConnectedEdges (edges);
                        button.setClickingTogglesState (true);
                        button.setToggleState (toggled, juce::dontSendNotification);
                        button.setLookAndFeel (&laf);
                        button.setBounds (0, 0, size.x, size.y);
                        paintWith (size.x, size.y, [&] (juce::Graphics& g) {
                            // The clip is read before and after drawing on the same Graphics, so a
                            // call that narrows it without restoring it is noticed.
                            const auto clip = g.getClipBounds();
                            // The toggle state also serves as the pressed flag, which covers the
                            // pressed look without another loop.
                            laf.drawButtonBackground (g, button, juce::Colours::grey, true, toggled);
                            laf.drawButtonText (g, button, true, toggled);
                            EXPECT_EQ (g.getClipBounds(), clip);
                        });
                        button.setLookAndFeel (nullptr);

                        juce::ToggleButton toggle ("t");
                        // Ticked toggles are disabled and unticked ones enabled, so both enabled
                        // states are painted within the same loops.
                        toggle.setEnabled (! toggled);
                        toggle.setToggleState (toggled, juce::dontSendNotification);
                        toggle.setLookAndFeel (&laf);
                        toggle.setBounds (0, 0, size.x, size.y);
                        paintWith (size.x, size.y, [&] (juce::Graphics& g) {
                            const auto clip = g.getClipBounds();
                            laf.drawToggleButton (g, toggle, false, toggled);
                            // Called directly with the full size as well, so the tick box meets a
                            // width or height of 0 whatever drawToggleButton passes on to it.
                            laf.drawTickBox (g, toggle, 0, 0, (float) size.x, (float) size.y, toggled, true, true,
                                             false);
                            EXPECT_EQ (g.getClipBounds(), clip);
                        });
                        toggle.setLookAndFeel (nullptr);
                    }
    }
}
