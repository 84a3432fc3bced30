#pragma once

// The glide of a cut-and-band filter's settings from one block to the next: the settings
// currently applied, the last target, one increment per glided value and the dither state of
// the block offset. Frequencies glide on a log2 scale, so that a sweep takes as long per octave
// at the top as at the bottom; gains, Q and mix glide linearly.

#include "dsp/CutAndBandSettings.h"
#include "dsp/DitherState.h"
#include "dsp/GlideSettings.h"

#include <array>
#include <cstdint>

struct CutAndBandGlide
{
    // The seed of the record's dither generator.
    static constexpr std::uint32_t ditherSeed = 0x3b92dc1cu;

    // Increment order: cut frequency A, band frequency, cut frequency B, band gain, band Q,
    // output gain, mix.
    static constexpr int incrementCount = 7;

    CutAndBandSettings current;
    CutAndBandSettings lastTarget;
    DitherState dither;
    std::array<float, incrementCount> increments {};
    bool initialised = false;
};

// One block's glide towards target; out receives the glided settings. The first call takes the
// target over whole. Later calls quantise the band gain and the output gain at step / 4 when
// quantisation is active (offset drawn once per blockId), glide the values and copy the flags,
// slopes and band type from the target.
void glideCutAndBandSettings (CutAndBandSettings& out, CutAndBandGlide& glide, const CutAndBandSettings& target,
                              const GlideSettings& settings, std::intptr_t blockId, float step) noexcept;
