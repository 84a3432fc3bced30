#pragma once

// The linear factors of the last single-precision gain ramp converted, so that a channel moving
// along the same ramp (every channel of a linked loudness type moves along its block's ramp
// together) applies them instead of converting the same gains again. A ramp's factors depend on
// nothing but its start, target, slope and length, so the memo is never stale: a ramp with
// other values simply replaces it.
//
// reserve allocates, outside the audio path; a ramp longer than the reserved room is converted
// as if there were no memo. Not synchronised: it belongs to one stream, whose mutex every gain
// stage of the stream runs under.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class GainRampMemo
{
public:
    void reserve (int samples)
    {
        if (samples > static_cast<int> (factors.size()))
            factors.resize (static_cast<std::size_t> (samples));

        forget();
    }

    bool canHold (int count) const noexcept { return count > 0 && count <= static_cast<int> (factors.size()); }

    // Whether the memo holds the ramp of these values.
    bool holds (int count, float start, float target, float slope) const noexcept
    {
        const auto key = keyOf (count, start, target, slope);
        return held.count > 0 && key.count == held.count && key.start == held.start && key.target == held.target
               && key.slope == held.slope;
    }

    // Starts recording the ramp of these values; until finish, nothing is held.
    float* record (int count, float start, float target, float slope) noexcept
    {
        forget();
        pending = keyOf (count, start, target, slope);
        return factors.data();
    }

    // The recorded ramp's factors stop at rampLength samples, followed by the target's factor
    // where the ramp passed its target within the block; end is the gain it leaves.
    void finish (int rampLength, bool passed, float end) noexcept
    {
        held = pending;
        ramped = rampLength;
        passedTarget = passed;
        endGain = end;
    }

    const float* getFactors() const noexcept { return factors.data(); }
    int getRampLength() const noexcept { return ramped; }
    bool passesTarget() const noexcept { return passedTarget; }
    float getEndGain() const noexcept { return endGain; }

private:
    struct Key
    {
        int count = 0;
        std::uint32_t start = 0, target = 0, slope = 0;
    };

    // By their bits: a zero of the other sign, or another NaN, makes another ramp.
    static Key keyOf (int count, float start, float target, float slope) noexcept
    {
        Key key;
        key.count = count;
        std::memcpy (&key.start, &start, sizeof (key.start));
        std::memcpy (&key.target, &target, sizeof (key.target));
        std::memcpy (&key.slope, &slope, sizeof (key.slope));
        return key;
    }

    void forget() noexcept { held.count = 0; }

    std::vector<float> factors;
    Key pending;
    Key held; // a count of 0: nothing held
    int ramped = 0;
    bool passedTarget = false;
    float endGain = 0.0f;
};
