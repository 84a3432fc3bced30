#pragma once

// The settings that change the plug-in's latency (the parameters flagged latency-deferred that
// have a host parameter: the block size settings and delay compensation) are not applied while
// the user edits them. Their controls are left unbound and hold the edit until Apply writes it
// into the parameters, after a confirmation when an open file or a bound ARA target's result
// would be lost, or Discard puts the parameters' values back. The standard GUI owns this; its
// buttons (Apply, Discard, the four theme colour pickers and the velocity toggle) are children of
// the GUI, placed by the pages.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class Loudness;
class LoudnessAudioProcessor;
class LoudnessGuiComponents;

class LoudnessGuiPendingSettings
{
public:
    // updatePages lays the pages out again after the pending state was looked at.
    LoudnessGuiPendingSettings (LoudnessAudioProcessor& processor, LoudnessGuiComponents& components,
                                juce::Component& gui, std::function<void()> updatePages);
    ~LoudnessGuiPendingSettings();

    // The selectors the colour pickers open report to listener (the GUI, which writes the colour
    // into the theme parameters).
    void setColourChangeListener (juce::ChangeListener* listener) noexcept { colourListener = listener; }

    // Names, texts, themes and handlers of the buttons, which become visible children of the GUI,
    // and the pending handler on every pending control. Apply and Discard start disabled.
    void build();

    // Writes the pending controls' values into the current engine, floats, then ints, then bools,
    // each in index order; on a bound ARA target through the target's settings application,
    // otherwise after closing the audio file and resetting the meters. Disables Apply and Discard.
    // Nothing while the controls still show an engine the processor no longer drives.
    void applySettingsChanges();

    // Sets every pending control back to its parameter's value with the given notification, then
    // disables Apply and Discard.
    void revertPendingSettings (juce::NotificationType notification);

    // Whether any pending control differs from its parameter.
    bool isPending() const;

    // The pending handler: Apply and Discard enabled exactly while something is pending, then the
    // pages laid out again.
    void pendingSettingsChanged();

    // The dirty rule of a float control: values that differ by 0.001 or more, or a NaN on one side
    // only (a NaN never compares, so the edit could otherwise never be applied).
    static bool floatDiffers (double controlValue, float parameterValue) noexcept;

    juce::TextButton& getApplyButton() noexcept { return apply; }
    juce::TextButton& getDiscardButton() noexcept { return discard; }
    // role 0 source, 1 normal, 2 target, 3 output.
    juce::TextButton& getColourPicker (int role) noexcept;
    juce::ToggleButton& getVelocityToggle() noexcept { return velocityToggle; }

private:
    Loudness* currentEngine() const noexcept;
    bool isPendingFloat (const Loudness& engine, int index) const;
    bool isPendingInt (const Loudness& engine, int index) const;
    bool isPendingBool (const Loudness& engine, int index) const;

    void applyClicked();
    void writeBack();
    void setApplyEnabled (bool enabled);

    LoudnessAudioProcessor& processor;
    LoudnessGuiComponents& components;
    juce::Component& gui;
    std::function<void()> updatePages;
    juce::ChangeListener* colourListener = nullptr;

    juce::TextButton apply, discard;
    std::array<juce::TextButton, 4> colourPickers;
    juce::ToggleButton velocityToggle;

    JUCE_DECLARE_NON_COPYABLE (LoudnessGuiPendingSettings)
};
