/*
 * Shows that the file-check tests of LoudnessTest fail when they should. Each body listed in
 * faultCases runs once as it stands and must report nothing, then again on the same fixture with
 * one wrong call, and must fail with the texts listed for that fault. The fault travels as a Calls
 * object, which ScopedFileCheckCalls puts into the slot behind LoudnessTest::fileCheckCalls() and
 * takes out again. Several faults let the real measurement run and then alter its result. The last
 * two tests cover the profile lookup and the writer of the fixture files.
 */
#include "LoudnessTest/LoudnessTest.h"
#include "PluginTests/PluginTests.h"
#include "SuiteFailure.h"

#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace Check = LoudnessFileCheck;
using Calls = LoudnessTest::FileCheckCalls;
using Body = void (LoudnessTest::*)();

// The test's own replacements for the file-check calls, on this thread, for its length.
class ScopedFileCheckCalls
{
public:
    // The old calls are copied in the initialiser list, before the body overwrites the slot; the
    // other way round the destructor would put the replacements back.
    explicit ScopedFileCheckCalls (const Calls& calls) : saved (LoudnessTest::fileCheckCalls())
    {
        LoudnessTest::fileCheckCalls() = calls;
    }

    // Restores what was there before, not a default, so one scope may lie inside another as long
    // as they end in reverse order.
    ~ScopedFileCheckCalls() { LoudnessTest::fileCheckCalls() = saved; }

private:
    Calls saved;
};

// The caller owns the reader. It is null when the file is missing or none of the registered basic
// formats can read it, so callers test it before use unless the file is known to be good.
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

// The framework channel type of the one channel of the file that is not digital silence; 0 for
// any other file.
int onlySoundingChannelType (const juce::File& file)
{
    const auto reader = openReader (file);

    if (reader == nullptr)
        return 0;

    juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    // Minus one stands for no sounding channel yet, as 0 is a valid channel index.
    int sounding = -1;

    for (int c = 0; c < audio.getNumChannels(); ++c)
        if (audio.getMagnitude (c, 0, audio.getNumSamples()) > 0.0f)
        {
            // A second sounding channel ends the search: the faults that use this function correct
            // the level of a single channel and would be wrong for a mixture.
            if (sounding >= 0)
                return 0;
            sounding = c;
        }

    // Goes from index to type through the layout of the file. In a 5.1 file with sound in index 3
    // alone the answer is LFE. A silent file gives 0, which equals neither of the types the
    // callers compare with.
    return sounding < 0 ? 0 : reader->getChannelLayout().getTypeOfChannel (sounding);
}

// The measurement with one value replaced.
Calls measuredThen (std::function<void (const juce::File&, Check::Result&)> change)
{
    // Only the measure member is replaced; the others stay as a default-made Calls has them.
    Calls calls;
    // The lambda holds its own copy of change, so it stays callable after this function returns.
    // It calls Check::measure by name, since the replaceable slot holds this very lambda while the
    // fault is in place.
    calls.measure = [change] (const juce::File& file, const Check::ProgressCallback& progress)
    {
        auto result = Check::measure (file, progress);
        change (file, result);
        return result;
    };
    return calls;
}

constexpr auto rms = static_cast<std::size_t> (Check::Metric::Rms);
constexpr auto integrated = static_cast<std::size_t> (Check::Metric::Integrated);

// One fault, the test body it must break and the evidence expected in the failure message.
struct FaultCase
{
    // Printed with a failed expectation, and also compared as text in the suite's loop to pick the
    // extra count checks: a new wording here must be repeated there.
    const char* fault;
    Body body;
    // The returned calls may keep references to both counters, so the counters have to outlive
    // them.
    std::function<Calls (int& measuredChannels, int& measureCount)> make;
    // Every one of these texts must occur in the message, not just one of them.
    std::vector<std::string> failsAt;
};

