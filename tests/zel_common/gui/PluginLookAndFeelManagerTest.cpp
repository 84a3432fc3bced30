#include "gui/PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class PluginLookAndFeelManagerTest : public testing::Test
{
protected:
    static constexpr int slotCount = PluginLookAndFeelManager::imageSlotCount;

    // Each slot's picture has its own width, so images can be traced back to their slot.
    static juce::Image pictureFor (int slot) { return juce::Image (juce::Image::RGB, 10 + slot, 4, true); }

    void fillAll (const void* context)
    {
        for (int slot = 0; slot < slotCount; ++slot)
            manager.fillImage (slot, "picture", pictureFor (slot), context);
    }

    std::vector<juce::Image> copiesOf (const void* context) const
    {
        std::vector<juce::Image> copies;
        for (int slot = 0; slot < slotCount; ++slot)
            copies.push_back (manager.contextImage (slot, context));
        return copies;
    }

    static void expectAllValid (const std::vector<juce::Image>& images)
    {
        for (const auto& image : images)
            EXPECT_TRUE (image.isValid());
    }

    PluginLookAndFeelManager manager;
    const int contextA = 0, contextB = 0, contextC = 0;
};
} // namespace

TEST_F (PluginLookAndFeelManagerTest, TakingAContextReturnsItsCopiesInSlotOrderAndKeepsTheOthers)
{
    fillAll (&contextA);
    fillAll (&contextB);
    const auto copiesA = copiesOf (&contextA);
    const auto copiesB = copiesOf (&contextB);
    expectAllValid (copiesA);
    expectAllValid (copiesB);

    const auto taken = manager.takeContextImages (&contextA);

    ASSERT_EQ (taken.size(), 4u);
    for (size_t slot = 0; slot < taken.size(); ++slot)
    {
        EXPECT_EQ (taken[slot], copiesA[slot]) << slot;
        EXPECT_EQ (taken[slot].getWidth(), 10 + static_cast<int> (slot));
        EXPECT_TRUE (manager.contextImage (static_cast<int> (slot), &contextA).isNull());
    }
    EXPECT_EQ (copiesOf (&contextB), copiesB);

    EXPECT_TRUE (manager.takeContextImages (&contextA).empty());
}

TEST_F (PluginLookAndFeelManagerTest, TakingLeavesTheSlotImagesAndVersionsAlone)
{
    fillAll (&contextA);
    fillAll (&contextB);
    const auto copiesB = copiesOf (&contextB);

    manager.takeContextImages (&contextA);

    // Refilling for A with the same source makes only A's copies again; B's copies are still
    // current, so the slot images were not made anew.
    for (int slot = 0; slot < slotCount; ++slot)
        EXPECT_TRUE (manager.fillImage (slot, "picture", pictureFor (slot), &contextA));
    expectAllValid (copiesOf (&contextA));
    EXPECT_EQ (copiesOf (&contextB), copiesB);
}

TEST_F (PluginLookAndFeelManagerTest, UnknownAndNullContextsGiveNothing)
{
    fillAll (&contextA);
    fillAll (nullptr);
    const auto copiesA = copiesOf (&contextA);

    EXPECT_TRUE (manager.takeContextImages (&contextC).empty());
    EXPECT_TRUE (manager.takeContextImages (nullptr).empty());
    for (int slot = 0; slot < slotCount; ++slot)
        EXPECT_TRUE (manager.contextImage (slot, nullptr).isNull());

    EXPECT_EQ (copiesOf (&contextA), copiesA);
}

TEST_F (PluginLookAndFeelManagerTest, TakesOnlyTheSlotsThatHoldACopy)
{
    manager.fillImage (1, "one", pictureFor (1), &contextA);
    manager.fillImage (3, "three", pictureFor (3), &contextA);
    manager.fillImage (2, "two", pictureFor (2), &contextB);

    const auto taken = manager.takeContextImages (&contextA);

    ASSERT_EQ (taken.size(), 2u);
    EXPECT_EQ (taken[0].getWidth(), 11);
    EXPECT_EQ (taken[1].getWidth(), 13);
    EXPECT_TRUE (manager.contextImage (2, &contextB).isValid());
}

TEST_F (PluginLookAndFeelManagerTest, NewSourceMakesEveryContextCopyStale)
{
    fillAll (&contextA);
    fillAll (&contextB);
    EXPECT_FALSE (manager.fillImage (0, "picture", pictureFor (0), &contextA));

    EXPECT_TRUE (manager.fillImage (0, "other picture", pictureFor (0), &contextA));
    EXPECT_TRUE (manager.contextImage (0, &contextA).isValid());
    EXPECT_TRUE (manager.contextImage (0, &contextB).isNull());

    // A stale copy still belongs to its context until it is taken.
    EXPECT_EQ (manager.takeContextImages (&contextB).size(), 4u);
}
