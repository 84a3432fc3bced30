#pragma once

// What the ARA targets and their render chain need of the processor that binds and plays them:
// the framework processor it is (its rate, block size, buses, offline flag; the playback states
// the targets make for it), the engine it drives and the host parameters it shows. The targets
// sit below the processor and know it by this alone; an engine reports to one as well.

#include "audiofile/LoudnessPreparedFormat.h"

#include <juce_data_structures/juce_data_structures.h>

namespace juce
{
class AudioProcessor;
} // namespace juce

class Loudness;
class LoudnessAudioFile;

class LoudnessARATargetProcessor : public LoudnessPreparedFormat
{
public:
    virtual ~LoudnessARATargetProcessor() = default;

    virtual juce::AudioProcessor& getAudioProcessor() noexcept = 0;
    virtual const juce::AudioProcessor& getAudioProcessor() const noexcept = 0;

    // The engine the processor drives now.
    virtual Loudness* getLoudness() const noexcept = 0;

    // The processor drives engine, plays audioFile and shows both to its observers, itself and
    // the engine's look-and-feel manager with them, in one step of its interface set.
    virtual void attachARATargetEngine (Loudness& engine, LoudnessAudioFile& audioFile) = 0;

    // Under the processor's preparation lock: the current engine's rate, block size, channel
    // counts and layout; its listeners then hear parametersReloaded and analysisChanged.
    virtual void prepareEngine (int samplesPerBlock, double sampleRate) = 0;
    // prepareEngine at the processor's own rate, read under the lock its preparation writes it
    // under.
    virtual void prepareEngineAtOwnRate (int samplesPerBlock) = 0;
    // The host parameters follow the current engine (with a valid tree only those that the tree
    // names with another value), and their echoes do not reach the engine again.
    virtual void syncHostParametersGuarded (const juce::ValueTree& tree) = 0;
};
