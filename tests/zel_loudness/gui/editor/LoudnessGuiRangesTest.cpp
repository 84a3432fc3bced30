// The range sliders driven through their mouse handlers: which part a press takes, single,
// joint and spread drags, double clicks to the defaults, and the handler that writes a pair or
// puts the thumbs back; the thumbs shown from parameters and from the engine's ranges, which the
// editor's readers take under the range rows' mutex. Then the snapping float slider under a real
// drag.

#include "gui/editor/LoudnessGuiRanges.h"

#include "engine/Loudness.h"
#include "engine/LoudnessInterfaceManager.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/controls/LoudnessDragSnapSlider.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/visualization/LoudnessLaneRanges.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include "MouseEvents.h"
#include "MessageDispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Part = LoudnessGuiRanges::RangeSlider::Part;
const auto left = juce::ModifierKeys::leftButtonModifier;
const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

struct WriteLog : PluginParamsListener
{
    void floatParameterChanged (int index, bool, float, float newValue) override { writes.push_back ({ index, newValue }); }
    std::vector<std::pair<int, float>> writes;
};

struct RangesFixture : testing::Test
{
    void SetUp() override
    {
        LoudnessInterfaceManager::Pointers pointers;
        pointers.engine = processor.getLoudness();
        pointers.lookAndFeelManager = &engine().getLookAndFeelManager();
        pointers.processor = &processor;
        manager = std::make_unique<LoudnessInterfaceManager> (pointers);
        ranges = std::make_unique<LoudnessGuiRanges> (&parent);
        manager->addObserver (ranges.get());

        // A horizontal slider of 10 px per unit, a vertical one of 5 px per percent.
        auto& h = ranges->getTargetLufsSlider();
        h.setBounds (0, 0, 700, 24);
        h.setRange (-70.0, 0.0, 0.01);
        auto& v = ranges->getSourcePercentileSlider();
        v.setBounds (0, 0, 24, 500);
        v.setRange (0.0, 100.0, 0.01);
    }

    void TearDown() override
    {
        ranges.reset();
        manager.reset();
    }

    Loudness& engine() { return *processor.getLoudness(); }

    static int at (LoudnessGuiRanges::RangeSlider& s, double value) { return static_cast<int> (s.getPositionOfValue (value)); }

    // A press at coordinate d along the slider's axis.
    static juce::Point<float> alongAxis (LoudnessGuiRanges::RangeSlider& s, float d)
    {
        return s.getSliderStyle() == juce::Slider::TwoValueVertical ? juce::Point<float> (12.0f, d) : juce::Point<float> (d, 12.0f);
    }

    LoudnessAudioProcessor processor;
    juce::Component parent;
    std::unique_ptr<LoudnessInterfaceManager> manager;
    std::unique_ptr<LoudnessGuiRanges> ranges;
};
} // namespace

TEST_F (RangesFixture, BuildsTheNineSlidersAsChildrenOfTheOwnerInOrder)
{
    ASSERT_EQ (parent.getNumChildComponents(), 9);
    const LoudnessGuiRanges::RangeSlider* expected[] {
        &ranges->getSourceLufsSlider(), &ranges->getSourceDbfsSlider(), &ranges->getTargetLufsSlider(),
        &ranges->getTargetDbfsSlider(), &ranges->getSourcePercentileSlider(), &ranges->getDistributionSlider(),
        &ranges->getLoudnessViewSlider(), &ranges->getDeltaViewSlider(), &ranges->getSampleViewSlider(),
    };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (parent.getChildComponent (i), expected[i]) << i;

    EXPECT_EQ (ranges->getSourcePercentileSlider().getSliderStyle(), juce::Slider::TwoValueVertical);
    EXPECT_EQ (ranges->getDistributionSlider().getSliderStyle(), juce::Slider::TwoValueVertical);
    EXPECT_EQ (ranges->getDeltaViewSlider().getSliderStyle(), juce::Slider::TwoValueHorizontal);
    // The tooltip describes the range as a whole; the dBFS ranges have none.
    const std::pair<LoudnessGuiRanges::RangeSlider*, const char*> tooltips[] {
        { &ranges->getSourceLufsSlider(), "Source range. Determines the range of loudness values to optimize." },
        { &ranges->getTargetLufsSlider(), "Target range. Determines the range of loudness values to optimize the source range into." },
        { &ranges->getSourceDbfsSlider(), "" },
        { &ranges->getTargetDbfsSlider(), "" },
        { &ranges->getSourcePercentileSlider(), "Source range. Determines the percentile range of loudness values to optimize." },
        { &ranges->getDistributionSlider(), "Distribution min. Determines the lower bound of target distribution." },
        { &ranges->getLoudnessViewSlider(), "Visualizer loudness range" },
        { &ranges->getDeltaViewSlider(), "Visualizer delta range" },
        { &ranges->getSampleViewSlider(), "Visualizer sample range" },
    };
    for (const auto& [slider, tooltip] : tooltips)
        EXPECT_EQ (slider->getTooltip(), juce::String (tooltip)) << slider->getMinIndex();
    EXPECT_EQ (ranges->sliderFor (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX), &ranges->getDistributionSlider());
    EXPECT_EQ (ranges->sliderFor (50), nullptr);
}

