// A processor bound to a started clip (analysed and optimised, so that its engine renders it) on
// the project's ARA test host, prepared anew as a host prepares it: its very first process call
// carries the host's automation before the audio, and neither the changes nor the clip's render
// allocate, wait or post there, counted from that first call on.
#include "AraRenderRig.h"
#include "AudioThreadGuard.h"
#include "MessageDispatch.h"
#include "../processor/HostChange.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
struct PlayingHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (time);
        return info;
    }

    juce::int64 time = 0;
};
} // namespace

TEST (AudioThreadARAFirstCall, AStartedClipTakesAutomationInTheFirstCallsAfterEachPreparation)
{
    AraRenderRig rig;
    auto* clip = rig.startOneClip (1.0);
    ASSERT_NE (clip, nullptr);

    PlayingHead playHead;
    rig.processor.setPlayHead (&playHead);
    const auto parameters = automatableParameters (rig.processor);
    ASSERT_GT (parameters.size(), 100u);

    struct Preparation
    {
        const char* what;
        bool releaseFirst;
        int blockSize;
    };
    const Preparation preparations[] = { { "prepared again", false, AraRenderRig::blockSize },
                                         { "a smaller block", false, 128 },
                                         { "after the resources were released", true, AraRenderRig::blockSize } };

    for (const auto& p : preparations)
    {
        for (const float end : { 1.0f, 0.0f })
        {
            SCOPED_TRACE (std::string (p.what) + (end > 0.5f ? ", every parameter to its top" : ", to its bottom"));
            if (p.releaseFirst)
                rig.processor.releaseResources();
            rig.processor.prepareToPlay (AraRenderRig::rate, p.blockSize);
            ASSERT_TRUE (rig.waitForLoads());
            dispatch (20);

            // The first call: every parameter moves before its audio; then a few plain blocks,
            // the clip's first renders after the preparation.
            AudioThreadGuard guard;
            std::thread audio ([&]
                               {
                                   juce::AudioBuffer<float> block (2, p.blockSize);
                                   juce::MidiBuffer midi;
                                   for (int i = 0; i < 8; ++i)
                                   {
                                       playHead.time = static_cast<juce::int64> (i) * p.blockSize;
                                       const AudioThreadGuard::Scope scope (guard);
                                       if (i == 0)
                                           for (auto* parameter : parameters)
                                               deliver ({ parameter, end });
                                       rig.processor.processBlock (block, midi);
                                   }
                               });
            audio.join();
            const auto offences = guard.offenceCount();
            EXPECT_EQ (offences, 0u) << guard.takeOffence();
            dispatch (20);
        }
    }

    rig.processor.setPlayHead (nullptr);
}
