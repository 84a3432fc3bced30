#pragma once

// The processor's bound ARA target as a reader off the host's model thread sees it (the editor's
// pages, the processor's steps they run): the document's target hold is taken before the target
// is read and kept for as long as this object lives. A target the host destroys meanwhile is
// unbound before its destruction waits for the hold, so the reader finds either none or one that
// stays until the reader is done. On the audio thread only its trying form: taking the hold may
// wait.

#include "ara/LoudnessARADocument.h"

#include <mutex>
#include <optional>

class Loudness;
class LoudnessARATarget;
class LoudnessAudioProcessor;

class LoudnessHeldARATarget
{
public:
    explicit LoudnessHeldARATarget (const LoudnessAudioProcessor& processor);
    // The audio thread's form: it only tries the hold, and without it reads nothing (isHeld false).
    LoudnessHeldARATarget (const LoudnessAudioProcessor& processor, std::try_to_lock_t);
    ~LoudnessHeldARATarget();
    LoudnessHeldARATarget (const LoudnessHeldARATarget&) = delete;
    LoudnessHeldARATarget& operator= (const LoudnessHeldARATarget&) = delete;

    // False only for the audio thread's form that found the hold taken: then get and getEngine
    // answer null.
    bool isHeld() const noexcept { return ! hold.has_value() || hold->isHeld(); }
    // The target bound when this was made; null for none.
    LoudnessARATarget* get() const noexcept { return target; }
    // The engine the processor drove when this was made, read under the hold: a target's engine
    // stays until this goes.
    Loudness* getEngine() const noexcept { return engine; }
    // Whether shown, a reader's own copy of the engine pointer, is that engine. The editors follow
    // a binding made off the message thread only with their next message: until then their copy
    // may name the engine of a target the host's thread unbound and destroyed, which a page must
    // not read; it does nothing until it follows. Compares, never reads, shown.
    bool shows (const Loudness* shown) const noexcept { return shown == engine; }
    // Whether shown, such a copy, names an engine that went with its target: one whose
    // destruction passed its wait for this hold (LoudnessARADocument::isRetiredEngine), or any
    // but the processor's own once the document of a processor bound to one went. Such an engine
    // must not be touched, not even to leave its listener lists, which went with it; one that has
    // not gone stays while this lives. Compares, never reads, shown.
    bool hasGone (const Loudness* shown) const;

private:
    // In place: the audio thread allocates nothing.
    std::optional<LoudnessARADocument::TargetReadHold> hold;
    const LoudnessARADocument* document = nullptr;
    // Bound once for the processor's life; the document may go before it.
    bool boundToARA = false;
    const Loudness* ownEngine = nullptr;
    LoudnessARATarget* target = nullptr;
    Loudness* engine = nullptr;
};
