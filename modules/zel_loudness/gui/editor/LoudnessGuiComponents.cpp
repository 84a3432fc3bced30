/*
 * Creates the editor's bound controls, gives them look and values, and keeps their bindings and
 * the listener registration on the current engine. The constructor creates the controls and sets
 * the edit gate; applyThemeAndValues loads the engine's values and then calls
 * updateParameterAttachments, which notes the engine it bound for. When the interface set changes,
 * interfacesChanging leaves the old engine's listeners, and interfacesChanged joins the new one's
 * and binds again if the noted engine differs. Parameter changes take another path: the index
 * becomes one flat position, which captureControls hands back to recordNow to find the control.
 */
#include "gui/editor/LoudnessGuiComponents.h"

#include "engine/Loudness.h"
#include "engine/LoudnessGlobals.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/controls/LoudnessDragSnapSlider.h"
#include "gui/editor/LoudnessGuiComponentManager.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterGroups.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"
#include "util/PluginStrings.h"

namespace
{
using Slider = juce::Slider;

// The ranges here and in the predicates below rest on the order of the float catalogue: a
// parameter inserted between two range ends takes the style of that range without a change here.
bool isKnob (int i) noexcept
{
    return (i >= PLUGIN_PARAM_FLOAT_ATTACK && i <= PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT)
           || i == PLUGIN_PARAM_FLOAT_KNEE
           || (i >= PLUGIN_PARAM_FLOAT_ATTACK_RATE && i <= PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT)
           || i == PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2
           || (i >= PLUGIN_PARAM_FLOAT_TRUE_GAIN && i <= PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3)
           || i == PLUGIN_PARAM_FLOAT_DRY_WET || i == PLUGIN_PARAM_FLOAT_RATIO_COMPRESS || i == PLUGIN_PARAM_FLOAT_RATIO_EXPAND
           || i == PLUGIN_PARAM_FLOAT_DISTRIBUTION_SKEW || i == PLUGIN_PARAM_FLOAT_MAX_RANGE_POSITIVE
           || i == PLUGIN_PARAM_FLOAT_MAX_RANGE_NEGATIVE || i == PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS
           || i == PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE
           || (i >= PLUGIN_PARAM_FLOAT_GATE_ATTACK_MS && i <= PLUGIN_PARAM_FLOAT_GATE_RELEASE_HOLD_MS)
           || (i >= PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_FREQ && i <= PLUGIN_PARAM_FLOAT_EQ_BAND8_Q);
}

bool isWideKnob (int i) noexcept
{
    return i == PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS || i == PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V2
           || i == PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE || i == PLUGIN_PARAM_FLOAT_SECONDARY_LOUDNESS
           || i == PLUGIN_PARAM_FLOAT_SECONDARY_TOLERANCE || i == PLUGIN_PARAM_FLOAT_SYNC_OFFSET;
}

// These are the only sliders for which floatSliderStyle sets textboxOnly.
bool isRangeBound (int i) noexcept
{
    return (i >= PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS && i <= PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS)
           || (i >= PLUGIN_PARAM_FLOAT_LOUDNESS_MIN && i <= PLUGIN_PARAM_FLOAT_DELTA_MAX);
}

bool isVerticalFader (int i) noexcept
{
    return i == PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2 || i == PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS
           || i == PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS || i == PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD
           || i == PLUGIN_PARAM_FLOAT_SIDECHAIN_THRESHOLD || i == PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT;
}

bool isPercentileFader (int i) noexcept
{
    return i == PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE || i == PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE
           || i == PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN || i == PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX;
}
} // namespace

