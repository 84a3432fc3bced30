/*
 * Paints text editors and combo boxes for the same look and feel, and prepares the combo box's
 * label and popup menu. An editor is painted in two steps, background and outline, which work out
 * the same rectangle and the same hot state so that the layers line up. drawComboBox only gathers
 * state from the component; drawComboBody does the painting from plain values and finishes with
 * drawArrowPair. Both light and dark variants hang on lightPalette, with the light one a flat fill
 * and outline and the dark one stacked gradients, texture and rims.
 */
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelDrawing.h"

#include "PluginLookAndFeelManager.h"

namespace
{
using PluginLookAndFeelDrawing::flag;
using PluginLookAndFeelDrawing::rounded;
using PluginLookAndFeelDrawing::stroke;

const juce::Colour black { juce::Colours::black }, white { juce::Colours::white };

// The enabled test is part of this check, so callers may use the result directly for highlights.
// Focus in a child component counts, but a mouse over a child does not.
bool isHot (juce::TextEditor& editor)
{
    return editor.isEnabled() && (editor.hasKeyboardFocus (true) || editor.isMouseOver (false));
}

// Fades white from the given alpha to nothing over the upper share of the box, 2 pixels in from
// its edges. A height of 24 with share 0.55 gives a band (24 - 4) * 0.55 = 11 high. Boxes under 4
// pixels collapse to an empty band instead of a negative one.
void sheen (juce::Graphics& g, float x, float y, float w, float h, float share, float alpha)
{
    const juce::Rectangle<float> s (x + 2.0f, y + 2.0f, juce::jmax (w - 4.0f, 0.0f),
                                    h - 4.0f <= 0.0f ? 0.0f : (h - 4.0f) * share);
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (rounded (s.getX(), s.getY(), s.getWidth(), s.getHeight(), 4.0f));
    g.setGradientFill (juce::ColourGradient (white.withAlpha (alpha), s.getX(), s.getY(), white.withAlpha (0.0f),
                                             s.getX(), s.getBottom(), false));
    g.fillRoundedRectangle (s, 4.0f);
}
} // namespace

//==================================================================================================
void PluginLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    auto bg = editor.findColour (juce::TextEditor::backgroundColourId).interpolatedWith (black, lightPalette ? 0.012f : 0.28f);
    if (! editor.isEnabled())
        bg = bg.withMultipliedAlpha (0.55f);
    // One pixel is left free at the right and bottom, with 0 as the floor. drawTextEditorOutline
    // computes the same size, so a change here must be made there too or the border will drift off
    // the fill.
    const juce::Rectangle<float> e (0.0f, 0.0f, static_cast<float> (juce::jmax (juce::roundToInt (width - 1.0f), 0)),
                                    static_cast<float> (juce::jmax (juce::roundToInt (height - 1.0f), 0)));
    const bool hot = isHot (editor);

    if (lightPalette)
    {
        auto c = bg.interpolatedWith (getPaletteColour (widgetBackgroundColour), 0.78f);
        if (hot)
            c = c.interpolatedWith (getPaletteColour (highlightColour), 0.025f);
        g.setColour (c);
        g.fillRoundedRectangle (e, 6.0f);
        return;
    }

    drawSoftShadow (g, editor, e);
    const auto p = rounded (e.getX(), e.getY(), e.getWidth(), e.getHeight(), 6.0f);
    juce::ColourGradient fill (bg.brighter (0.055f), e.getX() + 0.18f * e.getWidth(), e.getY(), bg.darker (0.294f),
                               e.getX() + 0.82f * e.getWidth(), e.getBottom(), false);
    fill.addColour (0.55, bg.interpolatedWith (getPaletteColour (keyColour), 0.04f).darker (0.1f));
    g.setGradientFill (fill);
    g.fillPath (p);
    {
        // The texture is given a plain rectangle, so the clip keeps it out of the rounded corners.
        // The state is restored before the sheen, which sets a clip of its own.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (p);
        drawTexture (manager, g, e, false, 0, 1, hot ? 0.0552f : 0.048f, false);
    }
    sheen (g, e.getX(), e.getY(), e.getWidth(), e.getHeight(), 0.55f, 0.07f);
}

void PluginLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const float ew = static_cast<float> (juce::jmax (juce::roundToInt (width - 1.0f), 0));
    const float eh = static_cast<float> (juce::jmax (juce::roundToInt (height - 1.0f), 0));
    const bool hot = isHot (editor);
    // The half-pixel inset puts a one-pixel stroke on whole pixels. For a width of 100, ew is 99
    // and the ring runs from 0.5 to 98.5.
    const auto ring = rounded (0.5f, 0.5f, juce::jmax (ew - 1.0f, 0.0f), juce::jmax (eh - 1.0f, 0.0f), 6.0f);

    if (lightPalette)
    {
        const auto c = hot ? getPaletteColour (highlightColour).withAlpha (0.4f)
                           : getPaletteColour (textColour).withAlpha (0.18f);
        stroke (g, ring, c.withMultipliedAlpha (editor.isEnabled() ? 1.0f : 0.42f), hot ? 1.5f : 1.0f);
        return;
    }

    stroke (g, rounded (0.0f, 0.0f, ew, eh, 6.0f), black.withAlpha (0.34f), 1.0f);
    auto inner = rounded (1.0f, 1.0f, juce::jmax (ew - 2.0f, 0.0f), juce::jmax (eh - 2.0f, 0.0f), 5.0f);
    stroke (g, inner, black.withAlpha (0.2f), 1.0f);
    // The dark inner line is stroked first, then the same path is moved down by one pixel and
    // stroked in faint white. That gives the border a sunken look, and it depends on the order
    // because the path is changed in place.
    inner.applyTransform (juce::AffineTransform::translation (0.0f, 1.0f));
    stroke (g, inner, white.withAlpha (0.06f), 1.0f);
    if (hot)
    {
        const auto k = getPaletteColour (keyColour).interpolatedWith (getPaletteColour (textColour), 0.35f);
        // A wide faint stroke under a narrower, stronger one makes a soft glow around a hot editor
        // without a blur.
        stroke (g, ring, k.withAlpha (0.14f), 2.5f);
        stroke (g, ring, k.withAlpha (0.3f), 1.5f);
    }
}

//==================================================================================================
void PluginLookAndFeel::drawComboBox (juce::Graphics& g, int, int, bool isButtonDown, int, int, int, int,
                                      juce::ComboBox& box)
{
    const bool enabled = box.isEnabled();
    // A disabled box is never active, even with its button down. The pressed state is still passed
    // on unfiltered, so drawComboBody receives the two separately.
    const bool active = enabled && (box.isMouseOver (true) || box.hasKeyboardFocus (true) || isButtonDown);
    // The box's own colour: one inherited from a parent would tint every combo box inside it.
    const auto colour = box.findColour (juce::ComboBox::backgroundColourId, false);
    const auto bounds = box.getLocalBounds().toFloat();
    drawComboBody (g, colour, enabled, active, isButtonDown, bounds.getX(), bounds.getY(), bounds.getWidth(),
                   bounds.getHeight(), flag (box, "highlight"), true);
}

