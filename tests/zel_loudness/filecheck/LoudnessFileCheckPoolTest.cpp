// The file check measures its inputs on a pool of workers: its reports and exit code must be
// those of measuring the inputs one after another. One after another is what the command line
// does on a single processor (the pool follows the processors the thread may run on), so the same
// command line runs once confined to one processor and once free.
#include "filecheck/LoudnessFileCheckCli.h"
#include "filecheck/LoudnessFileCheckPool.h"

#include "FileCheckTestAudio.h"
#include "OneProcessorScope.h"
#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace
{
struct Run
{
    int code = -1;
    std::string json, csv, html;
};

// The reports with each file's measurement time left out: the only thing two runs may differ in.
std::string withoutTimes (const juce::File& file)
{
    static const std::regex stamp (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:?\d\d))");
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return std::regex_replace (bytes.toString().toStdString(), stamp, "<time>");
}

Run runCheck (const juce::StringArray& arguments, const juce::File& folder, bool oneProcessor)
{
    Run run;
    {
        const OneProcessorScope confined (oneProcessor);
        run.code = LoudnessFileCheckCli::run (juce::ArgumentList ("ZEL Vantorin", arguments));
    }

    run.json = withoutTimes (folder.getChildFile ("report.json"));
    run.csv = withoutTimes (folder.getChildFile ("report.csv"));
    run.html = withoutTimes (folder.getChildFile ("report.html"));
    return run;
}

void expectSameResult (const LoudnessFileCheck::Result& actual, const LoudnessFileCheck::Result& expected,
                       const juce::File& file)
{
    EXPECT_EQ (actual.file, file);
    EXPECT_EQ (actual.state, expected.state) << file.getFileName();
    EXPECT_EQ (actual.frames, expected.frames) << file.getFileName();
    EXPECT_EQ (actual.message, expected.message) << file.getFileName();

    for (std::size_t m = 0; m < expected.values.size(); ++m)
    {
        if (! std::isnan (expected.values[m]))
        {
            EXPECT_EQ (actual.values[m], expected.values[m]) << file.getFileName() << ", value " << m;
        }
    }
}
} // namespace

TEST (FileCheckPool, PooledReportsAndExitCodeEqualOneAfterAnother)
{
    const ScopedTempFolder scratch ("zel-file-check-pool");
    const auto folder = scratch.get();
    using namespace FileCheckTestAudio;

    juce::AudioBuffer<float> silence (2, 48000 * 3);
    silence.clear();

    ASSERT_TRUE (write (folder.getChildFile ("loud.wav"), sine (2, 48000 * 4, 48000.0, 0.5f), 48000.0));
    ASSERT_TRUE (write (folder.getChildFile ("quiet.flac"), sine (1, 44100 * 5, 44100.0, 0.02f, 440.0), 44100.0, {}, 24));
    ASSERT_TRUE (write (folder.getChildFile ("silent.wav"), silence, 48000.0));
    ASSERT_TRUE (write (folder.getChildFile ("cut.wav"), sine (2, 96000 * 3, 96000.0, 0.2f), 96000.0));
    ASSERT_TRUE (truncate (folder.getChildFile ("cut.wav"), 30));
    ASSERT_TRUE (write (folder.getChildFile ("short.wav"), sine (2, 4800, 48000.0, 0.3f), 48000.0));

    // Good, missing, truncated and silent files mixed, more of them than workers are likely.
    const juce::StringArray names { "loud.wav", "missing.wav", "quiet.flac", "cut.wav", "silent.wav", "short.wav",
                                    "loud.wav", "quiet.flac", "silent.wav" };

    for (const auto* target : { "measure-only", "ebu-r128" })
    {
        juce::StringArray arguments { juce::String ("--check-target=") + target,
                                      "--check-json=" + folder.getChildFile ("report.json").getFullPathName(),
                                      "--check-csv=" + folder.getChildFile ("report.csv").getFullPathName(),
                                      "--check-html=" + folder.getChildFile ("report.html").getFullPathName() };

        // Repeated names count once, where they first appear.
        for (const auto& name : names)
            arguments.add ("--check-file=" + folder.getChildFile (name).getFullPathName());

        const auto alone = runCheck (arguments, folder, true);
        const auto pooled = runCheck (arguments, folder, false);

        EXPECT_EQ (alone.code, 2) << target;
        EXPECT_EQ (pooled.code, alone.code) << target;
        EXPECT_NE (alone.json.find ("missing.wav"), std::string::npos) << target;
        EXPECT_NE (alone.csv.find ("<time>"), std::string::npos) << target;
        EXPECT_EQ (pooled.json, alone.json) << target;
        EXPECT_EQ (pooled.csv, alone.csv) << target;
        EXPECT_EQ (pooled.html, alone.html) << target;
    }
}

TEST (FileCheckPool, ResultsComeBackInListOrderWhateverTheWorkerCount)
{
    const ScopedTempFolder scratch ("zel-file-check-pool-order");
    juce::Array<juce::File> files;

    // Long files first, so that later short ones finish before them on a pool; formats change
    // from file to file, so that a worker's meter set is now reused, now made anew.
    for (int i = 0; i < 8; ++i)
    {
        const auto file = scratch.file ("f" + juce::String (i) + ".wav");
        const auto seconds = 8 - i;
        const auto rate = i % 3 == 0 ? 8000.0 : 48000.0;
        const auto channels = i % 2 == 0 ? 1 : 2;
        const auto frames = static_cast<int> (rate) * seconds / 2;
        ASSERT_TRUE (FileCheckTestAudio::write (
            file, FileCheckTestAudio::sine (channels, frames, rate, 0.05f * static_cast<float> (i + 1)), rate));
        files.add (file);
    }

    files.add (scratch.file ("absent.wav"));

    // Each worker measures its files with one meter set; fresh sets are the reference.
    std::vector<LoudnessFileCheck::Result> one;

    for (const auto& file : files)
        one.push_back (LoudnessFileCheck::measure (file));

    for (const auto workers : { 1, 4 })
    {
        const auto pooled = LoudnessFileCheckPool::measureAll (files, workers);
        ASSERT_EQ (pooled.size(), one.size());

        for (std::size_t i = 0; i < one.size(); ++i)
            expectSameResult (pooled[i], one[i], files[static_cast<int> (i)]);
    }
}
