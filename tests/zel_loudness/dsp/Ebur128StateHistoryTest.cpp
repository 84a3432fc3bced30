// Ebur128State's windows and block histories: the window queries with and without histories and
// over the ring, window sums left out or unfed, history limits, blocks pooled across states, the
// short-term blocks and the range they give, and the gating sums of mono states against a state of
// their channels.

#include "Ebur128StateTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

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
