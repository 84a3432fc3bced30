// "AudioSource archive identity+parameter safe-drop": the archive of two sources and their
// modifications read back field by field; foreign, damaged and extended archives refused, dropped
// or applied as the format allows; and a source record applied only to a source whose identity
// still matches. Nothing is loaded: only the document controller's interface is used.
#include "LoudnessARATest/ARAArchiveProbes.h"
#include "LoudnessARATest/ARAPersistenceSupport.h"
#include "LoudnessARATest/ARATestFaults.h"
#include "LoudnessARATest/ARATestAudioSourceHost.h"
#include "LoudnessARATest/LoudnessARATestDocument.h"

#include "ara/ARAArchiveReader.h"
#include "ara/ARAArchiveWriter.h"
#include "ara/LoudnessARAArchiveFormat.h"
#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "params/LoudnessStateSerialization.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterSupport.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Every PerSource array and every loop below takes its length from this count, while most
// initialiser lists spell out exactly two values. Raising it leaves the further entries zero or
// null instead of failing to compile, so each list has to grow with it.
constexpr int sourceCount = 2;
constexpr int floatProbe = PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2;

// Index i means the same source in every one of these arrays: names, IDs, hosts, properties, refs
// and probe values all line up by position.
template <typename T>
using PerSource = std::array<T, sourceCount>;

// One probe value per parameter and source.
struct ProbeValues
{
    // Read and written through floatProbe, and the one probe that is also compared against the
    // modification records.
    PerSource<float> inputGain;
    PerSource<int> lookaheadMode;
    PerSource<bool> deltaField;
    // This value and gainChangeWrite are set on the sources but must be absent from the archived
    // state, so a restore cannot bring back what was stored.
    PerSource<float> gainReduction;
    PerSource<float> gainChangeWrite;
};

// Decodes a state block in two steps, JUCE's binary form to XML and XML to a ValueTree, and
// reports through the two flags how far it got, so that a caller can check each step separately.
// Without XML the returned tree is invalid. With XML of the wrong tag a tree is still returned, so
// rightTag has to be checked as well.
juce::ValueTree parameterStateOf (const juce::MemoryBlock& parameterStateData, bool& hasXml, bool& rightTag)
{
    const auto parameterStateXml = juce::AudioProcessor::getXmlFromBinary (parameterStateData.getData(), static_cast<int> (parameterStateData.getSize()));
    hasXml = parameterStateXml != nullptr;
    // hasXml is tested first because the pointer is null when the block could not be decoded.
    rightTag = hasXml && parameterStateXml->hasTagName (LoudnessStateSerialization::parameterStateNodeName);
    return hasXml ? juce::ValueTree::fromXml (*parameterStateXml) : juce::ValueTree();
}

// Overwrites an existing 64-bit field, such as a record or section length. The vector is not
// resized, so offsets measured earlier stay valid. The type of the value selects the overload and
// with it the field width, which is why callers spell out std::uint64_t or the u suffix; a plain
// int literal would be ambiguous.
void writeAt (LoudnessARATestArchive& archive, std::size_t offset, std::uint64_t value)
{
    writeARALittleEndian (archive.bytes.data(), archive.bytes.size(), offset, value);
}

// The 32-bit counterpart, used for the integer that leads a parameter state.
void writeAt (LoudnessARATestArchive& archive, std::size_t offset, std::uint32_t value)
{
    writeARALittleEndian (archive.bytes.data(), archive.bytes.size(), offset, value);
}

// Adds bytes behind everything already there, so positions recorded during the read-back still
// point at the same fields afterwards.
void append (LoudnessARATestArchive& archive, const char* bytes, std::size_t count)
{
    archive.bytes.insert (archive.bytes.end(), bytes, bytes + count);
}
} // namespace

