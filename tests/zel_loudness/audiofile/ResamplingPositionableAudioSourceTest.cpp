#include "audiofile/ResamplingPositionableAudioSource.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

juce::AudioBuffer<float> sine (int channels, int length, double frequency, double rate, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, amplitude * static_cast<float> (std::sin (2.0 * pi * frequency * i / rate + c)));
    return buffer;
}

// Pulls count output samples in blocks of blockSize.
juce::AudioBuffer<float> render (juce::PositionableAudioSource& source, int channels, int count, int blockSize)
{
    juce::AudioBuffer<float> out (channels, count);
    for (int start = 0; start < count; start += blockSize)
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, start, std::min (blockSize, count - start)));
    return out;
}

struct ToneFit
{
    double amplitude = 0.0;
    double residualRms = 0.0;
};

// The least-squares sine of frequency through x[from, to), and what is left beside it.
ToneFit fitTone (const float* x, int from, int to, double frequency, double rate)
{
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (int i = from; i < to; ++i)
    {
        const auto s = std::sin (2.0 * pi * frequency * i / rate), c = std::cos (2.0 * pi * frequency * i / rate);
        ss += s * s, cc += c * c, sc += s * c, xs += x[i] * s, xc += x[i] * c;
    }
    const auto det = ss * cc - sc * sc;
    const auto a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;

    double residual = 0;
    for (int i = from; i < to; ++i)
    {
        const auto e = x[i] - (a * std::sin (2.0 * pi * frequency * i / rate) + b * std::cos (2.0 * pi * frequency * i / rate));
        residual += e * e;
    }
    return { std::hypot (a, b), std::sqrt (residual / (to - from)) };
}

double toDb (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

// A source whose repositioning waits, inside the converter's lock, until the test lets it go.
class GatedSource : public juce::MemoryAudioSource
{
public:
    using juce::MemoryAudioSource::MemoryAudioSource;

    void setNextReadPosition (juce::int64 position) override
    {
        if (gateClosed.load())
        {
            entered.signal();
            release.wait();
        }
        juce::MemoryAudioSource::setNextReadPosition (position);
    }

    std::atomic<bool> gateClosed { false };
    juce::WaitableEvent entered, release;
};
} // namespace

TEST (ResamplingPositionableAudioSource, EqualRatesPassBlocksThroughUnchanged)
{
    auto signal = sine (2, 5000, 440.0, 48000.0, 0.5f);
    juce::MemoryAudioSource memory (signal, false);
    ResamplingPositionableAudioSource source (&memory, 2, 48000.0);
    source.prepareToPlay (512, 48000.0);

    juce::AudioBuffer<float> out (3, 5000);
    out.clear();
    for (int start = 0; start < 5000; start += 300)
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, start, std::min (300, 5000 - start)));

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ (out.getSample (c, i), signal.getSample (c, i));
    EXPECT_EQ (out.getMagnitude (2, 0, 5000), 0.0f);
    EXPECT_EQ (source.getTotalLength(), 5000);
    EXPECT_EQ (source.getNextReadPosition(), 5000);
    EXPECT_EQ (source.getInputSamplesNeeded (100), 100);
}

TEST (ResamplingPositionableAudioSource, RendersExactlyTheConvertedLengthThenSilence)
{
    struct Case
    {
        double sourceRate, outputRate;
        int length;
    };

    for (const auto& c : { Case { 44100.0, 48000.0, 44100 }, Case { 48000.0, 44100.0, 30001 },
                           Case { 96000.0, 48000.0, 20000 }, Case { 22050.0, 96000.0, 9999 } })
    {
        // A full-scale square wave: every output sample before the end is far from silence.
        juce::AudioBuffer<float> signal (1, c.length);
        for (int i = 0; i < c.length; ++i)
            signal.setSample (0, i, (i / 40) % 2 == 0 ? 0.8f : -0.8f);

        juce::MemoryAudioSource memory (signal, false);
        ResamplingPositionableAudioSource source (&memory, 1, c.sourceRate);
        source.prepareToPlay (512, c.outputRate);

        const auto total = std::llround (c.length * c.outputRate / c.sourceRate);
        EXPECT_EQ (source.getTotalLength(), total);

        const auto out = render (source, 1, static_cast<int> (total) + 3000, 512);
        const auto* x = out.getReadPointer (0);
        int silentBeforeEnd = 0;
        for (int i = 0; i < total; ++i)
            silentBeforeEnd += x[i] == 0.0f ? 1 : 0;

        EXPECT_LT (silentBeforeEnd, 5) << c.sourceRate << " -> " << c.outputRate;
        EXPECT_NE (x[total - 1], 0.0f);
        EXPECT_EQ (out.getMagnitude (0, static_cast<int> (total), 3000), 0.0f);
        EXPECT_EQ (source.getNextReadPosition(), total + 3000);
    }
}

