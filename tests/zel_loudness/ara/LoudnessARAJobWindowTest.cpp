// The tasks a processor runs for an ARA target on the message thread show real job windows, drawn
// with the look-and-feel of key 1 of the target's own look-and-feel manager, never the process
// default (inside a host, the framework's stock look).
#include "AraTaskHost.h"
#include "MessageDispatch.h"
#include "ModalAlertProbe.h"

#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

TEST (LoudnessARAJobWindows, TheTargetsAnalysisAndOptimisationWindowsTakeTheLookOfKeyOne)
{
    if (! hasDisplay())
        GTEST_SKIP() << "the tasks run in windows: run the tests under xvfb-run";

    AraTaskHost h;
    ASSERT_TRUE (h.prepare (*h.source));
    auto& file = h.source->getAudioFile();
    ASSERT_EQ (file.progressReceiver, nullptr);
    ASSERT_NE (file.lookAndFeelManager, nullptr);
    const auto& keyOne = file.lookAndFeelManager->getLookAndFeel (1);

    struct Task
    {
        ARATargetTask kind;
        const char* title;
    };

    for (const auto& task : { Task { ARA_TARGET_TASK_ANALYZE, "loading audio source ..." },
                              Task { ARA_TARGET_TASK_OPTIMIZE, "optimizing audio file ..." } })
    {
        SCOPED_TRACE (task.title);
        const ModalAlertProbe probe (keyOne);
        EXPECT_TRUE (h.processor.dispatchARATargetTask (h.source, task.kind));

        const auto& seen = probe.getSeen();
        ASSERT_EQ (seen.count (task.title), 1u) << "no job window";
        EXPECT_TRUE (seen.at (task.title)) << "the job window is not drawn with key 1's look";
    }
}
