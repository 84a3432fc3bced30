// The editor's float sliders: every one built, in its style and text box by parameter, with the
// look-and-feel properties of the range bounds and thresholds, and the knobs in the velocity
// mode the user setting asks for, without the settings lock held against itself. Then the whole
// control set themed, loaded and bound: latency-deferred settings unbound, the bindings and the
// parameter listener following an interface change to another engine.

#include "gui/editor/LoudnessGuiComponents.h"

#include "engine/Loudness.h"
#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessInterfaceManager.h"
#include "gui/controls/LoudnessDragSnapSlider.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"
#include "MessageDispatch.h"
#include "ProgressWait.h"

#include <gtest/gtest.h>

namespace
{
// Sets the global knob setting for one scope and puts the earlier value back afterwards, so that
// tests do not influence one another.
struct VelocitySetting
{
    // The initialiser reads the old value before the body overwrites it.
    explicit VelocitySetting (bool on) : previous (LoudnessGlobals::getVelocitySensitiveKnobs())
    {
        LoudnessGlobals::setVelocitySensitiveKnobs (on);
    }
    ~VelocitySetting() { LoudnessGlobals::setVelocitySensitiveKnobs (previous); }
    bool previous;
};

bool flagged (juce::Slider& s, const char* property)
{
    // A property that was not set reads as false, so a missing flag and a cleared one look the
    // same here.
    return static_cast<bool> (s.getProperties().getWithDefault (property, false));
}

int themeKey (juce::Component& c)
{
    // The fallback of -1 lies outside the keys expected below (0 for sliders, 1 for buttons, 3 for
    // combo boxes), so an unthemed control cannot pass for a themed one.
    return static_cast<int> (c.getProperties().getWithDefault ("lookAndFeelKey", -1));
}

// Counts the parameter changes that reach the control set, through its capture hooks.
struct CountingComponents : LoudnessGuiComponents
{
    using LoudnessGuiComponents::LoudnessGuiComponents;
    // The three kinds share one counter, so a test sees how many notifications came but not of
    // which kind.
    void recordFloatControl (int) override { ++heard; }
    void recordIntControl (int) override { ++heard; }
    void recordBoolControl (int) override { ++heard; }
    int heard = 0;
};

// The control set attached to a manager holding the processor's set, as the standard GUI
// attaches it to the editor.
struct BoundControls : testing::Test
{
    // Leaves the controls themed, loaded with the engine's values and bound, which is the state
    // the tests of this fixture start from.
    BoundControls()
    {
        manager.addObserver (&controls);
        controls.applyThemeAndValues();
    }

    // The destructor body runs before the members go. The controls are declared last and so are
    // destroyed first, which would leave the manager with a dangling observer if it were not
    // removed here.
    ~BoundControls() override { manager.removeObserver (&controls); }

    Loudness& engine() { return *processor.getLoudness(); }

    // The order of these members matters: the controls are built from the processor and the
    // parent, and must be destroyed before both.
    LoudnessAudioProcessor processor;
    LoudnessInterfaceManager manager { processor.getInterfaces() };
    juce::Component parent;
    CountingComponents controls { processor, &parent };
};
} // namespace

