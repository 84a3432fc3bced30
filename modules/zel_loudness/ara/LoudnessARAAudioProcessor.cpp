#include "ara/LoudnessARAAudioProcessor.h"

#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARADocumentController.h"
#include "ara/LoudnessARAEditorRenderer.h"
#include "ara/LoudnessARAPlaybackRenderer.h"

LoudnessARAAudioProcessor::~LoudnessARAAudioProcessor()
{
    releaseARADocument();
}

LoudnessARAPlaybackRenderer* LoudnessARAAudioProcessor::getLoudnessPlaybackRenderer() const noexcept
{
    return dynamic_cast<LoudnessARAPlaybackRenderer*> (getPlaybackRenderer());
}

LoudnessARAEditorRenderer* LoudnessARAAudioProcessor::getLoudnessEditorRenderer() const noexcept
{
    return dynamic_cast<LoudnessARAEditorRenderer*> (getEditorRenderer());
}

void LoudnessARAAudioProcessor::didBindToARA() noexcept
{
    if (auto* controller = LoudnessARADocumentController::of (getDocumentController()))
    {
        if (auto* document = controller->getLoudnessDocument())
        {
            araDocument = document;
            try
            {
                document->addDocumentListener (this);
            }
            catch (...)
            {
                // Without its registration the processor would not hear the document go.
                araDocument = nullptr;
            }
        }
    }

    juce::AudioProcessorARAExtension::didBindToARA();
}

void LoudnessARAAudioProcessor::releaseARADocument()
{
    if (araDocument == nullptr)
        return;

    araDocument->removeDocumentListener (this);
    araDocument = nullptr;
}

void LoudnessARAAudioProcessor::araPlaybackRegionWillBeDestroyed (LoudnessARAPlaybackRegion* clip)
{
    for (auto* reference : { &araClipAttached, &araClipSelected, &araClipRendered })
        if (*reference == clip)
            *reference = nullptr;
}

void LoudnessARAAudioProcessor::araDocumentWillBeDestroyed()
{
    araDocument = nullptr;
    araClipSelected = nullptr;
    araClipRendered = nullptr;
}
