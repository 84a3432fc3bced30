#include "processor/LoudnessHeldARATarget.h"

#include "processor/LoudnessAudioProcessor.h"

LoudnessHeldARATarget::LoudnessHeldARATarget (const LoudnessAudioProcessor& processor)
    : document (processor.getARADocument()), boundToARA (processor.isBoundToARA()), ownEngine (&processor.getLoudnessDefault())
{
    if (document != nullptr)
        hold.emplace (*document);
    target = processor.getARATargetAttached();
    engine = processor.getLoudness();
}

LoudnessHeldARATarget::LoudnessHeldARATarget (const LoudnessAudioProcessor& processor, std::try_to_lock_t)
    : document (processor.getARADocument()), boundToARA (processor.isBoundToARA()), ownEngine (&processor.getLoudnessDefault())
{
    if (document != nullptr)
        hold.emplace (*document, std::try_to_lock);
    if (isHeld())
    {
        target = processor.getARATargetAttached();
        engine = processor.getLoudness();
    }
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