TEST (LoudnessGuiComponents, BuildsEveryFloatSliderInTheStyleOfItsParameter)
{
    // After the processor: its engine reads the settings file when it is built.
    LoudnessAudioProcessor processor;
    const VelocitySetting velocity (true);
    juce::Component parent;
    // Declared outside the block because the controls are used long after the watchdog that guards
    // their construction has gone.
    std::unique_ptr<LoudnessGuiComponents> components;
    {
        // A lock taken twice cannot be undone from the thread that waits in it.
        const ProgressWait::StallWatchdog watchdog ("building the control set");
        components = std::make_unique<LoudnessGuiComponents> (processor, &parent);
    }

    using S = juce::Slider;
    // Parameters are named by identifier, not by index, so the table stays valid when parameters
    // are inserted or moved.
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
        // Stays at -1 if no parameter has the identifier, so a misspelt or renamed one stops the
        // test at the assertion below and is not used as an index.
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

    // The pass over the float sliders collects totals and names, so that an unexpected knob or
    // flag shows up even for a parameter missing from the table above.
    int knobs = 0;
    juce::StringArray textboxOnly, minRelative;
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        auto* s = components->getSlider (i);
        // Fatal, because the lines below dereference the pointer. A null slider fails the cast as
        // well.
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
    // Adding a rotary parameter, or changing the style of one, changes this number.
    EXPECT_EQ (knobs, 73);
    // The names were collected in parameter order, so the string checks the order as well as the
    // membership.
    EXPECT_EQ (textboxOnly.joinIntoString (" "), "sourceMinLUFS sourceMaxLUFS targetMinLUFS targetMaxLUFS sourceMinDBFS "
                                                 "sourceMaxDBFS targetMinDBFS targetMaxDBFS loudnessMin loudnessMax deltaMin deltaMax");
    EXPECT_EQ (minRelative.joinIntoString (" "), "thresholdLUFS thresholdDBFS adaptiveThreshold lowLevelThreshold sidechainThreshold");

    // Then the combo boxes of the ints and the buttons of the bools.
    EXPECT_NE (components->getComboBox (PLUGIN_PARAM_INT_COUNT - 1), nullptr);
    EXPECT_NE (components->getButton (PLUGIN_PARAM_BOOL_COUNT - 1), nullptr);
    // The controls are direct children of the parent, one for each parameter, and nothing else is
    // added to it.
    EXPECT_EQ (parent.getNumChildComponents(), PLUGIN_PARAM_FLOAT_COUNT + PLUGIN_PARAM_INT_COUNT + PLUGIN_PARAM_BOOL_COUNT);
}

TEST (LoudnessGuiComponents, KnobsDragByPositionWhileTheSettingIsOff)
{
    LoudnessAudioProcessor processor;
    // Set before the controls are built, since the knobs take their mode from it during
    // construction.
    const VelocitySetting velocity (false);
    // A null parent is allowed: the sliders are still created but belong to no component.
    const LoudnessGuiComponents components (processor, nullptr);
    EXPECT_FALSE (components.getSlider (PLUGIN_PARAM_FLOAT_ATTACK)->getVelocityBasedMode());
    EXPECT_EQ (components.getSlider (PLUGIN_PARAM_FLOAT_ATTACK)->getParentComponent(), nullptr);
}

TEST_F (BoundControls, ThemesLoadsAndBindsEveryControl)
{
    int condensed = 0;
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        auto& s = *controls.getSlider (i);
        EXPECT_TRUE (s.getWantsKeyboardFocus()) << i;
        EXPECT_EQ (themeKey (s), 0) << i;
        // The comparison works in both directions: sliders inside the index range must carry the
        // flag and those outside must not.
        EXPECT_EQ (flagged (s, "condensed"), i >= PLUGIN_PARAM_FLOAT_SOURCE_R && i <= PLUGIN_PARAM_FLOAT_OUTPUT_B) << i;
        condensed += flagged (s, "condensed") ? 1 : 0;
    }
    // Fixes the width of the range. A parameter inserted between its two ends would satisfy the
    // comparison above but not this count.
    EXPECT_EQ (condensed, 12);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        EXPECT_EQ (themeKey (*controls.getComboBox (i)), 3) << i;
        EXPECT_TRUE (controls.getComboBox (i)->getWantsKeyboardFocus()) << i;
    }
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        EXPECT_EQ (themeKey (*controls.getButton (i)), 1) << i;

    // The values are the engine's, and the bound controls follow their host parameters.
    auto& dither = *controls.getSlider (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH);
    EXPECT_NEAR (dither.getValue(), engine().getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 1.0e-6);
    // The slider is read on the next line without dispatching messages, so the change must reach
    // it synchronously.
    engine().setFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, false, 0.5f);
    EXPECT_NEAR (dither.getValue(), 0.5, 1.0e-6);
    // The synchronous notification runs the listeners before setValue returns, so the engine can
    // be checked at once.
    dither.setValue (0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), 0.25f);
    EXPECT_EQ (controls.getComboBox (PLUGIN_PARAM_INT_RATE_MODE)->getSelectedItemIndex(), engine().getInt (PLUGIN_PARAM_INT_RATE_MODE));

    // A value beyond the items selects nothing (on a combo box without a binding, which would
    // map the host range onto the items instead).
    auto fewer = PluginGuiParameterComponents::createComboBox();
    fewer->addItem ("first", 1);
    fewer->addItem ("second", 2);
    // The set takes ownership of the short list and puts it in the place of the earlier box. The
    // returned pointer is what the test goes on using.
    auto* shortList = controls.setComboBox (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, std::move (fewer), &parent);
    engine().setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 2, false);
    // Makes sure that the engine accepted 2. Had it kept a smaller value, the empty selection
    // below would prove nothing.
    ASSERT_EQ (engine().getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS), 2);
    controls.applyThemeAndValues();
    // Two items have the indices 0 and 1, so the value 2 lies one beyond them and -1 means that
    // nothing is selected.
    EXPECT_EQ (shortList->getSelectedItemIndex(), -1);
}

