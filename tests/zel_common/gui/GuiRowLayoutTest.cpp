#include "gui/GuiRowLayout.h"
#include "gui/GuiRowList.h"

#include <gtest/gtest.h>

TEST (GuiRowLayout, PacksAgainstTheRightEdgeFourPixelsApart)
{
    juce::Component parent;
    parent.setSize (200, 40);

    GuiRowLayout gaps (parent);
    gaps.addGap();
    gaps.addGap();
    EXPECT_EQ (gaps.totalWidth(), 8);
    gaps.attachAndLayout();
    EXPECT_EQ (parent.getNumChildComponents(), 0);

    juce::Component one;
    one.setBounds (3, 30, 30, 18);
    GuiRowLayout row (parent);
    row.add (&one);
    row.attachAndLayout();
    EXPECT_EQ (one.getBounds(), juce::Rectangle<int> (166, 5, 30, 18));
    EXPECT_TRUE (one.isVisible());
    EXPECT_EQ (one.getParentComponent(), &parent);

    juce::Component two;
    two.setSize (50, 18);
    GuiRowLayout mixed (parent);
    mixed.add (&one);
    mixed.addGap();
    mixed.add (&two);
    EXPECT_EQ (mixed.totalWidth(), 30 + 4 + 4 + 50 + 4);
    mixed.attachAndLayout();
    EXPECT_EQ (one.getX(), 200 - 92);
    EXPECT_EQ (two.getX(), 200 - 92 + 38);
    EXPECT_EQ (two.getRight(), 196);

    mixed.setVisible (false);
    EXPECT_FALSE (one.isVisible());
    EXPECT_FALSE (two.isVisible());
    parent.setSize (300, 40);
    mixed.setVisible (true);
    EXPECT_TRUE (two.isVisible());
    EXPECT_EQ (two.getRight(), 296);
}

TEST (GuiRowList, AFullListHandsOutItsLastRowWithItsItems)
{
    GuiRowList rows;
    juce::Component a, b;

    auto& first = rows.addComponentRow (a);
    EXPECT_EQ (first.flexDirection, juce::FlexBox::Direction::row);
    ASSERT_EQ (first.items.size(), 1);
    EXPECT_EQ (first.items[0].associatedComponent, &a);
    EXPECT_EQ (first.items[0].flexGrow, 1.0f);

    // A new page takes the rows again, each reset completely.
    rows.startPage();
    first.justifyContent = juce::FlexBox::JustifyContent::center;
    auto& again = rows.addRow (juce::FlexBox::Direction::column);
    EXPECT_EQ (&again, &first);
    EXPECT_TRUE (again.items.isEmpty());
    EXPECT_EQ (again.flexDirection, juce::FlexBox::Direction::column);
    EXPECT_EQ (again.justifyContent, juce::FlexBox().justifyContent);

    for (int i = 1; i < GuiRowList::capacity; ++i)
        rows.addRow (juce::FlexBox::Direction::row);
    EXPECT_EQ (rows.getNumRows(), GuiRowList::capacity);

    auto& last = rows.getRow (GuiRowList::capacity - 1);
    appendSpacerPair (last);
    auto& beyond = rows.addComponentRow (b);
    EXPECT_EQ (&beyond, &last);
    EXPECT_EQ (rows.getNumRows(), GuiRowList::capacity);
    ASSERT_EQ (beyond.items.size(), 3);
    EXPECT_EQ (beyond.items[0].width, 5.0f);
    EXPECT_EQ (beyond.items[1].width, 60.0f);
    EXPECT_EQ (beyond.items[1].height, 22.0f);
    EXPECT_EQ (beyond.items[2].associatedComponent, &b);
}
