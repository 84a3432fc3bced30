#pragma once

// What one playback stream of an audio file keeps beside its fade: the scratch buffers of its
// render, the read position with a pending seek, and the map from the file's channels to the
// output layout it plays on.
//
// The channel map holds one entry per output channel: a source channel index, -1 for silence or
// -2 for the average of source channels 0 and 1. Equal layouts play directly (no map); mono
// plays on both channels of stereo, stereo is averaged onto mono, and other layouts are matched
// by channel type. Without either layout the map is empty and the stream plays silence.
//
// pendingSeek is the one value other threads write while the audio thread renders (with an
// atomic exchange). readPosition is the render's to write; the editor's timers read it for the
// play head, so it is atomic too. Everything else belongs to whoever prepares or renders the
// stream.

#include "audiofile/PluginAudioFileFilterState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <optional>
#include <vector>

class PluginAudioFilePlaybackState : public PluginAudioFileFilterState
{
public:
    static constexpr int noSeek = -1;
    static constexpr int silentChannel = -1;
    static constexpr int averagedChannels = -2;

    // Stores the target layout and the rate, empties the source-block scratch and rebuilds the
    // channel map.
    void prepare (const std::optional<juce::AudioChannelSet>& target, const std::optional<juce::AudioChannelSet>& source,
                  double rate);

    void buildChannelMap (const std::optional<juce::AudioChannelSet>& target,
                          const std::optional<juce::AudioChannelSet>& source);

    //==============================================================================================
    juce::AudioBuffer<float> mapScratch;
    juce::AudioBuffer<float> engineScratch;
    std::atomic<int> pendingSeek { noSeek };
    std::atomic<int> readPosition { 0 };
    int lastPosition = -1;
    std::vector<int> channelMap;
    bool directOutput = false;
    std::optional<juce::AudioChannelSet> targetLayout;
    double preparedSampleRate = 0.0;
};
