// Measurement of generated WAV and FLAC files, and every way a measurement fails.
#include "filecheck/LoudnessFileCheck.h"

#include "FileCheckTestAudio.h"
#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace LoudnessFileCheck;

namespace
{
// Measures generated audio files with measure() and checks the returned state, values, format
// fields and message. The tests write their input below one scratch folder, then compare results
// with levels computed from the samples, with known loudness rules or with exact failure texts.
// Two kinds of missing number are kept apart: minus infinity is the level of silence, while NaN
// means that no value is available. The last test drives the progress callback, whose return value
// decides whether a measurement goes on.
constexpr double rate = 48000.0;

// GoogleTest builds a new fixture object for each test, so tests share no fixture state and can
// run in any order.
class FileCheckMeasure : public ::testing::Test
{
protected:
    juce::File file (const juce::String& name) const { return scratch.file (name); }

    // Seconds become whole frames at the shared rate, so 2.0 gives 96000. A failed write is
    // recorded with EXPECT because ASSERT cannot be used in a function that returns a value; the
    // file is returned either way.
    juce::File writeSine (const juce::String& name, int channels, double seconds, float amplitude,
                          const juce::AudioChannelSet& layout = {}, unsigned mask = ~0u, int bits = 32)
    {
        const auto f = file (name);
        const auto audio = FileCheckTestAudio::sine (channels, (int) (seconds * rate), rate, amplitude, 997.0, mask);
        EXPECT_TRUE (FileCheckTestAudio::write (f, audio, rate, layout, bits));
        return f;
    }

    const ScopedTempFolder scratch { "zel-file-check" };
};

// NaN compares unequal even to itself, so the values need isnan rather than an equality check.
bool allNaN (const Result& result)
{
    for (const auto v : result.values)
        if (! std::isnan (v))
            return false;
    return true;
}
} // namespace

TEST_F (FileCheckMeasure, SilenceMeasuresMinusInfinityAndNoLoudness)
{
    for (const auto* name : { "silence.wav", "silence.flac" })
    {
        const auto f = file (name);
        juce::AudioBuffer<float> audio (2, (int) (5 * rate));
        // A new AudioBuffer has undefined contents, so it is silent only after this call.
        audio.clear();
        // FLAC stores integer samples, hence 16 bits there and 32 for the WAV.
        ASSERT_TRUE (FileCheckTestAudio::write (f, audio, rate, {}, juce::String (name).endsWith ("flac") ? 16 : 32));

        const auto result = measure (f);
        ASSERT_EQ (result.state, ScanState::Complete) << name << result.message;
        EXPECT_EQ (result.value (Metric::Rms), -std::numeric_limits<double>::infinity()) << name;
        EXPECT_EQ (result.value (Metric::SamplePeak), -std::numeric_limits<double>::infinity()) << name;
        EXPECT_EQ (result.value (Metric::TruePeak), -std::numeric_limits<double>::infinity()) << name;
        // With no block above the loudness gate there is nothing to average, so loudness is NaN,
        // not minus infinity like the levels above.
        EXPECT_TRUE (std::isnan (result.value (Metric::Integrated))) << name;
        EXPECT_TRUE (std::isnan (result.value (Metric::Lra))) << name;
        EXPECT_EQ (result.frames, (juce::int64) (5 * rate));
        EXPECT_EQ (result.sampleRate, rate);
        EXPECT_EQ (result.channels, 2);
        EXPECT_EQ (result.layout, "Stereo");
        EXPECT_TRUE (result.message.isEmpty());
    }
}