void PluginLookAndFeel::drawComboBody (juce::Graphics& g, juce::Colour colour, bool enabled, bool active, bool pressed,
                                       float x, float y, float w, float h, bool highlight, bool arrow) const
{
    const float bx = static_cast<float> (juce::roundToInt (juce::roundToInt (x) + 0.5f));
    const float by = static_cast<float> (juce::roundToInt (juce::roundToInt (y) + 0.5f));
    // One pixel is held back on the right and bottom, so a 100 by 24 box is painted 99 by 23. The
    // arrow column then starts 20 pixels from the painted right edge, with the arrows centred
    // vertically in a 14 pixel square.
    const float bw = static_cast<float> (juce::roundToInt (juce::jmax (juce::roundToInt (w) - 1.0f, 0.0f)));
    const float bh = static_cast<float> (juce::roundToInt (juce::jmax (juce::roundToInt (h) - 1.0f, 0.0f)));
    const auto p = rounded (bx, by, bw, bh, 6.0f);
    const float ax = static_cast<float> (juce::roundToInt (bx + bw - 20.0f));
    const float ay = by + (bh - 14.0f) * 0.5f;
    const auto text = getPaletteColour (textColour);

    if (lightPalette)
    {
        const float K = enabled ? 1.0f : 0.42f;
        const auto m = highlight ? getPaletteColour (sourceColour).darker (0.08f)
                                 : getPaletteColour (key == 1 ? highlightColour : keyColour);
        auto f = colour.interpolatedWith (getPaletteColour (widgetBackgroundColour), 0.82f);
        // Pressed is tested first because a pressed, enabled box is also active, and the weaker
        // active tint would otherwise win.
        if (pressed)
            f = f.interpolatedWith (m, 0.08f);
        else if (active)
            f = f.interpolatedWith (m, 0.035f);
        g.setColour (f.withMultipliedAlpha (K));
        g.fillPath (p);
        // Active takes precedence over "highlight" for the outline, and the plain text colour is
        // the fallback. All of them are scaled by K afterwards, so a disabled box keeps its
        // outline at 42%.
        const auto o = active ? m.withAlpha (0.36f) : highlight ? m.withAlpha (0.26f) : text.withAlpha (0.17f);
        stroke (g, p, o.withMultipliedAlpha (K), active ? 1.5f : 1.0f);
        if (arrow)
        {
            g.setColour (text.withAlpha (0.08f * K));
            g.fillRect (ax, static_cast<float> (juce::roundToInt (by)), 1.0f, static_cast<float> (juce::roundToInt (bh)));
        }
    }
    else
    {
        auto v = colour.interpolatedWith (black, 0.22f);
        if (! enabled)
            v = v.withMultipliedAlpha (0.55f);
        v = pressed ? v.darker (0.1f) : (active ? v.brighter (0.02f) : v);
        juce::ColourGradient fill (v.brighter (0.0385f), bx + 0.34f * bw, by, v.darker (0.224f), bx + 0.66f * bw,
                                   by + bh, false);
        fill.addColour (0.55, v.interpolatedWith (getPaletteColour (keyColour), highlight ? 0.06f : 0.03f).darker (0.08f));
        g.setGradientFill (fill);
        g.fillPath (p);
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (p);
            drawTexture (manager, g, { bx, by, bw, bh }, false, 0, 1, active ? 0.0552f : 0.048f, false);
        }
        stroke (g, p, black.withAlpha (0.32f), 1.0f);
        auto inner = rounded (bx + 1.0f, by + 1.0f, juce::jmax (bw - 2.0f, 0.0f), juce::jmax (bh - 2.0f, 0.0f), 5.0f);
        stroke (g, inner, black.withAlpha (0.2f), 1.0f);
        inner.applyTransform (juce::AffineTransform::translation (0.0f, 1.0f));
        stroke (g, inner, white.withAlpha (0.06f), 1.0f);
        sheen (g, bx, by, bw, bh, 0.42f, 0.05f);

        // The glow needs an enabled box. A highlighted one keeps it at rest, and hovering only
        // makes it stronger, while an ordinary box glows just when active.
        if (enabled && (highlight || active))
        {
            const auto k = highlight ? getPaletteColour (sourceColour).interpolatedWith (text, 0.5f)
                                     : getPaletteColour (keyColour);
            const float outer = highlight ? (active ? 0.14f : 0.1f) : 0.14f;
            stroke (g, p, k.withAlpha (outer), 2.5f);
            stroke (g, p, k.withAlpha (active ? 0.3f : 0.24f), highlight ? 1.5f : 1.0f);
        }
    }

    if (arrow)
    {
        const auto background = getPaletteColour (backgroundColour);
        // Both pairs are centred on the same point, ax + 7 and ay + 7. The larger one fades almost
        // wholly into the background colour and sits behind the smaller, which separates the
        // arrows from the texture.
        drawArrowPair (g, text, background, ax + 1.5f, ay + 1.5f, 11.0f, 11.0f, 0.8f);
        drawArrowPair (g, text, background, ax + 2.5f, ay + 2.5f, 9.0f, 9.0f, 0.0f);
    }
}

