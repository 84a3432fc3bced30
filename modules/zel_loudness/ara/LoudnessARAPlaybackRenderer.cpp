#include "ara/LoudnessARAPlaybackRenderer.h"

bool LoudnessARAPlaybackRenderer::processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime,
                                                const juce::AudioPlayHead::PositionInfo&) noexcept
{
    // The playback renderer replaces what the block holds; no clip renders yet, so it is silence.
    if (! buffer.hasBeenCleared())
        buffer.clear();

    return true;
}
