/*
 * Collects the indices of changed float, int and bool parameters as bits in three atomic bitmaps
 * until drain visits and clears them. Several changes of one parameter between two drains give one
 * visit. Marking also asks for a header refresh through wantHeader, except for two float
 * parameters.
 */
#include "gui/editor/LoudnessGuiChangeMarks.h"

static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "marking must not take a lock");

template <int count>
bool LoudnessGuiChangeMarks::mark (Words<count>& words, int index) noexcept
{
    if (index < 0 || index >= count)
        return false;

    // Index 70 sets bit 6 of word 1; fetch_or leaves marks made by other threads in the same word
    // intact.
    words[static_cast<std::size_t> (index / 64)].fetch_or (std::uint64_t { 1 } << (index % 64));
    return true;
}

template <int count>
bool LoudnessGuiChangeMarks::isMarked (const Words<count>& words, int index) noexcept
{
    if (index < 0 || index >= count)
        return false;

    return (words[static_cast<std::size_t> (index / 64)].load() >> (index % 64) & 1u) != 0;
}

template <int count>
void LoudnessGuiChangeMarks::drainWords (Words<count>& words, const std::function<void (int)>& visit)
{
    for (std::size_t w = 0; w < words.size(); ++w)
    {
        // Takes the whole word at once, so a mark set in it during the visits is kept for the next
        // drain.
        auto bits = words[w].exchange (0);

        while (bits != 0)
        {
            // The count of trailing zeros is undefined for 0, which the loop condition rules out.
            // With bits 10100 this visits bit 2, the next line leaves 10000, and bit 4 follows.
            const int bit = __builtin_ctzll (bits);
            bits &= bits - 1;

            // Without a visitor the marks are still cleared.
            if (visit)
                visit (static_cast<int> (w) * 64 + bit);
        }
    }
}

void LoudnessGuiChangeMarks::markFloat (int index, bool affectsLatency) noexcept
{
    // Only asked for: the pending edits are reverted later, on the message thread.
    if (affectsLatency)
        discardWanted.store (true);

    if (! mark<PLUGIN_PARAM_FLOAT_COUNT> (floatMarks, index))
        return;

    // These two are marked and drained like the other floats but do not ask for the header.
    if (index != PLUGIN_PARAM_FLOAT_GAIN_REDUCTION && index != PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE)
        wantHeader();
}

void LoudnessGuiChangeMarks::markInt (int index) noexcept
{
    if (mark<PLUGIN_PARAM_INT_COUNT> (intMarks, index))
        wantHeader();
}

void LoudnessGuiChangeMarks::markBool (int index) noexcept
{
    if (mark<PLUGIN_PARAM_BOOL_COUNT> (boolMarks, index))
        wantHeader();
}

// Visits floats, then ints, then bools, each by rising index, not in the order the changes were
// made.
void LoudnessGuiChangeMarks::drain (const std::function<void (int)>& onFloat, const std::function<void (int)>& onInt,
                                    const std::function<void (int)>& onBool)
{
    drainWords<PLUGIN_PARAM_FLOAT_COUNT> (floatMarks, onFloat);
    drainWords<PLUGIN_PARAM_INT_COUNT> (intMarks, onInt);
    drainWords<PLUGIN_PARAM_BOOL_COUNT> (boolMarks, onBool);
}

// Only looks at the bit; the mark stays until drain takes it.
bool LoudnessGuiChangeMarks::isFloatMarked (int index) const noexcept
{
    return isMarked<PLUGIN_PARAM_FLOAT_COUNT> (floatMarks, index);
}

bool LoudnessGuiChangeMarks::isIntMarked (int index) const noexcept
{
    return isMarked<PLUGIN_PARAM_INT_COUNT> (intMarks, index);
}

bool LoudnessGuiChangeMarks::isBoolMarked (int index) const noexcept
{
    return isMarked<PLUGIN_PARAM_BOOL_COUNT> (boolMarks, index);
}
