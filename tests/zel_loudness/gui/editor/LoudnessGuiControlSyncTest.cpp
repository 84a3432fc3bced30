// The control sync over a real processor, its control set and range panel: float sliders
// following (or keeping) their host ranges, the range panel's thumbs, the dependent controls
// that a bool enables, the rate mode's own path, colour changes re-colouring once per drain, and
// the drain handing over only the last value while a writer on another thread never waits.

#include "gui/editor/LoudnessGuiControlSync.h"

#include "engine/Loudness.h"
#include "engine/LoudnessInterfaceManager.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessGuiChangeMarks.h"
#include "gui/editor/LoudnessGuiComponents.h"
#include "gui/editor/LoudnessGuiRanges.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include "ProgressWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <set>
#include <vector>

namespace
{
// What the standard GUI's parameter listener does: every change marks its parameter.
struct MarkingListener : PluginParamsListener
{
    MarkingListener (Loudness& engineToUse, LoudnessGuiChangeMarks& marksToUse) : engine (engineToUse), marks (marksToUse)
    {
        engine.addListener (*this);
    }
    ~MarkingListener() override { engine.removeListener (*this); }

    void floatParameterChanged (int index, bool, float, float) override { marks.markFloat (index, engine.floatAffectsLatency (index)); }
    void intParameterChanged (int index, int, int, bool) override { marks.markInt (index); }
    void boolParameterChanged (int index, bool, bool, bool) override { marks.markBool (index); }

    Loudness& engine;
    LoudnessGuiChangeMarks& marks;
};

struct ControlSyncFixture : testing::Test
{
    ControlSyncFixture()
    {
        LoudnessInterfaceManager::Pointers pointers;
        pointers.engine = processor.getLoudness();
        pointers.lookAndFeelManager = &engine().getLookAndFeelManager();
        pointers.processor = &processor;
        manager = std::make_unique<LoudnessInterfaceManager> (pointers);
        manager->addObserver (&controls);
        manager->addObserver (&ranges);
        ranges.applyParameterRanges();
        controls.applyThemeAndValues();
    }

    ~ControlSyncFixture() override
    {
        manager->removeObserver (&ranges);
        manager->removeObserver (&controls);
    }

    Loudness& engine() { return *processor.getLoudness(); }

    std::vector<juce::Component*> disabledControls()
    {
        std::vector<juce::Component*> disabled;
        for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
            if (auto* s = controls.getSlider (i); s != nullptr && ! s->isEnabled())
                disabled.push_back (s);
        for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
            if (auto* c = controls.getComboBox (i); c != nullptr && ! c->isEnabled())
                disabled.push_back (c);
        return disabled;
    }

    LoudnessAudioProcessor processor;
    juce::Component parent;
    LoudnessGuiComponents controls { processor, &parent };
    LoudnessGuiRanges ranges { &parent };
    std::unique_ptr<LoudnessInterfaceManager> manager;

    int fullRefreshes = 0, pageRefreshes = 0;
    std::vector<int> rateModes;
    std::function<void (int)> onRateMode;
    LoudnessGuiControlSync sync { controls, ranges,
                                  { [this] { ++fullRefreshes; },
                                    [this] (int v)
                                    {
                                        rateModes.push_back (v);
                                        if (onRateMode)
                                            onRateMode (v);
                                    },
                                    [this] { ++pageRefreshes; } } };
};
} // namespace

