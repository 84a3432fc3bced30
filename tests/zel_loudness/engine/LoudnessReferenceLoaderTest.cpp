/*
 * Runs the reference loader against an engine and files written by the fixture, and checks two
 * records afterwards: the loading record, which a read fills or empties, and the installed
 * reference, which must come through untouched. The fixture gives both records known content
 * before a test starts, so clearing and leaving alone can be told apart. A receiver passed to the
 * loader logs statuses and progress and can end the job early. The engine's state decides whether
 * a read is accepted, so the cases set it first.
 */
#include "ReferenceAudioFiles.h"

#include "engine/Loudness.h"
#include "engine/LoudnessReferenceDistribution.h"
#include "engine/LoudnessReferenceLoader.h"
#include "params/PluginParameterIndex.h"
#include "MessageDispatch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <vector>

namespace
{
// Stands in for the progress window: keeps every status and progress value, with the status that
// was showing when each value came, and asks the job to stop once it has seen stopAfterProgress
// values.
struct RecordingReceiver
{
    // The stop hook compares the number of values logged so far with the limit, so with a limit of
    // 3 it turns true as soon as the third value has been stored.
    RecordingReceiver()
    {
        receiver.threadShouldExit = [this] { return progress.size() >= stopAfterProgress; };
        receiver.setProgress = [this] (double fraction)
        {
            progress.push_back (fraction);
            // Both lists grow by one entry here, so index i in progress and in statusAtProgress
            // belongs to the same call. A value that came before the first status would be paired
            // with an empty string, because juce::StringArray returns one for an index out of
            // range.
            statusAtProgress.add (statuses[statuses.size() - 1]);
        };
        receiver.setStatusMessage = [this] (const juce::String& text) { statuses.add (text); };
    }

    // The hooks hold this receiver's address.
    RecordingReceiver (const RecordingReceiver&) = delete;
    RecordingReceiver& operator= (const RecordingReceiver&) = delete;

    void clear()
    {
        progress.clear();
        statuses.clear();
        statusAtProgress.clear();
    }

    PluginProgressReceiver receiver;
    std::size_t stopAfterProgress = std::numeric_limits<std::size_t>::max();
    std::vector<double> progress;
    juce::StringArray statuses;
    juce::StringArray statusAtProgress;
};

constexpr int analysedStates[] = { Loudness::OPTIMIZATION_STATE_ANALYZED, Loudness::OPTIMIZATION_STATE_OPTIMIZING };
constexpr int otherStates[] = { Loudness::OPTIMIZATION_STATE_IDLE, Loudness::OPTIMIZATION_STATE_LOADING,
                                Loudness::OPTIMIZATION_STATE_ANALYZING, Loudness::OPTIMIZATION_STATE_OPTIMIZED };

// An analysed engine with an earlier reference installed and a stale one in its loading record,
// and a loader whose loaded handler notes what the loading record held when it ran.
class LoudnessReferenceLoaderTest : public testing::Test
{
protected:
    LoudnessReferenceLoaderTest()
        : loader (engine, *ui, [this]
                  {
                      ++loadedCalls;
                      nameWhenLoaded = engine.getLoadingReference().referenceName;
                  })
    {
        engine.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
        engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 256.0f);
        setState (Loudness::OPTIMIZATION_STATE_ANALYZED);

        auto& reference = engine.getReference();
        // The installed reference uses slot 0 and the stale record slot 1, so a mix-up between the
        // two would show.
        reference.levels[0] = { -1.0f };
        reference.ready[0] = 1;
        reference.referenceName = "earlier";
        markLoadingStale();

        tonePath = folder.writeTone ("tone.wav", 8000.0, 2, 8000).getFullPathName();
    }

    // Without telling anybody: the listeners' part is not what these cases are about.
    void setState (int state) { engine.LoudnessOptimizationState::setOptimizationState (state); }

