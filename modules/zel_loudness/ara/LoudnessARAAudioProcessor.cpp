/*
 * Binds the processor to the ARA document, keeps its pointers to the document and the clips
 * current, and finds the target a clip stands for at a given level. Binding stores the document
 * and registers for its notices and for the host's selection. A new selection, another target mode
 * or a change of the target lists then ends in updateARABinding. Document notices change the
 * processor's own state first and go on to its listeners afterwards. Teardown leaves the listener
 * list before it clears the pointer, and clearing waits for readers that hold a share.
 */
#include "ara/LoudnessARAAudioProcessor.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARADocumentController.h"
#include "ara/LoudnessARAEditorRenderer.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARAPlaybackRenderer.h"
#include "ara/LoudnessARARegionSequence.h"

#include <algorithm>

LoudnessARAAudioProcessor::~LoudnessARAAudioProcessor()
{
    // After releaseARATargets the pointer is already null and this does nothing.
    releaseARADocument();
}

LoudnessARAPlaybackRenderer* LoudnessARAAudioProcessor::getLoudnessPlaybackRenderer() const noexcept
{
    return dynamic_cast<LoudnessARAPlaybackRenderer*> (getPlaybackRenderer());
}

LoudnessARAEditorRenderer* LoudnessARAAudioProcessor::getLoudnessEditorRenderer() const noexcept
{
    return dynamic_cast<LoudnessARAEditorRenderer*> (getEditorRenderer());
}

void LoudnessARAAudioProcessor::didBindToARA() noexcept
{
    if (auto* controller = LoudnessARADocumentController::of (getDocumentController()))
    {
        if (auto* document = controller->getLoudnessDocument())
        {
            // Stored before the registration, so that a notice arriving right after it finds the
            // document.
            araDocument.store (document);
            // The method is noexcept: an exception that left it would end the program.
            try
            {
                document->addDocumentListener (this);
            }
            catch (...)
            {
                // Without its registration the processor would not hear the document go.
                forgetARADocument();
            }
        }
    }

    juce::AudioProcessorARAExtension::didBindToARA();

    if (auto* view = getEditorView())
    {
        // Remembered so that releaseARATargets can take the listener off the same view.
        araEditorView = view;
        view->addListener (this);
    }
}

void LoudnessARAAudioProcessor::onNewSelection (const juce::ARAViewSelection& selection)
{
    // The SDK's typed lists reinterpret pointers; the plug-in's clip is reached by a real cast.
    const auto& clips = selection.getPlaybackRegions<juce::ARAPlaybackRegion>();
    // None or several selected clips give null, and the update below still runs, so that the
    // binding also hears of a selection that went.
    araClipSelected = clips.size() == 1 ? dynamic_cast<LoudnessARAPlaybackRegion*> (clips.front()) : nullptr;
    updateARABinding();
}

void LoudnessARAAudioProcessor::setARATargetMode (int mode)
{
    if (mode < 0 || mode >= ARA_TARGET_MODE_COUNT || mode == araTargetMode)
        return;

    araTargetMode = mode;
    updateARABinding();
}

std::shared_lock<std::shared_mutex> LoudnessARAAudioProcessor::readARADocument (LoudnessARADocument*& document) const
{
    // A reader inside its own hold of the document (a page's step under the editor's hold) keeps
    // the document until that hold goes, and the hold it takes again takes nothing. The share is
    // not taken there: under the document's hold it would come after the hold's count, against
    // the order every first hold takes them in. The pointer is only compared until then.
    document = araDocument.load();
    if (LoudnessARADocument::isHeldOnThisThread (document))
        return {};

    std::shared_lock<std::shared_mutex> reading (araDocumentLock);
    // Read again under the share, because the document may have gone since the first read. The
    // result can be null even though a share is returned, so the caller tests the pointer and not
    // the lock.
    document = araDocument.load();
    return reading;
}

void LoudnessARAAudioProcessor::forgetARADocument() noexcept
{
    // Cleared before the lock is taken: a reader that gets its share later reads null, and one
    // that has it already is waited for below. Taking the lock is the whole wait; it guards no
    // further statement.
    araDocument.store (nullptr);
    const std::unique_lock<std::shared_mutex> readersHeld (araDocumentLock);
}

// Compares addresses and never dereferences target, so it can be asked about a pointer whose
// object may be gone.
bool LoudnessARAAudioProcessor::isListedARATarget (const LoudnessARATarget* target) const
{
    auto* document = araDocument.load();
    if (document == nullptr || target == nullptr)
        return false;

    for (int mode = 0; mode < ARA_TARGET_MODE_COUNT; ++mode)
    {
        const auto& listed = document->getTargets (static_cast<ARATargetMode> (mode));
        if (std::find (listed.begin(), listed.end(), target) != listed.end())
            return true;
    }

    return false;
}

