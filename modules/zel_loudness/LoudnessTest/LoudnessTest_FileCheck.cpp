/*
 * Builds audio with known content, runs the file check on it and compares the measurements,
 * verdicts and reports with values worked out independently. startLoudnessMeterTests queues the
 * suite, and each queued test runs on a LoudnessTest of its own. A measuring test fills a buffer,
 * passes it to writeFileCheckFixture, hands the closed file to Check::measure and, where a verdict
 * matters, gives the result to Check::summarize. The wrappers in Check look up fileCheckCalls on
 * each call, so the same expectations can run against replacement functions.
 */
#include "LoudnessTest/LoudnessTest.h"

#include "PluginTests/PluginTests.h"
#include "dsp/LoudnessConversions.h"
#include "engine/LoudnessGainStage.h"

#include <algorithm>
#include <cmath>
#include <memory>

// The file-check suites of "LoudnessMeter": the finished-file check end to end on files the tests
// write themselves. Each fixture file is a juce::TemporaryFile local, so that it goes on every way
// out of a test, a failed expectation included.

namespace Check
{
using namespace LoudnessFileCheck;

constexpr auto Integrated = Metric::Integrated;
constexpr auto Rms = Metric::Rms;
constexpr auto Lra = Metric::Lra;
constexpr auto SamplePeak = Metric::SamplePeak;
constexpr auto TruePeak = Metric::TruePeak;

// The calls a test program may replace on its own thread (LoudnessTest::fileCheckCalls); the
// file check's own otherwise.
std::vector<Profile> loadProfiles()
{
    // Qualified lookup finds a function declared in Check itself before those the using directive
    // brings in. Check::loadProfiles therefore means this wrapper, while names without a wrapper,
    // such as Check::html and Check::json, go straight to LoudnessFileCheck.
    const auto& calls = LoudnessTest::fileCheckCalls();
    // The full qualification is needed: a plain loadProfiles() here would find this wrapper again
    // and recurse without end.
    return calls.loadProfiles ? calls.loadProfiles() : LoudnessFileCheck::loadProfiles();
}

bool customProfile (const CustomLimits& limits, Profile& out)
{
    const auto& calls = LoudnessTest::fileCheckCalls();
    return calls.customProfile ? calls.customProfile (limits, out) : LoudnessFileCheck::customProfile (limits, out);
}

Result measure (const juce::File& file, const ProgressCallback& progress = {})
{
    const auto& calls = LoudnessTest::fileCheckCalls();
    // Progress is passed on to either implementation, so a replacement has to honour a callback
    // that answers false as well, or the cancellation checks fail.
    return calls.measure ? calls.measure (file, progress) : LoudnessFileCheck::measure (file, progress);
}

Status summarize (const Result& result, const Profile& profile)
{
    const auto& calls = LoudnessTest::fileCheckCalls();
    // The fallback is a member of Result, so a replacement takes the result as its first argument
    // instead.
    return calls.summarize ? calls.summarize (result, profile) : result.summarize (profile);
}
} // namespace Check

namespace
{
constexpr double twoPi = 6.283185307179586;

// 0.1 x sin at 997 Hz and 48000 Hz in one channel: the tone of the layout and failure tests.
void writeTestTone (float* out, int frames)
{
    // The phase is computed from the index rather than accumulated, so rounding does not build up
    // over the length of the tone. The peak level is 20 x log10(0.1) = -20 dBFS.
    for (int i = 0; i < frames; ++i)
        out[i] = static_cast<float> (0.1 * std::sin (i * (twoPi * 997.0) / 48000.0));
}
} // namespace

LoudnessTest::FileCheckCalls& LoudnessTest::fileCheckCalls()
{
    // One instance per thread, with no replacements set at first. The caller gets a reference, so
    // what it installs stays in force on that thread until it is changed again, and tests running
    // on another thread do not see it.
    thread_local FileCheckCalls calls;
    return calls;
}

//==================================================================================================
// Suite 2

