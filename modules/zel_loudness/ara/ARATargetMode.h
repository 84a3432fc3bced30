#pragma once

// The levels a processor binds to and the editor labels: a track, a clip or a source.
enum ARATargetMode
{
    ARA_TARGET_MODE_REGION_SEQUENCE = 0,
    ARA_TARGET_MODE_PLAYBACK_REGION = 1,
    ARA_TARGET_MODE_AUDIO_SOURCE = 2,
    // The number of modes, and the answer of a mode query that finds none.
    ARA_TARGET_MODE_COUNT = 3
};
