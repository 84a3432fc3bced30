#pragma once

// What the plug-in's ARA document tells its observers (the processors bound to it, and through
// each processor its editor's pages), on the host's model thread while the document holds its
// listener list for reading. A listener must not throw and must not add or remove document
// listeners from inside a notification.

class LoudnessARAPlaybackRegion;

class LoudnessARADocumentListener
{
public:
    virtual ~LoudnessARADocumentListener() = default;

    // The target lists, or the name of a target, changed.
    virtual void araTargetsChanged() {}
    // clip is about to be destroyed; drop every reference to it.
    virtual void araPlaybackRegionWillBeDestroyed (LoudnessARAPlaybackRegion* /*clip*/) {}
    // The document is about to be destroyed; drop every reference into it.
    virtual void araDocumentWillBeDestroyed() {}
};