void LoudnessTest::startLoudnessMeterTests (PluginTests* tests)
{
    // Each lambda constructs its own LoudnessTest, so no member state passes from one test to the
    // next. The suite number appears both in the name and in the constructor, and the two have to
    // stay equal.
    tests->queueTest (suiteName (2), "FileCheckProfileTest", [] { LoudnessTest (2).runFileCheckProfileTest(); }, true);
    tests->queueTest (suiteName (2), "FileCheckMeasurementTest", [] { LoudnessTest (2).runFileCheckMeasurementTest(); }, true);
    tests->queueTest (suiteName (2), "FileCheckReferenceTest", [] { LoudnessTest (2).runFileCheckReferenceTest(); }, true);
    tests->queueTest (suiteName (2), "FileCheckLayoutTest", [] { LoudnessTest (2).runFileCheckLayoutTest(); }, true);
    tests->queueTest (suiteName (2), "FileCheckFailureTest", [] { LoudnessTest (2).runFileCheckFailureTest(); }, true);
    tests->queueTest (suiteName (2), "LoudnessChannelLayoutTest", [] { LoudnessTest (2).runLoudnessChannelLayoutTest(); }, true);
    tests->queueTest (suiteName (2), "LoudnessMeterTest", [] { LoudnessTest (2).runLoudnessMeterTest(); }, true);
}

//==================================================================================================
// Fixture files and profiles

bool LoudnessTest::writeFileCheckFixture (const juce::File& file, const juce::AudioBuffer<float>& samples, int sampleRate,
                                          bool flac, const juce::AudioChannelSet& layout)
{
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flacFormat;
    // The cast gives both branches the common base type; WavAudioFormat and FlacAudioFormat do not
    // convert to each other, so the conditional would not compile without it. Both objects live
    // until the function returns, which keeps the reference valid.
    juce::AudioFormat& format = flac ? static_cast<juce::AudioFormat&> (flacFormat) : wav;

    // An empty layout stands for "use the default for this channel count", for example stereo for
    // two channels. A layout that is given must have as many channels as the buffer.
    const auto channelSet = layout.size() > 0 ? layout : juce::AudioChannelSet::canonicalChannelSet (samples.getNumChannels());
    // A count beyond the canonical sets has no default layout: only its channel count is written.
    const auto discrete = channelSet.size() == 0 ? juce::AudioChannelSet::discreteChannels (samples.getNumChannels())
                                                 : channelSet;

    // The stream appends to an existing file: callers pass a fresh one.
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream (32768).release());

    if (stream == nullptr)
        return false;

    // The writer takes over the stream only if it is created. The raw pointer is therefore passed
    // while the unique_ptr still owns the stream, so that the failure return below deletes it
    // exactly once.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), static_cast<double> (sampleRate), discrete, 24, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    // The result is worked out before the writer is destroyed, and it is the destructor that
    // completes the header and closes the file. The file can be measured once this function has
    // returned, not earlier.
    return writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}

LoudnessFileCheck::Profile LoudnessTest::getFileCheckProfile (const juce::String& id)
{
    const auto profiles = Check::loadProfiles();
    const auto profile = std::find_if (profiles.begin(), profiles.end(), [&id] (const auto& p) { return p.id == id; });
    LOUDNESS_TEST_EXPECT (profile != profiles.end());
    // Returned by value, because the list it was found in ends with this function.
    return *profile;
}

// A debugging aid that stays silent on failure: if the file or the writer cannot be made, it
// returns without failing the test.
void LoudnessTest::writeDebugWav (const char* label, const juce::AudioBuffer<float>& buffer)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (label) + ".wav");
    // An output stream on an existing file appends to it, so a file left by an earlier run has to
    // go first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream (16384).release());

    if (stream == nullptr)
        return;

    juce::WavAudioFormat wav;
    // With 32 bits the WAV writer stores floating-point samples, so values beyond full scale
    // survive and can be seen in the file. The rate is the engine's own, not one belonging to the
    // buffer.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        stream.get(), static_cast<double> (getLoudness().getSampleRate()), static_cast<unsigned int> (buffer.getNumChannels()),
        32, {}, 0));

    if (writer == nullptr)
        return;

    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

