#pragma once

// What a processor's editor shows of the ARA document, kept by the processor so that it outlives
// every editor: the clip last taken from the host's view selection, and the clip the levels
// showed last (with the clip the host is moving between tracks). The steps that change the
// selection live here: following the host's view selection, the editor user's choice at a level,
// aligning the levels to a followed clip, and bringing the levels back in line after the document
// changed. The selected target of each level and the chosen level stay the processor's, since its
// own binding update reads and sets them too.
//
// Every step takes the editor's settings tab, or none: with a tab, a rebinding also binds the
// tab's pages to the target. The clips are compared only, never followed, and forgotten when the
// document destroys them. Steps run where the host edits and where the editor runs (the host's
// edit thread is the message thread in a real host), never beside each other.

#include <juce_audio_processors/juce_audio_processors.h>

class LoudnessAudioProcessor;
class LoudnessARATarget;
class LoudnessARATargetPages;

class LoudnessARATargetSelection
{
public:
    explicit LoudnessARATargetSelection (LoudnessAudioProcessor& owner) noexcept : processor (owner) {}

    LoudnessARATargetSelection (const LoudnessARATargetSelection&) = delete;
    LoudnessARATargetSelection& operator= (const LoudnessARATargetSelection&) = delete;

    LoudnessAudioProcessor& getProcessor() const noexcept { return processor; }

    // The host's view selection: its first clip that the processor may follow (none while its
    // renderer plays exactly one clip; else a clip of the document that the renderer plays, when it
    // plays any) gives all three levels their targets, unless it is the clip taken last, so that
    // the editor's own choice since then stays. Rebinds when the chosen level's target changed;
    // true when a clip was taken.
    bool followViewSelection (const juce::ARAViewSelection& selection, LoudnessARATargetPages* pages);

    // The processor drives the target selected at its chosen level (none: its own engine and
    // file). With the editor's settings tab, a clip also loads its playback for the processor and
    // the tab's pages show the target. A clip let go of reads its modification's render again.
    void bindChosenTarget (LoudnessARATargetPages* pages);

    // The editor user chose the target now set at level: a clip brings its track and its source;
    // a track or a source brings the levels of the followed clip that gives it. Binds nothing.
    void takeLevelChoice (int level);

    // When the followed clip gives level its target, all three levels take that clip's targets;
    // the chosen level rebinds when its target changed.
    void alignLevelsToTarget (int level, LoudnessARATargetPages* pages);

    // After the document's lists changed: a clip the host moved to another track is taken back
    // (with the track and source it gives, when the levels were the ones it gave); a clip level
    // without a listed clip takes the host's selected clip, else (before any clip was shown) the
    // clip the renderer plays, else the first clip; a track or source level without a listed
    // target takes the selected clip's, else the host's clip's, else the first of its list. The
    // chosen level rebinds when its target is not the attached one, and the levels align to it.
    void reconcileLevels (LoudnessARATargetPages* pages);

    // Remembers the clip the levels show now, and whether the other levels are the ones it gives:
    // a later document change that takes the clip away for a moment brings it back.
    void noteShownLevels();

    // The document destroys clip, or itself.
    void forgetClip (const LoudnessARATarget* clip) noexcept;
    void forgetClips() noexcept;

private:
    // The clip taken last from the host, while the document lists it.
    juce::ARAPlaybackRegion* findFollowedClip() const;
    void takeBackMovedClip();
    // The three levels take the targets of clip.
    void takeLevelsOf (juce::ARAPlaybackRegion* clip);

    LoudnessAudioProcessor& processor;
    const LoudnessARATarget* followedClip = nullptr;
    // Leads: the track and source were the ones the clip gives.
    const LoudnessARATarget* shownClip = nullptr;
    bool shownClipLeads = false;
    const LoudnessARATarget* pendingClip = nullptr;
    bool pendingClipLeads = false;
    // Whether the levels showed a clip of this document yet.
    bool clipShown = false;
};
