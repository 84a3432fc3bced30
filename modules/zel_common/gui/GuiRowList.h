#pragma once

// The rows of one settings page: horizontal or vertical flex boxes that the page builders fill
// and the page refresh lays out, rows 0 .. getNumRows() - 1. The 1024 rows are made once and
// never reallocated; a page starts by forgetting them (startPage) and takes them again one by
// one, each reset completely when taken. A full list hands out its last row unchanged, so that
// further items pile into it rather than anything being lost or reallocated.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

class GuiComponentManager;

class GuiRowList
{
public:
    static constexpr int capacity = 1024;

    GuiRowList();

    void startPage() noexcept { count = 0; }

    // The next row with default wrap, alignments and justification, no items and the direction.
    juce::FlexBox& addRow (juce::FlexBox::Direction direction);

    // A new row holding component alone, with flex 1.
    juce::FlexBox& addComponentRow (juce::Component& component);

    // A new row holding the manager's group box of title and key alone (created on first use).
    juce::FlexBox& addGroupRow (GuiComponentManager& manager, const std::string& title, const std::string& key);

    int getNumRows() const noexcept { return count; }
    juce::FlexBox& getRow (int index) { return rows[static_cast<size_t> (index)]; }

private:
    std::vector<juce::FlexBox> rows;
    int count = 0;
};

// Two empty 22 px high items: width 5, then width 60.
void appendSpacerPair (juce::FlexBox& row);
