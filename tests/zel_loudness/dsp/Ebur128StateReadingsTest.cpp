// Every reading of a measurement state, and of a meter set, over scripted runs at several rates,
// channel counts, lengths and block sizes, hashed to the last bit. The runs go through what makes a
// state's stored windows part ways: a mode bit switched off and on, unfed window sums, windows of
// other lengths, restarts, a channel left out, a reset, a change of rate. The hashes are those the
// states gave while every window kept storage of its own and the sample ring was always written;
// however that storage is shared or spared, a reading that changes shows up as a different hash.

#include "AllocationCounter.h"

#include "dsp/Ebur128State.h"
#include "dsp/LoudnessMeterSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using State = Ebur128State;

struct StateDeleter
{
    // unique_ptr calls this only for a non-null pointer, so a failed create never gets as far as
    // destroy.
    void operator() (State* s) const { State::destroy (s); }
};

using StatePtr = std::unique_ptr<State, StateDeleter>;

// FNV-1a over the bits of everything added.
struct Hash
{
    std::uint64_t value = 14695981039346656037ull;

    // The order of the bytes counts, because each step multiplies what came before. Adding,
    // dropping or swapping a single reading therefore changes every expected value that includes
    // it.
    void bytes (const void* data, std::size_t size)
    {
        const auto* p = static_cast<const unsigned char*> (data);

        for (std::size_t i = 0; i < size; ++i)
            value = (value ^ p[i]) * 1099511628211ull;
    }

    // The overloads keep each type at its own width, so a float is hashed as its own bytes and not
    // widened to double first. Bits are compared, not values: 0.0 and -0.0 give different hashes.
    void add (double x) { bytes (&x, sizeof (x)); }
    void add (float x) { bytes (&x, sizeof (x)); }
    void add (int x) { bytes (&x, sizeof (x)); }
};

// Interleaved seeded noise whose level steps every 700 ms (silence among the steps), channel c
// scaled apart from the others so that the channels' sums differ.
std::vector<float> steppedNoise (std::uint64_t rate, std::uint32_t channels, std::size_t frames)
{
    static constexpr float stepGains[] = { 0.01f, 0.25f, 0.0f, 0.9f, 0.002f, 0.5f };
    const auto step = static_cast<std::size_t> (rate * 7 / 10);
    std::vector<float> samples (frames * channels);
    // The generator below is a xorshift, which would stay at zero for good if started there, so
    // the seed must not be zero. Each sample takes one draw, so the noise of a channel also
    // depends on how many channels there are.
    std::uint32_t seed = 0x9e3779b9u;

    for (std::size_t f = 0; f < frames; ++f)
    {
        for (std::uint32_t c = 0; c < channels; ++c)
        {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            // Maps the 32-bit draw to -1..1: 0 would give -1 and 2147483648 gives 0.
            const auto noise = static_cast<float> (seed) / 2147483648.0f - 1.0f;
            // Adding c to the step index puts each channel one level ahead of the one before. In
            // the first 700 ms channel 0 has gain 0.01 and channel 1 has 0.25 * 0.9 = 0.225, so
            // silence reaches the channels at different times.
            samples[f * channels + c] = noise * stepGains[(f / step + c) % 6] * (1.0f - 0.1f * static_cast<float> (c));
        }
    }

    return samples;
}

// The block is both the frames fed per call and the block size the state is created with. The
// seconds count at the case's own rate; while the script doubles the rate, the same samples last
// half as long.
struct StateCase
{
    std::uint32_t channels;
    std::uint64_t rate;
    double seconds;
    std::size_t block;
    int mode;
    std::uint64_t expected;
};

constexpr int weighted = State::EBUR128_MODE_S | State::EBUR128_MODE_LRA | State::EBUR128_MODE_I | State::EBUR128_MODE_TRUE_PEAK
                         | State::EBUR128_MODE_HISTOGRAM;
constexpr int listed = State::EBUR128_MODE_LRA | State::EBUR128_MODE_I | State::EBUR128_MODE_SAMPLE_PEAK;
constexpr int plain = State::EBUR128_MODE_S | State::EBUR128_MODE_HISTOGRAM;
constexpr int momentaryOnly = State::EBUR128_MODE_I;

constexpr std::uint64_t defaultWindow = ~std::uint64_t (0);

