// Behaviour of Ebur128State beyond what a plain meter does: creation limits, step timing, the
// gates, reset, channel kinds, windows and histories, history limits, format changes, peaks and
// every result code.

#include "dsp/Ebur128State.h"
#include "dsp/LoudnessConversions.h"
#include "dsp/TruePeakInterpolator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using State = Ebur128State;

constexpr double pi = 3.14159265358979323846;
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

constexpr int modeM = State::EBUR128_MODE_M;
constexpr int modeS = State::EBUR128_MODE_S;
constexpr int modeI = State::EBUR128_MODE_I;
constexpr int modeLra = State::EBUR128_MODE_LRA;
constexpr int modeSamplePeak = State::EBUR128_MODE_SAMPLE_PEAK;
constexpr int modeTruePeak = State::EBUR128_MODE_TRUE_PEAK;
constexpr int modeHistogram = State::EBUR128_MODE_HISTOGRAM;

struct StateDeleter
{
    void operator() (State* s) const { State::destroy (s); }
};

using StatePtr = std::unique_ptr<State, StateDeleter>;

StatePtr make (uint32_t channels, uint64_t rate, int mode, int blockSize = 0)
{
    return StatePtr (State::create (channels, rate, mode, blockSize, 0));
}

// frames interleaved frames of a sine with the given peak level in every channel.
std::vector<float> sine (uint64_t rate, uint32_t channels, std::size_t frames, double dbfs, double frequency = 1000.0)
{
    std::vector<float> samples;
    samples.reserve (frames * channels);
    const auto amplitude = dbToGain (false, dbfs);

    for (std::size_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c)
            samples.push_back (static_cast<float> (amplitude * std::sin (2.0 * pi * frequency * static_cast<double> (f) / static_cast<double> (rate))));

    return samples;
}

std::vector<float> noise (uint32_t channels, std::size_t frames, double dbfs)
{
    std::mt19937 random (3341);
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    std::vector<float> samples (frames * channels);
    const auto amplitude = dbToGain (false, dbfs);

    for (auto& s : samples)
        s = static_cast<float> (amplitude * white (random));

    return samples;
}

std::size_t framesOf (uint64_t rate, double ms)
{
    return static_cast<std::size_t> (std::lround (static_cast<double> (rate) * ms / 1000.0));
}

void feed (State& state, const std::vector<float>& samples)
{
    ASSERT_EQ (state.addFramesFloat (samples.data(), samples.size() / state.channels), 0);
}

double momentary (State& state)
{
    auto value = 0.0;
    EXPECT_EQ (state.loudnessMomentary (&value), 0);
    return value;
}

double global (const State& state)
{
    auto value = 0.0;
    EXPECT_EQ (State::loudnessGlobal (&state, &value), 0);
    return value;
}

