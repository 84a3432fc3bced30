// "Settings change notifies the host": a Freeze, a change on the frozen target and the change taken
// back each tell the host once about the objects of the target's level; a display setting and a
// reopen tell it nothing.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARARegionSequence.h"
#include "ara/LoudnessARATarget.h"

#include <mutex>
#include <sstream>

void LoudnessARATest::runARASettingsChangeNotificationTest()
{
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Settings Change Notification", "settings-change-notification");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;

    // What the host heard since the last check, once everything posted has run and the plug-in
    // delivered its pending notices.
    const auto expectNotified = [&clip] (LoudnessARATestDocument::ContentChanges expected, const std::string& label)
    {
        runOnMessageThreadWithin ([] {}, "notification check");
        const auto heard = clip.document.notifyModelUpdates();
        std::ostringstream text;
        text << label << ": source=" << heard.audioSource << ", modification=" << heard.audioModification
             << ", clips=" << heard.playbackRegion;
        ARA_TEST_EXPECT (heard.audioSource == expected.audioSource && heard.audioModification == expected.audioModification
                             && heard.playbackRegion == expected.playbackRegion,
                         text.str());
    };

    // Per level: the objects whose content a change of that level's target changes.
    const LoudnessARATestDocument::ContentChanges expectedOfLevel[3] = { { 1, 1, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };

    for (int targetIndex = 0; targetIndex < 3; ++targetIndex)
    {
        auto* target = clip.targets[targetIndex];
        auto& engine = target->getLoudness();
        const std::string label = araTargetLabels[targetIndex];
        const auto expected = expectedOfLevel[targetIndex];

        startARATargetWhenReady (clip.processor, target);
        runOnMessageThreadWithin ([] {}, "drain");
        clip.document.notifyModelUpdates();

        commitARATarget (clip.processor, target);
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");
        expectNotified (expected, label + " Freeze signals the frozen stage");

        adjustARATargetLevel (&engine, 6.0f);
        expectNotified (expected, label + " frozen target signals a pending change");

        adjustARATargetLevel (&engine, -6.0f);
        expectNotified (expected, label + " frozen target signals its pending change dropped");

        engine.setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_STATS, ! engine.getBool (PLUGIN_PARAM_BOOL_SHOW_STATS), false);
        runOnMessageThreadWithin ([&engine] { engine.notifyParametersReloaded(); }, "parametersChanged");
        expectNotified ({ 0, 0, 0 }, label + " display setting signals nothing");
    }

    LoudnessARATestArchive archive;
    ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
    ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.audioSourceTarget, clip.audioModificationTarget, clip.regionSequenceTarget }),
                     "waitUntilARATargetsReady({ clip.audioSourceTarget, clip.audioModificationTarget, clip.regionSequenceTarget })");
    expectNotified ({ 0, 0, 0 }, "reopen signals nothing");
}
