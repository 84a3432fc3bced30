#pragma once

// The processor tests' fixtures: a fresh processor with its default engine, and one prepared with
// a file it can open, with the listeners and play head the tests watch it through.

#include "MutexHeldElsewhere.h"
#include "AllocationCounter.h"
#include "ScopedTempFolder.h"
#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessPresetStore.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "processor/LoudnessAudioProcessor.h"
#include "standalone/PluginStateFile.h"
#include "QuietProgress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A named namespace: both files register tests of these fixtures, which gtest takes for one class
// each only if both see the same one.
namespace processor_test
{
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};
        return info;
    }

    bool present = true;
    PositionInfo info;
};

struct EngineEvents : LoudnessListener
{
    void stateChanged() override { ++state; }
    void parametersReloaded() override { ++reloaded; }
    void analysisChanged() override { ++analysis; }

    int state = 0;
    int reloaded = 0;
    int analysis = 0;
};

// Counts the callbacks one host parameter sends to its listeners.
struct ParameterCallbacks : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++count; }
    void parameterGestureChanged (int, bool) override {}

    int count = 0;
};

class ProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override { processor = std::make_unique<LoudnessAudioProcessor> ("ZELTest"); }

    Loudness& engine() { return processor->getLoudnessDefault(); }

    template <typename Sample>
    static juce::AudioBuffer<Sample> noise (int channels, int samples)
    {
        juce::AudioBuffer<Sample> buffer (channels, samples);
        juce::Random random (7);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, static_cast<Sample> (random.nextFloat() - 0.5f));
        return buffer;
    }

    template <typename Sample>
    static bool isSilent (const juce::AudioBuffer<Sample>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (buffer.getSample (c, i) != Sample (0))
                    return false;
        return true;
    }

    std::unique_ptr<LoudnessAudioProcessor> processor;
    juce::MidiBuffer midi;
};

// With a file open: the block entry renders only when asked to (offline or while the default
// stream plays) and only when it can take the render lock at once.
class ProcessorWithFileTest : public ProcessorTest
{
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        processor->getAudioFile()->progressReceiver = &receiver;
        processor->prepareToPlay (48000.0, 512);
    }

    juce::File writeSine (const juce::String& name, int channels, double seconds)
    {
        const auto file = folder.file (name);
        std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), 48000.0, static_cast<unsigned int> (channels), 24, {}, 0));
        EXPECT_NE (writer, nullptr);
        stream.release();

        const int length = static_cast<int> (seconds * 48000.0);
        juce::AudioBuffer<float> samples (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                samples.setSample (c, i, 0.25f * std::sin (0.05f * static_cast<float> (i)));
        writer->writeFromAudioSampleBuffer (samples, 0, length);
        return file;
    }

    void open (const juce::File& file)
    {
        processor->openAudioFiles (juce::StringArray (file.getFullPathName()));
        ASSERT_EQ (processor->getAudioFile()->getState(), AUDIO_FILE_STATE_LOADED);
    }

    ScopedTempFolder folder { "processor" };
    PluginProgressWindow::Receiver receiver = quietProgressReceiver();
};
} // namespace processor_test

using namespace processor_test;
