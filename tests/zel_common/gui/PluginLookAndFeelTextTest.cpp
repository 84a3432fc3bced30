/*
 * Paints combo boxes and text editors into off-screen images and compares sampled pixels with
 * colours worked out from the palette, mostly within a tolerance that absorbs rounding and
 * texture. Other tests call the layout, font, label and popup hooks directly and check what they
 * return or set on the components. A Theme supplies the look-and-feel for a light or dark palette
 * and has to outlive the components that use it. Components given that look-and-feel drop it again
 * before they go out of scope.
 */
#include "ThemedPainting.h"

#include <gtest/gtest.h>

using namespace themed_painting;
using P = PluginLookAndFeel;

TEST (PluginLookAndFeelText, LightComboBodyIsFlatInTheKeysAccent)
{
    Theme theme (true);
    for (int key = 0; key < 4; ++key)
    {
        auto& laf = theme.laf (key);
        const auto base = laf.findColour (juce::ComboBox::backgroundColourId);
        // Key 1 takes its accent from the highlight slot, the other three from the key colour.
        const auto accent = laf.getPaletteColour (key == 1 ? P::highlightColour : P::keyColour);
        const auto fill = base.interpolatedWith (laf.getPaletteColour (P::widgetBackgroundColour), 0.82f);
        struct State
        {
            bool active, pressed;
            juce::Colour expected;
        };
        // Both tints start from the plain fill and do not stack: pressed is 8% accent, not 8% on
        // top of the active 3.5%.
        const State states[] = { { false, false, fill },
                                 { true, false, fill.interpolatedWith (accent, 0.035f) },
                                 { true, true, fill.interpolatedWith (accent, 0.08f) } };
        for (const auto& s : states)
        {
            const auto image = paintWith (100, 24, [&] (juce::Graphics& g) {
                laf.drawComboBody (g, base, true, s.active, s.pressed, 0, 0, 100, 24, false, true);
            });
            // Row 12 is the middle of the 24 pixel height and column 40 is well inside, so edges
            // do not affect the sample.
            EXPECT_LT (distance (image.getPixelAt (40, 12), s.expected), 4) << key << s.active << s.pressed;
        }
    }
}

TEST (PluginLookAndFeelText, ComboBoxCoversItsLocalBoundsWhateverTheArguments)
{
    for (const bool light : { false, true })
    {
        Theme theme (light);
        auto& laf = theme.laf();
        juce::ComboBox box;
        box.setLookAndFeel (&laf);
        box.setBounds (0, 0, 120, 24);
        const auto image = paintWith (120, 24, [&] (juce::Graphics& g) {
            // The size of 10 by 5 and the button area of 4 by 4 contradict the real bounds of 120
            // by 24 on purpose: the drawing must follow the component. Both pixels checked below
            // lie outside the passed size, so they would stay empty if the arguments were used.
            laf.drawComboBox (g, 10, 5, false, 0, 0, 4, 4, box);
        });
        // A look-and-feel must not be destroyed while a component still refers to it, so the box
        // lets go as soon as painting is done.
        box.setLookAndFeel (nullptr);
        EXPECT_GT (image.getPixelAt (90, 12).getAlpha(), 200) << light;
        EXPECT_GT (image.getPixelAt (30, 20).getAlpha(), 200) << light;

        // The arrow column sits at the right: the last pass of the inner pair leaves the text colour
        // faded towards the background.
        const auto arrow = laf.getPaletteColour (P::textColour)
                               .interpolatedWith (laf.getPaletteColour (P::backgroundColour), 0.4f)
                               .interpolatedWith (laf.getPaletteColour (P::backgroundColour), 1.0f / 3.0f);
        // Counts pixels close to the arrow colour. Of the text colour, 0.6 is left after the first
        // fade and two thirds of that after the second, so the arrow is about 40% text and 60%
        // background.
        const auto countNear = [&] (juce::Rectangle<int> area) {
            int n = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    n += distance (image.getPixelAt (x, y), arrow) < 24;
            return n;
        };
        // Columns 100 to 117 must hold some of the arrow, and columns 10 to 69 none of it. The box
        // has no text that could be mistaken for it.
        EXPECT_GT (countNear ({ 100, 4, 18, 16 }), 0) << light;
        EXPECT_EQ (countNear ({ 10, 4, 60, 16 }), 0) << light;
    }
}

