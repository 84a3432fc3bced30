#pragma once

// How far an ARA target's own settings have come; stored in the document archive as int32.
enum ARATargetStage : int
{
    // No settings of its own started or committed.
    ARA_TARGET_STAGE_NONE = 0,
    // Freeze committed the parameters; the committed parameter state is kept.
    ARA_TARGET_STAGE_COMMITTED = 1,
    // The target's own settings play live.
    ARA_TARGET_STAGE_STARTED = 2,
};