TEST_F (BoundControls, LatencyDeferredSettingsWaitUnboundWhileTheOthersAreBound)
{
    // The flag says whether moving the control is expected to reach the engine. Both sorts of
    // setting go through the same steps and differ just in the outcome.
    struct Case { char kind; int index; bool bound; };
    const Case cases[] {
        { 'b', PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, false },
        { 'b', PLUGIN_PARAM_BOOL_BYPASS, true },
        { 'f', PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false },
        { 'f', PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, false },
        { 'f', PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, true },
        { 'i', PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, false },
        { 'i', PLUGIN_PARAM_INT_RATE_MODE, true },
    };
    for (const auto& c : cases)
    {
        const auto what = juce::String::charToString (c.kind) + " " + juce::String (c.index);
        if (c.kind == 'b')
        {
            // The host parameter exists for the unbound settings too, so an unchanged engine shows
            // a missing binding and not a missing parameter.
            ASSERT_NE (processor.getHostBoolParameter (c.index), nullptr) << what;
            const bool before = engine().getBool (c.index);
            controls.getButton (c.index)->setToggleState (! before, juce::sendNotificationSync);
            // With a binding, the engine and the host parameter both flip. Without one, both keep
            // the earlier value although the button itself has changed.
            EXPECT_EQ (engine().getBool (c.index), c.bound ? ! before : before) << what;
            EXPECT_EQ (processor.getHostBoolParameter (c.index)->get(), c.bound ? ! before : before) << what;
        }
        else if (c.kind == 'f')
        {
            auto* parameter = processor.getHostFloatParameter (c.index);
            ASSERT_NE (parameter, nullptr) << what;
            auto& slider = *controls.getSlider (c.index);
            const float before = engine().getFloat (c.index);

            // Bound or not, the slider has the host parameter's range and value text.
            EXPECT_DOUBLE_EQ (slider.getMinimum(), parameter->range.start) << what;
            EXPECT_DOUBLE_EQ (slider.getMaximum(), parameter->range.end) << what;
            EXPECT_DOUBLE_EQ (slider.getInterval(), parameter->range.interval) << what;
            // A point three quarters along the range, for example 75 in a range from 0 to 100.
            const float probe = parameter->range.start + 0.75f * (parameter->range.end - parameter->range.start);
            // getText expects a normalised value, so the probe is converted to between 0 and 1,
            // while the slider takes it in the parameter's own units.
            EXPECT_EQ (slider.getTextFromValue (probe), static_cast<juce::AudioProcessorParameter&> (*parameter).getText (parameter->convertTo0to1 (probe), 0)) << what;

            // Snapped to the parameter's interval first, so the slider is given a value that it
            // can hold.
            slider.setValue (parameter->range.snapToLegalValue (probe), juce::sendNotificationSync);
            if (c.bound)
                EXPECT_NE (engine().getFloat (c.index), before) << what;
            else
                EXPECT_EQ (engine().getFloat (c.index), before) << what;
        }
        else
        {
            ASSERT_NE (processor.getHostIntParameter (c.index), nullptr) << what;
            auto& comboBox = *controls.getComboBox (c.index);
            const int before = engine().getInt (c.index);
            // Picks an item other than the current one (1 when the engine is at 0, otherwise 0),
            // so a bound box is bound to change the engine.
            comboBox.setSelectedItemIndex (before == 0 ? 1 : 0, juce::sendNotificationSync);
            EXPECT_EQ (engine().getInt (c.index) != before, c.bound) << what;
        }
    }
}

