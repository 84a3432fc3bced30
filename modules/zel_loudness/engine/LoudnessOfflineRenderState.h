#pragma once

// What an offline render sets on the engine for as long as it renders: the latency tail being
// flushed, the file's own rate, the export's run, and where an export's calls keep their history
// writes and detector readings. A part of the engine (Loudness), read by the block processing and
// the file playback; the flags are atomics, the export's pointers are guarded by the histogram
// mutex.

#include <atomic>

class LoudnessBlockHistoryWriter;
class LoudnessDetectorMetering;
class LoudnessDetectorReplay;

class LoudnessOfflineRenderState
{
public:
    // The thread an export's history writes are made on (not owned; null for none), set by the
    // export under the histogram mutex for as long as it renders. The default stream's calls on
    // an optimised engine then hand their blocks' history writes to it.
    void setBlockHistoryWriter (LoudnessBlockHistoryWriter* writer) noexcept { blockHistoryWriter = writer; }

    // Where an export keeps and reads back its detector readings (not owned; null for none), set
    // like the writer: the same calls then keep or replay them as it says.
    void setDetectorReplay (LoudnessDetectorReplay* replay) noexcept { detectorReplay = replay; }

    // Where an export's calls measure their detector blocks ahead of the gain stage (not owned;
    // null for none), set like the writer; calls whose readings are read back measure nothing.
    void setDetectorMetering (LoudnessDetectorMetering* metering) noexcept { detectorMetering = metering; }

    // Set by the offline render while it flushes the latency tail: each block is then the delayed
    // input with the output gain alone, and nothing of it reaches the analysis.
    void setRenderingTail (bool rendering) noexcept { renderingTail.store (rendering); }
    bool isRenderingTail() const noexcept { return renderingTail.load(); }

    //==============================================================================================
    // Native-rate render: while set (an export), file playback reads at the file's own rate past
    // any rate converter and ends the stream by its own position.
    void setNativeRateRender (bool native) noexcept { nativeRateRender.store (native); }
    bool isNativeRateRender() const noexcept { return nativeRateRender.load(); }

    // Set for the whole of an export: its render calls leave publishing the distribution settings
    // to the message thread's check, even when the export itself runs on that thread.
    void setExportRender (bool exporting) noexcept { exportRender.store (exporting); }

protected:
    std::atomic<bool> renderingTail { false };
    // Set for the whole of an export: the file's playback then reads at the file's own rate,
    // without the rate converter, and ends the stream by its own position.
    std::atomic<bool> nativeRateRender { false };
    std::atomic<bool> exportRender { false };

    LoudnessBlockHistoryWriter* blockHistoryWriter = nullptr; // guarded by the histogram mutex
    LoudnessDetectorReplay* detectorReplay = nullptr;         // guarded by the histogram mutex
    LoudnessDetectorMetering* detectorMetering = nullptr;     // guarded by the histogram mutex
};
