#pragma once

// What the files of LoudnessARATarget share about the loading thread
// (LoudnessARATargetLoadingThread.cpp): a load tells the host nothing, and only it binds the
// playback states while it runs.

namespace LoudnessARATargetLoadingThread
{
// Set for the whole life of a loading thread.
extern thread_local bool onLoadingThread;
} // namespace LoudnessARATargetLoadingThread
