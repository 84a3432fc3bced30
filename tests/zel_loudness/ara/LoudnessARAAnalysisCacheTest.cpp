// The analysis an audio source writes into its archive record: the cached payload, a fresh
// encoding or none, by the state of the cache, the engine and the source's loading lock.
#include "AraTestNames.h"
#include "OptimisedTestProgramme.h"
#include "ara/ARAArchiveWriter.h"
#include "ara/LoudnessARAAnalysisCache.h"
#include "ara/LoudnessARAArchiveFormat.h"
#include "engine/Loudness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{
using Audio = LoudnessARAAnalysisCache::Audio;

const Audio programme { OptimisedTestProgramme::rate, OptimisedTestProgramme::samples, OptimisedTestProgramme::channels };

// Builds the expected record by hand, so that the comparison does not rest on the writer under
// test: the tag, an eight-byte length, then the payload. For the 14-byte marker that makes 4 + 8 +
// 14 = 26 bytes.
std::string analysisRecord (const juce::MemoryBlock& payload)
{
    juce::MemoryOutputStream out;
    out.write ("LANA", 4);
    out.writeInt64 (static_cast<juce::int64> (payload.getSize()));
    // Streaming a memory block writes its raw bytes without a size, which is why the length has to
    // go out first.
    out << payload;
    return { static_cast<const char*> (out.getData()), out.getDataSize() };
}

std::string written (const juce::MemoryOutputStream& out)
{
    // The size is passed along because the record contains zero bytes, for instance in the upper
    // half of the length; a conversion from a plain C string would stop at the first of them.
    return { static_cast<const char*> (out.getData()), out.getDataSize() };
}
} // namespace

