/*
 * Brings the editor's controls up to date with the engine, for the changed parameters (drain) or
 * for all of them (syncAll). Both paths read the engine's present value and go through syncFloat,
 * syncInt and syncBool, which set the parameter's control without a notification, so that showing
 * a value does not count as an edit. What reaches beyond that control goes out through the
 * callbacks in requests or to the range sliders in ranges. A Batch held during each pass postpones
 * the re-colouring to its end.
 */
#include "gui/editor/LoudnessGuiControlSync.h"

#include "engine/Loudness.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessGuiChangeMarks.h"
#include "gui/editor/LoudnessGuiComponents.h"
#include "gui/editor/LoudnessGuiRanges.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <cmath>
#include <utility>

namespace
{
// Booleans whose change alters what a page shows.
bool refreshesPage (int k) noexcept
{
    switch (k)
    {
        case PLUGIN_PARAM_BOOL_DELAY_COMPENSATION:
        case PLUGIN_PARAM_BOOL_MINI_MODE:
        case PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS:
        case PLUGIN_PARAM_BOOL_SHOW_STATS:
        case PLUGIN_PARAM_BOOL_SHOW_AXIS:
        case PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS:
        case PLUGIN_PARAM_BOOL_SHOW_PEAK_METER:
        case PLUGIN_PARAM_BOOL_LEARN_SOURCE:
        case PLUGIN_PARAM_BOOL_LEARN_TARGET:
        case PLUGIN_PARAM_BOOL_HOST_BPM:
        case PLUGIN_PARAM_BOOL_APPLY_GAIN:
        case PLUGIN_PARAM_BOOL_THRESHOLD_LINK:
        case PLUGIN_PARAM_BOOL_PLAY_CALIBRATION_SIGNAL:
        case PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK:
        case PLUGIN_PARAM_BOOL_SHOW_SPECTRUM_PEAK:
        case PLUGIN_PARAM_BOOL_SHOW_COMPANION:
            return true;
        default:
            // From timingLowLatency to the last measurement-enable switch: the channel links,
            // threshold links and enables.
            return k >= PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY && k <= PLUGIN_PARAM_BOOL_ENABLE_INTEGRATED;
    }
}

bool isEqualiserSwitch (int k) noexcept
{
    return k == PLUGIN_PARAM_BOOL_EQ_UTIL_LP_ENABLED || k == PLUGIN_PARAM_BOOL_EQ_UTIL_HP_ENABLED
           || (k >= PLUGIN_PARAM_BOOL_EQ_BAND1_ENABLED && k <= PLUGIN_PARAM_BOOL_EQ_BAND8_ENABLED);
}

bool isThemeColour (int i) noexcept
{
    return i >= PLUGIN_PARAM_FLOAT_SOURCE_R && i <= PLUGIN_PARAM_FLOAT_OUTPUT_B;
}

// syncFloat leaves the range and value of these sliders alone and only passes the change on to
// ranges.
bool keepsOwnRange (int i) noexcept
{
    return i == PLUGIN_PARAM_FLOAT_TRUE_GAIN || i == PLUGIN_PARAM_FLOAT_TRUE_GAIN_V2 || i == PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3;
}

void enable (juce::Component* control, bool on)
{
    if (control != nullptr)
        control->setEnabled (on);
}
} // namespace

// Collects the colour changes of a drain or a full load into one re-colouring at its end.
class LoudnessGuiControlSync::Batch
{
public:
    // The previous state is kept, so a batch opened inside another restores true and leaves the
    // re-colouring to the outermost one.
    explicit Batch (LoudnessGuiControlSync& ownerToUse) : owner (ownerToUse), outer (owner.batching)
    {
        owner.batching = true;
    }

    ~Batch()
    {
        owner.batching = outer;

        // The flag is cleared before the call, so a batch opened during the refresh does not find
        // the old request again.
        if (! outer && std::exchange (owner.coloursPending, false))
            owner.coloursChanged();
    }

    Batch (const Batch&) = delete;
    Batch& operator= (const Batch&) = delete;

private:
    LoudnessGuiControlSync& owner;
    bool outer;
};

