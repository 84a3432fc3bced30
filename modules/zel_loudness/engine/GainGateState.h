#pragma once

// The level gate of one channel's dynamics: whether the level is above the gate threshold and
// how far, in samples, the hold after the last crossing has run. While the level is below the
// threshold the gate times take over from the attack and release times; around a crossing they
// hand over or back within the hold, switching (mode 1 "ms") or cross-fading (mode 2 "ms-soft");
// mode 0 "sync" leaves the times alone.
//
// Per block the release side is applied to the falling (attack) time first, then the attack side
// to the rising (release) time; only the attack side advances the hold by one block. Both sides
// share this state, so a crossing restarts the hold measured against the release side's hold.

class PluginParams;

class GainGateState
{
public:
    void applyReleaseTime (const PluginParams& params, float& time, float level, float threshold);

    // Returns the hold counter after the block.
    float applyAttackTime (const PluginParams& params, float& time, float level, float threshold);

    // Either side, with the advance of the hold counter by one block optional; returns the counter.
    float applyTime (const PluginParams& params, float& time, bool attackSide, bool advance, float level, float threshold);

    bool isOpen() const noexcept { return open; }
    float getCounter() const noexcept { return counter; }

private:
    bool open = false;
    float counter = 0.0f;
};
