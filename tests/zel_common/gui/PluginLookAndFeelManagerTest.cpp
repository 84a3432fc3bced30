/*
 * Checks the manager against what it shows its callers: per-context image copies, theme colours,
 * look-and-feels, cached fonts and dialogs. The image tests fill slots for contexts told apart by
 * address, read the copies back, then take them out and look at what is left for the others. The
 * theme tests start from four known role colours in a parameter set, and a listener passes later
 * parameter changes on to the manager. From there they follow a colour through the effective
 * colours into the palettes and on to components. Look-and-feel updates caused from another thread
 * need the message loop to run before they can be seen.
 */
#include "gui/PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Holds one fresh manager per test, so slots filled by one test cannot be seen by another.
class PluginLookAndFeelManagerTest : public testing::Test
{
protected:
    static constexpr int slotCount = PluginLookAndFeelManager::imageSlotCount;

    // Each slot's picture has its own width, so images can be traced back to their slot.
    static juce::Image pictureFor (int slot) { return juce::Image (juce::Image::RGB, 10 + slot, 4, true); }

    // Every slot gets the same source name, so a later fill with "picture" counts as unchanged and
    // only a different name makes a slot's image anew.
    void fillAll (const void* context)
    {
        for (int slot = 0; slot < slotCount; ++slot)
            manager.fillImage (slot, "picture", pictureFor (slot), context);
    }

    // Slots without a copy add a null image rather than being skipped, so an index into the result
    // is the slot number.
    std::vector<juce::Image> copiesOf (const void* context) const
    {
        std::vector<juce::Image> copies;
        for (int slot = 0; slot < slotCount; ++slot)
            copies.push_back (manager.contextImage (slot, context));
        return copies;
    }

    // An empty list would pass, so callers hand in what copiesOf returns, which has one entry per
    // slot.
    static void expectAllValid (const std::vector<juce::Image>& images)
    {
        for (const auto& image : images)
            EXPECT_TRUE (image.isValid());
    }

    PluginLookAndFeelManager manager;
    // Only the addresses matter: three separate members give three different contexts although all
    // hold 0. contextC is not filled in any test and stands for a context the manager has not met.
    const int contextA = 0, contextB = 0, contextC = 0;
};
} // namespace

TEST_F (PluginLookAndFeelManagerTest, TakingAContextReturnsItsCopiesInSlotOrderAndKeepsTheOthers)
{
    fillAll (&contextA);
    fillAll (&contextB);
    // Both sets are read before the take, because afterwards A's copies can no longer be asked for
    // by context.
    const auto copiesA = copiesOf (&contextA);
    const auto copiesB = copiesOf (&contextB);
    expectAllValid (copiesA);
    expectAllValid (copiesB);

    const auto taken = manager.takeContextImages (&contextA);

    ASSERT_EQ (taken.size(), 4u);
    for (size_t slot = 0; slot < taken.size(); ++slot)
    {
        // juce::Image compares the shared pixel data, not the pixels, so equality means that the
        // very same copy was handed over and not a lookalike. The width check below ties it to its
        // slot: index 2 must be 12 wide.
        EXPECT_EQ (taken[slot], copiesA[slot]) << slot;
        EXPECT_EQ (taken[slot].getWidth(), 10 + static_cast<int> (slot));
        EXPECT_TRUE (manager.contextImage (static_cast<int> (slot), &contextA).isNull());
    }
    // The same pixel data as before the take, so B's copies were neither dropped nor made again.
    EXPECT_EQ (copiesOf (&contextB), copiesB);

    // The first take removed A's entries, so a second one finds nothing and returns an empty list.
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
    // A fill with a null context is allowed but leaves no copy behind for that context, as the
    // checks below show.
    fillAll (nullptr);
    const auto copiesA = copiesOf (&contextA);

    EXPECT_TRUE (manager.takeContextImages (&contextC).empty());
    EXPECT_TRUE (manager.takeContextImages (nullptr).empty());
    for (int slot = 0; slot < slotCount; ++slot)
        EXPECT_TRUE (manager.contextImage (slot, nullptr).isNull());

    EXPECT_EQ (copiesOf (&contextA), copiesA);
}