TEST_F (BoundControls, AnInterfaceChangeShowsTheNewEngineAndListensToItAlone)
{
    // Three values are chosen to differ from the processor's engine, so that controls still
    // showing the old engine are caught. The bypass is simply the opposite of the current one, and
    // the rate mode is checked by the assertion below.
    Loudness other;
    other.setFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, false, 0.75f);
    other.setInt (PLUGIN_PARAM_INT_RATE_MODE, 2, false);
    other.setBool (PLUGIN_PARAM_BOOL_BYPASS, ! engine().getBool (PLUGIN_PARAM_BOOL_BYPASS), false);
    const bool otherBypass = other.getBool (PLUGIN_PARAM_BOOL_BYPASS);
    ASSERT_NE (engine().getInt (PLUGIN_PARAM_INT_RATE_MODE), 2);

    // What binding a clip's engine does: the set changes, then the host parameters follow it.
    auto own = processor.getInterfaces();
    auto next = own;
    next.engine = &other;
    // The look-and-feel manager belongs to the engine, so the two are exchanged together.
    next.lookAndFeelManager = &other.getLookAndFeelManager();
    processor.setInterfaces (next);
    manager.setInterfaces (next);
    processor.syncHostParametersGuarded ({});
    // Lets messages queued by the change run before the controls are read.
    dispatch (20);

    EXPECT_NEAR (controls.getSlider (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH)->getValue(), 0.75, 1.0e-6);
    EXPECT_EQ (controls.getComboBox (PLUGIN_PARAM_INT_RATE_MODE)->getSelectedItemIndex(), 2);
    EXPECT_EQ (controls.getButton (PLUGIN_PARAM_BOOL_BYPASS)->getToggleState(), otherBypass);

    // The control set hears the new engine only.
    controls.heard = 0;
    // The engine that was left is changed first: the count staying at 0 shows that the control set
    // no longer listens to it.
    processor.getLoudnessDefault().setFloat (PLUGIN_PARAM_FLOAT_EQ_WEIGHT, false, 0.3f);
    EXPECT_EQ (controls.heard, 0);
    other.setFloat (PLUGIN_PARAM_FLOAT_EQ_WEIGHT, false, 0.3f);
    EXPECT_EQ (controls.heard, 1);

    // Registered twice, it leaves with one unregistration.
    controls.registerParamsListener();
    other.setBool (PLUGIN_PARAM_BOOL_SHOW_STATS, ! other.getBool (PLUGIN_PARAM_BOOL_SHOW_STATS), false);
    // The change is heard twice because of the second registration: 1 plus 2 makes 3.
    EXPECT_EQ (controls.heard, 3);
    // Takes out both registrations at once, so the next change leaves the count at 3.
    controls.unregisterParamsListener();
    other.setBool (PLUGIN_PARAM_BOOL_SHOW_STATS, ! other.getBool (PLUGIN_PARAM_BOOL_SHOW_STATS), false);
    EXPECT_EQ (controls.heard, 3);
    // Registered once more, so that the swap back has a listener to move away from this engine.
    controls.registerParamsListener();

    processor.setInterfaces (own);
    // Besides being the step under test, this takes the controls off the local engine, which is
    // destroyed before the fixture.
    manager.setInterfaces (own);
    other.setFloat (PLUGIN_PARAM_FLOAT_EQ_WEIGHT, false, 0.6f);
    EXPECT_EQ (controls.heard, 3);

    // A set without an engine joins nothing, and leaves nothing behind when the engine returns.
    auto none = own;
    none.engine = nullptr;
    manager.setInterfaces (none);
    manager.setInterfaces (own);
    engine().setFloat (PLUGIN_PARAM_FLOAT_EQ_WEIGHT, false, 0.9f);
    // Exactly one more: the listener came back with the engine, and the step through the empty set
    // did not register it twice.
    EXPECT_EQ (controls.heard, 4);
}

