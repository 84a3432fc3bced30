/*
 * Creates labels, groups, buttons, links and list boxes on first request, adds them as visible
 * children and returns the same control for the same key afterwards. Texts, addresses and models
 * take effect only at creation; a later call with the same key gets the control as it stands.
 * layoutGroups works on the groups' current bounds, so it has to run after they are placed.
 */
#include "gui/GuiComponentManager.h"

#include "gui/PluginIconGlyphs.h"
#include "gui/PluginLookAndFeel.h"

#include <algorithm>
#include <cmath>

#include <utility>

GuiComponentManager::GuiComponentManager() = default;

// The maps go in reverse order of declaration (list boxes first); each control leaves this
// component's children on its own way out.
GuiComponentManager::~GuiComponentManager() = default;

// The suffix separates labels that show the same text. Only the joined string counts: text "A"
// with suffix "B1" and text "AB" with suffix "1" share one label, which shows the text of the
// first call.
juce::Label& GuiComponentManager::getLabel (const std::string& text, const std::string& suffix)
{
    auto key = text + suffix;

    if (auto found = labels.find (key); found != labels.end())
        return found->second;

    // Made before the key is moved into the map, which leaves the key's contents unspecified.
    const auto name = juce::String::fromUTF8 (key.data(), static_cast<int> (key.size()));
    auto& label = labels.try_emplace (std::move (key), name, juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())))
                      .first->second;

    addAndMakeVisible (label, -1);
    label.setFont (getLabelFont());
    label.setJustificationType (juce::Justification::left);
    label.setEditable (false, false, false);
    label.getProperties().set ("themed", true);
    applyComponentTheme (label, GUI_COMPONENT_KIND_LABEL);
    return label;
}

juce::FlexItem GuiComponentManager::getValueLabel (const std::string& text, const std::string& suffix, int width)
{
    auto& label = getLabel (text, suffix);

    // A width of 0 asks for the measured text, trailing spaces included, rounded up plus 4 pixels:
    // 37.2 becomes 42. A negative width ends up as 0 below.
    if (width == 0)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (label.getFont(), label.getText(), 0.0f, 0.0f);
        width = static_cast<int> (std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth())) + 4;
    }

    width = std::max (0, width);
    label.setSize (width, label.getHeight());
    return juce::FlexItem (label).withWidth (static_cast<float> (width));
}

// Marks a group with a divider when another visible, titled group ends 0 to 12 pixels left of it
// and the two share more than half the height of the shorter one.
void GuiComponentManager::layoutGroups()
{
    const auto counts = [] (const juce::GroupComponent& group)
    { return group.isVisible() && group.getText().isNotEmpty(); };

    for (auto& [key, group] : groups)
    {
        // Hidden or untitled groups keep this false, which also clears a divider set by an earlier
        // layout.
        bool divider = false;

        if (counts (group))
        {
            const auto g = group.getBounds();

            for (const auto& [otherKey, neighbour] : groups)
            {
                if (&neighbour == &group || ! counts (neighbour))
                    continue;

                const auto n = neighbour.getBounds();
                const int gap = g.getX() - n.getRight();
                // Negative when the groups lie wholly above and below each other, which fails the
                // test below. For spans 0 to 100 and 50 to 110 the overlap is 50, and 100 > 60
                // passes; for 0 to 100 and 80 to 140 it is 20, and 40 > 60 fails.
                const int overlap = std::min (g.getBottom(), n.getBottom()) - std::max (g.getY(), n.getY());

                if (gap >= 0 && gap <= 12 && 2 * overlap > std::min (g.getHeight(), n.getHeight()))
                {
                    divider = true;
                    break;
                }
            }
        }

        auto& properties = group.getProperties();
        // An unset property counts as false, so a group is repainted only when its divider appears
        // or goes.
        if (static_cast<bool> (properties.getWithDefault ("groupDivider", false)) != divider)
        {
            properties.set ("groupDivider", divider);
            group.repaint();
        }
    }
}

juce::GroupComponent& GuiComponentManager::findOrCreateGroup (const std::string& title, const std::string& suffix)
{
    auto key = title + suffix;

    if (auto found = groups.find (key); found != groups.end())
        return found->second;

    const auto name = juce::String::fromUTF8 (key.data(), static_cast<int> (key.size()));
    auto& group = groups.try_emplace (std::move (key), name, juce::String::fromUTF8 (title.data(), static_cast<int> (title.size())))
                      .first->second;

    applyComponentTheme (group, GUI_COMPONENT_KIND_GROUP);
    group.setTextLabelPosition (juce::Justification::centred);
    addAndMakeVisible (group);
    return group;
}

