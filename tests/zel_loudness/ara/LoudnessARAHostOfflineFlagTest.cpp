// A host bounces offline: it sets the processor non-realtime for the whole render, and the ARA
// renderer then waits for what the targets load. The loads and tasks of the targets stop the
// processor's playback states on their own threads; bound to ARA, that must leave the host's
// flag as the host set it.
#include "AraTaskHost.h"

#include <gtest/gtest.h>

TEST (LoudnessARAHostOfflineFlag, LoadsAndTasksOfTheTargetsLeaveTheHostsOfflineFlagAlone)
{
    AraTaskHost h;
    ASSERT_TRUE (h.processor.isBoundToARA());
    h.processor.setNonRealtime (true);

    ASSERT_TRUE (h.prepare (*h.clip));
    EXPECT_TRUE (h.processor.isNonRealtime()) << "after the clip's load";

    ASSERT_TRUE (h.prepare (*h.source));
    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.source, ARA_TARGET_TASK_ANALYZE));
    EXPECT_TRUE (h.processor.isNonRealtime()) << "after the source's analysis";

    ASSERT_TRUE (h.processor.beginARATargetTask (h.source, ARA_TARGET_TASK_OPTIMIZE));
    ASSERT_TRUE (AraTaskHost::collect (*h.source));
    EXPECT_TRUE (h.processor.isNonRealtime()) << "after the source's optimisation on its task thread";
}
