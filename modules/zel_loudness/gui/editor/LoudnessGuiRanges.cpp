/*
 * Runs nine two-thumb sliders, each editing the lower and upper float parameter of one range. The
 * mouse handling is RangeSlider's own: mouseDown fixes what was grabbed and the starting values,
 * and mouseDrag works out the thumbs from those. A moved thumb notifies asynchronously, and the
 * handler from installHandler then writes both ends to the engine or puts the thumbs back. In the
 * other direction syncFloatParameter and updateRangeSliderBounds move the thumbs without a
 * notification, so engine values do not come back as edits. The LUFS and dBFS pairs share the
 * work: only the pair that fits the engine's current measurement type follows it.
 */
#include "gui/editor/LoudnessGuiRanges.h"

#include "engine/Loudness.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessGuiComponentManager.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// The range step of drags and spreads: the single-precision 0.1 the sliders were tuned with.
const double rangeStep = static_cast<double> (0.1f);

// Rounds to one decimal, halves away from zero: -23.46 becomes -234.6, then -235, then -23.5.
double roundToStep (double v)
{
    return std::round (v * 10.0) / 10.0;
}

// Half the width, in pixels, of the zone in which a thumb can be grabbed. On a horizontal slider
// with thumbs at 100 and 200, positions 94 to 105 take the min thumb, 106 to 194 the whole range
// and 195 to 206 the max thumb.
constexpr int tolerance = 6;

// The level scales of the range pairs: -70 ... 0 as the visualiser's loudness range, peaks up to
// +6 dBFS (the source peak range's default top), in the view ranges' step.
constexpr double loudnessScaleMin = -70.0;
constexpr double loudnessScaleMax = 0.0;
constexpr double peakScaleMax = 6.0;
constexpr double scaleStep = 0.01;

// What a range slider tells about itself: the range as a whole, not its lower end alone; the
// dBFS ranges say nothing.
const char* rangeTooltip (int minIndex) noexcept
{
    switch (minIndex)
    {
        case PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS: return "Source range. Determines the range of loudness values to optimize.";
        case PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS:
            return "Target range. Determines the range of loudness values to optimize the source range into.";
        case PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE:
            return "Source range. Determines the percentile range of loudness values to optimize.";
        case PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN: return "Distribution min. Determines the lower bound of target distribution.";
        case PLUGIN_PARAM_FLOAT_LOUDNESS_MIN: return "Visualizer loudness range";
        case PLUGIN_PARAM_FLOAT_DELTA_MIN: return "Visualizer delta range";
        case PLUGIN_PARAM_FLOAT_SAMPLE_MIN: return "Visualizer sample range";
        default: return "";
    }
}
} // namespace

//==================================================================================================
LoudnessGuiRanges::RangeSlider::RangeSlider (juce::Component* ownerToUse, int minIndexToUse, int maxIndexToUse,
                                             float defaultMinToUse, float defaultMaxToUse)
    : defaultMin (defaultMinToUse),
      defaultMax (defaultMaxToUse),
      owner (ownerToUse),
      minIndex (minIndexToUse),
      maxIndex (maxIndexToUse),
      vertical (minIndexToUse == PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE || minIndexToUse == PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN)
{
    // Only the percentile and distribution ranges stand upright. hitPart, proportionAt and
    // mouseDrag all branch on the same flag, so style and flag must agree.
    setSliderStyle (vertical ? TwoValueVertical : TwoValueHorizontal);
    setTextBoxStyle (NoTextBox, false, 90, 22);
    setTooltip (rangeTooltip (minIndex));

    // The owner only shows the slider as its child. Without one the slider still works but has no
    // parent.
    if (owner != nullptr)
        owner->addAndMakeVisible (*this);
}

// Marks the two sliders whose defaults are fetched again before a double click resets them.
bool LoudnessGuiRanges::RangeSlider::isTarget() const noexcept
{
    return minIndex == PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS || minIndex == PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS;
}

