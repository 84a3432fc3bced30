// "Offline render loads a change itself", "Offline render and host edits" and "Offline render right
// after a reopen": an offline render of a frozen clip waits for what it needs (an edit to end, a
// load it starts itself, a rebuild after a reopen) and never for the message thread.
//
// While a test holds the message thread, a render that needed it would wait for ever: every
// render under the hold runs on a thread of its own that says when it is done, and the body waits
// for it within the bound. Past the bound the body lets go of the host reads and of the message
// thread, joins the render and fails.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARATarget.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace
{
// An offline render of the clip on a thread of its own.
class OfflineRenderThread
{
public:
    explicit OfflineRenderThread (LoudnessARATest::ARAClipRenderer& renderer)
        : thread ([this, &renderer]
                  {
                      render = LoudnessARATest::renderARAClipOffline (renderer);
                      ended.store (true);
                  })
    {
    }

    // The render, once it ended within the bound. Otherwise letGo runs (so that what the render
    // waits for can come), the render is joined and the test fails.
    juce::AudioBuffer<float> take (const std::function<void()>& letGo)
    {
        if (! waitForARACondition ([this] { return ended.load(); }))
        {
            letGo();
            thread.finish();
            ARA_TEST_EXPECT (false, "offline render ended within " + std::to_string (araWaitLimitMs) + " ms");
        }
        thread.finish();
        return std::move (render);
    }

    bool hasEnded() const noexcept { return ended.load(); }

private:
    juce::AudioBuffer<float> render;
    std::atomic<bool> ended { false };
    ARATestThread thread;
};

// The common start of the three tests: the clip's region frozen, and its frozen render.
void freezeClip (LoudnessARATest::ARAClipDocument& clip, const char* readyText)
{
    LoudnessARATest::startARATargetWhenReady (clip.processor, clip.playbackRegionTarget);
    LoudnessARATest::commitARATargetWhenReady (clip.processor, clip.playbackRegionTarget);
    ARA_TEST_EXPECT (LoudnessARATest::waitUntilARATargetsReady ({ clip.playbackRegionTarget, clip.audioModificationTarget }), readyText);
}

// What the change posted to the message thread while it was held (the clip's deferred reload
// among it) runs before the clip is awaited: otherwise that reload may start in the middle of the
// render that should show the loaded clip.
void handleHeldBackMessages()
{
    runOnMessageThreadWithin ([] {}, "messages held back by the hold");
}

// Once the region has loaded the change, a render plays what the change's render played, and no
// longer the frozen render.
void expectRenderAfterLoad (LoudnessARATest::ARAClipDocument& clip, LoudnessARATest::ARAClipRenderer& renderer,
                            const juce::AudioBuffer<float>& changed, const juce::AudioBuffer<float>& frozen, const char* matchText)
{
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    ARA_TEST_EXPECT (waitForARACondition ([&] { return playbackRegionTarget->isReady(); }),
                     "waitForARACondition([&] { return playbackRegionTarget->isReady(); })");
    ARA_TEST_EXPECT (LoudnessARATest::waitUntilARATargetsReady ({ playbackRegionTarget }),
                     "waitUntilARATargetsReady({ playbackRegionTarget })");
    LoudnessARATest::expectRenderMatches (LoudnessARATest::renderARAClipOffline (renderer), 0, changed, clip.sampleCount, matchText);
    LoudnessARATest::expectRenderDiffers (changed, 0, frozen, clip.sampleCount,
                                          "PlaybackRegion offline render after a change versus its frozen render", 0.01f);
}

float lowerHostLevel (LoudnessARATest::ARAClipDocument& clip)
{
    const float level = araOutputLevel (clip.playbackRegionTarget->getLoudness()) - 3.0f;
    LoudnessARATest::automateARAHostLevel (clip.processor, level);
    return level;
}
} // namespace

void LoudnessARATest::runARAOfflineChangeLoadTest()
{
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Offline Change Load", "offline-change-load");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    freezeClip (clip, "waitUntilARATargetsReady({ playbackRegionTarget, clip.audioModificationTarget })");
    ARA_TEST_EXPECT (playbackRegionTarget->getAudioFile().isFileClosed(), "playbackRegionTarget->getAudioFile()->isFileClosed()");

    ARAClipRenderer renderer (clip);
    const auto frozen = renderARAClipOffline (renderer);

    attachARAClip (clip.processor, playbackRegionTarget);
    const ARATestCleanup detach ([&] { detachARAClip (clip.processor); });
    juce::AudioBuffer<float> changed;
    {
        ARAMessageThreadHold messageThread;
        lowerHostLevel (clip);
        OfflineRenderThread render (renderer);
        changed = render.take ([&] { messageThread.release(); });
    }
    handleHeldBackMessages();

    expectRenderAfterLoad (clip, renderer, changed, frozen,
                           "PlaybackRegion after its load versus the offline render that loaded it");
}