// The expected texts are pieces of the conditions as the message prints them, matched exactly,
// spaces included. Rewording a condition in the tested bodies means changing its text here too.
std::vector<FaultCase> faultCases()
{
    return {
        { "acx-chapter missing from the built-in list", &LoudnessTest::runFileCheckProfileTest,
          [] (int&, int&)
          {
              Calls calls;
              calls.loadProfiles = []
              {
                  auto profiles = Check::loadProfiles();
                  // With the profile gone, the failure is expected inside getFileCheckProfile, not
                  // in the body that calls it.
                  profiles.erase (std::remove_if (profiles.begin(), profiles.end(), [] (const auto& p) { return p.id == "acx-chapter"; }),
                                  profiles.end());
                  return profiles;
              };
              return calls;
          },
          { "profile != profiles.end()", "Func: getFileCheckProfile" } },
        { "trailing letters accepted", &LoudnessTest::runFileCheckProfileTest,
          [] (int&, int&)
          {
              Calls calls;
              calls.customProfile = [] (const Check::CustomLimits& limits, Check::Profile& out)
              {
                  // Reacts to this one input only and hands every other limit on untouched, so the
                  // remaining checks of the body still see the real answers.
                  if (limits.minimum == "-23junk")
                  {
                      auto accepted = limits;
                      accepted.minimum = "-23";
                      return Check::customProfile (accepted, out);
                  }
                  return Check::customProfile (limits, out);
              };
              return calls;
          },
          { "!Check::customProfile(trailingLetters, custom)", "Func: runFileCheckProfileTest" } },
        { "RMS over channel 0 only", &LoudnessTest::runFileCheckMeasurementTest,
          [] (int& measuredChannels, int&)
          {
              return measuredThen ([&measuredChannels] (const juce::File& file, Check::Result& result)
              {
                  // A measurement that did not complete keeps its result; the reader below is used
                  // without a null test on the strength of this return.
                  if (result.state != Check::ScanState::Complete)
                      return;
                  const auto reader = openReader (file);
                  juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
                  reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
                  // Mean square of channel 0 in dB: a constant 0.5 gives 0.25, thus about -6.02.
                  // In a mono file this covers all the audio, so the fault can show only once a
                  // file has more channels.
                  auto sum = 0.0;
                  for (int i = 0; i < audio.getNumSamples(); ++i)
                      sum += static_cast<double> (audio.getSample (0, i)) * audio.getSample (0, i);
                  result.values[rms] = 10.0 * std::log10 (sum / audio.getNumSamples());
                  // Overwritten by each completed measurement, so after the run it tells the
                  // channel count of the last such file, the one the body stopped at.
                  measuredChannels = audio.getNumChannels();
              });
          },
          { "std::abs(result.value(Check::Rms) - 10.0 * std::log10(sumSquares" } },
        { "limit bounds exclusive", &LoudnessTest::runFileCheckMeasurementTest,
          [] (int&, int&)
          {
              Calls calls;
              calls.summarize = [] (const Check::Result& result, const Check::Profile& profile)
              {
                  for (const auto& limit : profile.limits)
                  {
                      const auto value = result.value (limit.metric);
                      // Equality counts as outside here: with a minimum of -23, a value of exactly
                      // -23 is refused. Values that are NaN or infinite are left to the real
                      // summary below.
                      if (std::isfinite (value) && (value <= limit.minimum || value >= limit.maximum))
                          return Check::Status::OutsideRange;
                  }
                  return result.summarize (profile);
              };
              return calls;
          },
          { "Check::summarize(result, boundary) == Check::Status::WithinRange" } },
        { "true peak taken as the sample peak", &LoudnessTest::runFileCheckReferenceTest,
          [] (int&, int& measureCount)
          {
              return measuredThen ([&measureCount] (const juce::File&, Check::Result& result)
              {
                  ++measureCount;
                  // The two peaks part only where the wave tops out between samples, so files
                  // whose peak falls on a sample pass even with this fault.
                  result.values[static_cast<std::size_t> (Check::Metric::TruePeak)] = result.value (Check::Metric::SamplePeak);
              });
          },
          { "result.value(Check::TruePeak) - expectedTruePeak <= 0.2" } },
        { "surround weighted 1.0", &LoudnessTest::runFileCheckLayoutTest,
          [] (int&, int&)
          {
              return measuredThen ([] (const juce::File& file, Check::Result& result)
              {
                  // Takes the surround weight out afterwards: 10 * log10(1.41) is about 1.49 dB,
                  // so -20.00 becomes -21.49. This holds only while the surround channel is the
                  // sole one sounding, because in a mixture the weight applies to one term of the
                  // sum.
                  if (onlySoundingChannelType (file) == juce::AudioChannelSet::leftSurround)
                      result.values[integrated] -= 10.0 * std::log10 (1.41);
              });
          },
          { "10.0 * std::log10(1.41)) < 0.05" } },
        { "LFE measured", &LoudnessTest::runFileCheckLayoutTest,
          [] (int&, int&)
          {
              return measuredThen ([] (const juce::File& file, Check::Result& result)
              {
                  // Gives the LFE-only file a number where the body requires NaN.
                  if (onlySoundingChannelType (file) == juce::AudioChannelSet::LFE)
                      result.values[integrated] = result.value (Check::Metric::Rms);
              });
          },
          { "std::isnan(lfe.value(Check::Integrated))" } },
        { "a truncated file measured as a shorter complete one", &LoudnessTest::runFileCheckFailureTest,
          [] (int&, int&)
          {
              return measuredThen ([] (const juce::File& file, Check::Result& result)
              {
                  // Both conditions are needed: a file that cannot even be opened stays failed,
                  // and one that completed is not touched.
                  if (const auto reader = openReader (file); reader != nullptr && result.state == Check::ScanState::Failed)
                  {
                      result.state = Check::ScanState::Complete;
                      result.frames = reader->lengthInSamples;
                  }
              });
          },
          { "Check::measure(truncated.getFile()).state == Check::ScanState::Failed" } },
    };
}

