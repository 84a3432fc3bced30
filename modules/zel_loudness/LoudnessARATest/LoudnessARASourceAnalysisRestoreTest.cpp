// "AudioSource Optimizer analysis restore": an audio source's optimised analysis with its reference
// distribution travels through the document archive as the engine's own analysis state, a second
// store reuses it, and a restore brings it back on the next load without recomputing it, also
// into a source that is loaded and whose content the host announces as changed. A damaged
// analysis state is dropped: the source analyses again by itself.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/ARAAnalysisStateOffset.h"
#include "ara/ARAArchiveReader.h"
#include "ara/LoudnessARAArchiveFormat.h"
#include "ara/LoudnessARAAudioSource.h"
#include "engine/LoudnessARAAnalysisPersistenceFeature.h"
#include "engine/LoudnessDistributionType.h"
#include "engine/LoudnessInstalledReference.h"
#include "engine/LoudnessOptimizationJob.h"
#include "LoudnessARATest/ARAArchiveProbes.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Runs an audio source through load, reference distribution and optimisation, stores it, and
// checks that the archive alone can bring the analysis back. The engine's state is captured once
// as a block of bytes. The archive's record and the states after two restores, one into a released
// source and one into a loaded source, must equal that block. Before each restore the test wipes
// what the engine holds, so nothing left over can pass for a restored result. The last part flips
// one byte of a stored analysis and expects the source to end up optimised all the same. The steps
// share one source target, one processor and one pair of filters, and each builds on the state the
// previous one left.
constexpr int blockSize = 1024;

// The rows the test writes on the source's engine, without telling anyone.
void writeAnalysisSettings (Loudness& engine)
{
    // This block size is also what the processor is set up with and what the render check uses for
    // its buffer.
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, nullptr, static_cast<float> (blockSize));
    engine.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    engine.setBoolChecked (PLUGIN_PARAM_BOOL_ANALYZE_ALL, false, false);
    engine.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 0, false);
    engine.setIntChecked (PLUGIN_PARAM_INT_TIMING_MODE_V3, 4, false);
    engine.setBoolChecked (PLUGIN_PARAM_BOOL_CHANNEL_LINK, false, false);
    // With this type the optimisation works from a reference distribution, so a reference file has
    // to be chosen before optimising. The test later switches the type away to see the archive
    // bring it back.
    engine.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, LOUDNESS_DISTRIBUTION_REFERENCE, false);
    engine.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);
    // The percentiles span the full 0 to 100.
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, false, nullptr, 0.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, false, nullptr, 100.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, false, nullptr, -70.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, false, nullptr, 0.0f);
    // The test overwrites this range with -12 and -6 before the first restore.
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, nullptr, -34.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, false, nullptr, -20.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS, false, nullptr, -60.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_RATIO_COMPRESS, false, nullptr, 4.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_KNEE, false, nullptr, 0.0f);
    engine.setIntChecked (PLUGIN_PARAM_INT_ATTACK_UNITS, 0, false);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK, false, nullptr, 0.0f);
    engine.setIntChecked (PLUGIN_PARAM_INT_RELEASE_UNITS, 0, false);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_RELEASE, false, nullptr, 0.0f);
    engine.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, 0, false);
    engine.setIntChecked (PLUGIN_PARAM_INT_LIMITER_MODE, 0, false);
    engine.setIntChecked (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 0, false);
}

std::string storeMessage (const char* name, bool stored, const LoudnessARATestArchive& archive)
{
    // Carries the archive's size, write count and last failure, so that a failed store can be told
    // apart from one that wrote nothing.
    std::ostringstream text;
    text << name << "=" << (stored ? 1 : 0) << ", archiveBytes=" << archive.bytes.size() << ", writeCount=" << archive.writeCount
         << ", lastWriteFailure=" << archive.lastFailure;
    return text.str();
}

juce::MemoryBlock bytesOf (const LoudnessARATestArchive& archive)
{
    // MemoryBlock copies the bytes, so the result stays valid and unchanged whatever happens to
    // the archive afterwards.
    return { archive.bytes.data(), archive.bytes.size() };
}

juce::String referencePathOf (Loudness& engine)
{
    // lock_guard takes the shared mutex exclusively, even for this read. The mutex is not
    // recursive, so the caller must not hold it already. The string is copied out before the lock
    // is released.
    const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
    return engine.getReference().referencePath;
}

