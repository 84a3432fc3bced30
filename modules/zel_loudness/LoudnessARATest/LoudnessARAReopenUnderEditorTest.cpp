// "Frozen clip reopened under an open editor": a document restore whose parameter changes an open
// editor relays to the clip's engine listeners on the message thread brings a frozen clip back
// frozen, with its own audio file still closed.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARATarget.h"
#include "params/PluginParamsListener.h"

#include <mutex>
#include <sstream>
#include <string>

namespace
{
// An open editor as the engine's parameter store sees it: every float change, on whichever thread
// it is made, is relayed to the engine's listeners on the message thread, and the changing thread
// waits for that. A relay that misses the bound keeps its failure for the test rather than
// throwing through the writer.
class EditorParameterRelay : public PluginParamsListener
{
public:
    explicit EditorParameterRelay (Loudness& engineToNotify) : engine (engineToNotify) {}

    void floatParameterChanged (int, bool, float, float) override
    {
        try
        {
            runOnMessageThreadWithin ([this] { engine.notifyParametersReloaded(); }, "EditorParameterRelay");
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> lock (failureMutex);
            if (failure.empty())
                failure = PluginTest::failureText();
        }
    }

    std::string takeFailure()
    {
        const std::lock_guard<std::mutex> lock (failureMutex);
        return std::exchange (failure, {});
    }

private:
    Loudness& engine;
    std::mutex failureMutex;
    std::string failure;
};
} // namespace

void LoudnessARATest::runARAReopenUnderEditorTest()
{
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Reopen Under Editor", "reopen-under-editor");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    auto* audioModificationTarget = clip.audioModificationTarget;
    auto* clipTarget = clip.playbackRegionTarget;
    auto& engine = clipTarget->getLoudness();

    startARATargetWhenReady (clip.processor, clipTarget);
    commitARATargetWhenReady (clip.processor, clipTarget);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget, clipTarget }),
                     "waitUntilARATargetsReady({ audioModificationTarget, clipTarget })");
    ARA_TEST_EXPECT (clipTarget->isShownFrozen() && clipTarget->getAudioFile().isFileClosed(),
                     "clipTarget->isShownFrozen() && clipTarget->getAudioFile()->isFileClosed()");

    EditorParameterRelay relay (engine);
    LoudnessARATestArchive archive;
    ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");

    stopARATargets (clip.processor, { clipTarget });
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clipTarget }), "waitUntilARATargetsReady({ clipTarget })");
    runOnMessageThreadWithin (
        [&]
        {
            engine.reset (true, true, true);
            engine.notifyParametersReloaded();
        },
        "reset the clip's engine");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clipTarget }), "waitUntilARATargetsReady({ clipTarget })");

    engine.addListener (relay);
    const ARATestCleanup unregister ([&] { engine.removeListener (relay); });

    const bool reopened = clip.reopen (archive);
    const auto relayFailure = relay.takeFailure();
    if (! relayFailure.empty())
    {
        PluginTest::failureText() = relayFailure;
        throw std::runtime_error (relayFailure);
    }
    ARA_TEST_EXPECT (reopened, "clip.reopen(archive)");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget, clipTarget }),
                     "waitUntilARATargetsReady({ audioModificationTarget, clipTarget })");

    const bool committed = clipTarget->getARATargetStage() == ARA_TARGET_STAGE_COMMITTED;
    const bool shownFrozen = clipTarget->isShownFrozen();
    const bool closed = clipTarget->getAudioFile().isFileClosed();
    std::ostringstream text;
    text << "frozen clip reopened under an open editor stays frozen with its own engine closed: committed=" << committed
         << ", shownFrozen=" << shownFrozen << ", closed=" << closed;
    ARA_TEST_EXPECT (committed && shownFrozen && closed, text.str());
}