// The result is packed: empty slots leave no gap, so an index into it is not a slot number. Slots
// 1 and 3 come back as entries 0 and 1, with widths 11 and 13.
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
    // A's copy is current for this source, so there is nothing to do and the call returns false.
    EXPECT_FALSE (manager.fillImage (0, "picture", pictureFor (0), &contextA));

    // The new source replaces the slot image but makes a copy only for the context that asked. B's
    // copy of slot 0 is now out of date and is no longer given out until B fills the slot itself.
    EXPECT_TRUE (manager.fillImage (0, "other picture", pictureFor (0), &contextA));
    EXPECT_TRUE (manager.contextImage (0, &contextA).isValid());
    EXPECT_TRUE (manager.contextImage (0, &contextB).isNull());

    // A stale copy still belongs to its context until it is taken.
    EXPECT_EQ (manager.takeContextImages (&contextB).size(), 4u);
}

//==================================================================================================
// Colours, look-and-feels, fonts and dialogs

#include "AllocationCounter.h"
#include "gui/PluginLookAndFeel.h"
#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"
#include "MessageDispatch.h"
#include "ProgressWait.h"

#include <thread>

namespace
{
// HSL lightness is the mean of the largest and smallest channel; dividing their sum by 2 * 255 =
// 510 gives 0 to 1. For (240, 240, 235) that is 475 / 510 = 0.93.
float hslLightnessOf (juce::Colour c)
{
    const int largest = juce::jmax (c.getRed(), c.getGreen(), c.getBlue());
    const int smallest = juce::jmin (c.getRed(), c.getGreen(), c.getBlue());
    return static_cast<float> (largest + smallest) / 510.0f;
}

// Each role takes three neighbouring float parameters in the order red, green, blue, holding 0 to
// 255. Role 1 therefore starts at SOURCE_R + 3. With internal true the listener below does not
// forward the change, so the manager learns of it only by loading.
void storeRgb (PluginParams& params, int role, juce::Colour c, bool internal)
{
    params.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role, internal, c.getRed());
    params.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role + 1, internal, c.getGreen());
    params.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role + 2, internal, c.getBlue());
}

// What an engine does for its manager: forwards the changes made with the flag false.
class ForwardingListener : public PluginParamsListener
{
public:
    // Registers itself for its whole lifetime and keeps plain references, so both the parameters
    // and the manager must outlive it.
    ForwardingListener (PluginParams& p, PluginLookAndFeelManager& m) : params (p), manager (m) { params.addListener (*this); }
    ~ForwardingListener() override { params.removeListener (*this); }

    void floatParameterChanged (int index, bool internal, float, float) override
    {
        if (! internal)
            manager.floatParameterChanged (params, index);
    }

    // The internal flag comes last here but second in the float callback; mixing them up would
    // filter on the wrong value.
    void boolParameterChanged (int index, bool, bool newValue, bool internal) override
    {
        if (! internal)
            manager.boolParameterChanged (index, newValue);
    }

private:
    PluginParams& params;
    PluginLookAndFeelManager& manager;
};

// Counts how often JUCE tells the component that its colours changed, which makes needless
// recolouring visible.
class ColourProbe : public juce::Component
{
public:
    void colourChanged() override { ++colourChanges; }
    int colourChanges = 0;
};

class PluginLookAndFeelManagerThemeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A light theme: a blue source, a near-white normal colour, a green role 2 and a
        // near-black role 3. All are stored as internal, so the one load at the end brings them to
        // the manager together.
        storeRgb (params, 0, juce::Colour (0, 90, 200), true);
        storeRgb (params, 1, juce::Colour (240, 240, 235), true);
        storeRgb (params, 2, juce::Colour (30, 160, 90), true);
        storeRgb (params, 3, juce::Colour (20, 20, 20), true);
        // setBoolChecked takes the value before the internal flag, while setFloat takes the flag
        // before the value.
        params.setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, false, true);
        manager.loadColoursFromParams (params);
    }

    PluginParams params;
    PluginLookAndFeelManager manager;
    // Declared last so that it is destroyed first and can still remove itself from params.
    ForwardingListener forwarding { params, manager };
};

