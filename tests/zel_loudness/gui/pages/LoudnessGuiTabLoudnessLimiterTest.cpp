// The Loudness and Limiter pages on a real editor, processor and engine: the adaptive and limiter
// rows' states and units, the limiter's link buttons and its initial tab, the attack, release and
// gate columns, the loudness-window buttons with their popup slider, and the look-ahead slider.
// Pictures of both pages in a 1024 x 576 window are kept for review.

#include "gui/editor/LoudnessGuiStandard.h"

#include "dsp/MeasurementType.h"
#include "engine/Loudness.h"
#include "gui/PluginIconGlyphs.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "util/PluginHostKind.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include "ReviewImages.h"
#include "MessageDispatch.h"

#include <gtest/gtest.h>

namespace
{
using State = LoudnessOptimizationState;

// GoogleTest builds a fresh fixture for each test, so every test starts with its own processor,
// engine and editor, and parameters set in one test can't reach the next. The standalone setting
// is the exception: it lives outside the fixture, so the constructor turns it on and the
// destructor turns it off again.
struct LoudnessPagesFixture : testing::Test
{
    // The processor is a member, so it is already built when this body runs. The standalone
    // setting therefore takes effect after the processor's construction but before the editor's.
    LoudnessPagesFixture()
    {
        setPluginRunsStandalone (true);
        // 48 kHz and blocks of 512 samples hold for every test here. The look-ahead test relies on
        // the rate when it checks a budget given in milliseconds as a count of samples.
        processor.prepareToPlay (48000.0, 512);
        // createEditor() hands over ownership through the base class pointer. The cast is
        // unchecked, so it holds only as long as this processor creates a
        // LoudnessAudioProcessorEditor.
        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        // A borrowed pointer into the editor's GUI: it is valid only while the editor lives, and
        // nothing may use it after the reset in the destructor.
        gui = &editor->getGui()->getStandard();
    }

    ~LoudnessPagesFixture() override
    {
        // The editor goes first, while the processor it refers to is alive and the standalone
        // setting is still the one it was built under. Left to the members' own destruction, it
        // would outlive that setting.
        editor.reset();
        setPluginRunsStandalone (false);
    }

    Loudness& engine() { return *processor.getLoudness(); }
    // The pointer is dereferenced without a check, so the index has to be a parameter that has a
    // slider. The same goes for combo() and its combo boxes.
    juce::Slider& slider (int index) { return *gui->getComponents().getSlider (index); }
    juce::ComboBox& combo (int index) { return *gui->getComponents().getComboBox (index); }
    // A group that no page has made yet is created here rather than reported, so getting a
    // reference proves nothing. Tests have to follow up with placed() to learn whether the page
    // really shows it.
    juce::GroupComponent& group (const char* caption) { return gui->findOrCreateGroup (caption, ""); }
    // Three conditions at once: a direct child of the GUI, its own visible flag set, and an area
    // that isn't empty. It asks isVisible() and not isShowing(), so it also works when the editor
    // was never put on the desktop. A component inside a popup menu fails it, because its parent
    // is then the menu item.
    bool placed (juce::Component& c) { return c.getParentComponent() == gui && c.isVisible() && ! c.getBounds().isEmpty(); }

    // The page of the main strip's tab, refreshed.
    void showPage (int index)
    {
        // Index 0 is the page with the dynamics, 1 the loudness page and 2 the limiter page. The
        // ASSERT returns from this helper only: if the strip refuses the index, updatePages() is
        // skipped but the calling test carries on.
        gui->getMainStrip()->setCurrentTabIndex (index);
        ASSERT_EQ (gui->getMainPageIndex(), index);
        gui->updatePages();
    }

    // A row built on its own, laid out in a strip of the GUI.
    void layOut (juce::FlexBox& row) { gui->layoutPageRow (row, { 10.0f, 300.0f, 900.0f, 117.0f }); }

    juce::TextButton& linkButton (int kind, const char* which)
    {
        // The six per-type parameters lie next to each other, so kind (0 to 5) is an offset from
        // the momentary one. The name comes from the channel-link label for both families, and
        // only the identifier "channel" or "threshold" tells a type's two buttons apart.
        return gui->findOrCreateIconButton (boolParameterLabel (PLUGIN_PARAM_BOOL_CHANNEL_LINK_MOMENTARY + kind), "?", which);
    }
    // The limiter's overall link, which belongs to no type. Its empty identifier sets it apart
    // from the per-type "threshold" buttons.
    juce::TextButton& globalLinkButton() { return gui->findOrCreateIconButton ("Threshold link", "?", ""); }
    // All window buttons carry the same timer glyph as their name, so the identifier alone selects
    // one: "momentaryTimer" or "rmsTimer".
    juce::TextButton& windowButton (const char* identifier) { return gui->findOrCreateButton ("<timer>", identifier); }

    // Declared before the editor so that it is destroyed after it, since members go in reverse
    // order.
    LoudnessAudioProcessor processor { "ZELTest" };
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    LoudnessGuiStandard* gui = nullptr;
};
} // namespace

//==================================================================================================
// Rows