TEST (PluginLookAndFeelText, DarkComboRingsOnlyWhenEnabled)
{
    Theme theme (false);
    auto& laf = theme.laf();
    const auto base = laf.findColour (juce::ComboBox::backgroundColourId);
    // Active and pressed stay false, so highlight is the one thing that differs between the two
    // images of each pair.
    const auto body = [&] (bool enabled, bool highlight) {
        return paintWith (100, 24, [&] (juce::Graphics& g) {
            laf.drawComboBody (g, base, enabled, false, false, 0, 0, 100, 24, highlight, true);
        });
    };
    // Without activity only "highlight" draws rings; a disabled box draws none.
    EXPECT_GT (distance (body (true, true).getPixelAt (50, 0), body (true, false).getPixelAt (50, 0)), 15);
    EXPECT_LT (distance (body (false, true).getPixelAt (50, 0), body (false, false).getPixelAt (50, 0)), 12);
}

TEST (PluginLookAndFeelText, TextEditorBodyInBothPalettes)
{
    for (const bool light : { false, true })
    {
        Theme theme (light);
        auto& laf = theme.laf();
        juce::TextEditor editor;
        // Has to come before findColour below, which looks the colour up through the editor's
        // look-and-feel.
        editor.setLookAndFeel (&laf);
        editor.setBounds (0, 0, 120, 40);
        const auto bg = editor.findColour (juce::TextEditor::backgroundColourId)
                            .interpolatedWith (juce::Colours::black, light ? 0.012f : 0.28f);
        const auto image = paintWith (120, 40, [&] (juce::Graphics& g) {
            laf.fillTextEditorBackground (g, 120, 40, editor);
            // Drawn after the fill, which would otherwise paint over the edge pixels compared at
            // the end.
            laf.drawTextEditorOutline (g, 120, 40, editor);
        });
        editor.setLookAndFeel (nullptr);

        if (light)
        {
            const auto fill = bg.interpolatedWith (laf.getPaletteColour (P::widgetBackgroundColour), 0.78f);
            EXPECT_LT (distance (image.getPixelAt (60, 30), fill), 4);
        }
        else
        {
            // Near the middle of the diagonal gradient, under the faint texture.
            const auto stop = bg.interpolatedWith (laf.getPaletteColour (P::keyColour), 0.04f).darker (0.1f);
            // The wide limit of 40 allows for the gradient and texture, so this pins the general
            // tone and not an exact colour.
            EXPECT_LT (distance (image.getPixelAt (60, 30), stop), 40);
        }
        // The outline darkens or tints the edge against the body.
        EXPECT_NE (image.getPixelAt (0, 20), image.getPixelAt (60, 20)) << light;
    }
}