int LoudnessGuiRanges::RangeSlider::hitPart (const juce::MouseEvent& e) const
{
    // The place of the press, not the current one, so the answer does not change while the pointer
    // moves.
    const auto down = e.getMouseDownPosition();
    const int d = vertical ? down.y : down.x;
    const int pMin = static_cast<int> (getPositionOfValue (getMinValue()));
    const int pMax = static_cast<int> (getPositionOfValue (getMaxValue()));

    // Thumbs 12 pixels or less apart leave at most one pixel of middle zone, so the range as a
    // whole could hardly be grabbed. With Shift or Ctrl held, the thumbs and the space between
    // them then all count as the whole range. This has to come before the test for coinciding
    // thumbs, which would otherwise win.
    if ((e.mods.isShiftDown() || e.mods.isCtrlDown()) && std::abs (pMax - pMin) <= 2 * tolerance
        && d >= std::min (pMin, pMax) - tolerance && d <= std::max (pMin, pMax) + tolerance)
        return wholeRange;

    // Both thumbs on one pixel: which one is meant shows only in the direction of the drag, so
    // mouseDrag decides.
    if (pMin == pMax && d >= pMin - tolerance && d <= pMin + tolerance)
        return bothUndecided;

    if (! vertical)
    {
        if (d < pMin - tolerance) return nothing;
        // Tested before the max thumb, so the min thumb wins where the zones overlap: with thumbs
        // at 100 and 104 it takes 94 to 105, and the max thumb is left with 106 to 110. Upright,
        // the max thumb comes first and wins.
        if (d < pMin + tolerance) return minThumb;
        if (d <= pMax - tolerance) return wholeRange;
        if (d <= pMax + tolerance) return maxThumb;
        return nothing;
    }

    // Larger values higher up: the max thumb lies above the min thumb.
    if (d < pMax - tolerance) return nothing;
    if (d < pMax + tolerance) return maxThumb;
    if (d <= pMin - tolerance) return wholeRange;
    if (d <= pMin + tolerance) return minThumb;
    return nothing;
}

// The pointer's place along the slider as a fraction of its full length. It is not clamped, so a
// pointer outside gives less than 0 or more than 1; a slider without size gives 0. Upright, y is
// flipped: at height 200, y 50 gives 0.75.
float LoudnessGuiRanges::RangeSlider::proportionAt (juce::Point<float> p) const
{
    if (vertical)
        return getHeight() > 0 ? (static_cast<float> (getHeight()) - p.y) / static_cast<float> (getHeight()) : 0.0f;
    return getWidth() > 0 ? p.x / static_cast<float> (getWidth()) : 0.0f;
}

void LoudnessGuiRanges::RangeSlider::mouseDown (const juce::MouseEvent& e)
{
    // The base class is not called here or in mouseDrag, so JUCE's own thumb dragging never
    // starts.
    if (! isEnabled())
        return;

    // Ctrl already held at the press makes the press point the origin of the spread; pressed
    // later, the origin is set in mouseDrag.
    spreadActive = e.mods.isCtrlDown();
    spreadOrigin = e.mouseDownPosition;
    dragPart = hitPart (e);
    // Kept for the whole gesture: every drag step is computed from these values and not from the
    // step before, so rounding does not add up.
    dragStartMin = getMinValue();
    dragStartMax = getMaxValue();
    dragStartValue = proportionOfLengthToValue (proportionAt (e.mouseDownPosition));
}