TEST_F (LoudnessPagesFixture, TheAdaptiveThresholdIsOffWithoutAnAdaptiveTypeAndReadsInTheTypesUnit)
{
    struct Case
    {
        int adaptiveType;
        int loudnessType;
        bool enabled;
        const char* suffix;
    };
    // Adaptive type 0 turns the slider off, yet the unit still follows the loudness type: the two
    // rows with type 0 expect " LUFS" on a disabled slider. Linked types read like their unlinked
    // ones, so linked true peak is in dBTP and linked peak in dBFS.
    const Case cases[] {
        { 0, LOUDNESS_TYPE_SHORT_TERM, false, " LUFS" },
        { 1, LOUDNESS_TYPE_SHORT_TERM, true, " LUFS" },
        { 2, LOUDNESS_TYPE_TRUE_PEAK, true, " dBTP" },
        { 1, LOUDNESS_TYPE_TRUE_PEAK_LINKED, true, " dBTP" },
        { 1, LOUDNESS_TYPE_RMS, true, " dBFS" },
        { 1, LOUDNESS_TYPE_PEAK_LINKED, true, " dBFS" },
        { 0, LOUDNESS_TYPE_INTEGRATED, false, " LUFS" },
    };
    // Fetched once and kept across the cases: building the row again updates this same slider
    // instead of replacing it.
    auto& threshold = slider (PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "adaptive " << c.adaptiveType << ", type " << c.loudnessType);
        engine().setIntChecked (PLUGIN_PARAM_INT_ADAPTIVE_TYPE, c.adaptiveType, false);
        engine().setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, c.loudnessType, false);
        // The returned row is ignored. Building it is what sets the slider's state and suffix, and
        // without this call the slider would still show the previous case.
        gui->getRowAdaptiveThreshold();
        EXPECT_EQ (threshold.isEnabled(), c.enabled);
        EXPECT_EQ (threshold.getTextValueSuffix(), c.suffix);
    }
}

// The mode decides both whether the limiter's controls are on and which unit they read in, and the
// threshold link then takes the ceiling away. Each case sets both inputs, so no case depends on
// the one before it.
TEST_F (LoudnessPagesFixture, TheLimiterModeSetsTheLimiterRowsStatesAndUnits)
{
    struct Case
    {
        int mode;
        bool thresholdLink;
        bool slidersOn;
        bool ceilingOn;
        bool buttonOn;
        const char* unit;
    };
    // In mode 0 everything is off, whatever the link says. In modes 1 and 2 the link disables the
    // ceiling alone, while threshold, look-ahead and the button stay on. Only mode 2 reads in
    // dBFS; the off state keeps the dBTP of mode 1.
    const Case cases[] {
        { 0, false, false, false, false, " dBTP" },
        { 0, true, false, false, false, " dBTP" },
        { 1, false, true, true, true, " dBTP" },
        { 1, true, true, false, true, " dBTP" },
        { 2, false, true, true, true, " dBFS" },
        { 2, true, true, false, true, " dBFS" },
    };
    auto& threshold = slider (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD);
    auto& lookahead = slider (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS);
    auto& ceiling = slider (PLUGIN_PARAM_FLOAT_LIMITER_CEILING);
    auto& button = globalLinkButton();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", link " << c.thresholdLink);
        engine().setIntChecked (PLUGIN_PARAM_INT_LIMITER_MODE, c.mode, false);
        engine().setThresholdLink (c.thresholdLink);
        // Called for its effect on the sliders and the button. The engine's setters alone are not
        // expected to refresh them.
        gui->getRowsLimiter();
        EXPECT_EQ (threshold.isEnabled(), c.slidersOn);
        EXPECT_EQ (lookahead.isEnabled(), c.slidersOn);
        EXPECT_EQ (ceiling.isEnabled(), c.ceilingOn);
        EXPECT_EQ (button.isEnabled(), c.buttonOn);
        // The glyph follows the link even where the button is disabled: mode 0 with the link on
        // still has to show the linked glyph.
        EXPECT_EQ (button.getButtonText(), getIconGlyph (c.thresholdLink ? "<sync>" : "<sync_disabled>"));
        EXPECT_EQ (threshold.getTextValueSuffix(), c.unit);
        EXPECT_EQ (ceiling.getTextValueSuffix(), c.unit);
        EXPECT_EQ (lookahead.getTextValueSuffix(), " ms");
    }
}

//==================================================================================================
// The limiter's link buttons and initial tab