juce::String referenceNameOf (Loudness& engine)
{
    // Locked separately from the path lookup, so a path and a name read one after the other are
    // not a single snapshot.
    const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
    return engine.getReference().referenceName;
}
} // namespace

void LoudnessARATest::runARAAudioSourceAnalysisPersistenceTest()
{
    // Both files are looked up from the working directory, so the test has to be started from the
    // folder that contains "test".
    const auto sourceFile = juce::File::getCurrentWorkingDirectory().getChildFile ("test/Brelmar Drums 01 130-stereo.wav");
    const auto referenceFile = juce::File::getCurrentWorkingDirectory().getChildFile ("test/pink-noise-5s-stereo.wav");
    const auto referencePath = referenceFile.getFullPathName();
    // createReaderFor hands over ownership and returns null for a file it cannot open or decode.
    std::unique_ptr<juce::AudioFormatReader> sourceReader (m_formatManager.createReaderFor (sourceFile));
    ARA_TEST_EXPECT (sourceReader != nullptr, "sourceReader != nullptr");
    ARA_TEST_EXPECT (referenceFile.existsAsFile(), "referenceFile.existsAsFile()");

    // Rate, length and channel count are taken from the file itself. They serve as the expected
    // values for the archived record and as arguments for every state that is created or restored.
    const auto sourceSampleRate = sourceReader->sampleRate;
    const auto sourceSampleCount = static_cast<std::int64_t> (sourceReader->lengthInSamples);
    const auto sourceChannelCount = static_cast<int> (sourceReader->numChannels);
    ARA_TEST_EXPECT (sourceChannelCount == 2, "sourceChannelCount == 2");
    ARA_TEST_EXPECT (sourceSampleRate > 0.0, "sourceSampleRate > 0.0");
    // Requires more than 8192 samples, so that the render check near the end, which starts at
    // sample 2048, has blocks to play.
    ARA_TEST_EXPECT (sourceSampleCount > blockSize * 8LL, "sourceSampleCount > blockSize * 8LL");

    // Declared before the document because the document's audio source refers to it. Locals are
    // destroyed in reverse order, so the document goes first.
    ARATestAudioSourceHost audioSourceHost;
    ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, sourceFile), "audioSourceHost.open(m_formatManager, sourceFile)");
    LoudnessAudioProcessor processor ("ZELTest");
    processor.setRateAndBufferSizeDetails (sourceSampleRate, blockSize);

    LoudnessARATestDocument document ("ARA Analysis Persistence Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                     "documentControllerInterface != nullptr && documentControllerRef != nullptr");

    // Used for creating the source and again in the restore filter. ARA matches archived objects
    // to live ones by persistent ID, so the two must be the same.
    const char* const persistentID = "zel-ara-analysis-persistence-source";
    const auto audioSourceProperties = LoudnessARATestDocument::makeAudioSourceProperties ("ARA Analysis Persistence Source", persistentID,
                                                                                           audioSourceHost);
    // The source and its clip are created in one edit cycle. The clip's length is in seconds:
    // 441000 samples at 44100 Hz would give 10.
    document.edit ([&]
                   {
                       document.audioSourceRef = documentControllerInterface->createAudioSource (
                           documentControllerRef, reinterpret_cast<ARA::ARAAudioSourceHostRef> (&audioSourceHost), &audioSourceProperties);
                       document.createClip ("ARA Source Clip", static_cast<double> (sourceSampleCount) / sourceSampleRate);
                   });
    ARA_TEST_EXPECT (document.audioSourceRef != nullptr, "document.audioSourceRef != nullptr");
    documentControllerInterface->enableAudioSourceSamplesAccess (documentControllerRef, document.audioSourceRef, ARA::kARATrue);
    // Access was switched on directly through the interface, so the document's own flag is set by
    // hand to agree with it.
    document.samplesAccessEnabled = true;

    // The cast gives null if the reference does not lead to an audio source of this plug-in's
    // type.
    auto* audioSourceTarget = dynamic_cast<LoudnessARAAudioSource*> (ARA::PlugIn::fromRef (document.audioSourceRef));
    ARA_TEST_EXPECT (audioSourceTarget != nullptr, "audioSourceTarget != nullptr");
    auto* targetLoudness = &audioSourceTarget->getLoudness();
    ARA_TEST_EXPECT (targetLoudness != nullptr, "targetLoudness != nullptr");
    // Runs on every way out of the test. It is declared after the processor and the document, so
    // both still exist when it does.
    const ARATestCleanup release ([&] { audioSourceTarget->releaseRenderer (&processor, nullptr); });

    // The lists are named variables because ARA's filter structs point to their arrays instead of
    // copying them. They have to live as long as the filters, which the test uses to its end.
    const std::vector<ARA::ARAAudioSourceRef> storeSources { document.audioSourceRef };
    // The second list, for audio modifications, is empty, which is why the archive header is later
    // expected to count one source and no modifications.
    const auto storeFilter = LoudnessARATestDocument::makeStoreFilter (storeSources, {});
    const std::vector<ARA::ARAPersistentID> restoreSources { persistentID };
    const auto restoreFilter = LoudnessARATestDocument::makeRestoreFilter (restoreSources, {});

    const auto waitForInitialSamples = [&] { return waitUntilARATargetsReady ({ audioSourceTarget }); };
    const auto waitForRestoredAnalysis = [&]
    {
        // Being ready and loaded is not enough here, since a source can be both without an
        // optimised result. This wait does not show where the result came from; the byte
        // comparisons after it do that.
        return waitForARACondition (
            [&]
            {
                return audioSourceTarget->isReady() && audioSourceTarget->getAudioFile().isFileLoaded() && targetLoudness->isOptimized()
                       && LoudnessOptimizationJob::canOptimize (*targetLoudness);
            });
    };
    // A load of the whole source as the processor's load task runs it.
    const auto load = [&]
    {
        bool loaded = false;
        runOnMessageThreadWithin (
            [&]
            {
                ARATargetTaskSource taskSource;
                std::unique_ptr<juce::AudioFormatReader> taskReader;
                // canBeginARATargetTask is given the task source that runARATargetTask then works
                // from, so the order is fixed. If it refuses, the second call is skipped and the
                // load counts as failed.
                loaded = processor.canBeginARATargetTask (audioSourceTarget, true, taskSource, taskReader)
                         && processor.runARATargetTask (audioSourceTarget, taskSource);
            },
            "load");
        return loaded;
    };
    // The source's engine released as a host's reload does: loading stopped, audio closed, the
    // engine's analysis and the cached analysis state gone.
    const auto releaseSourceEngine = [&]
    {
        // Unloading alone would leave the cached analysis state in place, and a later step could
        // then succeed from the cache without using the archive.
        audioSourceTarget->unloadTarget();
        audioSourceTarget->getAnalysisCache().clear();
    };
    // Needed after direct writes such as writeAnalysisSettings, which change the engine without
    // telling its listeners.
    const auto tellListeners = [&] { targetLoudness->getListeners().call ([] (LoudnessListener& listener) { listener.parametersReloaded(); }); };

    // Analysis, reference distribution and optimisation.
    audioSourceTarget->prepareRenderer (&processor, nullptr, sourceSampleRate);
    // All rows are written first and the listeners are told once afterwards, so they see the
    // finished set of settings.
    writeAnalysisSettings (*targetLoudness);
    tellListeners();
    ARA_TEST_EXPECT (waitForInitialSamples(), "waitForInitialSamples()");
    const bool loaded = load();
    ARA_TEST_EXPECT (loaded, "loaded");
    ARA_TEST_EXPECT (audioSourceTarget->getAudioFile().isFileLoaded(), "audioSourceTarget->getAudioFile()->isFileLoaded()");
    ARA_TEST_EXPECT (static_cast<std::int64_t> (audioSourceTarget->getAudioFile().lengthInSamples) == sourceSampleCount,
                     "audioSourceTarget->getAudioFile()->getSampleCount() == sourceSampleCount");
    // At this point the source is analysed but not yet optimised. The reference distribution and
    // the optimisation follow as separate steps.
    ARA_TEST_EXPECT (targetLoudness->isAnalyzed(), "targetLoudness->isAnalyzed()");

    ARA_TEST_EXPECT (targetLoudness->referenceFileChosen (referenceFile), "targetLoudness->loadReferenceDistribution(referencePath.toRawUTF8())");
    ARA_TEST_EXPECT (LoudnessOptimizationJob::canOptimize (*targetLoudness), "targetLoudness->hasReferenceDistributionForAnalysis()");
    // The full path is known while the reference comes from a file. After a restore the same
    // lookup is expected to be empty.
    ARA_TEST_EXPECT (referencePathOf (*targetLoudness) == referencePath, "targetLoudness->getReferenceDistributionPath() == referencePath");

    auto* playbackState = audioSourceTarget->createPlaybackState (&processor, nullptr);
    bool optimized = false;
    // The result is passed out through a captured flag that starts as false, so an optimisation
    // that fails cannot pass the check below.
    runOnMessageThreadWithin ([&] { optimized = audioSourceTarget->getAudioFile().optimize (*playbackState); }, "optimized");
    ARA_TEST_EXPECT (optimized, "optimized");
    ARA_TEST_EXPECT (targetLoudness->isOptimized(), "targetLoudness->isOptimized()");

    // The engine's own analysis state, which it takes back.
    auto& persistence = targetLoudness->withARAAnalysisPersistenceFeature();
    // Taken after the first optimisation, after the restore into the released source, and after
    // the restore into the loaded source. The later two must equal the first byte for byte.
    juce::MemoryBlock analysisStateBefore, analysisStateAfter, analysisStateAfterReadyReload;
    ARA_TEST_EXPECT (persistence.createState (analysisStateBefore, sourceSampleRate, sourceSampleCount, sourceChannelCount),
                     "targetLoudness->withARAAnalysisPersistenceFeature().createState(analysisStateBefore, sourceSampleRate, "
                     "sourceSampleCount, sourceChannelCount)");
    ARA_TEST_EXPECT (analysisStateBefore.getSize() > 0, "analysisStateBefore.getSize() > 0");
    // The engine takes back its own state before any archive is involved. If this passes and a
    // later restore fails, the cause lies in the archive path and not in the state format.
    ARA_TEST_EXPECT (persistence.restoreState (analysisStateBefore, sourceSampleRate, sourceSampleCount, sourceChannelCount),
                     "targetLoudness->withARAAnalysisPersistenceFeature().restoreState(analysisStateBefore, sourceSampleRate, "
                     "sourceSampleCount, sourceChannelCount)");

    // Store, and a second store from the cache.
    using Format = LoudnessARAArchiveFormat;
    LoudnessARATestArchive archive;
    const bool storedArchive = document.store (archive, storeFilter);
    ARA_TEST_EXPECT (storedArchive, storeMessage ("storedArchive", storedArchive, archive));
    // The sum covers the headers and the source's identity without any content. The archive must
    // be strictly larger, because settings and analysis data have to be in it too.
    ARA_TEST_EXPECT (archive.bytes.size()
                         > static_cast<size_t> (Format::headerBytes + Format::audioSourceIdentityBytes + Format::targetStateHeaderBytes
                                                + Format::analysisStateHeaderBytes),
                     "archive.bytes.size() > static_cast<size_t>(LoudnessARAArchiveFormat::headerBytes + "
                     "LoudnessARAArchiveFormat::audioSourceIdentityBytes + LoudnessARAArchiveFormat::targetStateHeaderBytes + "
                     "LoudnessARAArchiveFormat::analysisStateHeaderBytes)");

    {
        LoudnessARATestArchive cachedArchive;
        const auto start = juce::Time::getMillisecondCounter();
        const bool storedCachedArchive = document.store (cachedArchive, storeFilter);
        // The counter is an unsigned 32-bit value, so the difference stays right even if the
        // counter wraps between the two readings.
        const auto cachedStoreDurationMs = juce::Time::getMillisecondCounter() - start;
        std::ostringstream text;
        text << "storedCachedArchive=" << (storedCachedArchive ? 1 : 0) << ", archiveBytes=" << cachedArchive.bytes.size()
             << ", cachedStoreDurationMs=" << cachedStoreDurationMs << " (budget " << 250 << ")";
        // Equal bytes show that the second store writes the same analysis, and the limit of 250 ms
        // shows that it does not take the time of a new one.
        ARA_TEST_EXPECT (storedCachedArchive && cachedArchive.bytes.size() == archive.bytes.size() && cachedArchive.bytes == archive.bytes
                             && cachedStoreDurationMs <= 250,
                         text.str());
    }

    // The record read back field by field.
    const auto archiveBytes = bytesOf (archive);
    // The false argument makes the stream read from the block without copying it, so archiveBytes
    // has to stay alive as long as the stream and the reader.
    juce::MemoryInputStream archiveStream (archiveBytes, false);
    ARAArchiveReader archiveReader (archiveStream);
    // Reads the counts and leaves the reader at the first entry. Everything after this must be
    // read in the order it was written, since each read starts where the last one ended.
    const auto [archivedSourceCount, archivedModificationCount] = readARAArchiveHeader (archiveReader);
    const std::int32_t sourceCount = 1;
    ARA_TEST_EXPECT (archivedSourceCount == sourceCount, "archivedSourceCount == sourceCount");
    ARA_TEST_EXPECT (archivedModificationCount == 0, "archivedModificationCount == 0");

    std::int64_t entryEndPosition = 0, archivedSampleCount = 0;
    std::string archivedPersistentID;
    double archivedSampleRate = 0.0;
    // committed starts at -1 so that a value that was never read cannot pass for the expected 0.
    std::int32_t archivedChannelCount = 0, committed = -1;
    std::uint32_t parameterMagic = 0, analysisMagic = 0;
    juce::MemoryBlock parameterStateData, archivedAnalysisStateData;
    // Supplies the position where this entry ends. It is handed back to endSizedBlock once the
    // entry's last field has been read.
    ARA_TEST_EXPECT (archiveReader.beginSizedBlock (entryEndPosition), "archiveReader.beginSizedBlock(entryEndPosition)");
    ARA_TEST_EXPECT (archiveReader.readString (archivedPersistentID), "archiveReader.readString(persistentID)");
    ARA_TEST_EXPECT (archivedPersistentID == audioSourceProperties.persistentID, "persistentID == audioSourceProperties.persistentID");
    ARA_TEST_EXPECT (archiveReader.readDouble (archivedSampleRate), "archiveReader.readDouble(archivedSampleRate)");
    ARA_TEST_EXPECT (archiveReader.readInt64 (archivedSampleCount), "archiveReader.readInt64(archivedSampleCount)");
    ARA_TEST_EXPECT (archiveReader.readInt (archivedChannelCount), "archiveReader.readInt(archivedChannelCount)");
    // An exact comparison is intended: the rate is stored as a double and must come back
    // unchanged.
    ARA_TEST_EXPECT (archivedSampleRate == sourceSampleRate, "archivedSampleRate == sourceSampleRate");
    ARA_TEST_EXPECT (archivedSampleCount == sourceSampleCount, "archivedSampleCount == sourceSampleCount");
    ARA_TEST_EXPECT (archivedChannelCount == sourceChannelCount, "archivedChannelCount == sourceChannelCount");
    ARA_TEST_EXPECT (archiveReader.readInt (committed), "archiveReader.readInt(committed)");
    // The source was optimised but never frozen, so its record must not be marked as committed.
    ARA_TEST_EXPECT (committed == 0, "committed == 0");
    ARA_TEST_EXPECT (archiveReader.readUInt32 (parameterMagic), "archiveReader.readUInt32(parameterMagic)");
    // The marker in front of the settings shows that the reads before it consumed the right number
    // of bytes. A second marker does the same for the analysis data.
    ARA_TEST_EXPECT (parameterMagic == Format::parameterMagic, "parameterMagic == LoudnessARAArchiveFormat::parameterMagic");
    ARA_TEST_EXPECT (archiveReader.readMemoryBlock (parameterStateData), "archiveReader.readMemoryBlock(parameterStateData)");
    ARA_TEST_EXPECT (parameterStateData.getSize() > 0, "parameterStateData.getSize() > 0");
    ARA_TEST_EXPECT (archiveReader.readUInt32 (analysisMagic), "archiveReader.readUInt32(analysisMagic)");
    ARA_TEST_EXPECT (analysisMagic == Format::analysisMagic, "analysisMagic == LoudnessARAArchiveFormat::analysisMagic");
    ARA_TEST_EXPECT (archiveReader.readMemoryBlock (archivedAnalysisStateData), "archiveReader.readMemoryBlock(archivedAnalysisStateData)");
    // The archive holds the bytes that createState produced, with nothing converted or added.
    ARA_TEST_EXPECT (archivedAnalysisStateData == analysisStateBefore, "archivedAnalysisStateData == analysisStateBefore");
    ARA_TEST_EXPECT (archiveReader.endSizedBlock (entryEndPosition), "archiveReader.endSizedBlock(entryEndPosition)");
    ARA_TEST_EXPECT (archiveReader.ok(), "archiveReader.ok()");
    // The single entry must end where the archive ends, so no unread data follows it.
    ARA_TEST_EXPECT (archiveReader.getPosition() == static_cast<std::int64_t> (archive.bytes.size()),
                     "archiveReader.getPosition() == static_cast<int64>(archive.bytes.size())");

    // Restore into the released source: the settings come back at once, the analysis with the
    // next load.
    audioSourceTarget->releaseRenderer (&processor, nullptr);
    // The renderer is released first, so no playback is set up on the source while its audio and
    // analysis are taken away.
    releaseSourceEngine();
    // Both result tables go, the reference distribution's too, so that only the archive can bring
    // them back.
    targetLoudness->getResults().clear();
    // Clearing the results does not cover the reference distribution, which is removed by its own
    // call on the message thread.
    runOnMessageThreadWithin ([&] { LoudnessInstalledReference::clear (*targetLoudness); }, "clear the reference distribution");
    // The type and the target range are set to values that differ from the stored ones. Finding
    // the reference type after the restore then proves that it came from the archive.
    targetLoudness->setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, LOUDNESS_DISTRIBUTION_NORMAL, false);
    targetLoudness->setFloatCompared (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, nullptr, -12.0f);
    targetLoudness->setFloatCompared (PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, false, nullptr, -6.0f);
    ARA_TEST_EXPECT (audioSourceTarget->getAudioFile().isFileClosed(), "audioSourceTarget->getAudioFile()->isFileClosed()");
    ARA_TEST_EXPECT (! targetLoudness->isAnalyzed(), "!targetLoudness->isAnalyzed()");

    const bool restoredArchive = document.restore (archive, restoreFilter);
    ARA_TEST_EXPECT (restoredArchive, "restoredArchive");
    // The checks on the closed file and the absent analysis belong before prepareRenderer. After
    // that call a load may bring the analysis back at any moment.
    ARA_TEST_EXPECT (audioSourceTarget->getAudioFile().isFileClosed(), "audioSourceTarget->getAudioFile()->isFileClosed()");
    ARA_TEST_EXPECT (! targetLoudness->isAnalyzed(), "!targetLoudness->isAnalyzed()");
    ARA_TEST_EXPECT (targetLoudness->getInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE) == LOUDNESS_DISTRIBUTION_REFERENCE,
                     "targetLoudness->getDistributionType() == DISTRIBUTION_TYPE_REFERENCE");

    processor.setRateAndBufferSizeDetails (sourceSampleRate, blockSize);
    audioSourceTarget->prepareRenderer (&processor, nullptr, sourceSampleRate);
    // The test does not call load() here. The source has to load and take up the restored analysis
    // without help.
    ARA_TEST_EXPECT (waitForRestoredAnalysis(), "waitForRestoredAnalysis()");
    ARA_TEST_EXPECT (audioSourceTarget->getAudioFile().isFileLoaded(), "audioSourceTarget->getAudioFile()->isFileLoaded()");
    ARA_TEST_EXPECT (targetLoudness->isOptimized(), "targetLoudness->isOptimized()");
    ARA_TEST_EXPECT (LoudnessOptimizationJob::canOptimize (*targetLoudness), "targetLoudness->hasReferenceDistributionForAnalysis()");
    // The reference comes back under its file name but without a path, as the next check shows.
    // The distribution itself comes from the archive, so the restored source does not depend on
    // the reference file.
    ARA_TEST_EXPECT (referenceNameOf (*targetLoudness) == referenceFile.getFileName(),
                     "targetLoudness->getReferenceDistributionName() == File(referencePath).getFileName()");
    ARA_TEST_EXPECT (referencePathOf (*targetLoudness).isEmpty(), "targetLoudness->getReferenceDistributionPath().isEmpty()");
    ARA_TEST_EXPECT (targetLoudness->getInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE) == LOUDNESS_DISTRIBUTION_REFERENCE,
                     "targetLoudness->getDistributionType() == DISTRIBUTION_TYPE_REFERENCE");
    ARA_TEST_EXPECT (persistence.createState (analysisStateAfter, sourceSampleRate, sourceSampleCount, sourceChannelCount),
                     "targetLoudness->withARAAnalysisPersistenceFeature().createState(analysisStateAfter, sourceSampleRate, "
                     "sourceSampleCount, sourceChannelCount)");
    // Equality with the state from before the store covers the whole analysis at once, so a result
    // that differs in a single byte fails.
    ARA_TEST_EXPECT (analysisStateAfter == analysisStateBefore, "analysisStateAfter == analysisStateBefore");

    // Restore into the ready source, with its content announced as changed in the same cycle.
    targetLoudness->resetMeters();
    // After resetMeters the source is still ready and loaded but no longer analysed. An analysis
    // found later therefore has to come from the restore and not from what the engine held before.
    ARA_TEST_EXPECT (audioSourceTarget->isReady(), "audioSourceTarget->isReady()");
    ARA_TEST_EXPECT (audioSourceTarget->getAudioFile().isFileLoaded(), "audioSourceTarget->getAudioFile()->isFileLoaded()");
    ARA_TEST_EXPECT (! targetLoudness->isAnalyzed(), "!targetLoudness->isAnalyzed()");

    // The edit cycle is opened by hand here because the restore and the content change have to
    // fall into the same cycle.
    documentControllerInterface->beginEditing (documentControllerRef);
    const bool restoredReadyArchive = documentControllerInterface->restoreObjectsFromArchive (
                                          documentControllerRef, reinterpret_cast<ARA::ARAArchiveReaderHostRef> (&archive), &restoreFilter)
                                      != ARA::kARAFalse;
    // A null range means the whole source, and flags of 0 mean that everything may have changed.
    // This is the strongest notice a host can give, and the restored analysis has to survive it.
    documentControllerInterface->updateAudioSourceContent (documentControllerRef, document.audioSourceRef, nullptr, 0);
    documentControllerInterface->endEditing (documentControllerRef);
    // Checked only after endEditing, so a failed restore does not leave the edit cycle open.
    ARA_TEST_EXPECT (restoredReadyArchive, "restoredReadyArchive");
    ARA_TEST_EXPECT (waitForRestoredAnalysis(), "waitForRestoredAnalysis()");
    ARA_TEST_EXPECT (audioSourceTarget->getAudioFile().isFileLoaded(), "audioSourceTarget->getAudioFile()->isFileLoaded()");
    ARA_TEST_EXPECT (targetLoudness->isOptimized(), "targetLoudness->isOptimized()");
    ARA_TEST_EXPECT (persistence.createState (analysisStateAfterReadyReload, sourceSampleRate, sourceSampleCount, sourceChannelCount),
                     "targetLoudness->withARAAnalysisPersistenceFeature().createState(analysisStateAfterReadyReload, "
                     "sourceSampleRate, sourceSampleCount, sourceChannelCount)");
    ARA_TEST_EXPECT (analysisStateAfterReadyReload == analysisStateBefore, "analysisStateAfterReadyReload == analysisStateBefore");

    LoudnessARATestArchive readyReloadArchive;
    const bool storedReadyReloadArchive = document.store (readyReloadArchive, storeFilter);
    ARA_TEST_EXPECT (storedReadyReloadArchive, storeMessage ("storedReadyReloadArchive", storedReadyReloadArchive, readyReloadArchive));
    // Only the sizes are compared. The analysis inside has already been compared byte for byte.
    ARA_TEST_EXPECT (readyReloadArchive.bytes.size() == archive.bytes.size(), "readyReloadArchive.bytes.size() == archive.bytes.size()");

    // The restored source plays through its clip.
    {
        juce::AudioBuffer<float> buffer (sourceChannelCount, blockSize);
        juce::AudioPlayHead::PositionInfo position;
        position.setIsPlaying (true);
        // Stops a block before the end of the source and at sample 16384 at the latest. With 8193
        // samples the limit is 7169, so blocks start at 2048, 3072 and so on up to 7168, six in
        // all. A long source gives at most 14.
        const auto renderLimit = std::min<std::int64_t> (sourceSampleCount - blockSize, 16384);
        float restoredRenderPeak = 0.0f;
        // Ends at the first block with a peak above 0.001, so a quiet passage at the start does
        // not fail the check as long as a later block is audible.
        for (std::int64_t start = 2048; start < renderLimit && restoredRenderPeak <= 0.001f; start += blockSize)
        {
            // A buffer still marked as cleared needs no second clearing. The flag is also used
            // after rendering: if it is still set, nothing was written and the peak is not
            // measured.
            if (! buffer.hasBeenCleared())
                buffer.clear();
            position.setTimeInSamples (start);
            renderARATargetBlock (audioSourceTarget, processor, buffer, position);
            if (! buffer.hasBeenCleared())
                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    restoredRenderPeak = std::max (restoredRenderPeak, buffer.getMagnitude (channel, 0, blockSize));
        }
        std::ostringstream text;
        text << "restoredRenderPeak=" << restoredRenderPeak << ", minRenderedPeak=" << 0.001f;
        ARA_TEST_EXPECT (restoredRenderPeak > 0.001f, text.str());
    }

    // A damaged analysis state: dropped, and the source analyses by itself.
    releaseSourceEngine();
    // This round uses the normal type, so the stored state differs from the earlier one and the
    // last checks can tell the two apart.
    targetLoudness->setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, LOUDNESS_DISTRIBUTION_NORMAL, false);
    tellListeners();
    audioSourceTarget->prepareRenderer (&processor, nullptr, sourceSampleRate);
    ARA_TEST_EXPECT (waitForInitialSamples(), "waitForInitialSamples()");
    const bool reloaded = load();
    bool reoptimized = false;
    runOnMessageThreadWithin (
        [&]
        {
            auto* state = audioSourceTarget->createPlaybackState (&processor, nullptr);
            // A missing playback state counts as a failed optimisation. The null test comes first
            // because optimize takes the state by reference.
            reoptimized = state != nullptr && audioSourceTarget->getAudioFile().optimize (*state);
        },
        "reoptimized");
    ARA_TEST_EXPECT (reloaded, "reloaded");
    ARA_TEST_EXPECT (reoptimized, "reoptimized");
    ARA_TEST_EXPECT (targetLoudness->isOptimized(), "targetLoudness->isOptimized()");

    LoudnessARATestArchive normalArchive;
    ARA_TEST_EXPECT (document.store (normalArchive, storeFilter), "document.store(normalArchive, storeFilter)");
    // The damage is done to a copy, so normalArchive keeps its intact bytes.
    auto corruptAnalysisArchive = normalArchive;
    const auto corruptAnalysisDataOffset = getAnalysisStateDataOffset (bytesOf (corruptAnalysisArchive));
    // A negative offset means that no analysis data was found. This and the upper bound are
    // checked before the offset is used as an index.
    ARA_TEST_EXPECT (corruptAnalysisDataOffset >= 0, "corruptAnalysisDataOffset >= 0");
    ARA_TEST_EXPECT (corruptAnalysisDataOffset < static_cast<std::int64_t> (corruptAnalysisArchive.bytes.size()),
                     "corruptAnalysisDataOffset < static_cast<int64>(corruptAnalysisArchive.bytes.size())");
    auto& corruptedByte = corruptAnalysisArchive.bytes[static_cast<std::size_t> (corruptAnalysisDataOffset)];
    // Inverting all bits is sure to change the byte whatever its value, for example 0x00 to 0xFF,
    // which writing a fixed value would not be. The cast is needed because ~ works on int.
    corruptedByte = static_cast<std::uint8_t> (~corruptedByte);

    // Releasing the engine first means that an optimised state found later was produced after the
    // damaged restore and is not left over.
    releaseSourceEngine();
    ARA_TEST_EXPECT (! targetLoudness->isAnalyzed(), "!targetLoudness->isAnalyzed()");
    // The restore as a whole must still succeed: a damaged analysis costs only the analysis, not
    // the settings stored beside it.
    const bool restoredCorruptAnalysisArchive = document.restore (corruptAnalysisArchive, restoreFilter);
    // The result of the wait is not used. The checks below test its conditions one by one, so a
    // timeout is reported by the condition that was not met.
    waitForARACondition ([&] { return audioSourceTarget->isReady() && targetLoudness->isOptimized(); });
    ARA_TEST_EXPECT (restoredCorruptAnalysisArchive, "restoredCorruptAnalysisArchive");
    ARA_TEST_EXPECT (audioSourceTarget->isReady(), "audioSourceTarget->isReady()");
    ARA_TEST_EXPECT (targetLoudness->isOptimized(), "targetLoudness->isOptimized()");
    // The type matches the one that was stored, so the source analysed again with the archive's
    // settings.
    ARA_TEST_EXPECT (targetLoudness->getInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE) == LOUDNESS_DISTRIBUTION_NORMAL,
                     "targetLoudness->getDistributionType() == DISTRIBUTION_TYPE_NORMAL");

    LoudnessARATestArchive recoveredArchive;
    ARA_TEST_EXPECT (document.store (recoveredArchive, storeFilter), "document.store(recoveredArchive, storeFilter)");
    // An offset of 0 or more shows that the new analysis can be stored again, so the damage does
    // not carry over into the next save.
    ARA_TEST_EXPECT (getAnalysisStateDataOffset (bytesOf (recoveredArchive)) >= 0, "getAnalysisStateDataOffset(recoveredArchive) >= 0");
}
