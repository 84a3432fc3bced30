#include "settings/PluginUiScale.h"

#include <gtest/gtest.h>

namespace
{
// The scale is process-wide: every test starts and ends at the default.
class PluginUiScaleTest : public ::testing::Test
{
protected:
    void SetUp() override { scale.reset(); }
    void TearDown() override { scale.reset(); }

    PluginUiScale scale;
};

struct TextCase
{
    const char* text;
    const char* stored;
};
} // namespace

TEST_F (PluginUiScaleTest, SetScaleTextStoresWholePercentagesInRangeAndDefaultOtherwise)
{
    const TextCase cases[] = {
        { "85%", "85%" },     { "72.4%", "72%" },  { "  120 %  ", "120%" }, { "\t120%\n", "120%" },
        { "70", "70%" },      { "150%", "150%" },  { "149.6%", "150%" },    { "200%", "100%" },
        { "60%", "100%" },    { "69.9%", "100%" }, { "150.4%", "100%" },    { "large", "100%" },
        { "", "100%" },       { "nan", "100%" },   { "inf%", "100%" },      { "-inf", "100%" },
    };

    for (const auto& c : cases)
    {
        scale.setScaleText ("90%");
        scale.setScaleText (c.text);
        EXPECT_EQ (scale.getScaleText(), juce::String (c.stored)) << "text \"" << c.text << "\"";
    }

    scale.setScaleText ("85%");
    EXPECT_FLOAT_EQ (scale.getScaleFactor(), 0.85f);
    EXPECT_EQ (PluginUiScale().getScaleText(), "85%") << "every instance shares one scale";

    scale.setScaleText ("130%");
    scale.reset();
    EXPECT_EQ (scale.getScaleText(), "100%");
}

TEST_F (PluginUiScaleTest, ParseScaleFactorGivesOneOutsideTheRange)
{
    EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor ("85%"), 0.85f);
    EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor ("70%"), 0.7f);
    EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor (" 150 "), 1.5f);
    EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor ("%1%2%5%"), 1.25f);

    for (const char* text : { "word", "", "0%", "151%", "nan", "NaN%", "inf" })
        EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor (text), 1.0f) << "text \"" << text << "\"";
}

TEST_F (PluginUiScaleTest, ComboIdForScaleTextMatchesOnlyTheNineChoices)
{
    const struct
    {
        const char* text;
        int id;
    } cases[] = {
        { "70%", 1 }, { "100%", 4 }, { "150%", 9 },  { "85%", 4 },   { "160%", 4 }, { "80", 2 },
        { "79.6%", 2 }, { "60%", 4 }, { "word", 4 }, { "nan%", 4 }, { "", 4 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PluginUiScale::comboIdForScaleText (c.text), c.id) << "text \"" << c.text << "\"";
}

TEST_F (PluginUiScaleTest, AddScaleItemsReplacesTheItemsWithTheNineChoices)
{
    juce::ComboBox box;
    box.addItem ("stale", 42);

    PluginUiScale::addScaleItems (box, "UI Scaling");

    ASSERT_EQ (box.getNumItems(), 9);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (box.getItemText (i), juce::String (70 + 10 * i) + "% UI Scaling");
    }
    EXPECT_EQ (box.getItemText (0), "70% UI Scaling");
    EXPECT_EQ (box.getItemText (8), "150% UI Scaling");
}

TEST_F (PluginUiScaleTest, ComboScaleTextFollowsTheSelectedIdAndDefaultsOtherwise)
{
    juce::ComboBox box;
    PluginUiScale::addScaleItems (box, "Axis Scaling");
    box.addItem ("beyond the choices", 10);

    EXPECT_EQ (PluginUiScale::comboScaleText (box), "100%") << "nothing selected";

    for (int id = 1; id <= 9; ++id)
    {
        box.setSelectedId (id, juce::dontSendNotification);
        EXPECT_EQ (PluginUiScale::comboScaleText (box), juce::String (10 * id + 60) + "%");
    }

    box.setSelectedId (10, juce::dontSendNotification);
    EXPECT_EQ (PluginUiScale::comboScaleText (box), "100%");
}

TEST_F (PluginUiScaleTest, BoundComboBoxShowsTheScaleAndSetsItOnSelection)
{
    juce::ComboBox box;
    PluginUiScale::addScaleItems (box, "UI Scaling");
    scale.setScaleText ("120%");

    int calls = 0;
    scale.bindComboBox (box, [&calls] { ++calls; });

    EXPECT_EQ (box.getSelectedId(), 6);
    EXPECT_EQ (calls, 0) << "binding selects without notification";

    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (scale.getScaleText(), "80%");
    EXPECT_EQ (calls, 1);

    scale.setScaleText ("85%");
    scale.bindComboBox (box, nullptr);
    EXPECT_EQ (box.getSelectedId(), 4) << "a scale between the choices shows 100%";

    box.setSelectedId (9, juce::sendNotificationSync);
    EXPECT_EQ (scale.getScaleText(), "150%");
    EXPECT_EQ (calls, 1) << "the new binding replaced the old handler";
}

TEST_F (PluginUiScaleTest, ResizeTopLevelScalesTheDesktopAndKeepsTheWindowBounds)
{
    juce::Component content;
    juce::ResizableWindow window ("scaled", false);
    window.setBounds (100, 120, 400, 300);
    window.setContentNonOwned (&content, false);

    PluginUiScale::resizeTopLevel (content, 200, 150, 1.25f);

    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.25f);
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (100, 120, 400, 300));
    EXPECT_EQ (content.getWidth(), 200);
    EXPECT_EQ (content.getHeight(), 150);

    juce::Component loose;
    loose.setBounds (5, 6, 7, 8);
    PluginUiScale::resizeTopLevel (loose, 30, 40, 1.0f);

    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    EXPECT_EQ (loose.getBounds(), juce::Rectangle<int> (5, 6, 30, 40));
}
