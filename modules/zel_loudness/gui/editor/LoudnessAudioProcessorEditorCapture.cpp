#include "gui/editor/LoudnessAudioProcessorEditor.h"

#include "capture/LoudnessCapture.h"
#include "processor/LoudnessAudioProcessor.h"
#include "standalone/PluginCapture.h"

void LoudnessAudioProcessorEditor::setCamerasEnabled (bool enabled)
{
    if (! LoudnessCapture::isCaptureMode())
        return;

    const auto& layouts = loudnessProcessor.getCaptureFrameWriter().layoutEnabled;
    for (size_t layout = 0; layout < cameras.size(); ++layout)
        if (layouts[layout])
            cameras[layout].enabled = enabled;
}

void LoudnessAudioProcessorEditor::recordFocusBounds (const char* name, juce::Point<float> position, juce::Point<float> size)
{
    if (! LoudnessCapture::isCaptureMode())
        return;

    const auto& layouts = loudnessProcessor.getCaptureFrameWriter().layoutEnabled;
    for (size_t layout = 0; layout < cameras.size(); ++layout)
        if (layouts[layout])
            PluginCapture::recordComponentBounds (cameras[layout], name, position, size);
}
