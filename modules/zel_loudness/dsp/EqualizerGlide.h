#pragma once

// The per-channel glide of the equaliser's settings: the settings currently applied, one increment
// per glided value and the dither state of the block offset. Once per block the applied settings
// move towards the settings read from the parameters; the output gain, the reference SPL and the
// band gains are quantised first in the quantising modes, and every value is kept within the
// ranges the equaliser can design. Allocation-free, for the audio thread.

#include "dsp/DitherState.h"
#include "dsp/EqualizerSettings.h"
#include "dsp/GlideSettings.h"

#include <array>
#include <cstdint>

struct EqualizerGlide
{
    // Scalar order: low-pass and high-pass frequency, low-pass and high-pass Q, output gain,
    // reference SPL, weight, contour weight.
    static constexpr int scalarCount = 8;

    EqualizerSettings current;
    std::array<float, scalarCount> scalarIncrements {};
    std::array<float, EqualizerSettings::bandCount> bandFrequencyIncrements {};
    std::array<float, EqualizerSettings::bandCount> bandGainIncrements {};
    std::array<float, EqualizerSettings::bandCount> bandQIncrements {};
    DitherState dither;
    bool initialised = false;
};

// The glide at rest before its first call: default settings with Butterworth Qs (0.70710677),
// increments 0, no dither block, generator unseeded, not initialised.
void initEqualizerDefaults (EqualizerGlide& glide) noexcept;

// One block's glide towards target; out receives the glided settings. The first call takes the
// target over whole. Later calls quantise at step / 4 when quantisation is active (offset drawn
// once per blockId, generator seeded from the channel), copy the contour type, flags, slopes and
// band types from the target, glide everything else and clamp: with a known rate the frequencies
// to 20 Hz (or less) .. 98 % of Nyquist, the Qs to 0.2 .. 20, the reference SPL to 20 .. 120 dB
// and the band gains to ±15 dB.
void glideEqualizerSettings (EqualizerSettings& out, EqualizerGlide& glide, const EqualizerSettings& target,
                             const GlideSettings& settings, std::intptr_t blockId, int channel, double sampleRate,
                             float step) noexcept;
