// "Archive record trailing bytes and analysis": a sized record reads back whatever unknown bytes
// follow its last block, a parameter state is accepted only as a flat element without NaN values,
// and a restored state cannot leave a ranged parameter outside its range. No document, no host:
// the archive writer and reader over memory streams, and one bare target.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/ARAArchiveReader.h"
#include "ara/ARAArchiveWriter.h"
#include "ara/ARATargetParameterStates.h"
#include "ara/LoudnessARATarget.h"
#include "params/PluginParameterCatalogue.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace
{
// Asks the engine for the range of a float parameter, but answers false for two parameters before
// the engine is called, and then min and max keep what the caller put in them. Step C writes its
// extremes and judges the result through this one function, so both loops pass over the same
// parameters; a new exception belongs here and not in one of the loops.
bool hasEnabledFloatRange (Loudness& engine, int index, float& min, float& max)
{
    float step = 0.0f;
    return index != PLUGIN_PARAM_FLOAT_GAIN_REDUCTION && index != PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE
           && engine.getFloatRange (index, min, max, step);
}
} // namespace

void LoudnessARATest::runARAArchiveRecordTest()
{
    // 0.5 has an exact binary form, so the checks after reading back can compare with == and need
    // no tolerance.
    juce::ValueTree probeTree ("LoudnessParameterState");
    probeTree.setProperty ("probe", 0.5, nullptr);
    const ARATargetParameterStates targetState { probeTree, {}, ARA_TARGET_STAGE_STARTED };

    // Eight different values, so that a block read back shifted or cut short fails the comparison
    // and not just one of the wrong size.
    const std::uint8_t analysisBytes[] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    const juce::MemoryBlock analysisStateData (analysisBytes, sizeof (analysisBytes));

    // Step A: every record without and then with an analysis, followed by 0 to 5 bytes no block claims.
    for (const bool withAnalysis : { false, true })
    {
        // The counts run below, at and above the four bytes of a 32-bit integer, so leftovers too
        // short for such a field are covered as well as those long enough to be taken for one.
        for (int k = 0; k <= 5; ++k)
        {
            juce::MemoryBlock written;
            {
                // The stream may keep the block larger than its content while it writes and trims
                // it when destroyed. The inner scope ends the stream before written.getSize() is
                // used as the true end of the record.
                juce::MemoryOutputStream output (written, false);
                ARAArchiveWriter archiveWriter (output);
                std::int64_t sizePosition = 0;
                [&]
                {
                    // beginSizedBlock hands out the position that endSizedBlock needs later to
                    // close the same record; what is written between the two calls belongs to the
                    // record.
                    ARA_TEST_EXPECT (archiveWriter.beginSizedBlock (sizePosition) && archiveWriter.writeParameterStates (targetState),
                                     "archiveWriter.beginSizedBlock(sizePosition) && archiveWriter.writeParameterStates(targetState)");
                    if (withAnalysis)
                        ARA_TEST_EXPECT (archiveWriter.writeAnalysisState (analysisStateData), "archiveWriter.writeAnalysisState(analysisStateData)");
                    // These bytes go straight to the stream, past the archive writer, but ahead of
                    // endSizedBlock. They therefore count towards the record's size without being
                    // part of a block.
                    for (int z = 0; z < k; ++z)
                        output.writeByte ('Z');
                    ARA_TEST_EXPECT (archiveWriter.endSizedBlock (sizePosition), "archiveWriter.endSizedBlock(sizePosition)");
                }();
            }

            // With false the stream reads from the memory of written without a copy, so that block
            // must stay alive and unchanged while the reader is in use.
            juce::MemoryInputStream input (written, false);
            ARAArchiveReader archiveReader (input);
            ARATargetParameterStates restored;
            juce::MemoryBlock analysis;
            std::int64_t entryEnd = 0;

            // The calls follow the order of writing, and the first failure skips the rest.
            // readAnalysisState is also called for the record without an analysis, where it has to
            // succeed and leave the block empty, even if trailing bytes follow.
            const bool read = archiveReader.beginSizedBlock (entryEnd) && archiveReader.readParameterStates (restored)
                              && archiveReader.readAnalysisState (analysis) && archiveReader.endSizedBlock (entryEnd);
            // The position must equal the full size of the written data. With k = 3 this holds
            // only if closing the block moved the stream past the three bytes that no read call
            // consumed.
            const bool stateRestored = read && input.getPosition() == static_cast<juce::int64> (written.getSize())
                                       && restored.stage == ARA_TARGET_STAGE_STARTED
                                       && static_cast<double> (restored.current.getProperty ("probe")) == 0.5;
            const std::size_t expectedAnalysis = withAnalysis ? analysisStateData.getSize() : 0;

            std::ostringstream message;
            message << "record with" << (withAnalysis ? "" : "out") << " an analysis and " << k << " trailing bytes: read=" << read
                    << ", stateRestored=" << stateRestored << ", analysisBytes=" << analysis.getSize() << " (expected " << expectedAnalysis
                    << ")";
            ARA_TEST_EXPECT (stateRestored && analysis.getSize() == expectedAnalysis && (! withAnalysis || analysis == analysisStateData),
                             message.str());
        }
    }

    // Step B: settings a target cannot play.
    const auto reread = [] (const juce::ValueTree& savedParameters, ARATargetParameterStates& restoredState)
    {
        juce::MemoryBlock written;
        {
            juce::MemoryOutputStream output (written, false);
            ARAArchiveWriter archiveWriter (output);
            // The write has to succeed for either tree, so a false result of this lambda can only
            // come from the reading side.
            ARA_TEST_EXPECT (archiveWriter.writeParameterStates ({ savedParameters, {}, ARA_TARGET_STAGE_STARTED }),
                             "archiveWriter.writeParameterStates({ savedParameters, {}, ARA_TARGET_STAGE_STARTED })");
        }
        juce::MemoryInputStream input (written, false);
        ARAArchiveReader archiveReader (input);
        return archiveReader.readParameterStates (restoredState);
    };

    // A juce::ValueTree is a reference to shared data. Without createCopy the child and the odd
    // values would end up in probeTree too, and with it in targetState.
    auto nestedTree = probeTree.createCopy();
    nestedTree.appendChild (juce::ValueTree ("nested"), nullptr);
    auto unplayableTree = probeTree.createCopy();
    unplayableTree.setProperty ("notANumber", std::numeric_limits<double>::quiet_NaN(), nullptr);
    unplayableTree.setProperty ("infinite", std::numeric_limits<double>::infinity(), nullptr);

    ARATargetParameterStates nestedState, unplayableState;
    const bool nestedRead = reread (nestedTree, nestedState);
    const bool unplayableRead = reread (unplayableTree, unplayableState);
    // Tied to the successful read, because after a failed one the property would be missing as
    // well and the check would prove nothing.
    const bool notANumberDropped = unplayableRead && ! unplayableState.current.hasProperty ("notANumber");
    // Only an infinity has a magnitude above the largest double, so this tells a kept infinity
    // from one clamped to a finite value. The sign is not looked at.
    const bool othersKept = unplayableRead
                            && std::abs (static_cast<double> (unplayableState.current.getProperty ("infinite"))) > std::numeric_limits<double>::max()
                            && static_cast<double> (unplayableState.current.getProperty ("probe")) == 0.5;
    {
        std::ostringstream message;
        message << "settings a target cannot play: nestedRead=" << nestedRead << ", unplayableRead=" << unplayableRead
                << ", notANumberDropped=" << notANumberDropped << ", othersKept=" << othersKept;
        ARA_TEST_EXPECT (! nestedRead && notANumberDropped && othersKept, message.str());
    }

    // Step C: restored settings outside their ranges. The extremes alternate above and below.
    LoudnessARATarget target;
    auto& engine = target.getLoudness();
    auto outOfRange = target.makeParameterTree();
    // Each counter picks the side of the next extreme and later shows that the step had something
    // to test.
    int rangedFloats = 0, rangedInts = 0;
    for (int j = 0; j < PLUGIN_PARAM_FLOAT_COUNT; ++j)
    {
        float min = 0.0f, max = 0.0f;
        // The counter goes up only for parameters with a range: the first gets 2e9, the second
        // -2e9, the third 2e9 again, whatever their indices are.
        if (hasEnabledFloatRange (engine, j, min, max))
            outOfRange.setProperty (floatParameterId (j), rangedFloats++ % 2 == 0 ? 2e9 : -2e9, nullptr);
    }
    for (int j = 0; j < PLUGIN_PARAM_INT_COUNT; ++j)
    {
        int min = 0, max = 0;
        // For a range of 0 to 5 this stores 1005 or, on every second turn, -1000.
        if (engine.getIntRange (j, min, max))
            outOfRange.setProperty (intParameterId (j), rangedInts++ % 2 == 0 ? max + 1000 : min - 1000, nullptr);
    }

    runOnMessageThreadWithin ([&] { target.applyParameterStates ({ outOfRange, {}, ARA_TARGET_STAGE_NONE }); }, "restore out-of-range settings");
    // An empty call takes one more turn on the message thread, so that work the restore may have
    // queued there runs before the engine's values are read.
    runOnMessageThreadWithin ([] {}, "message thread after the restore");

    std::string leftOutside;
    for (int j = 0; j < PLUGIN_PARAM_FLOAT_COUNT; ++j)
    {
        float min = 0.0f, max = 0.0f;
        const auto value = engine.getFloat (j);
        // The range call has to stand first: it fills min and max, and where it returns false the
        // value is not judged at all.
        if (hasEnabledFloatRange (engine, j, min, max) && (value < min || value > max))
            leftOutside += std::string (" ") + floatParameterId (j);
    }
    for (int j = 0; j < PLUGIN_PARAM_INT_COUNT; ++j)
    {
        int min = 0, max = 0;
        const auto value = engine.getInt (j);
        if (engine.getIntRange (j, min, max) && (value < min || value > max))
            leftOutside += std::string (" ") + intParameterId (j);
    }
    std::ostringstream message;
    message << "restored settings outside their ranges: rangedFloats=" << rangedFloats << ", rangedInts=" << rangedInts
            << ", left outside:" << (leftOutside.empty() ? " none" : leftOutside);
    // The two counts keep the test from passing when no parameter reported a range and the loops
    // above had nothing to check.
    ARA_TEST_EXPECT (rangedFloats >= 1 && rangedInts >= 1 && leftOutside.empty(), message.str());
}
