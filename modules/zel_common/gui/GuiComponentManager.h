#pragma once

// The base through which an editor page owns its keyed controls. Pages are rebuilt often and ask
// for the same labels, group boxes, buttons, links and list boxes on every rebuild; the manager creates
// each once, files it under a byte-string key, makes it a visible child of itself and hands the
// same object back on every later request, untouched (its text, look and model stay as first
// set). Controls live inside the maps (addresses stay valid) until the manager is destroyed.
// A control's component name is its key.
//
// Each newly created control passes once through applyComponentTheme with its kind; the base
// does nothing there, the loudness GUI's manager gives it the theme's look-and-feel.
//
// Message thread only.

#include "gui/PluginLinkButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>

enum GuiComponentKind
{
    GUI_COMPONENT_KIND_GROUP = 0,
    GUI_COMPONENT_KIND_BUTTON = 1,
    GUI_COMPONENT_KIND_LINK = 2,
    GUI_COMPONENT_KIND_LIST_BOX = 3,
    GUI_COMPONENT_KIND_LABEL = 4
};

class GuiComponentManager : public juce::Component
{
public:
    GuiComponentManager();
    ~GuiComponentManager() override;

    // Key text + suffix. A new label shows text in the label font, left-justified, not editable,
    // with the property "themed", as the topmost child.
    juce::Label& getLabel (const std::string& text, const std::string& suffix);

    // getLabel, then its width: width, or with 0 the text's measured width in the label's font
    // + 4 (never negative); a flex item of that width for the label.
    juce::FlexItem getValueLabel (const std::string& text, const std::string& suffix, int width);

    // Sets "groupDivider" on every group box that sits right of a visible, captioned neighbour
    // (gap 0..12 px, vertical overlap above half the smaller height), clears it on all others;
    // only boxes whose flag changes are repainted.
    void layoutGroups();

    // Key title + suffix. A new group box is named by its key, shows title, centred.
    juce::GroupComponent& findOrCreateGroup (const std::string& title, const std::string& suffix);

    // Key text + suffix; the button shows text after the icon lookup.
    juce::TextButton& findOrCreateButton (const std::string& text, const std::string& suffix);

    // Key prefix + suffix; the button shows text after the icon lookup.
    juce::TextButton& findOrCreateIconButton (const std::string& prefix, const juce::String& text,
                                              const std::string& suffix);

    // Key text. A new link shows text, opens address, and is drawn in the label font,
    // underlined, centred horizontally, the font kept at its own height.
    PluginLinkButton& findOrCreateLink (const std::string& text, const juce::String& address);

    // Key name. A new list box uses model; a later request keeps the first model.
    juce::ListBox& getListBox (const char* name, juce::ListBoxModel* model);

    // Sets every list box's model to none: a manager that is itself a model calls it in its
    // destructor, before the model part goes.
    void detachListBoxModels();

    // Entries in the map of a kind.
    std::size_t getNumComponents (GuiComponentKind kind) const noexcept;

    // The font of links (and of the labels of the pages): the monospaced text font of size 13.
    virtual juce::Font getLabelFont();

protected:
    // Called once for each new control, with its kind.
    virtual void applyComponentTheme (juce::Component& component, GuiComponentKind kind);

    // The glyph of an icon tag ("<settings>") in the icon font, or nothing when text is not
    // a tag (does not start with "<"); the base looks tags up in the shared icon table.
    virtual std::optional<juce::String> findIconGlyph (const juce::String& text) const;

private:
    juce::TextButton& findOrCreateTextButton (std::string key, const juce::String& text);

    // Keys compare as plain bytes, a prefix first.
    std::map<std::string, juce::Label> labels;
    std::map<std::string, juce::GroupComponent> groups;
    std::map<std::string, juce::TextButton> buttons;
    std::map<std::string, PluginLinkButton> links;
    std::map<std::string, juce::ListBox> listBoxes;

    std::optional<juce::Font> labelFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuiComponentManager)
};