TEST_F (LoudnessPagesFixture, TheLimiterTabStartsAtTheLastEnabledTypeInStripOrder)
{
    // This is the order of the list, not of the strip. Integrated stands last here but has
    // position 0 in the strip, so an expected tab can't be read off this array.
    const int enables[] { PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY, PLUGIN_PARAM_BOOL_ENABLE_SHORT_TERM, PLUGIN_PARAM_BOOL_ENABLE_RMS,
                          PLUGIN_PARAM_BOOL_ENABLE_TRUE_PEAK, PLUGIN_PARAM_BOOL_ENABLE_PEAK, PLUGIN_PARAM_BOOL_ENABLE_INTEGRATED };
    struct Case
    {
        const char* name;
        std::vector<int> enabled;
        int expected;
    };
    // The expected tab is the highest strip position among the enabled types. Momentary is at 2
    // and integrated at 0, so the pair gives 2; RMS with short term gives 3, the higher of their
    // two positions. With nothing enabled there is no position to take and the seeded 4 stays.
    const Case cases[] {
        { "none keeps the index", {}, 4 },
        { "all six", { enables, enables + 6 }, 5 },
        { "momentary after integrated", { PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY, PLUGIN_PARAM_BOOL_ENABLE_INTEGRATED }, 2 },
        { "integrated alone", { PLUGIN_PARAM_BOOL_ENABLE_INTEGRATED }, 0 },
        { "RMS and short term", { PLUGIN_PARAM_BOOL_ENABLE_RMS, PLUGIN_PARAM_BOOL_ENABLE_SHORT_TERM }, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All six switches are written in each case, the absent ones as false, so nothing enabled
        // by an earlier case remains.
        for (const int index : enables)
            engine().setBoolChecked (index, std::find (c.enabled.begin(), c.enabled.end(), index) != c.enabled.end(), false);
        // A copy of the GUI's indices, where [0] is the limiter's tab and [1] the gate strip's.
        // Seeding [0] with 4, which no other case expects, makes a setup that changes nothing fail
        // in every case but the empty one. The copy also keeps the old [1] for the comparison
        // below.
        auto indices = gui->getTabIndices();
        indices[0] = 4;
        gui->setTabIndices (indices);

        gui->setupPageLimiting();
        EXPECT_EQ (gui->getTabIndices()[0], c.expected);
        EXPECT_EQ (gui->getTabIndices()[1], indices[1]);
    }
}

// Twelve clicks in all, one per type in each of the two families. After each, all twelve per-type
// parameters and the overall link are compared with a snapshot taken just before, so a button
// wired to a neighbour's parameter or to the other family shows up.
TEST_F (LoudnessPagesFixture, AClickOnAPerTypeLinkFlipsExactlyThatTypesParameter)
{
    for (const auto& [which, first] : { std::pair { "channel", PLUGIN_PARAM_BOOL_CHANNEL_LINK_MOMENTARY },
                                        std::pair { "threshold", PLUGIN_PARAM_BOOL_THRESHOLD_LINK_MOMENTARY } })
        for (int kind = 0; kind < 6; ++kind)
        {
            SCOPED_TRACE (testing::Message() << which << " link of kind " << kind);
            // Row 0 holds the channel links and row 1 the threshold links. The snapshot is taken
            // anew for each click because the earlier clicks have left their parameters flipped.
            bool before[2][6];
            for (int k = 0; k < 6; ++k)
            {
                before[0][k] = engine().getBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK_MOMENTARY + k);
                before[1][k] = engine().getBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK_MOMENTARY + k);
            }
            const bool globalBefore = engine().getThresholdLink();

            auto& button = linkButton (kind, which);
            EXPECT_EQ (button.getTooltip(), boolParameterDescription (first + kind));
            // triggerClick() only posts the click to the message queue. Without the dispatch after
            // it, the parameters would be read before the button's handler had run.
            button.triggerClick();
            dispatch();

            for (int k = 0; k < 6; ++k)
            {
                const bool flipped = k == kind;
                const bool isChannel = first == PLUGIN_PARAM_BOOL_CHANNEL_LINK_MOMENTARY;
                // Here != works as an exclusive or: the old value is expected inverted where the
                // condition holds and unchanged elsewhere. For the channel link of kind 2, k = 2
                // compares with !before[0][2], while every other k, and the whole threshold row,
                // compares with the plain old value.
                EXPECT_EQ (engine().getBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK_MOMENTARY + k), before[0][k] != (flipped && isChannel)) << k;
                EXPECT_EQ (engine().getBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK_MOMENTARY + k), before[1][k] != (flipped && ! isChannel)) << k;
            }
            EXPECT_EQ (engine().getThresholdLink(), globalBefore);
        }

    // The tooltips say what each link does.
    EXPECT_EQ (linkButton (LOUDNESS_TYPE_SHORT_TERM, "channel").getTooltip(),
               "Channel-link (Short term). If enabled, short-term loudness will be linked across channels.");
    EXPECT_EQ (linkButton (LOUDNESS_TYPE_SHORT_TERM, "threshold").getTooltip(),
               "Threshold-link (Short term). If enabled, short-term loudness threshold+ceiling will be linked.");
    EXPECT_EQ (linkButton (LOUDNESS_TYPE_TRUE_PEAK, "channel").getTooltip(),
               "Channel-link (True peak). If enabled, true peak loudness will be linked across channels.");
    // Integrated is kind 5 among the per-type parameters, as the tooltip confirms, so the offset
    // is written as a number.
    EXPECT_EQ (linkButton (5, "threshold").getTooltip(),
               "Threshold-link (Integrated). If enabled, integrated loudness threshold+ceiling will be linked.");

    // A second click goes back, and the glyphs show the parameters once the setup runs again.
    engine().setChannelLinkFor (LOUDNESS_TYPE_RMS, true);
    // The two links of one type get opposite values, so a glyph taken from the wrong family would
    // be noticed.
    engine().setThresholdLinkFor (LOUDNESS_TYPE_RMS, false);
    gui->setupPageLimiting();
    EXPECT_EQ (linkButton (LOUDNESS_TYPE_RMS, "channel").getButtonText(), getIconGlyph ("<link>"));
    EXPECT_EQ (linkButton (LOUDNESS_TYPE_RMS, "threshold").getButtonText(), getIconGlyph ("<sync_disabled>"));
    // The channel link was set to true above, so this click has to bring it to false.
    linkButton (LOUDNESS_TYPE_RMS, "channel").triggerClick();
    dispatch();
    EXPECT_FALSE (engine().getChannelLinkFor (LOUDNESS_TYPE_RMS));
}

TEST_F (LoudnessPagesFixture, TheGlobalLinkButtonFlipsTheThresholdLink)
{
    auto& button = globalLinkButton();
    EXPECT_EQ (button.getTooltip(), "Threshold-link. If enabled, limiter threshold+ceiling will be linked.");
    // Only the peak type's own link is on. With this mixed pattern, a click that set, cleared or
    // flipped the per-type links as well would change at least one of them.
    for (int kind = 0; kind < 6; ++kind)
        engine().setThresholdLinkFor (kind, kind == LOUDNESS_TYPE_PEAK);
    // The start value is set explicitly in each round, so both directions are tried whatever the
    // round before left behind.
    for (const bool start : { false, true })
    {
        engine().setThresholdLink (start);
        button.triggerClick();
        dispatch();
        EXPECT_EQ (engine().getThresholdLink(), ! start);
        for (int kind = 0; kind < 6; ++kind)
            EXPECT_EQ (engine().getThresholdLinkFor (kind), kind == LOUDNESS_TYPE_PEAK) << kind;
    }
}