TEST_F (PluginLookAndFeelManagerThemeTest, SyncedDarkColoursStayWhenDarkModeGoesOff)
{
    params.setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, true, false);
    std::array<juce::Colour, 4> shown;
    for (int role = 0; role < 4; ++role)
        shown[static_cast<size_t> (role)] = manager.colourFor (role);
    // Proves that dark mode really changed the background, from a lightness of 0.93 to about 0.1.
    // Otherwise the comparisons below would hold without syncing having done anything.
    ASSERT_NEAR (hslLightnessOf (shown[1]), 0.105f, 0.01f);

    // Makes the shown colours the base colours and writes them to the parameters. It has to come
    // before dark mode goes off, while the dark colours are still the effective ones.
    manager.syncColours (params);
    params.setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, false, false);

    for (int role = 0; role < 4; ++role)
    {
        const auto c = shown[static_cast<size_t> (role)];
        EXPECT_EQ (manager.colourFor (role), c) << role;
        EXPECT_EQ (manager.baseColourFor (role), c) << role;
        EXPECT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role), c.getRed()) << role;
        EXPECT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role + 1), c.getGreen()) << role;
        EXPECT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role + 2), c.getBlue()) << role;
    }
    // The palette must agree as well, not just the manager's own colour.
    EXPECT_EQ (manager.getLookAndFeel (1).getPaletteColour (PluginLookAndFeel::backgroundColour), shown[1]);
}

TEST_F (PluginLookAndFeelManagerThemeTest, DarkModeAndBaseColoursOfTheRoles)
{
    EXPECT_EQ (manager.baseColourFor (1), juce::Colour (240, 240, 235));
    manager.boolParameterChanged (PLUGIN_PARAM_BOOL_PREFER_DARK, true);
    // The base colours stay; the effective ones share the source hue.
    EXPECT_EQ (manager.baseColourFor (1), juce::Colour (240, 240, 235));
    // The source (0, 90, 200) has a hue of (4 - 90 / 200) / 6 = 0.592.
    for (int role : { 0, 2, 3 })
        EXPECT_NEAR (manager.colourFor (role).getHue(), juce::Colour (0, 90, 200).getHue(), 0.01f) << role;
    // The tolerance is wider because in a colour this dark one step of an 8-bit channel shifts the
    // hue much further.
    EXPECT_NEAR (manager.colourFor (1).getHue(), juce::Colour (0, 90, 200).getHue(), 0.1f);
    // Any role other than 0, 2 and 3 is the normal one.
    EXPECT_EQ (manager.colourFor (7), manager.colourFor (1));
    EXPECT_EQ (manager.baseColourFor (-1), manager.baseColourFor (1));
    // Other parameters do not reach the colours.
    manager.boolParameterChanged (PLUGIN_PARAM_BOOL_PREFER_DARK + 1, false);
    manager.floatParameterChanged (params, PLUGIN_PARAM_FLOAT_OUTPUT_B + 1);
    // Had the neighbouring bool been taken for the dark switch, the normal colour would be back at
    // (240, 240, 235) with a brightness of 0.94.
    EXPECT_LT (manager.colourFor (1).getBrightness(), 0.5f);
}

TEST_F (PluginLookAndFeelManagerThemeTest, ThemedComponentIsRecolouredOncePerChange)
{
    ColourProbe probe;
    auto& laf = manager.getLookAndFeel (2);

    manager.applyLookAndFeel (&probe, &laf, 2, laf.getChangeCounter());
    // The baseline is read after the first call, since how many notifications the initial
    // assignment causes is not the point here.
    const int afterFirst = probe.colourChanges;
    manager.applyLookAndFeel (&probe, &laf, 2, laf.getChangeCounter());
    manager.applyLookAndFeel (&probe, &laf, 2, laf.getChangeCounter());
    EXPECT_EQ (&probe.getLookAndFeel(), &laf);
    EXPECT_EQ (static_cast<int> (probe.getProperties()["lookAndFeelKey"]), 2);
    EXPECT_EQ (probe.colourChanges, afterFirst);

    // All three channels differ from (20, 20, 20) and are forwarded one by one, yet the next apply
    // recolours the probe once, because it works from the change counter and not from the number
    // of changes.
    storeRgb (params, 3, juce::Colour (60, 0, 0), false);
    manager.applyLookAndFeel (&probe, &laf, 2, laf.getChangeCounter());
    EXPECT_EQ (probe.colourChanges, afterFirst + 1);
    manager.applyLookAndFeel (&probe, &laf, 2, laf.getChangeCounter());
    EXPECT_EQ (probe.colourChanges, afterFirst + 1);

    // A null component must be tolerated.
    manager.applyLookAndFeel (nullptr, &laf, 2, 0);
    probe.setLookAndFeel (nullptr);
}

