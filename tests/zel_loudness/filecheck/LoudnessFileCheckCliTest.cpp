// The file-check command line, run in-process through its handler.
#include "filecheck/LoudnessFileCheckCli.h"

#include "FileCheckTestAudio.h"
#include "ScopedTempFolder.h"
#include "WriterTargets.h"
#include "standalone/PluginTerminationSignal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct Outcome
{
    bool handled = false;
    int code = -1;
    std::string out;
    std::string err;
};

class FileCheckCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = juce::File::getCurrentWorkingDirectory();
        ASSERT_TRUE (folder().setAsCurrentWorkingDirectory());

        juce::AudioBuffer<float> silence (1, 48000 * 2);
        silence.clear();
        ASSERT_TRUE (FileCheckTestAudio::write (scratch.file ("silent.wav"), silence, 48000.0));
        ASSERT_TRUE (FileCheckTestAudio::write (scratch.file ("tone.wav"), FileCheckTestAudio::sine (2, 48000 * 2, 48000.0, 0.1f), 48000.0));
        ASSERT_TRUE (scratch.file ("empty.json").replaceWithText ("[]"));
        ASSERT_TRUE (scratch.file ("bad.json").replaceWithText ("not json"));
        ASSERT_TRUE (scratch.file ("number.json").replaceWithText ("[\"silent.wav\", 3]"));
        ASSERT_TRUE (scratch.file ("blank.json").replaceWithText ("[\"silent.wav\", \"  \"]"));
        ASSERT_TRUE (scratch.file ("list.json").replaceWithText ("[\"silent.wav\", \"tone.wav\", \"silent.wav\"]"));
        ASSERT_TRUE (scratch.file ("blocker").replaceWithText ("a file where a folder would be"));
        ASSERT_TRUE (scratch.file ("silent.wav").createSymbolicLink (scratch.file ("alias.wav"), true));

        // Lists that are no list: nested past what the parser takes, too large, not a file.
        ASSERT_TRUE (scratch.file ("deep.json").replaceWithText (juce::String::repeatedString ("[", 100000)));
        const int fd = open (scratch.file ("huge.json").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (ftruncate (fd, static_cast<off_t> (LoudnessFileCheckCli::maxInputListBytes) + 1), 0);
        close (fd);
        ASSERT_EQ (mkfifo (scratch.file ("fifo.json").getFullPathName().toRawUTF8(), 0644), 0);
    }

    void TearDown() override { previous.setAsCurrentWorkingDirectory(); }

    const juce::File& folder() const { return scratch.get(); }

    static Outcome runWith (const juce::StringArray& arguments)
    {
        const juce::ArgumentList args ("ZEL Vantorin", arguments);
        Outcome outcome;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        outcome.handled = LoudnessFileCheckCli::handleCommandLine (args, outcome.code);
        outcome.out = ::testing::internal::GetCapturedStdout();
        outcome.err = ::testing::internal::GetCapturedStderr();
        return outcome;
    }

    const ScopedTempFolder scratch { "zel-file-check-cli" };
    juce::File previous;
};
} // namespace