// No setup or page call comes first: the suffixes have to be right as soon as the editor is built.
// The threshold, ceiling and attack parameters each form a run of six, indexed by kind from the
// momentary one.
TEST_F (LoudnessPagesFixture, ThePerTypeSlidersReadInTheirTypesUnits)
{
    struct Case
    {
        int kind;
        const char* unit;
    };
    for (const auto& c : { Case { LOUDNESS_TYPE_MOMENTARY, " LUFS" }, Case { LOUDNESS_TYPE_SHORT_TERM, " LUFS" },
                           Case { 5, " LUFS" }, Case { LOUDNESS_TYPE_RMS, " dBFS" }, Case { LOUDNESS_TYPE_PEAK, " dBFS" },
                           Case { LOUDNESS_TYPE_TRUE_PEAK, " dBTP" } })
    {
        SCOPED_TRACE (c.kind);
        EXPECT_EQ (slider (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY + c.kind).getTextValueSuffix(), c.unit);
        EXPECT_EQ (slider (PLUGIN_PARAM_FLOAT_LIMITER_CEILING_MOMENTARY + c.kind).getTextValueSuffix(), c.unit);
        // The attack is a time, so its unit stays the same for every type while threshold and
        // ceiling change theirs.
        EXPECT_EQ (slider (PLUGIN_PARAM_FLOAT_LIMITER_ATTACK_MOMENTARY + c.kind).getTextValueSuffix(), " ms");
    }
}

//==================================================================================================
// Timing

TEST_F (LoudnessPagesFixture, TheAttackAndReleaseColumnsShowTheUnitsSliders)
{
    struct Case
    {
        bool attack;
        int unit;
        std::vector<int> shown;
        const char* suffix;
    };
    // Units 0, 1 and 3 show a time with its hold, in samples, milliseconds and percent. Unit 2 has
    // the BEATS_NUM and BEATS_DEN pair in their place, and neither carries a suffix.
    const Case cases[] {
        { true, 0, { PLUGIN_PARAM_FLOAT_ATTACK, PLUGIN_PARAM_FLOAT_ATTACK_HOLD }, " smp" },
        { true, 1, { PLUGIN_PARAM_FLOAT_ATTACK_MS, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_MS }, " ms" },
        { true, 2, { PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM, PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN }, "" },
        { true, 3, { PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT }, "%" },
        { false, 1, { PLUGIN_PARAM_FLOAT_RELEASE_MS, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_MS }, " ms" },
        { false, 3, { PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT }, "%" },
    };
    const int candidates[] { PLUGIN_PARAM_FLOAT_ATTACK, PLUGIN_PARAM_FLOAT_ATTACK_HOLD, PLUGIN_PARAM_FLOAT_ATTACK_MS,
                             PLUGIN_PARAM_FLOAT_ATTACK_HOLD_MS, PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM, PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN,
                             PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT,
                             PLUGIN_PARAM_FLOAT_RELEASE_MS, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_MS,
                             PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.attack ? "attack" : "release") << " unit " << c.unit);
        const int unitIndex = c.attack ? PLUGIN_PARAM_INT_ATTACK_UNITS : PLUGIN_PARAM_INT_RELEASE_UNITS;
        engine().setIntChecked (unitIndex, c.unit, false);
        // Clearing every candidate's area means that any area found afterwards was given by this
        // case's layout. Sliders placed by the case before would otherwise fail the last check.
        for (const int index : candidates)
            slider (index).setBounds ({});

        // The second argument chooses the dynamics' own columns when false and the gate's when
        // true. The column is built after the unit is stored, since the unit decides which sliders
        // go into it.
        auto& column = gui->getRowAttackRelease (c.attack, false);
        layOut (column);

        // The unit selector on top, the unit's two sliders side by side below it, 4 px apart.
        auto& units = combo (unitIndex);
        EXPECT_TRUE (placed (units));
        EXPECT_EQ (units.getHeight(), 22);
        auto& first = slider (c.shown[0]);
        auto& second = slider (c.shown[1]);
        EXPECT_TRUE (placed (first));
        EXPECT_TRUE (placed (second));
        // No gap between selector and sliders, unlike the 4 px between the sliders themselves.
        EXPECT_EQ (first.getY(), units.getBottom());
        EXPECT_EQ (second.getX(), first.getRight() + 4);
        // layOut() gives the row a strip from y = 300 with a height of 117, so the sliders have to
        // reach its bottom edge at 417. Under a 22 px selector at the top they run from 322, which
        // makes them 95 px high.
        EXPECT_EQ (first.getBottom(), 300 + 117);
        EXPECT_EQ (first.getTextValueSuffix(), c.suffix);
        EXPECT_EQ (second.getTextValueSuffix(), c.suffix);
        for (const int index : candidates)
            if (index != c.shown[0] && index != c.shown[1])
                EXPECT_TRUE (slider (index).getBounds().isEmpty()) << index;
    }
}

