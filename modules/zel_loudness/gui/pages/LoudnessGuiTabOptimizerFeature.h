#pragma once

// The settings tab's playback of the processor's own audio file, shown on the Optimization page:
// a position slider (seconds) and a time button that shows the elapsed or, after a click, the
// remaining time, both following the processor's playback on every tick of the tab's timer,
// and the play and stop buttons in front of them on the "Dynamics" title line. A drag or click on
// the slider seeks, block-aligned; double click or Alt-click goes back to the start. The plug-in
// keeps all four disabled and shows the ARA target chips in their place.
//
// Message thread only.

#include "util/PluginOptionalFeature.h"

#include <juce_gui_basics/juce_gui_basics.h>

class LoudnessGuiTab;

class LoudnessGuiTabOptimizerFeature : public PluginOptionalFeature<LoudnessGuiTab, LoudnessGuiTabOptimizerFeature>
{
public:
    // Once per tab; a second call leaves the first button and handlers as they are.
    void setupPageOptimization();

    // Slider and time text follow the playback (a pending seek before the read position);
    // nothing while no file is open or the file has no length or rate.
    void syncPlaybackPosition();

    // "hh:mm:ss" of position, or "-" and the time left of length; a text that is already shown
    // is left as it is.
    void updatePlaybackTimeText (double position, double length);

    // The transport items of the "Dynamics" title line into row, buttons enabled by the state.
    void setupAudioFileButtons (juce::FlexBox& row);

    juce::Slider& getPositionSlider() noexcept { return positionSlider; }
    juce::TextButton* getTimeButton() const noexcept { return timeButton; }
    bool isShowingRemaining() const noexcept { return showRemaining; }

    // The slider's range end for a file of lengthSeconds: the nearest whole second, at least 1, so
    // that even a file shorter than half a second keeps a range the slider can map.
    static double positionRangeEnd (double lengthSeconds) noexcept;

protected:
    LoudnessGuiTabOptimizerFeature() = default;
    ~LoudnessGuiTabOptimizerFeature() = default;

private:
    void seekToSlider();
    void stopPlayback();

    juce::Slider positionSlider;
    // Owned by the main GUI's component manager; null until the page is set up.
    juce::TextButton* timeButton = nullptr;
    bool showRemaining = false;
};
