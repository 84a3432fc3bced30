// The host automating the meters' window lengths while the program previews its own file: the
// block after each change sets the meters' windows anew, and does it in the room the preparation
// made for the longest window each range allows.
#include "AudioThreadGuard.h"
#include "HostChange.h"
#include "MessageDispatch.h"
#include "QuietProgress.h"
#include "ScopedTempFolder.h"
#include "TonePreview.h"

#include "audiofile/LoudnessAudioFile.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

TEST (AudioThreadWindowAutomation, EveryWindowLengthMovesAcrossItsRangeWithoutAStorageChange)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    const PluginProgressWindow::Receiver receiver = quietProgressReceiver();
    ScopedTempFolder folder ("window-automation");
    LoudnessAudioProcessor processor ("ZELTest");
    processor.prepareToPlay (rate, blockSize);

    ASSERT_NO_FATAL_FAILURE (startTonePreview (processor, folder.file ("tone.wav"), rate, 10.0));

    // Each window from the bottom of its range to its top in steps, and back down, a change before
    // each block as the host's automation lane delivers it.
    std::vector<HostChange> automation;
    for (const int index : { PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS,
                             PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS })
    {
        auto* parameter = processor.getHostFloatParameter (index);
        ASSERT_NE (parameter, nullptr);
        ASSERT_TRUE (parameter->isAutomatable());
        for (int step = 0; step <= 16; ++step)
            automation.push_back ({ parameter, static_cast<float> (step) / 16.0f });
        for (int step = 16; step >= 0; --step)
            automation.push_back ({ parameter, static_cast<float> (step) / 16.0f });
    }

    AudioThreadGuard guard;
    std::size_t blocks = 0;
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;
                           processor.processBlock (buffer, midi);

                           for (const auto& change : automation)
                           {
                               // Two blocks a value, so that each window is read after its change.
                               for (int repeat = 0; repeat < 2; ++repeat, ++blocks)
                               {
                                   const AudioThreadGuard::Scope scope (guard);
                                   if (repeat == 0)
                                       deliver (change);
                                   processor.processBlock (buffer, midi);
                               }
                           }
                       });
    audio.join();

    EXPECT_EQ (blocks, 2 * automation.size());
    const auto offences = guard.offenceCount();
    EXPECT_EQ (offences, 0u) << guard.takeOffence();
    EXPECT_TRUE (processor.getAudioFile()->isOpen());
    processor.releaseResources();
}
