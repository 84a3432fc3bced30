#pragma once

// The processor's ARA part: the framework's plug-in extension (which the host binds to a
// document controller with its roles) and the processor's listener of the plug-in's document.
//
// Binding registers the listener with the document; the processor's destruction removes it. The
// processor keeps a reference to the document and three references to clips (the clip it is
// attached to, the clip of the host's selection and the clip it renders); the document's
// notifications clear them before the objects go, so none ever dangles.

#include "ara/LoudnessARADocumentListener.h"

#include <juce_audio_processors/juce_audio_processors.h>

class LoudnessARADocument;
class LoudnessARAPlaybackRenderer;
class LoudnessARAEditorRenderer;

class LoudnessARAAudioProcessor : public juce::AudioProcessorARAExtension,
                                  public LoudnessARADocumentListener
{
public:
    LoudnessARAAudioProcessor() = default;
    ~LoudnessARAAudioProcessor() override;

    // Null while the processor is bound to no document, and once its document went.
    LoudnessARADocument* getARADocument() const noexcept { return araDocument; }

    LoudnessARAPlaybackRegion* getARAClipAttached() const noexcept { return araClipAttached; }
    LoudnessARAPlaybackRegion* getARAClipSelected() const noexcept { return araClipSelected; }
    LoudnessARAPlaybackRegion* getARAClipRendered() const noexcept { return araClipRendered; }

    LoudnessARAPlaybackRenderer* getLoudnessPlaybackRenderer() const noexcept;
    LoudnessARAEditorRenderer* getLoudnessEditorRenderer() const noexcept;

    void didBindToARA() noexcept override;

    void araPlaybackRegionWillBeDestroyed (LoudnessARAPlaybackRegion* clip) override;
    void araDocumentWillBeDestroyed() override;

protected:
    // Leaves the document's listener list and forgets the document; nothing when unbound.
    void releaseARADocument();

    LoudnessARAPlaybackRegion* araClipAttached = nullptr;
    LoudnessARAPlaybackRegion* araClipSelected = nullptr;
    LoudnessARAPlaybackRegion* araClipRendered = nullptr;

private:
    LoudnessARADocument* araDocument = nullptr;
};