LoudnessGuiControlSync::LoudnessGuiControlSync (LoudnessGuiComponents& controlsToUse, LoudnessGuiRanges& rangesToUse,
                                                Requests requestsToUse)
    : controls (controlsToUse), ranges (rangesToUse), requests (std::move (requestsToUse))
{
}

void LoudnessGuiControlSync::syncFloat (int i, float value)
{
    const auto& set = controls.getInterfaces();
    if (set.engine == nullptr)
        return;

    auto* slider = controls.getSlider (i);
    const auto* parameter = set.processor != nullptr ? set.processor->getHostFloatParameter (i) : nullptr;

    if (slider != nullptr && parameter != nullptr && ! keepsOwnRange (i))
    {
        const auto& hostRange = parameter->getNormalisableRange();
        double s = hostRange.start;
        double e = hostRange.end;
        const double d = hostRange.interval;

        // The look-ahead floats show the budget's bounds, which only the engine's range follows.
        float low = 0.0f, high = 0.0f, step = 0.0f;
        // If the engine gives no range, the host parameter's bounds stay; the interval is the
        // host's either way.
        if (LoudnessAudioProcessor::followsLookaheadBudget (i) && set.engine->getFloatRange (i, low, high, step))
        {
            s = low;
            e = high;
        }

        // A span under 0.01 counts as empty. From 5 to 5.005 with an interval of 0.1, the slider
        // is given 5 to 5.1 and disabled.
        if (s == e || std::abs (s - e) < 0.01)
        {
            // Without an interval there is no span to show; the slider keeps its bounds.
            if (s + d > s)
                slider->setNormalisableRange (PluginGuiParameterComponents::sliderRangeFor (hostRange, s, s + d, d));
            slider->setValue (value, juce::dontSendNotification);
            slider->setEnabled (false);
        }
        else if (e > s)
        {
            // The range goes first because a slider clips its value to the range it has: with old
            // bounds 0 to 10 and new ones 0 to 50, setting 30 first would leave 10.
            slider->setNormalisableRange (PluginGuiParameterComponents::sliderRangeFor (hostRange, s, e, d));
            slider->setValue (value, juce::dontSendNotification);
        }
        else
        {
            // A range that ends below its start has no span either.
            slider->setValue (value, juce::dontSendNotification);
        }
    }

    ranges.syncFloatParameter (i, value);

    if (isThemeColour (i))
    {
        if (batching)
            coloursPending = true;
        else
            coloursChanged();
    }
}

void LoudnessGuiControlSync::syncInt (int j)
{
    const auto* engine = controls.getInterfaces().engine;
    if (engine == nullptr)
        return;

    const int v = engine->getInt (j);

    if (j == PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)
        ranges.updateRangeSliderBounds (v);

    if (auto* comboBox = controls.getComboBox (j))
        comboBox->setSelectedItemIndex (v, juce::dontSendNotification);

    // The rate mode has a callback of its own and asks for no page refresh; the other ints all do.
    if (j == PLUGIN_PARAM_INT_RATE_MODE)
    {
        if (requests.updateRateModeControls)
            requests.updateRateModeControls (v);
        return;
    }

    pageRefresh();
}

void LoudnessGuiControlSync::syncBool (int k, bool value)
{
    if (controls.getInterfaces().engine == nullptr)
        return;

    auto* toggle = controls.getButton (k);

    // With the automatic range on, both the view sliders and the single bound sliders are locked.
    // The loop below needs the bounds from LOUDNESS_MIN to SAMPLE_MAX to be consecutive in the
    // catalogue.
    if (k == PLUGIN_PARAM_BOOL_RANGE_AUTO)
    {
        for (auto* slider : { &ranges.getLoudnessViewSlider(), &ranges.getDeltaViewSlider(), &ranges.getSampleViewSlider() })
            slider->setEnabled (! value);
        if (toggle != nullptr)
            toggle->setToggleState (value, juce::dontSendNotification);
        for (int i = PLUGIN_PARAM_FLOAT_LOUDNESS_MIN; i <= PLUGIN_PARAM_FLOAT_SAMPLE_MAX; ++i)
            enable (controls.getSlider (i), ! value);
        pageRefresh();
        return;
    }

    if (toggle != nullptr)
        toggle->setToggleState (value, juce::dontSendNotification);

    if (isEqualiserSwitch (k))
    {
        syncEqualiserEnables();
        pageRefresh();
    }
    else if (k == PLUGIN_PARAM_BOOL_COMPENSATION_LEARN)
    {
        enable (controls.getSlider (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB), ! value);
        pageRefresh();
    }
    else if (refreshesPage (k))
    {
        pageRefresh();
    }
}