// Queries are not passive: a history can take the length asked for as its new window. The order of
// the reads is thus part of what the hash pins.
void readAll (State& state, Hash& hash, std::uint64_t rate, std::size_t block, std::uint64_t momentaryFrames, std::uint64_t shortTermFrames)
{
    auto value = 0.0;
    const auto read = [&] (int result)
    {
        hash.add (result);
        // All reads share one variable, so after a failed query it may still hold an earlier
        // reading. A fixed -1.0 goes in instead, next to the result code.
        hash.add (result == 0 ? value : -1.0);
    };

    read (state.loudnessMomentary (&value, momentaryFrames));
    read (state.loudnessShortTerm (&value, shortTermFrames));

    // At 48000 Hz with blocks of 4096 these are 4096, 14400, 16000, 48000, 143993 and 144000
    // frames: the over-frames window itself, the full 3 s, and lengths that fall between block
    // boundaries.
    for (const auto frames : { static_cast<std::uint64_t> (block), rate * 3 / 10, rate / 3, rate, rate * 3 - 7, rate * 3 })
    {
        read (state.loudnessOverFrames (frames, &value));
        // The momentary query is capped at 400 ms. At 48000 Hz the last three lengths all become
        // 19200, which also leaves the history asked for its full window last.
        read (state.loudnessOverFramesMomentary (std::min<std::uint64_t> (frames, rate * 2 / 5), &value));
        read (state.loudnessOverFramesShortTerm (frames, &value));
    }

    read (State::loudnessGlobal (&state, &value));
    read (State::loudnessRange (&state, &value));
    read (state.relativeThreshold (&value));

    for (std::uint32_t c = 0; c < state.channels; ++c)
    {
        read (state.truePeak (c, &value));
        read (state.samplePeak (c, &value));
    }
}

