// A jump in the preview (a seek, a loop's return) restarts the engine's stream on the audio
// thread. The host's changes delivered there just before it have only marked their reactions,
// which rebuild the storage on the message thread later: the restart must make do with the
// storage the last preparation made.
#include "AudioThreadGuard.h"
#include "HostChange.h"
#include "MessageDispatch.h"
#include "QuietProgress.h"
#include "ScopedTempFolder.h"
#include "TonePreview.h"

#include "audiofile/LoudnessAudioFile.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST (AudioThreadJump, AJumpAfterDeferredHostChangesKeepsThePreparedStorage)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    const PluginProgressWindow::Receiver receiver = quietProgressReceiver();
    ScopedTempFolder folder ("jump");
    LoudnessAudioProcessor processor ("ZELTest");
    processor.prepareToPlay (rate, blockSize);

    ASSERT_NO_FATAL_FAILURE (startTonePreview (processor, folder.file ("tone.wav"), rate, 10.0));
    auto& state = processor.getPlaybackStateDefault();

    const auto parameters = automatableParameters (processor);
    ASSERT_GT (parameters.size(), 100u);

    for (const float end : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (end > 0.5f ? "every parameter to its top" : "every parameter to its bottom");
        AudioThreadGuard guard;
        std::thread audio ([&]
                           {
                               juce::AudioBuffer<float> buffer (2, blockSize);
                               juce::MidiBuffer midi;
                               const auto play = [&] (int blocks)
                               {
                                   for (int b = 0; b < blocks; ++b)
                                   {
                                       const AudioThreadGuard::Scope scope (guard);
                                       processor.processBlock (buffer, midi);
                                   }
                               };

                               {
                                   const AudioThreadGuard::Scope scope (guard);
                                   for (auto* parameter : parameters)
                                       deliver ({ parameter, end });
                                   processor.processBlock (buffer, midi);
                               }

                               play (3);

                               // Whatever fade announces it, the jump is taken within these blocks.
                               processor.getAudioFile()->seek (state, static_cast<int> (2 * rate), false);
                               play (40);
                           });
        audio.join();

        const auto offences = guard.offenceCount();
        EXPECT_EQ (offences, 0u) << guard.takeOffence();
        EXPECT_GE (state.readPosition, static_cast<int> (2 * rate));

        // The reactions the changes marked run here, on the message thread.
        dispatch (20);
    }

    EXPECT_TRUE (processor.getAudioFile()->isOpen());
    processor.releaseResources();
}