TEST_F (RangesFixture, APressTakesThePartUnderItWithinSixPixels)
{
    struct Case { bool vertical; double low, high; int offset; bool fromMax; juce::ModifierKeys mods; int part; };
    const Case cases[] {
        // Horizontal, thumbs 200 px apart: offsets from the min thumb (or from the max thumb).
        { false, -30, -10, -7, false, left, Part::nothing },
        { false, -30, -10, -6, false, left, Part::minThumb },
        { false, -30, -10, 5, false, left, Part::minThumb },
        { false, -30, -10, 6, false, left, Part::wholeRange },
        { false, -30, -10, -6, true, left, Part::wholeRange },
        { false, -30, -10, -5, true, left, Part::maxThumb },
        { false, -30, -10, 6, true, left, Part::maxThumb },
        { false, -30, -10, 7, true, left, Part::nothing },
        // Thumbs on one pixel: undecided; with a modifier and thumbs close together: the range.
        { false, -30, -30, 6, false, left, Part::bothUndecided },
        { false, -30, -30, 7, false, left, Part::nothing },
        { false, -30, -29, 0, false, left, Part::minThumb },
        { false, -30, -29, 0, false, shift, Part::wholeRange },
        { false, -30, -29, -6, false, ctrl, Part::wholeRange },
        { false, -30, -10, 0, false, shift, Part::minThumb },
        // Vertical: larger values higher up, so the max thumb is the upper one.
        { true, 20, 80, -7, true, left, Part::nothing },
        { true, 20, 80, 0, true, left, Part::maxThumb },
        { true, 20, 80, 6, true, left, Part::wholeRange },
        { true, 20, 80, -6, false, left, Part::wholeRange },
        { true, 20, 80, 6, false, left, Part::minThumb },
        { true, 20, 80, 7, false, left, Part::nothing },
    };
    for (const auto& c : cases)
    {
        auto& s = c.vertical ? ranges->getSourcePercentileSlider() : ranges->getTargetLufsSlider();
        s.setMinAndMaxValues (c.low, c.high, juce::dontSendNotification);
        const auto d = static_cast<float> (at (s, c.fromMax ? c.high : c.low) + c.offset);
        const auto p = alongAxis (s, d);
        EXPECT_EQ (s.hitPart (mouseEventAt (s, p, c.mods)), c.part)
            << (c.vertical ? "vertical " : "horizontal ") << c.low << ".." << c.high << " offset " << c.offset
            << (c.fromMax ? " from max" : " from min");
    }
}

TEST_F (RangesFixture, AThumbDragRoundsToATenthAndKeepsTheGrabOffset)
{
    auto& s = ranges->getTargetLufsSlider();
    s.setMinAndMaxValues (-30.0, -10.0, juce::dontSendNotification);

    // Grabbed 3 px right of the thumb's centre, moved by 6.74 units: the thumb lands on -23.26,
    // rounded to -23.3, not under the pointer.
    const juce::Point<float> press (static_cast<float> (at (s, -30.0) + 3), 12.0f);
    s.mouseDown (mouseEventAt (s, press));
    ASSERT_EQ (s.getDragPart(), Part::minThumb);
    s.mouseDrag (mouseEventAt (s, press.translated (67.4f, 0.0f), left, press));
    EXPECT_DOUBLE_EQ (s.getMinValue(), -23.3);
    EXPECT_DOUBLE_EQ (s.getMaxValue(), -10.0);

    // The max thumb moves with the span kept relative to the grab.
    const juce::Point<float> atMax (static_cast<float> (at (s, -10.0) - 2), 12.0f);
    s.mouseDown (mouseEventAt (s, atMax));
    ASSERT_EQ (s.getDragPart(), Part::maxThumb);
    s.mouseDrag (mouseEventAt (s, atMax.translated (-31.0f, 0.0f), left, atMax));
    EXPECT_DOUBLE_EQ (s.getMaxValue(), -13.1);
    EXPECT_DOUBLE_EQ (s.getMinValue(), -23.3);
}