//==================================================================================================
// Profiles

void LoudnessTest::runFileCheckProfileTest()
{
    const auto acx = getFileCheckProfile ("acx-chapter");
    // Also shows that findLimit tests false for a metric the profile has no limit for, which the
    // later tests rely on.
    LOUDNESS_TEST_EXPECT (acx.findLimit(Check::Rms) && acx.findLimit(Check::SamplePeak) && !acx.findLimit(Check::Integrated));
    LOUDNESS_TEST_EXPECT (getFileCheckProfile("measure-only").limits.empty());

    // Each record sets only the fields its name gives; the others stay empty.
    const auto limits = [] (auto&& set)
    {
        Check::CustomLimits fields;
        set (fields);
        return fields;
    };
    const auto every = limits ([] (auto& f) { f.loudnessMetric = Check::Rms; f.minimum = "-23"; f.maximum = "-18"; f.truePeakMaximum = "-1"; f.samplePeakMaximum = "-3"; f.lraMaximum = "8"; });
    const auto minimumAboveMaximum = limits ([] (auto& f) { f.minimum = "-18"; f.maximum = "-23"; });
    const auto trailingLetters = limits ([] (auto& f) { f.minimum = "-23junk"; });
    const auto notFinite = limits ([] (auto& f) { f.minimum = "nan"; });
    const auto negativeLra = limits ([] (auto& f) { f.lraMaximum = "-1"; });
    const auto hexadecimal = limits ([] (auto& f) { f.minimum = "0x10"; });
    const auto decimalComma = limits ([] (auto& f) { f.minimum = "-23,5"; });
    const auto spaced = limits ([] (auto& f) { f.minimum = " -23.5 "; f.maximum = "-18"; });

    // One profile object takes the output of all the calls below. Its contents are looked at only
    // straight after a call that succeeded, so the test asks nothing of what a refused call leaves
    // in it.
    Check::Profile custom;
    LOUDNESS_TEST_EXPECT (Check::customProfile(every, custom));
    LOUDNESS_TEST_EXPECT (!Check::customProfile(minimumAboveMaximum, custom));
    LOUDNESS_TEST_EXPECT (!Check::customProfile(trailingLetters, custom));
    // The texts "nan" and "0x10" are ones a general number parser such as strtod would accept, so
    // these cases pin down a stricter syntax than that.
    LOUDNESS_TEST_EXPECT (!Check::customProfile(notFinite, custom));
    LOUDNESS_TEST_EXPECT (!Check::customProfile(negativeLra, custom));
    LOUDNESS_TEST_EXPECT (!Check::customProfile(hexadecimal, custom));
    // A decimal comma has to be refused as a whole. Reading "-23,5" up to the comma would quietly
    // give a limit of -23.
    LOUDNESS_TEST_EXPECT (!Check::customProfile(decimalComma, custom));
    LOUDNESS_TEST_EXPECT (Check::customProfile(spaced, custom));
    // Minimum and maximum form one limit, not two. The size of 1 would also catch limits left over
    // from the first successful call, which wrote to the same object.
    LOUDNESS_TEST_EXPECT (custom.limits.size() == 1 && custom.limits[0].minimum == -23.5 && custom.limits[0].maximum == -18.0);
    // A record with no fields filled in is valid; empty texts mean "no limit" and are not parse
    // errors.
    LOUDNESS_TEST_EXPECT (Check::customProfile(Check::CustomLimits {}, custom));

    // Without a loudness target the ceiling is the only limit, and the limiter type decides
    // whether it applies to the true peak or to the sample peak.
    const auto truePeakCeiling = Check::exportProfile (LoudnessGainStage::limiterTruePeak, -1.0, std::nullopt);
    LOUDNESS_TEST_EXPECT (truePeakCeiling.limits.size() == 1 && truePeakCeiling.findLimit(Check::TruePeak) && truePeakCeiling.findLimit(Check::TruePeak)->maximum == -1.0);

    const auto integratedTarget = Check::exportProfile (LoudnessGainStage::limiterPeak, -2.0, -14.0);
    LOUDNESS_TEST_EXPECT (integratedTarget.limits.size() == 2 && !integratedTarget.findLimit(Check::TruePeak));
    LOUDNESS_TEST_EXPECT (integratedTarget.findLimit(Check::SamplePeak) && integratedTarget.findLimit(Check::SamplePeak)->maximum == -2.0);
    // The target becomes a window of 1 on either side: -14 gives -15 to -13.
    LOUDNESS_TEST_EXPECT (integratedTarget.findLimit(Check::Integrated) && integratedTarget.findLimit(Check::Integrated)->minimum == -15.0 && integratedTarget.findLimit(Check::Integrated)->maximum == -13.0);
    // With the limiter disabled the ceiling of -1.0 is ignored, and as there is no target either,
    // nothing is left to check.
    LOUDNESS_TEST_EXPECT (Check::exportProfile(LoudnessGainStage::limiterDisabled, -1.0, std::nullopt).limits.empty());
}

