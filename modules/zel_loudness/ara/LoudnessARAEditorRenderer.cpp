/*
 * Binds the document's targets to the processor that owns this renderer, and unbinds or resets
 * them later. Preparing, releasing and resetting share one walk over the targets, which does
 * nothing until both the document and the owner are known. The owner must therefore be set before
 * preparing and still be set while releasing, or the walk finds nobody to bind or unbind.
 */
#include "ara/LoudnessARAEditorRenderer.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARADocumentController.h"

template <typename Visit>
void LoudnessARAEditorRenderer::visitTargets (Visit&& visit)
{
    auto* controller = LoudnessARADocumentController::of (getDocumentController());
    auto* document = controller != nullptr ? controller->getLoudnessDocument() : nullptr;
    auto* owner = getOwner();
    if (document == nullptr || owner == nullptr)
        return;

    // Taken before the first list is read and kept through the last visit, so the targets visited
    // cannot go away in the middle of the walk.
    const LoudnessARADocument::TargetReadHold hold (*document);
    for (auto* modification : document->getAudioModificationTargets())
        if (modification != nullptr)
            visit (*modification, *owner);

    for (const auto mode : { ARA_TARGET_MODE_REGION_SEQUENCE, ARA_TARGET_MODE_PLAYBACK_REGION, ARA_TARGET_MODE_AUDIO_SOURCE })
        for (auto* target : document->getTargets (mode))
            if (target != nullptr)
                visit (*target, *owner);
}

void LoudnessARAEditorRenderer::prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels,
                                               juce::AudioProcessor::ProcessingPrecision precision,
                                               AlwaysNonRealtime alwaysNonRealtime)
{
    juce::ARAEditorRenderer::prepareToPlay (sampleRate, maximumSamplesPerBlock, numChannels, precision, alwaysNonRealtime);
    prepared = true;
    preparedSampleRate = sampleRate;
    // Comes after the rate is stored, because prepareTargets passes preparedSampleRate on to the
    // targets.
    prepareTargets();
}

void LoudnessARAEditorRenderer::releaseResources()
{
    // The reverse of prepareToPlay: targets are unbound first and the base class releases last.
    releaseTargets();
    preparedSampleRate = 0.0;
    prepared = false;
    juce::ARAEditorRenderer::releaseResources();
}

void LoudnessARAEditorRenderer::reset()
{
    visitTargets ([] (LoudnessARATarget& target, LoudnessARATargetProcessor& owner) { target.resetPlayback (&owner); });
}

void LoudnessARAEditorRenderer::prepareTargets()
{
    visitTargets ([this] (LoudnessARATarget& target, LoudnessARATargetProcessor& owner)
                  { target.prepareRenderer (&owner, this, preparedSampleRate); });
}

void LoudnessARAEditorRenderer::releaseTargets()
{
    visitTargets ([this] (LoudnessARATarget& target, LoudnessARATargetProcessor& owner)
                  { target.releaseRenderer (&owner, this); });
}