void LoudnessARATest::runARAOfflineRenderEditTest()
{
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Offline Render Edit", "offline-render-edit");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    freezeClip (clip, "waitUntilARATargetsReady({ playbackRegionTarget, clip.audioModificationTarget })");
    ARA_TEST_EXPECT (playbackRegionTarget->getAudioFile().isFileClosed(), "playbackRegionTarget->getAudioFile()->isFileClosed()");

    ARAClipRenderer renderer (clip);
    const auto frozen = renderARAClipOffline (renderer);

    // A render that starts inside a host edit waits for its end.
    {
        std::unique_ptr<OfflineRenderThread> duringEdit;
        clip.document.edit ([&]
                            {
                                duringEdit = std::make_unique<OfflineRenderThread> (renderer);
                                std::this_thread::sleep_for (std::chrono::milliseconds (1500));
                            });
        expectRenderMatches (duringEdit->take ([] {}), 0, frozen, clip.sampleCount,
                             "PlaybackRegion offline render that started during a host edit versus one without the edit");
    }

    attachARAClip (clip.processor, playbackRegionTarget);
    const ARATestCleanup detach ([&] { detachARAClip (clip.processor); });
    juce::AudioBuffer<float> changed;
    {
        ARAMessageThreadHold messageThread;
        std::unique_lock<std::mutex> hostReads (clip.audioSourceHost.readMutex);
        const auto letGo = [&]
        {
            if (hostReads.owns_lock())
                hostReads.unlock();
            messageThread.release();
        };

        lowerHostLevel (clip);
        ARA_TEST_EXPECT (playbackRegionTarget->isReady(), "playbackRegionTarget->isReady()");

        OfflineRenderThread loadRender (renderer);
        // Before the render is joined on the way out of a failed check, the reads and the message
        // thread go free, so that the render can end.
        const ARATestCleanup freeTheRender (letGo);
        ARA_TEST_EXPECT (waitForARACondition ([&] { return ! playbackRegionTarget->isReady(); }),
                         "waitForARACondition([&] { return !playbackRegionTarget->isReady(); })");

        std::atomic<bool> editEnded { false };
        ARATestThread edit ([&]
                            {
                                clip.document.edit ([] {});
                                editEnded.store (true);
                            });
        ARA_TEST_EXPECT (waitForARACondition ([&] { return editEnded.load(); }), "waitForARACondition([&] { return editEnded.load(); })");
        ARA_TEST_EXPECT (! playbackRegionTarget->isReady(), "!playbackRegionTarget->isReady()");
        ARA_TEST_EXPECT (! loadRender.hasEnded(), "!loadRenderEnded.load()");

        hostReads.unlock();
        changed = loadRender.take (letGo);
        edit.finish();
    }
    handleHeldBackMessages();

    expectRenderAfterLoad (clip, renderer, changed, frozen,
                           "PlaybackRegion after its load versus the offline render that waited for it");
}

void LoudnessARATest::runARAOfflineRenderAfterReopenTest()
{
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Offline Render After Reopen", "offline-render-after-reopen");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    auto* audioModificationTarget = clip.audioModificationTarget;
    freezeClip (clip, "waitUntilARATargetsReady({ playbackRegionTarget, audioModificationTarget })");

    ARAClipRenderer renderer (clip);
    const auto frozen = renderARAClipOffline (renderer);

    LoudnessARATestArchive archive;
    ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
    clip.audioSourceHost.readDelayMs.store (10);
    const ARATestCleanup fullSpeed ([&] { clip.audioSourceHost.readDelayMs.store (0); });
    ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    ARA_TEST_EXPECT (waitForARACondition ([&] { return ! audioModificationTarget->isReady(); }),
                     "waitForARACondition([&] { return !audioModificationTarget->isReady(); })");

    OfflineRenderThread render (renderer);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    clip.audioSourceHost.readDelayMs.store (0);
    expectRenderMatches (render.take ([] {}), 0, frozen, clip.sampleCount,
                         "offline render started while a reopened frozen clip's modification rebuilds, versus its Freeze");
}
