#pragma once

// The measurement record of one channel of a LoudnessMeterSet, or of its channel-linked
// measurement: the two measurement states (weighted, and unweighted for RMS and the plain
// integrated level), and per slot (momentary, short-term, RMS, true peak, peak, integrated) the
// value of the last block, the run's accumulators, the peak hold and the sliding-window state.
//
// The set owns the records and drives them; the record itself only keeps the numbers consistent
// (reset, accumulation, the integrated cache). Not synchronised.

#include "dsp/Ebur128State.h"
#include "dsp/LoudnessPeakHold.h"

#include <array>
#include <cstdint>
#include <memory>

class LoudnessMeterChannel
{
public:
    enum Slot : int
    {
        slotMomentary = 0,
        slotShortTerm = 1,
        slotRms = 2,
        slotTruePeak = 3,
        slotPeak = 4,
        slotIntegrated = 5,
        slotCount = 6,
    };

    struct StateDeleter
    {
        void operator() (Ebur128State* state) const noexcept { Ebur128State::destroy (state); }
    };

    using StatePtr = std::unique_ptr<Ebur128State, StateDeleter>;

    template <typename T>
    using PerSlot = std::array<T, slotCount>;

    LoudnessMeterChannel() noexcept;

    // Both states are reset; values, accumulators, block levels, edge flags, effective windows,
    // peak holds and the integrated cache go back to their initial values. windowFill stays.
    void reset() noexcept;

    // Destroys both states and returns every field to its initial value.
    void releaseStates() noexcept;

    // Stores v as the slot's current value and, when it is finite, adds it to the run.
    void accumulate (int slot, float v) noexcept;

    // The cached integrated value when state and its change counter are those of the cache;
    // otherwise compute() is called with the state and its result cached.
    template <typename Compute>
    float cachedIntegrated (const Ebur128State* state, Compute&& compute)
    {
        const auto counter = Ebur128State::getChangeCounter (state);

        if (! integratedCacheValid || integratedCacheState != state || integratedCacheCounter != counter)
        {
            integratedCacheValue = compute (state);
            integratedCacheState = state;
            integratedCacheCounter = counter;
            integratedCacheValid = true;
        }

        return integratedCacheValue;
    }

    void invalidateIntegratedCache() noexcept { integratedCacheValid = false; }

    StatePtr weighted;
    StatePtr unweighted;

    PerSlot<float> current {};
    PerSlot<float> sum {};
    PerSlot<float> maximum {};
    PerSlot<float> count {};
    PerSlot<float> blockLoudness {};
    PerSlot<LoudnessPeakHold> peakHold;
    PerSlot<std::uint8_t> edgeFlag {};
    PerSlot<int> windowFill {};
    PerSlot<int> effectiveWindow {};

private:
    void resetValues() noexcept;

    const Ebur128State* integratedCacheState = nullptr;
    std::uint64_t integratedCacheCounter = 0;
    float integratedCacheValue = 0.0f;
    bool integratedCacheValid = false;
};