TEST_F (FileCheckCli, ArgumentSets)
{
    const std::string overwrite = "A report cannot overwrite an input audio file.\n";
    const std::string badInputs = "--check-inputs requires a nonempty JSON array of file paths.\n";
    const std::string overwriteList = "A report cannot overwrite the --check-inputs list.\n";
    const std::string sameReport = "Two reports cannot be written to the same file.\n";

    struct Case
    {
        juce::StringArray arguments;
        int code;
        std::string err;
        bool jsonOnStdout;
        std::vector<const char*> written;
    };

    const Case cases[] {
        { { "--check-file=silent.wav" }, 0, "", true, {} },
        { { "--check-file=silent.wav", "--check-target=acx-chapter" }, 1, "", true, {} },
        { { "--check-file=tone.wav", "--check-target=podcast-mono" }, 1, "", true, {} },
        { { "--check-file=silent.wav", "--check-file=missing.wav", "--check-file=tone.wav" }, 2, "", true, {} },
        { { "--check-file=silent.wav", "--check-target=nope" }, 2, "Unknown file-check target: nope\n", false, {} },
        { { "--check-file=silent.wav", "--check-target= spotify" }, 2, "Unknown file-check target:  spotify\n", false, {} },
        { { "--check-inputs=empty.json" }, 2, badInputs, false, {} },
        { { "--check-inputs=bad.json" }, 2, badInputs, false, {} },
        { { "--check-inputs=number.json" }, 2, badInputs, false, {} },
        { { "--check-inputs=blank.json" }, 2, badInputs, false, {} },
        { { "--check-inputs=absent.json" }, 2, badInputs, false, {} },
        { { "--check-inputs=deep.json" }, 2, badInputs, false, {} },
        { { "--check-inputs=huge.json" }, 2, badInputs, false, {} },
        { { "--check-inputs=fifo.json" }, 2, badInputs, false, {} },
        // A report option without a path would name the working folder; nothing is measured.
        { { "--check-file=silent.wav", "--check-json" }, 2, "--check-json requires a path: --check-json=<path>\n", false, {} },
        { { "--check-file=silent.wav", "--check-csv=" }, 2, "--check-csv requires a path: --check-csv=<path>\n", false, {} },
        { { "--check-file=silent.wav", "--check-html" }, 2, "--check-html requires a path: --check-html=<path>\n", false, {} },
        { { "--check-inputs=list.json", "--check-json=list.json" }, 2, overwriteList, false, {} },
        { { "--check-inputs=list.json", "--check-csv=./out/../list.json" }, 2, overwriteList, false, {} },
        { { "--check-file=silent.wav", "--check-csv=r.txt", "--check-html=./r.txt" }, 2, sameReport, false, {} },
        { { "--check-file=silent.wav", "--check-json=j.json", "--check-csv=j.json" }, 2, sameReport, false, {} },
        { { "--check-inputs=list.json", "--check-json=out/report.json" }, 0, "", false, { "out/report.json" } },
        { { "--check-file=silent.wav", "--check-csv=silent.wav" }, 2, overwrite, false, {} },
        { { "--check-file=silent.wav", "--check-html=./sub/../silent.wav" }, 2, overwrite, false, {} },
        { { "--check-file=silent.wav", "--check-json=alias.wav" }, 2, overwrite, false, {} },
        { { "--check-file=alias.wav", "--check-csv=silent.wav" }, 2, overwrite, false, {} },
        { { "--check-file=silent.wav", "--check-csv=r/a.csv", "--check-html=r/a.html" }, 0, "", true, { "r/a.csv", "r/a.html" } },
        { { "--check-file=silent.wav", "--check-json=j.json", "--check-html=blocker/a.html" }, 2,
          "Could not write report: " + (juce::File::getCurrentWorkingDirectory().getFullPathName() + "/blocker/a.html\n").toStdString(),
          false, { "j.json" } },
        { { "--check-file=silent.wav", "--check-json=blocker/j.json" }, 2,
          "Failed to write file-check JSON: " + (juce::File::getCurrentWorkingDirectory().getFullPathName() + "/blocker/j.json\n").toStdString(),
          false, {} },
    };

    for (const auto& c : cases)
    {
        const auto context = c.arguments.joinIntoString (" ");
        for (const auto* name : { "out", "r", "j.json" })
            folder().getChildFile (name).deleteRecursively();

        const auto outcome = runWith (c.arguments);
        EXPECT_TRUE (outcome.handled) << context;
        EXPECT_EQ (outcome.code, c.code) << context;
        EXPECT_EQ (outcome.err, c.err) << context;
        EXPECT_EQ (! outcome.out.empty(), c.jsonOnStdout) << context;
        if (c.jsonOnStdout)
            EXPECT_TRUE (juce::JSON::parse (juce::String (outcome.out)).hasProperty ("files")) << context;
        for (const auto* name : c.written)
            EXPECT_TRUE (folder().getChildFile (name).existsAsFile()) << context << " " << name;
        EXPECT_TRUE (folder().getChildFile ("silent.wav").getSize() > 1000) << context;
        EXPECT_EQ (folder().getChildFile ("list.json").loadFileAsString(), "[\"silent.wav\", \"tone.wav\", \"silent.wav\"]")
            << context;
        EXPECT_FALSE (folder().getChildFile ("r.txt").exists()) << context;
    }
}

