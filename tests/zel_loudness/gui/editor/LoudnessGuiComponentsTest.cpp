// The editor's float sliders: every one built, in its style and text box by parameter, with the
// look-and-feel properties of the range bounds and thresholds, and the knobs in the velocity
// mode the user setting asks for, without the settings lock held against itself.

#include "gui/editor/LoudnessGuiComponents.h"

#include "gui/controls/LoudnessDragSnapSlider.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/LoudnessGlobals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace
{
// Ends the process when the guarded work has not finished in time: a hang (a lock taken twice)
// cannot be undone from the thread that waits in it.
class Watchdog
{
public:
    explicit Watchdog (std::chrono::seconds limit)
        : thread ([this, limit]
                  {
                      std::unique_lock<std::mutex> lock (mutex);
                      if (! condition.wait_for (lock, limit, [this] { return finished; }))
                      {
                          std::fprintf (stderr, "Watchdog: the guarded work did not finish in time\n");
                          std::abort();
                      }
                  })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        condition.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool finished = false;
    std::thread thread;
};

struct VelocitySetting
{
    explicit VelocitySetting (bool on) : previous (LoudnessGlobals::getVelocitySensitiveKnobs())
    {
        LoudnessGlobals::setVelocitySensitiveKnobs (on);
    }
    ~VelocitySetting() { LoudnessGlobals::setVelocitySensitiveKnobs (previous); }
    bool previous;
};

bool flagged (juce::Slider& s, const char* property)
{
    return static_cast<bool> (s.getProperties().getWithDefault (property, false));
}
} // namespace

TEST (LoudnessGuiComponents, BuildsEveryFloatSliderInTheStyleOfItsParameter)
{
    // After the processor: its engine reads the settings file when it is built.
    LoudnessAudioProcessor processor;
    const VelocitySetting velocity (true);
    juce::Component parent;
    std::unique_ptr<LoudnessGuiComponents> components;
    {
        const Watchdog watchdog (std::chrono::seconds (30));
        components = std::make_unique<LoudnessGuiComponents> (processor, &parent);
    }

    using S = juce::Slider;
    struct Case { const char* identifier; S::SliderStyle style; S::TextEntryBoxPosition box; int width, height; };
    const Case cases[] {
        { "attack", S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 90, 20 },
        { "knee", S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 90, 20 },
        { "releaseHoldLookaheadPercent", S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 90, 20 },
        { "gateReleaseHoldMs", S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 90, 20 },
        { "eqBand8Q", S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 90, 20 },
        { "targetLoudnessV2", S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 110, 20 },
        { "syncOffset", S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 110, 20 },
        { "targetMaxDBFS", S::LinearHorizontal, S::TextBoxLeft, 100, 22 },
        { "deltaMax", S::LinearHorizontal, S::TextBoxLeft, 100, 22 },
        { "sampleMin", S::LinearHorizontal, S::TextBoxLeft, 90, 22 },
        { "lookaheadMsV2", S::LinearHorizontal, S::TextBoxBelow, 90, 22 },
        { "thresholdDBFS", S::LinearVertical, S::TextBoxBelow, 90, 22 },
        { "lookaheadPercent", S::LinearVertical, S::TextBoxBelow, 90, 22 },
        { "distributionMax", S::LinearVertical, S::TextBoxAbove, 90, 22 },
        { "syncAlignmentMs", S::LinearHorizontal, S::TextBoxRight, 90, 22 },
        { "blockSize", S::LinearHorizontal, S::TextBoxLeft, 90, 22 },
        { "EQWeight", S::LinearHorizontal, S::TextBoxLeft, 90, 22 },
    };
    for (const auto& c : cases)
    {
        int index = -1;
        for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
            if (juce::String (floatParameterId (i)) == c.identifier)
                index = i;
        ASSERT_GE (index, 0) << c.identifier;
        auto* s = components->getSlider (index);
        ASSERT_NE (s, nullptr) << c.identifier;
        EXPECT_EQ (s->getSliderStyle(), c.style) << c.identifier;
        EXPECT_EQ (s->getTextBoxPosition(), c.box) << c.identifier;
        EXPECT_EQ (s->getTextBoxWidth(), c.width) << c.identifier;
        EXPECT_EQ (s->getTextBoxHeight(), c.height) << c.identifier;
    }

    int knobs = 0;
    juce::StringArray textboxOnly, minRelative;
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        auto* s = components->getSlider (i);
        ASSERT_NE (dynamic_cast<LoudnessDragSnapSlider*> (s), nullptr) << i;
        EXPECT_EQ (s->getParentComponent(), &parent) << i;
        EXPECT_TRUE (s->isTextBoxEditable()) << i;
        EXPECT_EQ (s->getTooltip(), floatParameterDescription (i)) << i;
        // Only the knobs follow the velocity setting.
        EXPECT_EQ (s->getVelocityBasedMode(), s->isRotary()) << i;
        knobs += s->isRotary() ? 1 : 0;
        if (flagged (*s, "textboxOnly"))
            textboxOnly.add (floatParameterId (i));
        if (flagged (*s, "minRelative"))
            minRelative.add (floatParameterId (i));
    }
    EXPECT_EQ (knobs, 73);
    EXPECT_EQ (textboxOnly.joinIntoString (" "), "sourceMinLUFS sourceMaxLUFS targetMinLUFS targetMaxLUFS sourceMinDBFS "
                                                 "sourceMaxDBFS targetMinDBFS targetMaxDBFS loudnessMin loudnessMax deltaMin deltaMax");
    EXPECT_EQ (minRelative.joinIntoString (" "), "thresholdLUFS thresholdDBFS adaptiveThreshold lowLevelThreshold sidechainThreshold");

    // Then the combo boxes of the ints and the buttons of the bools.
    EXPECT_NE (components->getComboBox (PLUGIN_PARAM_INT_COUNT - 1), nullptr);
    EXPECT_NE (components->getButton (PLUGIN_PARAM_BOOL_COUNT - 1), nullptr);
    EXPECT_EQ (parent.getNumChildComponents(), PLUGIN_PARAM_FLOAT_COUNT + PLUGIN_PARAM_INT_COUNT + PLUGIN_PARAM_BOOL_COUNT);
}

TEST (LoudnessGuiComponents, KnobsDragByPositionWhileTheSettingIsOff)
{
    LoudnessAudioProcessor processor;
    const VelocitySetting velocity (false);
    const LoudnessGuiComponents components (processor, nullptr);
    EXPECT_FALSE (components.getSlider (PLUGIN_PARAM_FLOAT_ATTACK)->getVelocityBasedMode());
    EXPECT_EQ (components.getSlider (PLUGIN_PARAM_FLOAT_ATTACK)->getParentComponent(), nullptr);
}