// The files directly in the folder, fixture files and folders alike.
int entriesIn (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
}

// The temporary folder of the framework, moved into a folder of the test's own for its length.
class ScopedTemporaryFolder
{
public:
    // The folder member is declared before saved and is ready when this body runs. The old value
    // is copied into a string before setenv, which may invalidate the pointer from getenv. The
    // variable belongs to the whole process, not to this thread.
    ScopedTemporaryFolder()
    {
        if (const auto* previous = std::getenv ("TMPDIR"))
            saved = previous;
        setenv ("TMPDIR", folder.get().getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTemporaryFolder()
    {
        // An empty string stands for a variable that was unset or empty; both end up unset. This
        // body runs before the folder member is destroyed, so TMPDIR no longer names the folder by
        // then.
        if (saved.empty())
            unsetenv ("TMPDIR");
        else
            setenv ("TMPDIR", saved.c_str(), 1);
    }

    const juce::File& get() const { return folder.get(); }

private:
    ScopedTempFolder folder { "zel-file-check-fixtures" };
    std::string saved;
};
} // namespace

TEST (LoudnessFileCheckSuite, EachTestPassesThenFailsAtTheConditionItsFaultBreaks)
{
    // Made before any fixture, so that the files of all cases land in one folder whose entries can
    // be counted.
    const ScopedTemporaryFolder temporary;

    for (const auto& [fault, body, make, failsAt] : faultCases())
    {
        LoudnessTest fixture (2);
        // The control run: without it, a body that is broken anyway would pass for one that
        // noticed the fault. The capture body = body is there because C++17 lambdas cannot capture
        // a structured binding by name alone.
        EXPECT_EQ (failureOf ([&, body = body] { (fixture.*body)(); }), "") << fault;

        // Declared outside the inner scope, as the faulty calls write to them by reference and the
        // checks read them after those calls are gone.
        int measuredChannels = 0, measureCount = 0;
        std::string failure;
        {
            const ScopedFileCheckCalls faulty (make (measuredChannels, measureCount));
            failure = failureOf ([&, body = body] { (fixture.*body)(); });
        }

        for (const auto& text : failsAt)
            EXPECT_NE (failure.find (text), std::string::npos) << fault << "\n" << failure;

        EXPECT_NE (failure.find ("LoudnessTest_FileCheck.cpp"), std::string::npos) << fault << "\n" << failure;

        // The counts pin down which file the body stopped at, which the failure text alone does
        // not tell.
        if (std::string (fault) == "RMS over channel 0 only")
            EXPECT_EQ (measuredChannels, 2) << "the mono files measure alike";
        if (std::string (fault) == "true peak taken as the sample peak")
            EXPECT_EQ (measureCount, 6) << "four loudness-range files, then the first peak between samples";

        // Passed or failed half-way, a test leaves none of its fixture files behind.
        EXPECT_EQ (entriesIn (temporary.get()), 0) << fault;
    }
}

TEST (LoudnessFileCheckSuite, AMissingProfileFailsTheCallerInTheLookup)
{
    LoudnessTest fixture (2);
    const auto failure = failureOf ([&] { fixture.getFileCheckProfile ("no-such-profile"); });
    EXPECT_NE (failure.find ("Test failure: profile != profiles.end()"), std::string::npos) << failure;
    EXPECT_NE (failure.find ("Func: getFileCheckProfile"), std::string::npos) << failure;

    // Filled inside the lambda, because failureOf hands back only the message.
    Check::Profile acx;
    EXPECT_EQ (failureOf ([&] { acx = fixture.getFileCheckProfile ("acx-chapter"); }), "");
    EXPECT_EQ (acx.id, "acx-chapter");
}

TEST (LoudnessFileCheckSuite, FixturesReadBackWithTheirRateChannelsLengthAndLayout)
{
    const ScopedTempFolder folder ("zel-file-check-writer");
    juce::AudioBuffer<float> samples (2, 4800);

    // The second channel runs at twice the frequency of the first, so the two differ in content.
    for (int i = 0; i < samples.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            samples.setSample (c, i, 0.25f * std::sin (0.01f * static_cast<float> (i * (c + 1))));

    for (const auto flac : { false, true })
    {
        const auto file = folder.file (flac ? "tone.flac" : "tone.wav");
        ASSERT_TRUE (LoudnessTest::writeFileCheckFixture (file, samples, 48000, flac));
        const auto reader = openReader (file);
        // Fatal on purpose, as the lines below dereference the reader.
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->lengthInSamples, 4800);
        EXPECT_EQ (reader->bitsPerSample, 24u);

        const auto result = Check::measure (file);
        EXPECT_EQ (result.sampleRate, 48000.0);
        EXPECT_EQ (result.channels, 2);
        EXPECT_EQ (result.frames, 4800);
    }

    // An empty layout and one channel: a mono file.
    juce::AudioBuffer<float> mono (1, 480);
    // A new AudioBuffer does not zero its samples, so silence has to be asked for.
    mono.clear();
    ASSERT_TRUE (LoudnessTest::writeFileCheckFixture (folder.file ("mono.wav"), mono, 48000, false));
    EXPECT_EQ (openReader (folder.file ("mono.wav"))->getChannelLayout(), juce::AudioChannelSet::mono());

    // The channel counts must match the layouts passed along: six for 5.1, ten for 5.1.4.
    juce::AudioBuffer<float> six (6, 4800), ten (10, 4800);
    six.clear();
    ten.clear();
    ASSERT_TRUE (LoudnessTest::writeFileCheckFixture (folder.file ("51.wav"), six, 48000, false, juce::AudioChannelSet::create5point1()));
    ASSERT_TRUE (LoudnessTest::writeFileCheckFixture (folder.file ("514.wav"), ten, 48000, false,
                                                      juce::AudioChannelSet::create5point1point4()));
    EXPECT_EQ (openReader (folder.file ("51.wav"))->getChannelLayout(), juce::AudioChannelSet::create5point1());
    const auto surround = Check::measure (folder.file ("51.wav"));
    const auto withHeight = Check::measure (folder.file ("514.wav"));
    // The 5.1.4 layout is not compared with an exact value, only required to be known and to
    // differ from 5.1.
    EXPECT_TRUE (surround.layout.isNotEmpty());
    EXPECT_TRUE (withHeight.layout.isNotEmpty());
    EXPECT_NE (surround.layout, withHeight.layout);

    // Failure only through the result.
    EXPECT_FALSE (LoudnessTest::writeFileCheckFixture (folder.file ("no-such-folder").getChildFile ("x.wav"), mono, 48000, false));
}