TEST_F (RangesFixture, ThumbsOnOnePixelSplitByTheDirectionOfTheFirstMove)
{
    struct Case { bool vertical; float move; double low, high; int part; };
    const Case cases[] {
        { false, 20.0f, -30.0, -28.0, Part::maxThumb },
        { false, -20.0f, -32.0, -30.0, Part::minThumb },
        { false, 0.0f, -30.0, -30.0, Part::bothUndecided },
        // Vertically, upwards (a negative y move) raises the max thumb.
        { true, -20.0f, 50.0, 54.0, Part::maxThumb },
        { true, 20.0f, 46.0, 50.0, Part::minThumb },
    };
    for (const auto& c : cases)
    {
        auto& s = c.vertical ? ranges->getSourcePercentileSlider() : ranges->getTargetLufsSlider();
        const double at0 = c.vertical ? 50.0 : -30.0;
        s.setMinAndMaxValues (at0, at0, juce::dontSendNotification);
        const auto press = alongAxis (s, static_cast<float> (at (s, at0)));
        s.mouseDown (mouseEventAt (s, press));
        ASSERT_EQ (s.getDragPart(), Part::bothUndecided);
        const auto to = c.vertical ? press.translated (0.0f, c.move) : press.translated (c.move, 0.0f);
        s.mouseDrag (mouseEventAt (s, to, left, press));
        EXPECT_EQ (s.getDragPart(), c.part) << c.move;
        EXPECT_DOUBLE_EQ (s.getMinValue(), c.low) << c.move;
        EXPECT_DOUBLE_EQ (s.getMaxValue(), c.high) << c.move;
    }
}

TEST_F (RangesFixture, AModifierSpreadsTheRangeByATenthPerPixelAcross)
{
    auto& s = ranges->getTargetLufsSlider();
    s.setMinAndMaxValues (-40.0, -20.0, juce::dontSendNotification);
    const juce::Point<float> press (static_cast<float> (at (s, -30.0)), 12.0f);

    // With control held from the press, moving along does nothing; 10 px across spread by 1.
    s.mouseDown (mouseEventAt (s, press, ctrl));
    ASSERT_EQ (s.getDragPart(), Part::wholeRange);
    s.mouseDrag (mouseEventAt (s, press.translated (50.0f, 0.0f), ctrl, press));
    EXPECT_DOUBLE_EQ (s.getMinValue(), -40.0);
    EXPECT_DOUBLE_EQ (s.getMaxValue(), -20.0);
    s.mouseDrag (mouseEventAt (s, press.translated (50.0f, 10.0f), ctrl, press));
    EXPECT_NEAR (s.getMinValue(), -41.0, 1.0e-6);
    EXPECT_NEAR (s.getMaxValue(), -19.0, 1.0e-6);
    // Moving back across squeezes again.
    s.mouseDrag (mouseEventAt (s, press.translated (50.0f, -5.0f), ctrl, press));
    EXPECT_NEAR (s.getMinValue(), -39.5, 1.0e-6);
    EXPECT_NEAR (s.getMaxValue(), -20.5, 1.0e-6);

    // Shift spreads from the press point while the range follows the pointer along.
    s.setMinAndMaxValues (-40.0, -20.0, juce::dontSendNotification);
    s.mouseDown (mouseEventAt (s, press, shift));
    s.mouseDrag (mouseEventAt (s, press.translated (100.0f, 10.0f), shift, press));
    EXPECT_NEAR (s.getMinValue(), -31.0, 1.0e-6);
    EXPECT_NEAR (s.getMaxValue(), -9.0, 1.0e-6);

    // A plain range drag only moves.
    s.setMinAndMaxValues (-40.0, -20.0, juce::dontSendNotification);
    s.mouseDown (mouseEventAt (s, press));
    s.mouseDrag (mouseEventAt (s, press.translated (-55.0f, 10.0f), left, press));
    EXPECT_DOUBLE_EQ (s.getMinValue(), -45.5);
    EXPECT_DOUBLE_EQ (s.getMaxValue(), -25.5);
}