TEST_F (FileCheckMeasure, SineRmsAndPeakMatchTheSamples)
{
    const auto f = file ("sine.wav");
    auto audio = FileCheckTestAudio::sine (2, (int) (4 * rate), rate, 0.9f);
    // Unequal channels show how each value combines them: the peak comes from the louder channel,
    // 0.9, while RMS averages the power of both, (0.405 + 0.0253) / 2 = 0.215, or about -6.7 dB.
    audio.applyGain (1, 0, audio.getNumSamples(), 0.25f);
    ASSERT_TRUE (FileCheckTestAudio::write (f, audio, rate));

    double sum = 0.0, peak = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto x = (double) audio.getSample (c, i);
            sum += x * x;
            peak = std::max (peak, std::abs (x));
        }

    const auto result = measure (f);
    ASSERT_EQ (result.state, ScanState::Complete) << result.message;
    // The sum runs over both channels, so it is divided by channels times frames. There is no 3 dB
    // sine correction.
    EXPECT_NEAR (result.value (Metric::Rms), 10.0 * std::log10 (sum / (2.0 * audio.getNumSamples())), 1e-9);
    // Exact equality holds only while the samples survive the file unchanged and the peak is
    // converted by the same formula.
    EXPECT_EQ (result.value (Metric::SamplePeak), 20.0 * std::log10 (peak));
    EXPECT_GE (result.value (Metric::TruePeak), result.value (Metric::SamplePeak));
    EXPECT_LT (result.value (Metric::TruePeak), result.value (Metric::SamplePeak) + 0.5);
    EXPECT_TRUE (std::isfinite (result.value (Metric::Integrated)));
    EXPECT_TRUE (std::isfinite (result.value (Metric::Lra)));
    // A steady tone has almost no spread between its short-term loudness values.
    EXPECT_NEAR (result.value (Metric::Lra), 0.0, 0.5);
}

TEST_F (FileCheckMeasure, LoudnessRangeNeedsThreeSeconds)
{
    // Integrated loudness is built from 400 ms blocks, but loudness range from 3 s windows, so two
    // seconds yield only the first.
    const auto result = measure (writeSine ("two-seconds.wav", 1, 2.0, 0.5f));
    ASSERT_EQ (result.state, ScanState::Complete) << result.message;
    EXPECT_TRUE (std::isfinite (result.value (Metric::Integrated)));
    EXPECT_TRUE (std::isnan (result.value (Metric::Lra)));

    // At 0.3 s not even one 400 ms block fits, yet the measurement completes and the sample peak,
    // which needs no window, is still there.
    const auto tooShort = measure (writeSine ("short.wav", 1, 0.3, 0.5f));
    ASSERT_EQ (tooShort.state, ScanState::Complete);
    EXPECT_TRUE (std::isnan (tooShort.value (Metric::Integrated)));
    EXPECT_TRUE (std::isfinite (tooShort.value (Metric::SamplePeak)));
}

TEST_F (FileCheckMeasure, SurroundChannelsWeighMore)
{
    const auto surround = juce::AudioChannelSet::create5point1();
    const auto ls = surround.getChannelIndexForType (juce::AudioChannelSet::leftSurround);
    // The index is -1 when the layout lacks the channel, and shifting by a negative count below
    // would be undefined.
    ASSERT_GE (ls, 0);

    // Both files carry the same tone in a single channel, the first of two here and left surround
    // of six next, so loudness can differ only by the channel weight.
    const auto front = measure (writeSine ("front.wav", 2, 5.0, 0.3f, {}, 1u));
    const auto side = measure (writeSine ("surround.wav", 6, 5.0, 0.3f, surround, 1u << ls));
    ASSERT_EQ (front.state, ScanState::Complete) << front.message;
    ASSERT_EQ (side.state, ScanState::Complete) << side.message;
    EXPECT_EQ (side.layout, surround.getDescription());
    // Surround channels weigh 1.41 in the loudness sum, which is about 1.49 dB.
    EXPECT_NEAR (side.value (Metric::Integrated) - front.value (Metric::Integrated), 10.0 * std::log10 (1.41), 0.05);
    // Whole-file RMS is unweighted: the same signal over three times the channels.
    EXPECT_NEAR (front.value (Metric::Rms) - side.value (Metric::Rms), 10.0 * std::log10 (3.0), 1e-6);
}

