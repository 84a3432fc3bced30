// The very first process call after a preparation, as the VST3 wrapper makes it: the host's
// parameter changes are applied on its audio thread before the audio of the same call, so the
// processor must already play in real time then, not only from its first block on. Each kind of
// preparation a host makes.
#include "AudioThreadGuard.h"
#include "HostChange.h"
#include "MessageDispatch.h"

#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct Preparation
{
    const char* what;
    bool releaseFirst;
    double rate;
    int blockSize;
    juce::AudioChannelSet layout;
};

class AudioThreadFirstCall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<LoudnessAudioProcessor> ("ZELTest");
        processor->prepareToPlay (48000.0, 256);
    }

    void TearDown() override
    {
        processor->releaseResources();
        processor.reset();
        dispatch (20);
    }

    void prepare (const Preparation& p)
    {
        if (p.releaseFirst)
            processor->releaseResources();

        auto layout = processor->getBusesLayout();
        layout.getMainInputChannelSet() = p.layout;
        layout.getMainOutputChannelSet() = p.layout;
        ASSERT_TRUE (processor->setBusesLayout (layout));
        processor->prepareToPlay (p.rate, p.blockSize);
        dispatch (20);
    }

    // The host's first process call on an audio thread of its own: the changes, then the audio.
    std::string firstCall (const Preparation& p, const std::vector<HostChange>& changes)
    {
        AudioThreadGuard guard;
        std::thread audio ([&]
                           {
                               juce::AudioBuffer<float> buffer (p.layout.size(), p.blockSize);
                               juce::MidiBuffer midi;
                               buffer.clear();
                               const AudioThreadGuard::Scope scope (guard);
                               for (const auto& change : changes)
                                   deliver (change);
                               processor->processBlock (buffer, midi);
                           });
        audio.join();
        const auto offences = guard.offenceCount();
        const auto first = guard.takeOffence();
        return offences == 0 ? std::string() : std::to_string (offences) + " offences, the first: " + first;
    }

    std::unique_ptr<LoudnessAudioProcessor> processor;
};
} // namespace

TEST_F (AudioThreadFirstCall, AutomationOfEveryParameterInTheFirstCallAfterEachPreparation)
{
    const Preparation preparations[] = {
        { "another rate", false, 44100.0, 256, juce::AudioChannelSet::stereo() },
        { "a smaller block", false, 44100.0, 64, juce::AudioChannelSet::stereo() },
        { "another channel layout", true, 44100.0, 64, juce::AudioChannelSet::mono() },
        { "after the resources were released", true, 44100.0, 64, juce::AudioChannelSet::mono() },
    };

    const auto parameters = automatableParameters (*processor);
    ASSERT_GT (parameters.size(), 100u);

    // Each preparation twice, so that every parameter moves away from where it was both times.
    int round = 0;
    for (const auto& p : preparations)
    {
        for (const float end : { 1.0f, 0.0f })
        {
            SCOPED_TRACE (std::string (p.what) + (end > 0.5f ? ", every parameter to its top" : ", to its bottom"));
            prepare (p);
            std::vector<HostChange> changes;
            for (auto* parameter : parameters)
                changes.push_back ({ parameter, end });

            EXPECT_EQ (firstCall (p, changes), "");
            ++round;
        }
    }

    EXPECT_EQ (round, 8);
}