TEST_F (RangesFixture, ADisabledSliderIgnoresTheMouse)
{
    auto& s = ranges->getTargetLufsSlider();
    s.setMinAndMaxValues (-30.0, -10.0, juce::dontSendNotification);
    s.setEnabled (false);
    const juce::Point<float> press (static_cast<float> (at (s, -30.0)), 12.0f);
    s.mouseDown (mouseEventAt (s, press));
    s.mouseDrag (mouseEventAt (s, press.translated (40.0f, 0.0f), left, press));
    EXPECT_DOUBLE_EQ (s.getMinValue(), -30.0);
}

TEST_F (RangesFixture, ADoubleClickRestoresTheDefaultsTheEngineGivesTheTargets)
{
    auto& s = ranges->getTargetLufsSlider();
    s.setRange (-100.0, 0.0, 0.01);

    // Thumbs below the defaults: the max thumb moves first, or the old max would hold the min.
    struct Case { double low, high, pressed; int offset; double expectedLow, expectedHigh; };
    const Case cases[] {
        { -90.0, -80.0, -85.0, 0, -70.0, 0.0 },   // the range body
        { -50.0, -20.0, -50.0, 0, -70.0, -20.0 }, // the min thumb
        { -50.0, -20.0, -20.0, 0, -50.0, 0.0 },   // the max thumb
        { -50.0, -20.0, -20.0, 20, -50.0, -20.0 }, // beyond the thumbs
    };
    ASSERT_FALSE (engine().getDistributionRanges().hasRows()) << "no analysis, so nothing learnt";
    for (const auto& c : cases)
    {
        s.setMinAndMaxValues (c.low, c.high, juce::dontSendNotification);
        const juce::Point<float> p (static_cast<float> (at (s, c.pressed) + c.offset), 12.0f);
        s.mouseDoubleClick (mouseEventAt (s, p, left, std::nullopt, 2));
        EXPECT_DOUBLE_EQ (s.getMinValue(), c.expectedLow) << c.pressed << " +" << c.offset;
        EXPECT_DOUBLE_EQ (s.getMaxValue(), c.expectedHigh) << c.pressed << " +" << c.offset;
        EXPECT_FLOAT_EQ (s.defaultMin, -70.0f);
        EXPECT_FLOAT_EQ (s.defaultMax, 0.0f);
    }

    // The handler writes the pair once the notification arrives.
    dispatch (20);
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS), -50.0f);
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS), -20.0f);

    // Other sliders keep the defaults they were built with.
    auto& v = ranges->getSourcePercentileSlider();
    v.setMinAndMaxValues (30.0, 60.0, juce::dontSendNotification);
    v.mouseDoubleClick (mouseEventAt (v, { 12.0f, static_cast<float> (at (v, 45.0)) }, left, std::nullopt, 2));
    EXPECT_DOUBLE_EQ (v.getMinValue(), 10.0);
    EXPECT_DOUBLE_EQ (v.getMaxValue(), 95.0);
}

TEST_F (RangesFixture, TheHandlerWritesMinThenMaxOrPutsTheThumbsBack)
{
    WriteLog log;
    engine().addListener (log);
    auto& s = ranges->getTargetLufsSlider();
    engine().setFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, -30.0f);
    engine().setFloat (PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, false, -10.0f);
    log.writes.clear();

    s.setMinAndMaxValues (-25.0, -12.0, juce::sendNotificationSync);
    const std::vector<std::pair<int, float>> pair { { PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, -25.0f },
                                                    { PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, -12.0f } };
    EXPECT_EQ (log.writes, pair);

    // Thumbs on one value are never written: they go back to the stored pair.
    log.writes.clear();
    s.setMinAndMaxValues (-18.0, -18.0, juce::sendNotificationSync);
    dispatch (20);
    EXPECT_TRUE (log.writes.empty());
    EXPECT_DOUBLE_EQ (s.getMinValue(), -25.0);
    EXPECT_DOUBLE_EQ (s.getMaxValue(), -12.0);
    engine().removeListener (log);
}

