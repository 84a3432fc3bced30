/*
 * Keeps one process-wide choice of seam, taken from the command line on first use or set by
 * choose. The value starts as notRead and is settled by a compare-exchange, so threads that ask at
 * the same moment all get the same answer. Names are matched exactly, including case, and anything
 * unmatched leaves every seam off.
 */
#include "LoudnessARATest/ARATestFaults.h"

#include "util/PluginCommandLine.h"

#include <atomic>
#include <cstring>

namespace
{
// Lies outside the enum, whose values start at 0, so "not looked up yet" stays distinct from NONE.
constexpr int notRead = -1;

// A function-local static is initialised on first use, so the seam can be asked for even while
// other static objects are being built.
std::atomic<int>& chosenSeam()
{
    static std::atomic<int> seam { notRead };
    return seam;
}
} // namespace

ARATestFaults::Seam ARATestFaults::current()
{
    auto& chosen = chosenSeam();
    auto seam = chosen.load();
    if (seam == notRead)
    {
        const auto name = PluginCommandLine::getOptionValue ("--test-fault");
        int expected = notRead;
        // Stores only while the value is still notRead. If choose has stored a seam since the load
        // above, the exchange fails and that seam stays; the reload then returns whichever value
        // won.
        chosen.compare_exchange_strong (expected, fromName (name.c_str()));
        seam = chosen.load();
    }
    return static_cast<Seam> (seam);
}

ARATestFaults::Seam ARATestFaults::fromName (const char* name)
{
    // A null name must be caught here, because strcmp may not be given one.
    if (name == nullptr)
        return NONE;
    if (std::strcmp (name, "silent-host-reads") == 0)
        return SILENT_HOST_READS;
    if (std::strcmp (name, "lost-archive-writes") == 0)
        return LOST_ARCHIVE_WRITES;
    if (std::strcmp (name, "dropped-render-blocks") == 0)
        return DROPPED_RENDER_BLOCKS;
    if (std::strcmp (name, "late-host-reads") == 0)
        return LATE_HOST_READS;
    if (std::strcmp (name, "loud-export-reference") == 0)
        return LOUD_EXPORT_REFERENCE;
    if (std::strcmp (name, "nonnegative-region-start") == 0)
        return NONNEGATIVE_REGION_START;
    if (std::strcmp (name, "uncounted-reader-destruction") == 0)
        return UNCOUNTED_READER_DESTRUCTION;
    if (std::strcmp (name, "stale-format-update") == 0)
        return STALE_FORMAT_UPDATE;
    if (std::strcmp (name, "dropped-channel-render") == 0)
        return DROPPED_CHANNEL_RENDER;
    if (std::strcmp (name, "half-level-stereo-copy") == 0)
        return HALF_LEVEL_STEREO_COPY;
    if (std::strcmp (name, "inert-target-stop") == 0)
        return INERT_TARGET_STOP;
    if (std::strcmp (name, "late-committed-render") == 0)
        return LATE_COMMITTED_RENDER;
    if (std::strcmp (name, "late-second-renderer") == 0)
        return LATE_SECOND_RENDERER;
    if (std::strcmp (name, "doubled-host-notices") == 0)
        return DOUBLED_HOST_NOTICES;
    if (std::strcmp (name, "late-second-slice") == 0)
        return LATE_SECOND_SLICE;
    if (std::strcmp (name, "stale-move-edit") == 0)
        return STALE_MOVE_EDIT;
    if (std::strcmp (name, "swapped-store-sources") == 0)
        return SWAPPED_STORE_SOURCES;
    if (std::strcmp (name, "refused-document-controller") == 0)
        return REFUSED_DOCUMENT_CONTROLLER;
    if (std::strcmp (name, "ignored-read-failures") == 0)
        return IGNORED_READ_FAILURES;
    if (std::strcmp (name, "off-grid-block-positions") == 0)
        return OFF_GRID_BLOCK_POSITIONS;
    if (std::strcmp (name, "reversed-view-selection") == 0)
        return REVERSED_VIEW_SELECTION;
    if (std::strcmp (name, "unregistered-document-listener") == 0)
        return UNREGISTERED_DOCUMENT_LISTENER;
    if (std::strcmp (name, "renderer-of-both-clips") == 0)
        return RENDERER_OF_BOTH_CLIPS;
    if (std::strcmp (name, "zero-level-adjustment") == 0)
        return ZERO_LEVEL_ADJUSTMENT;
    return NONE;
}

void ARATestFaults::choose (Seam seam)
{
    // A plain store, so it also replaces a seam already taken from the option, and a later call to
    // current no longer reads the command line.
    chosenSeam().store (seam);
}