TEST_F (FileCheckMeasure, LfeOnlyHasNoIntegratedLoudness)
{
    juce::AudioChannelSet lfe;
    lfe.addChannel (juce::AudioChannelSet::LFE);
    // The loudness sum leaves the LFE channel out, so nothing remains to gate; RMS and true peak
    // still count it.
    const auto result = measure (writeSine ("lfe.wav", 1, 4.0, 0.5f, lfe, ~0u, 24));
    ASSERT_EQ (result.state, ScanState::Complete) << result.message;
    EXPECT_TRUE (std::isnan (result.value (Metric::Integrated)));
    EXPECT_TRUE (std::isnan (result.value (Metric::Lra)));
    EXPECT_TRUE (std::isfinite (result.value (Metric::Rms)));
    EXPECT_TRUE (std::isfinite (result.value (Metric::TruePeak)));
}

TEST_F (FileCheckMeasure, FailuresKeepEveryValueUnavailable)
{
    const auto good = writeSine ("good.wav", 2, 3.0, 0.5f);
    const auto goodFlac = writeSine ("good.flac", 2, 3.0, 0.5f, {}, ~0u, 16);

    const auto truncatedWav = writeSine ("cut.wav", 2, 3.0, 0.5f);
    // The cut keeps the header at the front of the file, so it opens normally and fails only once
    // the samples run out.
    ASSERT_TRUE (FileCheckTestAudio::truncate (truncatedWav, truncatedWav.getSize() / 2));
    const auto truncatedFlac = writeSine ("cut.flac", 2, 3.0, 0.5f, {}, ~0u, 16);
    ASSERT_TRUE (FileCheckTestAudio::truncate (truncatedFlac, truncatedFlac.getSize() / 2));

    const auto nonFinite = file ("nan.wav");
    {
        auto audio = FileCheckTestAudio::sine (2, (int) rate, rate, 0.5f);
        // Frame 5000 of the second channel lies past the first 4096-frame block, so a check of
        // only the first block or channel would miss it.
        audio.setSample (1, 5000, std::numeric_limits<float>::quiet_NaN());
        ASSERT_TRUE (FileCheckTestAudio::write (nonFinite, audio, rate));
    }
    const auto infinite = file ("inf.wav");
    {
        auto audio = FileCheckTestAudio::sine (1, (int) rate, rate, 0.5f);
        audio.setSample (0, 100, std::numeric_limits<float>::infinity());
        ASSERT_TRUE (FileCheckTestAudio::write (infinite, audio, rate));
    }

    const auto damaged = file ("damaged.wav");
    ASSERT_TRUE (damaged.replaceWithText ("RIFF not really a wave file"));
    const auto text = file ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("hello"));
    const auto mp3 = file ("song.mp3");
    // The content is a valid WAV, so the rejection must come from the file name. The AIFF copy
    // does the same with an upper-case extension.
    ASSERT_TRUE (good.copyFileTo (mp3));
    const auto aiff = file ("song.AIFF");
    ASSERT_TRUE (good.copyFileTo (aiff));

    const auto empty = file ("empty.wav");
    ASSERT_TRUE (FileCheckTestAudio::write (empty, juce::AudioBuffer<float> (2, 0), rate));

    // The two rates sit 1 Hz outside the accepted range; RateLimitsAreInclusive covers the limits
    // themselves.
    const auto writeRate = [this] (const char* name, double r)
    {
        const auto f = file (name);
        EXPECT_TRUE (FileCheckTestAudio::write (f, FileCheckTestAudio::sine (1, 1000, r, 0.5f), r));
        return f;
    };
    const auto rateLow = writeRate ("7999.wav", 7999.0);
    const auto rateHigh = writeRate ("384001.wav", 384001.0);

    const char* const unsupported = "Supported files: WAV and FLAC.";
    const char* const unreadable = "Could not read the audio file.";
    const char* const decoding = "Audio decoding failed; partial measurements were discarded.";
    const char* const badRate = "Empty audio or unsupported sample rate (8-384 kHz).";

    const std::pair<juce::File, const char*> cases[] {
        { mp3, unsupported },
        { aiff, unsupported },
        { text, unsupported },
        { file ("missing.wav"), unreadable },
        { damaged, unreadable },
        { truncatedWav, decoding },
        { truncatedFlac, decoding },
        { nonFinite, "Audio contains a non-finite sample." },
        { infinite, "Audio contains a non-finite sample." },
        { empty, badRate },
        { rateLow, badRate },
        { rateHigh, badRate },
    };

    // EXPECT instead of ASSERT lets the remaining cases run after a mismatch, and the file name
    // tells which one failed.
    for (const auto& [f, message] : cases)
    {
        const auto result = measure (f);
        EXPECT_EQ (result.state, ScanState::Failed) << f.getFileName();
        EXPECT_EQ (result.message, message) << f.getFileName();
        EXPECT_TRUE (allNaN (result)) << f.getFileName();
        EXPECT_EQ (result.file, f);
    }

    // The complete originals of the truncated files measure fine, so the failure is the cut.
    EXPECT_EQ (measure (good).state, ScanState::Complete);
    // The second measurement runs only if the check fails, since GoogleTest evaluates the streamed
    // message only then.
    EXPECT_EQ (measure (goodFlac).state, ScanState::Complete) << measure (goodFlac).message;

    // A truncated file still reports the format its header declares.
    const auto cut = measure (truncatedWav);
    // 144000 frames are reported although only half of the file is left.
    EXPECT_EQ (cut.frames, (juce::int64) (3 * rate));
    EXPECT_EQ (cut.channels, 2);
}