double range (const State& state)
{
    auto value = 0.0;
    EXPECT_EQ (State::loudnessRange (&state, &value), 0);
    return value;
}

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
    EXPECT_EQ (StatePtr (State::createUnchecked (0, 48000, modeM, 0, 0)), nullptr);
    EXPECT_EQ (StatePtr (State::createUnchecked (1, 4, modeM, 0, 0)), nullptr);

    const StatePtr mono (State::createMono (8000, modeM, 0, 77));
    ASSERT_NE (mono, nullptr);
    EXPECT_EQ (mono->channels, 1u);
    EXPECT_EQ (mono->tag, 77u);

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

        const auto window = ((c.mode & 2) != 0 ? 30 : 4) * c.blockFrames;
        auto value = 0.0;
        EXPECT_EQ (state->loudnessMomentary (&value, window), 0);
        EXPECT_EQ (state->loudnessMomentary (&value, window + 1), 2);

        // A full-scale square wave at the Nyquist frequency: one gating block per completed step.
        std::vector<float> loud (static_cast<std::size_t> (4 * c.blockFrames + c.blockFrames));

        for (std::size_t i = 0; i < loud.size(); ++i)
            loud[i] = i % 2 == 0 ? 1.0f : -1.0f;

        const auto firstBlock = static_cast<std::size_t> (4 * c.blockFrames);
        ASSERT_EQ (state->addFramesFloat (loud.data(), firstBlock - 1), 0);
        EXPECT_EQ (State::getChangeCounter (state.get()), 0u);
        ASSERT_EQ (state->addFramesFloat (loud.data() + firstBlock - 1, 1), 0);
        EXPECT_EQ (State::getChangeCounter (state.get()), 1u);
        ASSERT_EQ (state->addFramesFloat (loud.data() + firstBlock, static_cast<std::size_t> (c.blockFrames)), 0);
        EXPECT_EQ (State::getChangeCounter (state.get()), 2u);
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

    const Case cases[] = { { 399.0, 0 }, { 400.0, 1 }, { 499.0, 1 }, { 500.0, 2 } };

    for (const auto& c : cases)
    {
        auto state = make (1, 48000, modeI);
        feed (*state, sine (48000, 1, framesOf (48000, c.ms), -20.0));
        EXPECT_EQ (State::getChangeCounter (state.get()), c.blocks) << c.ms << " ms";

        if (c.blocks == 0)
        {
            EXPECT_EQ (global (*state), minusInfinity);
        }
        else
        {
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
    EXPECT_EQ (aWeighted->setFilterKind (WEIGHTING_CURVE_A), 0);
    feed (*aWeighted, tone);

    EXPECT_NEAR (momentary (*aWeighted) - momentary (*unweighted), -19.1, 0.2);
}

TEST (Ebur128State, BlocksBelowTheAbsoluteGateAreNotStored)
{
    for (const auto mode : { modeI, modeI | modeHistogram })
    {
        auto state = make (1, 48000, mode);
        feed (*state, sine (48000, 1, 48000, -80.0));
        EXPECT_EQ (State::getChangeCounter (state.get()), 0u);
        EXPECT_EQ (global (*state), minusInfinity);

        auto threshold = 0.0;
        ASSERT_EQ (state->relativeThreshold (&threshold), 0);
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
        EXPECT_EQ (c.quietDbfs - 3.0 > threshold, c.quietCounts) << c.quietDbfs;
    }
}

TEST (Ebur128State, ResetReturnsToTheFreshMeasurement)
{
    const auto creationMode = modeLra | modeI | modeTruePeak;
    auto state = make (1, 48000, creationMode, 480);
    auto fresh = make (1, 48000, creationMode, 480);

    feed (*state, sine (48000, 1, 4 * 48000, -6.0));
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

    auto peak = 1.0;
    ASSERT_EQ (state->truePeak (0, &peak), 0);
    EXPECT_EQ (peak, 0.0);
    EXPECT_EQ (State::getChangeCounter (state.get()), 0u);
    EXPECT_EQ (global (*state), minusInfinity);
    EXPECT_EQ (range (*state), 0.0);
    EXPECT_EQ (state->setMaxHistory (5000), 0); // the limit is gone again

    // The ring still holds the loud samples; none of them may show.
    const std::vector<float> silence (4800, 0.0f);
    feed (*state, silence);
    feed (*fresh, silence);
    EXPECT_EQ (momentary (*state), minusInfinity);

    auto shortTerm = 0.0;
    ASSERT_EQ (state->loudnessShortTerm (&shortTerm), 0);
    EXPECT_EQ (shortTerm, minusInfinity);

    const auto tone = sine (48000, 1, 24000, -20.0);
    feed (*state, tone);
    feed (*fresh, tone);
    EXPECT_DOUBLE_EQ (momentary (*state), momentary (*fresh));
}

TEST (Ebur128State, DualMonoCountsTheMonoChannelTwice)
{
    testing::internal::CaptureStderr();
    auto stereo = make (2, 48000, modeM);
    EXPECT_EQ (stereo->setChannel (0, State::EBUR128_DUAL_MONO), 3);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "EBUR128_DUAL_MONO only works with mono files!\n");

    int kind = -1;
    ASSERT_EQ (stereo->getChannel (0, &kind), 0);
    EXPECT_EQ (kind, State::EBUR128_LEFT);

    const auto tone = sine (48000, 1, 19200, -20.0);
    auto left = make (1, 48000, modeM);
    auto dualMono = make (1, 48000, modeM);
    EXPECT_EQ (dualMono->setChannel (0, State::EBUR128_DUAL_MONO), 0);
    feed (*left, tone);
    feed (*dualMono, tone);
    EXPECT_NEAR (momentary (*dualMono) - momentary (*left), 10.0 * std::log10 (2.0), 1e-9);
}