void LoudnessGuiRanges::RangeSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    const auto lo = getMinimum();
    const auto hi = getMaximum();
    double q = 0.0;
    double cross = 0.0;

    if (e.mods.isCtrlDown())
    {
        // From the first moment the key is seen, the pointer only spreads the range.
        if (! spreadActive)
            spreadOrigin = e.position;
        spreadActive = true;
        // The position along the slider is frozen at the origin, so the range stays in place while
        // the movement across it sets the spread.
        q = proportionAt (spreadOrigin);
        cross = vertical ? e.position.x - spreadOrigin.x : e.position.y - spreadOrigin.y;
    }
    else
    {
        // Once Ctrl is released the pointer moves the range again, and the next press of Ctrl
        // takes a new origin.
        spreadActive = false;
        q = proportionAt (e.position);
        cross = vertical ? e.position.x - e.mouseDownPosition.x : e.position.y - e.mouseDownPosition.y;
    }

    // The distance from the lower thumb to the point of the press, as a fraction of the length.
    // Without it the thumb would jump to the pointer.
    const auto grabOffset = valueToProportionOfLength (dragStartValue) - valueToProportionOfLength (dragStartMin);
    // Where the lower thumb belongs now, on a linear scale. On -70 to 0 with thumbs at -40 and
    // -20, a press at -30 gives an offset of 10/70; with the pointer at -25, q is 45/70 and m is
    // -35.
    const auto m = roundToStep ((q - grabOffset) * (hi - lo) + lo);
    const auto span = dragStartMax - dragStartMin;

    switch (dragPart)
    {
        case minThumb:
            // Without nudging, a dragged thumb stops at the other one instead of pushing it along.
            setMinValue (m, juce::sendNotificationAsync, false);
            break;
        case maxThumb:
            // m is the place of the lower thumb, so the starting width is added: in the example
            // above -35 + 20 gives -15.
            setMaxValue (m + span, juce::sendNotificationAsync, false);
            break;
        case bothUndecided:
        {
            // Positive towards larger values on both orientations, since y grows downwards.
            const auto along = vertical ? e.mouseDownPosition.y - e.position.y : e.position.x - e.mouseDownPosition.x;
            if (along < 0.0f)
            {
                // The first movement settles the thumb for the rest of the gesture. Going down
                // only the min thumb has room, going up only the max thumb; a movement purely
                // across decides nothing yet.
                dragPart = minThumb;
                setMinValue (m, juce::sendNotificationAsync, false);
            }
            else if (along > 0.0f)
            {
                dragPart = maxThumb;
                setMaxValue (m + span, juce::sendNotificationAsync, false);
            }
            break;
        }
        case wholeRange:
        {
            auto low = m;
            auto high = m + span;
            if (e.mods.isShiftDown() || e.mods.isCtrlDown())
            {
                // Each end moves by 0.1 per pixel across the slider: 20 pixels down on a
                // horizontal one, or to the right on an upright one, turn -40 and -20 into -42 and
                // -18. The other way narrows the range. Shift moves and spreads at once, while
                // with Ctrl only the spread changes.
                low -= cross * rangeStep;
                high += cross * rangeStep;
            }
            setMinValue (low, juce::sendNotificationAsync, false);
            setMaxValue (high, juce::sendNotificationAsync, false);
            break;
        }
        default:
            break;
    }
}

void LoudnessGuiRanges::RangeSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Has to come before the reset below, which uses the defaultMin and defaultMax that this call
    // may replace.
    if (isTarget() && onDefaultsWanted)
        onDefaultsWanted (*this);

    switch (hitPart (e))
    {
        case minThumb:
            setMinValue (defaultMin, juce::sendNotificationAsync, false);
            break;
        case maxThumb:
            setMaxValue (defaultMax, juce::sendNotificationAsync, false);
            break;
        case bothUndecided:
        case wholeRange:
            // Moving towards the defaults, the thumb in front goes first so that the other is
            // not held back by it.
            if (defaultMin > getMaxValue())
            {
                // With thumbs at -60 and -40 and defaults of -30 and -10, the min thumb going
                // first would be stopped at -40.
                setMaxValue (defaultMax, juce::sendNotificationAsync, false);
                setMinValue (defaultMin, juce::sendNotificationAsync, false);
            }
            else
            {
                setMinValue (defaultMin, juce::sendNotificationAsync, false);
                setMaxValue (defaultMax, juce::sendNotificationAsync, false);
            }
            break;
        default:
            break;
    }
}