TEST (PluginLookAndFeelText, ComboLabelBoundsFontAndCopiedProperties)
{
    Theme theme (false);
    auto& laf = theme.laf();
    struct Case
    {
        int w, h;
        juce::Rectangle<int> bounds;
    };
    // The label starts at (2, 1) and is 20 narrower and 2 lower than the box, with each side at
    // least 1. A box of 100 by 24 gives 80 by 22, while 20 by 2 would give 0 by 0 and ends at 1 by
    // 1.
    const Case cases[] = { { 100, 24, { 2, 1, 80, 22 } }, { 21, 3, { 2, 1, 1, 1 } }, { 20, 2, { 2, 1, 1, 1 } },
                           { 22, 40, { 2, 1, 2, 38 } },   { 0, 0, { 2, 1, 1, 1 } } };
    for (const auto& c : cases)
    {
        juce::ComboBox box;
        box.setSize (c.w, c.h);
        box.setJustificationType (juce::Justification::centredRight);
        juce::Label label;
        laf.positionComboBoxText (box, label);
        EXPECT_EQ (label.getBounds(), c.bounds) << c.w << "x" << c.h;
        EXPECT_EQ (label.getJustificationType(), juce::Justification::centredRight);
        EXPECT_EQ (label.getFont(), laf.getComboBoxFont (box));
        // A box without the property must leave it absent on the label, not store a false.
        EXPECT_TRUE (label.getProperties()["middleTruncate"].isVoid());
    }

    juce::ComboBox box;
    box.setSize (100, 24);
    box.getProperties().set ("middleTruncate", true);
    juce::Label label;
    // Starts from the opposite value, so the check proves that the box's setting overwrites the
    // label's.
    label.getProperties().set ("middleTruncate", false);
    laf.positionComboBoxText (box, label);
    EXPECT_TRUE (static_cast<bool> (label.getProperties()["middleTruncate"]));

    // Pairs of box height and font size. Tall boxes stop at 13 and a height of 2 still gives 3,
    // but a height of 0, a box not laid out yet, gets the full 13 and not the smallest size.
    const std::pair<int, float> fonts[] = { { 0, 13 }, { 2, 3 }, { 10, 8 }, { 30, 13 } };
    for (auto [height, size] : fonts)
    {
        box.setSize (100, height);
        EXPECT_EQ (laf.getComboBoxFont (box), theme.manager.getFontB (size)) << height;
    }
}

TEST (PluginLookAndFeelText, ComboTextBoxIsThemedAndCarriesTheHighlight)
{
    Theme theme (false);
    auto& laf = theme.laf (3);
    for (const bool highlight : { false, true })
    {
        juce::ComboBox box;
        box.getProperties().set ("highlight", highlight);
        // The call returns a new label that the caller owns, hence the unique_ptr.
        std::unique_ptr<juce::Label> label (laf.createComboBoxTextBox (box));
        EXPECT_TRUE (static_cast<bool> (label->getProperties()["themed"]));
        EXPECT_TRUE (static_cast<bool> (label->getProperties()["noshadow"]));
        // Read with a default because the property may be missing when the box is not highlighted.
        EXPECT_EQ (static_cast<bool> (label->getProperties().getWithDefault ("highlight", false)), highlight);
        EXPECT_EQ (label->getJustificationType(), juce::Justification::centredLeft);
        EXPECT_EQ (&label->getLookAndFeel(), &laf);
        EXPECT_EQ (static_cast<int> (label->getProperties()["lookAndFeelKey"]), 3);
        // Detached by hand, since the label was given its look-and-feel when it was created.
        label->setLookAndFeel (nullptr);
    }
}

TEST (PluginLookAndFeelText, PopupOpensInsideOnlyATallEnoughParent)
{
    Theme theme (false);
    auto& laf = theme.laf();
    // The two heights pin the limit from both sides: at 103 the options name no parent and at 104
    // they name the box's own.
    for (const int parentHeight : { 103, 104 })
    {
        juce::Component parent;
        parent.setSize (300, parentHeight);
        juce::ComboBox box;
        // The parent does not own the box; declared later, the box is destroyed first and removes
        // itself.
        parent.addAndMakeVisible (box);
        box.setBounds (10, 10, 120, 24);
        juce::Label label;
        const auto options = laf.getOptionsForComboBoxPopupMenu (box, label);
        EXPECT_EQ (options.getParentComponent(), parentHeight > 103 ? &parent : nullptr) << parentHeight;
        EXPECT_EQ (options.getStandardItemHeight(), 26);
        // An id of 0 means no item, as nothing is selected in this empty box.
        EXPECT_EQ (options.getItemThatMustBeVisible(), 0);
        EXPECT_EQ (options.getTargetComponent(), &box);
        EXPECT_EQ (options.getMinimumWidth(), 120);
        // Asking for the options also has a side effect on the label passed in: it is marked as
        // themed and given the size 13 font.
        EXPECT_TRUE (static_cast<bool> (label.getProperties()["themed"]));
        EXPECT_EQ (label.getFont(), theme.manager.getFontB (13));
    }
    // A box without any parent must be handled as well, and gives no parent component.
    juce::ComboBox orphan;
    juce::Label label;
    EXPECT_EQ (laf.getOptionsForComboBoxPopupMenu (orphan, label).getParentComponent(), nullptr);
}