// The tests run in order and the first match decides, so an index accepted by two predicates would
// take the earlier style. The knee, for example, passes isKnob and gets a rotary slider with a 90
// by 20 text box below; an index that matches nothing falls through to the horizontal slider with
// its box on the left.
LoudnessGuiComponents::FloatSliderStyle LoudnessGuiComponents::floatSliderStyle (int i) noexcept
{
    if (isKnob (i))
        return { Slider::RotaryHorizontalVerticalDrag, Slider::TextBoxBelow, 90, 20, false };
    if (isWideKnob (i))
        return { Slider::RotaryHorizontalVerticalDrag, Slider::TextBoxBelow, 110, 20, false };
    if (isRangeBound (i))
        return { Slider::LinearHorizontal, Slider::TextBoxLeft, 100, 22, true };
    if (i == PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS || i == PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2)
        return { Slider::LinearHorizontal, Slider::TextBoxBelow, 90, 22, false };
    if (isVerticalFader (i))
        return { Slider::LinearVertical, Slider::TextBoxBelow, 90, 22, false };
    if (isPercentileFader (i))
        return { Slider::LinearVertical, Slider::TextBoxAbove, 90, 22, false };
    if (i == PLUGIN_PARAM_FLOAT_SYNC_ALIGNMENT_MS)
        return { Slider::LinearHorizontal, Slider::TextBoxRight, 90, 22, false };
    return { Slider::LinearHorizontal, Slider::TextBoxLeft, 90, 22, false };
}

//==================================================================================================
LoudnessGuiComponents::LoudnessGuiComponents (LoudnessAudioProcessor& processorToUse, juce::Component* parent)
    : LoudnessInterfaceObserver ("LoudnessGuiComponents"),
      PluginGuiParameterComponents (processorToUse, parent, false),
      captureControls ([this] (int position) { recordNow (position); })
{
    createFloatSliders (parent);
    createComboBoxes (processorToUse, parent);

    // A bound control's edit goes to the processor's host parameter, which writes the engine the
    // processor drives: while the set still names another (a binding made on another thread
    // that the editor has not yet followed), the edit was made on that one's values and goes
    // nowhere.
    setEditGate ([this] { return actOnEngine ([] (Loudness&) {}); });

    preferDark.setButtonText ("dark mode");
    preferDark.getProperties().set ("themed", true);
    preferDark.onClick = [this]
    {
        actOnEngine ([this] (Loudness& shown)
                     {
                         // The new value is the negation of the parameter, not of the button, so a
                         // button that had fallen behind does not decide what is written.
                         shown.setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, ! shown.getBool (PLUGIN_PARAM_BOOL_PREFER_DARK), false);
                         // Read back from the engine, so the button shows the value held after the
                         // write; no notification, as this is display only.
                         preferDark.setToggleState (shown.getBool (PLUGIN_PARAM_BOOL_PREFER_DARK), juce::dontSendNotification);
                     });
    };
}

LoudnessGuiComponents::~LoudnessGuiComponents()
{
    // The engine's listener list refers to this object, so it has to leave the list before its
    // parts are destroyed.
    unregisterParamsListener();
}

void LoudnessGuiComponents::createFloatSliders (juce::Component* parent)
{
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        const auto style = floatSliderStyle (i);
        auto slider = std::make_unique<LoudnessDragSnapSlider>();
        slider->setSliderStyle (style.style);
        slider->setTextBoxStyle (style.textBox, false, style.textBoxWidth, style.textBoxHeight);

        // The slider is moved into its slot, so the local pointer is empty afterwards and the
        // properties are set through the returned one. A null result means there is no slider to
        // mark.
        auto* installed = setSlider (i, std::move (slider), parent);
        if (installed == nullptr)
            continue;
        if (style.textboxOnly)
            installed->getProperties().set ("textboxOnly", true);
        if (isThresholdParameter (i))
            installed->getProperties().set ("minRelative", true);
    }

    // Last, because it walks the installed sliders and picks the knobs by the style set in the
    // loop.
    applyVelocityMode();
}

void LoudnessGuiComponents::applyVelocityMode()
{
    // Read first: the getter takes the settings mutex, which setting the sliders has no need to
    // hold.
    const bool velocityBased = LoudnessGlobals::getVelocitySensitiveKnobs();

    for (auto& slider : sliders)
        if (slider != nullptr && slider->getSliderStyle() == Slider::RotaryHorizontalVerticalDrag)
            slider->setVelocityBasedMode (velocityBased);
}

