#pragma once

// Which parameters changed since the editor last brought its controls up to date, one bit per
// float, int and bool parameter, and whether the header wants a refresh.
//
// The marking side runs on whatever thread wrote the parameter, the audio thread included (the
// gain stage writes gainReduction every block): it sets a bit with one atomic or, raises the
// header flag with one atomic store, and takes no lock and allocates nothing, so a writer never
// waits for the message thread. gainReduction and gainChangeWrite change continually while
// audio plays; they are marked but want no header refresh. A change of a parameter that affects
// the latency also asks for the Discard click with one atomic store: posting the click allocates
// and touches the button, so the message thread takes the request and posts it.
//
// The draining side runs on the message thread: drain takes each word of bits with one atomic
// exchange and hands every marked index once, in ascending order, floats, then ints, then bools.
// The caller reads the parameter's value then, so a burst of changes to one parameter shows only
// the last value. No lock is held while the caller syncs its controls; a change made meanwhile
// is marked again and handed by the next drain.

#include "params/PluginParameterCatalogue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

class LoudnessGuiChangeMarks
{
public:
    LoudnessGuiChangeMarks() = default;

    LoudnessGuiChangeMarks (const LoudnessGuiChangeMarks&) = delete;
    LoudnessGuiChangeMarks& operator= (const LoudnessGuiChangeMarks&) = delete;

    // Any thread. An index outside the parameter table marks nothing.
    void markFloat (int index, bool affectsLatency) noexcept;
    void markInt (int index) noexcept;
    void markBool (int index) noexcept;

    // Any thread: the header wants a refresh (the engine's optimisation state changed, say).
    void wantHeader() noexcept { headerWanted.store (true); }

    // Message thread: whether a header refresh was wanted since the last call; clears the flag.
    bool takeHeaderWanted() noexcept { return headerWanted.exchange (false); }

    // Message thread: whether a latency parameter changed since the last call, so the pending
    // edits are to be discarded; clears the request.
    bool takeDiscardWanted() noexcept { return discardWanted.exchange (false); }

    // Message thread. Hands every marked index once and clears its mark: float (index), then
    // int (index), then bool (index), each kind in ascending order.
    void drain (const std::function<void (int)>& onFloat, const std::function<void (int)>& onInt,
                const std::function<void (int)>& onBool);

    // Any thread: whether an index is marked now.
    bool isFloatMarked (int index) const noexcept;
    bool isIntMarked (int index) const noexcept;
    bool isBoolMarked (int index) const noexcept;

private:
    template <int count>
    using Words = std::array<std::atomic<std::uint64_t>, static_cast<std::size_t> ((count + 63) / 64)>;

    template <int count>
    static bool mark (Words<count>& words, int index) noexcept;
    template <int count>
    static bool isMarked (const Words<count>& words, int index) noexcept;
    template <int count>
    static void drainWords (Words<count>& words, const std::function<void (int)>& visit);

    Words<PLUGIN_PARAM_FLOAT_COUNT> floatMarks {};
    Words<PLUGIN_PARAM_INT_COUNT> intMarks {};
    Words<PLUGIN_PARAM_BOOL_COUNT> boolMarks {};
    std::atomic<bool> headerWanted { false };
    std::atomic<bool> discardWanted { false };
};
