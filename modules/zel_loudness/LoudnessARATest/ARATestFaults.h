#pragma once

// The seams through which a self-test run shows that the ARA fixture's checks catch a fault:
// "--test-fault=<name>" switches one of them on for the whole run. Each breaks one piece of the
// emulated host the way a faulty host or fixture would, so that a test built on that piece must
// fail; an unknown name switches nothing. Without the option every seam is inert. The product's
// own code has no seam: a fault of its own is shown by tools/mutation-run, which patches and
// rebuilds it.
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
        // "late-committed-render": reads of a committed render deliver it one block later than asked.
        LATE_COMMITTED_RENDER,
        // "late-second-renderer": the second instance of a side-by-side render is captured one block late.
        LATE_SECOND_RENDERER,
        // "doubled-host-notices": the host counts every content-changed notice twice.
        DOUBLED_HOST_NOTICES,
        // "late-second-slice": the region-sequence parity layout file holds its second slice one block late.
        LATE_SECOND_SLICE,
        // "stale-move-edit": a host edit that moves a clip sends the clip's old start.
        STALE_MOVE_EDIT,
        // "swapped-store-sources": the host's store filter lists its audio sources in reverse order.
        SWAPPED_STORE_SOURCES,
        // "refused-document-controller": the plug-in's factory gives a document no controller.
        REFUSED_DOCUMENT_CONTROLLER,
        // "ignored-read-failures": the host reads as usual while a test asks its reads to fail.
        IGNORED_READ_FAILURES,
        // "off-grid-block-positions": blocks of a render that starts off the block grid report a
        // host time one sample late.
        OFF_GRID_BLOCK_POSITIONS,
        // "reversed-view-selection": the host's view selection lists its clips in reverse order.
        REVERSED_VIEW_SELECTION,
        // "unregistered-document-listener": an emulated editor's document listener is never
        // registered, so its selection is not refreshed after host edits.
        UNREGISTERED_DOCUMENT_LISTENER,
        // "renderer-of-both-clips": the renderer a test builds for one clip of a track gets both clips.
        RENDERER_OF_BOTH_CLIPS,
        // "zero-level-adjustment": a level adjustment moves the output gain by 0 dB.
        ZERO_LEVEL_ADJUSTMENT,
    };

    // The seam the run's "--test-fault" names (read once), unless one was chosen since.
    static Seam current();
    static bool isActive (Seam seam) { return current() == seam; }

    // The seam of a name; NONE for a name that names none.
    static Seam fromName (const char* name);

    // Chooses the seam for the rest of the process, in place of the option.
    static void choose (Seam seam);
};