TEST_F (LoudnessPagesFixture, TheGateColumnsTimeAndHoldFollowTheGateMode)
{
    for (const bool attack : { true, false })
        for (const auto& [mode, on] : { std::pair { 0, false }, { 1, true }, { 2, true }, { 0, false } })
        {
            SCOPED_TRACE (testing::Message() << (attack ? "attack" : "release") << " mode " << mode);
            const int modeIndex = attack ? PLUGIN_PARAM_INT_GATE_ATTACK_MODE : PLUGIN_PARAM_INT_GATE_RELEASE_MODE;
            // The store holds modes 0 to 2 only; 0 after 2 shows the sliders go off again.
            engine().setIntChecked (modeIndex, mode, false);
            // Confirms that the engine took the mode as given. If it had been clamped, the
            // expectations below would be about another mode.
            ASSERT_EQ (engine().getInt (modeIndex), mode);
            layOut (gui->getRowAttackRelease (attack, true));

            EXPECT_TRUE (placed (combo (modeIndex)));
            // In mode 0 the two sliders are disabled but not hidden: they have to stay placed and
            // keep their unit, so the column doesn't change its shape with the mode.
            for (const int index : { attack ? PLUGIN_PARAM_FLOAT_GATE_ATTACK_MS : PLUGIN_PARAM_FLOAT_GATE_RELEASE_MS,
                                     attack ? PLUGIN_PARAM_FLOAT_GATE_ATTACK_HOLD_MS : PLUGIN_PARAM_FLOAT_GATE_RELEASE_HOLD_MS })
            {
                EXPECT_TRUE (placed (slider (index))) << index;
                EXPECT_EQ (slider (index).isEnabled(), on) << index;
                EXPECT_EQ (slider (index).getTextValueSuffix(), " ms") << index;
            }
        }
}

// Both conditions are needed: of the ten combinations of state and flag, only state 0 with enabled
// true gives an active button. The row's two items are the same in all of them, so the button's
// state never moves its neighbours.
TEST_F (LoudnessPagesFixture, AWindowButtonIsEnabledOnlyWhenTheCallerAllowsItAndTheEngineIsIdle)
{
    for (const int state : { 0, 1, 3, 4, 5 })
        for (const bool enabled : { true, false })
            for (const auto& [kind, identifier] : { std::pair { 0, "momentaryTimer" }, { 1, "rmsTimer" }, { 2, "rmsTimer" } })
            {
                SCOPED_TRACE (testing::Message() << "state " << state << ", enabled " << enabled << ", kind " << kind);
                engine().setOptimizationState (state);
                // A new row for each call, because setupWindowDuration() appends to the row it is
                // given and the count of two items holds only from an empty start.
                juce::FlexBox row;
                gui->setupWindowDuration (row, kind, enabled, false);
                auto& button = windowButton (identifier);
                EXPECT_EQ (button.isEnabled(), enabled && state == 0);
                ASSERT_EQ (row.items.size(), 2);
                EXPECT_EQ (row.items[0].width, 5.0f);
                EXPECT_EQ (row.items[1].associatedComponent, &button);
                EXPECT_EQ (row.items[1].width, 60.0f);
            }
    // Back to idle, so the last state of the loop isn't carried into the checks below.
    engine().setOptimizationState (0);

    // Short term and RMS share a button; the row built last owns its tooltip.
    juce::FlexBox row;
    // Kind 1 is short term and kind 2 is RMS. Both calls append to the same row, which doesn't
    // matter here as only the button's tooltip is read.
    gui->setupWindowDuration (row, 1, true, false);
    EXPECT_EQ (windowButton ("rmsTimer").getTooltip(), "Set short-term window duration");
    gui->setupWindowDuration (row, 2, true, false);
    EXPECT_EQ (windowButton ("rmsTimer").getTooltip(), "Set RMS window duration");
    EXPECT_EQ (windowButton ("momentaryTimer").getButtonText(), getIconGlyph ("<timer>"));

    // Kinds without a window keep the space only when asked to.
    for (const int kind : { 3, 5 })
    {
        // The kept space is 65 px, the 5 px gap and 60 px button of a kind that has a window, so
        // what follows in the row stays aligned. The second item then has no component. Without
        // the flag nothing is added at all.
        juce::FlexBox kept, dropped;
        gui->setupWindowDuration (kept, kind, true, true);
        gui->setupWindowDuration (dropped, kind, true, false);
        ASSERT_EQ (kept.items.size(), 2);
        EXPECT_EQ (kept.items[0].width + kept.items[1].width, 65.0f);
        EXPECT_EQ (kept.items[1].associatedComponent, nullptr);
        EXPECT_TRUE (dropped.items.isEmpty());
    }
}

