#include "PluginTests/PluginUnitTestWindow.h"

#include <gtest/gtest.h>

namespace
{
int entryCalls = 0;

void countingEntry (PluginTests* tests)
{
    ++entryCalls;
    tests->queueTest ("Window suite", "runs", [] {}, false);
}

TEST (PluginUnitTestWindow, ShowsTheTableAndStartsTheEntryOnIt)
{
    entryCalls = 0;
    {
        PluginUnitTestWindow window (countingEntry);

        // Test programs run as the plug-in deliverable.
        EXPECT_EQ (window.getName(), "ZEL Vantorin ARA");
        EXPECT_TRUE (window.isVisible());
        EXPECT_EQ (entryCalls, 1);

        auto* content = dynamic_cast<PluginTestGui*> (window.getContentComponent());
        ASSERT_NE (content, nullptr);
        // The window takes the table's size, title bar and border included.
        EXPECT_EQ (window.getWidth(), 1280);
        EXPECT_EQ (window.getHeight(), 720);

        const auto rows = content->getStandard().getRows();
        ASSERT_EQ (rows.size(), 1u);
        EXPECT_EQ (rows[0].test, "Window suite");
        EXPECT_EQ (rows[0].status, "Success");

        // Without an application object there is nobody to ask for the quit.
        window.closeButtonPressed();
    }
}
} // namespace