    // Call this again before checking another refused read(): the refusal empties the record, and
    // a second check would then pass without any clearing.
    void markLoadingStale()
    {
        auto& loading = engine.getLoadingReference();
        loading.levels[1] = { -2.0f };
        loading.ready[1] = 1;
        loading.referenceName = "stale";
    }

    // The loader never touches the installed reference; only the engine's install replaces it.
    bool referenceHasEarlier()
    {
        const auto& reference = engine.getReference();
        return reference.referenceName == "earlier" && reference.ready[0] == 1 && reference.levels[0].size() == 1;
    }

    bool loadingIsEmpty()
    {
        const auto& loading = engine.getLoadingReference();
        for (std::size_t type = 0; type < loading.levels.size(); ++type)
            if (! loading.levels[type].empty() || loading.ready[type] != 0)
                return false;
        return loading.referencePath.isEmpty() && loading.referenceName.isEmpty();
    }

    ReferenceAudioFolder folder;
    Loudness engine;
    int loadedCalls = 0;
    juce::String nameWhenLoaded;
    // Declared ahead of the loader because members are built in declaration order and the loader's
    // initialiser dereferences this pointer. The engine, the counter and the name also come
    // earlier, since the loaded handler uses them.
    const std::unique_ptr<LoudnessEngineUi> ui = makeLoudnessEngineUi();
    LoudnessReferenceLoader loader;
    RecordingReceiver recording;
    juce::String tonePath;
};

} // namespace

TEST_F (LoudnessReferenceLoaderTest, LoadsWavAndFlacWhileAnalysedOrOptimising)
{
    const auto flacPath = folder.writeTone ("tone.flac", 8000.0, 2, 8000).getFullPathName();

    for (const int state : analysedStates)
    {
        for (const auto& path : { tonePath, flacPath })
        {
            SCOPED_TRACE (path + " in state " + juce::String (state));
            setState (state);
            // Without this the second round would find four statuses instead of two.
            recording.clear();

            ASSERT_TRUE (loader.read (path, &recording.receiver));
            EXPECT_EQ (recording.statuses,
                       juce::StringArray (LoudnessReferenceLoader::readingStatus, LoudnessReferenceLoader::analyzingStatus));
            ASSERT_FALSE (recording.progress.empty());
            EXPECT_EQ (recording.progress.back(), 1.0);

            // The status changes just as progress reaches half.
            for (std::size_t i = 0; i < recording.progress.size(); ++i)
                EXPECT_EQ (recording.statusAtProgress[static_cast<int> (i)],
                           recording.progress[i] < 0.5 ? LoudnessReferenceLoader::readingStatus
                                                       : LoudnessReferenceLoader::analyzingStatus)
                    << "at " << recording.progress[i];
            EXPECT_EQ (engine.getLoadingReference().referencePath, path);
            EXPECT_EQ (engine.getLoadingReference().referenceName, LoudnessReferenceDistribution::fileNameOf (path));
            EXPECT_EQ (engine.getLoadingReference().ready[LOUDNESS_TYPE_MOMENTARY_LINKED], 1);
            EXPECT_TRUE (referenceHasEarlier());
        }
    }
}

TEST_F (LoudnessReferenceLoaderTest, EmptiesTheLoadingRecordAndLoadsNothingOtherwise)
{
    for (const int state : otherStates)
    {
        SCOPED_TRACE (state);
        setState (state);
        markLoadingStale();
        EXPECT_FALSE (loader.read (tonePath, &recording.receiver));
        EXPECT_TRUE (loadingIsEmpty());
        EXPECT_TRUE (referenceHasEarlier());
    }

    setState (Loudness::OPTIMIZATION_STATE_ANALYZED);
    markLoadingStale();
    // An empty path is refused even though the state is now a permitted one, and it clears the
    // record just as a wrong state does.
    EXPECT_FALSE (loader.read ({}, &recording.receiver));
    EXPECT_TRUE (loadingIsEmpty());
    EXPECT_TRUE (referenceHasEarlier());

    // The receiver was not cleared in between, so these two lines cover all five refused reads:
    // four by state and one by path.
    EXPECT_TRUE (recording.statuses.isEmpty());
    EXPECT_TRUE (recording.progress.empty());
}

