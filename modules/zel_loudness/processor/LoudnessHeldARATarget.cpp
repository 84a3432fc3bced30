#include "processor/LoudnessHeldARATarget.h"

#include "processor/LoudnessAudioProcessor.h"

LoudnessHeldARATarget::LoudnessHeldARATarget (const LoudnessAudioProcessor& processor)
{
    if (auto* document = processor.getARADocument())
        hold.emplace (*document);
    target = processor.getARATargetAttached();
    engine = processor.getLoudness();
}

LoudnessHeldARATarget::LoudnessHeldARATarget (const LoudnessAudioProcessor& processor, std::try_to_lock_t)
{
    if (auto* document = processor.getARADocument())
        hold.emplace (*document, std::try_to_lock);
    if (isHeld())
    {
        target = processor.getARATargetAttached();
        engine = processor.getLoudness();
    }
}

LoudnessHeldARATarget::~LoudnessHeldARATarget() = default;
