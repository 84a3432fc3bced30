// "AudioSource Commit compensation versus export": a Commit of an audio source with integrated
// output compensation renders what the processor's own export of the file writes, a second Commit
// the same again, a rebuild under a pending change keeps the committed gain, and with compensation
// off a Commit is the live pass.

#include "LoudnessARATest/ARATestExpect.h"
#include "LoudnessARATest/LoudnessARATest.h"

#include "LoudnessARATest/ARARenderCallbacks.h"
#include "LoudnessARATest/ARATestFaults.h"

#include "ara/LoudnessARAAudioSource.h"
#include "audiofile/LoudnessAudioFile.h"
#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <cmath>

namespace
{
// Used for the export reference and for the ARA target alike, so a difference between their
// renders cannot come from these settings. Dither is at zero because added noise would spoil the
// sample-exact comparison of two Commits.
void setCompensationEngine (Loudness& engine, const juce::AudioChannelSet& layout, double sampleRate)
{
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, nullptr, 1024.0f);
    engine.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    engine.setIntChecked (PLUGIN_PARAM_INT_LIMITER_MODE, 0, false);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, false, nullptr, 0.0f);
    engine.setIntChecked (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE, 2, false);
    LoudnessARATest::prepareARATestEngine (engine, layout, 1024, sampleRate);
}

// Each parameter change made after the first Commit is followed by this call, before the test asks
// whether a Commit is pending.
void tellListeners (Loudness& engine)
{
    runOnMessageThreadWithin ([&engine] { engine.notifyParametersReloaded(); }, "parameter-change notice");
}
} // namespace

