#pragma once

// The processor's ARA part: the framework's plug-in extension (which the host binds to a
// document controller with its roles) and the processor's listener of the plug-in's document.
//
// Binding registers the listener with the document; the processor's destruction removes it. The
// processor keeps a reference to the document and three references to clips (the clip it is
// attached to, the clip of the host's selection and the clip it renders); the document's
// notifications clear them before the objects go, so none ever dangles.
//
// The document pointer is read on other threads too. One that uses the document reads the pointer
// with readARADocument, under a share of araDocumentLock, and takes the document's target hold
// before it lets go of the share; the hold then keeps the document (its destruction waits for the
// holds). The host's thread clears the pointer as the document goes and then takes the lock
// alone, so that a reader that read the pointer before has its hold before the document's
// destruction waits for the holds. The lock is taken alone with no other lock held but the share
// of the document's listener lock its notice holds; its share is held for the read and the hold's
// taking alone (see LoudnessARADocument.h for the order).
//
// The editor's pages hear the document through the processor (addARADocumentListener): it passes
// on what it hears, after its own handling, so that a page never reads the document's pointer to
// register with the document or leave it, which a document the host's thread closes meanwhile
// would not survive. Its listener list is held alone to register and remove, shared while a
// notice is passed on (on the host's model thread, inside the document's notice); a listener
// neither registers nor removes itself from within a notice.

#include "ara/ARATargetMode.h"
#include "ara/LoudnessARADocumentListener.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

class LoudnessARADocument;
class LoudnessARAPlaybackRenderer;
class LoudnessARAEditorRenderer;
class LoudnessARATarget;
class LoudnessARATargetProcessor;

class LoudnessARAAudioProcessor : public juce::AudioProcessorARAExtension,
                                  public LoudnessARADocumentListener,
                                  private juce::ARAEditorView::Listener
{
public:
    LoudnessARAAudioProcessor() = default;
    ~LoudnessARAAudioProcessor() override;

    // Null while the processor is bound to no document, and once its document went. Another
    // thread than the host's that uses the document reads it with readARADocument, or holds the
    // document's target hold from before its read of this.
    LoudnessARADocument* getARADocument() const noexcept { return araDocument.load(); }
    // The document pointer for a reader that takes the document's target hold: the share returned
    // keeps the document until the hold is taken, and is let go of then. A thread that holds the
    // document's hold already gets no share: its hold keeps the document. Never on the audio
    // thread: the share waits while the document goes.
    std::shared_lock<std::shared_mutex> readARADocument (LoudnessARADocument*& document) const;

    LoudnessARAPlaybackRegion* getARAClipAttached() const noexcept { return araClipAttached; }
    LoudnessARAPlaybackRegion* getARAClipSelected() const noexcept { return araClipSelected; }
    LoudnessARAPlaybackRegion* getARAClipRendered() const noexcept { return araClipRendered; }

    LoudnessARAPlaybackRenderer* getLoudnessPlaybackRenderer() const noexcept;
    LoudnessARAEditorRenderer* getLoudnessEditorRenderer() const noexcept;

    void didBindToARA() noexcept override;

    void araTargetsChanged() override;
    void araPlaybackRegionWillBeDestroyed (LoudnessARAPlaybackRegion* clip) override;
    void araDocumentWillBeDestroyed() override;

    // The processor's own listeners of its document (see the top of this file), in registration
    // order; removal takes out every entry of the listener.
    void addARADocumentListener (LoudnessARADocumentListener* listener);
    void removeARADocumentListener (LoudnessARADocumentListener* listener);

    // The level the processor binds for a selected clip: the clip's track, the clip, its source.
    int getARATargetMode() const noexcept { return araTargetMode; }
    void setARATargetMode (int mode);

    // The target of level mode for clip, through the clip's own links (its track, itself, its
    // modification's source), whatever document this processor is bound to; null when there is none.
    LoudnessARATarget* getARATargetForPlaybackRegion (juce::ARAPlaybackRegion* clip, int mode) const;

    // While suspended (nested), neither the host's selection nor a change of the target lists
    // rebinds the processor. Every open editor holds one suspension (the editor drives the
    // binding); the last resumption runs the binding update that was held back.
    void suspendARABinding() noexcept { ++araBindingSuspensions; }
    void resumeARABinding();
    bool isARABindingSuspended() const noexcept { return araBindingSuspensions > 0; }

    //==============================================================================================
    // Targets by level and the editor's queries (LoudnessARAAudioProcessorQueries.cpp)

    // A copy of the document's list of mode; an empty list without a document.
    std::vector<LoudnessARATarget*> getARATargets (int mode) const;
    // The selected target of a level: the binding update takes all three from the host's single
    // selected clip, the editor sets them one by one. Null for one the document no longer lists.
    LoudnessARATarget* getARATargetSelection (int mode) const;
    void setARATargetSelection (int mode, LoudnessARATarget* target);

    // The clip the processor renders: its renderer holds exactly one listed clip that has been
    // bound at least once.
    LoudnessARATarget* findRenderedARAClip() const;
    // The selected clip's targets are the selected targets of all three levels.
    bool isARATargetSelectionCurrent() const;
    // The level the selected clip plays, while the selection is current; ARA_TARGET_MODE_COUNT
    // otherwise.
    int getSelectedClipPlayingMode() const;
    // The clip whose level mode is target: the selected clip first, then the document's clips
    // in order.
    juce::ARAPlaybackRegion* findARAClipForTarget (int mode, LoudnessARATarget* target) const;
    // The clip the editor shows of a host selection; null while the renderer holds exactly one.
    juce::ARAPlaybackRegion* findSelectableARAClip (const std::vector<juce::ARAPlaybackRegion*>& regions) const;
    // A listed clip re-reads what its modification rendered.
    void refreshListedARAClip (LoudnessARATarget* target);
    // Level mode of the first clip the renderer holds.
    LoudnessARATarget* getRenderedClipTarget (int mode) const;

    // The binding update: the processor drives the target of the host's clip selection, or its
    // own engine without one. The processor itself does the binding.
    virtual void updateARABinding() {}

    // The processor goes: it leaves the document's listener list and the host's selection, and
    // every target of the document lets go of it.
    void releaseARATargets (LoudnessARATargetProcessor* processor);

protected:
    // Leaves the document's listener list and forgets the document; nothing when unbound.
    void releaseARADocument();

    // True when target is one the document still lists (a target on its way out is not).
    bool isListedARATarget (const LoudnessARATarget* target) const;

    LoudnessARAPlaybackRegion* araClipAttached = nullptr;
    LoudnessARAPlaybackRegion* araClipSelected = nullptr;
    LoudnessARAPlaybackRegion* araClipRendered = nullptr;

private:
    // The host's selection: a single selected clip is the one the binding update follows.
    void onNewSelection (const juce::ARAViewSelection& selection) override;

    // Clears the pointer and waits for the readers that read it (see the top of this file).
    void forgetARADocument() noexcept;

    template <typename Call>
    void tellARADocumentListeners (Call&& call);

    std::atomic<LoudnessARADocument*> araDocument { nullptr };
    mutable std::shared_mutex araDocumentLock;
    std::shared_mutex araListenersLock;
    std::vector<LoudnessARADocumentListener*> araListeners;
    juce::ARAEditorView* araEditorView = nullptr;
    int araTargetMode = ARA_TARGET_MODE_PLAYBACK_REGION;
    int araBindingSuspensions = 0;
    std::array<LoudnessARATarget*, ARA_TARGET_MODE_COUNT> araTargetSelection {};
};
