#include "ara/LoudnessARADocumentController.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARAEditorRenderer.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARAPlaybackRenderer.h"
#include "ara/LoudnessARARegionSequence.h"

LoudnessARADocumentController::LoudnessARADocumentController (const ARA::PlugIn::PlugInEntry* entry,
                                                              const ARA::ARADocumentControllerHostInstance* instance)
    : juce::ARADocumentControllerSpecialisation (entry, instance)
{
}

LoudnessARADocumentController::~LoudnessARADocumentController() = default;

LoudnessARADocumentController* LoudnessARADocumentController::of (ARA::PlugIn::DocumentController* controller) noexcept
{
    if (controller == nullptr)
        return nullptr;

    return getSpecialisedDocumentController<LoudnessARADocumentController> (controller);
}

LoudnessARADocument* LoudnessARADocumentController::getLoudnessDocument()
{
    return getDocument<LoudnessARADocument>();
}

juce::ARAPlaybackRenderer* LoudnessARADocumentController::doCreatePlaybackRenderer()
{
    return new LoudnessARAPlaybackRenderer (getDocumentController());
}

juce::ARAEditorRenderer* LoudnessARADocumentController::doCreateEditorRenderer()
{
    return new LoudnessARAEditorRenderer (getDocumentController());
}

bool LoudnessARADocumentController::doRestoreObjectsFromStream (juce::ARAInputStream&, const juce::ARARestoreObjectsFilter*)
{
    // Nothing of the model is archived yet, so an archive restores nothing.
    return true;
}

bool LoudnessARADocumentController::doStoreObjectsToStream (juce::ARAOutputStream&, const juce::ARAStoreObjectsFilter*)
{
    return true;
}

juce::ARADocument* LoudnessARADocumentController::doCreateDocument()
{
    return new LoudnessARADocument (getDocumentController());
}

juce::ARARegionSequence* LoudnessARADocumentController::doCreateRegionSequence (juce::ARADocument* document,
                                                                                ARA::ARARegionSequenceHostRef hostRef)
{
    return new LoudnessARARegionSequence (static_cast<LoudnessARADocument*> (document), hostRef);
}

juce::ARAAudioSource* LoudnessARADocumentController::doCreateAudioSource (juce::ARADocument* document,
                                                                          ARA::ARAAudioSourceHostRef hostRef)
{
    return new LoudnessARAAudioSource (static_cast<LoudnessARADocument*> (document), hostRef);
}

juce::ARAAudioModification* LoudnessARADocumentController::doCreateAudioModification (
    juce::ARAAudioSource* audioSource, ARA::ARAAudioModificationHostRef hostRef,
    const juce::ARAAudioModification* modificationToClone)
{
    return new LoudnessARAAudioModification (audioSource, hostRef, modificationToClone);
}

juce::ARAPlaybackRegion* LoudnessARADocumentController::doCreatePlaybackRegion (juce::ARAAudioModification* modification,
                                                                                ARA::ARAPlaybackRegionHostRef hostRef)
{
    return new LoudnessARAPlaybackRegion (modification, hostRef);
}

void LoudnessARADocumentController::willBeginEditing (juce::ARADocument*)
{
    // Waits for a render that reads; from here until the cycle ends a real-time render finds the
    // lock taken and stays silent.
    documentLock.enterWrite();
}

void LoudnessARADocumentController::didEndEditing (juce::ARADocument*)
{
    documentLock.exitWrite();

    if (auto* document = getLoudnessDocument())
        runPostEditSteps (*document);
}

void LoudnessARADocumentController::runPostEditSteps (LoudnessARADocument& document)
{
    for (auto* modification : document.getAudioModificationTargets())
        if (modification != nullptr)
            modification->updateSourceRangeAfterEdit();

    for (auto* sequence : document.getRegionSequenceTargets())
        if (sequence != nullptr)
            sequence->checkLayoutAfterEdit();
}