TEST_F (BoundControls, TheVelocitySettingReachesTheKnobsAlone)
{
    auto& plainRotary = *controls.getSlider (PLUGIN_PARAM_FLOAT_KNEE);
    // This style still counts as rotary but is not the horizontal and vertical drag that the knobs
    // are built with, so it tells a choice by style from a choice by isRotary.
    plainRotary.setSliderStyle (juce::Slider::Rotary);
    // Off follows on and on follows off, so both directions of the switch are covered. The setting
    // is restored at the end of each pass.
    for (const bool on : { true, false, true })
    {
        const VelocitySetting velocity (on);
        // Given the opposite of the setting beforehand, so that an unwanted change by
        // applyVelocityMode would show.
        plainRotary.setVelocityBasedMode (! on);
        controls.applyVelocityMode();
        EXPECT_EQ (controls.getSlider (PLUGIN_PARAM_FLOAT_ATTACK)->getVelocityBasedMode(), on);
        EXPECT_FALSE (controls.getSlider (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD)->getVelocityBasedMode());
        EXPECT_EQ (plainRotary.getVelocityBasedMode(), ! on) << "another rotary drag is left alone";
    }
}

TEST_F (BoundControls, TheLookaheadSliderReturnsToTheCurrentValueOnADoubleClick)
{
    auto& lookahead = *controls.getSlider (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2);
    engine().setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, 1.5f);
    // The slider stores a fixed return value, so this call has to follow the change of the
    // engine's value.
    controls.setLookaheadDoubleClickValue();
    EXPECT_TRUE (lookahead.isDoubleClickReturnEnabled());
    // Compared with the engine's value and not with 1.5, so the check holds whatever precision the
    // engine stores.
    EXPECT_NEAR (lookahead.getDoubleClickReturnValue(), engine().getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2), 1.0e-6);
}

// The compression ratio shows and reads "x:1", the expansion ratio "1:x", also once the sliders
// are attached to the host parameters (whose own texts the attachment would give them).
TEST_F (BoundControls, TheRatioSlidersShowAndReadRatios)
{
    auto* compress = controls.getSlider (PLUGIN_PARAM_FLOAT_RATIO_COMPRESS);
    auto* expand = controls.getSlider (PLUGIN_PARAM_FLOAT_RATIO_EXPAND);
    ASSERT_NE (compress, nullptr);
    ASSERT_NE (expand, nullptr);

    // Only the beginning is compared, which leaves room for text after the ratio.
    EXPECT_TRUE (compress->getTextFromValue (4.0).startsWith ("4.00:1"));
    EXPECT_EQ (compress->getValueFromText ("3:1"), 3.0);
    // A plain number without a colon is accepted as the ratio too.
    EXPECT_EQ (compress->getValueFromText ("2.5"), 2.5);
    EXPECT_TRUE (expand->getTextFromValue (4.0).startsWith ("1:4.00"));
    // The varying part stands after the colon here. Reading the leading number, as for the
    // compression ratio, would give 1 for this text.
    EXPECT_EQ (expand->getValueFromText ("1:8"), 8.0);
}
