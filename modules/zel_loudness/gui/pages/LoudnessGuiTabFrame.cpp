// The frame every page of the settings tab is built in: the page head, titled group boxes and
// their content areas, where menus open, and which components a page shows.

#include "gui/pages/LoudnessGuiTab.h"

#include "gui/editor/LoudnessGuiStandard.h"

#include <algorithm>

namespace
{
constexpr float captionRowHeight = 52.0f;
constexpr float groupGap = 8.0f;

// Insets of a group's content by layout kind: top, bottom (negative reaches below the frame).
struct GroupInsets
{
    // Both values are distances measured inwards from the frame, which is why a negative bottom
    // makes the content taller.
    float top, bottom;
};
GroupInsets groupInsets (int kind) noexcept
{
    // For a 100 pixel high group, kind 2 starts the content at 20 and makes it 92 high, ending 12
    // below the frame. Any other kind starts at 16 and ends at the frame with a height of 84.
    return kind == 2 ? GroupInsets { 20.0f, -12.0f } : GroupInsets { 16.0f, 0.0f };
}
} // namespace

//==================================================================================================
juce::FlexBox& LoudnessGuiTab::addPageHead (bool captions)
{
    // The caller adds the page's body to the returned column and lays it out. Without margins the
    // head takes 27 + 8 = 35 pixels, and with captions at least 52 + 8 more, so 95. Without a main
    // strip the gap is still added.
    auto& column = rows.addRow (juce::FlexBox::Direction::column);
    if (guiStandard == nullptr)
        return column;

    if (auto* strip = guiStandard->getMainStrip())
        column.items.add (juce::FlexItem (rows.addComponentRow (*strip)).withHeight (27.0f));
    column.items.add (juce::FlexItem().withHeight (groupGap));

    if (captions)
    {
        auto& captionRow = rows.addRow (juce::FlexBox::Direction::row);
        // The flex values divide the width 1.5 : 1 : 1, so 350 pixels without margins give 150,
        // 100 and 100.
        addRowEntry (captionRow, "Presets", 1.5f);
        addRowEntry (captionRow, "Loudness type", 1.0f);
        addRowEntry (captionRow, "Output type", 1.0f);
        column.items.add (juce::FlexItem (captionRow).withMinHeight (captionRowHeight).withMargin (margins[0]));
        column.items.add (juce::FlexItem().withHeight (groupGap));
    }
    return column;
}

void LoudnessGuiTab::addRowEntry (juce::FlexBox& row, const char* caption, float flex)
{
    if (guiStandard == nullptr)
        return;

    auto& group = guiStandard->findOrCreateGroup (caption, "");
    row.items.add (juce::FlexItem (group).withMinHeight (captionRowHeight).withFlex (flex).withMargin (margins[0]));
}

// Reads the group's current bounds, so the layout that places the group has to run first. The same
// holds for the other methods that return an area of a group.
juce::Rectangle<float> LoudnessGuiTab::getGroupContentArea (const char* caption)
{
    if (guiStandard == nullptr)
        return {};

    const auto b = guiStandard->findOrCreateGroup (caption, "").getBounds().toFloat();
    // A 200 x 100 group at the origin gives 184 x 100 at 8, 16. The last 16 is added after the
    // clamp, so the height does not fall below 16 even for an empty group.
    return { b.getX() + 8.0f, b.getY() + 16.0f, std::max (b.getWidth() - 16.0f, 0.0f), std::max (b.getHeight() - 16.0f, 0.0f) + 16.0f };
}

juce::Rectangle<float> LoudnessGuiTab::getGroupInnerArea (const char* caption)
{
    return getGroupContentArea (caption).withTrimmedBottom (8.0f);
}

juce::Rectangle<float> LoudnessGuiTab::getGroupContentBounds (const char* caption, int kind)
{
    if (guiStandard == nullptr)
        return {};

    const auto b = guiStandard->findOrCreateGroup (caption, "").getBounds().toFloat();
    const auto insets = groupInsets (kind);
    return { b.getX() + 8.0f, b.getY() + insets.top, std::max (b.getWidth() - 16.0f, 0.0f),
             std::max (b.getHeight() - insets.top - insets.bottom, 0.0f) };
}

