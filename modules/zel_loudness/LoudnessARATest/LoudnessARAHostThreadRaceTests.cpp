// "Instance prepared and released from two threads", "Live pass from any host block start" and
// "Instance prepared as a load ends": a host that calls the plug-in from several threads at once,
// or starts its blocks wherever it likes, gets neither a deadlock nor a different result.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARATarget.h"
#include "ara/LoudnessARATargetTestAccess.h"

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>

namespace
{
constexpr int releaseAndBindRounds = 200;

// The release-and-bind rounds, one after the other on the message thread, each posted by the one
// before; the count tells a waiting test how far they got. Once abandoned no further round runs.
struct ReleaseAndBindRounds : std::enable_shared_from_this<ReleaseAndBindRounds>
{
    ReleaseAndBindRounds (LoudnessAudioProcessor& p, LoudnessARATarget* t) : processor (p), target (t) {}

    void post()
    {
        juce::MessageManager::callAsync ([self = shared_from_this()] { self->run(); });
    }

    void run()
    {
        if (abandoned.load())
            return;
        processor.releaseResources();
        processor.bindARATarget (target);
        processor.bindARATarget (nullptr);
        if (++done < releaseAndBindRounds)
            post();
    }

    LoudnessAudioProcessor& processor;
    LoudnessARATarget* target;
    std::atomic<int> done { 0 };
    std::atomic<bool> abandoned { false };
};
} // namespace

void LoudnessARATest::runARAAttachDuringHostReleaseTest()
{
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Attach During Host Release", "attach-during-host-release");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    auto* playbackRegionTarget = clip.playbackRegionTarget;

    runOnMessageThreadWithin ([&] { prepareARAClipProcessor (clip); }, "prepareToPlay");
    {
        std::atomic<bool> running { true };
        ARATestThread preparing ([&] { runARAPrepareLoop (clip, running); });
        const ARATestCleanup stopPreparing ([&] { running.store (false); });

        auto rounds = std::make_shared<ReleaseAndBindRounds> (clip.processor, playbackRegionTarget);
        rounds->post();
        // A deadlock between the two threads shows here, with the rounds it let through, rather
        // than as a run that never ends.
        const bool allDone = waitForARACondition ([&] { return rounds->done.load() == releaseAndBindRounds; });
        rounds->abandoned.store (true);
        running.store (false);
        std::ostringstream text;
        text << "release and bind rounds beside a preparing thread within " << araWaitLimitMs << " ms: done=" << rounds->done.load()
             << "/" << releaseAndBindRounds;
        if (! allDone)
            std::cerr << text.str() << std::endl;
        ARA_TEST_EXPECT (allDone, text.str());
        preparing.finish();
    }

    runOnMessageThreadWithin ([&] { prepareARAClipProcessor (clip); }, "prepareToPlay");
    ARA_TEST_EXPECT (playbackRegionTarget->getLoudness().getMaximumBlockSize() > 0,
                     "playbackRegionTarget->getLoudness().getMaximumBlockSize() > 0");
}

void LoudnessARATest::runARALivePassHostBlockStartTest()
{
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Live Pass Block Start", "live-pass-block-start");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    auto* playbackRegionTarget = clip.playbackRegionTarget;

    startARATargetWhenReady (clip.processor, playbackRegionTarget);
    const auto reference = renderARAClipTarget (clip, playbackRegionTarget);

    const int engineBlock = playbackRegionTarget->getLoudness().getBlockSizeSamples();
    constexpr double peakLimit = 1e-6;
    for (const int offset : { 1023, 1024 - engineBlock / 2, 512 })
    {
        const auto shifted = renderARAClipTarget (clip, playbackRegionTarget, -offset);
        const auto delta = getRenderDelta (shifted, offset, reference, clip.sampleCount);
        std::ostringstream text;
        text << "PlaybackRegion live from a host block starting " << offset
             << " samples before it versus one starting with it: peakDelta=" << delta.peak << "/" << peakLimit
             << ", rmsDelta=" << delta.rms;
        ARA_TEST_EXPECT (delta.peak <= static_cast<float> (peakLimit), text.str());
    }
}

void LoudnessARATest::runARAPrepareAsLoadEndsTest()
{
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Prepare As Load Ends", "prepare-as-load-ends");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    auto* audioSourceTarget = clip.audioSourceTarget;
    const double hostSampleRate = clip.sampleRate == 44100.0 ? 48000.0 : 44100.0;

    startARATargetWhenReady (clip.processor, audioSourceTarget);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    ARA_TEST_EXPECT (audioSourceTarget->getAudioFile().isFileLoaded(), "audioSourceTarget->getAudioFile()->isFileLoaded()");

    LoudnessAudioProcessor second ("ZELTest");
    second.setRateAndBufferSizeDetails (hostSampleRate, 1024);
    const int rendererTag = 0;
    // The target lets go of the second processor before it goes, on every way out.
    const ARATestCleanup releaseSecond ([&] { audioSourceTarget->releaseProcessor (&second); });

    {
        // A load ends once for each of the host's rounds, beside the next: a thread that took the
        // loading lock back as soon as it had let go kept the host's thread from it for most of a
        // minute on a loaded machine.
        std::mutex roundMutex;
        std::condition_variable roundEnded;
        int roundsDone = 0;
        bool running = true;
        const auto endRound = [&] (bool last)
        {
            {
                const std::lock_guard<std::mutex> lock (roundMutex);
                ++roundsDone;
                running = running && ! last;
            }
            roundEnded.notify_all();
        };

        ARATestThread loadEnds ([&]
                                {
                                    for (int roundSeen = -1;;)
                                    {
                                        {
                                            std::unique_lock<std::mutex> lock (roundMutex);
                                            roundEnded.wait (lock, [&] { return ! running || roundsDone != roundSeen; });
                                            if (! running)
                                                return;
                                            roundSeen = roundsDone;
                                        }

                                        auto lock = audioSourceTarget->lockLoadingResources();
                                        LoudnessARATargetTestAccess::clearRestart (*audioSourceTarget);
                                        LoudnessARATargetTestAccess::setLoaded (*audioSourceTarget, true);
                                        audioSourceTarget->prepareLoadedTargetPlaybackStates();
                                    }
                                });
        const ARATestCleanup stopLoadEnds ([&] { endRound (true); });

        for (int round = 0; round < 2000; ++round)
        {
            audioSourceTarget->prepareRenderer (&second, &rendererTag, hostSampleRate);
            audioSourceTarget->releaseRenderer (&second, &rendererTag);
            endRound (false);
        }
        endRound (true);
        loadEnds.finish();
    }
    audioSourceTarget->prepareRenderer (&second, &rendererTag, hostSampleRate);

    auto* playbackState = audioSourceTarget->findPlaybackState (&second);
    ARA_TEST_EXPECT (playbackState != nullptr, "playbackState != nullptr");
    ARA_TEST_EXPECT (playbackState->getFile() == &audioSourceTarget->getAudioFile(),
                     "playbackState->rendersFile(*audioSourceTarget->getAudioFile())");
    ARA_TEST_EXPECT (playbackState->preparedSampleRate == hostSampleRate, "playbackState->getSampleRate() == hostSampleRate");
}