// Covers the whole path from the button through the menu and its slider to the engine. The
// loudness type picks the window: short term and RMS open from the same button but have to reach
// different parameters.
TEST_F (LoudnessPagesFixture, MovingThePopupsSliderWritesTheWindowParameter)
{
    struct Case
    {
        int loudnessType;
        const char* identifier;
        int parameter;
        float value;
    };
    for (const auto& c : { Case { LOUDNESS_TYPE_MOMENTARY, "momentaryTimer", PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS, 250.0f },
                           Case { LOUDNESS_TYPE_RMS, "rmsTimer", PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, 600.0f },
                           Case { LOUDNESS_TYPE_SHORT_TERM, "rmsTimer", PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS, 2000.0f } })
    {
        SCOPED_TRACE (c.identifier);
        // Set before the page is shown, because refreshing the page is what ties the button to the
        // type's window.
        engine().setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, c.loudnessType, false);
        showPage (1);
        auto& button = windowButton (c.identifier);
        ASSERT_TRUE (placed (button));
        ASSERT_TRUE (button.isEnabled());

        auto& s = slider (c.parameter);
        button.triggerClick();

        // The slider and its caption sit in the menu, the slider reading in milliseconds.
        ASSERT_TRUE (dispatchUntil ([&] { return s.getParentComponent() != nullptr; }));
        EXPECT_NE (s.getParentComponent(), gui);
        auto& caption = gui->getLabel (floatParameterLabel (c.parameter), "");
        EXPECT_NE (s.findParentComponentOfClass<juce::PopupMenu::CustomComponent>(), nullptr);
        EXPECT_NE (caption.findParentComponentOfClass<juce::PopupMenu::CustomComponent>(), nullptr);
        EXPECT_EQ (s.getTextValueSuffix(), " ms");

        const auto range = s.getRange();
        // The wanted value is held within the slider's own range, so the comparison below isn't
        // thrown off by the slider limiting it. The 250 ms momentary window stays 250 if the range
        // contains it and becomes the nearer end if not.
        const double target = juce::jlimit (range.getStart(), range.getEnd(), static_cast<double> (c.value));
        s.setValue (target, juce::sendNotificationSync);
        dispatch();
        // The slider may snap the value to its step, so the result can differ by up to one
        // interval. The extra 0.001 allows for the engine's float.
        EXPECT_NEAR (engine().getFloat (c.parameter), target, s.getInterval() + 1.0e-3);

        // Dismissed, the parameter keeps the slider's last value.
        juce::PopupMenu::dismissAllActiveMenus();
        // Menus close through the message loop, so the loop has to run before the value is read
        // again and before the next case opens its own menu.
        dispatch (100);
        EXPECT_NEAR (engine().getFloat (c.parameter), target, s.getInterval() + 1.0e-3);
    }
}

// The slider is on only when the mode is set and the budget isn't zero; the four cases are the
// full truth table. The range follows the budget alone, even while the slider is off.
TEST_F (LoudnessPagesFixture, TheLookaheadSliderNeedsAModeAndABudget)
{
    auto& lookahead = slider (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2);
    const auto* parameter = processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2);
    ASSERT_NE (parameter, nullptr);

    // Unit 1 makes the engine take its budget from the millisecond parameter that the cases write.
    engine().setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 1, false);
    for (const auto& [mode, budgetMs, on] : { std::tuple { 1, 50.0f, true }, { 0, 50.0f, false }, { 1, 0.0f, false }, { 0, 0.0f, false } })
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode << ", budget " << budgetMs);
        engine().setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, mode, false);
        engine().setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, budgetMs);
        // A precondition for the case, not the result under test: 50 ms at 48 kHz is 2400 samples,
        // and 0 ms has to come out as no budget.
        ASSERT_EQ (engine().getLookaheadBudgetSamples() != 0, budgetMs > 0.0f);
        // A deliberately wrong suffix, so that the " ms" below can only come from
        // updateLookaheadSlider().
        lookahead.setTextValueSuffix ("x");
        gui->updateLookaheadSlider();
        EXPECT_EQ (lookahead.isEnabled(), on);
        EXPECT_EQ (lookahead.getTextValueSuffix(), " ms");
        // The budget bounds the slider through the engine's range; the host's stays declared.
        float low = 0.0f, high = 0.0f, step = 0.0f;
        ASSERT_TRUE (engine().getFloatRange (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, low, high, step));
        EXPECT_EQ (lookahead.getMinimum(), static_cast<double> (low));
        EXPECT_EQ (lookahead.getMaximum(), static_cast<double> (high));
        // The upper end is the budget, but at least one step of the host's range. A budget of 50
        // ms gives 50; a budget of 0 gives one interval, which keeps the range from collapsing to
        // nothing.
        EXPECT_NEAR (high, std::max (budgetMs, parameter->getNormalisableRange().interval), 1.0e-3);
        EXPECT_NEAR (lookahead.getValue(), parameter->get(), 1.0e-3);
    }
}

//==================================================================================================
// The pages in a window

