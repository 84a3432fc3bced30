#pragma once

// The level-stack chips of the ARA editor: one chip per level, left to right "Source", "Clip" and
// "Track" (levels 2, 1, 0). The chosen level is ringed, levels without a selected target are
// dimmed, and a click on an available chip makes its level the chosen one and binds the editor
// to that level's target. Each chip's tooltip says what its level plays and which level the
// listener hears.
//
// The chip list is rebuilt from the processor by refreshChips whenever the binding may have
// changed; the component holds no ARA references of its own. Message thread only.

#include "gui/controls/LoudnessChip.h"

#include <juce_gui_basics/juce_gui_basics.h>

class LoudnessARATargetPages;
class LoudnessARATargetSelection;
class LoudnessAudioProcessor;

class LoudnessARAStackChipComponent : public juce::Component,
                                      public juce::TooltipClient
{
public:
    // What the chips need of the page that holds them.
    class Owner
    {
    public:
        virtual ~Owner() = default;

        // The processor whose chosen level and selected targets the chips show.
        virtual LoudnessAudioProcessor& getARAStackProcessor() = 0;

        // Binds the editor to the target of the processor's chosen level. May tell the interface
        // observers synchronously and so rebuild (and delete) the page that holds the chips.
        virtual void bindEditorToARATarget() = 0;

        // The tooltip text of a level: by default what the processor's selected target of that
        // level plays and what the listener hears.
        virtual juce::String describeARALevel (int level);
    };

    explicit LoudnessARAStackChipComponent (Owner& owner);

    // The selection refreshed from the document's current targets, as the editor's document
    // listener does after every change (LoudnessARATargetSelection::reconcileLevels); pages is the
    // editor's settings tab, or none.
    static void rebuildChips (LoudnessARATargetSelection& selection, LoudnessARATargetPages* pages);
    // A click on level's chip, without the chip: the target set at level is the editor user's
    // choice (a clip brings its track and source), and the chosen level rebinds when its target
    // is not the attached one.
    static void chipClicked (LoudnessARATargetSelection& selection, int level, LoudnessARATargetPages* pages);

    // The chip text of a level: "Source", "Clip" or "Track", followed by " · Failed" when an
    // offline render gave up on its stalled load, else by " · Frozen" when frozen.
    static juce::String levelLabel (int level, bool frozen, bool failed = false);
    // The text of one level, from the processor's selected target of that level.
    static juce::String describeLevel (const LoudnessAudioProcessor& processor, int level);
    // The owner's text of one level.
    juce::String describeLevel (int level) const;

    // Three chips for the levels 2, 1, 0 from the processor's chosen level and selected targets.
    LoudnessChipRow buildChipEntries() const;
    // Takes chips as the list and repaints, unless they equal the current list; true when taken.
    bool replaceChips (LoudnessChipRow chips);
    bool refreshChips() { return replaceChips (buildChipEntries()); }
    const LoudnessChipRow& getChips() const noexcept { return chips; }

    // Room for the three longest labels at the chips' font height of 12, a fractional width.
    float getPreferredWidth() const;

    // The level text of the chip under position (relative to the component); empty outside it.
    juce::String getTooltipAt (juce::Point<int> position) const;
    juce::String getTooltip() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    // The chip under a position, negative positions as the first; −1 outside or without chips.
    int chipPositionAt (juce::Point<float> position) const;
    juce::Font chipFont() const;

    Owner& owner;
    LoudnessChipRow chips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessARAStackChipComponent)
};
