// Every themed control in one window, in a light and a dark theme and for each of the four
// look-and-feel keys, painted on the virtual display and kept as PNG files for review.

#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

#include "ReviewImages.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using juce::Colour;
using P = PluginLookAndFeel;

// The product's default theme with its textures.
void loadTheme (PluginLookAndFeelManager& manager, bool light)
{
    PluginParams params;
    // The manager reads the colours params holds when loadColoursFromParams is called, so the
    // defaults and then the palette must both be in place by then.
    params.resetToDefaults (true, true, true);
    setThemeColours (params, light);
    manager.loadColoursFromParams (params);

    for (int slot = 0; slot < PluginLookAndFeelManager::imageSlotCount; ++slot)
    {
        // The result is not kept: the call is there to hand the slot's embedded texture to the
        // manager before anything is painted.
        const auto texture = PluginLookAndFeelManager::embeddedTexture (slot);
        manager.cachedImage (slot, {}, texture.width, texture.height, texture.data, texture.size);
    }
}

// A menu and a tooltip as the look-and-feel paints them, side by side.
class MenuPreview : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        // JUCE looks this up through the parents, so the preview follows the look-and-feel of the
        // window it sits in and needs no pointer of its own.
        auto& laf = getLookAndFeel();
        const int menuWidth = 200, menuHeight = 124;
        {
            // The inner scope ends the clip together with the menu background. If it lasted
            // longer, the tooltip, which starts at x = 216, would fall outside the 200 pixel wide
            // clip and vanish.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (0, 0, menuWidth, menuHeight);
            laf.drawPopupMenuBackground (g, menuWidth, menuHeight);
        }
        struct Row
        {
            const char* text;
            const char* shortcut;
            bool separator, active, highlighted, ticked, subMenu;
        };
        // Each row shows a different state: highlighted with a shortcut, ticked, separator, with a
        // sub-menu, and inactive.
        const Row rows[] = {
            { "Analyze", "Ctrl+A", false, true, true, false, false },
            { "Loop playback", "", false, true, false, true, false },
            { "", "", true, true, false, false, false },
            { "Presets", "", false, true, false, false, true },
            { "Export", "Ctrl+E", false, false, false, false, false },
        };
        // The rows end at 6 + 4 * 24 + 9 = 111, inside the menu height of 124. Another full row
        // would reach 135, so menuHeight and the bounds of this component must grow with the list.
        int y = 6;
        for (const auto& row : rows)
        {
            const int h = row.separator ? 9 : 24;
            laf.drawPopupMenuItem (g, { 4, y, menuWidth - 8, h }, row.separator, row.active, row.highlighted, row.ticked,
                                   row.subMenu, row.text, row.shortcut, nullptr, nullptr);
            y += h;
        }

        // Only the width and height of the result are used, as the position is set through the
        // origin below.
        const auto tip = laf.getTooltipBounds ("Short-term loudness, 3 s window", { 0, 0 }, { 0, 0, 400, 300 });
        juce::Graphics::ScopedSaveState state (g);
        // The origin moves first because the clip rectangle after it is given in the moved
        // coordinates.
        g.setOrigin (menuWidth + 16, 14);
        g.reduceClipRegion (0, 0, tip.getWidth(), tip.getHeight());
        laf.drawTooltip (g, "Short-term loudness, 3 s window", tip.getWidth(), tip.getHeight());
    }
};