TEST_F (ControlSyncFixture, FloatSlidersFollowTheirHostRangeUnlessItIsEmptyOrTheirOwn)
{
    struct Case
    {
        int index;
        float start, end, interval, value;
        double low, high; // the slider's bounds afterwards
        bool enabled;
    };
    const Case cases[] {
        // An empty host range shows one interval from its start, disabled.
        { PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, 5.0f, 5.0f, 0.5f, 5.0f, 5.0, 5.5, false },
        { PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, 5.0f, 5.005f, 0.5f, 5.0f, 5.0, 5.5, false },
        // Without an interval there is no span to show: the bounds stay those of the last sync.
        { PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, -40.0f, 0.0f, 0.1f, -20.0f, -40.0, 0.0, true },
        { PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, -3.0f, -3.0f, 0.0f, -3.0f, -40.0, 0.0, false },
        // A look-ahead float shows the engine's range, which follows the budget.
        { PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, -12.5f, 12.5f, 0.01f, 3.0f, -12.5, 12.5, true },
    };
    // A bound slider formats its text through the host parameter, which cannot map a value
    // within an empty range; these two stand unbound.
    for (const int index : { PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD })
        controls.setSlider (index, std::make_unique<juce::Slider>(), &parent);

    for (const auto& c : cases)
    {
        auto* parameter = processor.getHostFloatParameter (c.index);
        ASSERT_NE (parameter, nullptr) << floatParameterId (c.index);
        if (LoudnessAudioProcessor::followsLookaheadBudget (c.index))
        {
            processor.getLoudness()->setFloatRange (c.index, c.start, c.end, c.interval);
        }
        else
        {
            parameter->range.start = c.start;
            parameter->range.end = c.end;
            parameter->range.interval = c.interval;
        }
        auto& slider = *controls.getSlider (c.index);
        slider.setEnabled (true);

        sync.syncFloat (c.index, c.value);
        EXPECT_DOUBLE_EQ (slider.getMinimum(), c.low) << floatParameterId (c.index) << " " << c.start << ".." << c.end;
        EXPECT_DOUBLE_EQ (slider.getMaximum(), c.high) << floatParameterId (c.index) << " " << c.start << ".." << c.end;
        EXPECT_NEAR (slider.getValue(), c.value, 1.0e-6) << floatParameterId (c.index);
        EXPECT_EQ (slider.isEnabled(), c.enabled) << floatParameterId (c.index) << " " << c.start << ".." << c.end;

        // A disabled slider over one interval still paints.
        slider.setBounds (0, 0, 200, 24);
        EXPECT_TRUE (slider.createComponentSnapshot (slider.getLocalBounds()).isValid());
    }

    // The slider keeps snapping as the host range does: to a decimal step, exactly.
    auto& lookahead = *controls.getSlider (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2);
    lookahead.setValue (1.1049, juce::dontSendNotification);
    EXPECT_EQ (lookahead.getValue(), static_cast<double> (1.1f));

    // The true-gain sliders keep the range they were built with, even beside a host parameter
    // (the processor offers none; this one has an empty range).
    auto& trueGain = *controls.getSlider (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3);
    trueGain.setRange (-6.0, 6.0, 0.5);
    processor.addFloatParameter (engine(), PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3, false, false, 0.0f, 4.0f, 0.5f,
                                 std::numeric_limits<float>::infinity());
    ASSERT_NE (processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3), nullptr);
    processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3)->range.end = 0.0f;
    sync.syncFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3, 1.0f);
    EXPECT_DOUBLE_EQ (trueGain.getMinimum(), -6.0);
    EXPECT_DOUBLE_EQ (trueGain.getMaximum(), 6.0);
    EXPECT_TRUE (trueGain.isEnabled());

    EXPECT_EQ (fullRefreshes, 0);
    EXPECT_EQ (pageRefreshes, 0);
}

TEST_F (ControlSyncFixture, RangeParametersMoveTheThumbsOfTheActiveScaleOnly)
{
    auto& lufs = ranges.getSourceLufsSlider();
    auto& dbfs = ranges.getSourceDbfsSlider();
    lufs.setRange (-70.0, 0.0, 0.01);
    dbfs.setRange (-70.0, 6.0, 0.01);
    lufs.setMinAndMaxValues (-50.0, -10.0, juce::dontSendNotification);
    dbfs.setMinAndMaxValues (-50.0, 0.0, juce::dontSendNotification);

    engine().setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_TRUE_PEAK, false);
    sync.syncFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, -40.0f);
    sync.syncFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS, -30.0f);
    EXPECT_DOUBLE_EQ (lufs.getMinValue(), -50.0);
    EXPECT_DOUBLE_EQ (dbfs.getMinValue(), -30.0);

    // The type's own sync reloads the active scale from the engine's ranges (nothing analysed:
    // the whole meter range) and shows the type.
    sync.syncInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    EXPECT_DOUBLE_EQ (dbfs.getMinValue(), -70.0);
    EXPECT_DOUBLE_EQ (lufs.getMinValue(), -50.0);
    EXPECT_EQ (controls.getComboBox (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)->getSelectedItemIndex(), LOUDNESS_TYPE_TRUE_PEAK);
    EXPECT_EQ (pageRefreshes, 1);
}

