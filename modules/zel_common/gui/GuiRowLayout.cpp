/*
 * Right-aligns a row by summing the widths first, then walking left to right; widths are read on
 * each call, so a resize of the parent or a component needs another layout.
 */
#include "gui/GuiRowLayout.h"

namespace
{
constexpr int spacing = 4;
constexpr int top = 5;
} // namespace

int GuiRowLayout::totalWidth() const
{
    int total = 0;
    for (auto* component : entries)
        total += (component != nullptr ? component->getWidth() : 0) + spacing;
    return total;
}

void GuiRowLayout::layout()
{
    // Two 20 px components in a 100 px parent total 48, so they start at x 52 and 76, leaving 4 px
    // at the right edge.
    int x = parent.getWidth() - totalWidth();

    for (auto* component : entries)
    {
        if (component == nullptr)
        {
            x += spacing;
            continue;
        }

        component->setTopLeftPosition (x, top);
        component->toFront (false);
        x += component->getWidth() + spacing;
    }
}

void GuiRowLayout::attachAndLayout()
{
    for (auto* component : entries)
        if (component != nullptr)
            parent.addAndMakeVisible (component, -1);

    layout();
}

void GuiRowLayout::setVisible (bool visible)
{
    bool changed = false;

    for (auto* component : entries)
    {
        if (component != nullptr && component->isVisible() != visible)
        {
            component->setVisible (visible);
            changed = true;
        }
    }

    if (changed)
        layout();
}