TEST_F (LoudnessReferenceLoaderTest, CancelWhileReadingNeverReachesTheAnalysis)
{
    recording.stopAfterProgress = 3;

    EXPECT_FALSE (loader.read (tonePath, &recording.receiver));
    EXPECT_EQ (recording.statuses, juce::StringArray (LoudnessReferenceLoader::readingStatus));
    // The count is exact: the loader stops before it reports a fourth value.
    EXPECT_EQ (recording.progress.size(), 3u);
    EXPECT_LT (recording.progress.back(), 0.5);
    EXPECT_TRUE (loadingIsEmpty());
    EXPECT_TRUE (referenceHasEarlier());
}

TEST_F (LoudnessReferenceLoaderTest, FileTooLongEndsWithTheRefusalAsStatus)
{
    // The cast comes before the shift because 1 << 36 does not fit a 32-bit int; the result is
    // 68719476736.
    const auto path = folder.writeClaimingRf64 ("long.wav", std::int64_t (1) << 36, 4096).getFullPathName();

    EXPECT_FALSE (loader.read (path, &recording.receiver));
    EXPECT_EQ (recording.statuses,
               juce::StringArray (LoudnessReferenceLoader::readingStatus, LoudnessReferenceDistribution::tooLongText));
    EXPECT_TRUE (recording.progress.empty());
    EXPECT_TRUE (loadingIsEmpty());
    EXPECT_TRUE (referenceHasEarlier());
}

TEST_F (LoudnessReferenceLoaderTest, ChosenFileIsLoadedAndThenHandedOn)
{
    folder.file ("notes.wav").replaceWithText ("not audio at all");

    // A default juce::File stands for no choice. Unlike read() with an empty path, this leaves the
    // loading record alone, so the stale name from the fixture survives.
    EXPECT_FALSE (loader.fileChosen (juce::File(), &recording.receiver));
    EXPECT_EQ (loadedCalls, 0);
    EXPECT_EQ (engine.getLoadingReference().referenceName, "stale") << "a cancelled choice touches nothing";

    // The name ends in .wav but the content is text, so the read fails; the record is emptied and
    // the handler is not called.
    EXPECT_FALSE (loader.fileChosen (folder.file ("notes.wav"), &recording.receiver));
    EXPECT_EQ (loadedCalls, 0);
    EXPECT_TRUE (loadingIsEmpty());
    EXPECT_TRUE (referenceHasEarlier());

    EXPECT_TRUE (loader.fileChosen (juce::File (tonePath), &recording.receiver));
    EXPECT_EQ (loadedCalls, 1);
    // The name was copied inside the handler, so the loading record was already filled when the
    // handler ran.
    EXPECT_EQ (nameWhenLoaded, "tone.wav");
}

TEST_F (LoudnessReferenceLoaderTest, ChooserOpensOnlyWhileAnalysedOrOptimising)
{
    // These refusals come before the display check because they open no window and can run on a
    // machine without a display.
    for (const int state : otherStates)
    {
        SCOPED_TRACE (state);
        setState (state);
        EXPECT_FALSE (loader.launchChooser());
    }

    if (! hasDisplay())
        GTEST_SKIP() << "opening the chooser needs a display";

    for (const int state : analysedStates)
    {
        setState (state);
        EXPECT_TRUE (loader.launchChooser());
    }
}

TEST_F (LoudnessReferenceLoaderTest, FormatManagerOffersWavAndFlac)
{
    // JUCE joins the patterns of the registered formats into one string, so the test searches
    // inside it and does not depend on their order.
    const auto pattern = loader.getFormatManager().getWildcardForAllFormats();
    EXPECT_TRUE (pattern.contains ("*.wav")) << pattern;
    EXPECT_TRUE (pattern.contains ("*.flac")) << pattern;
}