TEST_F (RangesFixture, ShowsParameterValuesOnTheSlidersOfTheCurrentUnit)
{
    auto& lufs = ranges->getSourceLufsSlider();
    auto& dbfs = ranges->getSourceDbfsSlider();
    lufs.setRange (-70.0, 0.0, 0.01);
    dbfs.setRange (-70.0, 6.0, 0.01);
    lufs.setMinAndMaxValues (-50.0, -10.0, juce::dontSendNotification);
    dbfs.setMinAndMaxValues (-50.0, 0.0, juce::dontSendNotification);

    engine().setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false);
    ranges->syncFloatParameter (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, -40.0f);
    ranges->syncFloatParameter (PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS, -6.0f);
    EXPECT_DOUBLE_EQ (lufs.getMinValue(), -40.0);
    EXPECT_DOUBLE_EQ (dbfs.getMaxValue(), 0.0);

    engine().setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_TRUE_PEAK, false);
    ranges->syncFloatParameter (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, -45.0f);
    ranges->syncFloatParameter (PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS, -6.0f);
    EXPECT_DOUBLE_EQ (lufs.getMinValue(), -40.0);
    EXPECT_DOUBLE_EQ (dbfs.getMaxValue(), -6.0);

    // The view sliders take even indices on the min thumb, odd ones on the max thumb, nudging
    // the other thumb out of the way.
    auto& view = ranges->getLoudnessViewSlider();
    view.setRange (-70.0, 0.0, 0.01);
    view.setMinAndMaxValues (-50.0, -20.0, juce::dontSendNotification);
    ranges->syncFloatParameter (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX, -60.0f);
    EXPECT_DOUBLE_EQ (view.getMaxValue(), -60.0);
    EXPECT_DOUBLE_EQ (view.getMinValue(), -60.0);
    ranges->syncFloatParameter (50, -1.0f);
}

TEST_F (RangesFixture, ShowsTheEngineRangesOnTheSlidersOfTheirUnit)
{
    auto& lufs = ranges->getSourceLufsSlider();
    auto& dbfs = ranges->getSourceDbfsSlider();
    for (auto* s : { &lufs, &dbfs })
    {
        s->setRange (-100.0, 10.0, 0.01);
        s->setMinAndMaxValues (-50.0, -10.0, juce::dontSendNotification);
    }

    // Nothing analysed: the source range is the whole meter range, -70 ... 0.
    ASSERT_FALSE (engine().getSourceRanges().hasRows());
    engine().setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false);
    ranges->updateRangeSliderBounds (LOUDNESS_TYPE_PEAK);
    EXPECT_DOUBLE_EQ (dbfs.getMinValue(), -50.0) << "a peak type's ranges wait while the current type is not one";
    EXPECT_DOUBLE_EQ (lufs.getMinValue(), -50.0);

    ranges->updateRangeSliderBounds (13);
    EXPECT_DOUBLE_EQ (lufs.getMinValue(), -70.0);
    EXPECT_DOUBLE_EQ (lufs.getMaxValue(), 0.0);
    EXPECT_DOUBLE_EQ (dbfs.getMinValue(), -50.0);

    engine().setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_TRUE_PEAK, false);
    ranges->updateRangeSliderBounds (13);
    EXPECT_DOUBLE_EQ (dbfs.getMinValue(), -70.0);
    EXPECT_DOUBLE_EQ (dbfs.getMaxValue(), 0.0);
}

// A writer of the rows holds their mutex on another thread between its stores (a preparation
// resizes them there). Here a thread holds it a while: a reader that takes it finishes only after
// the hold ended; one that reads the rows without it finishes first. A machine slow enough to
// hold the reader up for the whole while passes either way, but never fails one that waits.
class HeldRangeRows
{
public:
    explicit HeldRangeRows (const Loudness& engine)
        : holder ([this, &engine]
                  {
                      const std::lock_guard<std::mutex> rows (engine.getRangeRowsMutex());
                      locked = true;
                      std::this_thread::sleep_for (std::chrono::milliseconds (300));
                      released = true;
                  })
    {
        while (! locked)
            std::this_thread::yield();
    }

    ~HeldRangeRows() { holder.join(); }

    bool hasReleased() const noexcept { return released; }

private:
    std::atomic<bool> locked { false }, released { false };
    std::thread holder;
};

TEST_F (RangesFixture, TheEditorsReadersOfTheEngineRangesWaitForTheRowsMutex)
{
    engine().setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false);
    auto& target = ranges->getTargetLufsSlider();
    const struct
    {
        const char* reader;
        std::function<void()> read;
    } readers[] = {
        { "the range panel's thumbs", [this] { ranges->updateRangeSliderBounds (13); } },
        { "a target slider's defaults", [&target] { target.onDefaultsWanted (target); } },
        { "the standard GUI's target centre", [this] { LoudnessGuiStandard::targetCentre (engine()); } },
        { "the visualisation's lane inputs", [this] { LoudnessLaneRanges::Inputs::read (engine(), false, 0, 0, 0, false); } },
    };

    for (const auto& r : readers)
    {
        const HeldRangeRows held (engine());
        r.read();
        EXPECT_TRUE (held.hasReleased()) << r.reader << " read the rows while a writer held them";
    }
}

