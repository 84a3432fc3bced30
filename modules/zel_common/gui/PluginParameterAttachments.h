#pragma once

// Editor controls bound to host parameters as the framework's parameter attachments bind them
// (a slider, a combo box, a toggle button), except on the host's side: the framework's attachment
// asks which thread it is on (a lock) and posts a message for a change the host makes on its audio
// thread. Here such a change only marks two atomics; the owner's check on the message thread
// (deliverPending) brings it to the control. A change made on the message thread reaches the
// control at once, as before, unless it came from a call that defers listener work until the
// framework has let go of the parameter's listener lock (PluginListenerLockDeferral): then right
// after that.
//
// An owner may gate the control's edits (setEditGate): while its gate answers false, a change of
// the control writes nothing (gestures still begin and end), and the control shows the
// parameter's value again with the parameter's next change or the attachment's next update.
//
// Message thread only, but for the host's parameter callbacks.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "util/PluginListenerLockDeferral.h"

#include <atomic>
#include <functional>

class PluginParameterAttachment : private juce::AudioProcessorParameter::Listener,
                                  private PluginListenerLockDeferral::Work
{
public:
    // setControl receives plain (denormalised) values.
    PluginParameterAttachment (juce::RangedAudioParameter& parameter, std::function<void (float)> setControl);
    ~PluginParameterAttachment() override;

    PluginParameterAttachment (const PluginParameterAttachment&) = delete;
    PluginParameterAttachment& operator= (const PluginParameterAttachment&) = delete;

    // The parameter's current value to the control.
    void sendInitialUpdate();

    // From the control, in plain values; nothing when the parameter already has the value.
    void setValueAsCompleteGesture (float plainValue);
    void beginGesture();
    void setValueAsPartOfGesture (float plainValue);
    void endGesture();

    // Brings a change the host made on another thread to the control.
    void deliverPending();

    // gate, when not null, is asked before every write; it must outlive the attachment.
    void setEditGate (const std::function<bool()>* gate) noexcept { editGate = gate; }

private:
    bool mayEdit() const { return editGate == nullptr || ! *editGate || (*editGate)(); }
    void parameterValueChanged (int, float normalisedValue) override;
    void parameterGestureChanged (int, bool) override {}
    void runDeferred() override { deliverPending(); }

    juce::RangedAudioParameter& parameter;
    std::function<void (float)> setControl;
    const std::function<bool()>* editGate = nullptr;
    std::atomic<float> lastValue { 0.0f };
    std::atomic<bool> pending { false };
};

class PluginSliderParameterAttachment : private juce::Slider::Listener
{
public:
    PluginSliderParameterAttachment (juce::RangedAudioParameter& parameter, juce::Slider& slider);
    ~PluginSliderParameterAttachment() override;

    void sendInitialUpdate() { attachment.sendInitialUpdate(); }
    void deliverPending() { attachment.deliverPending(); }
    void setEditGate (const std::function<bool()>* gate) noexcept { attachment.setEditGate (gate); }

private:
    void setValue (float plainValue);
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override { attachment.beginGesture(); }
    void sliderDragEnded (juce::Slider*) override { attachment.endGesture(); }

    juce::Slider& slider;
    PluginParameterAttachment attachment;
    bool ignoreCallbacks = false;
};

class PluginComboBoxParameterAttachment : private juce::ComboBox::Listener
{
public:
    PluginComboBoxParameterAttachment (juce::RangedAudioParameter& parameter, juce::ComboBox& comboBox);
    ~PluginComboBoxParameterAttachment() override;

    void sendInitialUpdate() { attachment.sendInitialUpdate(); }
    void deliverPending() { attachment.deliverPending(); }
    void setEditGate (const std::function<bool()>* gate) noexcept { attachment.setEditGate (gate); }

private:
    void setValue (float plainValue);
    void comboBoxChanged (juce::ComboBox*) override;

    juce::ComboBox& comboBox;
    juce::RangedAudioParameter& storedParameter;
    PluginParameterAttachment attachment;
    bool ignoreCallbacks = false;
};

class PluginButtonParameterAttachment : private juce::Button::Listener
{
public:
    PluginButtonParameterAttachment (juce::RangedAudioParameter& parameter, juce::Button& button);
    ~PluginButtonParameterAttachment() override;

    void sendInitialUpdate() { attachment.sendInitialUpdate(); }
    void deliverPending() { attachment.deliverPending(); }
    void setEditGate (const std::function<bool()>* gate) noexcept { attachment.setEditGate (gate); }

private:
    void setValue (float plainValue);
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
    PluginParameterAttachment attachment;
    bool ignoreCallbacks = false;
};