juce::TextButton& GuiComponentManager::findOrCreateButton (const std::string& text, const std::string& suffix)
{
    return findOrCreateTextButton (text + suffix, juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
}

// The prefix serves only as part of the key and is not shown. Icon and text buttons share one map,
// so equal keys from the two calls give the same button.
juce::TextButton& GuiComponentManager::findOrCreateIconButton (const std::string& prefix, const juce::String& text,
                                                              const std::string& suffix)
{
    return findOrCreateTextButton (prefix + suffix, text);
}

juce::TextButton& GuiComponentManager::findOrCreateTextButton (std::string key, const juce::String& text)
{
    if (auto found = buttons.find (key); found != buttons.end())
        return found->second;

    // The lookup happens only here, at creation; text without a glyph is shown as it is.
    const auto glyph = findIconGlyph (text);
    const auto& shown = glyph.has_value() ? *glyph : text;

    const auto name = juce::String::fromUTF8 (key.data(), static_cast<int> (key.size()));
    auto& button = buttons.try_emplace (std::move (key), name).first->second;
    // A TextButton starts out showing its name, which is the key with its suffix, so the caption
    // has to replace it.
    button.setButtonText (shown);
    button.getProperties().set ("themed", true);
    if (glyph.has_value())
        button.getProperties().set ("symbolic", true);

    addAndMakeVisible (button);
    applyComponentTheme (button, GUI_COMPONENT_KIND_BUTTON);
    return button;
}

// Keyed by the text alone: a second link with the same text but another address returns the first,
// with its first address.
PluginLinkButton& GuiComponentManager::findOrCreateLink (const std::string& text, const juce::String& address)
{
    if (auto found = links.find (text); found != links.end())
        return found->second;

    auto& link = links.try_emplace (text, juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())), address)
                     .first->second;

    addAndMakeVisible (link);
    applyComponentTheme (link, GUI_COMPONENT_KIND_LINK);
    // Set after the theme call, so the underlined font is the one that stays.
    link.setFont (getLabelFont().withStyle (juce::Font::underlined), false, juce::Justification::horizontallyCentred);
    return link;
}

// name must not be null. The model is attached only when the box is created, so asking again after
// detachListBoxModels does not bring it back.
juce::ListBox& GuiComponentManager::getListBox (const char* name, juce::ListBoxModel* model)
{
    const std::string key (name);

    if (auto found = listBoxes.find (key); found != listBoxes.end())
        return found->second;

    auto& listBox = listBoxes.try_emplace (key, juce::String::fromUTF8 (name), model).first->second;

    addAndMakeVisible (listBox);
    applyComponentTheme (listBox, GUI_COMPONENT_KIND_LIST_BOX);
    return listBox;
}

// A ListBox holds a plain pointer to its model, so this has to run before a model is destroyed
// while its box lives on.
void GuiComponentManager::detachListBoxModels()
{
    for (auto& entry : listBoxes)
        entry.second.setModel (nullptr);
}

std::size_t GuiComponentManager::getNumComponents (GuiComponentKind kind) const noexcept
{
    switch (kind)
    {
        case GUI_COMPONENT_KIND_GROUP: return groups.size();
        case GUI_COMPONENT_KIND_BUTTON: return buttons.size();
        case GUI_COMPONENT_KIND_LINK: return links.size();
        case GUI_COMPONENT_KIND_LIST_BOX: return listBoxes.size();
        case GUI_COMPONENT_KIND_LABEL: return labels.size();
    }

    // Reached only by a value that is none of the enumerators above.
    return 0;
}

juce::Font GuiComponentManager::getLabelFont()
{
    // The maker builds the typeface from the embedded data on every call, so it is made once.
    if (! labelFont.has_value())
        labelFont = createMonoTypeface (13.0f);

    return *labelFont;
}

void GuiComponentManager::applyComponentTheme (juce::Component&, GuiComponentKind)
{
}

std::optional<juce::String> GuiComponentManager::findIconGlyph (const juce::String& text) const
{
    // Only text that begins with '<' is looked up as an icon; ordinary captions and empty text
    // give no glyph.
    if (! text.startsWithChar ('<'))
        return std::nullopt;

    return getIconGlyph (text);
}
