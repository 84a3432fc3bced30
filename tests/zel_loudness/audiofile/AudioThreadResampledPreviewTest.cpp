// The stand-alone program previewing its own optimised file on a device of another rate: the
// device's thread plays the file through the rate converters from its first block on, and neither
// they nor the library under them allocate there.
#include "AllocationCounter.h"
#include "AudioThreadGuard.h"
#include "MessageDispatch.h"
#include "QuietProgress.h"
#include "ScopedTempFolder.h"
#include "TestWavFiles.h"

#include "audiofile/LoudnessAudioFile.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

TEST (AudioThreadResampledPreview, TheDeviceThreadPlaysAFileOfAnotherRateWithoutAnAllocation)
{
    constexpr int blockSize = 512;
    constexpr int blocks = 1500;
    const PluginProgressWindow::Receiver receiver = quietProgressReceiver();
    ScopedTempFolder folder ("resampled-preview");

    // Rates the converters take downwards and upwards, as a file of a studio's rate or of a CD's
    // meets the device's.
    for (const auto& [fileRate, deviceRate] : { std::pair { 96000.0, 48000.0 }, std::pair { 44100.0, 48000.0 },
                                                std::pair { 48000.0, 44100.0 }, std::pair { 192000.0, 44100.0 },
                                                std::pair { 88200.0, 48000.0 }, std::pair { 22050.0, 48000.0 } })
    {
        SCOPED_TRACE (std::to_string (fileRate) + " Hz played at " + std::to_string (deviceRate) + " Hz");
        LoudnessAudioProcessor processor ("ZELTest");
        processor.prepareToPlay (deviceRate, blockSize);

        const auto file = folder.file ("tone-" + juce::String (static_cast<int> (fileRate)) + ".wav");
        juce::AudioBuffer<float> samples (2, static_cast<int> (20 * fileRate));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples.getNumSamples(); ++i)
                samples.setSample (c, i, 0.25f * std::sin (0.05f * static_cast<float> (i)) * (c == 0 ? 1.0f : 0.7f));
        ASSERT_TRUE (TestWavFiles::writeFloat (file, samples, fileRate));
        processor.optimizeAudioFile (file.getFullPathName());
        ASSERT_TRUE (processor.getAudioFile()->isOpen());
        // The device (re)starts at its own rate with the file open, as the program's does.
        processor.prepareToPlay (deviceRate, blockSize);
        ASSERT_EQ (processor.getSampleRate(), deviceRate);
        processor.getAudioFile()->startPlaybackAt (processor.getPlaybackStateDefault(), 0);
        dispatch (20);
        ASSERT_NE (processor.getPlaybackStateDefault().getConverter(), nullptr) << "the file plays through the converters";

        AudioThreadGuard guard;
        std::size_t allocations = 0;
        int audible = 0;
        std::thread device ([&]
                            {
                                juce::AudioBuffer<float> buffer (2, blockSize);
                                juce::MidiBuffer midi;
                                for (int block = 0; block < blocks; ++block)
                                {
                                    const AudioThreadGuard::Scope scope (guard);
                                    const ScopedAllocationCounter counter;
                                    processor.processBlock (buffer, midi);
                                    allocations += counter.count();
                                    audible += buffer.getMagnitude (0, blockSize) > 0.0f ? 1 : 0;
                                }
                            });
        device.join();

        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (guard.offenceCount(), 0u) << guard.takeOffence();
        EXPECT_GT (audible, blocks / 2) << "the file played";
        processor.releaseResources();
    }
}