TEST (LoudnessARAAnalysisCache, TheSourceWritesItsCachedPayloadAFreshOneOrNone)
{
    ScopedTempFolder folder ("zel-analysis-cache");
    OptimisedTestProgramme optimised;
    ASSERT_TRUE (optimised.optimise (OptimisedTestProgramme::write (folder, "programme.wav", 21)));
    // This one is never optimised and lends its engine to the cases with optimisedEngine false.
    OptimisedTestProgramme unanalysed;

    // Encoded from the same engine and for the same audio as the stores below, so a record that
    // storeAnalysis encodes itself must match it byte for byte.
    juce::MemoryBlock fresh;
    ASSERT_TRUE (optimised.engine().withARAAnalysisPersistenceFeature().createState (
        fresh, programme.sampleRate, programme.sampleCount, programme.channelCount));
    // No engine encoding, just recognisable text: the bytes of a record then tell whether it came
    // from the cache or from a new encoding.
    const juce::MemoryBlock marker ("cached payload", 14);

    struct Cached
    {
        Audio audio;
        bool fromArchive;
    };

    struct Case
    {
        const char* name;
        std::optional<Cached> cached; // holding the marker payload
        bool optimisedEngine;
        bool lockFree;
        bool loaded;
        std::string expected; // what the record receives
        // How often storeAnalysis calls the locking callback. Zero means that the cache alone
        // settled the outcome; a call that finds the lock taken still counts as one.
        int lockAttempts;
        bool keptAfter; // the cache holds a payload for the programme afterwards
    };

    // Each of these three differs from the programme in a single field, so each case shows that
    // this field alone is enough to make a cached payload unusable.
    const auto otherRate = Audio { 44100.0, programme.sampleCount, programme.channelCount };
    const auto otherLength = Audio { programme.sampleRate, programme.sampleCount - 1, programme.channelCount };
    const auto otherChannels = Audio { programme.sampleRate, programme.sampleCount, 1 };

    // A marker kept for the programme is written if it came from the archive, whatever the
    // engine's state, or if the engine is still optimised. A marker that does not qualify leaves
    // the record empty without trying the lock, even with an optimised engine that could encode
    // afresh. Only an empty cache leads to an encoding, which needs the lock, a loaded source and
    // an optimised engine together.
    const Case cases[] = {
        { "nothing cached: encoded, written and kept", {}, true, true, true, analysisRecord (fresh), 1, true },
        { "nothing cached while a load holds the lock", {}, true, false, true, "", 1, false },
        { "nothing cached, nothing loaded", {}, true, true, false, "", 1, false },
        { "nothing cached, engine not optimised", {}, false, true, true, "", 1, false },
        { "cached from the archive: written before any analysis", Cached { programme, true }, false, true, true,
          analysisRecord (marker), 0, true },
        { "cached by an encoding, engine optimised", Cached { programme, false }, true, true, true,
          analysisRecord (marker), 0, true },
        { "cached by an encoding, engine no longer optimised: emptied", Cached { programme, false }, false, true,
          true, "", 0, false },
        { "cached for another rate: emptied", Cached { otherRate, true }, true, true, true, "", 0, false },
        { "cached for another length: emptied", Cached { otherLength, true }, true, true, true, "", 0, false },
        { "cached for another channel count: emptied", Cached { otherChannels, true }, true, true, true, "", 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own cache, while the two engines are shared by all of them.
        LoudnessARAAnalysisCache cache;
        if (c.cached.has_value())
            cache.keep (marker, c.cached->audio, c.cached->fromArchive);

        int attempts = 0;
        // Plays the source's loading lock. False means the lock was not obtained and encode did
        // not run; true means encode ran and was told whether anything is loaded.
        const auto whileLoadingIdle = [&] (const std::function<void (bool)>& encode)
        {
            ++attempts;
            if (! c.lockFree)
                return false;
            encode (c.loaded);
            return true;
        };

        juce::MemoryOutputStream out;
        ARAArchiveWriter writer (out);
        auto& engine = c.optimisedEngine ? optimised.engine() : unanalysed.engine();
        // The store succeeds in every case, also when it writes nothing: having no analysis is not
        // a write error. What happened shows in the bytes and the count below.
        EXPECT_TRUE (cache.storeAnalysis (writer, programme, engine, whileLoadingIdle));
        EXPECT_EQ (written (out), c.expected);
        EXPECT_EQ (attempts, c.lockAttempts);

        juce::MemoryBlock kept;
        EXPECT_EQ (cache.findPayload (programme, kept), c.keptAfter);

        // A second store writes what the first kept, without encoding again.
        if (c.keptAfter)
        {
            juce::MemoryOutputStream again;
            ARAArchiveWriter secondWriter (again);
            // The first store may have left a count of 1, as in the first case, so it is reset to
            // cover the second store alone.
            attempts = 0;
            EXPECT_TRUE (cache.storeAnalysis (secondWriter, programme, engine, whileLoadingIdle));
            EXPECT_EQ (written (again), c.expected);
            EXPECT_EQ (attempts, 0);
        }
    }
}

TEST (LoudnessARAAnalysisCache, AnEmptyPayloadEmptiesTheCache)
{
    LoudnessARAAnalysisCache cache;
    cache.keep (juce::MemoryBlock ("x", 1), programme, true);
    juce::MemoryBlock found;
    ASSERT_TRUE (cache.findPayload (programme, found));
    EXPECT_EQ (found, juce::MemoryBlock ("x", 1));

    // Keeping an empty block for the same audio replaces the "x" and leaves nothing to find,
    // rather than a payload of zero bytes.
    cache.keep ({}, programme, true);
    EXPECT_FALSE (cache.findPayload (programme, found));

    // Kept as an engine encoding this time, so that clear is checked on the other origin as well.
    cache.keep (juce::MemoryBlock ("y", 1), programme, false);
    cache.clear();
    EXPECT_FALSE (cache.findPayload (programme, found));
}

namespace
{
// What happened to the payload before the content update arrives. The last two steps also begin
// with a payload kept from the archive, which a load then takes or turns down.
enum class ArchivedStep
{
    keptFromArchive,
    keptFromEngine,
    applied,
    refused
};

// The answers expected after the step, in the order in which the test asks for them: does an
// archived payload still wait, does the first content update reapply it, and can it still be
// found.
struct ReapplyCase
{
    const char* what;
    ArchivedStep step;
    bool waitsAfter;
    bool reappliedOnUpdate;
    bool keptAfter;
};
} // namespace

class LoudnessARAAnalysisCacheReapply : public testing::TestWithParam<ReapplyCase>
{
};

TEST_P (LoudnessARAAnalysisCacheReapply, OnlyAnArchivedPayloadNotYetAppliedSurvivesOneContentUpdate)
{
    const auto& c = GetParam();
    LoudnessARAAnalysisCache cache;
    const juce::MemoryBlock payload ("archived", 8);

    if (c.step == ArchivedStep::keptFromEngine)
        cache.keep (payload, programme, false);
    else
        cache.keepArchived (payload, programme);

    if (c.step == ArchivedStep::applied || c.step == ArchivedStep::refused)
    {
        juce::MemoryBlock seen;
        // applyArchived hands the payload to the callback and passes on its verdict. Either
        // verdict ends the waiting, but an applied payload stays in the cache while a refused one
        // is dropped.
        EXPECT_EQ (cache.applyArchived ([&] (const juce::MemoryBlock& block)
                                        {
                                            seen = block;
                                            return c.step == ArchivedStep::applied;
                                        }),
                   c.step == ArchivedStep::applied);
        EXPECT_EQ (seen, payload);
    }

    EXPECT_EQ (cache.holdsArchived(), c.waitsAfter);
    // The question uses up its own answer: a waiting payload gives true here and false on the next
    // line, so a second content update does not reapply it.
    EXPECT_EQ (cache.takeReapplyOnContentUpdate(), c.reappliedOnUpdate);
    EXPECT_FALSE (cache.takeReapplyOnContentUpdate()) << "once only";

    juce::MemoryBlock found;
    // Asking about the update does not remove the payload: the one kept from the archive is still
    // found after both questions.
    EXPECT_EQ (cache.findPayload (programme, found), c.keptAfter);
}

INSTANTIATE_TEST_SUITE_P (Steps, LoudnessARAAnalysisCacheReapply,
                          testing::Values (ReapplyCase { "kept from the archive", ArchivedStep::keptFromArchive, true, true, true },
                                           ReapplyCase { "encoded from the engine", ArchivedStep::keptFromEngine, false, false, true },
                                           ReapplyCase { "applied by a load", ArchivedStep::applied, false, false, true },
                                           ReapplyCase { "refused by a load", ArchivedStep::refused, false, false, false }),
                          NameFromDescription());
