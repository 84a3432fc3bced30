#pragma once

// Soft limiting's static level curve: a level below the knee around the threshold keeps itself,
// one above it becomes the threshold, and over the knee (threshold ∓ half its width, the band
// the threshold overlay draws) the corner between the two is rounded with the knee blend, which
// never passes either piece. The block processing takes it as the block target of every type
// while dynamicsType is "Soft Limiting", and the transfer-function view draws the same curve.

class Loudness;

struct LoudnessSoftLimitCurve
{
    float threshold = 0.0f;
    float knee = 0.0f;

    // The engine's curve: thresholdDBFS for a peak loudness type, else thresholdLUFS, and the
    // knee width.
    static LoudnessSoftLimitCurve read (const Loudness& engine);

    // The target of a block whose level is level; a level that is not finite keeps itself, and
    // a threshold that is not finite limits nothing.
    float levelFor (float level) const noexcept;
};
