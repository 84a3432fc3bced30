// Behaviour of Ebur128State beyond what a plain meter does: creation limits, step timing, the
// gates, reset, channel kinds, scaling and refused samples, format changes, peaks and every result
// code.

#include "Ebur128StateTestSupport.h"

#include "dsp/TruePeakInterpolator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

//==================================================================================================
TEST (Ebur128State, CreationNeedsTheMomentaryBitAndSaneChannelsAndRate)
{
    struct Case
    {
        uint32_t channels;
        uint64_t rate;
        int mode;
        bool created;
    };

    // The pairs bracket each limit: 64 channels pass and 65 fail, 16 Hz passes and 15 fails,
    // 2822400 Hz passes and 2822401 fails. Mode 2 is the bare short-term bit. It is refused alone,
    // while modeS passes because it carries the momentary bit as well.
    const Case cases[] = {
        { 1, 48000, 0, false }, { 1, 48000, 2, false }, { 1, 48000, modeHistogram, false },
        { 1, 48000, modeM, true }, { 1, 48000, modeS, true }, { 0, 48000, modeM, false },
        { 64, 48000, modeM, true }, { 65, 48000, modeM, false }, { 1, 15, modeM, false },
        { 1, 16, modeM, true }, { 1, 2822400, modeM, true }, { 1, 2822401, modeM, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (make (c.channels, c.rate, c.mode) != nullptr, c.created) << c.channels << " channels, " << c.rate << " Hz, mode " << c.mode;

    // The unchecked creation leaves the limits to its caller, but still refuses sizes with which
    // no 100 ms step could ever complete.
    EXPECT_NE (StatePtr (State::createUnchecked (65, 48000, modeM, 0, 0)), nullptr);
    // With the checks skipped, 65 channels at 48000 Hz pass above, but zero channels still give
    // nullptr.
    EXPECT_EQ (StatePtr (State::createUnchecked (0, 48000, modeM, 0, 0)), nullptr);
    // A step is (rate + 5) / 10 frames in integer arithmetic, so 4 Hz gives 9 / 10 = 0 frames. 5
    // Hz would be the lowest rate with a step of one frame.
    EXPECT_EQ (StatePtr (State::createUnchecked (1, 4, modeM, 0, 0)), nullptr);

    // createMono takes no channel count, and its last argument comes back unchanged in the tag
    // field.
    const StatePtr mono (State::createMono (8000, modeM, 0, 77));
    ASSERT_NE (mono, nullptr);
    EXPECT_EQ (mono->channels, 1u);
    EXPECT_EQ (mono->tag, 77u);

    // A raw pointer is used here because destroy takes the caller's pointer by reference and sets
    // it to nullptr, which a StatePtr would hide.
    auto* state = State::create (2, 48000, modeM, 0, 0);
    State::destroy (state);
    EXPECT_EQ (state, nullptr);

    int major = 0, minor = 0, patch = 0;
    State::getVersion (major, minor, patch);
    EXPECT_EQ (std::vector<int> ({ major, minor, patch }), std::vector<int> ({ 1, 2, 6 }));
}

TEST (Ebur128State, StepsAndRingFollowTheRate)
{
    struct Case
    {
        uint64_t rate;
        int mode;
        uint64_t blockFrames;
    };

    // (rate + 5) / 10 frames per step. At 16 and 17 Hz the 400 ms ring would hold only three
    // steps; it must still hold the four of a gating block.
    const Case cases[] = {
        { 44100, modeI, 4410 }, { 48000, modeI, 4800 }, { 22050, modeI, 2205 },
        { 48000, modeI | modeS, 4800 }, { 16, modeI, 2 }, { 17, modeI, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, mode " + std::to_string (c.mode));
        auto state = make (1, c.rate, c.mode);
        ASSERT_NE (state, nullptr);
        state->setBypass (1); // the K-weighting means nothing at a few Hz; the gates still work

        // The longest window that can be asked for is 30 steps with the short-term bit (value 2)
        // and 4 without. At 48000 Hz that is 144000 or 19200 frames. At 16 Hz it is 4 * 2 = 8
        // frames, although 400 ms there would be just 6.4.
        const auto window = ((c.mode & 2) != 0 ? 30 : 4) * c.blockFrames;
        auto value = 0.0;
        // The result code depends on the length of the ring and not on how much has been fed: no
        // frame has arrived yet, and the full window still answers 0. One frame more answers 2.
        EXPECT_EQ (state->loudnessMomentary (&value, window), 0);
        EXPECT_EQ (state->loudnessMomentary (&value, window + 1), 2);

        // A full-scale square wave at the Nyquist frequency: one gating block per completed step.
        std::vector<float> loud (static_cast<std::size_t> (4 * c.blockFrames + c.blockFrames));

        // Every sample has magnitude 1, so the mean square is exactly 1 over any window, even one
        // of the 8 frames used at 16 Hz.
        for (std::size_t i = 0; i < loud.size(); ++i)
            loud[i] = i % 2 == 0 ? 1.0f : -1.0f;

        const auto firstBlock = static_cast<std::size_t> (4 * c.blockFrames);
        // The feed stops one frame short of four steps, then adds that single frame, so a block
        // formed a frame early or late changes the counter at the wrong call. At 44100 Hz the
        // calls bring 17639, 1 and 4410 frames.
        ASSERT_EQ (state->addFramesFloat (loud.data(), firstBlock - 1), 0);
        EXPECT_EQ (State::getChangeCounter (state.get()), 0u);
        ASSERT_EQ (state->addFramesFloat (loud.data() + firstBlock - 1, 1), 0);
        EXPECT_EQ (State::getChangeCounter (state.get()), 1u);
        // One further step is enough for the second block, because blocks are four steps long but
        // start one step apart and share three steps with their neighbour.
        ASSERT_EQ (state->addFramesFloat (loud.data() + firstBlock, static_cast<std::size_t> (c.blockFrames)), 0);
        EXPECT_EQ (State::getChangeCounter (state.get()), 2u);
        // A mean square of 1 gives 10·log10(1) = 0, which leaves just the -0.691 offset of the
        // loudness scale. The tolerance can be this tight because no filter touches the samples.
        EXPECT_NEAR (momentary (*state), -0.691, 1e-9);
    }
}

TEST (Ebur128State, FirstGatingBlockFormsAfter400Ms)
{
    struct Case
    {
        double ms;
        uint64_t blocks;
    };

    // The first block needs 400 ms and each later one 100 ms more. At 48000 Hz, 499 ms is 23952
    // frames, 48 short of the fifth step at 24000, so the count is still 1.
    const Case cases[] = { { 399.0, 0 }, { 400.0, 1 }, { 499.0, 1 }, { 500.0, 2 } };

    for (const auto& c : cases)
    {
        auto state = make (1, 48000, modeI);
        feed (*state, sine (48000, 1, framesOf (48000, c.ms), -20.0));
        EXPECT_EQ (State::getChangeCounter (state.get()), c.blocks) << c.ms << " ms";

        if (c.blocks == 0)
        {
            // With no stored block there is no energy to average, and the integrated loudness
            // reads minus infinity instead of failing.
            EXPECT_EQ (global (*state), minusInfinity);
        }
        else
        {
            // The level given to sine is its peak: a tone at -20 dBFS has its mean square 3.01 dB
            // lower and so reads about -23.01 LUFS.
            EXPECT_NEAR (global (*state), -23.0, 0.02) << c.ms << " ms";
        }
    }
}

TEST (Ebur128State, FullScaleSineReadsMinus3Lufs)
{
    struct Case
    {
        int bypass;
        double lufs;
    };

    // K-weighting adds about 0.7 dB at 1 kHz, which the -0.691 of the loudness scale takes back;
    // without weighting the reading is 10·log10(0.5) - 0.691.
    const Case cases[] = { { 0, -3.01 }, { 1, -3.70 } };

    for (const auto& c : cases)
    {
        auto state = make (1, 48000, modeS);
        state->setBypass (c.bypass);
        // One second is 2.5 times the 400 ms window, so the reading holds neither the empty ring
        // before the tone nor the filter's first response to it.
        feed (*state, sine (48000, 1, 48000, 0.0));
        EXPECT_NEAR (momentary (*state), c.lufs, 0.01) << "bypass " << c.bypass;
    }
}

TEST (Ebur128State, FilterKindSelectsTheWeightingCurve)
{
    // A 100 Hz tone: K-weighting leaves it within a fraction of a dB, A-weighting takes 19.1 dB off.
    const auto tone = sine (48000, 1, 48000, -10.0, 100.0);
    auto unweighted = make (1, 48000, modeM);
    unweighted->setBypass (1);
    feed (*unweighted, tone);

    auto aWeighted = make (1, 48000, modeM);
    // The curve is chosen before the first frame, so the whole momentary window is weighted by the
    // same filter.
    EXPECT_EQ (aWeighted->setFilterKind (WEIGHTING_CURVE_A), 0);
    feed (*aWeighted, tone);

    // Both meters see the same tone, so its level and the -0.691 offset cancel in the difference
    // and the gain of the A curve at 100 Hz is left.
    EXPECT_NEAR (momentary (*aWeighted) - momentary (*unweighted), -19.1, 0.2);
}

TEST (Ebur128State, BlocksBelowTheAbsoluteGateAreNotStored)
{
    // Blocks can be kept one by one or counted in histogram bins. The absolute gate has to hold
    // for both ways of storing them.
    for (const auto mode : { modeI, modeI | modeHistogram })
    {
        auto state = make (1, 48000, mode);
        // A sine at -80 dBFS reads about -83 LUFS, well under the gate at -70, so a whole second
        // of it adds no block.
        feed (*state, sine (48000, 1, 48000, -80.0));
        EXPECT_EQ (State::getChangeCounter (state.get()), 0u);
        EXPECT_EQ (global (*state), minusInfinity);

        auto threshold = 0.0;
        ASSERT_EQ (state->relativeThreshold (&threshold), 0);
        // With no blocks to average, the relative threshold falls back to the absolute gate. The
        // variable starts at 0.0, so the -70 must have been written by the call.
        EXPECT_EQ (threshold, -70.0);
    }
}

TEST (Ebur128State, RelativeGateLeavesOutBlocksMoreThan10LuDown)
{
    // 10 s at -20 dBFS then 10 s 8 LU or 15 LU quieter: the quieter part counts only in the first case.
    struct Case
    {
        double quietDbfs;
        double lowest;
        double highest;
        bool quietCounts;
    };

    // The loud half reads -23.0 LUFS. With the quiet half at -31.0 the mean energy is about -25.4,
    // the gate lies near -35.4 and both halves count. With it at -38.0 the mean is about -25.9 and
    // the gate near -35.9, so the quiet half drops out and the result returns to about -23. The
    // bounds leave room for the few blocks that straddle the change of level.
    const Case cases[] = { { -28.0, -27.0, -25.0, true }, { -35.0, -23.2, -22.9, false } };

    for (const auto& c : cases)
    {
        auto state = make (1, 48000, modeI);
        feed (*state, sine (48000, 1, 480000, -20.0));
        feed (*state, sine (48000, 1, 480000, c.quietDbfs));

        const auto integrated = global (*state);
        EXPECT_GT (integrated, c.lowest) << c.quietDbfs;
        EXPECT_LT (integrated, c.highest) << c.quietDbfs;

        auto threshold = 0.0;
        ASSERT_EQ (state->relativeThreshold (&threshold), 0);
        // Subtracting 3.0 turns the sine's peak level into its approximate loudness, which can
        // then be compared with the threshold the meter itself reports.
        EXPECT_EQ (c.quietDbfs - 3.0 > threshold, c.quietCounts) << c.quietDbfs;
    }
}

TEST (Ebur128State, ResetReturnsToTheFreshMeasurement)
{
    const auto creationMode = modeLra | modeI | modeTruePeak;
    auto state = make (1, 48000, creationMode, 480);
    auto fresh = make (1, 48000, creationMode, 480);

    // Four seconds are more than the 3 s short-term window, so the ring is full of loud samples
    // when reset comes.
    feed (*state, sine (48000, 1, 4 * 48000, -6.0));
    // Each setting is moved away from its value at creation, the mode by writing the field
    // directly. A setting that reset forgot would then show in the checks below.
    state->mode = modeM;
    state->setFilterKind (WEIGHTING_CURVE_C);
    state->setBypass (1);
    state->setChannel (0, State::EBUR128_UNUSED);
    state->setMaxHistory (5000);

    ASSERT_EQ (state->reset(), 0);
    EXPECT_EQ (state->mode, creationMode);
    EXPECT_EQ (state->filterKind, 0);
    EXPECT_EQ (state->bypass, 0);

    int kind = -1;
    ASSERT_EQ (state->getChannel (0, &kind), 0);
    EXPECT_EQ (kind, State::EBUR128_LEFT);

    // The variable starts at a value other than the expected 0.0, so the check fails if the call
    // returns without writing.
    auto peak = 1.0;
    ASSERT_EQ (state->truePeak (0, &peak), 0);
    EXPECT_EQ (peak, 0.0);
    EXPECT_EQ (State::getChangeCounter (state.get()), 0u);
    EXPECT_EQ (global (*state), minusInfinity);
    EXPECT_EQ (range (*state), 0.0);
    // A limit equal to the one in force answers 4, as SetMaxHistoryUnchanged shows further down.
    // The 0 for the same 5000 therefore proves that reset removed it.
    EXPECT_EQ (state->setMaxHistory (5000), 0); // the limit is gone again

    // The ring still holds the loud samples; none of them may show.
    const std::vector<float> silence (4800, 0.0f);
    // The silence lasts one step of 100 ms. A momentary window reaches 300 ms further back and a
    // short-term window 2.9 s, into samples from before the reset. Both must read as empty there.
    feed (*state, silence);
    feed (*fresh, silence);
    EXPECT_EQ (momentary (*state), minusInfinity);

    auto shortTerm = 0.0;
    ASSERT_EQ (state->loudnessShortTerm (&shortTerm), 0);
    EXPECT_EQ (shortTerm, minusInfinity);

    const auto tone = sine (48000, 1, 24000, -20.0);
    // The tone follows the same silence in both states, so they stand at the same position within
    // a step and their readings can be compared directly.
    feed (*state, tone);
    feed (*fresh, tone);
    EXPECT_DOUBLE_EQ (momentary (*state), momentary (*fresh));
}

TEST (Ebur128State, DualMonoCountsTheMonoChannelTwice)
{
    // The refusal is also reported on stderr, so capturing has to start before the call that
    // prints it.
    testing::internal::CaptureStderr();
    auto stereo = make (2, 48000, modeM);
    EXPECT_EQ (stereo->setChannel (0, State::EBUR128_DUAL_MONO), 3);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "EBUR128_DUAL_MONO only works with mono files!\n");

    int kind = -1;
    // A refused kind leaves the old one in place: the first channel is still the left one it was
    // at creation.
    ASSERT_EQ (stereo->getChannel (0, &kind), 0);
    EXPECT_EQ (kind, State::EBUR128_LEFT);

    const auto tone = sine (48000, 1, 19200, -20.0);
    auto left = make (1, 48000, modeM);
    auto dualMono = make (1, 48000, modeM);
    EXPECT_EQ (dualMono->setChannel (0, State::EBUR128_DUAL_MONO), 0);
    feed (*left, tone);
    feed (*dualMono, tone);
    // Counting the channel twice doubles the energy, which is 10·log10(2) = 3.01 dB. Both meters
    // run the same samples through the same filter, so almost no tolerance is needed.
    EXPECT_NEAR (momentary (*dualMono) - momentary (*left), 10.0 * std::log10 (2.0), 1e-9);
}

TEST (Ebur128State, ScaleDividesEverySample)
{
    const auto tone = sine (48000, 1, 24000, -6.0);
    std::vector<float> halved (tone);

    // Halving a float changes its exponent and not its digits, so dividing by a scale of 2.0
    // inside the meter should give the very same numbers as this loop.
    for (auto& s : halved)
        s *= 0.5f;

    auto scaled = make (1, 48000, modeTruePeak);
    auto plain = make (1, 48000, modeTruePeak);
    ASSERT_EQ (scaled->addFramesFloatScaled (tone.data(), tone.size(), 2.0), 0);
    feed (*plain, halved);

    EXPECT_DOUBLE_EQ (momentary (*scaled), momentary (*plain));

    auto scaledPeak = 0.0;
    auto plainPeak = 0.0;
    ASSERT_EQ (scaled->samplePeak (0, &scaledPeak), 0);
    ASSERT_EQ (plain->samplePeak (0, &plainPeak), 0);
    EXPECT_DOUBLE_EQ (scaledPeak, plainPeak);
    ASSERT_EQ (scaled->truePeak (0, &scaledPeak), 0);
    ASSERT_EQ (plain->truePeak (0, &plainPeak), 0);
    EXPECT_DOUBLE_EQ (scaledPeak, plainPeak);
}

TEST (Ebur128State, RefusedSamplesLeaveTheStateUntouched)
{
    const auto tone = sine (48000, 1, 24000, -20.0);
    auto state = make (1, 48000, modeI | modeTruePeak, 480);
    auto fresh = make (1, 48000, modeI | modeTruePeak, 480);

    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        std::vector<float> poisoned (tone);
        // The bad sample has 100 good ones before it. If the call worked through those before
        // noticing it, the filter, the peaks or the position within the step would differ from the
        // fresh state.
        poisoned[100] = bad;
        EXPECT_EQ (state->addFramesFloat (poisoned.data(), poisoned.size()), 1);
    }

    // A finite sample divided by a tiny scale that overflows is refused as well.
    EXPECT_EQ (state->addFramesFloatScaled (tone.data(), tone.size(), 1e-310), 1);

    feed (*state, tone);
    feed (*fresh, tone);
    EXPECT_DOUBLE_EQ (momentary (*state), momentary (*fresh));
    EXPECT_DOUBLE_EQ (global (*state), global (*fresh));
    // 24000 frames hold five steps and so form two blocks. Frames of a refused call that had still
    // been counted would complete steps earlier and raise the counter in one state alone.
    EXPECT_EQ (State::getChangeCounter (state.get()), State::getChangeCounter (fresh.get()));
}

TEST (Ebur128State, PeaksOfTheLastCallAndSinceReset)
{
    auto state = make (2, 48000, modeTruePeak);
    // Two interleaved stereo frames: the first channel gets 0.5 and -0.75, the second -0.25 and
    // 0.125. Peaks are magnitudes, so they read 0.75 and 0.25.
    std::vector<float> frames = { 0.5f, -0.25f, -0.75f, 0.125f };
    feed (*state, frames);

    auto value = 0.0;
    ASSERT_EQ (state->samplePeak (0, &value), 0);
    EXPECT_EQ (value, 0.75);
    ASSERT_EQ (state->prevSamplePeak (1, &value), 0);
    EXPECT_EQ (value, 0.25);
    ASSERT_EQ (state->maxPrevSamplePeak (&value), 0);
    EXPECT_EQ (value, 0.75);

    // Each add call replaces the peaks of the last call, so silence brings them to 0, while the
    // peak since reset stays at 0.75.
    feed (*state, std::vector<float> (960, 0.0f));
    ASSERT_EQ (state->prevSamplePeak (0, &value), 0);
    EXPECT_EQ (value, 0.0);
    ASSERT_EQ (state->maxPrevSamplePeak (&value), 0);
    EXPECT_EQ (value, 0.0);
    ASSERT_EQ (state->samplePeak (0, &value), 0);
    EXPECT_EQ (value, 0.75);

    // A true peak never reads below the sample peak.
    ASSERT_EQ (state->truePeak (0, &value), 0);
    EXPECT_GE (value, 0.75);
}

TEST (Ebur128State, OversamplingDependsOnTheRate)
{
    struct Case
    {
        uint64_t rate;
        uint32_t factor;
    };

    // The pairs sit on both sides of each switch: factor 4 below 96000 Hz, 2 from there up to
    // 191999 Hz, and 0, meaning no interpolation, from 192000 Hz on.
    const Case cases[] = { { 44100, 4 }, { 95999, 4 }, { 96000, 2 }, { 191999, 2 }, { 192000, 0 }, { 384000, 0 } };

    for (const auto& c : cases)
        EXPECT_EQ (TruePeakInterpolator::factorForRate (c.rate), c.factor) << c.rate;

    // Without an interpolator the true peak is the sample peak.
    auto state = make (1, 192000, modeTruePeak);
    // The tone lies just under a quarter of the rate, at 47952 Hz, so its samples drift slowly
    // along the wave instead of repeating the same four phases.
    feed (*state, sine (192000, 1, 19200, -1.0, 48000.0 * 0.999));

    auto samplePeak = 0.0;
    auto truePeak = 0.0;
    ASSERT_EQ (state->samplePeak (0, &samplePeak), 0);
    ASSERT_EQ (state->truePeak (0, &truePeak), 0);
    // Without this check the equality below would also pass if both peaks were left at zero.
    EXPECT_GT (samplePeak, 0.0);
    EXPECT_EQ (truePeak, samplePeak);
}

TEST (Ebur128State, ChangeParametersKeepsTheStoredBlocks)
{
    // The change of format has to work both without running-sum histories (0) and with them (480).
    for (const auto blockSize : { 0, 480 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        auto state = make (1, 44100, modeI | modeSamplePeak, blockSize);
        feed (*state, sine (44100, 1, 44100, -20.0));
        const auto blocks = State::getChangeCounter (state.get());
        const auto before = global (*state);

        // The current format answers 4, and values outside the limits of creation answer 1. None
        // of these calls may disturb the measurement, which the comparison with the earlier count
        // and loudness confirms after the real change.
        EXPECT_EQ (state->changeParameters (1, 44100), 4);
        EXPECT_EQ (state->changeParameters (0, 44100), 1);
        EXPECT_EQ (state->changeParameters (65, 44100), 1);
        EXPECT_EQ (state->changeParameters (1, 15), 1);
        EXPECT_EQ (state->changeParameters (1, 2822401), 1);

        ASSERT_EQ (state->changeParameters (2, 48000), 0);
        EXPECT_EQ (state->channels, 2u);
        EXPECT_EQ (state->sampleRate, 48000u);
        EXPECT_EQ (State::getChangeCounter (state.get()), blocks);
        // Equality can be exact because the integrated loudness comes from the stored blocks,
        // which the change carries over, and not from samples in the ring.
        EXPECT_EQ (global (*state), before);
        EXPECT_EQ (momentary (*state), minusInfinity); // the new ring starts empty

        // A full-scale sine in both channels: each reads -3.01 LUFS, together 3.01 dB more.
        feed (*state, sine (48000, 2, 19200, 0.0));
        EXPECT_NEAR (momentary (*state), 0.0, 0.02);

        // This time just the rate changes. 38400 frames at 96000 Hz are again exactly 400 ms, one
        // full momentary window.
        ASSERT_EQ (state->changeParameters (2, 96000), 0);
        feed (*state, sine (96000, 2, 38400, 0.0));
        EXPECT_NEAR (momentary (*state), 0.0, 0.03);
    }
}

//==================================================================================================
// Every result code, each from a fresh state; out-parameters stay untouched on failure.
namespace
{
struct CodeCase
{
    // The name becomes part of the gtest name, so it must be unique in the table and hold letters,
    // digits or underscores.
    const char* name;
    uint32_t channels;
    int mode;
    // The second argument is the variable the test watches. Calls that return a value through a
    // double* get its address, and the others ignore it.
    std::function<int (State&, double&)> call;
    int result;
};

const float someSamples[] = { 0.1f, -0.2f, 0.3f, -0.4f };

// The cases are ordered by result: 0 success, 1 an unusable argument, 2 a reading the mode or the
// ring length does not offer, 3 a channel out of range, 4 nothing to change. The window cases ask
// for one frame too many at 48000 Hz: 19201 is 400 ms plus one, 144001 is 3 s plus one.
// ModeCheckedBeforeChannel breaks two rules at once to fix which code wins.
const CodeCase codeCases[] = {
    { "AddFramesSucceeds", 1, modeM, [] (State& s, double&) { return s.addFramesFloat (someSamples, 4); }, 0 },
    { "AddNoFramesFromNull", 1, modeM, [] (State& s, double&) { return s.addFramesFloat (nullptr, 0); }, 0 },
    { "SetChannelInRange", 2, modeM, [] (State& s, double&) { return s.setChannel (1, State::EBUR128_CENTER); }, 0 },
    { "SetFilterKind", 1, modeM, [] (State& s, double&) { return s.setFilterKind (WEIGHTING_CURVE_ITU468); }, 0 },
    { "SetBypass", 1, modeM, [] (State& s, double&) { return s.setBypass (7); }, 0 },
    { "SetMaxHistory", 1, modeI, [] (State& s, double&) { return s.setMaxHistory (10000); }, 0 },
    { "GlobalWithoutBlocks", 1, modeI, [] (State& s, double& out) { return State::loudnessGlobal (&s, &out); }, 0 },
    { "ChangeParametersToNoChannels", 1, modeM, [] (State& s, double&) { return s.changeParameters (0, 48000); }, 1 },
    { "ChangeParametersTo15Hz", 1, modeM, [] (State& s, double&) { return s.changeParameters (1, 15); }, 1 },
    { "AddFramesFromNull", 1, modeM, [] (State& s, double&) { return s.addFramesFloat (nullptr, 4); }, 1 },
    { "AddFramesWithZeroScale", 1, modeM, [] (State& s, double&) { return s.addFramesFloatScaled (someSamples, 4, 0.0); }, 1 },
    { "AddFramesWithNaNScale", 1, modeM,
      [] (State& s, double&) { return s.addFramesFloatScaled (someSamples, 4, std::numeric_limits<double>::quiet_NaN()); }, 1 },
    { "AddFramesWithUnknownFilterKind", 1, modeM,
      [] (State& s, double&)
      {
          // The field is written directly, past setFilterKind, so it is the add call itself that
          // has to notice the unknown kind.
          s.filterKind = WEIGHTING_CURVE_COUNT;
          return s.addFramesFloat (someSamples, 4);
      },
      1 },
    { "MomentaryIntoNull", 1, modeM, [] (State& s, double&) { return s.loudnessMomentary (nullptr); }, 1 },
    { "GlobalWithoutIntegratedBits", 1, modeS, [] (State& s, double& out) { return State::loudnessGlobal (&s, &out); }, 2 },
    { "ThresholdWithoutIntegratedBits", 1, modeS, [] (State& s, double& out) { return s.relativeThreshold (&out); }, 2 },
    { "RangeWithoutRangeBits", 1, modeS | modeI, [] (State& s, double& out) { return State::loudnessRange (&s, &out); }, 2 },
    { "SamplePeakWithoutPeakBits", 1, modeS, [] (State& s, double& out) { return s.samplePeak (0, &out); }, 2 },
    { "MaxPrevSamplePeakWithoutPeakBits", 1, modeM, [] (State& s, double& out) { return s.maxPrevSamplePeak (&out); }, 2 },
    { "TruePeakWithSamplePeakBitsOnly", 1, modeSamplePeak, [] (State& s, double& out) { return s.truePeak (0, &out); }, 2 },
    { "PrevTruePeakWithSamplePeakBitsOnly", 1, modeSamplePeak, [] (State& s, double& out) { return s.prevTruePeak (0, &out); }, 2 },
    { "ModeCheckedBeforeChannel", 2, modeM, [] (State& s, double& out) { return s.samplePeak (5, &out); }, 2 },
    { "MomentaryBeyondTheRing", 1, modeM, [] (State& s, double& out) { return s.loudnessMomentary (&out, 19201); }, 2 },
    { "ShortTermOnA400MsRing", 1, modeM, [] (State& s, double& out) { return s.loudnessShortTerm (&out); }, 2 },
    { "OverFramesBeyondTheWindow", 1, modeS, [] (State& s, double& out) { return s.loudnessOverFramesMomentary (144001, &out); }, 2 },
    { "EnergyBeyondTheRing", 1, modeM, [] (State& s, double& out) { return s.energyInInterval (19201, &out, nullptr); }, 2 },
    { "SetChannelOutOfRange", 2, modeM, [] (State& s, double&) { return s.setChannel (2, State::EBUR128_LEFT); }, 3 },
    { "GetChannelOutOfRange", 2, modeM,
      [] (State& s, double&)
      {
          int kind = 0;
          return s.getChannel (2, &kind);
      },
      3 },
    { "SamplePeakOutOfRange", 2, modeSamplePeak, [] (State& s, double& out) { return s.prevSamplePeak (2, &out); }, 3 },
    { "TruePeakOutOfRange", 2, modeTruePeak, [] (State& s, double& out) { return s.truePeak (2, &out); }, 3 },
    { "ChangeParametersUnchanged", 1, modeM, [] (State& s, double&) { return s.changeParameters (1, 48000); }, 4 },
    { "SetMaxHistoryUnchanged", 1, modeI,
      [] (State& s, double&)
      {
          // The first call puts the limit in force and its result is ignored. The second repeats
          // the value and gets 4.
          s.setMaxHistory (2000);
          return s.setMaxHistory (2000);
      },
      4 },
};

class Ebur128StateResult : public testing::TestWithParam<CodeCase>
{
};

TEST_P (Ebur128StateResult, ReturnsItsCode)
{
    const auto& c = GetParam();
    // Every case runs at 48000 Hz. The frame counts in the table and the unchanged format in
    // ChangeParametersUnchanged depend on that rate.
    auto state = make (c.channels, 48000, c.mode);
    ASSERT_NE (state, nullptr);

    // An arbitrary value that no call should produce, so that any write to the variable shows.
    const auto untouched = 12345.0;
    auto out = untouched;
    EXPECT_EQ (c.call (*state, out), c.result);

    // Calls that succeed may write their result, so the value is compared for failures alone.
    if (c.result != 0)
    {
        EXPECT_EQ (out, untouched);
    }
}

INSTANTIATE_TEST_SUITE_P (Codes, Ebur128StateResult, testing::ValuesIn (codeCases),
                          [] (const testing::TestParamInfo<CodeCase>& param) { return std::string (param.param.name); });
} // namespace

TEST (Ebur128State, LastCallSamplePeakOfEveryChannelWhereverItLies)
{
    // The largest magnitude of each channel, placed at every frame of blocks that fill whole
    // vectors, leave a tail or are shorter than one vector, for channel counts that share a
    // vector's lanes and counts that do not; negative and positive, with and without a scale.
    for (uint32_t channels = 1; channels <= 5; ++channels)
    {
        for (const std::size_t frames : { std::size_t (1), std::size_t (3), std::size_t (8), std::size_t (49) })
        {
            for (std::size_t at = 0; at < frames; ++at)
            {
                for (const auto scale : { 1.0, 0.5 })
                {
                    SCOPED_TRACE (testing::Message() << channels << " channels, " << frames << " frames, peak at " << at << ", scale " << scale);
                    auto state = make (channels, 48000, modeSamplePeak);
                    // The background of 0.125 lies below the smallest peak, 0.25, so it can never
                    // be the largest magnitude of a channel.
                    std::vector<float> samples (frames * channels, 0.125f);
                    std::vector<double> expected (channels);

                    for (uint32_t c = 0; c < channels; ++c)
                    {
                        // Each channel's peak sits at its own frame, so a lane mixed up with
                        // another channel's shows.
                        const auto frame = (at + c) % frames;
                        // The peaks rise by 1/16 per channel, from 0.25 to 0.5 for the fifth. They
                        // are exact in binary, as are the results of dividing by 1.0 or 0.5, so
                        // the test can ask for equality.
                        const auto peak = 0.25f + 0.0625f * static_cast<float> (c);
                        samples[frame * channels + c] = (c % 2 == 0) ? -peak : peak;
                        expected[c] = peak / scale;
                    }

                    ASSERT_EQ (state->addFramesFloatScaled (samples.data(), frames, scale), 0);

                    for (uint32_t c = 0; c < channels; ++c)
                    {
                        auto value = 0.0;
                        ASSERT_EQ (state->prevSamplePeak (c, &value), 0);
                        EXPECT_EQ (value, expected[c]) << "channel " << c;
                    }
                }
            }
        }
    }
}

TEST (Ebur128State, ANonFiniteSampleAnywhereRefusesTheBlock)
{
    const float refused[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::quiet_NaN() };
    // The finite values closest to the refused ones, together with the smallest denormal and
    // negative zero. A check that is too strict about extreme values would reject one of them.
    const float accepted[] = { std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::denorm_min(), -0.0f };

    for (uint32_t channels = 1; channels <= 3; ++channels)
    {
        for (const std::size_t frames : { std::size_t (1), std::size_t (5), std::size_t (48) })
        {
            // The position counts single samples and not frames, so the bad value visits every
            // channel of every frame.
            for (std::size_t at = 0; at < frames * channels; ++at)
            {
                SCOPED_TRACE (testing::Message() << channels << " channels, " << frames << " frames, sample " << at);
                // One state takes all eight calls for a position, so the accepted blocks also show
                // that earlier refusals do not stop later calls.
                auto state = make (channels, 48000, modeI | modeSamplePeak);

                for (const auto bad : refused)
                {
                    std::vector<float> samples (frames * channels, 0.5f);
                    samples[at] = bad;
                    EXPECT_EQ (state->addFramesFloat (samples.data(), frames), 1) << bad;
                }

                for (const auto good : accepted)
                {
                    std::vector<float> samples (frames * channels, 0.5f);
                    samples[at] = good;
                    EXPECT_EQ (state->addFramesFloat (samples.data(), frames), 0) << good;
                }
            }
        }
    }
}