//==================================================================================================
void LoudnessGuiComponents::applyThemeAndValues()
{
    // Values are announced asynchronously, so listeners run later from the message loop and not in
    // the middle of this pass. Without an engine the loops still set focus and properties and skip
    // only the values.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        auto* slider = getSlider (i);
        if (slider == nullptr)
            continue;
        slider->setWantsKeyboardFocus (true);
        if (engine != nullptr)
            slider->setValue (engine->getFloat (i), juce::sendNotificationAsync);
        if (i >= PLUGIN_PARAM_FLOAT_SOURCE_R && i <= PLUGIN_PARAM_FLOAT_OUTPUT_B)
            slider->getProperties().set ("condensed", true);
    }

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        auto* comboBox = getComboBox (i);
        if (comboBox == nullptr)
            continue;
        if (lookAndFeelManager != nullptr)
            LoudnessGuiComponentManager::applyThemeKey (*lookAndFeelManager, *comboBox, 3);
        comboBox->setWantsKeyboardFocus (true);
        // The value is the position among the items with an id; beyond them nothing is selected.
        if (engine != nullptr)
            comboBox->setSelectedItemIndex (engine->getInt (i), juce::sendNotificationAsync);
    }

    if (lookAndFeelManager != nullptr)
    {
        for (auto& button : buttons)
            if (button != nullptr)
                LoudnessGuiComponentManager::applyThemeKey (*lookAndFeelManager, *button, 1);

        for (auto& slider : sliders)
            if (slider != nullptr)
                LoudnessGuiComponentManager::applyThemeKey (*lookAndFeelManager, *slider, 0);
    }

    // Bindings come after the values: a bound control ends up with its host parameter's value,
    // while a deferred one, which gets no binding, has only the engine value loaded above.
    updateParameterAttachments (processor, engine);
}

void LoudnessGuiComponents::updateParameterAttachments (LoudnessAudioProcessor* processorToBind, Loudness* engineToFollow)
{
    if (processorToBind == nullptr)
        return;

    boundEngine = engineToFollow;
    const auto* store = engineToFollow;

    // The answers select the kind of attachment: 2 is a full binding, 1 sets up range and text
    // only, 0 leaves the control alone. A deferred float thus answers 1 and a deferred combo box
    // or button 0; without an engine nothing counts as deferred and each control answers 2.
    attachParameters (
        *processorToBind,
        [store] (int index, juce::Slider&) { return store != nullptr && store->floatLatencyDeferred (index) ? 1 : 2; },
        [store] (int index, juce::ComboBox&) { return store != nullptr && store->intLatencyDeferred (index) ? 0 : 2; },
        [store] (int index) { return store != nullptr && store->boolLatencyDeferred (index) ? 0 : 2; });

    // The attachments give the sliders the host parameters' texts; the ratios read as ratios.
    if (auto* compress = getSlider (PLUGIN_PARAM_FLOAT_RATIO_COMPRESS))
    {
        // These have to follow attachParameters, which would otherwise replace them with the host
        // parameter's text functions. Changing the functions does not rewrite the text box, so
        // updateText is needed for the ratio to appear at once.
        compress->textFromValueFunction = &PluginStrings::ratioText;
        compress->valueFromTextFunction = &PluginStrings::parseRatio;
        compress->updateText();
    }

    if (auto* expand = getSlider (PLUGIN_PARAM_FLOAT_RATIO_EXPAND))
    {
        expand->textFromValueFunction = &PluginStrings::inverseRatioText;
        expand->valueFromTextFunction = &PluginStrings::parseInverseRatio;
        expand->updateText();
    }
}

void LoudnessGuiComponents::setLookaheadDoubleClickValue()
{
    // The slider stores this number, so a later change of the parameter does not move the return
    // value until this method is called again.
    if (auto* slider = getSlider (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2); slider != nullptr && engine != nullptr)
        slider->setDoubleClickReturnValue (true, engine->getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2),
                                           juce::ModifierKeys::altModifier);
}

//==================================================================================================
void LoudnessGuiComponents::registerParamsListener()
{
    // The cast selects the parameter-listener base among the bases of this class; removeListener
    // is given the same one so that it finds the entry.
    if (engine != nullptr)
        engine->addListener (static_cast<PluginParamsListener&> (*this));
}

void LoudnessGuiComponents::unregisterParamsListener()
{
    // An engine that went with its target took its listener list along.
    if (engine != nullptr && ! isGoneEngine (engine))
        engine->removeListener (static_cast<PluginParamsListener&> (*this));
}