//==================================================================================================
// Measurements

void LoudnessTest::runFileCheckMeasurementTest()
{
    const auto acx = getFileCheckProfile ("acx-chapter");
    Check::CustomLimits lraLimit;
    lraLimit.lraMaximum = "10";
    Check::Profile lraOnly;
    LOUDNESS_TEST_EXPECT (Check::customProfile(lraLimit, lraOnly));

    // Three rates, two channel counts and two formats give twelve files, each of which goes
    // through all the checks in the body.
    for (const auto sampleRate : { 44100, 48000, 96000 })
        for (const auto channels : { 1, 2 })
            for (const auto flac : { false, true })
            {
                const juce::TemporaryFile fixture (flac ? ".flac" : ".wav");
                // The 17 extra frames keep the length off a round block size. At 48000 Hz that is
                // 192017 frames, so a reader that drops its last partial block fails the frame
                // count below.
                const auto frames = 4 * sampleRate + 17;
                juce::AudioBuffer<float> samples (channels, frames);
                auto sumSquares = 0.0;
                auto peak = 0.0;

                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < frames; ++i)
                    {
                        // The channels differ in level so that a wrong way of combining them shows
                        // up. Equal channels would give the same RMS whether powers were pooled,
                        // decibels averaged or one channel ignored.
                        const auto amplitude = c == 0 ? 0.1 : 0.02;
                        const auto sample = static_cast<float> (amplitude * std::sin (i * twoPi * 997.0 / sampleRate));
                        samples.setSample (c, i, sample);
                        // The reference sums the float samples that go to the writer, not the
                        // double values they were rounded from.
                        sumSquares += static_cast<double> (sample) * static_cast<double> (sample);
                        peak = std::max (peak, static_cast<double> (std::abs (sample)));
                    }

                LOUDNESS_TEST_EXPECT (writeFileCheckFixture(fixture.getFile(), samples, sampleRate, flac));

                const auto result = Check::measure (fixture.getFile());
                LOUDNESS_TEST_EXPECT (result.state == Check::ScanState::Complete);
                LOUDNESS_TEST_EXPECT (result.frames == frames);
                LOUDNESS_TEST_EXPECT (result.channels == channels);
                LOUDNESS_TEST_EXPECT (result.sampleRate == sampleRate);
                // Power is pooled over all channels, with no 3 dB added for a sine. Mono gives 0.1
                // x 0.1 / 2 = 0.005, or -23.01 dB; stereo gives (0.005 + 0.0002) / 2 = 0.0026, or
                // -25.85 dB. Averaging the two channels in decibels would give about -30 dB
                // instead.
                LOUDNESS_TEST_EXPECT (std::abs(result.value(Check::Rms) - 10.0 * std::log10(sumSquares / (static_cast<double>(frames) * channels))) < 0.0001);
                LOUDNESS_TEST_EXPECT (std::abs(result.value(Check::SamplePeak) - 20.0 * std::log10(peak)) < 0.0001);
                LOUDNESS_TEST_EXPECT (result.value(Check::TruePeak) >= result.value(Check::SamplePeak));
                LOUDNESS_TEST_EXPECT (std::isfinite(result.value(Check::Integrated)));
                LOUDNESS_TEST_EXPECT (result.value(Check::Lra) < 0.1);
                // The range was just found to be below 0.1, well under the limit of 10, yet the
                // verdict on this four-second file must be withheld rather than read as a pass.
                LOUDNESS_TEST_EXPECT (Check::summarize(result, lraOnly) == Check::Status::NotEvaluated);

                // Both bounds on the measured value: inclusive limits hold it.
                Check::Profile boundary { "custom", "Boundary", {}, { { Check::Rms, result.value (Check::Rms), result.value (Check::Rms) } }, 0 };
                LOUDNESS_TEST_EXPECT (Check::summarize(result, boundary) == Check::Status::WithinRange);
                LOUDNESS_TEST_EXPECT (Check::html({ result }, boundary).contains("class=\"within\"") && !Check::html({ result }, boundary).contains("class=\"outside\""));

                // The maximum now lies a millionth of a decibel below the measured value. A
                // comparison of rounded display values would miss that, so this shows that the
                // verdict uses the full value.
                boundary.limits[0].maximum -= 1e-6;
                LOUDNESS_TEST_EXPECT (Check::summarize(result, boundary) == Check::Status::OutsideRange);
                LOUDNESS_TEST_EXPECT (Check::html({ result }, boundary).contains("class=\"outside\"") && !Check::html({ result }, boundary).contains("class=\"within\""));

                // This profile has no integrated limit, so a finite measurement alone does not
                // lead to a verdict.
                LOUDNESS_TEST_EXPECT (result.evaluate(acx, Check::Integrated) == Check::Status::NotEvaluated);

                // No fixture has three channels, so the profile no longer applies to the file. The
                // limit that has just failed must then give no verdict, and the HTML no status
                // class of either kind. The earlier value 0 accepted both mono and stereo.
                boundary.channels = 3;
                LOUDNESS_TEST_EXPECT (Check::summarize(result, boundary) == Check::Status::NotEvaluated);
                LOUDNESS_TEST_EXPECT (!Check::html({ result }, boundary).contains("class=\""));

                // The fourth call answers "stop", while the file is being read.
                int progressCalls = 0;
                // The callback answers true to continue. The outcome is Cancelled only if the
                // check reports at least four times on every fixture, the shortest being 176417
                // frames.
                const auto cancelled = Check::measure (fixture.getFile(), [&progressCalls] (double)
                {
                    ++progressCalls;
                    return progressCalls <= 3;
                });
                LOUDNESS_TEST_EXPECT (cancelled.state == Check::ScanState::Cancelled);
                // Part of the file was read by then, but no partial figure may come out: a
                // cancelled scan gives NaN, which summarize treats as not evaluated.
                LOUDNESS_TEST_EXPECT (std::isnan(cancelled.value(Check::Rms)));
                LOUDNESS_TEST_EXPECT (Check::summarize(cancelled, acx) == Check::Status::NotEvaluated);

                // Only the name reaches the reports; that file is never made.
                auto named = result;
                // The name contains the characters that HTML must escape. Only the copy is
                // renamed, so the measured values in the reports are still those of the real
                // fixture.
                named.file = fixture.getFile().getSiblingFile ("=A&B <chapter>.wav");
                const auto html = Check::html ({ named }, acx);
                const auto csv = Check::writeCsvReport ({ named }, acx);
                const auto json = Check::json ({ named }, acx);
                LOUDNESS_TEST_EXPECT (html.contains("=A&amp;B &lt;chapter&gt;.wav"));
                LOUDNESS_TEST_EXPECT (csv.contains(Check::valueText(result.value(Check::Rms))));
                LOUDNESS_TEST_EXPECT (html.contains(Check::statusName(result.evaluate(acx, Check::Rms))));
                // The metric's enumerator serves as the array index, so the JSON measurements have
                // to keep the order of the Metric enumeration. A metric inserted in one place but
                // not the other breaks this.
                LOUDNESS_TEST_EXPECT (json["files"][0]["measurements"][static_cast<int>(Check::Rms)]["display"].toString() == Check::valueText(result.value(Check::Rms)));
            }

    // At 48000 Hz these last about 21 ms and 250 ms, both shorter than the 400 ms block that
    // integrated loudness is built from under ITU-R BS.1770.
    for (const auto frames : { 1000, 12000 })
    {
        const juce::TemporaryFile fixture (".wav");
        juce::AudioBuffer<float> silence (1, frames);
        silence.clear();
        LOUDNESS_TEST_EXPECT (writeFileCheckFixture(fixture.getFile(), silence, 48000, false));

        const auto result = Check::measure (fixture.getFile());
        LOUDNESS_TEST_EXPECT (result.state == Check::ScanState::Complete);
        // Minus infinity is a real result here, the level of digital silence, whereas NaN below
        // means that there was nothing to measure. The difference matters for the verdict: minus
        // infinity can be compared with a limit and fails it, NaN cannot.
        LOUDNESS_TEST_EXPECT (result.value(Check::Rms) == -INFINITY);
        LOUDNESS_TEST_EXPECT (result.value(Check::TruePeak) == -INFINITY);
        LOUDNESS_TEST_EXPECT (std::isnan(result.value(Check::Integrated)));
        LOUDNESS_TEST_EXPECT (std::isnan(result.value(Check::Lra)));
        LOUDNESS_TEST_EXPECT (Check::summarize(result, acx) == Check::Status::OutsideRange);
        // JSON has no way to write infinity, so the numeric value is left void.
        LOUDNESS_TEST_EXPECT (Check::json({ result }, acx)["files"][0]["measurements"][static_cast<int>(Check::Rms)]["value"].isVoid());
    }
}