TEST (Ebur128State, WindowQueriesAgreeWithAndWithoutHistories)
{
    for (const auto blockSize : { 0, 480 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        auto state = make (2, 48000, modeS, blockSize);
        feed (*state, noise (2, 3 * 48000 + 12345, -20.0));

        auto value = 0.0;
        auto reference = 0.0;
        ASSERT_EQ (state->loudnessMomentary (&value), 0);
        ASSERT_EQ (state->loudnessOverFrames (19200, &reference), 0);
        EXPECT_NEAR (value, reference, 1e-9);

        ASSERT_EQ (state->loudnessShortTerm (&value), 0);
        ASSERT_EQ (state->loudnessOverFrames (144000, &reference), 0);
        EXPECT_NEAR (value, reference, 1e-9);

        ASSERT_EQ (state->loudnessOverFramesShortTerm (144000, &value), 0);
        EXPECT_NEAR (value, reference, 1e-9);

        // Any window the ring holds; a history takes it as its new window.
        ASSERT_EQ (state->loudnessMomentary (&value, 9600), 0);
        ASSERT_EQ (state->loudnessOverFrames (9600, &reference), 0);
        EXPECT_NEAR (value, reference, 1e-9);

        ASSERT_EQ (state->loudnessOverFramesMomentary (9600, &value), 0);
        EXPECT_NEAR (value, reference, 1e-9);

        // After more input the history still reads its new window.
        feed (*state, noise (2, 1000, -30.0));
        ASSERT_EQ (state->loudnessMomentary (&value, 9600), 0);
        ASSERT_EQ (state->loudnessOverFrames (9600, &reference), 0);
        EXPECT_NEAR (value, reference, 1e-9);

        EXPECT_EQ (state->loudnessOverFrames (144001, &value), 2);
        EXPECT_EQ (state->loudnessShortTerm (&value, 144001), 2);
    }
}

TEST (Ebur128State, TruncatedHistoriesRestartOnTheNewestBlock)
{
    auto state = make (1, 48000, modeS, 480);
    feed (*state, sine (48000, 1, 48000, -20.0));
    state->truncateHistories();

    // The history now sums only the newest 480 samples but is still divided by its full window.
    auto truncated = 0.0;
    auto newest = 0.0;
    ASSERT_EQ (state->loudnessOverFramesMomentary (19200, &truncated), 0);
    ASSERT_EQ (state->loudnessOverFrames (480, &newest), 0);
    EXPECT_NEAR (truncated, newest - 10.0 * std::log10 (19200.0 / 480.0), 1e-9);
}

TEST (Ebur128State, ScaleDividesEverySample)
{
    const auto tone = sine (48000, 1, 24000, -6.0);
    std::vector<float> halved (tone);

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
        poisoned[100] = bad;
        EXPECT_EQ (state->addFramesFloat (poisoned.data(), poisoned.size()), 1);
    }

    // A finite sample divided by a tiny scale that overflows is refused as well.
    EXPECT_EQ (state->addFramesFloatScaled (tone.data(), tone.size(), 1e-310), 1);

    feed (*state, tone);
    feed (*fresh, tone);
    EXPECT_DOUBLE_EQ (momentary (*state), momentary (*fresh));
    EXPECT_DOUBLE_EQ (global (*state), global (*fresh));
    EXPECT_EQ (State::getChangeCounter (state.get()), State::getChangeCounter (fresh.get()));
}

