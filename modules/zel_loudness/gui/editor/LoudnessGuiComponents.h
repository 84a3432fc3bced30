#pragma once

// The editor's bound parameter controls: a LoudnessDragSnapSlider per float (style and text box
// by parameter, "textboxOnly" on the range bounds, "minRelative" on the thresholds), a combo box
// per int and a toggle button per bool, children of the parent component given at construction.
// It also holds the light/dark switch that the GUI root's header shows: a toggle of the bool
// parameter preferDark of the current engine, whose click writes the negated value and which
// follows the parameter when the set changes.
//
// It listens to the current engine's parameters: in capture mode every change records where its
// control sits (LoudnessCaptureControls).
//
// Message thread, apart from the parameter hooks, which run on the thread that changed the
// parameter.

#include "capture/LoudnessCaptureControls.h"
#include "engine/LoudnessInterfaceObserver.h"
#include "gui/PluginGuiParameterComponents.h"
#include "params/PluginParamsListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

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
    static bool isMinRelative (int index) noexcept;

    LoudnessGuiComponents (LoudnessAudioProcessor& processor, juce::Component* parent);
    ~LoudnessGuiComponents() override;

    void interfacesChanging() override;
    void interfacesChanged() override;
    void managerDetached (LoudnessInterfaceManager* manager) override;

    // One slider per float parameter, in index order, into the control slots (and parent).
    void createFloatSliders (juce::Component* parent);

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
    LoudnessCaptureControls captureControls;
};
