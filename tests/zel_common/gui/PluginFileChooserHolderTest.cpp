#include "gui/PluginFileChooserHolder.h"
#include "MessageDispatch.h"

#include <gtest/gtest.h>

#include <cstdlib>

// A new dialog replaces an open one: the replaced chooser closes without calling back, and the
// holder keeps the newest chooser open until it goes.
TEST (PluginFileChooserHolder, NewDialogReplacesTheOpenOne)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    int firstCalls = 0;
    int secondCalls = 0;

    {
        PluginFileChooserHolder holder;
        EXPECT_FALSE (holder.isOpen());

        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
        holder.launchFileChooser ("Import snapshot...", folder, "*.xml", 5,
                                  [&] (const juce::FileChooser&) { ++firstCalls; }, false, false, nullptr);
        dispatch (50);
        EXPECT_TRUE (holder.isOpen());

        holder.launchFileChooser ("Export snapshot...", folder, "*.xml", 6,
                                  [&] (const juce::FileChooser&) { ++secondCalls; }, false, false, nullptr);
        dispatch (50);
        EXPECT_TRUE (holder.isOpen());
    }

    dispatch (50);
    EXPECT_EQ (firstCalls, 0);
    EXPECT_EQ (secondCalls, 0);
}
