#include "processor/LoudnessHeldARATarget.h"

#include "ara/LoudnessARATargetHold.h"
#include "processor/LoudnessAudioProcessor.h"

LoudnessHeldARATarget::LoudnessHeldARATarget (const LoudnessAudioProcessor& processor)
    : hold (holdARATargets (processor)), target (processor.getARATargetAttached()), engine (processor.getLoudness())
{
}

LoudnessHeldARATarget::~LoudnessHeldARATarget() = default;
