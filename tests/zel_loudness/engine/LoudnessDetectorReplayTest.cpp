#include "engine/LoudnessDetectorReplay.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Settings = LoudnessDetectorReplay::Settings;

Settings settingsWithWindow (int momentaryWindow)
{
    Settings settings;
    settings.enabledTypes = 5;
    settings.momentaryWindow = momentaryWindow;
    return settings;
}

// Keeps blocks of the given reading counts, reading i of block b being 10 b + i.
void keepBlocks (LoudnessDetectorReplay& replay, const std::vector<int>& counts, const Settings& settings)
{
    replay.keep (64);

    for (std::size_t b = 0; b < counts.size(); ++b)
    {
        EXPECT_FALSE (replay.replaysBlock (settings));

        for (int i = 0; i < counts[b]; ++i)
            replay.add (static_cast<float> (10 * b + static_cast<std::size_t> (i)));
    }
}
} // namespace

TEST (LoudnessDetectorReplay, ReadsBackEveryKeptBlockInOrderUnderTheSameSettings)
{
    LoudnessDetectorReplay replay;
    const auto settings = settingsWithWindow (4800);
    keepBlocks (replay, { 2, 2, 2 }, settings);
    ASSERT_TRUE (replay.replay());

    for (int b = 0; b < 3; ++b)
    {
        ASSERT_TRUE (replay.replaysBlock (settings));
        EXPECT_EQ (replay.next(), static_cast<float> (10 * b));
        EXPECT_EQ (replay.next(), static_cast<float> (10 * b + 1));
    }

    // Past the kept blocks the meters measure again.
    EXPECT_FALSE (replay.replaysBlock (settings));
    EXPECT_FALSE (replay.isReplaying());
}

TEST (LoudnessDetectorReplay, ReplaysNothingThatTheMetersWouldMeasureOtherwise)
{
    const auto settings = settingsWithWindow (4800);

    struct Case
    {
        const char* name;
        std::vector<int> counts;
        Settings secondBlock; // the settings the second kept block is kept under
        bool replays;
        std::size_t room = 64; // the readings keep makes room for
    };

    const Case cases[] = {
        { "nothing kept", {}, settings, false },
        { "blocks of unequal counts", { 2, 1, 2 }, settings, false },
        { "settings changed while keeping", { 2, 2 }, settingsWithWindow (19200), false },
        { "every reading in its room", { 2, 2, 2 }, settings, true, 6 },
        { "more readings than its room", { 2, 2, 2 }, settings, false, 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessDetectorReplay replay;
        replay.keep (c.room);

        for (std::size_t b = 0; b < c.counts.size(); ++b)
        {
            replay.replaysBlock (b == 1 ? c.secondBlock : settings);

            for (int i = 0; i < c.counts[b]; ++i)
                replay.add (1.0f);
        }

        EXPECT_EQ (replay.replay(), c.replays);

        if (! c.replays)
            EXPECT_FALSE (replay.replaysBlock (settings));
    }

    // A replay that meets other settings stops there for good.
    LoudnessDetectorReplay replay;
    keepBlocks (replay, { 1, 1, 1 }, settings);
    ASSERT_TRUE (replay.replay());
    ASSERT_TRUE (replay.replaysBlock (settings));
    EXPECT_EQ (replay.next(), 0.0f);
    EXPECT_FALSE (replay.replaysBlock (settingsWithWindow (19200)));
    EXPECT_FALSE (replay.replaysBlock (settings));

    // Stopped, it neither keeps nor replays, and what it kept can be replayed again.
    replay.stop();
    ASSERT_TRUE (replay.replay());
    ASSERT_TRUE (replay.replaysBlock (settings));
    EXPECT_EQ (replay.next(), 0.0f);
}