// The script, by fraction of the run: switches of the range and integrated bits, unfed window
// sums, another momentary window, restarts, a channel left out, a reset and a change of rate.
std::uint64_t runState (const StateCase& c)
{
    auto state = StatePtr (State::create (c.channels, c.rate, c.mode, static_cast<int> (c.block), 0));

    // No case expects 0, so a state that cannot be created fails its test.
    if (state == nullptr)
        return 0;

    Hash hash;
    auto rate = c.rate;
    auto momentaryFrames = defaultWindow;
    auto shortTermFrames = defaultWindow;
    // 300 ms is also one of the lengths readAll asks for, so this window is queried after every
    // block.
    state->setOverFramesWindow (rate * 3 / 10);
    const auto frames = static_cast<std::size_t> (c.seconds * static_cast<double> (c.rate));
    const auto samples = steppedNoise (c.rate, c.channels, frames);
    // Rounded up, so the last block may be short: 480000 frames in blocks of 4096 give 118 blocks,
    // the last of 768 frames.
    const auto blocks = (frames + c.block - 1) / c.block;
    // True for exactly one block per run, but short runs let several marks fall on the same block.
    // With 12 blocks, 50, 55 and 58 % all give block 6, and the changes then apply in the order
    // written below. Moving one of these steps changes the hashes.
    const auto at = [blocks] (std::size_t b, int percent) { return b == blocks * static_cast<std::size_t> (percent) / 100; };

    for (std::size_t b = 0; b < blocks; ++b)
    {
        const auto first = b * c.block;
        const auto count = std::min (c.block, frames - first);

        // Undisturbed for the first 40 %, so that the longer runs go round the 3 s ring first.
        if (at (b, 40))
            state->mode &= ~(State::EBUR128_MODE_LRA & ~State::EBUR128_MODE_S);

        // Only the bits that the range mode has beyond the short-term mode were cleared, so the
        // short-term queries stayed available meanwhile. The whole mode comes back here.
        if (at (b, 45))
            state->mode = c.mode;

        if (at (b, 50))
            state->setWindowSumsFed (false, false);

        // Sums that missed samples are not read again before a reset, so feeding them again and
        // resetting belong together.
        if (at (b, 55))
        {
            state->setWindowSumsFed (true, true);
            hash.add (state->reset());
        }

        // 250 ms in place of the usual 400 ms: 12000 frames at 48000 Hz instead of 19200.
        if (at (b, 58))
            momentaryFrames = rate / 4;

        if (at (b, 62))
            state->truncateHistories();

        // A mono state has no channel 1 to leave out.
        if (at (b, 66) && state->channels > 1)
            state->setChannel (1, State::EBUR128_UNUSED);

        if (at (b, 70))
        {
            if (state->channels > 1)
                state->setChannel (1, State::EBUR128_RIGHT);

            // Two seconds instead of three, so until the 74 % mark both windows differ from their
            // usual lengths.
            shortTermFrames = rate * 2;
        }

        if (at (b, 74))
        {
            momentaryFrames = defaultWindow;
            shortTermFrames = defaultWindow;
            state->mode &= ~(State::EBUR128_MODE_I & ~State::EBUR128_MODE_M);
        }

        if (at (b, 78))
            state->mode = c.mode;

        if (at (b, 82))
        {
            // The same samples from here on, read as if at twice the rate.
            rate = c.rate * 2;
            hash.add (state->changeParameters (c.channels, rate));
            // The window is counted in frames, so it is set again for the new rate: from 14400 to
            // 28800 frames for a 48000 Hz case.
            state->setOverFramesWindow (rate * 3 / 10);
        }

        if (at (b, 92))
        {
            rate = c.rate;
            hash.add (state->changeParameters (c.channels, rate));
        }

        hash.add (state->addFramesFloat (samples.data() + first * c.channels, count));
        // Reading after every block makes a passing difference count too, even if later readings
        // agree again.
        readAll (*state, hash, rate, c.block, momentaryFrames, shortTermFrames);
    }

    return hash.value;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StateCase. Failures then name the case in words instead of dumping its bytes.
void PrintTo (const StateCase& c, std::ostream* out)
{
    *out << c.channels << " channels at " << c.rate << " Hz, " << c.seconds << " s in blocks of " << c.block << ", mode " << c.mode;
}

class Ebur128StateReadings : public testing::TestWithParam<StateCase>
{
};

TEST_P (Ebur128StateReadings, AreThoseOfStatesWithWindowsOfTheirOwn)
{
    const auto& c = GetParam();
    EXPECT_EQ (runState (c), c.expected);
}

// Runs of 7.5 s or more have filled 3 s by the 40 % mark, which here means those of 8, 10 and 12
// s; the shorter ones meet the first switch with a partly filled ring. Any edit to the script, the
// noise or readAll calls for new values here.
INSTANTIATE_TEST_SUITE_P (
    RatesChannelsLengths, Ebur128StateReadings,
    testing::Values (StateCase { 2, 48000, 10.0, 4096, weighted, 15964985123348977179ull }, StateCase { 2, 48000, 1.0, 4096, weighted, 1732426519895504347ull },
                     StateCase { 1, 44100, 3.1, 441, weighted, 4530371305909065966ull }, StateCase { 2, 96000, 2.9, 1000, weighted, 9843397182457561899ull },
                     StateCase { 6, 192000, 4.0, 8192, weighted, 2045244587297020066ull }, StateCase { 1, 11025, 6.0, 512, weighted, 11638818202119679665ull },
                     StateCase { 2, 48000, 8.0, 4800, listed, 17232336527666462616ull }, StateCase { 2, 48000, 5.0, 333, plain, 6033587820609156325ull },
                     StateCase { 1, 22050, 5.0, 100, momentaryOnly, 9623608803812720345ull }, StateCase { 3, 32000, 0.5, 4096, weighted, 4378412283006952400ull },
                     StateCase { 2, 44100, 12.0, 2205, weighted, 11084476574649239375ull }));

// Where a window parts from the history it shared, or the ring is written from the range history,
// the feeding call does the copying: on an audio thread, without allocating.
TEST (Ebur128StateReadings, PartingFromSharedStorageAllocatesNothing)
{
    const std::vector<std::pair<std::string, std::function<void (State&)>>> switches {
        { "integrated bit off", [] (State& s) { s.mode &= ~(State::EBUR128_MODE_I & ~State::EBUR128_MODE_M); } },
        { "window sums unfed", [] (State& s) { s.setWindowSumsFed (false, false); } },
        { "range bit off", [] (State& s) { s.mode &= ~(State::EBUR128_MODE_LRA & ~State::EBUR128_MODE_S); } },
        { "a channel left out", [] (State& s) { s.setChannel (1, State::EBUR128_UNUSED); } },
    };

    // Four seconds cover the 3 s fed first and the 4096 frames fed under the counter.
    const auto samples = steppedNoise (48000, 2, 48000 * 4);

    for (const auto& [name, apply] : switches)
    {
        SCOPED_TRACE (name);
        auto state = StatePtr (State::create (2, 48000, weighted, 4096, 0));
        ASSERT_NE (state, nullptr);
        // Fills the whole 3 s before the switch, so that there is stored history to copy when the
        // windows part.
        ASSERT_EQ (state->addFramesFloat (samples.data(), 48000 * 3), 0);
        apply (*state);

        // Created after the setup and the switch, so only the feeding call is counted. Anything
        // placed between here and count() would be counted as well.
        const ScopedAllocationCounter allocations;
        // The offset is in floats, not frames: two interleaved channels of 144000 frames.
        ASSERT_EQ (state->addFramesFloat (samples.data() + 2 * 48000 * 3, 4096), 0);
        EXPECT_EQ (allocations.count(), 0u);
    }
}

//==================================================================================================
struct SetCase
{
    int channels;
    double rate;
    double seconds;
    int block;
    int types; // a mask of the enabled types
    bool range;
    bool derived;
    std::uint64_t expected;
};

constexpr int benchTypes = (1 << LOUDNESS_TYPE_MOMENTARY_LINKED) | (1 << LOUDNESS_TYPE_SHORT_TERM_LINKED) | (1 << LOUDNESS_TYPE_RMS_LINKED)
                           | (1 << LOUDNESS_TYPE_TRUE_PEAK_LINKED) | (1 << LOUDNESS_TYPE_PEAK_LINKED)
                           | (1 << LOUDNESS_TYPE_INTEGRATED_LINKED);
constexpr int checkTypes = (1 << LOUDNESS_TYPE_TRUE_PEAK_LINKED) | (1 << LOUDNESS_TYPE_INTEGRATED_LINKED);

std::uint64_t runSet (const SetCase& c)
{
    // Any count other than 2 or 6 gets the mono layout, so a case with another channel count needs
    // its layout added here.
    const auto layout = c.channels == 2 ? juce::AudioChannelSet::stereo()
                                        : (c.channels == 6 ? juce::AudioChannelSet::create5point1() : juce::AudioChannelSet::mono());
    LoudnessMeterSet meter;
    meter.setLRAEnabled (c.range);
    meter.setLinkedFromChannels (c.derived);
    meter.setUnreadWindowsSkipped (c.derived);
    meter.prepare (c.channels, LOUDNESS_TYPE_COUNT, c.block, 1, layout, c.rate);
    meter.clearLoudnessTypes();

    // The types are cleared first, so the mask alone decides what is enabled. A mask of 4095 has
    // the lowest twelve bits set, for types 0 to 11.
    for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
        if ((c.types & (1 << type)) != 0)
            meter.addLoudnessType (type);

    const auto frames = static_cast<std::size_t> (c.seconds * c.rate);
    const auto samples = steppedNoise (static_cast<std::uint64_t> (c.rate), static_cast<std::uint32_t> (c.channels), frames);
    std::vector<float> channel (static_cast<std::size_t> (c.block));
    Hash hash;

    // Twice, the second run on the reset set.
    for (int run = 0; run < 2; ++run)
    {
        for (std::size_t first = 0; first < frames; first += static_cast<std::size_t> (c.block))
        {
            const auto count = static_cast<int> (std::min (static_cast<std::size_t> (c.block), frames - first));

            // The set takes one channel at a time, so each is copied out of the interleaved
            // samples. Measurements are read only once all channels have had the same frames;
            // otherwise linked values would mix channels of different lengths.
            for (int ch = 0; ch < c.channels; ++ch)
            {
                for (int i = 0; i < count; ++i)
                    channel[static_cast<std::size_t> (i)] = samples[(first + static_cast<std::size_t> (i)) * static_cast<std::size_t> (c.channels)
                                                                    + static_cast<std::size_t> (ch)];

                meter.process (ch, channel.data(), count);
            }

            // Types outside the mask are read too, which pins what the set reports for a disabled
            // type.
            for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
            {
                for (int ch = 0; ch < c.channels; ++ch)
                {
                    hash.add (meter.getMeasurement (ch, type));
                    hash.add (meter.getMeasurement (ch, type, true));
                }
            }

            hash.add (meter.getStatistic (0, LOUDNESS_TYPE_TRUE_PEAK_LINKED, 1));
        }

        // The range is computed once per run, before it is read and before the reset. This also
        // happens in the cases with the range switched off, so their value is pinned as well.
        meter.computeLRA();
        hash.add (meter.getLRA());
        // The hash is not restarted, so the second run's readings add to the first's and anything
        // a reset leaves behind can change the result.
        meter.reset();
    }

    return hash.value;
}

void PrintTo (const SetCase& c, std::ostream* out)
{
    *out << c.channels << " channels at " << c.rate << " Hz, " << c.seconds << " s in blocks of " << c.block << ", types " << c.types
         << (c.range ? ", range" : "") << (c.derived ? ", linked from channels" : "");
}

class LoudnessMeterSetReadings : public testing::TestWithParam<SetCase>
{
};

TEST_P (LoudnessMeterSetReadings, AreThoseOfStatesWithWindowsOfTheirOwn)
{
    const auto& c = GetParam();
    EXPECT_EQ (runSet (c), c.expected);
}

INSTANTIATE_TEST_SUITE_P (
    Configurations, LoudnessMeterSetReadings,
    testing::Values (SetCase { 2, 48000.0, 10.0, 4096, benchTypes, true, false, 5270751066632161101ull }, SetCase { 2, 48000.0, 1.0, 4096, benchTypes, true, false, 9183509623353613329ull },
                     SetCase { 2, 44100.0, 4.0, 4096, checkTypes, true, false, 18355784580767275337ull }, SetCase { 6, 96000.0, 3.5, 1024, 4095, true, false, 1939384942457853660ull },
                     SetCase { 2, 192000.0, 2.0, 512, 4095, false, true, 12210183545228034464ull }, SetCase { 1, 48000.0, 6.0, 480, 4095, false, false, 265632070669134353ull }));
} // namespace
