#pragma once

// Which parameters the host is automating, for the pushes of the values the engine derives: a
// parameter whose value the host delivered within the last laneBlocks blocks (seconds at the
// common block sizes; a lane that moves every parameter in turn comes back within them) is set
// by its lane again, so a derived value pushed to it is futile, reaches the host as a change
// nobody made, and would hold that parameter's listener lock (the framework holds it while it
// tells the listeners) while the host's next delivery of the same parameter waits for it on the
// audio thread.
//
// The host's delivering thread notes each delivery, the host's block entry counts the blocks;
// the pushing thread asks. Atomics only: no lock, no allocation after construction.

#include "engine/LoudnessDeferredReactions.h"

#include <atomic>
#include <cstdint>
#include <memory>

class LoudnessHostPushLanes
{
public:
    // How many blocks after its last delivery a parameter still counts as automated.
    static constexpr std::uint32_t laneBlocks = 256;

    LoudnessHostPushLanes (int floatCount, int intCount, int boolCount);

    // On the host's delivering thread: the host delivered this parameter for its next block.
    void noteDelivery (LoudnessDeferredReactions::Kind kind, int index) noexcept;

    // On the host's audio thread, at the start of each block.
    void noteBlock() noexcept { blocks.fetch_add (1, std::memory_order_acq_rel); }

    bool isAutomated (LoudnessDeferredReactions::Kind kind, int index) const noexcept;

private:
    std::atomic<std::uint32_t>* entryOf (LoudnessDeferredReactions::Kind kind, int index) const noexcept;

    int counts[3];
    // Per parameter, the number of the block its last delivery was for; 0 for none.
    std::unique_ptr<std::atomic<std::uint32_t>[]> lastDelivery;
    std::atomic<std::uint32_t> blocks { 0 };
};
