/*
 * Checks the DSP test suites themselves: they must pass on the real classes and fail, with the
 * right text, on classes that are wrong in one way. Each suite's check is a template over the
 * classes it tests, so a faulty class derives from the real one and hides the method it spoils,
 * without needing virtual functions. A table lists each fault with the expected message, and
 * expectCases runs the table through runSuiteCheck.
 */
#include "PluginTests/PluginTestRampCrossfade.h"
#include "PluginTests/PluginTestRunningStatistics.h"
#include "PluginTests/PluginTestWindowPool.h"

#include "SuiteFailure.h"

#include <gtest/gtest.h>

namespace
{
// Faulty stand-ins, each breaking one promise of the real class.
struct LatestIsMaximum : SlidingMaximum
{
    using SlidingMaximum::SlidingMaximum;
    // Right as long as the newest sample is also the largest in the window; the first smaller
    // sample after a peak gives it away.
    float getLatest (int channel) const noexcept { return getMaximum (channel); }
};

// Samples from before a reset stay in the window and can still win as the minimum afterwards.
struct UnresetMinimum : SlidingMinimum
{
    using SlidingMinimum::SlidingMinimum;
    void reset() noexcept {}
};

// A new length takes effect only at the next reset, so a shrink keeps the old samples meanwhile.
struct DeferredShrinkMaximum : SlidingMaximum
{
    using SlidingMaximum::SlidingMaximum;

    void setWindowLength (std::uint64_t length) { pending = length; }

    void reset()
    {
        // The stored length goes to the base class before its reset, so from then on the window
        // behaves as asked. pending starts at 0, so a reset without an earlier setWindowLength
        // passes 0 on.
        SlidingMaximum::setWindowLength (pending);
        SlidingMaximum::reset();
    }

    std::uint64_t pending = 0;
};

struct GrowBackMaximum : SlidingMaximum
{
    using SlidingMaximum::SlidingMaximum;

    // Lengthening refills the window from the stream, as if dropped samples came back.
    void setWindowLength (std::uint64_t length)
    {
        // Compared before the base class takes the new length; afterwards the two would be equal
        // and growth would go unseen.
        const auto grows = length > getWindowLength();
        SlidingMaximum::setWindowLength (length);

        if (grows)
            for (int c = 0; c < getNumChannels(); ++c)
                push (c, 2.0f, 1);
    }
};

// Ignores the restart, so the sum goes on with what it had gathered and drifts from one calculated
// directly.
struct UnrestartedSum : PluginRunningSum
{
    void restartWindow (std::uint64_t) {}
};

struct MisalignedPool : PluginWindowPool
{
    using PluginWindowPool::PluginWindowPool;
    // Moves the window on by one float, 4 bytes, which breaks an alignment coarser than that. Null
    // stays null, so a failed allocation is still seen as one.
    float* acquire (int channel) noexcept { auto* w = PluginWindowPool::acquire (channel); return w == nullptr ? w : w + 1; }
    // Undoes the shift, so the pool gets back the pointer it handed out.
    void release (int channel, float* w) noexcept { PluginWindowPool::release (channel, w - 1); }
};

// Asked for 5 windows, it sets up the base class with 4, so the check runs out one window early.
struct OneShortPool : PluginWindowPool
{
    OneShortPool (int newInterval, int newBlockSize, int newWindowCount, int channelCount)
        : PluginWindowPool (newInterval, newBlockSize, newWindowCount - 1, channelCount)
    {
    }
};

// Hands out the same window each time, so later blocks overwrite earlier windows.
struct SharedWindowPool : PluginWindowPool
{
    using PluginWindowPool::PluginWindowPool;

    float* acquire (int channel) noexcept
    {
        auto* w = PluginWindowPool::acquire (channel);
        // Given back at once, so the pool is free to hand out the same window on the next call.
        PluginWindowPool::release (channel, w);
        return w;
    }

    // Does nothing, because acquire has already returned the window; passing it on would release
    // it twice.
    void release (int, float*) noexcept {}
};

// The using line keeps the base class's other crossfade overload visible; without it, the one
// declared here would hide both. The same holds for the ramp classes below.
struct InvertedConstantRamp : PluginRampProcessor
{
    using PluginRampProcessor::crossfade;

    void crossfade (const float* s, const float* d, float* o, int n, float ratio) noexcept
    {
        // A ratio of 0.25 is passed on as 0.75, so the reported ratio is wrong as well as the
        // samples.
        PluginRampProcessor::crossfade (s, d, o, n, 1.0f - ratio);
    }
};

struct FlatConstantRamp : PluginRampProcessor
{
    using PluginRampProcessor::crossfade;

    // Reports the ratio but mixes half and half.
    void crossfade (const float* s, const float* d, float* o, int n, float ratio) noexcept
    {
        PluginRampProcessor::crossfade (s, d, o, n, 0.5f);
        // With a length of 0 this call writes no samples and only leaves the asked ratio as the
        // last one reported. It must come second, or the 0.5 would be reported.
        PluginRampProcessor::crossfade (s, d, o, 0, ratio);
    }
};

// Starts at the starting ratio instead of one step in.
struct LateRamp : PluginRampProcessor
{
    using PluginRampProcessor::crossfade;

