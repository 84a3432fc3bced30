// Every value an archive's parameter trees can carry out of range, restored through the host's
// restore call into a document that plays: the source, modification and track records all carry
// the value. The restore clamps it (or refuses the archive); either way the document then plays
// finite audio offline, allocates under a bound on every thread and stores only values in range.
// A reader that lets such a value through allocates gigabytes, throws out of prepareToPlay or
// spins on the audio thread, so every batch runs in a child process.
#include "AllocationCounter.h"
#include "AraRenderRig.h"
#include "ChildTestRun.h"
#include "../params/StoredValueCases.h"

#include "ara/ARAArchiveWriter.h"
#include "ara/LoudnessARAArchiveFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
constexpr const char* reportVariable = "ZEL_ARA_STORED_VALUE_REPORT";
constexpr int batches = 8;
constexpr ARA::ARASampleCount sourceSamples = 48000;

// A document of one source, its modification and a track with one clip over the whole source,
// bound and prepared, every load done.
class PlayingDocument
{
public:
    PlayingDocument() : rig (sourceSamples)
    {
        rig.addClip (0.0, 1.0, 0.0, 1.0);
        rig.bind();
        rig.prepare();
        EXPECT_TRUE (rig.waitForLoads());
        defaults = rig.source()->makeParameterTree();
    }

    // Every record started, with the defaults but for the case's value.
    std::vector<char> archiveWith (const StoredValueCase& c) const
    {
        auto tree = defaults.createCopy();
        tree.setProperty (c.id(), c.text, nullptr);
        const ARATargetParameterStates states { tree, {}, ARA_TARGET_STAGE_STARTED };

        ARARegionSequenceRecord track;
        track.layout = rig.track()->buildLayout();
        track.states = states;

        juce::MemoryOutputStream stream;
        ARAArchiveWriter writer (stream);
        writer.writeHeader (1, 1);
        std::int64_t start = 0;
        writer.beginSizedBlock (start);
        writer.writeString (std::string ("source"));
        writer.writeDouble (AraRenderRig::rate);
        writer.writeInt64 (sourceSamples);
        writer.writeInt (2);
        writer.writeParameterStates (states);
        writer.endSizedBlock (start);
        writer.beginSizedBlock (start);
        writer.writeString (std::string ("modification"));
        writer.writeInt64 (0);
        writer.writeInt64 (sourceSamples);
        writer.writeParameterStates (states);
        writer.endSizedBlock (start);
        writer.writeUInt32 (LoudnessARAArchiveFormat::regionSequenceMagic);
        writer.writeInt (1);
        writer.writeRegionSequenceRecord (track);
        EXPECT_TRUE (writer.ok());
        const auto* data = static_cast<const char*> (stream.getData());
        return { data, data + stream.getDataSize() };
    }

    void run (const StoredValueCase& c)
    {
        const auto archive = archiveWith (c);
        const ScopedAllocationCeiling ceiling (storedValueAllocationBound);

        // Restored or refused: the table allows both.
        rig.host.restore (archive);
        // The host activates the plug-in again, as after loading a project.
        rig.processor.releaseResources();
        rig.prepare();
        ASSERT_TRUE (rig.waitForLoads());

        for (const juce::int64 start : { 0, 12000, 24000, 47000 })
        {
            juce::AudioBuffer<float> block (2, AraRenderRig::blockSize);
            block.clear();
            rig.render (block, start, false);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (block.getSample (channel, i))) << "at " << start + i;
        }

        const auto stored = rig.host.storeAll();
        ASSERT_TRUE (stored.stored);
        expectTreesInRange (stored.bytes);
        EXPECT_LE (ceiling.largest(), storedValueAllocationBound);
    }

private:
    // Every parameter tree the archive holds, found by the framework's binary XML mark.
    static void expectTreesInRange (const std::vector<char>& bytes)
    {
        constexpr char mark[] = { 0x56, 0x43, 0x32, 0x21 };
        int trees = 0;
        for (std::size_t at = 0; at + sizeof (mark) <= bytes.size(); ++at)
        {
            if (std::memcmp (bytes.data() + at, mark, sizeof (mark)) != 0)
                continue;
            const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.data() + at, static_cast<int> (bytes.size() - at));
            ASSERT_NE (xml, nullptr) << "a tree at " << at;
            EXPECT_EQ (firstStoredValueOutOfRange (juce::ValueTree::fromXml (*xml)), "") << "the tree at " << at;
            ++trees;
        }
        EXPECT_GE (trees, 3) << "the source's, the modification's and the track's";
    }

    AraRenderRig rig;
    juce::ValueTree defaults;
};

class LoudnessARAStoredValueRangeChild : public testing::TestWithParam<int>
{
};

// A batch's child holds a playing document through every case of its batch, about 2.4 GB at its
// peak: the batches run alone, one after another, so that the machine's memory holds.
class LoudnessARAStoredValueRangeAlone : public testing::TestWithParam<int>
{
};
} // namespace

TEST_P (LoudnessARAStoredValueRangeChild, RestoresClampedOrRefusedPlaysFiniteAudioAndStoresValuesInRange)
{
    std::unique_ptr<PlayingDocument> document;
    if (! runStoredValueBatch (reportVariable, GetParam(), batches,
                               [&] (const StoredValueCase& c)
                               {
                                   if (document == nullptr)
                                       document = std::make_unique<PlayingDocument>();
                                   document->run (c);
                               }))
        GTEST_SKIP() << "runs only as a child of LoudnessARAStoredValueRangeAlone tests";
}

TEST_P (LoudnessARAStoredValueRangeAlone, RestoresClampedOrRefusedPlaysFiniteAudioAndStoresValuesInRange)
{
    const auto filter = "*LoudnessARAStoredValueRangeChild.*/" + std::to_string (GetParam());
    EXPECT_EQ (runChildTest (filter, {}, reportVariable), "ok");
}

INSTANTIATE_TEST_SUITE_P (Batches, LoudnessARAStoredValueRangeChild, testing::Range (0, batches));
INSTANTIATE_TEST_SUITE_P (Batches, LoudnessARAStoredValueRangeAlone, testing::Range (0, batches));
