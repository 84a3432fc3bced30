#pragma once

// The processor's bound ARA target as a reader off the host's model thread sees it (the editor's
// pages, the processor's steps they run): the document's target hold is taken before the target
// is read and kept for as long as this object lives. A target the host destroys meanwhile is
// unbound before its destruction waits for the hold, so the reader finds either none or one that
// stays until the reader is done. Never on the audio thread: taking the hold may wait.

#include "ara/LoudnessARADocument.h"

#include <memory>

class LoudnessARATarget;
class LoudnessAudioProcessor;

class LoudnessHeldARATarget
{
public:
    explicit LoudnessHeldARATarget (const LoudnessAudioProcessor& processor);
    ~LoudnessHeldARATarget();
    LoudnessHeldARATarget (const LoudnessHeldARATarget&) = delete;
    LoudnessHeldARATarget& operator= (const LoudnessHeldARATarget&) = delete;

    // The target bound when this was made; null for none.
    LoudnessARATarget* get() const noexcept { return target; }

private:
    std::unique_ptr<LoudnessARADocument::TargetReadHold> hold;
    LoudnessARATarget* target = nullptr;
};
