#pragma once

// What the parity tests build their plain-file references and bound processors from: a plain
// processor prepared as an ARA target's engine is, a processor that lets go of every target it
// was bound to, and the steps both run on the message thread. Every check is a harness
// expectation; the objects clean up on every way out, also when a check ended the test.

#include "LoudnessARATest/LoudnessARATest.h"

#include "audiofile/LoudnessAudioFile.h"
#include "engine/Loudness.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ARAParity
{
constexpr int blockSize = 1024;

// samples rounded up to whole blocks; 0 stays 0.
int wholeBlocks (std::int64_t samples);
// The largest magnitude of count samples from start over every channel; 0 for a cleared buffer.
float magnitude (const juce::AudioBuffer<float>& buffer, int start, int count);

// A plain processor as the parity tests prepare it: the test engine for the timing mode at the
// rate (setUp, when given, changes its settings before it is prepared), no fade on start (so that
// the first block plays at full level), and a file it opened closed again on the message thread
// on every way out.
struct ReferenceProcessor
{
    ReferenceProcessor (int timingMode, double rate, const juce::AudioChannelSet& layout,
                        const std::function<void (Loudness&)>& setUp = {});
    ~ReferenceProcessor();

    Loudness& engine() { return *processor.getLoudness(); }
    LoudnessAudioFile& file() { return *processor.getAudioFile(); }

    LoudnessAudioProcessor processor { "ZELTest" };
};

// A processor bound to ARA targets: released from every one of them before it goes, on every way
// out, so that no target keeps a processor that is gone.
struct BoundProcessor
{
    explicit BoundProcessor (double rate);
    ~BoundProcessor();

    void bindTo (LoudnessARATarget* target);

    LoudnessAudioProcessor processor { "ZELTest" };
    std::vector<LoudnessARATarget*> targets;
};

// A renderer that holds every clip of the track (none without a track) and binds nothing:
// through it the track renders as a whole over all its clips, with whatever its targets hold.
struct TrackPathsRenderer
{
    TrackPathsRenderer (ARA::ARADocumentControllerRef controller, LoudnessARARegionSequence* track);
    ~TrackPathsRenderer();

    TrackPathsRenderer (const TrackPathsRenderer&) = delete;
    TrackPathsRenderer& operator= (const TrackPathsRenderer&) = delete;

    LoudnessARAPlaybackRenderer renderer;
    std::vector<ARA::ARAPlaybackRegionRef> regions;
};

// The processor's own block entry with the render requested, block after block, as an offline
// host renders its open file.
juce::AudioBuffer<float> renderProcessBlocks (LoudnessAudioProcessor& processor, int channelCount, int length);

// A target refuses a start while it or what it reads still loads, as the editor's Start would be
// refused: the start waits for that load as the fixture's own starts do.
void startTarget (LoudnessAudioProcessor& processor, LoudnessARATarget* target);

bool optimizeOnMessageThread (LoudnessAudioFile& file, LoudnessAudioFilePlaybackState& state);
void startPlaybackOnMessageThread (LoudnessAudioFile& file, LoudnessAudioFilePlaybackState& state);

std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::File& file);

// The stereo drum file the parity tests cut and play, with its reader's facts checked (at least
// leastBlocks whole blocks long) and, when asked, every sample read. A file that does not open
// leaves the facts at zero instead of reading through a missing reader.
struct DrumSource
{
    juce::File file;
    std::unique_ptr<juce::AudioFormatReader> reader;
    int channelCount = 0;
    double sampleRate = 0.0;
    std::int64_t sampleCount = 0;
    juce::AudioChannelSet layout;
    juce::AudioBuffer<float> samples;
};

DrumSource openDrumSource (juce::AudioFormatManager& formats, std::int64_t leastBlocks, bool readSamples);
} // namespace ARAParity