TEST (Ebur128State, PeaksOfTheLastCallAndSinceReset)
{
    auto state = make (2, 48000, modeTruePeak);
    std::vector<float> frames = { 0.5f, -0.25f, -0.75f, 0.125f };
    feed (*state, frames);

    auto value = 0.0;
    ASSERT_EQ (state->samplePeak (0, &value), 0);
    EXPECT_EQ (value, 0.75);
    ASSERT_EQ (state->prevSamplePeak (1, &value), 0);
    EXPECT_EQ (value, 0.25);
    ASSERT_EQ (state->maxPrevSamplePeak (&value), 0);
    EXPECT_EQ (value, 0.75);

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

    const Case cases[] = { { 44100, 4 }, { 95999, 4 }, { 96000, 2 }, { 191999, 2 }, { 192000, 0 }, { 384000, 0 } };

    for (const auto& c : cases)
        EXPECT_EQ (TruePeakInterpolator::factorForRate (c.rate), c.factor) << c.rate;

    // Without an interpolator the true peak is the sample peak.
    auto state = make (1, 192000, modeTruePeak);
    feed (*state, sine (192000, 1, 19200, -1.0, 48000.0 * 0.999));

    auto samplePeak = 0.0;
    auto truePeak = 0.0;
    ASSERT_EQ (state->samplePeak (0, &samplePeak), 0);
    ASSERT_EQ (state->truePeak (0, &truePeak), 0);
    EXPECT_GT (samplePeak, 0.0);
    EXPECT_EQ (truePeak, samplePeak);
}