TEST (PluginLookAndFeelText, NothingSelectedTextAtFullTextColour)
{
    Theme theme (false);
    auto& laf = theme.laf();
    juce::ComboBox box;
    box.setLookAndFeel (&laf);
    box.setBounds (0, 0, 160, 24);
    // Wide letters offer strokes broad enough to cover whole pixels, which the strongest alpha
    // depends on.
    box.setTextWhenNothingSelected ("MMMMMMMM");
    juce::Label label;
    label.setLookAndFeel (&laf);
    label.setBounds (2, 1, 140, 22);
    const auto image = paintWith (160, 24, [&] (juce::Graphics& g) {
        laf.drawComboBoxTextWhenNothingSelected (g, box, label);
    });
    int strongest = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 160; ++x)
            strongest = juce::jmax (strongest, (int) image.getPixelAt (x, y).getAlpha());
    // The framework draws this text at half alpha, so its strongest pixel stays at or below 128;
    // full alpha reaches near 255 wherever a stroke covers a whole pixel (how near depends on the
    // label font's weight and size).
    EXPECT_GT (strongest, 200);
    label.setLookAndFeel (nullptr);
    box.setLookAndFeel (nullptr);
}

// No colour is checked here. The test passes when every call returns at sizes where insets and
// gradients shrink to nothing, and the clip region is unchanged afterwards.
TEST (PluginLookAndFeelText, BodiesPaintAtDegenerateSizesAndRestoreTheClip)
{
    const juce::Point<int> sizes[] = { { 0, 0 }, { 1, 1 }, { 1, 40 }, { 40, 1 }, { 3, 3 } };
    for (const bool light : { false, true })
    {
        Theme theme (light);
        auto& laf = theme.laf();
        for (const bool enabled : { true, false })
            for (auto size : sizes)
            {
                juce::ComboBox box;
                box.setEnabled (enabled);
                // Tied to the enabled flag, so the runs cover a plain enabled box and a
                // highlighted disabled one, not all four combinations.
                box.getProperties().set ("highlight", ! enabled);
                box.setTextWhenNothingSelected ("none");
                juce::TextEditor editor;
                editor.setEnabled (enabled);
                juce::Label label;
                // The casts give the list one common element type, so one loop can set up three
                // different components.
                for (juce::Component* c : { (juce::Component*) &box, (juce::Component*) &editor, (juce::Component*) &label })
                {
                    c->setLookAndFeel (&laf);
                    c->setBounds (0, 0, size.x, size.y);
                }
                paintWith (size.x, size.y, [&] (juce::Graphics& g) {
                    const auto clip = g.getClipBounds();
                    // The fourth argument says whether the button is down, so enabled boxes are
                    // also painted as pressed.
                    laf.drawComboBox (g, size.x, size.y, enabled, 0, 0, size.x, size.y, box);
                    laf.fillTextEditorBackground (g, size.x, size.y, editor);
                    laf.drawTextEditorOutline (g, size.x, size.y, editor);
                    laf.drawComboBoxTextWhenNothingSelected (g, box, label);
                    P::drawArrowPair (g, juce::Colours::white, juce::Colours::black, 0, 0, (float) size.x,
                                      (float) size.y, 0.8f);
                    // Compared once after all five calls, so a clip left behind by any of them
                    // fails here.
                    EXPECT_EQ (g.getClipBounds(), clip);
                });
                // Layout runs at the same sizes, where the label's minimum of 1 by 1 applies.
                laf.positionComboBoxText (box, label);
                for (juce::Component* c : { (juce::Component*) &box, (juce::Component*) &editor, (juce::Component*) &label })
                    c->setLookAndFeel (nullptr);
            }
    }
}
