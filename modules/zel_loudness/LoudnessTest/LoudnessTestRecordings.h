#pragma once

// The recordings the self-tests read from "test/" below their working directory. They are made
// here, from fixed seeds, so that every build writes the same bytes and nothing comes from
// elsewhere. The suites' expectations hold on exactly these signals (the drum loop's hit count
// decides how often an adaptive-edge meter flips, for instance), so changing one changes what the
// suites see.

#include <juce_audio_formats/juce_audio_formats.h>

class LoudnessTestRecordings
{
public:
    // File names below "test/".
    static constexpr const char* pinkNoiseName = "pink-noise-5s-stereo.wav";
    static constexpr const char* drumLoopStereoName = "Brelmar Drums 01 130-stereo.wav";
    static constexpr const char* drumLoopMonoName = "Brelmar Drums 01 130.wav";
    static constexpr const char* noiseWithGainRampName = "white_noise_with_gain_ramp.wav";
    static constexpr const char* surround71Name = "atmos71.wav";

    // Eight eighth notes of 130 beats per minute, twice: every hit ends in digital silence well
    // before the next one, shorter than the shortest meter window. The first hit starts at sample
    // 0 (a meter reading its first millisecond must not read silence) and lasts past sample 2560,
    // from where the ARA suites look for sound in a render. The mono loop is three bars of four,
    // so that the two loops differ in length (a host changing a source from one to the other
    // changes its sample count).
    static constexpr int drumHitCount = 16;
    static constexpr int monoDrumHitCount = 12;
    static constexpr double drumTempo = 130.0;
    static constexpr int sampleRate = 44100;
    static constexpr int surroundSampleRate = 48000;

    // Writes every recording into dataFolder/test/, replacing what is there; the first failure
    // ends it with its reason.
    static juce::Result writeAll (const juce::File& dataFolder);

    // Stereo pink noise, 5 s at 44100 Hz, each channel from its own seed, at -15 dBFS RMS.
    static juce::Result writePinkNoise (const juce::File& file);
    // The drum loop with channels channels (1 or 2) and hitCount hits, as long as slots hits.
    static juce::Result writeDrumLoop (const juce::File& file, int channels, int hitCount = drumHitCount,
                                       int slots = drumHitCount);
    // Mono white noise, 6 s at 44100 Hz, its level ramping from -40 to -10 dBFS.
    static juce::Result writeNoiseWithGainRamp (const juce::File& file);
    // 2 s at 48000 Hz in the layout of surround71Layout: a tone of its own in every channel, the
    // LFE's at 50 Hz.
    static juce::Result writeSurround71 (const juce::File& file);

    // L R C LFE Ls Rs Lss Rss: the WAV speaker mask 0x63F.
    static juce::AudioChannelSet surround71Layout();

    static juce::AudioBuffer<float> pinkNoise();
    static juce::AudioBuffer<float> drumLoop (int channels, int hitCount, int slots = drumHitCount);
    static juce::AudioBuffer<float> noiseWithGainRamp();
    static juce::AudioBuffer<float> surround71();

    // 24-bit PCM without metadata, through a temporary file beside file, so that an interrupted
    // run never leaves half a recording under the final name.
    static juce::Result writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate,
                                  const juce::AudioChannelSet& layout);
};