//==================================================================================================
LoudnessGuiRanges::LoudnessGuiRanges (juce::Component* owner)
    : LoudnessInterfaceObserver ("LoudnessGuiRanges"),
      captureControls ([this] (int position) { recordNow (position); })
{
    // The last two arguments are the values a double click returns to, not the ends of the scale.
    // For the two target sliders they hold only until onDefaultsWanted replaces them.
    sourceLufsSlider = std::make_unique<RangeSlider> (owner, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, -70.0f, 0.0f);
    sourceDbfsSlider = std::make_unique<RangeSlider> (owner, PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS, -70.0f, 6.0f);
    targetLufsSlider = std::make_unique<RangeSlider> (owner, PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, -30.0f, -10.0f);
    targetDbfsSlider = std::make_unique<RangeSlider> (owner, PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS, -40.0f, -3.0f);
    sourcePercentileSlider = std::make_unique<RangeSlider> (owner, PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE,
                                                            PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, 10.0f, 95.0f);
    distributionSlider = std::make_unique<RangeSlider> (owner, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, -18.5f, -9.5f);
    loudnessViewSlider = std::make_unique<RangeSlider> (owner, PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, PLUGIN_PARAM_FLOAT_LOUDNESS_MAX, -70.0f, 0.0f);
    deltaViewSlider = std::make_unique<RangeSlider> (owner, PLUGIN_PARAM_FLOAT_DELTA_MIN, PLUGIN_PARAM_FLOAT_DELTA_MAX, -70.0f, 70.0f);
    sampleViewSlider = std::make_unique<RangeSlider> (owner, PLUGIN_PARAM_FLOAT_SAMPLE_MIN, PLUGIN_PARAM_FLOAT_SAMPLE_MAX, -40.0f, -3.0f);

    // The level pairs have no host parameter to take a range from (their parameters are the
    // engine's own): without a span of their own they would keep the framework's 0 ... 10.
    for (auto* slider : { sourceLufsSlider.get(), targetLufsSlider.get() })
        slider->setRange (loudnessScaleMin, loudnessScaleMax, scaleStep);
    for (auto* slider : { sourceDbfsSlider.get(), targetDbfsSlider.get() })
        slider->setRange (loudnessScaleMin, peakScaleMax, scaleStep);

    // The target sliders default to the widest bounds of the engine's target range cache for the
    // current type (-70 ... 0 while it is empty).
    for (auto* slider : { targetLufsSlider.get(), targetDbfsSlider.get() })
        slider->onDefaultsWanted = [this] (RangeSlider& s)
        {
            // When actOnEngine does not run the function, the slider keeps the defaults it had.
            actOnEngine ([&s] (Loudness& shown)
                         {
                             const int type = shown.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
                             // One copy serves both ends, so they come from the same state of the
                             // cache.
                             const auto rangeRows = shown.copyRangeRows();
                             s.defaultMin = rangeRows.distribution.minOf (type);
                             s.defaultMax = rangeRows.distribution.maxOf (type);
                         });
        };
}

LoudnessGuiRanges::~LoudnessGuiRanges()
{
    // Takes this object off the engine's listener list before the sliders that its callback looks
    // up are destroyed.
    interfacesChanging();
}

// Counterpart of interfacesChanged: this takes the listener off the engine still held, the other
// adds it to the one held afterwards. Detaching and destruction also end here.
void LoudnessGuiRanges::interfacesChanging()
{
    // An engine that went with its target took its listener list along.
    if (engine != nullptr && ! isGoneEngine (engine))
        engine->removeListener (*this);
}

void LoudnessGuiRanges::interfacesChanged()
{
    if (engine != nullptr)
        engine->addListener (*this);
}

void LoudnessGuiRanges::managerAttached (LoudnessInterfaceManager*)
{
    // Assigning the handler replaces an earlier one, so attaching again does not make a slider
    // write twice.
    for (auto* slider : getSliders())
        installHandler (*slider);
}

void LoudnessGuiRanges::managerDetached (LoudnessInterfaceManager*)
{
    interfacesChanging();
}