void PluginLookAndFeel::drawArrowPair (juce::Graphics& g, juce::Colour a, juce::Colour b, float x, float y, float w,
                                       float h, float fade)
{
    auto c = a.interpolatedWith (b, 0.4f);
    // The triangles are sized by h alone; w only centres them. For h = 9 each is 3.5 high and 3.5
    // wide, with a 2 pixel gap between the bases and the tips touching the top and bottom of the
    // box.
    const float cx = x + 0.5f * w, hh = 0.5f * h;
    const float yU = y + hh - 1.0f, yD = y + hh + 1.0f, s = hh - 1.0f, half = 0.5f * s;
    juce::Path triangles;
    triangles.addTriangle (cx - half, yU, cx, yU - s, cx + half, yU);
    triangles.addTriangle (cx - half, yD, cx, yD + s, cx + half, yD);

    for (int i = 0; i < 3; ++i)
    {
        // The fade compounds. At 0.8, each pass keeps a fifth of what was left of the arrow
        // colour, so under 1% remains by the third. With no fade, the last pass is about 40% a and
        // 60% b, and the earlier passes show mainly through its soft edges.
        if (fade > 0.0f)
            c = c.interpolatedWith (b, fade);
        g.setColour (i == 1 ? a : c.interpolatedWith (b, 1.0f - static_cast<float> (i) / 3.0f));
        g.fillPath (triangles);
    }
}

//==================================================================================================
juce::Font PluginLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    const int height = box.getHeight();
    // The text shrinks with a low box: a height of 12 gives 10, and 15 or more gives the full 13.
    // A box that has no height yet also gets 13.
    return manager.getFontB (height <= 0 ? 13.0f : juce::jlimit (3.0f, 13.0f, height - 2.0f));
}

juce::Label* PluginLookAndFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    auto* label = LookAndFeel_V2::createComboBoxTextBox (box);
    label->setJustificationType (juce::Justification::centredLeft);
    label->setFont (manager.getFontB (13.0f));
    auto& own = manager.getLookAndFeel (key);
    manager.applyLookAndFeel (label, &own, key, own.getChangeCounter());
    auto& props = label->getProperties();
    props.set ("themed", true);
    props.set ("noshadow", true);
    // Read once, when the label is made. drawComboBox looks the flag up on every paint, so a later
    // change recolours the box but is not passed to the label by this method.
    if (flag (box, "highlight"))
        props.set ("highlight", true);
    return label;
}

void PluginLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setJustificationType (box.getJustificationType());
    label.setFont (getComboBoxFont (box));
    const int w = box.getWidth(), h = box.getHeight();
    // Leaves room for the arrow column on the right and a pixel above and below. The size does not
    // drop below 1 by 1, so a box narrower than 21 or lower than 3 still gives the label valid
    // bounds.
    label.setBounds (2, 1, w < 21 ? 1 : w - 20, h < 3 ? 1 : h - 2);
    // Copied on each layout, so the label follows the box. If the box lacks the property, an empty
    // value is stored, which also clears an earlier setting.
    label.getProperties().set ("middleTruncate", box.getProperties()["middleTruncate"]);
}

juce::PopupMenu::Options PluginLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    auto options = LookAndFeel_V2::getOptionsForComboBoxPopupMenu (box, label);
    label.setFont (manager.getFontB (13.0f));
    label.getProperties().set ("themed", true);
    // A menu in a short parent would be clipped by it: such menus open on the desktop.
    if (auto* parent = box.getParentComponent(); parent != nullptr && parent->getHeight() > 103)
        options = options.withParentComponent (parent);
    // Item id 0 stands for no item in JUCE. It replaces the selected entry set by the base class,
    // so the menu is not shifted to bring that entry into view.
    return options.withStandardItemHeight (26).withItemThatMustBeVisible (0);
}

void PluginLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box,
                                                             juce::Label& label)
{
    g.setFont (label.getLookAndFeel().getLabelFont (label));
    // The label is a child of the box, so its bounds are already in the coordinates being painted.
    // Removing its border puts the placeholder where real text would start, raised by one pixel.
    const auto area = getLabelBorderSize (label).subtractedFrom (label.getBounds()).translated (0, -1);
    // The colour comes from this look and feel and not from the box, and full alpha shows the
    // placeholder as strongly as a chosen item.
    g.setColour (findColour (juce::ComboBox::textColourId).withAlpha (1.0f));
    g.drawText (box.getTextWhenNothingSelected(), area, label.getJustificationType(), true);
}