TEST_F (RangesFixture, SlidersTakeTheHostRangeOfTheirFirstParameterAndTheThemeOfTheirRole)
{
    // The processor offers the LUFS and dBFS bounds to no host; these two stand in for a host
    // that does.
    const auto infinity = std::numeric_limits<float>::infinity();
    processor.addFloatParameter (engine(), PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, false, false, -80.0f, 0.0f, 0.1f, infinity);
    processor.addFloatParameter (engine(), PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, false, -60.0f, -6.0f, 0.1f, infinity);
    processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS)->range.end = -70.0f;
    ranges->getSourceDbfsSlider().setRange (-100.0, 10.0, 0.5);

    struct Case { LoudnessGuiRanges::RangeSlider* slider; double low, high, interval; };
    const Case cases[] {
        { &ranges->getSourceLufsSlider(), -80.0, 0.0, static_cast<double> (0.1f) },
        { &ranges->getSourcePercentileSlider(), 0.0, 100.0, static_cast<double> (0.01f) },
        { &ranges->getDeltaViewSlider(), -70.0, 70.0, static_cast<double> (0.01f) },
        // A host range that ends below its start has no span: the slider keeps its own.
        { &ranges->getTargetLufsSlider(), -70.0, 0.0, 0.01 },
        // Without a host parameter likewise.
        { &ranges->getSourceDbfsSlider(), -100.0, 10.0, 0.5 },
    };
    ranges->applyParameterRanges();

    // A slider of no parameter keeps its range too.
    LoudnessGuiRanges::RangeSlider unassigned (nullptr, -1, -1, 0.0f, 1.0f);
    unassigned.setRange (-3.0, 3.0, 0.25);
    LoudnessGuiRanges::setSliderRange (unassigned, processor);
    EXPECT_DOUBLE_EQ (unassigned.getMinimum(), -3.0);
    EXPECT_DOUBLE_EQ (unassigned.getMaximum(), 3.0);

    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ (c.slider->getMinimum(), c.low) << c.slider->getMinIndex();
        EXPECT_DOUBLE_EQ (c.slider->getMaximum(), c.high) << c.slider->getMinIndex();
        EXPECT_DOUBLE_EQ (c.slider->getInterval(), c.interval) << c.slider->getMinIndex();
    }

    ranges->applyThemes();
    for (auto* slider : ranges->getSliders())
    {
        const bool targetSide = slider == &ranges->getTargetLufsSlider() || slider == &ranges->getTargetDbfsSlider()
                                || slider == &ranges->getDistributionSlider();
        EXPECT_EQ (static_cast<int> (slider->getProperties()["lookAndFeelKey"]), targetSide ? 2 : 0) << slider->getMinIndex();
        EXPECT_EQ (&slider->getLookAndFeel(), static_cast<juce::LookAndFeel*> (&engine().getLookAndFeelManager().getLookAndFeel (targetSide ? 2 : 0)));
    }
}

TEST (LoudnessDragSnapSlider, SnapsDbAndLuDragsToATenth)
{
    struct Case { const char* suffix; double expected; };
    for (const Case c : { Case { "dB", 1.3 }, Case { "LU", 1.3 }, Case { "dBFS", 1.26 }, Case { "LUFS", 1.26 }, Case { "", 1.26 } })
    {
        LoudnessDragSnapSlider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setBounds (0, 0, 1000, 24);
        slider.setRange (0.0, 10.0, 0.01);
        slider.setTextValueSuffix (c.suffix);
        slider.setValue (5.0, juce::dontSendNotification);

        const juce::Point<float> press (static_cast<float> (slider.getPositionOfValue (5.0)), 12.0f);
        const juce::Point<float> to (static_cast<float> (slider.getPositionOfValue (1.26)), 12.0f);
        slider.mouseDown (mouseEventAt (slider, press));
        slider.mouseDrag (mouseEventAt (slider, to, juce::ModifierKeys::leftButtonModifier, press));
        slider.mouseUp (mouseEventAt (slider, to, {}, press));
        EXPECT_NEAR (slider.getValue(), c.expected, 1.0e-9) << c.suffix;

        // A typed value is never snapped.
        EXPECT_NEAR (slider.snapValue (1.26, juce::Slider::notDragging), 1.26, 1.0e-9) << c.suffix;
    }
}