//==================================================================================================
// Published reference signals

const std::vector<LoudnessTest::LoudnessRangeReference>& LoudnessTest::loudnessRangeReferences()
{
    // Built on first use and kept, so the returned reference stays valid. The expected range is
    // usually the plain difference of the levels. In the last case the average is about -26.7, the
    // relative gate 20 below it drops the -50 segments, and -35 to -20 leaves 15 instead of 30.
    static const std::vector<LoudnessRangeReference> references {
        { { -20.0, -30.0 }, 10.0 },
        { { -20.0, -15.0 }, 5.0 },
        { { -40.0, -20.0 }, 20.0 },
        { { -50.0, -35.0, -20.0, -35.0, -50.0 }, 15.0 },
    };
    return references;
}

juce::AudioBuffer<float> LoudnessTest::LoudnessRangeReference::makeTone() const
{
    constexpr double sampleRate = 48000.0;
    // Each level lasts 20 seconds, so the five-level case has 4800000 frames, or 100 seconds.
    constexpr int segmentFrames = 20 * 48000;
    const auto frames = static_cast<int> (levels.size()) * segmentFrames;
    juce::AudioBuffer<float> tone (2, frames);

    for (int i = 0; i < frames; ++i)
    {
        // Integer division picks the level: frame 959999 still uses the first, frame 960000 the
        // second. A segment holds a whole number of 1000 Hz cycles, so the level changes at a zero
        // crossing and makes no click.
        const auto gain = dbToGain (false, levels[static_cast<std::size_t> (i / segmentFrames)]);
        const auto sample = static_cast<float> (std::sin (i * twoPi * 1000.0 / sampleRate) * gain);
        tone.setSample (0, i, sample);
        tone.setSample (1, i, sample);
    }

    return tone;
}