    void crossfade (const float* s, const float* d, float* o, int n, Step step) noexcept
    {
        PluginRampProcessor::crossfade (s, d, o, n, step);

        // Runs from the end so that each sample is read before it is overwritten: a, b, c becomes
        // a, a, b, and the first is then set to the starting value.
        for (int i = n - 1; i > 0; --i)
            o[i] = o[i - 1];
        // A falling ramp starts at 1, a rising one at 0.
        if (n > 0)
            o[0] = step.perSample < 0.0f ? 1.0f : 0.0f;
    }
};

struct ShortRamp : PluginRampProcessor
{
    using PluginRampProcessor::crossfade;

    // Forgets where the ramp ended and reports a ratio of one half.
    void crossfade (const float* s, const float* d, float* o, int n, Step step) noexcept
    {
        PluginRampProcessor::crossfade (s, d, o, n, step);
        // Again a call of length 0: the samples follow the ramp to its end, and only the reported
        // ratio is off.
        PluginRampProcessor::crossfade (s, d, o, 0, 0.5f);
    }
};

struct Case
{
    const char* name;
    // A plain function pointer, so the lambdas in the tables may not capture; the faulty class is
    // named as a template argument instead.
    SuiteFailure (*run)();
    const char* message;
};

template <typename Check>
SuiteFailure failureOf (Check check)
{
    return runSuiteCheck (check);
}

void expectCases (const std::vector<Case>& cases)
{
    for (const auto& c : cases)
    {
        const auto failure = c.run();
        EXPECT_TRUE (failure.failed) << c.name;
        // A check stops at its first failure, so the text also pins which condition catches the
        // fault. Changing the order of the conditions in a suite can change the message expected
        // here.
        EXPECT_EQ (failure.what, c.message) << c.name;
    }
}
} // namespace

TEST (PluginTestDSPSuitesTest, TheCommonClassesPassEveryCheck)
{
    // The list needs one common pointer type, so the three run functions must keep the same
    // signature.
    for (auto* run : { &PluginTestRunningStatistics::run, &PluginTestWindowPool::run, &PluginTestRampCrossfade::run })
    {
        const auto failure = runSuiteCheck (run);
        EXPECT_FALSE (failure.failed) << failure.what;
    }
}

TEST (PluginTestDSPSuitesTest, RunningStatisticsFaultsAreReportedWithTheirText)
{
    using T = PluginTestRunningStatistics;
    // Each case replaces one of the three classes and keeps the other two real, so the message can
    // be traced to a single fault.
    expectCases ({
        { "latest sample lost", [] { return failureOf (&T::check<LatestIsMaximum, SlidingMinimum, PluginRunningSum>); },
          "expected running extremum to retain its latest sample" },
        { "reset keeps old samples", [] { return failureOf (&T::check<SlidingMaximum, UnresetMinimum, PluginRunningSum>); },
          "expected running extremum to match direct calculation" },
        { "shrinking keeps old samples", [] { return failureOf (&T::check<DeferredShrinkMaximum, SlidingMinimum, PluginRunningSum>); },
          "expected shrinking a running extremum to expire old samples" },
        { "growing brings values back", [] { return failureOf (&T::check<GrowBackMaximum, SlidingMinimum, PluginRunningSum>); },
          "expected growing a running extremum to preserve retained samples" },
        { "sum not restarted", [] { return failureOf (&T::check<SlidingMaximum, SlidingMinimum, UnrestartedSum>); },
          "expected running sum to match direct calculation" },
    });
}

TEST (PluginTestDSPSuitesTest, WindowPoolFaultsAreReportedWithTheirContext)
{
    using T = PluginTestWindowPool;
    // All three faults must show in the same setting, one channel with five windows, whose numbers
    // are part of the message. A change to the settings the suite tries before it would change
    // these texts.
    expectCases ({
        { "one window short", [] { return failureOf (&T::check<OneShortPool>); },
          "expected window allocation: interval=128, blockSize=1, windowCount=5, channelCount=1" },
        { "misaligned", [] { return failureOf (&T::check<MisalignedPool>); },
          "expected aligned window allocation: interval=128, blockSize=1, windowCount=5, channelCount=1" },
        { "windows shared", [] { return failureOf (&T::check<SharedWindowPool>); },
          "expected isolated window samples: interval=128, blockSize=1, windowCount=5, channelCount=1" },
    });
}

TEST (PluginTestDSPSuitesTest, RampCrossfadeFaultsAreReportedWithTheirText)
{
    using T = PluginTestRampCrossfade;
    // The late ramp still reports the right final ratio, as the base class has run the whole ramp
    // before the samples are shifted. Only the comparison of samples can catch it.
    expectCases ({
        { "constant ratio inverted", [] { return failureOf (&T::check<InvertedConstantRamp>); }, "expected constant crossfade ratio" },
        { "constant samples flat", [] { return failureOf (&T::check<FlatConstantRamp>); }, "expected constant crossfade samples" },
        { "ramp ends early", [] { return failureOf (&T::check<ShortRamp>); }, "expected crossfade to reach its target ratio" },
        { "ramp starts late", [] { return failureOf (&T::check<LateRamp>); }, "expected crossfade samples to follow the requested ramp" },
    });
}