void LoudnessARATest::runARAAudioSourcePersistenceArchiveTest()
{
    // Concurrent calls run one after the other. The lock is the first local with a destructor, so
    // it is released last, after the document and the hosts are gone.
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    // An undersized sized block: it opens, but a field longer than it is refused in place.
    juce::MemoryBlock undersizedRecord;
    {
        // The inner scope matters: a MemoryOutputStream writing into a MemoryBlock trims the block
        // to the written size when it is destroyed, so the block must not be read before that.
        juce::MemoryOutputStream output (undersizedRecord, false);
        ARAArchiveWriter writer (output);
        // The length says 2 but four payload bytes follow. The data for the integer is therefore
        // present in the stream, and the read further down can fail only because of the block's
        // limit, not because the input ran out.
        ARA_TEST_EXPECT (writer.writeInt64 (2), "writer.writeInt64(2)");
        ARA_TEST_EXPECT (writer.writeInt (0x01020304), "writer.writeInt(0x01020304)");
    }
    {
        // With false the stream reads the block's own memory instead of a copy, so
        // undersizedRecord has to outlive it.
        juce::MemoryInputStream input (undersizedRecord, false);
        ARAArchiveReader undersizedRecordReader (input);
        std::int64_t undersizedRecordEnd = 0;
        std::int32_t rejectedValue = 0;
        ARA_TEST_EXPECT (undersizedRecordReader.beginSizedBlock (undersizedRecordEnd), "undersizedRecordReader.beginSizedBlock(undersizedRecordEnd)");
        // Taken after the length field was consumed, so it marks the first payload byte.
        const auto undersizedRecordPayloadPosition = undersizedRecordReader.getPosition();
        ARA_TEST_EXPECT (! undersizedRecordReader.readInt (rejectedValue), "!undersizedRecordReader.readInt(rejectedValue)");
        // A refused read must leave the position where it was and not consume the two bytes that
        // would have fitted.
        ARA_TEST_EXPECT (undersizedRecordReader.getPosition() == undersizedRecordPayloadPosition,
                         "undersizedRecordReader.getPosition() == undersizedRecordPayloadPosition");
    }

    // The document: two sources without audio behind them, one modification each.
    const PerSource<const char*> sourceNames { "ARA Persistence Source A", "ARA Persistence Source B" };
    const PerSource<const char*> sourceIDs { "zel-ara-persistence-source-a", "zel-ara-persistence-source-b" };
    const PerSource<const char*> modificationNames { "ARA Persistence Modification 0", "ARA Persistence Modification 1" };
    const PerSource<const char*> modificationIDs { "zel-ara-persistence-modification-0", "zel-ara-persistence-modification-1" };
    // Counts and rates differ between the two sources, so a record matched to the wrong source
    // shows up in these fields as well as in the ID. The channel counts are equal and cannot tell
    // the sources apart.
    const PerSource<std::int64_t> audioSourceSampleCounts { 4096, 8192 };
    const PerSource<double> audioSourceSampleRates { 48000.0, 44100.0 };
    const PerSource<std::int32_t> audioSourceChannelCounts { 2, 2 };

    // The address of each element is handed to the controller as the host reference. The array is
    // declared before the document and so is destroyed after it, which keeps those addresses valid
    // for the document's whole life.
    PerSource<ARATestAudioSourceHost> hosts;
    PerSource<ARA::ARAAudioSourceProperties> audioSourceProperties {};
    for (int i = 0; i < sourceCount; ++i)
    {
        // The host is filled in first because it is then passed on to build the source's
        // properties.
        hosts[i].channelLayout = juce::AudioChannelSet::stereo();
        hosts[i].channelCount = audioSourceChannelCounts[i];
        hosts[i].sampleCount = audioSourceSampleCounts[i];
        hosts[i].sampleRate = audioSourceSampleRates[i];
        audioSourceProperties[i] = LoudnessARATestDocument::makeAudioSourceProperties (sourceNames[i], sourceIDs[i], hosts[i]);
    }

    LoudnessARATestDocument document ("ARA Persistence Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                     "documentControllerInterface != nullptr && documentControllerRef != nullptr");

    // One token per modification supplies a distinct address to serve as its host reference.
    PerSource<LoudnessARATestDocument::HostToken> modificationTokens;
    // Both lists get their full size up front, since the edit below assigns by index. The null
    // entries also make a creation that did not happen visible to the checks after the edit.
    document.audioSourceRefs.assign (sourceCount, nullptr);
    document.audioModificationRefs.assign (sourceCount, nullptr);
    // ARA permits model objects to be created only inside an editing cycle, so all the create
    // calls are made from this one edit.
    document.edit (
        [&]
        {
            for (int i = 0; i < sourceCount; ++i)
                document.audioSourceRefs[i] = documentControllerInterface->createAudioSource (
                    documentControllerRef, reinterpret_cast<ARA::ARAAudioSourceHostRef> (&hosts[i]), &audioSourceProperties[i]);
            for (int i = 0; i < sourceCount; ++i)
            {
                // A modification needs an existing source. If creating the source failed, its
                // modification stays null and both are reported after the edit.
                if (document.audioSourceRefs[i] == nullptr)
                    continue;
                const auto properties = LoudnessARATestDocument::makeModificationProperties (modificationNames[i], modificationIDs[i]);
                document.audioModificationRefs[i] = documentControllerInterface->createAudioModification (
                    documentControllerRef, document.audioSourceRefs[i],
                    reinterpret_cast<ARA::ARAAudioModificationHostRef> (&modificationTokens[i]), &properties);
            }
        });
    for (int sourceIndex = 0; sourceIndex < sourceCount; ++sourceIndex)
    {
        ARA_TEST_EXPECT (document.audioSourceRefs[sourceIndex] != nullptr, "document.audioSourceRefs[sourceIndex] != nullptr");
        ARA_TEST_EXPECT (document.audioModificationRefs[sourceIndex] != nullptr, "document.audioModificationRefs[sourceIndex] != nullptr");
    }

    PerSource<LoudnessARAAudioSource*> audioSourceTargets {};
    for (int sourceIndex = 0; sourceIndex < sourceCount; ++sourceIndex)
    {
        // Goes from the opaque ARA reference to the plug-in's own object, which lets the test set
        // and read parameters directly instead of through the host interface.
        audioSourceTargets[sourceIndex] = dynamic_cast<LoudnessARAAudioSource*> (ARA::PlugIn::fromRef (document.audioSourceRefs[sourceIndex]));
        ARA_TEST_EXPECT (audioSourceTargets[sourceIndex] != nullptr, "audioSourceTargets[sourceIndex] != nullptr");
        ARA_TEST_EXPECT (audioSourceTargets[sourceIndex]->getPersistentID() == audioSourceProperties[sourceIndex].persistentID,
                         "audioSourceTargets[sourceIndex]->getPersistentID() == audioSourceProperties[sourceIndex].persistentID");
        auto* targetLoudness = &audioSourceTargets[sourceIndex]->getLoudness();
        ARA_TEST_EXPECT (targetLoudness != nullptr, "targetLoudness != nullptr");
        ARA_TEST_EXPECT (audioSourceTargets[sourceIndex]->getAudioFile().isFileClosed(), "audioSourceTargets[sourceIndex]->getAudioFile()->isFileClosed()");
        ARA_TEST_EXPECT (targetLoudness != nullptr && ! targetLoudness->isAnalyzed(), "targetLoudness != nullptr && !targetLoudness->isAnalyzed()");
    }

    // Puts all five probes of both sources into a known state. Modifications are left alone, which
    // is why their records are later compared with live values and not with these.
    const auto setProbeValues = [&] (const ProbeValues& values)
    {
        for (int i = 0; i < sourceCount; ++i)
        {
            auto* targetLoudness = &audioSourceTargets[i]->getLoudness();
            ARA_TEST_EXPECT (targetLoudness != nullptr, "targetLoudness != nullptr");
            targetLoudness->setFloatCompared (floatProbe, false, nullptr, values.inputGain[i]);
            targetLoudness->setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, values.lookaheadMode[i], false);
            targetLoudness->setBoolChecked (PLUGIN_PARAM_BOOL_DELTA_FIELD, values.deltaField[i], false);
            targetLoudness->setFloatCompared (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, false, nullptr, values.gainReduction[i]);
            targetLoudness->setFloatCompared (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE, false, nullptr, values.gainChangeWrite[i]);
        }
    };
    // Run after the restores to show that applying or refusing an archive neither opened a
    // source's audio file nor marked its loudness as analysed.
    const auto expectSourcesIdle = [&]
    {
        for (auto* audioSourceTarget : audioSourceTargets)
        {
            ARA_TEST_EXPECT (audioSourceTarget != nullptr, "audioSourceTarget != nullptr");
            auto* targetLoudness = &audioSourceTarget->getLoudness();
            ARA_TEST_EXPECT (audioSourceTarget->getAudioFile().isFileClosed(), "audioSourceTarget->getAudioFile()->isFileClosed()");
            ARA_TEST_EXPECT (targetLoudness != nullptr && ! targetLoudness->isAnalyzed(), "targetLoudness != nullptr && !targetLoudness->isAnalyzed()");
        }
    };
    // The order of the arguments differs from that of ProbeValues: lookahead mode and delta field
    // come before the input gain. Since int, bool and float convert into each other, a call with
    // swapped arguments would still compile. Exact float comparison works because the probe values
    // are small whole numbers, which a float holds without rounding.
    const auto expectProbeValuesOnTarget = [&] (int index, int lookaheadModeValue, bool deltaFieldValue, float floatValue,
                                                float gainReductionValue, float gainChangeWriteValue)
    {
        auto* targetLoudness = &audioSourceTargets[index]->getLoudness();
        ARA_TEST_EXPECT (targetLoudness != nullptr, "targetLoudness != nullptr");
        ARA_TEST_EXPECT (targetLoudness->getFloat (floatProbe) == floatValue, "targetLoudness->getFloat(floatProbe) == floatValue");
        ARA_TEST_EXPECT (targetLoudness->getInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2) == lookaheadModeValue,
                         "targetLoudness->getInt(PLUGIN_PARAM_INT_LOOKAHEAD_MODE) == lookaheadModeValue");
        ARA_TEST_EXPECT (targetLoudness->getBool (PLUGIN_PARAM_BOOL_DELTA_FIELD) == deltaFieldValue,
                         "targetLoudness->getBool(PLUGIN_PARAM_BOOL_DELTA_FIELD) == deltaFieldValue");
        ARA_TEST_EXPECT (targetLoudness->getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION) == gainReductionValue,
                         "targetLoudness->getFloat(PLUGIN_PARAM_FLOAT_GAIN_REDUCTION) == gainReductionValue");
        ARA_TEST_EXPECT (targetLoudness->getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE) == gainChangeWriteValue,
                         "targetLoudness->getFloat(PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE) == gainChangeWriteValue");
    };
    const auto expectProbeValues = [&] (const ProbeValues& values)
    {
        for (int i = 0; i < sourceCount; ++i)
            expectProbeValuesOnTarget (i, values.lookaheadMode[i], values.deltaField[i], values.inputGain[i], values.gainReduction[i],
                                       values.gainChangeWrite[i]);
    };

    // Store.
    const bool gainReductionSupported = PluginParameterSupport::isFloatSupported (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION);
    const bool gainChangeWriteSupported = PluginParameterSupport::isFloatSupported (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE);
    // Stored and changed differ in every parameter of every source, and within each set the two
    // sources differ from each other. A value that was wrongly kept, wrongly applied or applied to
    // the other source therefore fails a comparison. New values have to keep both properties.
    const ProbeValues stored { { -4.0f, -3.0f }, { 2, 3 }, { true, false }, { 5.0f, 7.0f }, { -2.0f, 3.0f } };
    const ProbeValues changed { { -8.0f, -6.0f }, { 0, 4 }, { false, true }, { 11.0f, 13.0f }, { -11.0f, -13.0f } };
    // The expected state after a successful restore onto changed. The three archived parameters
    // return to their stored values. The other two are not in the archive: where supported they
    // are reset to 0, otherwise they keep what they had. For source 0 the gain reduction goes from
    // 11 to 0 or stays at 11, and is in neither case the stored 5.
    const ProbeValues applied { stored.inputGain, stored.lookaheadMode, stored.deltaField,
                                gainReductionSupported ? PerSource<float> { 0.0f, 0.0f } : changed.gainReduction,
                                gainChangeWriteSupported ? PerSource<float> { 0.0f, 0.0f } : changed.gainChangeWrite };
    const auto& archivedFloatValues = stored.inputGain;
    const auto& archivedLookaheadModeValues = stored.lookaheadMode;
    const auto& archivedDeltaFieldValues = stored.deltaField;

    setProbeValues (stored);

    LoudnessARATestArchive archive;
    // A copy, so that reversing it for the fault changes just the order given to the store.
    // document.audioSourceRefs keeps its order, and with it the meaning of every index below.
    auto storedSources = document.audioSourceRefs;
    if (ARATestFaults::isActive (ARATestFaults::SWAPPED_STORE_SOURCES))
        std::reverse (storedSources.begin(), storedSources.end());
    // ARA's store filter describes its objects by pointer and count, so both lists are named
    // locals that stay alive until the store is done.
    const std::vector<ARA::ARAAudioModificationRef> storedModifications (document.audioModificationRefs.begin(),
                                                                         document.audioModificationRefs.end());
    const auto storeFilter = LoudnessARATestDocument::makeStoreFilter (storedSources, storedModifications);
    const bool storedArchive = document.store (archive, storeFilter);
    {
        // The write statistics go into the message so that a failed store shows how far the
        // writing got.
        std::ostringstream text;
        text << "storedArchive=" << storedArchive << ", archiveBytes=" << archive.bytes.size() << ", writeCount=" << archive.writeCount
             << ", lastWritePosition=" << archive.lastWritePosition << ", lastWriteLength=" << archive.lastWriteLength
             << ", lastWriteFailure=" << archive.lastFailure;
        ARA_TEST_EXPECT (storedArchive, text.str());
    }
    ARA_TEST_EXPECT (archive.bytes.size() > static_cast<size_t> (LoudnessARAArchiveFormat::headerBytes),
                     "archive.bytes.size() > static_cast<size_t>(LoudnessARAArchiveFormat::headerBytes)");
    // A lower bound built from fixed bytes per record plus the length of each ID. The source IDs
    // have 28 characters and the modification IDs 34, so each pair adds 48 + 28 + 44 + 34 = 154
    // bytes and both pairs add 308 to the header. The comparison is strict because the parameter
    // states must take up further room.
    std::size_t minExpectedArchiveBytes = LoudnessARAArchiveFormat::headerBytes;
    for (int i = 0; i < sourceCount; ++i)
        minExpectedArchiveBytes += 48 + std::strlen (sourceIDs[i]) + 44 + std::strlen (modificationIDs[i]);
    {
        std::ostringstream text;
        text << "archiveBytes=" << archive.bytes.size() << ", minExpectedArchiveBytes=" << minExpectedArchiveBytes;
        ARA_TEST_EXPECT (archive.bytes.size() > minExpectedArchiveBytes, text.str());
    }

    // Read-back.
    PerSource<std::size_t> modificationRecordStart {}, modificationStagePosition {};
    PerSource<std::int64_t> modificationPayloadLength {};
    {
        juce::MemoryInputStream input (archive.bytes.data(), archive.bytes.size(), false);
        ARAArchiveReader archiveReader (input);
        // Leaves the reader at the first source record, where the loop below continues.
        const auto [archivedSourceCount, archivedModificationCount] = readARAArchiveHeader (archiveReader);
        ARA_TEST_EXPECT (archivedSourceCount == sourceCount, "archivedSourceCount == sourceCount");
        ARA_TEST_EXPECT (archivedModificationCount == sourceCount, "archivedModificationCount == sourceCount");

        // Both kinds of record end in the same sequence: an integer that is 0 here, the magic
        // number and the state as a block. The reader moves strictly forward, so the order of the
        // calls is the format itself. The start values of -1 and 0 keep an integer that was never
        // filled in from passing as the expected 0.
        const auto readParameterState = [&] (juce::MemoryBlock& parameterStateData)
        {
            std::int32_t committed = -1;
            std::uint32_t parameterMagic = 0;
            ARA_TEST_EXPECT (archiveReader.readInt (committed), "archiveReader.readInt(committed)");
            ARA_TEST_EXPECT (committed == 0, "committed == 0");
            ARA_TEST_EXPECT (archiveReader.readUInt32 (parameterMagic), "archiveReader.readUInt32(parameterMagic)");
            ARA_TEST_EXPECT (parameterMagic == LoudnessARAArchiveFormat::parameterMagic, "parameterMagic == LoudnessARAArchiveFormat::parameterMagic");
            ARA_TEST_EXPECT (archiveReader.readMemoryBlock (parameterStateData), "archiveReader.readMemoryBlock(parameterStateData)");
        };

        // Reads a record in the order it was written: length, ID, sample rate, sample count,
        // channel count, parameter state. Records are expected in the order of the store filter,
        // so index i must hold sourceIDs[i].
        for (int sourceIndex = 0; sourceIndex < sourceCount; ++sourceIndex)
        {
            std::int64_t entryEndPosition = 0, sampleCount = -1;
            std::string persistentID;
            const std::string expectedPersistentID = sourceIDs[sourceIndex];
            double sampleRate = 0.0;
            std::int32_t channelCount = -1;
            ARA_TEST_EXPECT (archiveReader.beginSizedBlock (entryEndPosition), "archiveReader.beginSizedBlock(entryEndPosition)");
            ARA_TEST_EXPECT (archiveReader.readString (persistentID), "archiveReader.readString(persistentID)");
            ARA_TEST_EXPECT (persistentID == expectedPersistentID, "persistentID == expectedPersistentID");
            ARA_TEST_EXPECT (archiveReader.readDouble (sampleRate), "archiveReader.readDouble(sampleRate)");
            ARA_TEST_EXPECT (archiveReader.readInt64 (sampleCount), "archiveReader.readInt64(sampleCount)");
            ARA_TEST_EXPECT (archiveReader.readInt (channelCount), "archiveReader.readInt(channelCount)");
            ARA_TEST_EXPECT (sampleRate == audioSourceSampleRates[sourceIndex], "sampleRate == audioSourceSampleRates[sourceIndex]");
            ARA_TEST_EXPECT (sampleCount == audioSourceSampleCounts[sourceIndex], "sampleCount == audioSourceSampleCounts[sourceIndex]");
            ARA_TEST_EXPECT (channelCount == audioSourceChannelCounts[sourceIndex], "channelCount == audioSourceChannelCounts[sourceIndex]");
            juce::MemoryBlock parameterStateData;
            readParameterState (parameterStateData);
            ARA_TEST_EXPECT (parameterStateData.getSize() > 0, "parameterStateData.getSize() > 0");
            bool hasXml = false, rightTag = false;
            const auto parameterState = parameterStateOf (parameterStateData, hasXml, rightTag);
            ARA_TEST_EXPECT (hasXml, "parameterStateXml != nullptr");
            ARA_TEST_EXPECT (rightTag, "parameterStateXml != nullptr && parameterStateXml->hasTagName(LoudnessStateSerialization::parameterStateNodeName)");
            ARA_TEST_EXPECT (parameterState.isValid(), "parameterState.isValid()");
            ARA_TEST_EXPECT (static_cast<float> (parameterState.getProperty (floatParameterId (floatProbe))) == archivedFloatValues[sourceIndex],
                             "static_cast<float>(parameterState.getProperty(PluginParams::getFloatParamID(floatProbe))) == archivedFloatValues[sourceIndex]");
            // Both values were set before the store, to 5 and -2 on source 0, so their absence
            // shows that they are left out on purpose and not because they were at a default.
            ARA_TEST_EXPECT (! parameterState.hasProperty (floatParameterId (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION)),
                             "!parameterState.hasProperty(PluginParams::getFloatParamID(PLUGIN_PARAM_FLOAT_GAIN_REDUCTION))");
            ARA_TEST_EXPECT (! parameterState.hasProperty (floatParameterId (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE)),
                             "!parameterState.hasProperty(PluginParams::getFloatParamID(PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE))");
            ARA_TEST_EXPECT (static_cast<int> (parameterState.getProperty (intParameterId (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2)))
                                 == archivedLookaheadModeValues[sourceIndex],
                             "static_cast<int>(parameterState.getProperty(PluginParams::getIntParamID(PLUGIN_PARAM_INT_LOOKAHEAD_MODE))) == "
                             "archivedLookaheadModeValues[sourceIndex]");
            ARA_TEST_EXPECT (static_cast<bool> (parameterState.getProperty (boolParameterId (PLUGIN_PARAM_BOOL_DELTA_FIELD)))
                                 == archivedDeltaFieldValues[sourceIndex],
                             "static_cast<bool>(parameterState.getProperty(PluginParams::getBoolParamID(PLUGIN_PARAM_BOOL_DELTA_FIELD))) == "
                             "archivedDeltaFieldValues[sourceIndex]");
            ARA_TEST_EXPECT (archiveReader.endSizedBlock (entryEndPosition), "archiveReader.endSizedBlock(entryEndPosition)");
        }

        // The modification records follow after all the source records and are not interleaved
        // with them.
        for (int sourceIndex = 0; sourceIndex < sourceCount; ++sourceIndex)
        {
            std::int64_t entryEndPosition = 0, sourceRangeStart = -1, sourceRangeLength = -1;
            std::string persistentID;
            // Taken before beginSizedBlock, so it is the offset of the 64-bit length field itself,
            // the field that later cases overwrite.
            modificationRecordStart[sourceIndex] = static_cast<std::size_t> (archiveReader.getPosition());
            ARA_TEST_EXPECT (archiveReader.beginSizedBlock (entryEndPosition), "archiveReader.beginSizedBlock(entryEndPosition)");
            // By now the length field has been consumed, so the difference counts the payload
            // without it.
            modificationPayloadLength[sourceIndex] = entryEndPosition - archiveReader.getPosition();
            ARA_TEST_EXPECT (archiveReader.readString (persistentID), "archiveReader.readString(persistentID)");
            ARA_TEST_EXPECT (persistentID == modificationIDs[sourceIndex], "persistentID == audioModificationPersistentIDs[sourceIndex]");
            ARA_TEST_EXPECT (archiveReader.readInt64 (sourceRangeStart), "archiveReader.readInt64(sourceRangeStart)");
            // The range must cover the whole source: it starts at 0 and is 4096 samples long for
            // the first and 8192 for the second.
            ARA_TEST_EXPECT (sourceRangeStart == 0, "sourceRangeStart == 0");
            ARA_TEST_EXPECT (archiveReader.readInt64 (sourceRangeLength), "archiveReader.readInt64(sourceRangeLength)");
            ARA_TEST_EXPECT (sourceRangeLength == audioSourceSampleCounts[sourceIndex], "sourceRangeLength == audioSourceSampleCounts[sourceIndex]");
            // The offset of the integer at the head of the parameter state, which one of the cases
            // below replaces.
            modificationStagePosition[sourceIndex] = static_cast<std::size_t> (archiveReader.getPosition());
            juce::MemoryBlock parameterStateData;
            readParameterState (parameterStateData);
            bool hasXml = false, rightTag = false;
            const auto parameterState = parameterStateOf (parameterStateData, hasXml, rightTag);
            ARA_TEST_EXPECT (parameterState.isValid(), "parameterState.isValid()");
            // A modification without stored settings of its own archives its live ones.
            auto* modificationTarget = dynamic_cast<LoudnessARAAudioModification*> (
                ARA::PlugIn::fromRef (document.audioModificationRefs[sourceIndex]));
            ARA_TEST_EXPECT (modificationTarget != nullptr, "modificationTarget != nullptr");
            // The live value can stand in for the one at store time because nothing has touched
            // the modifications since.
            const auto modificationValue = modificationTarget->getLoudness().getFloat (floatProbe);
            ARA_TEST_EXPECT (static_cast<float> (parameterState.getProperty (floatParameterId (floatProbe))) == modificationValue,
                             "static_cast<float>(parameterState.getProperty(PluginParams::getFloatParamID(floatProbe))) == modificationValue");
            ARA_TEST_EXPECT (archiveReader.endSizedBlock (entryEndPosition), "archiveReader.endSizedBlock(entryEndPosition)");
        }

        ARA_TEST_EXPECT (archiveReader.ok(), "archiveReader.ok()");
        // The last record must end exactly at the end of the data. The cases below rely on this
        // when they drop the last byte or append to the last record.
        ARA_TEST_EXPECT (archiveReader.getPosition() == static_cast<std::int64_t> (archive.bytes.size()),
                         "archiveReader.getPosition() == static_cast<int64>(archive.bytes.size())");
    }

    // Restore and safe-drop.
    const std::vector<ARA::ARAPersistentID> restoredSourceIDs (sourceIDs.begin(), sourceIDs.end());
    const std::vector<ARA::ARAPersistentID> restoredModificationIDs (modificationIDs.begin(), modificationIDs.end());
    const auto restoreFilter = LoudnessARATestDocument::makeRestoreFilter (restoredSourceIDs, restoredModificationIDs);
    const auto restoreArchive = [&] (LoudnessARATestArchive& restored) { return document.restore (restored, restoreFilter); };

    // The sources are moved away from the stored values first, and the next line confirms it.
    // Otherwise a restore that did nothing would pass, since the stored gains and modes would
    // still be in place.
    setProbeValues (changed);
    expectProbeValues (changed);
    ARA_TEST_EXPECT (restoreArchive (archive), "restoreArchive(archive)");
    expectProbeValues (applied);
    expectSourcesIdle();
    // Sets up the state that the cases below start from: sources holding the changed values.
    setProbeValues (changed);

    // A damaged archive answers false and applies nothing; a record or section of a newer writer
    // is skipped alone and the rest applied.
    enum Outcome
    {
        // The sources must still hold the changed values, in every parameter.
        dropped,
        // Both sources must hold the applied values. The modifications' own values are not checked
        // by this outcome.
        appliedToSources
    };
    // Closes a case and readies the sources for the next one. Each case relies on finding the
    // changed values and must leave them behind, so every restore has to be followed by this check
    // with the right outcome.
    const auto expectOutcome = [&] (Outcome outcome)
    {
        expectSourcesIdle();
        expectProbeValues (outcome == dropped ? changed : applied);
        // After a drop the sources were just shown to hold the changed values, so a reset is
        // needed only when something was applied.
        if (outcome == appliedToSources)
            setProbeValues (changed);
    };
    // Captures by reference but returns by value, so each case damages its own copy. The original
    // stays intact for the identity check at the end.
    const auto copyOf = [&] { return archive; };
    // As a record length, this value added to any position after the start exceeds the signed
    // 64-bit range, so a bounds check made by adding the two would overflow.
    const std::uint64_t largestInt64 = static_cast<std::uint64_t> (std::numeric_limits<std::int64_t>::max());

    {
        LoudnessARATestArchive unknownProbeArchive;
        // Four bytes are all there is, so nothing resembling a complete header follows.
        append (unknownProbeArchive, "ZEL ", 4);
        ARA_TEST_EXPECT (! restoreArchive (unknownProbeArchive), "!restoreArchive(unknownProbeArchive)");
        expectOutcome (dropped);
    }
    {
        auto unversionedArchive = copyOf();
        ARA_TEST_EXPECT (unversionedArchive.bytes.size() > static_cast<size_t> (LoudnessARAArchiveFormat::intBytes * 2),
                         "unversionedArchive.bytes.size() > static_cast<size_t>(LoudnessARAArchiveFormat::intBytes * 2)");
        // Removes bytes 4 to 7, the field that the next case alters. Everything behind it moves
        // down by four, so the value that was at offset 8 is now read at offset 4. The size check
        // above keeps the erased range inside the vector.
        unversionedArchive.bytes.erase (unversionedArchive.bytes.begin() + 4, unversionedArchive.bytes.begin() + 8);
        ARA_TEST_EXPECT (! restoreArchive (unversionedArchive), "!restoreArchive(unversionedArchive)");
        expectOutcome (dropped);
    }
    {
        auto unsupportedVersionArchive = copyOf();
        ARA_TEST_EXPECT (unsupportedVersionArchive.bytes.size() > static_cast<size_t> (LoudnessARAArchiveFormat::intBytes),
                         "unsupportedVersionArchive.bytes.size() > static_cast<size_t>(LoudnessARAArchiveFormat::intBytes)");
        // One byte of the header changes and all records stay intact, yet nothing may be applied:
        // an unknown version refuses the archive as a whole.
        unsupportedVersionArchive.bytes[4] = 2;
        ARA_TEST_EXPECT (! restoreArchive (unsupportedVersionArchive), "!restoreArchive(unsupportedVersionArchive)");
        expectOutcome (dropped);
    }
    {
        auto impossibleCountArchive = copyOf();
        ARA_TEST_EXPECT (impossibleCountArchive.bytes.size() > static_cast<size_t> (LoudnessARAArchiveFormat::headerBytes),
                         "impossibleCountArchive.bytes.size() > static_cast<size_t>(LoudnessARAArchiveFormat::headerBytes)");
        // The header survives and still announces two sources and two modifications, but no record
        // follows it.
        impossibleCountArchive.bytes.resize (LoudnessARAArchiveFormat::headerBytes);
        ARA_TEST_EXPECT (! restoreArchive (impossibleCountArchive), "!restoreArchive(impossibleCountArchive)");
        expectOutcome (dropped);
    }
    {
        auto truncatedEntryArchive = copyOf();
        ARA_TEST_EXPECT (! truncatedEntryArchive.bytes.empty(), "!truncatedEntryArchive.bytes.empty()");
        // The missing byte belongs to the last modification record, while both source records
        // before it are complete. They must not be applied even so, which means that the whole
        // structure has to be checked before the first value is set.
        truncatedEntryArchive.bytes.pop_back();
        ARA_TEST_EXPECT (! restoreArchive (truncatedEntryArchive), "!restoreArchive(truncatedEntryArchive)");
        expectOutcome (dropped);
    }
    {
        auto trailingBytesArchive = copyOf();
        // A single byte behind the last record is too short to be a section of its own, so it
        // counts as damage. The later section case shows what is accepted in the same place.
        trailingBytesArchive.bytes.push_back (0);
        ARA_TEST_EXPECT (! restoreArchive (trailingBytesArchive), "!restoreArchive(trailingBytesArchive)");
        expectOutcome (dropped);
    }
    {
        auto invalidModificationStageArchive = copyOf();
        // The record keeps its correct length and just its leading integer becomes 3 where 0 was
        // stored. Its extent is still known, so it can be skipped alone while the restore succeeds
        // and both sources are applied.
        writeAt (invalidModificationStageArchive, modificationStagePosition[1], 3u);
        ARA_TEST_EXPECT (restoreArchive (invalidModificationStageArchive), "restoreArchive(invalidModificationStageArchive)");
        expectOutcome (appliedToSources);
    }
    {
        auto outOfBoundsModificationRecordArchive = copyOf();
        // The record claims to reach far beyond the data. Unlike an unknown integer inside a
        // record, a wrong length leaves no way to find what follows, so the source records are
        // dropped as well.
        writeAt (outOfBoundsModificationRecordArchive, modificationRecordStart[0], largestInt64);
        ARA_TEST_EXPECT (! restoreArchive (outOfBoundsModificationRecordArchive), "!restoreArchive(outOfBoundsModificationRecordArchive)");
        expectOutcome (dropped);
    }
    {
        auto undersizedModificationRecordArchive = copyOf();
        // Four bytes cannot hold the record's fields, and its claimed end falls in the middle of
        // its real content. This is the counterpart in a whole archive to the undersized block
        // tried first.
        writeAt (undersizedModificationRecordArchive, modificationRecordStart[0], std::uint64_t { 4 });
        ARA_TEST_EXPECT (! restoreArchive (undersizedModificationRecordArchive), "!restoreArchive(undersizedModificationRecordArchive)");
        expectOutcome (dropped);
    }
    {
        auto forwardCompatibleModificationArchive = copyOf();
        // The four bytes land directly behind modification record 1, the last one in the archive.
        // Raising that record's length by 4 turns them into its tail, fields a reader does not
        // know and has to pass over. Without the new length they would be stray bytes after the
        // last record, and for record 0 they would have to be inserted instead.
        append (forwardCompatibleModificationArchive, "UNKN", 4);
        writeAt (forwardCompatibleModificationArchive, modificationRecordStart[1], static_cast<std::uint64_t> (modificationPayloadLength[1] + 4));
        ARA_TEST_EXPECT (restoreArchive (forwardCompatibleModificationArchive), "restoreArchive(forwardCompatibleModificationArchive)");
        expectOutcome (appliedToSources);
    }
    // Declared outside the block because the case after it cuts this archive short.
    auto laterSectionArchive = copyOf();
    {
        // Worked out before the append, while size() is still the offset at which the section will
        // start. The 4 steps over its tag to the length field.
        const auto lengthOffset = laterSectionArchive.bytes.size() + 4;
        // Fifteen bytes in all: a tag of four, an eight-byte length left at zero and three bytes
        // of payload. The length is filled in below by writeAt.
        const char section[] = { 'L', 'T', 'R', '1', 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3 };
        append (laterSectionArchive, section, sizeof (section));
        writeAt (laterSectionArchive, lengthOffset, std::uint64_t { 3 });
        ARA_TEST_EXPECT (restoreArchive (laterSectionArchive), "restoreArchive(laterSectionArchive)");
        expectOutcome (appliedToSources);
    }
    {
        auto oversizedSectionArchive = laterSectionArchive;
        // The section still announces three payload bytes but two are left. An unknown section may
        // be skipped only if it is complete, so the whole archive is refused.
        oversizedSectionArchive.bytes.pop_back();
        ARA_TEST_EXPECT (! restoreArchive (oversizedSectionArchive), "!restoreArchive(oversizedSectionArchive)");
        expectOutcome (dropped);
    }

    // Identity mismatch: source 0 is one sample longer than its record says.
    auto longerSource = audioSourceProperties[0];
    // The source now has 4097 samples and the archived record says 4096, while ID, sample rate and
    // channel count still agree. This one difference has to be enough to keep the record from
    // being applied.
    longerSource.sampleCount = audioSourceSampleCounts[0] + 1;
    // ARA allows property updates only within an editing cycle, as with the creation above.
    document.edit ([&] { documentControllerInterface->updateAudioSourceProperties (documentControllerRef, document.audioSourceRefs[0], &longerSource); });
    // The archive itself is undamaged, so the restore still answers true. The sources hold the
    // changed values at this point, left so by the last case.
    ARA_TEST_EXPECT (restoreArchive (archive), "restoreArchive(archive)");
    expectSourcesIdle();
    {
        // Checked on its own ahead of the full comparison so that a failure names all three
        // values: -8 is expected, and -4 would mean that the record was applied in spite of the
        // mismatch.
        const auto inputGain = audioSourceTargets[0]->getLoudness().getFloat (floatProbe);
        std::ostringstream text;
        text << "a source one sample longer than its record keeps its own settings: inputGain=" << inputGain
             << ", own=" << changed.inputGain[0] << ", archived=" << stored.inputGain[0];
        ARA_TEST_EXPECT (inputGain == changed.inputGain[0], text.str());
    }
    // None of the five parameters of source 0 may move. That includes the two which an applied
    // record resets to 0 where supported: they must still read 11 and -11.
    expectProbeValuesOnTarget (0, changed.lookaheadMode[0], changed.deltaField[0], changed.inputGain[0], changed.gainReduction[0],
                               changed.gainChangeWrite[0]);
    // Source 1 still matches its record and is restored in full, with an input gain of -3 and
    // lookahead mode 3, so a mismatch drops the one record and not the rest.
    expectProbeValuesOnTarget (1, applied.lookaheadMode[1], applied.deltaField[1], applied.inputGain[1], applied.gainReduction[1],
                               applied.gainChangeWrite[1]);
}