// Owns the controls as plain members and shows them at fixed places. The constructor gives them
// their texts, properties and states, and resized() lays them out by hand. Groups and controls are
// siblings, so positions are in the gallery's coordinates and a group does not move the controls
// drawn over it.
class Gallery : public juce::Component
{
public:
    explicit Gallery (PluginLookAndFeelManager& manager)
    {
        // An index of -1 appends, so the tabs keep the order of this list.
        for (const char* name : { "Meters", "Targets", "Theme", "Update" })
            tabs.addTab (name, juce::Colours::transparentBlack, -1);
        tabs.setCurrentTabIndex (1, false);
        addAndMakeVisible (tabs);

        // The groups are added before the controls they surround, which puts them behind; added
        // later, they would be painted over them.
        for (auto* group : { &buttons, &texts, &sliders, &tables })
            addAndMakeVisible (group);
        buttons.setText ("Buttons");
        texts.setText ("Text and choices");
        sliders.setText ("Sliders");
        tables.setText ("Tables and menus");
        // Only this group gets the property, so the picture shows a group with it next to groups
        // without it.
        tables.getProperties().set ("groupDivider", true);

        themed (analyze, "Analyze");
        themed (loop, "Loop");
        loop.setClickingTogglesState (true);
        loop.setToggleState (true, juce::dontSendNotification);
        themed (contour, "Contour");
        contour.getProperties().set ("levelerContourMode", true);
        // A contour button that toggles takes its lamp from the toggle state and not from its
        // text, so it shows lit here.
        contour.setClickingTogglesState (true);
        contour.setToggleState (true, juce::dontSendNotification);
        themed (preset, "EBU R 128");
        preset.getProperties().set ("comboBoxLike", true);
        const char* segmentNames[] = { "Momentary", "Short-term", "Integrated" };
        for (int i = 0; i < 3; ++i)
        {
            auto& b = segments[static_cast<size_t> (i)];
            themed (b, segmentNames[i]);
            b.setClickingTogglesState (true);
            // The shared id makes the three exclusive, so switching one on leaves the others off.
            // Any non-zero id would do, as no other button in this class is given one.
            b.setRadioGroupId (7);
            // Only touching edges are connected: the first segment has its right one, the middle
            // one both, and the last its left one.
            b.setConnectedEdges ((i > 0 ? juce::Button::ConnectedOnLeft : 0) | (i < 2 ? juce::Button::ConnectedOnRight : 0));
        }
        segments[1].setToggleState (true, juce::dontSendNotification);
        truePeak.setButtonText ("True peak");
        truePeak.setToggleState (true, juce::dontSendNotification);
        dither.setButtonText ("Dither");
        for (auto* b : { &truePeak, &dither })
            addAndMakeVisible (b);

        // Item ids count up from 1, because a ComboBox uses 0 for no selection.
        profile.addItemList ({ "EBU R 128", "ATSC A/85", "Spotify", "Apple Music" }, 1);
        profile.setSelectedId (1, juce::dontSendNotification);
        empty.addItemList ({ "Podcast", "Audiobook" }, 1);
        // Nothing is selected in this box, so this text shows in place of an item.
        empty.setTextWhenNothingSelected ("Choose a profile");
        // TextEditor applies a font to text inserted after the call, so it is set before the text.
        editor.setFont (manager.getFontB (14.0f));
        editor.setText ("-23.0 LUFS", false);
        editor.setIndents (8, 6);
        // The element type is written out because pointers to different classes cannot be deduced
        // as one list.
        for (auto* c : std::initializer_list<juce::Component*> { &profile, &empty, &editor })
            addAndMakeVisible (c);
        label (targetName, "Target", false, nullptr);
        label (targetValue, "-14.0 LUFS", true, "highlight");
        label (accent, "Integrated", false, "accent");
        label (plain, "Loudness range", false, nullptr);

        linear.setSliderStyle (juce::Slider::LinearHorizontal);
        linear.setTextBoxStyle (juce::Slider::TextBoxRight, false, 70, 22);
        // The range comes before the value, since a slider limits a value to the range it has at
        // that time. With JUCE's initial range of 0 to 10, the -23 would end up as 0.
        linear.setRange (-36.0, 0.0, 0.1);
        linear.setValue (-23.0);
        range.setSliderStyle (juce::Slider::TwoValueHorizontal);
        range.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        range.setRange (0.0, 20.0, 0.1);
        range.setMinAndMaxValues (4.0, 13.0);
        three.setSliderStyle (juce::Slider::ThreeValueHorizontal);
        three.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        three.setRange (0.0, 10.0, 0.1);
        // The outer thumbs are set before the middle one, whose value is kept between them; 5 lies
        // within 2 to 8. Both calls depend on the slider style being set already.
        three.setMinAndMaxValues (2.0, 8.0);
        three.setValue (5.0);
        rotary.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        rotary.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 20);
        rotary.setRange (-12.0, 12.0, 0.1);
        rotary.setValue (4.5);
        gain.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        gain.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 20);
        gain.setRange (0.0, 100.0, 1.0);
        gain.setValue (70.0);
        vertical.setSliderStyle (juce::Slider::LinearVertical);
        vertical.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        vertical.setRange (0.0, 1.0);
        vertical.setValue (0.6);
        for (auto* s : { &linear, &range, &three, &rotary, &gain, &vertical })
            addAndMakeVisible (s);

        header.addColumn ("File", 1, 150);
        header.addColumn ("Integrated", 2, 110);
        header.addColumn ("True peak", 3, 110);
        // Id 2 is the "Integrated" column; true sorts it forwards, so one header cell is painted
        // in its sorted state.
        header.setSortColumnId (2, true);
        addAndMakeVisible (header);
        addAndMakeVisible (menu);
        for (const char* name : { "Source", "Output" })
            sideTabs.addTab (name, juce::Colours::transparentBlack, -1);
        sideTabs.setCurrentTabIndex (0, false);
        addAndMakeVisible (sideTabs);
        themed (render, "Render");
        render.setEnabled (false);

        // Comes last because it triggers resized(), which places the controls set up above.
        setSize (960, 560);
    }

    void paint (juce::Graphics& g) override
    {
        // The gallery test counts on this fill: it looks for the exact background colour in more
        // than a fifth of the picture.
        g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    }

    void resized() override
    {
        tabs.setBounds (0, 0, getWidth(), 32);
        buttons.setBounds (16, 48, 448, 200);
        texts.setBounds (496, 48, 448, 200);
        sliders.setBounds (16, 264, 448, 280);
        tables.setBounds (496, 264, 448, 280);

        // These are gallery coordinates: (32, 72) is 16 to the right of and 24 below the corner of
        // the buttons group at (16, 48). Moving a group means moving its controls too.
        analyze.setBounds (32, 72, 110, 28);
        loop.setBounds (152, 72, 90, 28);
        contour.setBounds (252, 72, 100, 28);
        render.setBounds (362, 72, 86, 28);
        preset.setBounds (32, 158, 150, 28);
        // The step of 110 equals the width, so the segments start at x = 32, 142 and 252 and touch
        // without a gap.
        for (int i = 0; i < 3; ++i)
            segments[static_cast<size_t> (i)].setBounds (32 + 110 * i, 114, 110, 28);
        truePeak.setBounds (32, 204, 130, 24);
        dither.setBounds (172, 204, 130, 24);

        profile.setBounds (512, 72, 200, 28);
        empty.setBounds (724, 72, 200, 28);
        editor.setBounds (512, 114, 200, 28);
        targetName.setBounds (724, 114, 90, 28);
        targetValue.setBounds (820, 114, 104, 28);
        accent.setBounds (512, 158, 200, 24);
        plain.setBounds (724, 158, 200, 24);

        linear.setBounds (32, 288, 416, 30);
        range.setBounds (32, 328, 416, 30);
        three.setBounds (32, 368, 416, 30);
        rotary.setBounds (32, 410, 110, 120);
        gain.setBounds (152, 410, 110, 120);
        vertical.setBounds (300, 410, 30, 120);

        header.setBounds (512, 288, 416, 26);
        menu.setBounds (512, 340, 420, 130);
        // This strip covers part of the right end of menu, which spans x = 512 to 932, and is
        // painted over it because it was added later.
        sideTabs.setBounds (880, 400, 34, 130);
    }