TEST (Ebur128State, ChangeParametersKeepsTheStoredBlocks)
{
    for (const auto blockSize : { 0, 480 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        auto state = make (1, 44100, modeI | modeSamplePeak, blockSize);
        feed (*state, sine (44100, 1, 44100, -20.0));
        const auto blocks = State::getChangeCounter (state.get());
        const auto before = global (*state);

        EXPECT_EQ (state->changeParameters (1, 44100), 4);
        EXPECT_EQ (state->changeParameters (0, 44100), 1);
        EXPECT_EQ (state->changeParameters (65, 44100), 1);
        EXPECT_EQ (state->changeParameters (1, 15), 1);
        EXPECT_EQ (state->changeParameters (1, 2822401), 1);

        ASSERT_EQ (state->changeParameters (2, 48000), 0);
        EXPECT_EQ (state->channels, 2u);
        EXPECT_EQ (state->sampleRate, 48000u);
        EXPECT_EQ (State::getChangeCounter (state.get()), blocks);
        EXPECT_EQ (global (*state), before);
        EXPECT_EQ (momentary (*state), minusInfinity); // the new ring starts empty

        // A full-scale sine in both channels: each reads -3.01 LUFS, together 3.01 dB more.
        feed (*state, sine (48000, 2, 19200, 0.0));
        EXPECT_NEAR (momentary (*state), 0.0, 0.02);

        ASSERT_EQ (state->changeParameters (2, 96000), 0);
        feed (*state, sine (96000, 2, 38400, 0.0));
        EXPECT_NEAR (momentary (*state), 0.0, 0.03);
    }
}

TEST (Ebur128State, MaxHistoryBoundsTheBlockLists)
{
    struct Case
    {
        int mode;
        uint64_t requested;
        uint64_t effective;
    };

    const Case cases[] = { { modeLra, 100, 3000 }, { modeI, 100, 400 }, { modeI, 1000, 1000 } };

    for (const auto& c : cases)
    {
        auto state = make (1, 48000, c.mode);
        EXPECT_EQ (state->setMaxHistory (c.requested), 0);
        EXPECT_EQ (state->setMaxHistory (c.effective), 4) << c.requested;
    }

    // With the last second kept, the integrated loudness follows the newest level.
    auto list = make (1, 48000, modeI);
    auto histogram = make (1, 48000, modeI | modeHistogram);

    for (auto* state : { list.get(), histogram.get() })
    {
        feed (*state, sine (48000, 1, 5 * 48000, -20.0));
        feed (*state, sine (48000, 1, 2 * 48000, -30.0));
    }

    const auto blocks = State::getChangeCounter (list.get());
    const auto histogramBefore = global (*histogram);
    ASSERT_EQ (list->setMaxHistory (1000), 0);
    ASSERT_EQ (histogram->setMaxHistory (1000), 0);
    EXPECT_EQ (State::getChangeCounter (list.get()), blocks + 1);
    EXPECT_NEAR (global (*list), -33.0, 0.02);
    EXPECT_EQ (global (*histogram), histogramBefore);

    // Once the newest second is all at the new level, so is the integrated loudness.
    feed (*list, sine (48000, 1, 72000, -40.0));
    EXPECT_NEAR (global (*list), -43.0, 0.02);
}

TEST (Ebur128State, MultipleStatesPoolTheirBlocks)
{
    auto loud = make (1, 48000, modeLra | modeI);
    auto quiet = make (1, 48000, modeLra | modeI);
    feed (*loud, sine (48000, 1, 10 * 48000, -20.0));
    feed (*quiet, sine (48000, 1, 10 * 48000, -30.0));

    const State* alone[] = { loud.get(), nullptr };
    auto value = 0.0;
    ASSERT_EQ (State::loudnessGlobalMultiple (alone, 2, &value), 0);
    EXPECT_EQ (value, global (*loud));
    ASSERT_EQ (State::loudnessRangeMultiple (alone, 2, &value), 0);
    EXPECT_EQ (value, range (*loud));

    // Both levels are within 10 LU of the mean: the pooled loudness is their energy mean.
    const State* both[] = { loud.get(), quiet.get() };
    ASSERT_EQ (State::loudnessGlobalMultiple (both, 2, &value), 0);
    EXPECT_NEAR (value, 10.0 * std::log10 ((std::pow (10.0, -2.3) + std::pow (10.0, -3.3)) / 2.0), 0.02);
    ASSERT_EQ (State::loudnessRangeMultiple (both, 2, &value), 0);
    EXPECT_NEAR (value, 10.0, 0.05);

    EXPECT_EQ (State::loudnessGlobal (nullptr, &value), 0);
    EXPECT_EQ (value, minusInfinity);
    EXPECT_EQ (State::loudnessRange (nullptr, &value), 0);
    EXPECT_EQ (value, 0.0);
    EXPECT_EQ (State::getChangeCounter (nullptr), 0u);
}

TEST (Ebur128State, RangeNeedsOneStorageKindAcrossStates)
{
    auto list = make (1, 48000, modeLra);
    auto histogram = make (1, 48000, modeLra | modeHistogram);

    struct Case
    {
        std::vector<const State*> states;
        int result;
    };

    const Case cases[] = {
        { { histogram.get(), list.get() }, 2 },
        { { list.get(), histogram.get() }, 2 },
        { { nullptr, histogram.get() }, 2 }, // a null first entry means list storage
        { { histogram.get(), nullptr, histogram.get() }, 0 },
        { { nullptr, list.get() }, 0 },
    };

    for (const auto& c : cases)
    {
        auto value = -1.0;
        EXPECT_EQ (State::loudnessRangeMultiple (c.states.data(), c.states.size(), &value), c.result);
        EXPECT_EQ (value, c.result == 0 ? 0.0 : -1.0);
    }
}

TEST (Ebur128State, ShortTermBlocksFormEvery100Ms)
{
    // 3 s at -20 dBFS, then 0.5 s at -40: the blocks at 3.0 s to 3.5 s hold 30 - k steps of the
    // loud part and k of the quiet one. Of the six, the 10 % point is k = 4, the 95 % point k = 0.
    auto state = make (1, 48000, modeLra);
    feed (*state, sine (48000, 1, 3 * 48000, -20.0));
    feed (*state, sine (48000, 1, 24000, -40.0));

    EXPECT_NEAR (range (*state), -10.0 * std::log10 ((26.0 + 4.0 / 100.0) / 30.0), 0.01);
}

TEST (Ebur128State, RangeIsZeroWithoutSpread)
{
    struct Case
    {
        double seconds;
        bool histogram;
    };

    // Below 3 s there is no short-term block, at 3 s exactly one; a steady tone has no spread.
    const Case cases[] = { { 2.9, false }, { 3.0, false }, { 3.0, true }, { 8.0, false }, { 8.0, true } };

    for (const auto& c : cases)
    {
        auto state = make (2, 44100, modeLra | (c.histogram ? modeHistogram : 0));
        feed (*state, sine (44100, 2, framesOf (44100, c.seconds * 1000.0), -23.0));
        EXPECT_NEAR (range (*state), 0.0, 1e-6) << c.seconds << " s";
    }
}

//==================================================================================================
// Every result code, each from a fresh state; out-parameters stay untouched on failure.
struct CodeCase
{
    const char* name;
    uint32_t channels;
    int mode;
    std::function<int (State&, double&)> call;
    int result;
};

const float someSamples[] = { 0.1f, -0.2f, 0.3f, -0.4f };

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
    auto state = make (c.channels, 48000, c.mode);
    ASSERT_NE (state, nullptr);

    const auto untouched = 12345.0;
    auto out = untouched;
    EXPECT_EQ (c.call (*state, out), c.result);

    if (c.result != 0)
    {
        EXPECT_EQ (out, untouched);
    }
}