TEST_F (ControlSyncFixture, ThemeColoursRecolourOnceAndRefreshTheWholeEditorOncePerDrain)
{
    LoudnessGuiChangeMarks marks;
    const MarkingListener listener (engine(), marks);
    auto& normal = engine().getLookAndFeelManager().getLookAndFeel (1);
    const int before = normal.getChangeCounter();

    engine().setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, false, 16.0f);
    engine().setFloat (PLUGIN_PARAM_FLOAT_SOURCE_G, false, 32.0f);
    engine().setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_B, false, 48.0f);
    sync.drain (marks);
    EXPECT_EQ (fullRefreshes, 1);
    EXPECT_EQ (pageRefreshes, 0);
    EXPECT_GT (normal.getChangeCounter(), before) << "the look-and-feels take the new colours";

    // A drain without colours asks for nothing; a colour synced on its own asks once.
    engine().setFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, false, 0.5f);
    sync.drain (marks);
    EXPECT_EQ (fullRefreshes, 1);
    sync.syncFloat (PLUGIN_PARAM_FLOAT_NORMAL_G, 100.0f);
    EXPECT_EQ (fullRefreshes, 2);

    // Loading everything at attach time re-colours once too.
    sync.syncAll();
    EXPECT_EQ (fullRefreshes, 3);
}

TEST_F (ControlSyncFixture, BoolsSetTheirToggleAndTheControlsTheyEnable)
{
    // rangeAuto: the three view range sliders and their six bound controls.
    const auto viewControls = [this]
    {
        std::vector<juce::Component*> all { &ranges.getLoudnessViewSlider(), &ranges.getDeltaViewSlider(),
                                            &ranges.getSampleViewSlider() };
        for (int i = PLUGIN_PARAM_FLOAT_LOUDNESS_MIN; i <= PLUGIN_PARAM_FLOAT_SAMPLE_MAX; ++i)
            all.push_back (controls.getSlider (i));
        return all;
    };
    ASSERT_EQ (viewControls().size(), 9u);
    for (const bool on : { true, false })
    {
        engine().setBool (PLUGIN_PARAM_BOOL_RANGE_AUTO, on, false);
        sync.syncBool (PLUGIN_PARAM_BOOL_RANGE_AUTO, on);
        const auto all = viewControls();
        for (std::size_t n = 0; n < all.size(); ++n)
            EXPECT_EQ (all[n]->isEnabled(), ! on) << "control " << n << ", rangeAuto " << on;
        EXPECT_EQ (controls.getButton (PLUGIN_PARAM_BOOL_RANGE_AUTO)->getToggleState(), on);
        EXPECT_EQ (disabledControls().size(), on ? 6u : 0u) << "nothing else changes";
    }
    EXPECT_EQ (pageRefreshes, 2);

    // Equaliser band 3 off: exactly its type, frequency, gain and Q.
    engine().setBool (PLUGIN_PARAM_BOOL_EQ_BAND3_ENABLED, false, false);
    const std::set<juce::Component*> band3 { controls.getComboBox (PLUGIN_PARAM_INT_EQ_BAND1_TYPE + 2),
                                             controls.getSlider (PLUGIN_PARAM_FLOAT_EQ_BAND1_FREQ + 2),
                                             controls.getSlider (PLUGIN_PARAM_FLOAT_EQ_BAND1_GAIN + 2),
                                             controls.getSlider (PLUGIN_PARAM_FLOAT_EQ_BAND1_Q + 2) };
    // Every other equaliser switch on, as the sync reads them all.
    engine().setBool (PLUGIN_PARAM_BOOL_EQ_UTIL_LP_ENABLED, true, false);
    engine().setBool (PLUGIN_PARAM_BOOL_EQ_UTIL_HP_ENABLED, true, false);
    for (int band = 0; band < 8; ++band)
        if (band != 2)
            engine().setBool (PLUGIN_PARAM_BOOL_EQ_BAND1_ENABLED + band, true, false);
    sync.syncBool (PLUGIN_PARAM_BOOL_EQ_BAND3_ENABLED, false);
    const auto disabled = disabledControls();
    EXPECT_EQ (std::set<juce::Component*> (disabled.begin(), disabled.end()), band3);
    EXPECT_EQ (disabled.size(), 4u);
    EXPECT_FALSE (controls.getButton (PLUGIN_PARAM_BOOL_EQ_BAND3_ENABLED)->getToggleState());

    engine().setBool (PLUGIN_PARAM_BOOL_EQ_BAND3_ENABLED, true, false);
    sync.syncBool (PLUGIN_PARAM_BOOL_EQ_BAND3_ENABLED, true);
    EXPECT_TRUE (disabledControls().empty());

    // Learning the compensation holds its gain slider.
    sync.syncBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, true);
    EXPECT_FALSE (controls.getSlider (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB)->isEnabled());
    sync.syncBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, false);
    EXPECT_TRUE (controls.getSlider (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB)->isEnabled());
}

