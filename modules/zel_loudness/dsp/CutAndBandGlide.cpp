/*
 * Moves a filter's settings one block nearer their target and keeps the result in glide.current,
 * from which the next call goes on. The first call jumps to the target; a later one first snaps
 * the two gain goals to a grid when quantisation is active, then steps each continuous value with
 * its own increment and copies the switches.
 */
#include "dsp/CutAndBandGlide.h"

namespace
{
// A distance of 1 here is one octave: 100 to 200 Hz counts as much as 5000 to 10000 Hz.
float glideLog2 (float& increment, const GlideSettings& settings, float current, float target) noexcept
{
    return exp2Of (glideStep (increment, settings, safeLog2 (current), safeLog2 (target)));
}
} // namespace

void glideCutAndBandSettings (CutAndBandSettings& out, CutAndBandGlide& glide, const CutAndBandSettings& target,
                              const GlideSettings& settings, std::intptr_t blockId, float step) noexcept
{
    auto& current = glide.current;

    if (! glide.initialised)
    {
        current = target;
        glide.lastTarget = target;
        glide.initialised = true;
        out = current;
        return;
    }

    auto bandGainGoal = target.bandGainDb;
    auto outputGainGoal = target.outputGainDb;
    const auto q = step * 0.25f;

    if (isQuantisationActive (settings.glideMode, step) && q > 0.0f)
    {
        // Drawn before the two goals, which share it. With step 1 the grid is q = 0.25: from 0 dB
        // towards 0.6 dB with offset 0, round (2.4) = 2 grid steps give a goal of 0.5 dB.
        drawDitherOffset (glide.dither, blockId, CutAndBandGlide::ditherSeed, q);
        bandGainGoal = quantiseTowards (current.bandGainDb, target.bandGainDb, q, glide.dither.offset);
        outputGainGoal = quantiseTowards (current.outputGainDb, target.outputGainDb, q, glide.dither.offset);
    }

    auto& inc = glide.increments;
    current.cutFrequencyA = glideLog2 (inc[0], settings, current.cutFrequencyA, target.cutFrequencyA);
    current.bandFrequency = glideLog2 (inc[1], settings, current.bandFrequency, target.bandFrequency);
    current.cutFrequencyB = glideLog2 (inc[2], settings, current.cutFrequencyB, target.cutFrequencyB);
    current.bandGainDb = glideStep (inc[3], settings, current.bandGainDb, bandGainGoal);
    current.bandQ = glideStep (inc[4], settings, current.bandQ, target.bandQ);
    current.outputGainDb = glideStep (inc[5], settings, current.outputGainDb, outputGainGoal);
    current.mix = glideStep (inc[6], settings, current.mix, target.mix);

    current.lowPassOn = target.lowPassOn;
    current.bandOn = target.bandOn;
    current.highPassOn = target.highPassOn;
    current.lowPassSlope = target.lowPassSlope;
    current.highPassSlope = target.highPassSlope;
    current.bandType = target.bandType;
    glide.lastTarget = target;

    out = current;
}