INSTANTIATE_TEST_SUITE_P (Codes, Ebur128StateResult, testing::ValuesIn (codeCases),
                          [] (const testing::TestParamInfo<CodeCase>& param) { return std::string (param.param.name); });
} // namespace

TEST (Ebur128State, OverFramesWindowReadsWhatTheRingHolds)
{
    const auto meanSquare = [] (double lufs) { return std::pow (10.0, (lufs + 0.691) / 10.0); };
    constexpr uint64_t rate = 8000;
    constexpr std::size_t block = 40;
    constexpr uint64_t window = 1200;
    auto plain = make (1, rate, modeS | modeHistogram, static_cast<int> (block));
    auto summed = make (1, rate, modeS | modeHistogram, static_cast<int> (block));
    ASSERT_NE (plain, nullptr);
    ASSERT_NE (summed, nullptr);

    EXPECT_EQ (summed->setOverFramesWindow (rate * 4), State::EBUR128_ERROR_INVALID_MODE);
    EXPECT_EQ (make (1, rate, modeS, 0)->setOverFramesWindow (window), State::EBUR128_ERROR_NOMEM);
    ASSERT_EQ (summed->setOverFramesWindow (window), 0);

    // Loud noise, a quieter stretch, then silence long enough for the filter's ringing to
    // underflow: the sum must follow down to exactly nothing, not to the running sum's rounding.
    auto samples = noise (1, 8000, -3.0);
    const auto quiet = noise (1, 4000, -60.0);
    samples.insert (samples.end(), quiet.begin(), quiet.end());
    samples.resize (samples.size() + 24000, 0.0f);

    uint64_t filled = 0;

    for (std::size_t first = 0; first + block <= samples.size(); first += block)
    {
        ASSERT_EQ (plain->addFramesFloat (samples.data() + first, block), 0);
        ASSERT_EQ (summed->addFramesFloat (samples.data() + first, block), 0);

        // A restart halfway through the loud part: the window grows back from one block.
        if (first == 4000)
        {
            plain->truncateHistories();
            summed->truncateHistories();
            filled = 0;
        }

        filled = std::min<uint64_t> (window, filled + block);

        for (const auto frames : { filled, static_cast<uint64_t> (block) })
        {
            auto expected = 0.0;
            auto actual = 0.0;
            ASSERT_EQ (plain->loudnessOverFrames (frames, &expected), 0);
            ASSERT_EQ (summed->loudnessOverFrames (frames, &actual), 0);

            // A running sum keeps rounding of the order of the loudest energy it held, so the
            // mean squares are compared, far below the loud part's 0.17. The ring's single
            // precision samples reach zero long before the sum's double squares do.
            ASSERT_NEAR (meanSquare (actual), meanSquare (expected), 1.0e-12) << "at frame " << first;
        }
    }

    auto last = 0.0;
    ASSERT_EQ (summed->loudnessOverFrames (window, &last), 0);
    EXPECT_EQ (last, minusInfinity);

    // The window stays through a reset; until it has filled again the ring answers.
    ASSERT_EQ (summed->reset(), 0);
    ASSERT_EQ (summed->addFramesFloat (samples.data(), window), 0);
    ASSERT_EQ (plain->reset(), 0);
    ASSERT_EQ (plain->addFramesFloat (samples.data(), window), 0);
    auto expected = 0.0;
    ASSERT_EQ (plain->loudnessOverFrames (window, &expected), 0);
    ASSERT_EQ (summed->loudnessOverFrames (window, &last), 0);
    EXPECT_NEAR (last, expected, 1.0e-6);
}

