/*
 * Moves the applied equaliser settings one step per block towards a target. After
 * initEqualizerDefaults, the first glideEqualizerSettings call copies its target; later calls
 * build a goal, step the continuous values towards it and clamp most of them. The result stays in
 * glide.current, so each block starts from what the last one put out.
 */
#include "dsp/EqualizerGlide.h"

#include "dsp/BiquadCoefficients.h"

namespace
{
constexpr float butterworthQ = 0.70710677f;

// Within 20 Hz (or less) .. 98 % of Nyquist; unchanged when the rate is unknown.
float clampFrequency (float frequency, double sampleRate) noexcept
{
    // At 44.1 kHz the upper limit is 0.98 * 22050 = 21609 Hz.
    return clampCutoffFraction (frequency, sampleRate, 0.98f);
}
} // namespace

void initEqualizerDefaults (EqualizerGlide& glide) noexcept
{
    // A fresh record also clears initialised, so the next glide call takes its target whole
    // instead of gliding from these defaults.
    glide = EqualizerGlide {};
    glide.current.lowPassQ = butterworthQ;
    glide.current.highPassQ = butterworthQ;

    for (auto& band : glide.current.bands)
        band.q = butterworthQ;
}

void glideEqualizerSettings (EqualizerSettings& out, EqualizerGlide& glide, const EqualizerSettings& target,
                             const GlideSettings& settings, std::intptr_t blockId, int channel, double sampleRate,
                             float step) noexcept
{
    auto& current = glide.current;

    if (! glide.initialised)
    {
        current = target;
        glide.initialised = true;
        out = current;
        return;
    }

    // A copy, so that quantised values can replace single fields; without quantisation the glide
    // heads for the target itself.
    auto goal = target;
    // A step of 1 gives a grid of 0.25; the q > 0 test below keeps a zero step from quantising.
    const auto q = step * 0.25f;

    if (isQuantisationActive (settings.glideMode, step) && q > 0.0f)
    {
        // Drawn before the offset is read: all gains and the reference SPL of this call share it.
        drawDitherOffset (glide.dither, blockId, channelDitherSeed (channel), q);
        const auto offset = glide.dither.offset;

        goal.outputGainDb = quantiseTowards (current.outputGainDb, target.outputGainDb, q, offset);
        goal.referenceSpl = quantiseTowards (current.referenceSpl, target.referenceSpl, q, offset);

        for (int b = 0; b < EqualizerSettings::bandCount; ++b)
        {
            const auto i = static_cast<std::size_t> (b);
            goal.bands[i].gainDb = quantiseTowards (current.bands[i].gainDb, target.bands[i].gainDb, q, offset);
        }
    }

    // Switches and choices have no values in between, so they jump at once.
    current.contourType = target.contourType;
    current.lowPassEnabled = target.lowPassEnabled;
    current.highPassEnabled = target.highPassEnabled;
    current.adaptiveQ = target.adaptiveQ;
    current.lowPassSlope = target.lowPassSlope;
    current.highPassSlope = target.highPassSlope;

    // Both tables must keep the same field order, because one index picks the value, its goal and
    // its increment. Index 4 is the output gain in each; a swap in one table would send a value
    // towards another's goal.
    float* const values[EqualizerGlide::scalarCount] = { &current.lowPassFrequency, &current.highPassFrequency,
                                                         &current.lowPassQ,         &current.highPassQ,
                                                         &current.outputGainDb,     &current.referenceSpl,
                                                         &current.weight,           &current.contourWeight };
    const float goals[EqualizerGlide::scalarCount] = { goal.lowPassFrequency, goal.highPassFrequency, goal.lowPassQ,
                                                       goal.highPassQ,        goal.outputGainDb,      goal.referenceSpl,
                                                       goal.weight,           goal.contourWeight };

    for (std::size_t i = 0; i < EqualizerGlide::scalarCount; ++i)
        *values[i] = glideStep (glide.scalarIncrements[i], settings, *values[i], goals[i]);

    for (std::size_t i = 0; i < EqualizerSettings::bandCount; ++i)
    {
        auto& band = current.bands[i];
        const auto& goalBand = goal.bands[i];
        band.enabled = goalBand.enabled;
        band.type = goalBand.type;
        band.frequency = glideStep (glide.bandFrequencyIncrements[i], settings, band.frequency, goalBand.frequency);
        band.gainDb = glideStep (glide.bandGainIncrements[i], settings, band.gainDb, goalBand.gainDb);
        band.q = glideStep (glide.bandQIncrements[i], settings, band.q, goalBand.q);
    }

    // Clamping current itself, not just out, makes the next block glide on from the limited value.
    current.lowPassFrequency = clampFrequency (current.lowPassFrequency, sampleRate);
    current.highPassFrequency = clampFrequency (current.highPassFrequency, sampleRate);
    current.lowPassQ = clampToRange (current.lowPassQ, 0.2f, 20.0f);
    current.highPassQ = clampToRange (current.highPassQ, 0.2f, 20.0f);
    current.referenceSpl = clampToRange (current.referenceSpl, 20.0f, 120.0f);

    for (auto& band : current.bands)
    {
        band.frequency = clampFrequency (band.frequency, sampleRate);
        band.q = clampToRange (band.q, 0.2f, 20.0f);
        band.gainDb = clampToRange (band.gainDb, -15.0f, 15.0f);
    }

    out = current;
}