void LoudnessTest::runFileCheckReferenceTest()
{
    constexpr int sampleRate = 48000;

    for (const auto& lraCase : loudnessRangeReferences())
    {
        // Declared inside the loop so that each case gets a fresh path; writing to the previous
        // one would append to it.
        const juce::TemporaryFile fixture (".wav");
        const auto samples = lraCase.makeTone();

        const auto expectedLra = lraCase.lra;
        LOUDNESS_TEST_EXPECT (writeFileCheckFixture(fixture.getFile(), samples, sampleRate, false));
        const auto result = Check::measure (fixture.getFile());
        LOUDNESS_TEST_EXPECT (result.state == Check::ScanState::Complete);
        // The tolerance is 1 LU either way, so the 10 LU case accepts 9 to 11.
        LOUDNESS_TEST_EXPECT (std::abs(result.value(Check::Lra) - expectedLra) <= 1.0);
    }

    struct TruePeakCase
    {
        // The expected level is in dB. At 12000 Hz and 45 degrees the samples fall at 0.707 of the
        // amplitude, so 0.5 shows a sample peak near -9 dB against a true peak of -6. With
        // amplitude 1.41 the samples stay at 0.997, which fits an integer file although the wave
        // reaches +3 dB.
        double truePeak, amplitude, phaseDegrees, frequency;
    };

    // Four of the five peak between samples.
    const TruePeakCase truePeakCases[] = {
        { -6.0, 0.5, 0.0, 12000.0 },
        { -6.0, 0.5, 45.0, 12000.0 },
        { -6.0, 0.5, 60.0, 8000.0 },
        { -6.0, 0.5, 67.5, 6000.0 },
        { 3.0, 1.41, 45.0, 12000.0 },
    };

    for (const auto& truePeakCase : truePeakCases)
    {
        const juce::TemporaryFile fixture (".wav");
        constexpr int frames = 4 * sampleRate;
        juce::AudioBuffer<float> samples (2, frames);
        const auto phase = truePeakCase.phaseDegrees * juce::MathConstants<double>::pi / 180.0;

        for (int i = 0; i < frames; ++i)
        {
            // A 10 ms fade at each end, running from 0 at the first frame to 1 at frame 480. A
            // tone that starts abruptly would make the interpolation overshoot and raise the true
            // peak above the expected level.
            const auto envelope = std::min ({ i / 480.0, 1.0, (frames - 1 - i) / 480.0 });
            const auto sample = static_cast<float> (std::sin (i * twoPi * truePeakCase.frequency / sampleRate + phase)
                                                    * envelope * truePeakCase.amplitude);
            samples.setSample (0, i, sample);
            samples.setSample (1, i, sample);
        }

        const auto expectedTruePeak = truePeakCase.truePeak;
        LOUDNESS_TEST_EXPECT (writeFileCheckFixture(fixture.getFile(), samples, sampleRate, false));
        const auto result = Check::measure (fixture.getFile());
        LOUDNESS_TEST_EXPECT (result.state == Check::ScanState::Complete);
        // The window is not symmetrical: for -6 it accepts -6.4 to -5.8, as interpolation tends to
        // fall short of the real peak.
        LOUDNESS_TEST_EXPECT (result.value(Check::TruePeak) - expectedTruePeak <= 0.2 && result.value(Check::TruePeak) - expectedTruePeak >= -0.4);
    }
}

