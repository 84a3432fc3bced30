#pragma once

// The editor's bound parameter controls: a LoudnessDragSnapSlider per float (style and text box
// by parameter, "textboxOnly" on the range bounds, "minRelative" on the thresholds), a combo box
// per int and a toggle button per bool, children of the parent component given at construction.
// It also holds the light/dark switch that the GUI root's header shows: a toggle of the bool
// parameter preferDark of the current engine, whose click writes the negated value and which
// follows the parameter when the set changes.
//
// Once the standard GUI has attached, applyThemeAndValues themes the set, loads the current
// engine's values and binds every control to the processor's host parameter; the bindings are
// made again whenever the interface set brings another engine. A bound control's edit writes
// only while the set's engine may be acted on (actOnEngine), as every handler of the editor's
// controls that writes the engine does. Parameters that wait for Apply
// (the engine's latency-deferred ones) are never bound: their sliders only take the host
// parameter's range and value text, their combo boxes and buttons nothing, so that an edit stays
// pending until it is applied.
//
// It listens to the current engine's parameters, following the interface set: in capture mode
// every change records where its control sits (LoudnessCaptureControls).
//
// Message thread, apart from the parameter hooks, which run on the thread that changed the
// parameter.

#include "gui/editor/LoudnessCaptureControls.h"
#include "engine/LoudnessInterfaceObserver.h"
#include "gui/PluginGuiParameterComponents.h"
#include "params/PluginParamsListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

class Loudness;
class LoudnessAudioProcessor;

class LoudnessGuiComponents : public LoudnessInterfaceObserver,
                              public PluginGuiParameterComponents,
                              public PluginParamsListener
{
public:
    // How createFloatSliders builds the slider of a float parameter.
    struct FloatSliderStyle
    {
        juce::Slider::SliderStyle style;
        juce::Slider::TextEntryBoxPosition textBox;
        int textBoxWidth, textBoxHeight;
        bool textboxOnly;
    };
    static FloatSliderStyle floatSliderStyle (int index) noexcept;

    LoudnessGuiComponents (LoudnessAudioProcessor& processor, juce::Component* parent);
    ~LoudnessGuiComponents() override;

    void interfacesChanging() override;
    void interfacesChanged() override;
    void managerDetached (LoudnessInterfaceManager* manager) override;

    // One slider per float parameter, in index order, into the control slots (and parent).
    void createFloatSliders (juce::Component* parent);

    // Message thread, with the interface set in place: keyboard focus, the look-and-feels (key 0
    // sliders, 3 combo boxes, 1 buttons; "condensed" on the twelve theme colour sliders), the
    // engine's values (announced asynchronously), then updateParameterAttachments.
    void applyThemeAndValues();

    // Every attachment made anew, floats, ints, bools: a latency-deferred float of engine gets
    // only its host parameter's range and text, a latency-deferred int or bool no attachment,
    // every other control with a host parameter a binding that shows the parameter's value.
    // Nothing without a processor.
    void updateParameterAttachments (LoudnessAudioProcessor* processorToBind, Loudness* engineToFollow);

    // Joins / leaves the current engine's parameter listeners; nothing without an engine. One
    // unregistration takes out every entry.
    void registerParamsListener();
    void unregisterParamsListener();

    // A double click (or an alt-click) on the lookaheadMsV2 slider returns it to the parameter's
    // current value.
    virtual void setLookaheadDoubleClickValue();

    // The user's "velocity-sensitive knobs" setting on every knob (rotary, horizontal and
    // vertical drag); other sliders keep their mode.
    void applyVelocityMode();

    // In capture mode, record the control of a parameter for the enabled capture layouts.
    virtual void recordFloatControl (int index);
    virtual void recordIntControl (int index);
    virtual void recordBoolControl (int index);

    void floatParameterChanged (int index, bool internal, float oldValue, float newValue) override;
    void intParameterChanged (int index, int oldValue, int newValue, bool internal) override;
    void boolParameterChanged (int index, bool oldValue, bool newValue, bool internal) override;

    juce::TextButton& getPreferDarkButton() noexcept { return preferDark; }

private:
    void recordNow (int position);

    juce::TextButton preferDark { "preferDark" };
    // The engine the attachments were last made for; null until the first binding.
    Loudness* boundEngine = nullptr;
    LoudnessCaptureControls captureControls;
};