// The export is read into memory first and its processor is gone before the ARA part begins, so
// the two share no engine state. Later stages build on earlier ones: the gain and the render of
// the first Commit are the yardstick for the second Commit and for the rebuild, so the order of
// the stages matters.
void LoudnessARATest::runARAOptimizerCompensationTest()
{
    const auto sourceFile = juce::File::getCurrentWorkingDirectory().getChildFile ("test/Brelmar Drums 01 130-stereo.wav");
    std::unique_ptr<juce::AudioFormatReader> sourceReader (m_formatManager.createReaderFor (sourceFile));
    ARA_TEST_EXPECT (sourceReader != nullptr, "sourceReader != nullptr");
    const int sourceChannels = static_cast<int> (sourceReader->numChannels);
    const double sourceSampleRate = sourceReader->sampleRate;
    const int sourceSampleCount = static_cast<int> (sourceReader->lengthInSamples);
    const auto sourceLayout = sourceReader->getChannelLayout();

    // The export reference: the processor's own export of the file with the same settings.
    juce::AudioBuffer<float> exportedBuffer (sourceChannels, sourceSampleCount);
    {
        LoudnessAudioProcessor processor ("ZELTest");
        // Declared before the reader and the closer, so on the way out the file is closed first,
        // then the reader goes, and the temporary file is deleted after both.
        const juce::TemporaryFile exportFile (".wav");
        std::unique_ptr<juce::AudioFormatReader> exportedReader;
        processor.setRateAndBufferSizeDetails (sourceSampleRate, 1024);
        auto* loudness = processor.getLoudness();
        setCompensationEngine (*loudness, sourceLayout, sourceSampleRate);
        runOnMessageThreadWithin ([&] { processor.optimizeAudioFile (sourceFile.getFullPathName()); }, "open and optimise a file");
        // The reference's file is closed on every way out.
        struct Closer
        {
            LoudnessAudioProcessor& processor;
            ~Closer()
            {
                // A destructor must not let an exception out; during unwinding that would end the
                // program and hide the failure that started it.
                try
                {
                    runOnMessageThreadWithin ([this] { processor.closeCurrentAudioFile(); }, "close the reference file");
                }
                catch (...)
                {
                }
            }
        } closer { processor };

        [&]
        {
            auto* audioFile = processor.getAudioFile();
            ARA_TEST_EXPECT (loudness->isOptimized(), "loudness->isOptimized()");
            bool exported = false;
            runOnMessageThreadWithin (
                [&] { exported = audioFile->exportFile (processor.getPlaybackStateDefault(), exportFile.getFile().getFullPathName(), false); },
                "export the reference");
            ARA_TEST_EXPECT (exported, "audioFile->exportFile(processor.getPlaybackStateDefault(), "
                                       "exportFile.getFile().getFullPathName().toRawUTF8(), false)");
            // The export leaves this engine's gain delta at exactly 0, while the Commit further
            // down has to show a delta of at least 0.1 dB in its own engine.
            ARA_TEST_EXPECT (loudness->withOptimizerCompensationFeature().getGainDeltaDb() == 0.0f,
                             "loudness->withOptimizerCompensationFeature().getGainDeltaDb() == 0.0f");
            exportedReader.reset (m_formatManager.createReaderFor (exportFile.getFile()));
            // A new AudioBuffer has undefined content, so it is cleared before the read.
            exportedBuffer.clear();
            ARA_TEST_EXPECT (exportedReader != nullptr && exportedReader->read (&exportedBuffer, 0, sourceSampleCount, 0, true, true),
                             "exportedReader != nullptr && exportedReader->read(&exportedBuffer, 0, sourceSampleCount, 0, true, true)");
        }();
        // The reader keeps the exported file open, and some platforms refuse to delete an open
        // file.
        exportedReader.reset();
    }
    // With this fault switched on, the reference is 0.01 dB too loud, a factor of about 1.00115. A
    // sample of 0.5 then moves by about 0.0006, well past the tolerance of 0.0001, which shows
    // that the comparison can fail.
    if (ARATestFaults::isActive (ARATestFaults::LOUD_EXPORT_REFERENCE))
        exportedBuffer.applyGain (std::pow (10.0f, 0.01f / 20.0f));

    // Locals are destroyed in reverse order, so the document goes before the processor and before
    // this host object, whose address it holds as a host ref.
    ARATestAudioSourceHost audioSourceHost;
    ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, sourceFile), "audioSourceHost.open(m_formatManager, sourceFile)");
    LoudnessAudioProcessor processor ("ZELTest");
    LoudnessARATestDocument document ("ARA Optimizer Compensation Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                     "documentControllerInterface != nullptr && documentControllerRef != nullptr");

    const auto properties = LoudnessARATestDocument::makeAudioSourceProperties ("ARA Optimizer Compensation Source",
                                                                                "zel-ara-optimizer-compensation-source", audioSourceHost);
    document.edit ([&]
                   {
                       document.audioSourceRef = documentControllerInterface->createAudioSource (
                           documentControllerRef, reinterpret_cast<ARA::ARAAudioSourceHostRef> (&audioSourceHost), &properties);
                       document.createClip ("ARA Source Clip", static_cast<double> (sourceSampleCount) / sourceSampleRate);
                   });
    LoudnessARATarget* audioSourceTarget =
        document.audioSourceRef != nullptr ? dynamic_cast<LoudnessARAAudioSource*> (ARA::PlugIn::fromRef (document.audioSourceRef)) : nullptr;
    ARA_TEST_EXPECT (audioSourceTarget != nullptr, "audioSourceTarget != nullptr");
    // The cast down needs no check of its own, because the pointer came from a dynamic_cast to
    // this very class.
    auto* source = static_cast<LoudnessARAAudioSource*> (audioSourceTarget);
    auto& targetLoudness = audioSourceTarget->getLoudness();

    // The source lets go of the processor before either goes.
    struct Release
    {
        LoudnessARAAudioSource* source;
        LoudnessAudioProcessor& processor;
        ~Release() { source->releaseRenderer (&processor, nullptr); }
    } release { source, processor };

    processor.setRateAndBufferSizeDetails (sourceSampleRate, 1024);
    source->prepareRenderer (&processor, nullptr, sourceSampleRate);
    setCompensationEngine (targetLoudness, sourceLayout, sourceSampleRate);
    // Access comes after the engine's settings, as in openARAClipDocument, and the wait below
    // makes sure the source is ready before it is optimised.
    documentControllerInterface->enableAudioSourceSamplesAccess (documentControllerRef, document.audioSourceRef, ARA::kARATrue);
    document.samplesAccessEnabled = true;
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");

    optimizeARATarget (processor, audioSourceTarget);
    commitARATarget (processor, audioSourceTarget);
    // A copy, because the Commits that follow replace the target's render while this one is still
    // needed for comparison.
    const auto committedRender = copyCommittedARARender (audioSourceTarget, sourceChannels, 0, sourceSampleCount);

    const auto compensationGainDeltaDb = targetLoudness.withOptimizerCompensationFeature().getGainDeltaDb();
    // Without a real gain the later checks that it is kept would pass trivially, as 0 equals 0.
    ARA_TEST_EXPECT (std::abs (compensationGainDeltaDb) >= 0.1f,
                     "compensationGainDeltaDb=" + std::to_string (static_cast<double> (compensationGainDeltaDb)));
    const auto exportDelta = getRenderDelta (committedRender, 0, exportedBuffer, sourceSampleCount).peak;
    // 0.0001 is 80 dB below full scale. The export went through a file and another engine, so a
    // small difference is accepted; two Commits of the same target have to match exactly.
    ARA_TEST_EXPECT (exportDelta <= 1.0e-4f, "Commit versus export peakDelta=" + std::to_string (static_cast<double> (exportDelta)));

    commitARATarget (processor, audioSourceTarget);
    const auto recommittedRender = copyCommittedARARender (audioSourceTarget, sourceChannels, 0, sourceSampleCount);
    ARA_TEST_EXPECT (targetLoudness.withOptimizerCompensationFeature().getGainDeltaDb() == compensationGainDeltaDb,
                     "targetLoudness->withOptimizerCompensationFeature().getGainDeltaDb() == compensationGainDeltaDb");
    ARA_TEST_EXPECT (getRenderDelta (committedRender, 0, recommittedRender, sourceSampleCount).peak == 0.0f,
                     "getRenderDelta(committedRender, 0, recommittedRender, sourceSampleCount).peak == 0.0f");

    // A rebuild while a parameter change is pending keeps what was committed.
    const auto level = targetLoudness.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2);
    // Moves the output gain 3 dB away from the committed state, so a level of 0 becomes -3. The
    // change is announced but not committed.
    targetLoudness.setFloatCompared (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, nullptr, level - 3.0f);
    tellListeners (targetLoudness);
    source->unloadTarget();
    // With the target unloaded and its cached analysis cleared, prepareRenderer has to build
    // everything again instead of picking up earlier results.
    source->getAnalysisCache().clear();
    source->prepareRenderer (&processor, nullptr, sourceSampleRate);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    // Both have to hold at once: the old Commit survives the rebuild, and the 3 dB change is still
    // waiting.
    ARA_TEST_EXPECT (audioSourceTarget->isCommitted(), "audioSourceTarget->hasCommittedARAState()");
    ARA_TEST_EXPECT (audioSourceTarget->isCommitPending(), "audioSourceTarget->isCommitPending()");
    const auto rebuiltGainDeltaDb = targetLoudness.withOptimizerCompensationFeature().getGainDeltaDb();
    ARA_TEST_EXPECT (rebuiltGainDeltaDb == compensationGainDeltaDb,
                     "rebuilt under a pending change gainDeltaDb=" + std::to_string (static_cast<double> (rebuiltGainDeltaDb))
                         + ", committed gainDeltaDb=" + std::to_string (static_cast<double> (compensationGainDeltaDb)));

    // The level returns to the very value that was committed before the mode changes, so the
    // pending state checked below stems from the compensation mode alone.
    targetLoudness.setFloatCompared (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, nullptr, level);
    tellListeners (targetLoudness);
    targetLoudness.setIntChecked (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE, 0, false);
    tellListeners (targetLoudness);
    ARA_TEST_EXPECT (audioSourceTarget->isCommitPending(), "audioSourceTarget->isCommitPending()");

    // Rounded up to whole blocks of 1024, so 100000 samples are rendered as 98 blocks, or 100352.
    // The comparison stops at sourceSampleCount and ignores the padding.
    const int liveLength = sourceSampleCount == 0 ? 0 : 1024 * ((sourceSampleCount - 1) / 1024 + 1);
    // Rendered after the change and before the Commit, so live pass and Commit work from the same
    // parameters.
    const auto liveRender = renderARABlocks (sourceChannels, liveLength, 1024, renderTargetBlockCallback (audioSourceTarget, processor));

    commitARATarget (processor, audioSourceTarget);
    const auto finalRender = copyCommittedARARender (audioSourceTarget, sourceChannels, 0, sourceSampleCount);
    // Mode 0 has to clear the gain of the earlier Commits; a leftover delta would make the Commit
    // differ from the live pass.
    ARA_TEST_EXPECT (targetLoudness.withOptimizerCompensationFeature().getGainDeltaDb() == 0.0f,
                     "targetLoudness->withOptimizerCompensationFeature().getGainDeltaDb() == 0.0f");
    expectRenderMatches (liveRender, 0, finalRender, sourceSampleCount, "uncompensated live pass versus Commit");
}
