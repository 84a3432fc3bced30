#pragma once

// The editor's tasks on an ARA target, and what a task is given to read.

#include <juce_audio_formats/juce_audio_formats.h>

enum ARATargetTask : int
{
    // "Start analysis": the target's source audio read into its audio file and analysed.
    ARA_TARGET_TASK_ANALYZE = 0,
    // "Optimize".
    ARA_TARGET_TASK_OPTIMIZE = 1,
    // "Freeze": the optimised audio rendered once and committed.
    ARA_TARGET_TASK_COMMIT = 2,
    // "Load reference ...".
    ARA_TARGET_TASK_LOAD_REFERENCE = 3,
    // No task runs; the only value in which a new one may start.
    ARA_TARGET_TASK_COUNT = 4
};

// What an analysis task reads. The reader is owned by the caller's std::unique_ptr and moves with
// the task.
struct ARATargetTaskSource
{
    juce::AudioFormatReader* reader = nullptr;
    juce::int64 start = 0;
    juce::int64 end = 0;
    // The source range recorded for the target after loading ([0, 0) for a single-clip reader).
    juce::int64 regionStart = 0;
    juce::int64 regionEnd = 0;
    bool storeSourceRange = false;
    // Nothing to read: the task loads (or auditions) the audio the target's file already holds.
    bool noAudio = false;
    bool audition = false;
    bool analyse = false;
};

// What the editor polls while a task runs.
struct ARATargetTaskStatus
{
    juce::String status;
    double progress = 0.0;
    ARATargetTask task = ARA_TARGET_TASK_COUNT;
};
