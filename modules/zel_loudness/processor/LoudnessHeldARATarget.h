#pragma once

// The processor's bound ARA target as a reader off the host's model thread sees it (the editor's
// pages, the processor's steps they run): the document's target hold is taken before the target
// is read and kept for as long as this object lives. A target the host destroys meanwhile is
// unbound before its destruction waits for the hold, so the reader finds either none or one that
// stays until the reader is done; so does the document, whose pointer is read for the hold under
// the processor's share (LoudnessARAAudioProcessor::readARADocument). Never on the audio thread:
// taking the hold may wait.

#include "ara/LoudnessARADocument.h"

#include <optional>

class Loudness;
class LoudnessARATarget;
class LoudnessAudioFile;
class LoudnessAudioProcessor;

class LoudnessHeldARATarget
{
public:
    explicit LoudnessHeldARATarget (const LoudnessAudioProcessor& processor);
    ~LoudnessHeldARATarget();
    LoudnessHeldARATarget (const LoudnessHeldARATarget&) = delete;
    LoudnessHeldARATarget& operator= (const LoudnessHeldARATarget&) = delete;

    // The processor's document when this was made, which stays while this lives; null for none.
    LoudnessARADocument* getDocument() const noexcept { return document; }
    // The target bound when this was made; null for none.
    LoudnessARATarget* get() const noexcept { return target; }
    // The engine the processor drove when this was made, read under the hold: a target's engine
    // stays until this goes.
    Loudness* getEngine() const noexcept { return engine; }
    // The file bound with that engine, read next to it when this was made.
    LoudnessAudioFile* getAudioFile() const noexcept { return audioFile; }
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
    // keeper (an editor) keeps shown as its copy from now on, in place of the one it kept before:
    // shown is this hold's engine (getEngine) or the processor's own, which never goes. Until
    // keeper keeps another, hasGone answers true for shown once it went with its target; an
    // engine that no keeper keeps is not remembered once it went. A keeper that goes keeps the
    // processor's own engine last.
    void keep (const void* keeper, const Loudness* shown) const;

private:
    // Empty without a document.
    std::optional<LoudnessARADocument::TargetReadHold> hold;
    // The document pointer is read under the processor's share (readARADocument): the hold taken
    // there keeps the document until this goes.
    LoudnessARADocument* document = nullptr;
    // Bound once for the processor's life; the document may go before it.
    bool boundToARA = false;
    const Loudness* ownEngine = nullptr;
    LoudnessARATarget* target = nullptr;
    Loudness* engine = nullptr;
    LoudnessAudioFile* audioFile = nullptr;
};