TEST_F (LoudnessPagesFixture, TheLoudnessPageShowsTheTypeRowAndTheAdaptiveRows)
{
    // The popup check below asks isShowing(), which needs a real window on a desktop. Without a
    // display the test is skipped rather than failed.
    if (! hasDisplay())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    editor->addToDesktop (0);
    editor->setVisible (true);
    // The exact widths and the pictures assume this window size, so a different one stops the test
    // here.
    ASSERT_EQ (editor->getWidth(), 1024);
    engine().setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_SHORT_TERM, false);
    // The type is set first, so the refreshed page already has the short-term window button that
    // the type row expects.
    showPage (1);
    dispatch (200);
    EXPECT_EQ (gui->getLayoutCode(), LoudnessGuiTab::layoutLoudness);

    auto& window = group ("Loudness window");
    auto& adaptive = group ("Adaptive window");
    EXPECT_TRUE (placed (window));
    EXPECT_TRUE (placed (adaptive));
    EXPECT_GE (window.getHeight(), 52);
    EXPECT_GE (adaptive.getHeight(), 78);
    EXPECT_GE (adaptive.getY(), window.getBottom());

    // The type row: type box, contour, link and the window button, left to right in their box.
    auto* type = gui->getLoudnessTypeCombo();
    auto& contour = combo (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2);
    auto* link = gui->getChannelLinkButton();
    auto& timer = windowButton ("rmsTimer");
    juce::Component* typeRow[] { type, &contour, link, &timer };
    for (size_t i = 0; i < std::size (typeRow); ++i)
    {
        EXPECT_TRUE (placed (*typeRow[i])) << i;
        EXPECT_TRUE (window.getBounds().contains (typeRow[i]->getBounds())) << i;
        // The same 5 px gap stands between all four, including the one that setupWindowDuration()
        // puts before its button.
        if (i > 0)
            EXPECT_EQ (typeRow[i]->getX(), typeRow[i - 1]->getRight() + 5) << i;
    }
    EXPECT_EQ (timer.getWidth(), 60);
    EXPECT_EQ (timer.getTooltip(), "Set short-term window duration");

    // "General" over "Threshold", both in the adaptive box.
    auto& general = gui->getLabel ("General", "adaptive");
    auto& thresholdCaption = gui->getLabel ("Threshold", "adaptive");
    auto& adaptiveType = combo (PLUGIN_PARAM_INT_ADAPTIVE_TYPE);
    auto& threshold = slider (PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD);
    // The casts give the list one element type, which a braced list in a range-based for needs.
    for (juce::Component* c : { static_cast<juce::Component*> (&general), static_cast<juce::Component*> (&thresholdCaption),
                                static_cast<juce::Component*> (gui->getComponents().getButton (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP)),
                                static_cast<juce::Component*> (gui->getComponents().getButton (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES)),
                                static_cast<juce::Component*> (&adaptiveType), static_cast<juce::Component*> (&threshold) })
    {
        EXPECT_TRUE (placed (*c)) << c->getName();
        EXPECT_TRUE (adaptive.getBounds().contains (c->getBounds())) << c->getName() << " " << c->getBounds().toString();
    }
    EXPECT_EQ (general.getWidth(), 130);
    EXPECT_EQ (adaptiveType.getWidth(), 160);
    EXPECT_LT (general.getBottom(), thresholdCaption.getY());
    EXPECT_EQ (threshold.getX(), thresholdCaption.getRight() + 4);
    // The type box is 160 px wide and narrower than its row, so it is pushed to the right to end
    // flush with the slider below.
    EXPECT_EQ (adaptiveType.getRight(), threshold.getRight());

    const auto pictures = reviewImageFolder ("gui");
    pictures.createDirectory();
    auto* root = editor->getGui();
    EXPECT_TRUE (writePng (root->createComponentSnapshot (root->getLocalBounds(), true, 1.0f), pictures.getChildFile ("loudness-page.png")));

    // The window's popup opens at its button, inside the editor.
    // Looked at at once: the display's own mouse events may close the menu soon after.
    timer.onClick();
    auto& popupSlider = slider (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS);
    ASSERT_TRUE (popupSlider.isShowing());
    // The slider lies in the menu and not in the GUI, so its area is first converted to the GUI's
    // coordinates. Comparing the raw bounds would mean nothing.
    const auto sliderArea = root->getLocalArea (&popupSlider, popupSlider.getLocalBounds());
    EXPECT_TRUE (root->getLocalBounds().contains (sliderArea)) << sliderArea.toString();
    EXPECT_EQ (popupSlider.getWidth(), 300);
    EXPECT_TRUE (writePng (root->createComponentSnapshot (root->getLocalBounds(), true, 1.0f),
                           pictures.getChildFile ("loudness-window-popup.png")));
    juce::PopupMenu::dismissAllActiveMenus();
    dispatch (100);

    // An analysis holds the window back.
    engine().setOptimizationState (State::OPTIMIZATION_STATE_ANALYZED);
    // The button's state is worked out when the page is refreshed, so changing the engine's state
    // alone isn't enough.
    gui->updatePages();
    EXPECT_FALSE (timer.isEnabled());
    engine().setOptimizationState (State::OPTIMIZATION_STATE_IDLE);
}

// The rows form three columns: captions 130 px wide, sliders sharing their left and right edges,
// and a 250 px column with the mode box beside the first row and the link button beside the
// second.
TEST_F (LoudnessPagesFixture, TheLimiterPageAlignsItsThreeRows)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    editor->addToDesktop (0);
    editor->setVisible (true);
    engine().setIntChecked (PLUGIN_PARAM_INT_LIMITER_MODE, 1, false);
    showPage (2);
    dispatch (200);
    EXPECT_EQ (gui->getLayoutCode(), LoudnessGuiTab::layoutLimiter);

    auto& box = group ("Limiter");
    EXPECT_TRUE (placed (box));
    EXPECT_GE (box.getHeight(), 117);

    auto& mode = combo (PLUGIN_PARAM_INT_LIMITER_MODE);
    auto& button = globalLinkButton();
    // In order from top to bottom, since the loop checks each slider against the one before it.
    const int sliders[] { PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, PLUGIN_PARAM_FLOAT_LIMITER_CEILING, PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS };
    for (size_t i = 0; i < 3; ++i)
    {
        auto& s = slider (sliders[i]);
        auto& caption = gui->getLabel (floatParameterLabel (sliders[i]), "");
        SCOPED_TRACE (caption.getText().toStdString());
        // Written out because the label is looked up by the parameter's own name: comparing it
        // with that name again could never fail.
        const char* captions[] { "Limiter threshold", "Limiter ceiling", "Limiter look-ahead" };
        EXPECT_EQ (caption.getText(), captions[i]);
        EXPECT_TRUE (placed (s));
        EXPECT_TRUE (placed (caption));
        EXPECT_TRUE (box.getBounds().contains (s.getBounds())) << s.getBounds().toString();
        EXPECT_EQ (caption.getWidth(), 130);
        EXPECT_EQ (s.getX(), slider (sliders[0]).getX());
        EXPECT_EQ (s.getRight(), slider (sliders[0]).getRight());
        EXPECT_EQ (s.getHeight(), 22);
        // With 22 px rows and 4 px gaps the tops are 26 px apart, so if the first slider starts at
        // y, the others start at y + 26 and y + 52.
        if (i > 0)
            EXPECT_EQ (s.getY(), slider (sliders[i - 1]).getBottom() + 4);
        else
            EXPECT_GE (s.getY(), box.getY() + 16);   // below the box's title
    }
    for (auto* third : { static_cast<juce::Component*> (&mode), static_cast<juce::Component*> (&button) })
    {
        EXPECT_TRUE (placed (*third));
        EXPECT_EQ (third->getWidth(), 250);
        EXPECT_EQ (third->getX(), slider (sliders[0]).getRight() + 4);
        EXPECT_TRUE (box.getBounds().contains (third->getBounds()));
    }
    EXPECT_EQ (mode.getY(), slider (sliders[0]).getY());
    EXPECT_EQ (button.getY(), slider (sliders[1]).getY());

    const auto pictures = reviewImageFolder ("gui");
    pictures.createDirectory();
    auto* root = editor->getGui();
    EXPECT_TRUE (writePng (root->createComponentSnapshot (root->getLocalBounds(), true, 1.0f), pictures.getChildFile ("limiter-page.png")));
}