TEST (ResamplingPositionableAudioSource, ImpulseLandsOnItsRoundedOutputPositionAfterASeek)
{
    // 147 source samples are exactly 160 output samples, so both seeks are exact.
    for (const juce::int64 seek : { juce::int64 { 0 }, juce::int64 { 147 * 20 } })
    {
        juce::AudioBuffer<float> signal (1, 40000);
        signal.clear();
        signal.setSample (0, 10000, 1.0f);

        juce::MemoryAudioSource memory (signal, false);
        ResamplingPositionableAudioSource source (&memory, 1, 44100.0);
        source.prepareToPlay (256, 48000.0);
        source.seekToInputPosition (seek);

        const auto start = source.getNextReadPosition();
        EXPECT_EQ (start, seek * 160 / 147);

        const auto out = render (source, 1, 20000, 256);
        const auto* x = out.getReadPointer (0);
        const auto peak = std::max_element (x, x + 20000, [] (float a, float b) { return std::abs (a) < std::abs (b); }) - x;

        EXPECT_EQ (start + peak, std::lround (10000 * 48000.0 / 44100.0)) << "seek " << seek;
    }
}

TEST (ResamplingPositionableAudioSource, KeepsTheToneLevelAndLeavesNoAliases)
{
    struct Case
    {
        double sourceRate, outputRate, frequency;
    };

    for (const auto& c : { Case { 44100.0, 48000.0, 1000.0 }, Case { 48000.0, 44100.0, 1000.0 },
                           Case { 96000.0, 44100.0, 1000.0 }, Case { 32000.0, 96000.0, 1000.0 } })
    {
        const auto length = static_cast<int> (c.sourceRate * 1.5);
        auto signal = sine (1, length, c.frequency, c.sourceRate, 0.5f);
        juce::MemoryAudioSource memory (signal, false);
        ResamplingPositionableAudioSource source (&memory, 1, c.sourceRate);
        source.prepareToPlay (480, c.outputRate);

        const auto count = static_cast<int> (c.outputRate * 1.2);
        const auto out = render (source, 1, count, 480);

        // Away from the start, where the converter's filter settles on the step into the tone.
        const auto fit = fitTone (out.getReadPointer (0), static_cast<int> (c.outputRate * 0.2), count, c.frequency,
                                  c.outputRate);

        EXPECT_NEAR (toDb (fit.amplitude / 0.5), 0.0, 0.01) << c.sourceRate << " -> " << c.outputRate;
        EXPECT_LT (toDb (fit.residualRms / (0.5 / std::sqrt (2.0))), -120.0) << c.sourceRate << " -> " << c.outputRate;
    }
}

TEST (ResamplingPositionableAudioSource, ChannelsStayInStepWithAMonoRender)
{
    auto mono = sine (1, 30000, 997.0, 44100.0, 0.5f);
    juce::AudioBuffer<float> three (3, 30000);
    for (int c = 0; c < 3; ++c)
        three.copyFrom (c, 0, mono, 0, 0, 30000);

    juce::MemoryAudioSource monoMemory (mono, false), threeMemory (three, false);
    ResamplingPositionableAudioSource monoSource (&monoMemory, 1, 44100.0), threeSource (&threeMemory, 3, 44100.0);
    monoSource.prepareToPlay (333, 48000.0);
    threeSource.prepareToPlay (333, 48000.0);

    const auto expected = render (monoSource, 1, 30000, 333);
    const auto actual = render (threeSource, 3, 30000, 333);

    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 30000; ++i)
            ASSERT_EQ (actual.getSample (c, i), expected.getSample (0, i)) << "channel " << c << " sample " << i;
}

TEST (ResamplingPositionableAudioSource, ToneAboveTheOutputNyquistIsRemoved)
{
    auto signal = sine (1, 96000, 30000.0, 96000.0, 0.5f);
    juce::MemoryAudioSource memory (signal, false);
    ResamplingPositionableAudioSource source (&memory, 1, 96000.0);
    source.prepareToPlay (512, 44100.0);

    const auto out = render (source, 1, 40000, 512);
    EXPECT_LT (toDb (out.getRMSLevel (0, 10000, 30000) / (0.5 / std::sqrt (2.0))), -120.0);
}