//==================================================================================================
// Layouts and damaged files

void LoudnessTest::runFileCheckLayoutTest()
{
    const auto measureToneInChannel = [] (const juce::AudioChannelSet& layout, juce::AudioChannelSet::ChannelType type)
    {
        const juce::TemporaryFile fixture (".wav");
        juce::AudioBuffer<float> samples (layout.size(), 192000);
        // AudioBuffer does not initialise its samples. The other channels must be silent, or the
        // result would not be that of the one speaker under test.
        samples.clear();
        // The type has to belong to the layout, since getChannelIndexForType returns -1 for one
        // that does not.
        writeTestTone (samples.getWritePointer (layout.getChannelIndexForType (type)), samples.getNumSamples());
        LOUDNESS_TEST_EXPECT (writeFileCheckFixture(fixture.getFile(), samples, 48000, false, layout));
        return Check::measure (fixture.getFile());
    };

    using Channel = juce::AudioChannelSet;
    const auto surround = juce::AudioChannelSet::create5point1();
    const auto withHeight = juce::AudioChannelSet::create5point1point4();
    const auto left = measureToneInChannel (surround, Channel::left);
    const auto leftSurround = measureToneInChannel (surround, Channel::leftSurround);
    const auto lfe = measureToneInChannel (surround, Channel::LFE);
    const auto height = measureToneInChannel (withHeight, Channel::topFrontLeft);

    LOUDNESS_TEST_EXPECT (left.state == Check::ScanState::Complete && left.channels == 6 && left.layout.isNotEmpty());
    LOUDNESS_TEST_EXPECT (height.state == Check::ScanState::Complete && height.channels == 10 && height.layout != left.layout);
    // Surround channels are weighted by 1.41 in the loudness sum, so the same tone reads 10 x
    // log10(1.41) = 1.49 dB louder there than on the left.
    LOUDNESS_TEST_EXPECT (std::abs(leftSurround.value(Check::Integrated) - left.value(Check::Integrated) - 10.0 * std::log10(1.41)) < 0.05);
    // A height channel has weight 1, the same as the left, so the surround weight must not spread
    // to it.
    LOUDNESS_TEST_EXPECT (std::abs(height.value(Check::Integrated) - left.value(Check::Integrated)) < 0.05);
    // The LFE channel is left out of the loudness sum, so a tone only there gives nothing to gate.
    // RMS and true peak do count it, as the next line checks.
    LOUDNESS_TEST_EXPECT (std::isnan(lfe.value(Check::Integrated)) && std::isnan(lfe.value(Check::Lra)));
    LOUDNESS_TEST_EXPECT (std::isfinite(lfe.value(Check::Rms)) && std::isfinite(lfe.value(Check::TruePeak)));
    LOUDNESS_TEST_EXPECT (Check::json({ left }, getFileCheckProfile("measure-only"))["files"][0]["layout"].toString() == left.layout);
}

