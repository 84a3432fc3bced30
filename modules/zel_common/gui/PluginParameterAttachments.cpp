/*
 * Carries values between a host parameter and a control. Inwards, parameterValueChanged records
 * the normalised value and deliverPending passes it on in plain form, at once, after a deferral or
 * at the owner's check. Outwards, the control's listener callback writes through the gesture
 * methods. The slider, combo box and button classes each wrap one PluginParameterAttachment and
 * raise ignoreCallbacks while showing an incoming value, so that it isn't written back.
 */
#include "gui/PluginParameterAttachments.h"

#include "gui/PluginGuiParameterComponents.h"
#include "util/PluginMessageThread.h"

PluginParameterAttachment::PluginParameterAttachment (juce::RangedAudioParameter& parameterToUse,
                                                      std::function<void (float)> setControlToUse)
    : parameter (parameterToUse), setControl (std::move (setControlToUse))
{
    // Only registers: the control isn't given the current value until sendInitialUpdate is called
    // or the parameter changes.
    parameter.addListener (this);
}

PluginParameterAttachment::~PluginParameterAttachment()
{
    // Unregistering comes first, so that no further callback can hand this object to the deferral
    // after forget().
    parameter.removeListener (this);
    PluginListenerLockDeferral::forget (*this);
}

void PluginParameterAttachment::sendInitialUpdate()
{
    // Takes the same path as a host change, so it too may be deferred.
    parameterValueChanged ({}, parameter.getValue());
}

void PluginParameterAttachment::setValueAsCompleteGesture (float plainValue)
{
    const auto value = parameter.convertTo0to1 (plainValue);

    // An unchanged or refused value opens no gesture here, unlike a slider drag, whose gesture
    // begins and ends even when its writes are refused.
    if (parameter.getValue() == value || ! mayEdit())
        return;

    beginGesture();
    {
        // setValueNotifyingHost calls this object's own parameterValueChanged before it returns,
        // with the listener lock held; the scope puts off the control's update until that is over.
        const PluginListenerLockDeferral::Scope afterListeners;
        parameter.setValueNotifyingHost (value);
    }
    endGesture();
}

void PluginParameterAttachment::beginGesture()
{
    parameter.beginChangeGesture();
}

// The caller brackets this with beginGesture and endGesture, as the slider's drag callbacks do.
void PluginParameterAttachment::setValueAsPartOfGesture (float plainValue)
{
    const auto value = parameter.convertTo0to1 (plainValue);

    if (parameter.getValue() != value && mayEdit())
    {
        const PluginListenerLockDeferral::Scope afterListeners;
        parameter.setValueNotifyingHost (value);
    }
}

void PluginParameterAttachment::endGesture()
{
    parameter.endChangeGesture();
}

// Several changes between two calls become one update with the newest value. The flag is cleared
// before the value is read, so a change that lands in between raises it again and isn't lost.
void PluginParameterAttachment::deliverPending()
{
    // Last: the control's listeners may rebuild the attachments, this one included.
    if (pending.exchange (false) && setControl != nullptr)
        setControl (parameter.convertFrom0to1 (lastValue.load()));
}

void PluginParameterAttachment::parameterValueChanged (int, float normalisedValue)
{
    // The value is stored before the flag, so whoever sees the flag reads this value or a newer
    // one.
    lastValue.store (normalisedValue);
    pending.store (true);

    // When defer takes the work, runDeferred calls deliverPending later; on another thread the
    // flag just stays up.
    if (PluginMessageThread::isCurrent() && ! PluginListenerLockDeferral::defer (*this))
        deliverPending();
}

