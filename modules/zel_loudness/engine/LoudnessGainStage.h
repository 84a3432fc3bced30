#pragma once

// The gain stage of the block processing: what turns one engine block's measured level and
// target into the gain of each output channel, and that gain into the output block. The
// engine runs it once per processed block (Loudness::runGainStage); the pieces here are the
// rules it is made of, each free of engine state so that it can be checked on its own:
//
// - the gain law: the target minus the level, limited by the range of the compression or
//   expansion direction, or the vibe check's swing, and the optimiser's compensation on top;
// - the look-ahead limiter: before a block is output, the analysed peaks of it and of the blocks
//   ahead bound how far the gain may rise, and a block whose peak would pass the ceiling at
//   the current gain pulls the gain down at once (the limiter meter's reading follows from
//   LoudnessLimiterMeterFeature::update);
// - the gain-change dither: targets moved in whole steps, with a random offset per block;
// - the hold times and the Low-Level rules that stretch the ballistics;
// - the output mix (dry/wet and output gain, or the delta) and the block peak.
//
// Audio-thread code: nothing here allocates, locks or throws.

#include "dsp/DitherState.h"
#include "dsp/MeasurementType.h"
#include "engine/LookaheadGuard.h"

#include <cstdint>

class LoudnessGainStage
{
public:
    enum OutputType
    {
        outputNormal = 0,
        outputBypass = 1,
        outputDelta = 2,
    };

    enum DynamicsType
    {
        sourceToTarget = 0,
        compressionDownward = 1,
        compressionUpward = 2,
        expansionDownward = 3,
        expansionUpward = 4,
        softLimiting = 5,
    };

    enum LimiterMode
    {
        limiterDisabled = 0,
        limiterTruePeak = 1,
        limiterPeak = 2,
    };

    // The units of a hold time.
    enum HoldUnits
    {
        holdSamples = 0,
        holdMs = 1,
        holdBeats = 2,
        holdLookahead = 3,
    };

    // How far the vibe check swings the gain either way, in dB.
    static constexpr float vibeSwingDb = 6.0f;

    // Everything the stage reads of the engine's parameters and format for one block, taken
    // once per call (Loudness::gainStageSettings) or set directly by a test.
    struct Settings
    {
        int blockSize = 0;
        float sampleRate = 48000.0f;
        MeasurementType loudnessType = LOUDNESS_TYPE_MOMENTARY;
        // The channel count of the engine's per-channel measurements (the stream's channels).
        int engineChannels = 0;
        bool sidechain = false;
        // The one-pole coefficient (0..1) of the smoothed gain change the editor shows.
        float gainChangeSmoothing = 0.1f;

        int outputType = outputNormal;
        bool vibeCheck = false;
        int dynamicsType = sourceToTarget;
        float maxRangePositive = 0.0f;
        float maxRangeNegative = 0.0f;
        int optimizerCompensationMode = 0;
        // The compensation gain in dB that the optimiser measured (0 while none applies), and
        // whether a measuring pass wants the limiter out of the way.
        float compensationDb = 0.0f;
        bool measuringPreLimiter = false;

        int limiterMode = limiterDisabled;
        float limiterThreshold = 0.0f;
        float limiterCeiling = 0.0f;
        float limiterLookaheadSamples = 0.0f;

        float ditherStrength = 0.0f;
        int ballisticsType = 0;
        int rateMode = 0;
        float attackRate = 0.0f;
        float releaseRate = 0.0f;
        // Attack and release times in samples at the current tempo.
        float attackSamples = 0.0f;
        float releaseSamples = 0.0f;

        int attackUnits = holdSamples;
        float attackHold = 0.0f;
        float attackHoldMs = 0.0f;
        float attackHoldLookaheadPercent = 0.0f;
        int releaseUnits = holdSamples;
        float releaseHold = 0.0f;
        float releaseHoldMs = 0.0f;
        float releaseHoldLookaheadPercent = 0.0f;
        float lookaheadMs = 0.0f;

        int lowLevelType = 0;
        float dryWetPercent = 100.0f;
        float outputGainDb = 0.0f;
    };

    //==============================================================================================
    // The gain law