TEST_F (ControlSyncFixture, OnlyBoolsThatChangeAPageAskForAPageRefresh)
{
    struct Case { int index; bool refreshes; };
    const Case cases[] {
        { PLUGIN_PARAM_BOOL_SIDECHAIN, false },          { PLUGIN_PARAM_BOOL_BYPASS, false },
        { PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, true },  { PLUGIN_PARAM_BOOL_DELTA_FIELD, false },
        { PLUGIN_PARAM_BOOL_MINI_MODE, true },           { PLUGIN_PARAM_BOOL_SHOW_PEAK_METER, true },
        { PLUGIN_PARAM_BOOL_SHOW_PARAM_CONTEXT, false }, { PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_OUT, false },
        { PLUGIN_PARAM_BOOL_LEARN_SOURCE, true },        { PLUGIN_PARAM_BOOL_HOST_BPM, true },
        { PLUGIN_PARAM_BOOL_MILK_MODE, false },          { PLUGIN_PARAM_BOOL_PLAYBACK_LOOP, false },
        { PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, true },  { PLUGIN_PARAM_BOOL_CHANNEL_LINK_RMS, true },
        { PLUGIN_PARAM_BOOL_ENABLE_INTEGRATED, true },   { PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION, false },
        { PLUGIN_PARAM_BOOL_APPLY_GAIN, true },          { PLUGIN_PARAM_BOOL_ANALYZE_ALL, false },
        { PLUGIN_PARAM_BOOL_PLAY_CALIBRATION_SIGNAL, true }, { PLUGIN_PARAM_BOOL_BAR_MODE, false },
        { PLUGIN_PARAM_BOOL_EQ_UTIL_HP_ENABLED, true },  { PLUGIN_PARAM_BOOL_EQ_ADAPTIVE_Q, false },
        { PLUGIN_PARAM_BOOL_SHOW_DETECTOR_EQ, false },   { PLUGIN_PARAM_BOOL_SHOW_COMPANION, true },
        { PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, true },
    };
    for (const auto& c : cases)
    {
        const bool value = ! engine().getBool (c.index);
        const int before = pageRefreshes;
        sync.syncBool (c.index, value);
        EXPECT_EQ (pageRefreshes - before, c.refreshes ? 1 : 0) << boolParameterId (c.index);
        EXPECT_EQ (controls.getButton (c.index)->getToggleState(), value) << boolParameterId (c.index);
    }
    EXPECT_EQ (fullRefreshes, 0);
}

TEST_F (ControlSyncFixture, TheRateModeUpdatesItsControlsWithoutAPageRefresh)
{
    engine().setInt (PLUGIN_PARAM_INT_RATE_MODE, 2, false);
    sync.syncInt (PLUGIN_PARAM_INT_RATE_MODE);
    EXPECT_EQ (rateModes, std::vector<int> { 2 });
    EXPECT_EQ (pageRefreshes, 0);
    EXPECT_EQ (controls.getComboBox (PLUGIN_PARAM_INT_RATE_MODE)->getSelectedItemIndex(), 2);

    // Any other int asks for one.
    sync.syncInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS);
    EXPECT_EQ (pageRefreshes, 1);
    EXPECT_EQ (rateModes.size(), 1u);
}

TEST_F (ControlSyncFixture, ADrainShowsOnlyTheLastOfManyChanges)
{
    LoudnessGuiChangeMarks marks;
    const MarkingListener listener (engine(), marks);
    auto& slider = *controls.getSlider (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD);

    for (int n = 1; n <= 50; ++n)
        engine().setFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, false, -0.5f * static_cast<float> (n));
    engine().setInt (PLUGIN_PARAM_INT_RATE_MODE, 1, false);
    engine().setInt (PLUGIN_PARAM_INT_RATE_MODE, 0, false);
    engine().setInt (PLUGIN_PARAM_INT_RATE_MODE, 1, false);

    // The slider is bound: the host parameter's own update reaches it first. Put it back so that
    // only the drain can show the value.
    slider.setValue (-3.0, juce::dontSendNotification);
    std::vector<double> shown;
    slider.onValueChange = [&] { shown.push_back (slider.getValue()); };
    sync.drain (marks);
    EXPECT_NEAR (slider.getValue(), -25.0, 1.0e-5);
    EXPECT_EQ (rateModes, std::vector<int> { 1 });
    EXPECT_TRUE (shown.empty()) << "the sync shows values without telling the slider's listeners";
    EXPECT_FALSE (marks.isFloatMarked (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD));

    // Drained is drained.
    slider.setValue (-3.0, juce::dontSendNotification);
    sync.drain (marks);
    EXPECT_DOUBLE_EQ (slider.getValue(), -3.0);
    EXPECT_EQ (rateModes.size(), 1u);
}