TEST_F (PluginLookAndFeelManagerThemeTest, RefreshComponentUsesTheStoredKeyOrKeyOne)
{
    struct Case
    {
        const char* name;
        juce::var storedKey; // void: no property
        int expectedKey;
    };
    // Keys 0 to 3 are used as they are; a missing key, or one outside that range such as 7 or -2,
    // falls back to 1, and the corrected key is stored on the component.
    const Case cases[] = { { "no property", {}, 1 }, { "key 7", 7, 1 }, { "key -2", -2, 1 }, { "key 3", 3, 3 }, { "key 0", 0, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ColourProbe probe;
        if (! c.storedKey.isVoid())
            probe.getProperties().set ("lookAndFeelKey", c.storedKey);

        manager.refreshComponent (&probe);
        auto& expected = manager.getLookAndFeel (c.expectedKey);
        EXPECT_EQ (&probe.getLookAndFeel(), &expected);
        EXPECT_EQ (static_cast<int> (probe.getProperties()["lookAndFeelKey"]), c.expectedKey);
        // The counter is stored along with the key, so a later apply can tell that the component
        // is up to date.
        EXPECT_EQ (static_cast<int> (probe.getProperties()["lookAndFeelChangeCounter"]), expected.getChangeCounter());
        probe.setLookAndFeel (nullptr);
    }
    manager.refreshComponent (nullptr);
}

TEST_F (PluginLookAndFeelManagerThemeTest, ColourSetOnAnotherThreadWaitsForTheMessageThread)
{
    auto& laf = manager.getLookAndFeel (1);
    const int counter = laf.getChangeCounter();
    const auto before = laf.getPaletteColour (PluginLookAndFeel::backgroundColour);
    // Starts at a value that fails the check, so the zero expected below has to come from the
    // thread itself.
    std::size_t allocations = 99;

    std::thread automation ([&]
    {
        const ScopedAllocationCounter counting;
        // Blue stays at 235, so the normal colour becomes (10, 20, 235) with a lightness of 245 /
        // 510 = 0.48, just under one half.
        params.setFloat (PLUGIN_PARAM_FLOAT_NORMAL_R, false, 10.0f);
        params.setFloat (PLUGIN_PARAM_FLOAT_NORMAL_G, false, 20.0f);
        params.setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, true, false);
        allocations = counting.count();
    });
    // Joining first makes the thread's writes visible here and shows that its calls finished
    // without the message loop running.
    automation.join();

    EXPECT_EQ (allocations, 0u);
    // The effective colours are stored at once, the look-and-feels untouched.
    EXPECT_EQ (manager.colourFor (1).getRed(), 10);
    EXPECT_EQ (laf.getChangeCounter(), counter);
    EXPECT_EQ (laf.getPaletteColour (PluginLookAndFeel::backgroundColour), before);

    // This thread has to dispatch messages itself, or the pending update would not arrive.
    ProgressWait::until ([&] { return laf.getChangeCounter() != counter; }, ProgressWait::noProgress, [] { dispatch (20); });

    // Three parameter changes end in a single update. In JUCE brighter (1.0f) halves each
    // channel's distance to 255, so the background below is (132, 137, 245).
    EXPECT_EQ (laf.getChangeCounter(), counter + 1);
    // Lightness below one half: dark mode leaves the theme alone, and the light background follows.
    EXPECT_EQ (laf.getPaletteColour (PluginLookAndFeel::backgroundColour), juce::Colour (10, 20, 235).brighter (1.0f));
}