// Runs without a window, since placed() doesn't need one. It goes through three layouts of one
// row: the dynamics' timing, the gate's timing in the same place, and the dynamics' timing again.
TEST_F (LoudnessPagesFixture, TheOptimizedDynamicsRowHoldsTheAttackAndReleaseColumns)
{
    // Unit 1 on both sides brings out the millisecond sliders, which are the ones looked for
    // below.
    engine().setIntChecked (PLUGIN_PARAM_INT_ATTACK_UNITS, 1, false);
    engine().setIntChecked (PLUGIN_PARAM_INT_RELEASE_UNITS, 1, false);
    // Has to come before the page is shown, as the refresh chooses the rows by the engine's state.
    engine().setOptimizationState (State::OPTIMIZATION_STATE_OPTIMIZED);
    showPage (0);

    auto& dynamics = group ("Dynamics");
    ASSERT_TRUE (placed (dynamics));
    auto& attackUnits = combo (PLUGIN_PARAM_INT_ATTACK_UNITS);
    auto& releaseUnits = combo (PLUGIN_PARAM_INT_RELEASE_UNITS);
    auto& rateMode = combo (PLUGIN_PARAM_INT_RATE_MODE);
    for (auto* c : { static_cast<juce::Component*> (&attackUnits), static_cast<juce::Component*> (&releaseUnits),
                     static_cast<juce::Component*> (&slider (PLUGIN_PARAM_FLOAT_ATTACK_MS)),
                     static_cast<juce::Component*> (&slider (PLUGIN_PARAM_FLOAT_RELEASE_HOLD_MS)) })
    {
        EXPECT_TRUE (placed (*c)) << c->getName();
        EXPECT_TRUE (dynamics.getBounds().contains (c->getBounds())) << c->getName();
    }
    // Attack, release, then the rates, each column as wide as the others with flex 2.
    EXPECT_LT (attackUnits.getRight(), releaseUnits.getX());
    EXPECT_LT (releaseUnits.getRight(), rateMode.getX());
    // One pixel of tolerance, because the flexible widths are rounded to whole pixels.
    EXPECT_NEAR (attackUnits.getWidth(), rateMode.getWidth(), 1);
    EXPECT_EQ (attackUnits.getY(), rateMode.getY());

    // With the gate strip on its first tab the gate's timing takes the columns' place.
    engine().setIntChecked (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 3, false);
    // Type 3 brings in the gate strip that the rest of the test needs. The ASSERT makes sure the
    // engine kept the value.
    ASSERT_EQ (engine().getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3), 3);
    auto indices = gui->getTabIndices();
    // Entry 1 is the gate strip's tab. The ASSERT below shows that setTabIndices() also moves the
    // strip itself, but the rows change only with the following updatePages().
    indices[1] = 0;
    gui->setTabIndices (indices);
    ASSERT_EQ (gui->getGateStrip()->getCurrentTabIndex(), 0);
    gui->updatePages();
    auto& gateAttack = combo (PLUGIN_PARAM_INT_GATE_ATTACK_MODE);
    auto& gateRelease = combo (PLUGIN_PARAM_INT_GATE_RELEASE_MODE);
    EXPECT_TRUE (placed (*gui->getGateStrip()));
    EXPECT_TRUE (placed (gateAttack));
    EXPECT_TRUE (placed (gateRelease));
    EXPECT_TRUE (placed (slider (PLUGIN_PARAM_FLOAT_GATE_RELEASE_HOLD_MS)));
    // The replaced selector has to be hidden and not merely left out of the layout, or it would
    // stay on screen under the gate's controls.
    EXPECT_FALSE (attackUnits.isVisible());
    EXPECT_GT (gateAttack.getX(), gui->getGateStrip()->getRight());
    EXPECT_LT (gateRelease.getRight(), rateMode.getX());

    // On its other tab the strip stays and the dynamics' own timing comes back.
    indices[1] = 1;
    // Only the tab changes here; the low-level type is still 3, which is why the strip is expected
    // to remain.
    gui->setTabIndices (indices);
    gui->updatePages();
    EXPECT_TRUE (placed (*gui->getGateStrip()));
    EXPECT_TRUE (placed (attackUnits));
    EXPECT_FALSE (gateAttack.isVisible());
    engine().setOptimizationState (State::OPTIMIZATION_STATE_IDLE);
}
