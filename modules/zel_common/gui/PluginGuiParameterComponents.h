#pragma once

// One editor control per parameter of the store, each bound to its host parameter through a
// parameter attachment (PluginParameterAttachments.h): a slider per float (installed by the
// product's control set), a combo box per int, a toggle button per bool. The controls are added to
// a parent component as children but stay owned here; attachments are deleted before their
// controls. A timer brings the host's changes made on other threads to the controls.
//
// Message thread only.

#include "gui/PluginParameterAttachments.h"
#include "params/PluginParameterCatalogue.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class PluginAudioParameterState;

class PluginGuiParameterComponents
{
public:
    // What to do with a control: 0 leave it unattached, 1 configure it from its host parameter
    // (range, text conversion, interval) but leave it unbound, 2 attach it.
    using FloatDecision = std::function<int (int index, juce::Slider& slider)>;
    using IntDecision = std::function<int (int index, juce::ComboBox& comboBox)>;
    using BoolDecision = std::function<int (int index)>;

    // Creates the toggle buttons of every bool (text: the bool's label, tooltip: its description)
    // and, when attach is set, binds every control that has a host parameter.
    PluginGuiParameterComponents (const PluginAudioParameterState& state, juce::Component* parent, bool attach);
    virtual ~PluginGuiParameterComponents();

    // Take ownership of the control of an index (deleting the one it replaces and that index's
    // attachment), set its tooltip to the parameter's description and add it visibly to parent
    // when given. An index outside the table deletes the control and answers null.
    juce::Slider* setSlider (int index, std::unique_ptr<juce::Slider> slider, juce::Component* parent);
    juce::ComboBox* setComboBox (int index, std::unique_ptr<juce::ComboBox> comboBox, juce::Component* parent);

    // A combo box with the standard settings and no items.
    static std::unique_ptr<juce::ComboBox> createComboBox();

    // One combo box per int: its choice list, or the numbers of its host range when it has no
    // choices.
    void createComboBoxes (const PluginAudioParameterState& state, juce::Component* parent);

    // Asked before every edit a bound control makes (PluginParameterAttachment::setEditGate): the
    // edit writes nothing while it answers false. None lets every edit through.
    void setEditGate (std::function<bool()> gate) { editGate = std::move (gate); }

    // Rebuilds every attachment, floats first, then ints, then bools. A missing decision
    // callable means 2 for every control of its kind.
    void attachParameters (const PluginAudioParameterState& state, const FloatDecision& floatDecision = {},
                           const IntDecision& intDecision = {}, const BoolDecision& boolDecision = {});

    // A slider range over [start, end] (end > start) that maps, steps and snaps values as the
    // host range does (the mapping a slider attachment installs), for a slider whose bounds
    // follow a host range that has moved.
    static juce::NormalisableRange<double> sliderRangeFor (const juce::NormalisableRange<float>& hostRange,
                                                           double start, double end, double interval);

    // Pushes the host parameter's current value into the control again; nothing without an
    // attachment.
    void refreshSliderAttachment (int index);
    void refreshComboAttachment (int index);

    juce::Slider* getSlider (int index) const noexcept;
    juce::ComboBox* getComboBox (int index) const noexcept;
    juce::ToggleButton* getButton (int index) const noexcept;

protected:
    std::array<std::unique_ptr<juce::Slider>, PLUGIN_PARAM_FLOAT_COUNT> sliders;
    std::array<std::unique_ptr<juce::ComboBox>, PLUGIN_PARAM_INT_COUNT> comboBoxes;
    std::array<std::unique_ptr<juce::ToggleButton>, PLUGIN_PARAM_BOOL_COUNT> buttons;
    std::array<std::unique_ptr<PluginSliderParameterAttachment>, PLUGIN_PARAM_FLOAT_COUNT> sliderAttachments;
    std::array<std::unique_ptr<PluginComboBoxParameterAttachment>, PLUGIN_PARAM_INT_COUNT> comboBoxAttachments;
    std::array<std::unique_ptr<PluginButtonParameterAttachment>, PLUGIN_PARAM_BOOL_COUNT> buttonAttachments;

private:
    struct PendingDelivery : juce::Timer
    {
        explicit PendingDelivery (PluginGuiParameterComponents& ownerToUse) : owner (ownerToUse) {}
        void timerCallback() override { owner.deliverPending(); }
        PluginGuiParameterComponents& owner;
    };

    void deliverPending();

    // Every attachment points at it.
    std::function<bool()> editGate;

    // Declared last: it stops before the attachments go.
    PendingDelivery pendingDelivery { *this };

    JUCE_DECLARE_NON_COPYABLE (PluginGuiParameterComponents)
};
