// Agreement of Ebur128State with libebur128, an independent implementation of the same
// standards, on signals generated in memory: momentary and short-term loudness after every add
// call, integrated loudness, loudness range and peaks at the end. The EBU Tech 3341 and 3342
// cases also check the levels the standards state for them.
//
// libebur128 forms a short-term block for the loudness range once a second; this meter forms one
// every 100 ms, as EBU Tech 3342 asks. The reference range is therefore taken from libebur128's
// short-term loudness read at every 100 ms step, gated and ranked as EBU Tech 3342 defines.

#include "dsp/Ebur128State.h"
#include "ReferenceSignals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace
{
using namespace ReferenceSignals;

struct ReferenceCase
{
    const char* name;
    uint64_t rate;
    Layout layout;
    std::vector<Segment> segments;
    bool histogram = false;
    int blockSize = 0; // 0: no running-sum histories
    std::optional<double> expectedIntegrated = {}; // LUFS, the standard's ±0.1 LU
    std::optional<double> expectedRange = {}; // LU, the standard's ±1 LU
};

std::vector<float> generate (const ReferenceCase& c)
{
    return ReferenceSignals::generate (c.rate, c.layout, c.segments);
}

struct ReferenceMeter
{
    explicit ReferenceMeter (const ReferenceCase& c)
    {
        auto referenceMode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK
                             | EBUR128_MODE_TRUE_PEAK;

        if (c.histogram)
            referenceMode |= EBUR128_MODE_HISTOGRAM;

        state = ebur128_init (channelCount (c.layout), static_cast<unsigned long> (c.rate), referenceMode);

        if (c.layout == Layout::surround51)
        {
            const int map[] = { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND };

            for (unsigned int ch = 0; ch < 6; ++ch)
                ebur128_set_channel (state, ch, map[ch]);
        }
    }

    ~ReferenceMeter() { ebur128_destroy (&state); }

    ReferenceMeter (const ReferenceMeter&) = delete;
    ReferenceMeter& operator= (const ReferenceMeter&) = delete;

    ebur128_state* state = nullptr;
};

struct StateDeleter
{
    void operator() (Ebur128State* s) const { Ebur128State::destroy (s); }
};

using StatePtr = std::unique_ptr<Ebur128State, StateDeleter>;

// The loudness the reference prints for silence or a window it cannot fill: compared only above the gate.
bool isAboveGate (double lufs)
{
    return lufs > -70.0;
}

const ReferenceCase referenceCases[] = {
    { "Tech3341Case1StereoSineAtMinus23", 48000, Layout::stereo, { { 4.0, -23.0 } }, false, 0, -23.0, 0.0 },
    { "Tech3341Case2StereoSineAtMinus33", 44100, Layout::stereo, { { 4.0, -33.0 } }, true, 0, -33.0, 0.0 },
    // Cases 3 and 4 with 20 s at -23 instead of 60 s, which keeps the part of the blocks that
    // straddle the level changes below the standard's tolerance.
    { "Tech3341Case3QuietEdgesAreGated", 44100, Layout::stereo, { { 2.0, -36.0 }, { 20.0, -23.0 }, { 2.0, -36.0 } }, false, 0, -23.0 },
    { "Tech3341Case4SilentEdgesAreGated", 48000, Layout::stereo,
      { { 1.0, -72.0 }, { 1.0, -36.0 }, { 20.0, -23.0 }, { 1.0, -36.0 }, { 1.0, -72.0 } }, true, 480, -23.0 },
    { "Tech3341Case6FiveChannelsWithLfe", 96000, Layout::surround51, { { 4.0, -28.0 } }, false, 0, -23.0, 0.0 },
    { "SteppedMonoMinus20Minus30Minus40", 44100, Layout::mono, { { 4.0, -20.0 }, { 4.0, -30.0 }, { 4.0, -40.0 } }, false, 1024 },
    // The two-level cases with 10 s per level instead of 20 s: the 10 % point still falls in the
    // quiet part and the 95 % point in the loud one.
    { "Tech3342Case1Range10", 48000, Layout::stereo, { { 10.0, -20.0 }, { 10.0, -30.0 } }, false, 0, {}, 10.0 },
    { "Tech3342Case1Range10InHistograms", 44100, Layout::stereo, { { 10.0, -20.0 }, { 10.0, -30.0 } }, true, 512, {}, 10.0 },
    { "Tech3342Case2Range5", 44100, Layout::stereo, { { 10.0, -20.0 }, { 10.0, -15.0 } }, false, 0, {}, 5.0 },
    { "Tech3342Case3Range20", 96000, Layout::mono, { { 10.0, -40.0 }, { 10.0, -20.0 } }, true, 0, {}, 20.0 },
    { "Tech3342Case4FiveStepsRange15", 44100, Layout::mono,
      { { 20.0, -50.0 }, { 20.0, -35.0 }, { 20.0, -20.0 }, { 20.0, -35.0 }, { 20.0, -50.0 } }, false, 0, {}, 15.0 },
    { "SteadyToneShorterThanShortTermHasNoRange", 48000, Layout::mono, { { 2.5, -20.0 } }, false, 0, {}, 0.0 },
    { "SeededNoiseSurround", 44100, Layout::surround51, { { 12.0, -18.0, Source::noise } }, false, 512 },
    { "SeededNoiseMonoInHistograms", 48000, Layout::mono, { { 12.0, -25.0, Source::noise } }, true, 0 },
    { "ToneAndNoiseStereo", 96000, Layout::stereo,
      { { 4.0, -12.0, Source::toneAndNoise, 440.0 }, { 4.0, -30.0, Source::toneAndNoise, 3000.0 } }, true, 960 },
    { "ToneAndNoiseSurround", 48000, Layout::surround51, { { 6.0, -20.0, Source::toneAndNoise, 250.0 } }, false, 0 },
    { "InterSamplePeaksStereo44k", 44100, Layout::stereo, { { 1.0, 0.0, Source::interSampleTone } }, false, 0 },
    { "InterSamplePeaksMono96k", 96000, Layout::mono, { { 1.0, -1.0, Source::interSampleTone } }, false, 0 },
    { "HighToneSurround", 44100, Layout::surround51, { { 1.0, -3.0, Source::tone, 15000.0 } }, true, 0 },
};

class Ebur128StateReference : public testing::TestWithParam<ReferenceCase>
{
};

TEST_P (Ebur128StateReference, AgreesWithIndependentMeter)
{
    const auto& c = GetParam();
    const auto channels = channelCount (c.layout);
    const auto samples = generate (c);
    const auto frames = samples.size() / channels;

    auto mode = Ebur128State::EBUR128_MODE_S | Ebur128State::EBUR128_MODE_I | Ebur128State::EBUR128_MODE_LRA
                | Ebur128State::EBUR128_MODE_TRUE_PEAK;

    if (c.histogram)
        mode |= Ebur128State::EBUR128_MODE_HISTOGRAM;

    StatePtr state (Ebur128State::create (channels, c.rate, mode, c.blockSize, 0));
    ASSERT_NE (state, nullptr);
    ReferenceMeter reference (c);
    ASSERT_NE (reference.state, nullptr);

    // Our add calls are not a multiple of 100 ms, so that they end in the middle of steps; the
    // reference is fed the same frames, split at every step so that its short-term loudness can
    // be read where this meter forms its short-term blocks.
    const std::size_t chunk = c.rate / 7 + 3;
    const auto step = static_cast<std::size_t> ((c.rate + 5) / 10);
    std::vector<double> referenceShortTerm;
    auto worstMomentary = 0.0;
    auto worstShortTerm = 0.0;

    for (std::size_t start = 0; start < frames; start += chunk)
    {
        const auto end = std::min (start + chunk, frames);
        ASSERT_EQ (state->addFramesFloat (samples.data() + start * channels, end - start), 0);

        for (auto from = start; from < end;)
        {
            const auto to = std::min (end, (from / step + 1) * step);
            ASSERT_EQ (ebur128_add_frames_float (reference.state, samples.data() + from * channels, to - from), EBUR128_SUCCESS);

            if (to % step == 0 && to >= 30 * step)
            {
                double value = 0.0;
                ebur128_loudness_shortterm (reference.state, &value);
                referenceShortTerm.push_back (value);
            }

            from = to;
        }

        double ours = 0.0;
        double theirs = 0.0;
        ASSERT_EQ (state->loudnessMomentary (&ours), 0);
        ebur128_loudness_momentary (reference.state, &theirs);

        if (isAboveGate (theirs))
            worstMomentary = std::max (worstMomentary, std::abs (ours - theirs));

        ASSERT_EQ (state->loudnessShortTerm (&ours), 0);
        ebur128_loudness_shortterm (reference.state, &theirs);

        if (isAboveGate (theirs))
            worstShortTerm = std::max (worstShortTerm, std::abs (ours - theirs));
    }

    EXPECT_LT (worstMomentary, 0.01);
    EXPECT_LT (worstShortTerm, 0.01);

    double integrated = 0.0;
    double referenceIntegrated = 0.0;
    ASSERT_EQ (Ebur128State::loudnessGlobal (state.get(), &integrated), 0);
    ebur128_loudness_global (reference.state, &referenceIntegrated);
    EXPECT_NEAR (integrated, referenceIntegrated, 0.01);

    if (c.expectedIntegrated)
    {
        EXPECT_NEAR (integrated, *c.expectedIntegrated, 0.1);
    }

    // In histogram mode each end of the range is a bin centre, up to 0.05 LU off its block.
    double range = 0.0;
    ASSERT_EQ (Ebur128State::loudnessRange (state.get(), &range), 0);
    EXPECT_NEAR (range, tech3342Range (referenceShortTerm), c.histogram ? 0.15 : 0.1);

    if (c.expectedRange)
    {
        EXPECT_NEAR (range, *c.expectedRange, 1.0);
    }

    for (uint32_t ch = 0; ch < channels; ++ch)
    {
        double peak = 0.0;
        double referencePeak = 0.0;
        ASSERT_EQ (state->truePeak (ch, &peak), 0);
        ebur128_true_peak (reference.state, ch, &referencePeak);
        EXPECT_NEAR (gainToDb (false, peak), gainToDb (false, referencePeak), 0.1) << "channel " << ch;

        ASSERT_EQ (state->samplePeak (ch, &peak), 0);
        ebur128_sample_peak (reference.state, ch, &referencePeak);
        EXPECT_DOUBLE_EQ (peak, referencePeak) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, Ebur128StateReference, testing::ValuesIn (referenceCases),
                          [] (const testing::TestParamInfo<ReferenceCase>& param) { return std::string (param.param.name); });

TEST (Ebur128StateReference, InterSamplePeaksReadAboveSamplePeaks)
{
    // A quarter-rate sine sampled 45° off its crests: the samples reach -3.01 dBFS, the wave 0 dBFS.
    const ReferenceCase c { "", 48000, Layout::mono, { { 0.5, 0.0, Source::interSampleTone } } };
    const auto samples = generate (c);
    StatePtr state (Ebur128State::create (1, c.rate, Ebur128State::EBUR128_MODE_TRUE_PEAK, 0, 0));
    ASSERT_EQ (state->addFramesFloat (samples.data(), samples.size()), 0);

    double samplePeak = 0.0;
    double truePeak = 0.0;
    ASSERT_EQ (state->samplePeak (0, &samplePeak), 0);
    ASSERT_EQ (state->truePeak (0, &truePeak), 0);
    EXPECT_NEAR (gainToDb (false, samplePeak), -3.01, 0.01);
    EXPECT_NEAR (gainToDb (false, truePeak), 0.0, 0.2);
}
} // namespace