TEST (ResamplingPositionableAudioSource, SourceBlocksCoverAtLeast2048SourceSamples)
{
    struct Case
    {
        int samplesPerBlock;
        double sourceRate, outputRate;
        int expected;
    };

    for (const auto& c : { Case { 512, 96000.0, 48000.0, 4096 }, Case { 512, 44100.0, 48000.0, 2048 },
                           Case { 8192, 48000.0, 44100.0, 8917 }, Case { 4096, 48000.0, 48000.0, 4096 },
                           Case { 100, 48000.0, 48000.0, 2048 } })
    {
        juce::AudioBuffer<float> signal (1, 10);
        juce::MemoryAudioSource memory (signal, false);
        ResamplingPositionableAudioSource source (&memory, 1, c.sourceRate);
        source.prepareToPlay (c.samplesPerBlock, c.outputRate);
        EXPECT_EQ (source.getSourceBlockSize(), c.expected) << c.samplesPerBlock << " at " << c.outputRate;
    }
}

TEST (ResamplingPositionableAudioSource, PositionsClampAndConvert)
{
    juce::AudioBuffer<float> signal (1, 44100);
    signal.clear();
    juce::MemoryAudioSource memory (signal, false);
    ResamplingPositionableAudioSource source (&memory, 0, 44100.0);

    // Before preparation there is no output rate: positions are source positions.
    EXPECT_EQ (source.toOutputSamples (1000), 1000);

    source.prepareToPlay (512, 48000.0);
    memory.setNextReadPosition (777);
    source.setNextReadPosition (-5);
    EXPECT_EQ (source.getNextReadPosition(), 0);
    EXPECT_EQ (memory.getNextReadPosition(), 0);

    source.setNextReadPosition (48000);
    EXPECT_EQ (memory.getNextReadPosition(), 44100);
    EXPECT_EQ (source.toOutputSamples (3), 3); // 3.265... rounds to 3
    EXPECT_EQ (source.toSourceSamples (48000), 44100);

    source.seekToInputPosition (-3);
    EXPECT_EQ (source.getNextReadPosition(), 0);
    EXPECT_EQ (source.getInputSamplesNeeded (0), 0);
    EXPECT_GT (source.getInputSamplesNeeded (1000), 1000 * 44100 / 48000);

    source.setLooping (true);
    EXPECT_TRUE (source.isLooping());
    EXPECT_TRUE (memory.isLooping());
}

TEST (ResamplingPositionableAudioSource, UnpreparedBlocksAreSilentAndStillAdvance)
{
    auto signal = sine (1, 4000, 440.0, 44100.0, 0.5f);
    juce::MemoryAudioSource memory (signal, false);
    ResamplingPositionableAudioSource source (&memory, 1, 44100.0);

    juce::AudioBuffer<float> out (1, 256);
    out.applyGain (0.0f);
    out.setSample (0, 10, 1.0f);
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 256));

    EXPECT_EQ (out.getMagnitude (0, 0, 256), 0.0f);
    EXPECT_EQ (source.getNextReadPosition(), 256);

    source.prepareToPlay (256, 48000.0);
    source.releaseResources();
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 256));
    EXPECT_EQ (source.getNextReadPosition(), 512);
}

TEST (ResamplingPositionableAudioSource, BlockDuringARepositionIsSilentInsteadOfWaiting)
{
    auto signal = sine (1, 48000, 440.0, 44100.0, 0.5f);
    GatedSource memory (signal, false);
    ResamplingPositionableAudioSource source (&memory, 1, 44100.0);
    source.prepareToPlay (256, 48000.0);
    render (source, 1, 4096, 256);

    memory.gateClosed = true;
    std::thread repositioning ([&] { source.setNextReadPosition (1000); });
    memory.entered.wait();

    juce::AudioBuffer<float> out (1, 256);
    for (int i = 0; i < 256; ++i)
        out.setSample (0, i, 1.0f);
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 256));
    EXPECT_EQ (out.getMagnitude (0, 0, 256), 0.0f);

    memory.gateClosed = false;
    memory.release.signal();
    repositioning.join();

    // The skipped block did not move the position the reposition set.
    EXPECT_EQ (source.getNextReadPosition(), 1000);
}

TEST (ResamplingPositionableAudioSource, RenderingAndSeekingAllocateNothingOncePrepared)
{
    auto signal = sine (2, 100000, 440.0, 44100.0, 0.5f);
    juce::MemoryAudioSource memory (signal, false);
    ResamplingPositionableAudioSource source (&memory, 2, 44100.0);
    source.prepareToPlay (512, 48000.0);

    juce::AudioBuffer<float> out (2, 512);
    ScopedAllocationCounter allocations;

    for (int block = 0; block < 200; ++block)
    {
        if (block % 40 == 0)
            source.setNextReadPosition (block * 100);
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 1 + (block * 37) % 512));
    }

    EXPECT_EQ (allocations.count(), 0u);
}