//==================================================================================================
PluginSliderParameterAttachment::PluginSliderParameterAttachment (juce::RangedAudioParameter& parameter,
                                                                  juce::Slider& sliderToUse)
    : slider (sliderToUse), attachment (parameter, [this] (float value) { setValue (value); })
{
    // Both text functions capture the parameter, not this object, and stay on the slider after the
    // destructor, so the parameter must outlive the slider's use of them.
    slider.valueFromTextFunction = [&parameter] (const juce::String& text)
    { return static_cast<double> (parameter.convertFrom0to1 (parameter.getValueForText (text))); };
    slider.textFromValueFunction = [&parameter] (double value)
    { return parameter.getText (parameter.convertTo0to1 (static_cast<float> (value)), 0); };
    slider.setDoubleClickReturnValue (true, parameter.convertFrom0to1 (parameter.getDefaultValue()));

    const auto& range = parameter.getNormalisableRange();
    // Set before the initial update, which would otherwise be limited to the slider's former
    // range.
    slider.setNormalisableRange (PluginGuiParameterComponents::sliderRangeFor (range, range.start, range.end, range.interval));

    sendInitialUpdate();
    // setValue calls this hook only when the value changes; the extra call lets a slider subclass
    // react even if it already held the initial value.
    slider.valueChanged();
    slider.addListener (this);
}

PluginSliderParameterAttachment::~PluginSliderParameterAttachment()
{
    // The attachment member is destroyed after this body, and only then leaves the parameter.
    slider.removeListener (this);
}

void PluginSliderParameterAttachment::setValue (float plainValue)
{
    // Synchronous notification keeps the callbacks inside the flag's lifetime; later ones would be
    // written back as edits.
    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    slider.setValue (plainValue, juce::sendNotificationSync);
}

void PluginSliderParameterAttachment::sliderValueChanged (juce::Slider*)
{
    if (! ignoreCallbacks)
        attachment.setValueAsPartOfGesture (static_cast<float> (slider.getValue()));
}

//==================================================================================================
PluginComboBoxParameterAttachment::PluginComboBoxParameterAttachment (juce::RangedAudioParameter& parameter,
                                                                      juce::ComboBox& comboBoxToUse)
    : comboBox (comboBoxToUse), storedParameter (parameter), attachment (parameter, [this] (float value) { setValue (value); })
{
    // The items must already be in the box, as setValue scales by their number.
    sendInitialUpdate();
    comboBox.addListener (this);
}

PluginComboBoxParameterAttachment::~PluginComboBoxParameterAttachment()
{
    comboBox.removeListener (this);
}

void PluginComboBoxParameterAttachment::setValue (float plainValue)
{
    // Items are spread evenly over 0 to 1: with 5 items, 0.5 * 4 selects index 2, and
    // comboBoxChanged turns 2 / 4 back into 0.5.
    const auto normalised = storedParameter.convertTo0to1 (plainValue);
    const auto index = juce::roundToInt (normalised * static_cast<float> (comboBox.getNumItems() - 1));

    if (index == comboBox.getSelectedItemIndex())
        return;

    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    comboBox.setSelectedItemIndex (index, juce::sendNotificationSync);
}

void PluginComboBoxParameterAttachment::comboBoxChanged (juce::ComboBox*)
{
    if (ignoreCallbacks)
        return;

    const auto items = comboBox.getNumItems();
    const auto selected = static_cast<float> (comboBox.getSelectedItemIndex());
    // A single item would divide by zero, so it stands for 0.
    const auto normalised = items > 1 ? selected / static_cast<float> (items - 1) : 0.0f;
    attachment.setValueAsCompleteGesture (storedParameter.convertFrom0to1 (normalised));
}

//==================================================================================================
PluginButtonParameterAttachment::PluginButtonParameterAttachment (juce::RangedAudioParameter& parameter,
                                                                  juce::Button& buttonToUse)
    : button (buttonToUse), attachment (parameter, [this] (float value) { setValue (value); })
{
    sendInitialUpdate();
    button.addListener (this);
}

PluginButtonParameterAttachment::~PluginButtonParameterAttachment()
{
    button.removeListener (this);
}

void PluginButtonParameterAttachment::setValue (float plainValue)
{
    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    // Notifying also triggers buttonClicked, hence the flag.
    button.setToggleState (plainValue >= 0.5f, juce::sendNotificationSync);
}

void PluginButtonParameterAttachment::buttonClicked (juce::Button*)
{
    // A click has no drag around it, so it is a whole gesture of its own.
    if (! ignoreCallbacks)
        attachment.setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
}
