// The job windows of the processor's audio file as the user sees them (real modal windows, no
// hooks) and the question a load asks in one: each is drawn with the look-and-feel of key 1 of
// the file's look-and-feel manager, never the process default (inside a host, the framework's
// stock look).
#include "MessageDispatch.h"
#include "ModalAlertProbe.h"
#include "ScopedTempFolder.h"
#include "TestWavFiles.h"
#include "audiofile/LoudnessAudioFile.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <functional>

TEST (LoudnessAudioFileJobWindows, LoadOptimiseExportAndTheLoadsQuestionTakeTheLookOfKeyOne)
{
    if (! hasDisplay())
        GTEST_SKIP() << "the jobs run in windows: run the tests under xvfb-run";

    const ScopedTempFolder folder ("zel-job-windows");
    const auto input = folder.file ("tone.wav");
    ASSERT_TRUE (TestWavFiles::write (input, TestWavFiles::sineFile (2, 48000, 48000, 0.25, 440.0, 24, false)));
    const auto output = folder.file ("tone-optimized.wav");

    LoudnessAudioProcessor processor ("ZELTest");
    processor.prepareToPlay (48000.0, 512);
    auto& file = *processor.getAudioFile();
    ASSERT_EQ (file.progressReceiver, nullptr);
    ASSERT_NE (file.lookAndFeelManager, nullptr);
    const auto& keyOne = file.lookAndFeelManager->getLookAndFeel (1);

    // No channel type of the file is one of the output's: the load asks whether to reconfigure
    // the device, and is told to go on without playback.
    processor.getLoudnessDefault().setChannelSet (juce::AudioChannelSet::discreteChannels (2));
    constexpr const char* question = "Channel type mismatch";

    struct Job
    {
        const char* title;
        std::function<void()> run;
        bool asks;
    };

    const Job jobs[] {
        { "loading audio source ...", [&] { processor.openAudioFiles (juce::StringArray (input.getFullPathName())); }, true },
        { "optimizing audio file ...", [&] { file.optimize (processor.getPlaybackStateDefault()); }, false },
        { "saving audio file ...", [&] { processor.exportToPath (output.getFullPathName().toRawUTF8()); }, false },
    };

    for (const auto& job : jobs)
    {
        SCOPED_TRACE (job.title);
        const ModalAlertProbe probe (keyOne, question);
        job.run();
        // A question may also come once the job's window has closed.
        dispatch (100);

        const auto& seen = probe.getSeen();
        ASSERT_EQ (seen.count (job.title), 1u) << "no job window";
        EXPECT_TRUE (seen.at (job.title)) << "the job window is not drawn with key 1's look";
        EXPECT_EQ (seen.count (question), job.asks ? 1u : 0u);
        if (job.asks && seen.count (question) == 1)
        {
            EXPECT_TRUE (seen.at (question)) << "the question is not drawn with key 1's look";
        }
    }

    EXPECT_EQ (file.getState(), AUDIO_FILE_STATE_LOADED);
    EXPECT_TRUE (output.existsAsFile()) << "every job ran to its end";
}
