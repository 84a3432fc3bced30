#include "gui/editor/LoudnessAudioProcessorEditor.h"

#include "capture/LoudnessCapture.h"
#include "processor/LoudnessAudioProcessor.h"
#include "standalone/PluginCapture.h"

#include <algorithm>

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

int LoudnessAudioProcessorEditor::addTextBubbleListener (TextBubbleListener listener)
{
    const std::lock_guard<std::recursive_mutex> lock (renderMutex);
    const int id = nextTextBubbleListener++;
    textBubbleListeners.emplace_back (id, std::move (listener));
    return id;
}

void LoudnessAudioProcessorEditor::removeTextBubbleListener (int id)
{
    const std::lock_guard<std::recursive_mutex> lock (renderMutex);
    textBubbleListeners.erase (std::remove_if (textBubbleListeners.begin(), textBubbleListeners.end(),
                                               [id] (const auto& entry) { return entry.first == id; }),
                               textBubbleListeners.end());
}

void LoudnessAudioProcessorEditor::setTextBubble (const juce::String& text)
{
    const std::lock_guard<std::recursive_mutex> lock (renderMutex);
    for (const auto& entry : textBubbleListeners)
        if (entry.second != nullptr)
            entry.second (juce::String (text));
}