// Mono states that keep their gating sums must give a state of their channels, which is never fed
// itself, the very gating blocks it would form fed the interleaved channels: to the last bit,
// whatever the calls' lengths against the 100 ms steps and whatever the channel weights.
TEST (Ebur128State, GatingOfChannelsEqualsTheStateOfThoseChannels)
{
    struct Case
    {
        const char* name;
        int secondKind;
        std::vector<std::size_t> calls; // frames per call, repeated until the signal ends
    };

    const Case cases[] = {
        { "front pair, short calls", State::EBUR128_RIGHT, { 48 } },
        { "surround weight, calls of several steps", State::EBUR128_LEFT_SURROUND, { 1000, 7000, 4801 } },
        { "second channel unused", State::EBUR128_UNUSED, { 480, 9600 } },
    };

    constexpr std::size_t frames = 6 * 48000;
    const auto left = noise (1, frames, -20.0);
    auto right = sine (48000, 1, frames, -35.0, 440.0);

    // A pause in one channel, so that the gates see blocks of one channel alone.
    std::fill (right.begin() + 48000, right.begin() + 2 * 48000, 0.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto mode = modeS | modeI | modeHistogram;
        auto together = make (2, 48000, mode, 480);
        auto target = make (2, 48000, mode, 480);
        StatePtr channels[] = { StatePtr (State::createMono (48000, mode, 480, 0)), StatePtr (State::createMono (48000, mode, 480, 0)) };
        ASSERT_EQ (together->setChannel (1, c.secondKind), 0);
        ASSERT_EQ (target->setChannel (1, c.secondKind), 0);
        State* states[] = { channels[0].get(), channels[1].get() };
        const int kinds[] = { State::EBUR128_LEFT, c.secondKind };

        for (auto& channel : channels)
            channel->setGatingSumsKept (true);

        std::vector<float> interleaved;
        std::size_t call = 0;

        for (std::size_t first = 0; first < frames; ++call)
        {
            const auto count = std::min (c.calls[call % c.calls.size()], frames - first);
            interleaved.clear();

            for (std::size_t i = first; i < first + count; ++i)
            {
                interleaved.push_back (left[i]);
                interleaved.push_back (right[i]);
            }

            ASSERT_EQ (together->addFramesFloat (interleaved.data(), count), 0);
            ASSERT_EQ (channels[0]->addFramesFloat (left.data() + first, count), 0);
            ASSERT_EQ (channels[1]->addFramesFloat (right.data() + first, count), 0);
            ASSERT_EQ (State::storeGatingOfChannels (*target, states, kinds, 2), 0);
            first += count;

            ASSERT_EQ (State::getChangeCounter (together.get()), State::getChangeCounter (target.get())) << "at frame " << first;
            ASSERT_EQ (global (*together), global (*target)) << "at frame " << first;
        }

        EXPECT_TRUE (std::isfinite (global (*target)));

        // Taken sums are not taken twice.
        ASSERT_EQ (State::storeGatingOfChannels (*target, states, kinds, 2), 0);
        EXPECT_EQ (State::getChangeCounter (together.get()), State::getChangeCounter (target.get()));
    }
}