// Needs an engine and does not check for one; syncBool has returned before this call when there is
// none.
void LoudnessGuiControlSync::syncEqualiserEnables()
{
    const auto* engine = controls.getInterfaces().engine;

    const auto follow = [this, engine] (int enableIndex, int freq, int q, int choice, int gain)
    {
        const bool on = engine->getBool (enableIndex);
        enable (controls.getSlider (freq), on);
        enable (controls.getSlider (q), on);
        enable (controls.getComboBox (choice), on);
        // The two utility filters pass -1, as they have no gain control to follow the switch.
        if (gain >= 0)
            enable (controls.getSlider (gain), on);
    };

    follow (PLUGIN_PARAM_BOOL_EQ_UTIL_LP_ENABLED, PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_FREQ, PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_Q,
            PLUGIN_PARAM_INT_EQ_UTIL_LP_SLOPE, -1);
    follow (PLUGIN_PARAM_BOOL_EQ_UTIL_HP_ENABLED, PLUGIN_PARAM_FLOAT_EQ_UTIL_HP_FREQ, PLUGIN_PARAM_FLOAT_EQ_UTIL_HP_Q,
            PLUGIN_PARAM_INT_EQ_UTIL_HP_SLOPE, -1);

    // One offset serves three catalogues: band 2 pairs the third enable switch with the third
    // frequency, Q, type and gain, so each of these runs must keep its eight entries in band
    // order.
    for (int band = 0; band < 8; ++band)
        follow (PLUGIN_PARAM_BOOL_EQ_BAND1_ENABLED + band, PLUGIN_PARAM_FLOAT_EQ_BAND1_FREQ + band,
                PLUGIN_PARAM_FLOAT_EQ_BAND1_Q + band, PLUGIN_PARAM_INT_EQ_BAND1_TYPE + band,
                PLUGIN_PARAM_FLOAT_EQ_BAND1_GAIN + band);
}

// The look-and-feels are refreshed first, so that the full refresh finds the new colours in place.
void LoudnessGuiControlSync::coloursChanged()
{
    if (auto* manager = controls.getInterfaces().lookAndFeelManager)
        for (int key = 0; key < PluginLookAndFeelManager::lookAndFeelCount; ++key)
            manager->refreshLookAndFeel (key);

    if (requests.fullRefresh)
        requests.fullRefresh();
}

void LoudnessGuiControlSync::pageRefresh()
{
    // Calling an empty std::function throws, so a request without a handler is skipped.
    if (requests.pageRefresh)
        requests.pageRefresh();
}

// The batch gathers colour changes only: page refreshes are requested one by one, so that handler
// has to expect a run of calls in one pass. The theme colours are among the floats, so a full load
// ends in a re-colouring and with it a fullRefresh; a handler that called syncAll directly from
// there would recurse without end.
void LoudnessGuiControlSync::syncAll()
{
    const auto* engine = controls.getInterfaces().engine;
    if (engine == nullptr)
        return;

    const Batch batch (*this);

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        syncFloat (i, engine->getFloat (i));
    for (int j = 0; j < PLUGIN_PARAM_INT_COUNT; ++j)
        syncInt (j);
    for (int k = 0; k < PLUGIN_PARAM_BOOL_COUNT; ++k)
        syncBool (k, engine->getBool (k));
}

void LoudnessGuiControlSync::drain (LoudnessGuiChangeMarks& marks)
{
    const Batch batch (*this);

    marks.drain (
        [this] (int i)
        {
            // Without an engine the marks are still taken and cleared, so those changes do not
            // reach a later drain and need a full load.
            if (const auto* engine = controls.getInterfaces().engine)
                syncFloat (i, engine->getFloat (i));
        },
        [this] (int j) { syncInt (j); },
        [this] (int k)
        {
            if (const auto* engine = controls.getInterfaces().engine)
                syncBool (k, engine->getBool (k));
        });
}