    // The gain before compensation of a block whose level and target are given: the vibe swing
    // (-6 dB in its falling half, +6 dB in its rising one) while the vibe check runs unbypassed;
    // otherwise 0 when either value is not finite or the stage is bypassed; otherwise the
    // target minus the level, at least maxRangeNegative for the downward directions (1, 3) and
    // at most maxRangePositive for the upward ones (2, 4).
    static float gainBeforeCompensation (const Settings& settings, bool bypass, bool vibeDown, float level,
                                         float target) noexcept;

    // The vibe check's swing end for the channel's half.
    static float vibeSwing (bool vibeDown) noexcept { return vibeDown ? -vibeSwingDb : vibeSwingDb; }

    static bool isVibeActive (const Settings& settings, bool bypass) noexcept { return settings.vibeCheck && ! bypass; }

    // gainDb plus the compensation while a mode is selected and both are finite; 0 bypassed.
    static float targetGain (const Settings& settings, bool bypass, float gainDb) noexcept;

    // The channel's next vibe half: it turns once the gain has come within 0.01 dB of the
    // swing's end (or of the target, when that is nearer).
    static bool nextVibeHalf (bool vibeDown, float currentDb, float targetDb, float swingDb) noexcept;

    //==============================================================================================
    // The look-ahead limiter

    // The analysed measurement the limiter judges by: true peak for mode 1, else sample peak,
    // linked when the loudness type is.
    static MeasurementType limiterType (int limiterMode, MeasurementType loudnessType) noexcept;

    // Plans the block for a channel whose gain is currentGainDb: raises targetDb by the
    // limiter's make-up (ceiling - threshold) and leaves in the guard the immediate reduction
    // (getWorstMargin, <= 0) and the slope bound (getMaximumSlope) the ballistics must keep.
    // A cursor that does not wrap has its start block clamped into the timeline's blocks.
    static void planLimiter (LookaheadGuard& guard, LookaheadGuard::TimelineCursor cursor, MeasurementType type,
                             int channel, float currentGainDb, float& targetDb, const Settings& settings);

    // While the limiter runs, a channel's gain never steps from one block to the next: a step
    // (a gain jumping to its target, a zero ballistics time) cuts the block already output off
    // like the end of a burst, and the seam rings above the ceiling although no block peak
    // shows it. Bends the gained block out so that its gain runs on in a straight line from
    // previousDb (where the previous block ended; not finite when none was gained) and meets
    // the block's own curve at its last sample. curveStartDb is where that curve starts (the
    // gain before its first sample), highestStartDb the most the block at the output allows
    // (a start above it falls there at once).
    template <typename Sample>
    static void joinPreviousBlock (Sample* out, int count, float previousDb, float curveStartDb,
                                   float highestStartDb) noexcept;

    //==============================================================================================
    // Gain-change dither and holds

    // Moves targetDb onto the grid of 0.25 × ditherStrength dB steps through currentDb, shifted
    // by the channel's offset for this output block (drawn at the first use in the block; the
    // generator of channel is seeded at its first use). Nothing for a step <= 0.
    static void ditherTarget (DitherState& dither, int channel, std::uint64_t outputBlockCount, float ditherStrength,
                              float currentDb, float& targetDb) noexcept;

    // Whether the ballistics type dithers its gain changes ("Natural: dithered", "Inertial:
    // dithered").
    static bool isDitheredBallistics (int ballisticsType) noexcept { return ballisticsType == 0 || ballisticsType == 2; }

    // A hold in whole samples (rounded up, at least 0) in the given units; beats hold nothing.
    static int holdInSamples (int units, float samples, float ms, float lookaheadPercent, float lookaheadMs,
                              float sampleRate) noexcept;

    static int attackHoldSamples (const Settings& settings) noexcept;
    static int releaseHoldSamples (const Settings& settings) noexcept;

    //==============================================================================================
    // Output

    // The output block: processed minus dry for the delta output; dry/wet and output gain in
    // normal output when not bypassed; otherwise the processed block as it is. A null dry block
    // reads as silence.
    template <typename Sample>
    static void mixOutput (const Settings& settings, bool bypass, const Sample* dry, Sample* out, int count) noexcept;

    // The largest magnitude of a block in dB; minus infinity for silence or no samples.
    template <typename Sample>
    static float peakDb (const Sample* samples, int count) noexcept;
};