juce::Rectangle<float> LoudnessGuiTab::getGroupHeaderBounds (const char* caption, int offset)
{
    if (guiStandard == nullptr)
        return {};

    // Only the position moves, the size stays that of the whole group. A negative offset lifts the
    // area: -7 places a row over the title line.
    return guiStandard->findOrCreateGroup (caption, "").getBounds().toFloat().translated (0.0f, static_cast<float> (offset));
}

void LoudnessGuiTab::wrapInGroup (juce::FlexBox& column, juce::FlexBox& item)
{
    // Anything the column held before is discarded. The item is only referred to, so it has to
    // outlive the layout of the column.
    column = juce::FlexBox();
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (item).withHeight (22.0f).withMargin (margins[0]));
}

juce::PopupMenu::Options LoudnessGuiTab::getPopupMenuOptions (juce::Component* component)
{
    juce::PopupMenu::Options options;
    // With no component to attach to, the menu opens at the mouse position, inside the tab.
    if (component == nullptr)
        return options.withMousePosition().withParentComponent (this);

    // The parent decides which component the menu is drawn in. The nearest GuiComponentManager
    // above the component is preferred, then its direct parent, then the tab itself, so there
    // always is one.
    juce::Component* parent = component->findParentComponentOfClass<GuiComponentManager>();
    if (parent == nullptr)
        parent = component->getParentComponent();
    if (parent == nullptr)
        parent = this;
    return options.withTargetComponent (component).withParentComponent (parent);
}

//==================================================================================================
void LoudnessGuiTab::showOnPage (juce::Component& component)
{
    if (guiStandard == nullptr)
        return;

    // The parameter controls belong to no component until a page first places them.
    if (component.getParentComponent() == nullptr)
        guiStandard->addChildComponent (component);
    component.setVisible (true);

    // Each component is recorded once, however often a layout runs. hideComponentsLeftOut() later
    // reads this list to decide what stays visible.
    const auto known = std::find_if (shownOnPage.begin(), shownOnPage.end(),
                                     [&component] (const auto& shown) { return shown.getComponent() == &component; });
    if (known == shownOnPage.end())
        shownOnPage.emplace_back (&component);
}

// Laying out a flex box only sets bounds, so a second walk shows and records the components in it.
// Pages that place a component in another way must call showOnPage() for it themselves.
void LoudnessGuiTab::layoutPageRow (juce::FlexBox& row, juce::Rectangle<float> area)
{
    row.performLayout (area);

    // A std::function because the walk has to call itself for nested boxes. It may capture itself
    // by reference, as it is only used until this method returns.
    const std::function<void (juce::FlexBox&)> showItems = [this, &showItems] (juce::FlexBox& box)
    {
        // Plain spacers have neither a component nor a box and are passed over.
        for (auto& item : box.items)
        {
            if (item.associatedComponent != nullptr)
                showOnPage (*item.associatedComponent);
            if (item.associatedFlexBox != nullptr)
                showItems (*item.associatedFlexBox);
        }
    };
    showItems (row);
}

// Belongs after the page is built: it hides what shownBefore lists and shownOnPage lacks. Run
// earlier, it would hide controls that the page is about to place.
void LoudnessGuiTab::hideComponentsLeftOut()
{
    // Hidden only when left out: a control the user is dragging stays as it is.
    for (const auto& before : shownBefore)
    {
        auto* component = before.getComponent();
        // A component deleted since it was recorded reads as null here and needs no hiding.
        if (component == nullptr)
            continue;
        const bool kept = std::any_of (shownOnPage.begin(), shownOnPage.end(),
                                       [component] (const auto& shown) { return shown.getComponent() == component; });
        if (! kept)
            component->setVisible (false);
    }
    // Emptied, so a second call without a new list hides nothing.
    shownBefore.clear();
}

//==================================================================================================
juce::Slider* LoudnessGuiTab::floatSlider (int index) const
{
    // Null without guiStandard, as in the two lookups below. The page builders test for null and
    // leave out the control or the whole column.
    return guiStandard != nullptr ? guiStandard->getComponents().getSlider (index) : nullptr;
}

juce::ComboBox* LoudnessGuiTab::intCombo (int index) const
{
    return guiStandard != nullptr ? guiStandard->getComponents().getComboBox (index) : nullptr;
}

juce::ToggleButton* LoudnessGuiTab::boolToggle (int index) const
{
    return guiStandard != nullptr ? guiStandard->getComponents().getButton (index) : nullptr;
}
