/*
 * Builds measurement states and interleaved float test signals, and takes readings from a state so
 * that a nonzero return code fails the running test. A test usually makes a state for a set of
 * modes, generates a signal, feeds it, then reads a loudness. The signals carry no state between
 * calls, so equal arguments give equal samples.
 */
#pragma once

// The measurement state tests' helpers: states owned by a unique pointer, sines and seeded noise
// at a level, and the readings a test expects to succeed.

#include "dsp/Ebur128State.h"
#include "dsp/LoudnessConversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

// A named namespace, shared by both files of the state's tests.
namespace ebur128_state_test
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

// If create returns null, the pointer is empty and unique_ptr does not run the deleter.
inline StatePtr make (uint32_t channels, uint64_t rate, int mode, int blockSize = 0)
{
    return StatePtr (State::create (channels, rate, mode, blockSize, 0));
}

// frames interleaved frames of a sine with the given peak level in every channel.
inline std::vector<float> sine (uint64_t rate, uint32_t channels, std::size_t frames, double dbfs, double frequency = 1000.0)
{
    std::vector<float> samples;
    samples.reserve (frames * channels);
    const auto amplitude = dbToGain (false, dbfs);

    // The phase comes from the frame index, so each call starts at zero and every channel gets the
    // same sample.
    for (std::size_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c)
            samples.push_back (static_cast<float> (amplitude * std::sin (2.0 * pi * frequency * static_cast<double> (f) / static_cast<double> (rate))));

    return samples;
}

// The seed is fixed, so runs repeat. Samples are drawn in interleaved order, which gives the
// channels different noise.
inline std::vector<float> noise (uint32_t channels, std::size_t frames, double dbfs)
{
    std::mt19937 random (3341);
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    std::vector<float> samples (frames * channels);
    const auto amplitude = dbToGain (false, dbfs);

    for (auto& s : samples)
        s = static_cast<float> (amplitude * white (random));

    return samples;
}

// Rounds to the nearest frame, halves upwards: 100 ms at 11025 Hz is 1102.5 frames and gives 1103.
inline std::size_t framesOf (uint64_t rate, double ms)
{
    return static_cast<std::size_t> (std::lround (static_cast<double> (rate) * ms / 1000.0));
}

// A failed ASSERT returns from feed alone; the calling test carries on.
inline void feed (State& state, const std::vector<float>& samples)
{
    ASSERT_EQ (state.addFramesFloat (samples.data(), samples.size() / state.channels), 0);
}

// ASSERT needs a void function, so the readers use EXPECT and still return the value.
inline double momentary (State& state)
{
    auto value = 0.0;
    EXPECT_EQ (state.loudnessMomentary (&value), 0);
    return value;
}

inline double global (const State& state)
{
    auto value = 0.0;
    EXPECT_EQ (State::loudnessGlobal (&state, &value), 0);
    return value;
}

inline double range (const State& state)
{
    auto value = 0.0;
    EXPECT_EQ (State::loudnessRange (&state, &value), 0);
    return value;
}
} // namespace ebur128_state_test

using namespace ebur128_state_test;
