#pragma once

// The nine two-thumb range sliders of the editor: source and target ranges in LUFS and dBFS, the
// source percentile range, the target distribution bounds and the three ranges of the visualiser
// axes, each editing a pair of float parameters of the current engine. The thumbs are dragged
// singly, together (grabbed between them), or spread apart by moving across the slider with the
// control key (or shift) held; a double click restores default bounds. A pair that would end
// with min at or above max is never written: the thumbs go back to the stored values.
//
// The sliders become children of the owner given at construction; they write parameters only
// once managerAttached has installed their handlers. In capture mode every change of a range
// parameter records where its slider sits (LoudnessCaptureControls).
//
// Message thread, apart from the parameter hook, which runs on the thread that changed the
// parameter.

#include "gui/editor/LoudnessCaptureControls.h"
#include "engine/LoudnessInterfaceObserver.h"
#include "params/PluginParamsListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class PluginAudioParameterState;

class LoudnessGuiRanges : public LoudnessInterfaceObserver,
                          public PluginParamsListener
{
public:
    class RangeSlider : public juce::Slider
    {
    public:
        // What a drag moves.
        enum Part
        {
            nothing = 0, minThumb = 1, bothUndecided = 2, wholeRange = 3, maxThumb = 4
        };

        RangeSlider (juce::Component* owner, int minIndex, int maxIndex, float defaultMin, float defaultMax);

        // The part under the press of e (its mouse-down position along the slider's axis).
        int hitPart (const juce::MouseEvent& e) const;

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseDoubleClick (const juce::MouseEvent& e) override;

        int getMinIndex() const noexcept { return minIndex; }
        int getMaxIndex() const noexcept { return maxIndex; }
        int getDragPart() const noexcept { return dragPart; }
        bool isTarget() const noexcept;

        // Recomputes the target sliders' defaults before a double click.
        std::function<void (RangeSlider&)> onDefaultsWanted;

        float defaultMin, defaultMax;

    private:
        float proportionAt (juce::Point<float> p) const;

        juce::Component* owner;
        int minIndex, maxIndex;
        int dragPart = nothing;
        double dragStartMin = 0.0, dragStartMax = 0.0, dragStartValue = 0.0;
        bool vertical;
        bool spreadActive = false;
        juce::Point<float> spreadOrigin;
    };

    // The sliders are added to owner (when given) in the order source LUFS, source dBFS, target
    // LUFS, target dBFS, source percentile, distribution, view loudness, view delta, view sample.
    explicit LoudnessGuiRanges (juce::Component* owner);
    ~LoudnessGuiRanges() override;

    void interfacesChanging() override;
    void interfacesChanged() override;
    void managerAttached (LoudnessInterfaceManager* manager) override;
    void managerDetached (LoudnessInterfaceManager* manager) override;

    // In capture mode, records the slider of a range parameter for the enabled capture layouts.
    virtual void recordFloatControl (int index);
    void floatParameterChanged (int index, bool internal, float oldValue, float newValue) override;

    // Once the standard GUI has attached: every slider takes the range of its first parameter's
    // host parameter (setSliderRange), and the look-and-feel of its role (key 2 on the target
    // and distribution sliders, 0 on the others).
    void applyParameterRanges();
    void applyThemes();

    // The slider's bounds become [start, max (start, end)] of the host parameter of its first
    // index, with the parameter's interval. A slider without an index or whose host parameter is
    // missing keeps its range, and so does one whose host range is empty: a slider over no span
    // would place its thumbs by dividing by zero.
    static void setSliderRange (RangeSlider& slider, const PluginAudioParameterState& hostParameters);

    // Moves one thumb to a parameter's value without notification, pushing the other thumb when
    // it is in the way; the LUFS pairs only while the loudness type is not a peak type, the dBFS
    // pairs only while it is. Other indices do nothing.
    void syncFloatParameter (int index, float value);

    // The engine's learnt source and target ranges of a loudness type (13: the current one) on
    // the LUFS or dBFS sliders, each only while the current type agrees.
    void updateRangeSliderBounds (int loudnessType);

    // The nine sliders in their order of construction.
    std::array<RangeSlider*, 9> getSliders() const noexcept;

    // The slider of a parameter of a pair, null for other indices.
    RangeSlider* sliderFor (int floatIndex) const noexcept;

    RangeSlider& getSourceLufsSlider() noexcept { return *sourceLufsSlider; }
    RangeSlider& getTargetLufsSlider() noexcept { return *targetLufsSlider; }
    RangeSlider& getSourceDbfsSlider() noexcept { return *sourceDbfsSlider; }
    RangeSlider& getTargetDbfsSlider() noexcept { return *targetDbfsSlider; }
    RangeSlider& getSourcePercentileSlider() noexcept { return *sourcePercentileSlider; }
    RangeSlider& getDistributionSlider() noexcept { return *distributionSlider; }
    RangeSlider& getLoudnessViewSlider() noexcept { return *loudnessViewSlider; }
    RangeSlider& getDeltaViewSlider() noexcept { return *deltaViewSlider; }
    RangeSlider& getSampleViewSlider() noexcept { return *sampleViewSlider; }

private:
    void installHandler (RangeSlider& slider);
    void recordNow (int index);
    bool currentTypeIsPeak() const;

    std::unique_ptr<RangeSlider> sourceLufsSlider, targetLufsSlider, sourceDbfsSlider, targetDbfsSlider,
        sourcePercentileSlider, distributionSlider, loudnessViewSlider, deltaViewSlider, sampleViewSlider;
    LoudnessCaptureControls captureControls;
};
