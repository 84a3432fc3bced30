#pragma once

// What an audio file's export renders through: the owner of the playback state it exports, a
// processor whose block entry plays that state.

#include <juce_audio_basics/juce_audio_basics.h>

#include <mutex>

class LoudnessExportRenderer
{
public:
    virtual ~LoudnessExportRenderer() = default;

    // Held around every change of the file and every rendered block; the block entry plays
    // silence while another thread holds it.
    virtual std::recursive_mutex& getRenderMutex() noexcept = 0;

    // One block of an export's render: the block entry as the host would call it, with the
    // render requested, so that the default playback state renders even though nothing plays.
    // The caller holds the render mutex, so the block is never silenced for a busy lock.
    virtual void processExportBlock (juce::AudioBuffer<float>& block) = 0;

    // An export of a file the renderer plays begins and ends.
    // In between a host restore would change the settings between two render calls, mid-file: the
    // renderer keeps it and applies it when the export ends. endExport answers how many restores
    // it kept meanwhile.
    virtual void beginExport() = 0;
    virtual int endExport() = 0;
};
