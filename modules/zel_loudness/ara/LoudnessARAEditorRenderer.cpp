#include "ara/LoudnessARAEditorRenderer.h"

bool LoudnessARAEditorRenderer::processBlock (juce::AudioBuffer<float>&, juce::AudioProcessor::Realtime,
                                              const juce::AudioPlayHead::PositionInfo&) noexcept
{
    // The editor renderer adds its audition to the block; with nothing auditioned it adds nothing.
    return true;
}