LoudnessARATarget* LoudnessARAAudioProcessor::getARATargetForPlaybackRegion (juce::ARAPlaybackRegion* clip, int mode) const
{
    auto* own = dynamic_cast<LoudnessARAPlaybackRegion*> (clip);
    if (own == nullptr)
        return nullptr;

    // Stays null for a mode outside the three levels, and for a clip whose link is missing or of
    // another type.
    LoudnessARATarget* target = nullptr;
    if (mode == ARA_TARGET_MODE_REGION_SEQUENCE)
        target = dynamic_cast<LoudnessARARegionSequence*> (clip->getRegionSequence());
    else if (mode == ARA_TARGET_MODE_PLAYBACK_REGION)
        target = own;
    else if (mode == ARA_TARGET_MODE_AUDIO_SOURCE)
        if (auto* modification = own->getLoudnessAudioModification())
            target = dynamic_cast<LoudnessARAAudioSource*> (modification->getAudioSource());

    return target;
}

void LoudnessARAAudioProcessor::releaseARATargets (LoudnessARATargetProcessor* processor)
{
    // Done before the document is tested, so that the view is left even when no document is bound.
    if (araEditorView != nullptr)
    {
        araEditorView->removeListener (this);
        araEditorView = nullptr;
    }

    // Kept in a local, since releaseARADocument clears the member. A second call finds null and
    // returns here.
    auto* document = araDocument.load();
    if (document == nullptr)
        return;

    releaseARADocument();

    const LoudnessARADocument::TargetReadHold hold (*document);
    for (auto* track : document->getRegionSequenceTargets())
        track->releaseProcessor (processor);
    for (auto* clip : document->getPlaybackRegionTargets())
        clip->releaseProcessor (processor);
    for (auto* source : document->getAudioSourceTargets())
        source->releaseProcessor (processor);
    // Modifications are no selectable level, yet they are targets with a list of their own, so
    // they are released too.
    for (auto* modification : document->getAudioModificationTargets())
        modification->releaseProcessor (processor);
}

void LoudnessARAAudioProcessor::releaseARADocument()
{
    auto* document = araDocument.load();
    if (document == nullptr)
        return;

    document->removeDocumentListener (this);
    forgetARADocument();
}

void LoudnessARAAudioProcessor::addARADocumentListener (LoudnessARADocumentListener* listener)
{
    const std::unique_lock<std::shared_mutex> lock (araListenersLock);
    araListeners.push_back (listener);
}

void LoudnessARAAudioProcessor::removeARADocumentListener (LoudnessARADocumentListener* listener)
{
    // Waits for a notice being passed on, so once this returns the listener is no longer called.
    const std::unique_lock<std::shared_mutex> lock (araListenersLock);
    araListeners.erase (std::remove (araListeners.begin(), araListeners.end(), listener), araListeners.end());
}

template <typename Call>
void LoudnessARAAudioProcessor::tellARADocumentListeners (Call&& call)
{
    // Held through the calls: a listener that registered from inside one would wait for this
    // thread's own share.
    const std::shared_lock<std::shared_mutex> lock (araListenersLock);
    for (auto* listener : araListeners)
        call (*listener);
}

void LoudnessARAAudioProcessor::araTargetsChanged()
{
    updateARABinding();
    tellARADocumentListeners ([] (LoudnessARADocumentListener& listener) { listener.araTargetsChanged(); });
}

void LoudnessARAAudioProcessor::araPlaybackRegionWillBeDestroyed (LoudnessARAPlaybackRegion* clip)
{
    for (auto* reference : { &araClipAttached, &araClipSelected, &araClipRendered })
        if (*reference == clip)
            *reference = nullptr;

    // Only clips are cleared here; a track or source that left the lists is filtered out when
    // getARATargetSelection reads its slot.
    for (auto& selected : araTargetSelection)
        if (selected == clip)
            selected = nullptr;

    tellARADocumentListeners ([clip] (LoudnessARADocumentListener& listener) { listener.araPlaybackRegionWillBeDestroyed (clip); });
}

void LoudnessARAAudioProcessor::araDocumentWillBeDestroyed()
{
    // With the pointer null, a later releaseARADocument returns early and does not call into a
    // document that is gone.
    forgetARADocument();
    araClipSelected = nullptr;
    araClipRendered = nullptr;
    araTargetSelection = {};

    tellARADocumentListeners ([] (LoudnessARADocumentListener& listener) { listener.araDocumentWillBeDestroyed(); });
}