private:
    void themed (juce::TextButton& b, const char* text)
    {
        b.setButtonText (text);
        b.getProperties().set ("themed", true);
        addAndMakeVisible (b);
    }

    void label (juce::Label& l, const char* text, bool boxed, const char* property)
    {
        l.setText (text, juce::dontSendNotification);
        // On a label this property asks for the box. Free-standing text gets false and can still
        // take its colour from a property such as "accent".
        l.getProperties().set ("themed", boxed);
        if (property != nullptr)
            l.getProperties().set (property, true);
        l.setJustificationType (boxed ? juce::Justification::centred : juce::Justification::centredLeft);
        addAndMakeVisible (l);
    }

    juce::TabbedButtonBar tabs { juce::TabbedButtonBar::TabsAtTop };
    juce::GroupComponent buttons, texts, sliders, tables;
    juce::TextButton analyze, loop, contour, preset, render;
    std::array<juce::TextButton, 3> segments;
    juce::ToggleButton truePeak, dither;
    juce::ComboBox profile, empty;
    juce::TextEditor editor;
    juce::Label targetName, targetValue, accent, plain;
    juce::Slider linear, range, three, rotary, gain, vertical;
    juce::TableHeaderComponent header;
    MenuPreview menu;
    juce::TabbedButtonBar sideTabs { juce::TabbedButtonBar::TabsAtLeft };
};