TEST_F (PluginLookAndFeelManagerThemeTest, FontCachesAreSharedPerHundredthAndAcrossThreads)
{
    // Heights are told apart by hundredths: 13.0 and 13.004 share a typeface, 13.01 gets its own.
    // For a request of 13, fonts A and B come out at 11 and the symbolic font at 15.
    const auto first = manager.getFontA (13.0f);
    EXPECT_EQ (first.getTypefacePtr(), manager.getFontA (13.004f).getTypefacePtr());
    EXPECT_NE (manager.getFontA (13.0f).getTypefacePtr(), manager.getFontA (13.01f).getTypefacePtr());
    EXPECT_FLOAT_EQ (manager.getFontA (13.0f).getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (manager.getFontB (13.0f).getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (manager.getSymbolicFont (13.0f).getHeight(), 15.0f);

    constexpr int heights = 40;
    std::array<std::array<juce::Typeface*, heights>, 2> seen {};
    // Asks for heights 8.0 to 17.75 in steps of 0.25. Each caller writes only its own row, so the
    // threads share nothing but the manager's cache.
    const auto ask = [&] (size_t who)
    {
        for (int i = 0; i < heights; ++i)
            seen[who][static_cast<size_t> (i)] = manager.getFontB (8.0f + 0.25f * static_cast<float> (i)).getTypefacePtr().get();
    };
    std::thread other (ask, 1);
    // Runs while the other thread asks for the same heights, so both may be first to want an
    // entry; equal pointers below mean that they ended up with the same one.
    ask (0);
    other.join();

    for (int i = 0; i < heights; ++i)
    {
        EXPECT_NE (seen[0][static_cast<size_t> (i)], nullptr);
        EXPECT_EQ (seen[0][static_cast<size_t> (i)], seen[1][static_cast<size_t> (i)]) << i;
    }
}

TEST_F (PluginLookAndFeelManagerThemeTest, DialogRunsItsActionOnlyForAnAcceptedLiveComponent)
{
    struct Case
    {
        const char* name;
        int result;
        bool deleteComponent;
        bool runs;
    };
    // Result 1 is the first button and 0 the cancel. The last case accepts too, but the component
    // is gone by then, so its action must not run.
    const Case cases[] = { { "OK", 1, false, true }, { "Cancel", 0, false, false }, { "deleted component", 1, true, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto component = std::make_unique<juce::Component>();
        bool ran = false;
        manager.showDialog (1, juce::MessageBoxIconType::WarningIcon, "Apply settings changes", "message", "OK", "Cancel",
                            component.get(), [&ran] { ran = true; });

        auto* window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getNumButtons(), 2);
        EXPECT_EQ (&window->getLookAndFeel(), &manager.getLookAndFeel (1));

        // Deleted while the dialog is still open, so the manager has to notice by the time the
        // result arrives.
        if (c.deleteComponent)
            component.reset();

        // JUCE delivers the modal result later through the message loop, so without the dispatch
        // ran would still be false in the OK case.
        window->exitModalState (c.result);
        dispatch (60);
        EXPECT_EQ (ran, c.runs);
        // No dialog may be left over, or the next case would pick up the wrong window.
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    }
}

// Collects the text buttons in child order and passes over other children; the tests rely on the
// accept button coming first.
std::vector<juce::Button*> buttonsOf (juce::AlertWindow& window)
{
    std::vector<juce::Button*> buttons;
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            buttons.push_back (button);
    return buttons;
}

TEST_F (PluginLookAndFeelManagerThemeTest, AlertWindowButtonsAndShortcuts)
{
    // With two buttons, return belongs to the first and escape to the second.
    auto two = manager.createAlertWindow (3, juce::MessageBoxIconType::NoIcon, "t", "m", "OK", "Cancel", nullptr);
    const auto twoButtons = buttonsOf (*two);
    ASSERT_EQ (twoButtons.size(), 2u);
    EXPECT_EQ (twoButtons[0]->getButtonText(), "OK");
    EXPECT_TRUE (twoButtons[0]->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (twoButtons[0]->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (twoButtons[1]->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (&two->getLookAndFeel(), &manager.getLookAndFeel (3));

    // An empty second text gives a single button, which then answers to both return and escape.
    auto one = manager.createAlertWindow (1, juce::MessageBoxIconType::InfoIcon, "t", "m", "Close", {}, nullptr);
    const auto oneButton = buttonsOf (*one);
    ASSERT_EQ (oneButton.size(), 1u);
    EXPECT_TRUE (oneButton[0]->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (oneButton[0]->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));
    two->setLookAndFeel (nullptr);
    one->setLookAndFeel (nullptr);
}
} // namespace