void LoudnessGuiRanges::installHandler (RangeSlider& slider)
{
    // The same handler runs for either thumb and always deals with the pair. actOnEngine supplies
    // the engine, so none is captured that could have gone by the time an asynchronous
    // notification arrives.
    slider.onValueChange = [this, &slider]
    {
        actOnEngine ([&slider] (Loudness& shown)
                     {
                         const auto low = static_cast<float> (slider.getMinValue());
                         const auto high = static_cast<float> (slider.getMaxValue());

                         // Only a range with some width reaches the engine. Thumbs pushed
                         // together, say both at -30, are refused and return to the engine's last
                         // values.
                         if (low < high)
                         {
                             shown.setFloat (slider.getMinIndex(), false, low);
                             shown.setFloat (slider.getMaxIndex(), false, high);
                             return;
                         }

                         // Putting a thumb back notifies again, but JUCE does so only for a value
                         // that changed, so this settles once the thumbs agree with the engine.
                         slider.setMinValue (shown.getFloat (slider.getMinIndex()), juce::sendNotificationAsync, false);
                         slider.setMaxValue (shown.getFloat (slider.getMaxIndex()), juce::sendNotificationAsync, false);
                     });
    };
}

//==================================================================================================
std::array<LoudnessGuiRanges::RangeSlider*, 9> LoudnessGuiRanges::getSliders() const noexcept
{
    return { sourceLufsSlider.get(), sourceDbfsSlider.get(), targetLufsSlider.get(), targetDbfsSlider.get(),
             sourcePercentileSlider.get(), distributionSlider.get(), loudnessViewSlider.get(),
             deltaViewSlider.get(), sampleViewSlider.get() };
}

void LoudnessGuiRanges::setSliderRange (RangeSlider& slider, const PluginAudioParameterState& hostParameters)
{
    if (slider.getMinIndex() < 0)
        return;

    // The lower end's host parameter sets the scale for both thumbs, so the two parameters of a
    // pair have to share one range. Without a host parameter the slider keeps the span it has.
    const auto* parameter = hostParameters.getHostFloatParameter (slider.getMinIndex());
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    const double start = range.start;
    // An inverted range collapses to an empty one, 0 to -5 becoming 0 to 0, and the test below
    // then drops it: JUCE needs an end above the start.
    const double end = std::max (start, static_cast<double> (range.end));

    if (end > start)
        slider.setRange (start, end, range.interval);
}

void LoudnessGuiRanges::applyParameterRanges()
{
    if (processor == nullptr)
        return;

    for (auto* slider : getSliders())
        setSliderRange (*slider, *processor);
}

void LoudnessGuiRanges::applyThemes()
{
    if (lookAndFeelManager == nullptr)
        return;

    for (auto* slider : getSliders())
    {
        // The keys follow the roles of the colour pickers: 2 is the target colour, 0 the source
        // colour, which the three visualiser ranges use too.
        const bool targetSide = slider == targetLufsSlider.get() || slider == targetDbfsSlider.get()
                                || slider == distributionSlider.get();
        LoudnessGuiComponentManager::applyThemeKey (*lookAndFeelManager, *slider, targetSide ? 2 : 0);
    }
}

// Both ends of a pair lead to the same slider. The null for all other indices doubles as the test
// whether a parameter belongs to a range at all.
LoudnessGuiRanges::RangeSlider* LoudnessGuiRanges::sliderFor (int floatIndex) const noexcept
{
    switch (floatIndex)
    {
        case PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS: case PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS: return sourceLufsSlider.get();
        case PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS: case PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS: return targetLufsSlider.get();
        case PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS: case PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS: return sourceDbfsSlider.get();
        case PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS: case PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS: return targetDbfsSlider.get();
        case PLUGIN_PARAM_FLOAT_LOUDNESS_MIN: case PLUGIN_PARAM_FLOAT_LOUDNESS_MAX: return loudnessViewSlider.get();
        case PLUGIN_PARAM_FLOAT_DELTA_MIN: case PLUGIN_PARAM_FLOAT_DELTA_MAX: return deltaViewSlider.get();
        case PLUGIN_PARAM_FLOAT_SAMPLE_MIN: case PLUGIN_PARAM_FLOAT_SAMPLE_MAX: return sampleViewSlider.get();
        case PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE: case PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE: return sourcePercentileSlider.get();
        case PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN: case PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX: return distributionSlider.get();
        default: return nullptr;
    }
}

