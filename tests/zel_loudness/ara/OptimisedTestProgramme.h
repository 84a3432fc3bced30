#pragma once

// A processor whose default engine analysed and optimised a generated programme: 10 s of stereo
// noise at 48 kHz whose level changes every quarter second (each channel its own way), so that
// every measurement type has a spread of levels. With a reference file the engine also holds a
// reference distribution, read while it was analysed. Job windows are replaced by silent hooks.

#include "ScopedTempFolder.h"
#include "audiofile/LoudnessAudioFile.h"
#include "processor/LoudnessAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

class OptimisedTestProgramme
{
public:
    static constexpr double rate = 48000.0;
    static constexpr int channels = 2;
    static constexpr int samples = 10 * 48000;

    // Writes the programme of seed into folder under name.
    static juce::File write (const ScopedTempFolder& folder, const juce::String& name, int seed)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        juce::Random random (seed);
        const int section = samples / 40;

        for (int c = 0; c < channels; ++c)
        {
            for (int start = 0; start < samples; start += section)
            {
                const auto gain = juce::Decibels::decibelsToGain (-40.0f + 34.0f * random.nextFloat());

                for (int i = start; i < std::min (start + section, samples); ++i)
                    buffer.setSample (c, i, gain * (random.nextFloat() * 2.0f - 1.0f));
            }
        }

        const auto target = folder.file (name);
        target.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (target.createOutputStream().release());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels), 24, {}, 0));
        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer (buffer, 0, samples);
        }
        return target;
    }

    OptimisedTestProgramme()
    {
        hooks.threadShouldExit = [] { return false; };
        hooks.setProgress = [] (double) {};
        hooks.setStatusMessage = [] (const juce::String&) {};
        processor->getAudioFile()->progressReceiver = &hooks;
        processor->prepareToPlay (rate, 512);
    }

    ~OptimisedTestProgramme() { processor->getAudioFile()->progressReceiver = nullptr; }

    // Opens file and optimises it, reading reference (when it exists) as the reference
    // distribution first; true when the engine ends optimised.
    bool optimise (const juce::File& file, const juce::File& reference = {})
    {
        processor->openAudioFiles (juce::StringArray (file.getFullPathName()));

        if (processor->getAudioFile()->getState() != AUDIO_FILE_STATE_LOADED)
            return false;

        if (reference.existsAsFile())
        {
            if (! engine().readReferenceDistribution (reference.getFullPathName(), &hooks))
                return false;
            engine().installReferenceDistribution();
        }

        return processor->getAudioFile()->optimize (processor->getPlaybackStateDefault()) && engine().isOptimized();
    }

    Loudness& engine() { return processor->getLoudnessDefault(); }

private:
    PluginProgressWindow::Receiver hooks;
    std::unique_ptr<LoudnessAudioProcessor> processor = std::make_unique<LoudnessAudioProcessor> ("ZELTest");
};