// Counts the pixels whose red, green and blue differences from c add up to at most tolerance;
// alpha is ignored. With a tolerance of 24, differences of 10, 8 and 6 still count, and one more
// does not. Zero asks for the exact colour.
int countNear (const juce::Image& image, Colour c, int tolerance)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // The sum is taken before the comparison, and its result adds 1 or 0 to the count.
            n += std::abs (p.getRed() - c.getRed()) + std::abs (p.getGreen() - c.getGreen())
                     + std::abs (p.getBlue() - c.getBlue())
                 <= tolerance;
        }
    return n;
}

TEST (LookAndFeelGallery, EveryThemedControlInBothPalettesAndAllKeysIsSavedAsPng)
{
    // An unset and an empty variable both come back as an empty string, so either one skips the
    // test.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    const auto folder = reviewImageFolder ("lookandfeel-gallery");
    ASSERT_TRUE (folder.createDirectory());

    for (bool light : { true, false })
    {
        // Declared outside the key loop, so the manager and its look-and-feels outlive each
        // gallery painted with them.
        PluginLookAndFeelManager manager;
        loadTheme (manager, light);
        for (int key = 0; key < PluginLookAndFeelManager::lookAndFeelCount; ++key)
        {
            auto& laf = manager.getLookAndFeel (key);
            const auto name = juce::String (light ? "light" : "dark") + "-key" + juce::String (key);
            SCOPED_TRACE (name);
            ASSERT_EQ (laf.isLightPalette(), light);

            Gallery gallery (manager);
            const auto image = snapshotInWindow (gallery, laf, "ZEL Vantorin - " + name, laf.getPaletteColour (P::backgroundColour)).image;
            ASSERT_TRUE (image.isValid());
            const auto file = folder.getChildFile (name + ".png");
            ASSERT_TRUE (writePng (image, file));
            // The colours are counted in the picture read back from disk, so the checks cover the
            // saved file and not just the snapshot.
            const auto reread = juce::ImageFileFormat::loadFrom (file);
            ASSERT_TRUE (reread.isValid());
            ASSERT_EQ (reread.getBounds(), image.getBounds());

            // The content's own background, and the accent the key's controls draw in (key 1's
            // key colour is the normal colour: its controls take the highlight, or the source).
            const int total = image.getWidth() * image.getHeight();
            // For a 960 by 560 picture this asks for more than 107520 pixels of the exact colour.
            EXPECT_GT (countNear (reread, laf.getPaletteColour (P::backgroundColour), 0), total / 5);
            const auto accent = key == 1 ? laf.getPaletteColour (light ? P::highlightColour : P::sourceColour)
                                         : laf.getPaletteColour (P::keyColour);
            // The tolerance lets slightly blended pixels count, and 60 of them are more than a
            // stray edge would give.
            EXPECT_GT (countNear (reread, accent, 24), 60) << accent.toString();
            // The framework's own blue never shows, unless the key colour is much like it.
            const auto frameworkFill = juce::LookAndFeel_V4::getDarkColourScheme().getUIColour (
                juce::LookAndFeel_V4::ColourScheme::defaultFill);
            // No pixel can be within 24 of two colours that are more than 90 apart, as 24 + 24 is
            // only 48. Past that distance the accent's own pixels cannot be mistaken for the
            // framework's, and the limit of 20 leaves room for a few blended ones.
            if (std::abs (accent.getRed() - frameworkFill.getRed()) + std::abs (accent.getGreen() - frameworkFill.getGreen())
                           + std::abs (accent.getBlue() - frameworkFill.getBlue())
                       > 90)
                EXPECT_LT (countNear (reread, frameworkFill, 24), 20);
        }
    }
}
} // namespace