void LoudnessTest::runFileCheckFailureTest()
{
    for (const auto flac : { false, true })
    {
        const juce::TemporaryFile complete (flac ? ".flac" : ".wav");
        const juce::TemporaryFile truncated (flac ? ".flac" : ".wav");
        juce::AudioBuffer<float> tone (1, 48000);
        writeTestTone (tone.getWritePointer (0), tone.getNumSamples());
        juce::MemoryBlock data;

        LOUDNESS_TEST_EXPECT (writeFileCheckFixture(complete.getFile(), tone, 48000, flac));
        LOUDNESS_TEST_EXPECT (complete.getFile().loadFileAsData(data));
        // The header survives and still announces 48000 frames while only half of the bytes
        // follow. The check has to report a failure instead of a complete measurement of a shorter
        // file.
        LOUDNESS_TEST_EXPECT (truncated.getFile().replaceWithData(data.getData(), data.getSize() / 2));
        LOUDNESS_TEST_EXPECT (Check::measure(truncated.getFile()).state == Check::ScanState::Failed);
    }

    const juce::TemporaryFile damaged (".wav");
    LOUDNESS_TEST_EXPECT (damaged.getFile().replaceWithText("Not audio"));
    LOUDNESS_TEST_EXPECT (Check::measure(damaged.getFile()).state == Check::ScanState::Failed);

    // In a folder of its own, so that no file left there by anything else can be measured instead.
    const juce::TemporaryFile folder;
    // A TemporaryFile only picks an unused path and creates nothing, so the folder has to be made
    // explicitly.
    LOUDNESS_TEST_EXPECT (folder.getFile().createDirectory());
    const auto missingFolder = folder.getFile();
    LOUDNESS_TEST_EXPECT (Check::measure(missingFolder.getChildFile("missing.wav")).state == Check::ScanState::Failed);
}
