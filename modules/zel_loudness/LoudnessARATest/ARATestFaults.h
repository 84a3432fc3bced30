#pragma once

// The seams through which a self-test run shows that the ARA fixture's checks catch a fault:
// "--test-fault=<name>" switches one of them on for the whole run. Each breaks one piece of the
// emulated host the way a faulty host or fixture would, so that a test built on that piece must
// fail; an unknown name switches nothing. Without the option every seam is inert.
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
        DROPPED_RENDER_BLOCKS
    };

    // The seam the run's "--test-fault" names (read once), unless one was chosen since.
    static Seam current();
    static bool isActive (Seam seam) { return current() == seam; }

    // The seam of a name; NONE for a name that names none.
    static Seam fromName (const char* name);

    // Chooses the seam for the rest of the process, in place of the option.
    static void choose (Seam seam);
};