TEST_F (FileCheckMeasure, RateLimitsAreInclusive)
{
    for (const auto r : { 8000.0, 384000.0 })
    {
        const auto f = file (juce::String (r) + ".wav");
        // One second of audio at each rate, so the frame count equals the rate.
        ASSERT_TRUE (FileCheckTestAudio::write (f, FileCheckTestAudio::sine (1, (int) r, r, 0.5f, 440.0), r));
        const auto result = measure (f);
        EXPECT_EQ (result.state, ScanState::Complete) << r << " " << result.message;
        EXPECT_EQ (result.sampleRate, r);
    }
}

TEST_F (FileCheckMeasure, ProgressAndCancellation)
{
    const auto f = writeSine ("progress.wav", 2, 1.0, 0.5f);

    std::vector<double> reports;
    const auto complete = measure (f, [&] (double v) { reports.push_back (v); return true; });
    ASSERT_EQ (complete.state, ScanState::Complete);
    // 48000 frames: blocks at 0, 4096, ... 45056, then the final 1.
    ASSERT_EQ (reports.size(), 1u + 12u + 1u);
    EXPECT_EQ (reports.front(), 0.0);
    // Index 0 is the opening report and index 1 the block at frame 0, so index 2 is the block at
    // 4096.
    EXPECT_EQ (reports[2], 4096.0 / 48000.0);
    EXPECT_EQ (reports.back(), 1.0);

    // The stops hit the opening report, the block at frame 8192 and the closing 1.0; even that
    // last one still cancels and discards the values.
    for (const size_t stopAt : { size_t (0), size_t (3), size_t (13) })
    {
        size_t calls = 0;
        const auto result = measure (f, [&] (double) { return calls++ != stopAt; });
        EXPECT_EQ (result.state, ScanState::Cancelled) << stopAt;
        EXPECT_EQ (result.message, "Cancelled") << stopAt;
        EXPECT_TRUE (allNaN (result)) << stopAt;
        // The callback must not be called again once it has returned false.
        EXPECT_EQ (calls, stopAt + 1);
    }
}
