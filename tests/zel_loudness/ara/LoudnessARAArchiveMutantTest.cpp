// Byte-level mutants of a stored document archive, restored through the host's restore call and
// stored again: bit flips, runs of 0x00 and 0xFF, boundary integers and doubles written over
// fields, truncations, duplicated and deleted ranges. None may crash or hang the plug-in, and the
// document must store again afterwards. The mutator is deterministic (a mutant is its number),
// the mutants run in batches, each batch in a child process under a watchdog that counts them.
#include "AraTestHost.h"
#include "ChildTestRun.h"
#include "ExpectedJuceAssertions.h"
#include "ProgressWait.h"

#include "ara/LoudnessARAAudioSource.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>

namespace
{
constexpr const char* reportVariable = "ZEL_ARA_MUTANT_REPORT";
constexpr int batches = 4;
constexpr int mutantsPerBatch = 500;

// A document of two sources with their modifications and a track of two clips, with settings
// of their own, and the archive it stores.
struct MutantDocument
{
    MutantDocument()
    {
        const auto a = host.createSource ("a", 48000, 48000.0, 2, "source-a");
        const auto b = host.createSource ("b", 24000, 44100.0, 1, "source-b");
        const auto ma = host.createModification (a, "modification-a");
        const auto mb = host.createModification (b, "modification-b");
        const auto track = host.createTrack ("track", 2);
        host.createClip (ma, track, "one", 0.0, 0.5);
        host.createClip (mb, track, "two", 0.1, 0.3);
        AraTestHost::target<LoudnessARAAudioSource> (a)->getLoudness().setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, -3.0f);
        AraTestHost::target<LoudnessARAAudioSource> (b)->markARATargetStarted();
        const auto stored = host.storeAll();
        EXPECT_TRUE (stored.stored);
        archive = stored.bytes;
    }

    AraTestHost host;
    std::vector<char> archive;
};

template <typename Value>
void overwrite (std::vector<char>& bytes, std::size_t at, Value value)
{
    if (at + sizeof (Value) <= bytes.size())
        std::memcpy (bytes.data() + at, &value, sizeof (Value));
}

// Mutant number n of the archive: one to three mutations drawn from n alone.
std::vector<char> mutant (const std::vector<char>& original, std::uint32_t n)
{
    std::mt19937 random (n);
    auto bytes = original;
    const auto pick = [&random] (std::size_t size) { return size == 0 ? 0 : std::uniform_int_distribution<std::size_t> (0, size - 1) (random); };
    const int mutations = 1 + static_cast<int> (random() % 3);

    for (int m = 0; m < mutations && ! bytes.empty(); ++m)
    {
        const auto at = pick (bytes.size());
        const auto length = 1 + pick (std::min<std::size_t> (64, bytes.size() - at));
        switch (random() % 8)
        {
            case 0: bytes[at] = static_cast<char> (bytes[at] ^ (1 << (random() % 8))); break;
            case 1: std::memset (bytes.data() + at, 0x00, length); break;
            case 2: std::memset (bytes.data() + at, 0xFF, length); break;
            case 3:
            {
                const std::int32_t values[] = { 0, -1, 1, std::numeric_limits<std::int32_t>::max(),
                                                std::numeric_limits<std::int32_t>::min(), 0x7FFFFFF0 };
                overwrite (bytes, at, values[random() % std::size (values)]);
                break;
            }
            case 4:
            {
                const std::int64_t values[] = { 0, -1, std::numeric_limits<std::int64_t>::max(),
                                                std::numeric_limits<std::int64_t>::min(), 1ll << 40 };
                overwrite (bytes, at, values[random() % std::size (values)]);
                break;
            }
            case 5:
            {
                const double values[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity(), 1e308, -1e308, 0.0, 1e-320 };
                overwrite (bytes, at, values[random() % std::size (values)]);
                break;
            }
            case 6: bytes.resize (at); break;
            default:
            {
                // A duplicated range or a deleted one.
                const std::vector<char> range (bytes.begin() + static_cast<std::ptrdiff_t> (at),
                                               bytes.begin() + static_cast<std::ptrdiff_t> (at + length));
                if (random() % 2 == 0)
                    bytes.insert (bytes.begin() + static_cast<std::ptrdiff_t> (at), range.begin(), range.end());
                else
                    bytes.erase (bytes.begin() + static_cast<std::ptrdiff_t> (at),
                                 bytes.begin() + static_cast<std::ptrdiff_t> (at + length));
                break;
            }
        }
    }
    return bytes;
}

class LoudnessARAArchiveMutantsChild : public testing::TestWithParam<int>
{
};

class LoudnessARAArchiveMutants : public testing::TestWithParam<int>
{
};
} // namespace

TEST (LoudnessARAArchiveMutantsMutator, IsDeterministicAndChangesTheArchive)
{
    const MutantDocument document;
    int changed = 0;
    for (std::uint32_t n = 0; n < 100; ++n)
    {
        EXPECT_EQ (mutant (document.archive, n), mutant (document.archive, n));
        changed += mutant (document.archive, n) != document.archive ? 1 : 0;
    }
    EXPECT_GE (changed, 90);
}

TEST_P (LoudnessARAArchiveMutantsChild, RestoreNeitherCrashesNorHangsAndTheDocumentStoresAgain)
{
    const char* report = childReportPath (reportVariable);
    if (report == nullptr)
        GTEST_SKIP() << "runs only as a child of LoudnessARAArchiveMutants tests";

    MutantDocument document;
    std::atomic<int> finished { 0 };
    {
        const ProgressWait::StallWatchdog watchdog ("archive mutants", [&finished] { return finished.load(); });
        // The framework complains about the invalid text of damaged bytes; that is all it may do.
        const ExpectedJuceAssertions damagedText;
        const auto first = static_cast<std::uint32_t> (GetParam() * mutantsPerBatch);
        for (auto n = first; n < first + mutantsPerBatch; ++n)
        {
            document.host.restore (mutant (document.archive, n));
            ASSERT_TRUE (document.host.storeAll().stored) << "mutant " << n;
            ++finished;
        }
    }
    std::ofstream (report) << "ok";
}

TEST_P (LoudnessARAArchiveMutants, RestoreNeitherCrashesNorHangsAndTheDocumentStoresAgain)
{
    EXPECT_EQ (runChildTest ("*LoudnessARAArchiveMutantsChild.*/" + std::to_string (GetParam()), {}, reportVariable), "ok");
}

INSTANTIATE_TEST_SUITE_P (Batches, LoudnessARAArchiveMutantsChild, testing::Range (0, batches));
INSTANTIATE_TEST_SUITE_P (Batches, LoudnessARAArchiveMutants, testing::Range (0, batches));
