#pragma once

// How far a target's result has come; stored as an int32 in the document archive.
enum ARATargetStage
{
    ARA_TARGET_STAGE_NONE = 0,
    ARA_TARGET_STAGE_COMMITTED = 1,
    ARA_TARGET_STAGE_STARTED = 2
};
