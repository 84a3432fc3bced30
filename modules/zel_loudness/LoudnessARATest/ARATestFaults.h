#pragma once

// The seams through which a self-test run shows that the ARA fixture's checks catch a fault:
// "--test-fault=<name>" switches one of them on for the whole run. Each breaks one piece of the
// emulated host the way a faulty host or fixture would, so that a test built on that piece must
// fail; an unknown name switches nothing. Without the option every seam is inert. The common
// module reads one name itself: "ascii-truncation-mark" (a shortened text shows "..." in place of
// the ellipsis character).
//
// The seams are read on the plug-in's loading, task and render threads, so the switch is atomic.

class ARATestFaults
{
public:
    enum Seam
    {
        NONE = 0,
        // "silent-host-reads": host reads deliver silence and still report success.
        SILENT_HOST_READS,
        // "lost-archive-writes": archive writes are accepted and then lost.
        LOST_ARCHIVE_WRITES,
        // "dropped-render-blocks": the block loop of the whole-clip renders leaves every second
        // block silent.
        DROPPED_RENDER_BLOCKS,
        // "late-host-reads": every host read delivers the samples one position later than asked.
        LATE_HOST_READS,
        // "loud-export-reference": the export a Commit is held to comes out 0.01 dB louder.
        LOUD_EXPORT_REFERENCE,
        // "nonnegative-region-start": a clip update that would start before the source is sent starting at the source.
        NONNEGATIVE_REGION_START,
        // "uncounted-reader-destruction": a destroyed host reader is still counted as alive.
        UNCOUNTED_READER_DESTRUCTION,
        // "stale-format-update": a source's format update announces its old channel count.
        STALE_FORMAT_UPDATE,
        // "dropped-channel-render": the block loop of the renders leaves channel 1 silent.
        DROPPED_CHANNEL_RENDER,
        // "half-level-stereo-copy": the two-channel copy of a mono signal carries channel 1 at half level.
        HALF_LEVEL_STEREO_COPY,
        // "inert-target-stop": stopping targets does nothing.
        INERT_TARGET_STOP,
        // "kept-unsupported-bool": product: a state restore reads a bool parameter the build does not support.
        KEPT_UNSUPPORTED_BOOL,
        // "unbound-passes-input": product: a processor without ARA and without a file passes its input through.
        UNBOUND_PASSES_INPUT,
        // "late-committed-render": reads of a committed render deliver it one block later than asked.
        LATE_COMMITTED_RENDER,
        // "late-second-renderer": the second instance of a side-by-side render is captured one block late.
        LATE_SECOND_RENDERER,
        // "doubled-host-notices": the host counts every content-changed notice twice.
        DOUBLED_HOST_NOTICES,
        // "late-second-slice": the region-sequence parity layout file holds its second slice one block late.
        LATE_SECOND_SLICE,
        // "gap-leaking-track": product: a track's clip plays on into the gap before the next clip.
        GAP_LEAKING_TRACK,
        // "reset-histograms-on-resume": product: a source resets its histograms when samples access resumes.
        RESET_HISTOGRAMS_ON_RESUME,
        // "stale-move-edit": a host edit that moves a clip sends the clip's old start.
        STALE_MOVE_EDIT,
        // "applied-stray-setting": product: a state restore reads a float setting the archive never saves.
        APPLIED_STRAY_SETTING,
        // "order-matched-tracks": product: a restored track state goes to the track of its order index before the one of its name.
        ORDER_MATCHED_TRACKS,
        // "recomputed-restored-analysis": product: a load analyses its audio afresh instead of restoring the stored analysis.
        RECOMPUTED_RESTORED_ANALYSIS,
        // "whole-timeline-entries": product: the stored analysis keeps every timeline entry whole, four floats, uncompressed.
        WHOLE_TIMELINE_ENTRIES,
        // "refrozen-pending-change": product: a restored audio source in the frozen stage commits
        // its live settings, so a change pending at the save is frozen anew.
        REFROZEN_PENDING_CHANGE,
        // "kept-region-render": product: a frozen clip keeps its own loaded copy of the result its
        // modification holds.
        KEPT_REGION_RENDER,
        // "unskipped-trailing-bytes": product: closing an archive record does not skip the bytes no reader claimed.
        UNSKIPPED_TRAILING_BYTES,
        // "accepted-state-version": product: a stored analysis of another state version is restored.
        ACCEPTED_STATE_VERSION,
        // "swapped-store-sources": the host's store filter lists its audio sources in reverse order.
        SWAPPED_STORE_SOURCES,
        // "applied-identity-mismatch": product: a source record is restored onto a source whose audio no longer matches it.
        APPLIED_IDENTITY_MISMATCH,
        // "refused-document-controller": the plug-in's factory gives a document no controller.
        REFUSED_DOCUMENT_CONTROLLER,
        // "ignored-read-failures": the host reads as usual while a test asks its reads to fail.
        IGNORED_READ_FAILURES,
        // "off-grid-block-positions": blocks of a render that starts off the block grid report a
        // host time one sample late.
        OFF_GRID_BLOCK_POSITIONS,
        // "ignored-task-stop": product: a request to stop an editor task is dropped.
        IGNORED_TASK_STOP,
        // "unchecked-reference-begin": product: a reference read asked for while a task runs reports it began.
        UNCHECKED_REFERENCE_BEGIN,
        // "reversed-view-selection": the host's view selection lists its clips in reverse order.
        REVERSED_VIEW_SELECTION,
        // "unregistered-document-listener": an emulated editor's document listener is never
        // registered, so its selection is not refreshed after host edits.
        UNREGISTERED_DOCUMENT_LISTENER,
        // "renderer-of-both-clips": the renderer a test builds for one clip of a track gets both clips.
        RENDERER_OF_BOTH_CLIPS,
        // "ignored-track-bypass": product: a track's Freeze renders as if its bypass were off.
        IGNORED_TRACK_BYPASS,
        // "clip-load-during-rebuild": product: a clip loads while its modification rebuilds.
        CLIP_LOAD_DURING_REBUILD,
        // "message-thread-offline-load": product: an offline render leaves a clip's pending load to
        // the message thread and waits for it there.
        MESSAGE_THREAD_OFFLINE_LOAD,
        // "kept-stopped-engine": product: a clip nobody started (or stopped again) analyses and
        // optimises what it loads, and so keeps its engine.
        KEPT_STOPPED_ENGINE,
        // "stage-keeping-undo": product: "Undo optimization" leaves the target's stage (a Freeze) alone.
        STAGE_KEEPING_UNDO,
        // "grown-modification-range": product: an edit cycle only ever widens a modification's
        // stored range, so a trimmed clip leaves it as it was.
        GROWN_MODIFICATION_RANGE,
        // "engine-in-committed-playback": product: a frozen target's playback runs its engine beside the render.
        ENGINE_IN_COMMITTED_PLAYBACK,
        // "zero-level-adjustment": a level adjustment moves the output gain by 0 dB.
        ZERO_LEVEL_ADJUSTMENT,
        // "ignored-bypass": product: a bypassed engine (a bypassed clip's) keeps processing.
        IGNORED_BYPASS,
        // "kept-applied-optimization": product: Settings Apply keeps the target's optimised analysis.
        KEPT_APPLIED_OPTIMIZATION,
        // "restore-into-attached-clip": product: a plug-in state restore rewrites the attached clip's settings.
        RESTORE_INTO_ATTACHED_CLIP,
    };

    // The seam the run's "--test-fault" names (read once), unless one was chosen since.
    static Seam current();
    static bool isActive (Seam seam) { return current() == seam; }

    // The seam of a name; NONE for a name that names none.
    static Seam fromName (const char* name);

    // Chooses the seam for the rest of the process, in place of the option.
    static void choose (Seam seam);
};
