/*
 * Layers committed audio over host audio directly in the caller's buffers. The host samples of the
 * whole request are read first and each target is then laid over them, so the order of the target
 * list decides what is heard where renders overlap.
 */
#include "ara/ARACommittedSourceReader.h"

#include "ara/LoudnessARATarget.h"

ARACommittedSourceReader::ARACommittedSourceReader (LoudnessARAAudioSource& source,
                                                    std::vector<LoudnessARATarget*> targets)
    : juce::AudioFormatReader (nullptr, "ARACommittedSource"), hostSourceReader (source),
      committedTargets (std::move (targets))
{
    sampleRate = hostSourceReader.sampleRate;
    bitsPerSample = hostSourceReader.bitsPerSample;
    lengthInSamples = hostSourceReader.lengthInSamples;
    numChannels = hostSourceReader.numChannels;
    usesFloatingPointData = hostSourceReader.usesFloatingPointData;
}

bool ARACommittedSourceReader::readSamples (int* const* destination, int destinationChannels, int destinationOffset,
                                            juce::int64 startSample, int sampleCount)
{
    if (! hostSourceReader.readSamples (destination, destinationChannels, destinationOffset, startSample, sampleCount))
        return false;

    if (committedTargets.empty() || destination == nullptr || destinationChannels < 1 || sampleCount < 1)
        return true;

    // readCommittedRender() takes no destination offset, so the offset goes into the pointers
    // here. Channels the caller left null stay null.
    std::vector<float*> channels (static_cast<std::size_t> (destinationChannels), nullptr);
    for (int channel = 0; channel < destinationChannels; ++channel)
        if (destination[channel] != nullptr)
            channels[static_cast<std::size_t> (channel)] = reinterpret_cast<float*> (destination[channel]) + destinationOffset;

    // When a target is busy the buffers already hold host audio and perhaps some renders, so their
    // contents count only if the read returns true.
    for (auto* target : committedTargets)
        if (target->readCommittedRender (channels.data(), destinationChannels, startSample, sampleCount)
            == LoudnessARATarget::COMMITTED_RENDER_BUSY)
            return false;

    return true;
}
