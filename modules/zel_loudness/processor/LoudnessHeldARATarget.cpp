#include "processor/LoudnessHeldARATarget.h"

#include "processor/LoudnessAudioProcessor.h"

LoudnessHeldARATarget::LoudnessHeldARATarget (const LoudnessAudioProcessor& processor)
    : boundToARA (processor.isBoundToARA()), ownEngine (&processor.getLoudnessDefault())
{
    {
        const auto reading = processor.readARADocument (document);
        if (document != nullptr)
            hold.emplace (*document);
    }
    target = processor.getARATargetAttached();
    // Read with the engine, not again later: the host's thread binds the file with the engine.
    // No share of the binding here: a hold taken inside the thread's own hold takes no lock.
    engine = processor.getLoudness();
    audioFile = processor.getAudioFile();
}

LoudnessHeldARATarget::~LoudnessHeldARATarget() = default;

bool LoudnessHeldARATarget::hasGone (const Loudness* shown) const
{
    // The processor binds only its document's targets: without the document, they are all gone.
    // A processor that was never bound to a document has no targets, so an engine it was given
    // otherwise stays.
    if (shown == nullptr || shown == ownEngine || shown == engine)
        return false;
    return document == nullptr ? boundToARA : document->isRetiredEngine (shown);
}

void LoudnessHeldARATarget::keep (const void* keeper, const Loudness* shown) const
{
    if (document != nullptr)
        document->keepEngine (keeper, shown == ownEngine ? nullptr : shown);
}