// Window sums that missed samples must never be read: the windows then come from the ring, also
// after feeding resumes, until a reset; the gating and the integrated value do not change.
TEST (Ebur128State, UnfedWindowSumsAreNeverRead)
{
    const auto mode = modeS | modeI | modeHistogram;
    auto fed = make (1, 48000, mode, 480);
    auto unfed = make (1, 48000, mode, 480);
    const auto loud = noise (1, 5 * 48000, -18.0);
    const auto quiet = noise (1, 48000, -40.0);

    const auto expectSameWindows = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        auto expected = 0.0;
        auto actual = 0.0;
        ASSERT_EQ (fed->loudnessMomentary (&expected), 0);
        ASSERT_EQ (unfed->loudnessMomentary (&actual), 0);
        EXPECT_NEAR (actual, expected, 1.0e-6);
        ASSERT_EQ (fed->loudnessShortTerm (&expected), 0);
        ASSERT_EQ (unfed->loudnessShortTerm (&actual), 0);
        EXPECT_NEAR (actual, expected, 1.0e-6);
        EXPECT_EQ (global (*fed), global (*unfed));
    };

    unfed->setWindowSumsFed (false, false);
    feed (*fed, loud);
    feed (*unfed, loud);
    expectSameWindows ("unfed");

    // Fed again, the sums lack what they missed; a reading from them would be 22 dB off.
    unfed->setWindowSumsFed (true, true);
    feed (*fed, quiet);
    feed (*unfed, quiet);
    expectSameWindows ("fed again");

    // A window growing from a restart reads the frames since the restart.
    const std::vector<float> part (loud.begin(), loud.begin() + 4800);
    fed->truncateHistories();
    unfed->truncateHistories();
    feed (*fed, part);
    feed (*unfed, part);
    auto growing = 0.0;
    auto growingUnfed = 0.0;
    ASSERT_EQ (fed->loudnessOverFramesMomentary (480 + 4800, &growing), 0);
    ASSERT_EQ (unfed->loudnessOverFramesMomentary (480 + 4800, &growingUnfed), 0);
    EXPECT_NEAR (growingUnfed, growing, 1.0e-6);

    // A reset feeds the sums again from the fresh start.
    unfed->setWindowSumsFed (false, false);
    ASSERT_EQ (fed->reset(), 0);
    ASSERT_EQ (unfed->reset(), 0);
    feed (*fed, quiet);
    feed (*unfed, quiet);
    auto expected = 0.0;
    auto actual = 0.0;
    ASSERT_EQ (fed->loudnessMomentary (&expected), 0);
    ASSERT_EQ (unfed->loudnessMomentary (&actual), 0);
    EXPECT_EQ (actual, expected);
}

// Each window's sum is left out on its own: the other window still reads its sum, to the bit,
// and the one left out reads the ring.
TEST (Ebur128State, OneWindowSumLeftOutLeavesTheOtherAsItWas)
{
    const auto mode = modeS | modeI | modeHistogram;
    const auto loud = noise (1, 5 * 48000, -18.0);
    auto fed = make (1, 48000, mode, 480);
    feed (*fed, loud);

    for (const bool momentaryFed : { true, false })
    {
        SCOPED_TRACE (momentaryFed ? "short term left out" : "momentary left out");
        auto state = make (1, 48000, mode, 480);
        state->setWindowSumsFed (momentaryFed, ! momentaryFed);
        feed (*state, loud);

        double expected[2] {};
        double actual[2] {};
        ASSERT_EQ (fed->loudnessMomentary (&expected[0]), 0);
        ASSERT_EQ (state->loudnessMomentary (&actual[0]), 0);
        ASSERT_EQ (fed->loudnessShortTerm (&expected[1]), 0);
        ASSERT_EQ (state->loudnessShortTerm (&actual[1]), 0);

        const auto kept = momentaryFed ? 0 : 1;
        EXPECT_EQ (actual[kept], expected[kept]);
        EXPECT_NEAR (actual[1 - kept], expected[1 - kept], 1.0e-6);
        EXPECT_EQ (global (*fed), global (*state));
    }
}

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
                    std::vector<float> samples (frames * channels, 0.125f);
                    std::vector<double> expected (channels);

                    for (uint32_t c = 0; c < channels; ++c)
                    {
                        // Each channel's peak sits at its own frame, so a lane mixed up with
                        // another channel's shows.
                        const auto frame = (at + c) % frames;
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
    const float accepted[] = { std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::denorm_min(), -0.0f };

    for (uint32_t channels = 1; channels <= 3; ++channels)
    {
        for (const std::size_t frames : { std::size_t (1), std::size_t (5), std::size_t (48) })
        {
            for (std::size_t at = 0; at < frames * channels; ++at)
            {
                SCOPED_TRACE (testing::Message() << channels << " channels, " << frames << " frames, sample " << at);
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