TEST_F (ControlSyncFixture, AWriterNeverWaitsForADrainInProgressAndMeterWritesPostNothing)
{
    LoudnessGuiChangeMarks marks;
    const MarkingListener listener (engine(), marks);
    engine().setInt (PLUGIN_PARAM_INT_RATE_MODE, 1, false);
    ASSERT_TRUE (marks.takeHeaderWanted());

    // The rate mode's control update holds the drain mid-sync while a worker writes the gain
    // reduction as the gain stage does, every block.
    constexpr int writes = 100000;
    std::atomic<int> written { 0 };
    bool finishedWhileHeld = false;
    onRateMode = [&] (int)
    {
        auto worker = std::async (std::launch::async, [&]
                                  {
                                      for (int n = 0; n < writes; ++n)
                                      {
                                          engine().setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, false, -0.001f * static_cast<float> (n % 1000));
                                          written.fetch_add (1);
                                      }
                                  });
        // A writer blocked by the drain stops counting its writes; a slow one goes on.
        finishedWhileHeld = ProgressWait::polling ([&] { return worker.wait_for (std::chrono::seconds (0)) == std::future_status::ready; },
                                                   [&] { return written.load(); });
    };
    sync.drain (marks);
    onRateMode = nullptr;

    EXPECT_TRUE (finishedWhileHeld);
    EXPECT_EQ (written.load(), writes);
    EXPECT_FALSE (marks.takeHeaderWanted()) << "the meter float asks for no header refresh";
    EXPECT_FALSE (marks.takeDiscardWanted());
    EXPECT_EQ (fullRefreshes, 0);
    EXPECT_EQ (pageRefreshes, 0);

    // Written during the drain, so handed over by the next one, once.
    EXPECT_TRUE (marks.isFloatMarked (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION));
    std::vector<int> floats;
    marks.drain ([&] (int i) { floats.push_back (i); }, {}, {});
    EXPECT_EQ (floats, std::vector<int> { PLUGIN_PARAM_FLOAT_GAIN_REDUCTION });
}

TEST_F (ControlSyncFixture, RenderedRangeSlidersShowTheSyncedSpanAndTheAutomaticRangeDimmed)
{
    ranges.applyThemes();
    auto& target = ranges.getTargetLufsSlider();
    auto& view = ranges.getLoudnessViewSlider();
    for (auto* s : { &target, &view })
    {
        s->setRange (-70.0, 0.0, 0.01);
        s->setBounds (0, 0, 350, 24);
        s->setMinAndMaxValues (-70.0, 0.0, juce::dontSendNotification);
    }

    const auto pixelAt = [] (LoudnessGuiRanges::RangeSlider& s, double value)
    {
        const auto image = s.createComponentSnapshot (s.getLocalBounds());
        return image.getPixelAt (juce::roundToInt (s.getPositionOfValue (value)), s.getHeight() / 2);
    };

    engine().setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_INTEGRATED, false);
    sync.syncFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, -40.0f);
    sync.syncFloat (PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, -20.0f);
    const auto inside = pixelAt (target, -30.0);
    const auto outside = pixelAt (target, -60.0);
    EXPECT_NE (inside, outside) << "the span between the thumbs is filled";
    EXPECT_EQ (pixelAt (target, -10.0), outside);

    // A maximum below the minimum pushes the minimum along: the span is gone from -30.
    sync.syncFloat (PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, -50.0f);
    EXPECT_DOUBLE_EQ (target.getMinValue(), -50.0);
    EXPECT_EQ (pixelAt (target, -30.0), outside);

    // Under the automatic visualiser range the view slider draws dimmed.
    sync.syncFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, -40.0f);
    sync.syncFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX, -20.0f);
    const auto enabledSpan = pixelAt (view, -30.0);
    sync.syncBool (PLUGIN_PARAM_BOOL_RANGE_AUTO, true);
    const auto dimmedSpan = pixelAt (view, -30.0);
    EXPECT_NE (dimmedSpan, enabledSpan);
}

TEST_F (ControlSyncFixture, AChangedBlockSizeAsksForTheDiscardClickAndDelayCompensationDoesNot)
{
    LoudnessGuiChangeMarks marks;
    const MarkingListener listener (engine(), marks);

    engine().setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, engine().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE) == 128.0f ? 256.0f : 128.0f);
    EXPECT_TRUE (marks.takeDiscardWanted());
    engine().setBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, ! engine().getBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION), false);
    EXPECT_FALSE (marks.takeDiscardWanted());
    EXPECT_TRUE (marks.isBoolMarked (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION));
}