void LoudnessGuiComponents::interfacesChanging()
{
    // This has to happen while engine still names the outgoing engine; after the switch its
    // listener list could no longer be reached from here.
    unregisterParamsListener();
}

void LoudnessGuiComponents::interfacesChanged()
{
    registerParamsListener();

    // A control that no page places has no parent, out of the reach of the editor's move of its
    // tree to the shown engine's theme, and the theme it was given may go with its engine.
    if (lookAndFeelManager != nullptr)
    {
        for (auto& slider : sliders)
            if (slider != nullptr)
                lookAndFeelManager->moveToTheme (*slider);
        for (auto& comboBox : comboBoxes)
            if (comboBox != nullptr)
                lookAndFeelManager->moveToTheme (*comboBox);
        for (auto& button : buttons)
            if (button != nullptr)
                lookAndFeelManager->moveToTheme (*button);
    }

    if (engine == nullptr)
        return;

    // This button is a separate member outside the bound slots, so it has to be brought up to date
    // by hand.
    preferDark.setToggleState (engine->getBool (PLUGIN_PARAM_BOOL_PREFER_DARK), juce::dontSendNotification);

    // Another engine may defer other parameters; before the first binding there is nothing to
    // follow.
    if (boundEngine != nullptr && boundEngine != engine)
        updateParameterAttachments (processor, engine);
}

void LoudnessGuiComponents::managerDetached (LoudnessInterfaceManager*)
{
    unregisterParamsListener();
}

//==================================================================================================
void LoudnessGuiComponents::recordFloatControl (int index)
{
    if (index >= 0 && index < PLUGIN_PARAM_FLOAT_COUNT)
        captureControls.controlChanged (index);
}

void LoudnessGuiComponents::recordIntControl (int index)
{
    // The range check protects the shared numbering, in which floats come first, then ints, then
    // bools. An int index equal to PLUGIN_PARAM_INT_COUNT would otherwise come out as the position
    // of bool 0.
    if (index >= 0 && index < PLUGIN_PARAM_INT_COUNT)
        captureControls.controlChanged (PLUGIN_PARAM_FLOAT_COUNT + index);
}

void LoudnessGuiComponents::recordBoolControl (int index)
{
    // With, say, 200 floats and 40 ints, bool 3 becomes position 243, and recordNow subtracts the
    // 240 again.
    if (index >= 0 && index < PLUGIN_PARAM_BOOL_COUNT)
        captureControls.controlChanged (PLUGIN_PARAM_FLOAT_COUNT + PLUGIN_PARAM_INT_COUNT + index);
}

void LoudnessGuiComponents::floatParameterChanged (int index, bool, float, float)
{
    recordFloatControl (index);
}

void LoudnessGuiComponents::intParameterChanged (int index, int, int, bool)
{
    recordIntControl (index);
}

void LoudnessGuiComponents::boolParameterChanged (int index, bool, bool, bool)
{
    recordBoolControl (index);
}

void LoudnessGuiComponents::recordNow (int position)
{
    constexpr int intBase = PLUGIN_PARAM_FLOAT_COUNT;
    constexpr int boolBase = PLUGIN_PARAM_FLOAT_COUNT + PLUGIN_PARAM_INT_COUNT;

    if (position < intBase)
    {
        auto* slider = getSlider (position);
        // A slider's area is worked out with a look-and-feel, so without a manager nothing is
        // recorded; combo boxes and buttons below need only their bounds.
        if (slider == nullptr || lookAndFeelManager == nullptr)
            return;
        LoudnessCaptureControls::record (editor, floatParameterId (position),
                                         LoudnessCaptureControls::sliderArea (*slider, lookAndFeelManager->getLookAndFeel (1)));
        return;
    }

    juce::Component* control = nullptr;
    const char* identifier = nullptr;
    if (position < boolBase)
    {
        control = getComboBox (position - intBase);
        identifier = intParameterId (position - intBase);
    }
    else
    {
        control = getButton (position - boolBase);
        identifier = boolParameterId (position - boolBase);
    }

    if (control != nullptr)
        LoudnessCaptureControls::record (editor, identifier, control->getBounds());
}