TEST_F (FileCheckCli, ReportsReplaceOnlyRegularFiles)
{
    const WriterTargets targets (folder());

    for (const auto* option : { "--check-json", "--check-csv", "--check-html" })
    {
        for (const auto& target : targets.all())
        {
            // Every target starts as it was made.
            const ScopedTempFolder fresh ("zel-file-check-targets");
            const WriterTargets each (fresh.get());
            const auto& place = each.all()[static_cast<std::size_t> (&target - targets.all().data())];

            Outcome outcome;
            {
                const WriterTargets::FullDisk full (each, place);
                outcome = runWith ({ "--check-file=silent.wav", juce::String (option) + "=" + place.path.getFullPathName() });
            }

            const auto context = juce::String (option) + " " + place.kind;
            EXPECT_EQ (outcome.code, place.writable ? 0 : 2) << context << "\n" << outcome.err;
            if (place.writable)
            {
                EXPECT_TRUE (place.path.loadFileAsString().contains ("silent.wav")) << context;
            }
            EXPECT_TRUE (each.check (place, place.writable ? place.path.loadFileAsString() : juce::String())) << context;
        }
    }
}

TEST_F (FileCheckCli, ASignalEndsTheRunWithoutAReport)
{
    const PluginTerminationSignal signal ([] {});
    ASSERT_TRUE (signal.isInstalled());
    ASSERT_EQ (raise (SIGTERM), 0);

    const auto outcome = runWith ({ "--check-file=silent.wav", "--check-file=tone.wav", "--check-json=stopped.json",
                                    "--check-csv=stopped.csv" });
    EXPECT_EQ (outcome.code, 128 + SIGTERM);
    EXPECT_TRUE (outcome.out.empty());
    EXPECT_FALSE (folder().getChildFile ("stopped.json").exists());
    EXPECT_FALSE (folder().getChildFile ("stopped.csv").exists());
}

TEST_F (FileCheckCli, ReportsOnStandardOutputAndFiles)
{
    auto outcome = runWith ({ "--check-file=silent.wav", "--check-file=silent.wav" });
    const auto document = juce::JSON::parse (juce::String (outcome.out));
    ASSERT_EQ (document["files"].size(), 1);
    EXPECT_EQ (document["profile"].toString(), "measure-only");
    EXPECT_EQ (document["files"][0]["result"].toString(), "Not evaluated");
    EXPECT_EQ (document["files"][0]["file"].toString(), folder().getChildFile ("silent.wav").getFullPathName());

    outcome = runWith ({ "--check-inputs=list.json", "--check-file=tone.wav", "--check-target=ebu-r128",
                         "--check-json=out/r.json", "--check-csv=out/r.csv" });
    EXPECT_EQ (outcome.code, 1);
    EXPECT_TRUE (outcome.out.empty());
    const auto json = folder().getChildFile ("out/r.json").loadFileAsString();
    EXPECT_EQ (juce::JSON::parse (json)["files"].size(), 2);
    EXPECT_EQ (juce::JSON::parse (json)["profile"].toString(), "ebu-r128");
    EXPECT_FALSE (json.replace ("\r\n", "").containsChar ('\n'));

    juce::MemoryBlock csv;
    ASSERT_TRUE (folder().getChildFile ("out/r.csv").loadFileAsData (csv));
    ASSERT_GT (csv.getSize(), 3u);
    EXPECT_NE ((unsigned char) csv[0], 0xef); // no byte-order mark
    EXPECT_EQ (juce::StringArray::fromLines (csv.toString()).size(), 4); // header, two files, empty tail
}

TEST_F (FileCheckCli, IgnoresCommandLinesWithoutInputs)
{
    for (const auto& arguments : { juce::StringArray {}, juce::StringArray { "--check-target=spotify", "--check-json=x.json" },
                                   juce::StringArray { "--check-files=silent.wav" } })
    {
        const auto outcome = runWith (arguments);
        EXPECT_FALSE (outcome.handled) << arguments.joinIntoString (" ");
        EXPECT_EQ (outcome.code, -1);
        EXPECT_TRUE (outcome.out.empty() && outcome.err.empty());
    }

    ::testing::internal::CaptureStderr();
    EXPECT_EQ (LoudnessFileCheckCli::run (juce::ArgumentList ("ZEL Vantorin", juce::StringArray { "--check-target=spotify" })), 2);
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "No input files were supplied.\n");
    EXPECT_FALSE (folder().getChildFile ("x.json").exists());
}
