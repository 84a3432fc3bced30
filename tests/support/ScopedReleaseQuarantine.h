#pragma once

// While an instance lives, no thread's release of a heap block gives the memory back: the blocks
// stay as their owners' destructors left them, and go back to the allocator with the instance.
// One of them is watched: the block that holds a given address. Its bytes are summed as it is
// released, so that a test can tell whether anything wrote into that object after it was
// destroyed (a use after free the process would otherwise survive unseen). A write that puts
// back the bytes it found (a lock taken and let go) is not seen, nor any read. A block released
// again while held is noted and stays held once, so that a double release shows instead of
// breaking the heap. One instance at a time; a release beyond the room for held blocks goes back
// at once (see isComplete).

#include <cstddef>
#include <cstdint>

class ScopedReleaseQuarantine
{
public:
    explicit ScopedReleaseQuarantine (const void* watched) noexcept;
    ~ScopedReleaseQuarantine();

    ScopedReleaseQuarantine (const ScopedReleaseQuarantine&) = delete;
    ScopedReleaseQuarantine& operator= (const ScopedReleaseQuarantine&) = delete;

    // Whether the block holding the watched address was released meanwhile.
    bool watchedReleased() const noexcept;
    // Whether its bytes changed since its release (false while it has not been released).
    bool watchedWrittenAfterRelease() const noexcept;
    // Whether every block released meanwhile was held back.
    bool isComplete() const noexcept;
    // Whether a held block was released again.
    bool anyReleasedTwice() const noexcept;

    // From the test programs' free: true when the block is held back and must not go to the
    // allocator. Any thread.
    static bool holdsBack (void* block) noexcept;
};
