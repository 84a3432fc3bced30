#pragma once

// A handful of header components packed against the right edge of their parent, at y 5, each
// keeping its own size, 4 px after each one; a null entry is a 4 px gap. The row does not own
// its components.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class GuiRowLayout
{
public:
    explicit GuiRowLayout (juce::Component& parentToUse) : parent (parentToUse) {}

    // Appends a component, or with null a gap.
    void add (juce::Component* component) { entries.push_back (component); }
    void addGap() { entries.push_back (nullptr); }

    // Σ (width + 4), 4 for a gap.
    int totalWidth() const;

    // Moves every component to its place and brings it to the front without focus.
    void layout();

    // Adds every component to the parent as a visible child on top, then lays out.
    void attachAndLayout();

    // Shows or hides the components; lays out again when any changed (bringing them to the
    // front when shown).
    void setVisible (bool visible);

    const std::vector<juce::Component*>& getEntries() const noexcept { return entries; }

private:
    juce::Component& parent;
    std::vector<juce::Component*> entries;
};
