/*
 * Hands out preallocated flex boxes in order, so references to rows already taken stay valid while
 * a page is being filled; group rows get their box from the component manager.
 */
#include "gui/GuiRowList.h"

#include "gui/GuiComponentManager.h"

GuiRowList::GuiRowList() : rows (static_cast<size_t> (capacity))
{
}

juce::FlexBox& GuiRowList::addRow (juce::FlexBox::Direction direction)
{
    if (count == capacity)
        return rows.back();

    auto& row = rows[static_cast<size_t> (count++)];
    // Assigning a fresh box drops the items a previous page left here.
    row = juce::FlexBox();
    row.flexDirection = direction;
    return row;
}

juce::FlexBox& GuiRowList::addComponentRow (juce::Component& component)
{
    auto& row = addRow (juce::FlexBox::Direction::row);
    row.items.add (juce::FlexItem (component).withFlex (1.0f));
    return row;
}

juce::FlexBox& GuiRowList::addGroupRow (GuiComponentManager& manager, const std::string& title, const std::string& key)
{
    return addComponentRow (manager.findOrCreateGroup (title, key));
}

void appendSpacerPair (juce::FlexBox& row)
{
    row.items.add (juce::FlexItem().withWidth (5.0f).withHeight (22.0f));
    row.items.add (juce::FlexItem().withWidth (60.0f).withHeight (22.0f));
}