bool LoudnessGuiRanges::currentTypeIsPeak() const
{
    // Without an engine the answer is false, so the LUFS pairs count as the current ones.
    return engine != nullptr && isPeakMeasurementType (engine->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
}

void LoudnessGuiRanges::syncFloatParameter (int index, float value)
{
    auto* slider = sliderFor (index);
    if (slider == nullptr)
        return;

    // Relies on the order of the parameter indices: the four LUFS ends lie between these two
    // bounds, and the four dBFS ends between the next two. Another range parameter inserted there
    // would be filtered like them.
    const bool lufs = index >= PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS && index <= PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS;
    const bool dbfs = index >= PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS && index <= PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS;
    // The pair that does not fit the current type keeps its thumbs; updateRangeSliderBounds can
    // bring it up to date after a change of type.
    if ((lufs && currentTypeIsPeak()) || (dbfs && ! currentTypeIsPeak()))
        return;

    // Nudging is wanted here, unlike in a drag: a min of -10 arriving while the max thumb is still
    // at -20 pushes that thumb along instead of being cut off at -20. The max value's own update
    // then places it.
    if (index == slider->getMinIndex())
        slider->setMinValue (value, juce::dontSendNotification, true);
    else
        slider->setMaxValue (value, juce::dontSendNotification, true);
}

void LoudnessGuiRanges::updateRangeSliderBounds (int loudnessType)
{
    if (engine == nullptr)
        return;

    // 13 asks for the engine's current type; any other value is taken as the type itself.
    const int type = loudnessType == 13 ? engine->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2) : loudnessType;
    const bool peak = isPeakMeasurementType (type);
    auto& source = peak ? *sourceDbfsSlider : *sourceLufsSlider;
    auto& target = peak ? *targetDbfsSlider : *targetLufsSlider;

    // Each value only while the current type still agrees with the sliders it goes to. An
    // unbounded end (no range learnt, an open distribution) would put its thumb at no position:
    // that thumb stays where it is.
    const auto show = [this, peak] (RangeSlider& slider, bool high, float value)
    {
        // The type is read again for each value, so a change between two calls stops the rest from
        // reaching the wrong pair.
        if (currentTypeIsPeak() != peak || ! std::isfinite (value))
            return;
        if (high)
            slider.setMaxValue (value, juce::dontSendNotification, true);
        else
            slider.setMinValue (value, juce::dontSendNotification, true);
    };

    const auto rangeRows = engine->copyRangeRows();
    // Lower end first, each free to push the other thumb: from -20 and -10 to -5 and 0, the min
    // takes the max along to -5, and the max then moves on to 0.
    show (source, false, rangeRows.source.getMin (type, -1));
    show (source, true, rangeRows.source.getMax (type, -1));
    show (target, false, engine->targetRangeMin (type, -1));
    show (target, true, engine->targetRangeMax (type, -1));
}

//==================================================================================================
void LoudnessGuiRanges::recordFloatControl (int index)
{
    // The index comes back to recordNow through the function given to captureControls in the
    // constructor.
    captureControls.controlChanged (index);
}

void LoudnessGuiRanges::floatParameterChanged (int index, bool, float, float)
{
    // Only the index is used: this callback records the control and leaves the thumbs alone, which
    // is the work of syncFloatParameter.
    if (sliderFor (index) != nullptr)
        recordFloatControl (index);
}

void LoudnessGuiRanges::recordNow (int index)
{
    auto* slider = sliderFor (index);
    if (slider == nullptr || lookAndFeelManager == nullptr)
        return;

    // The two ends of a pair are recorded under their own parameter ids but with the same area,
    // because they share one slider.
    LoudnessCaptureControls::record (editor, floatParameterId (index),
                                     LoudnessCaptureControls::sliderArea (*slider, lookAndFeelManager->getLookAndFeel (1)));
}
