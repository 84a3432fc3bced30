/*
 * Queues the cases of suite 33 and drives a complete processor through optimisation, looped
 * playback and file export. The playback and export tests start alike: they set a block size of
 * 1024, prepare layout and rate with prepareFor, optimise a recording on the message thread and
 * only then change ranges and modes. After that they pump blocks by hand in place of a host. The
 * export test also listens to the engine, so it can check from inside a running export that
 * processing is suspended. The loaded file belongs to the processor and is closed on the message
 * thread at the end.
 */
#include "LoudnessTest/LoudnessTest.h"
#include "LoudnessTest/LoudnessTestMessageThread.h"
#include "LoudnessTest/LoudnessTestRecordings.h"

#include "PluginTests/PluginTests.h"
#include "params/PluginParameterChoices.h"
#include "processor/LoudnessAudioProcessor.h"

#include <exception>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace
{
juce::File recordingFile (const char* name)
{
    // Resolved against the working directory, so the tests have to be started from the folder that
    // contains "test".
    return juce::File::getCurrentWorkingDirectory().getChildFile ("test").getChildFile (name);
}

// Two channel-set notifications and a playback-state notification handed to the test.
struct ExportObserver : LoudnessListener
{
    ExportObserver (std::function<void (const std::optional<juce::AudioChannelSet>&)> channelSet,
                    std::function<void (int, int)> playbackState)
        : channelSetCallback (std::move (channelSet)), playbackStateCallback (std::move (playbackState))
    {
    }

    // Both functions are called without a check, so neither may be empty. Whatever they throw
    // passes on to the code that sent the notification; the interrupted export relies on that.
    void channelSetChanged (const std::optional<juce::AudioChannelSet>& layout) override { channelSetCallback (layout); }
    void playbackStateChanged (int oldState, int newState) override { playbackStateCallback (oldState, newState); }

    std::function<void (const std::optional<juce::AudioChannelSet>&)> channelSetCallback;
    std::function<void (int, int)> playbackStateCallback;
};

// The listener goes from the engine on every way out, before it is destroyed.
struct ScopedEngineListener
{
    // Keeps references only, so engine and listener both have to outlive this object.
    ScopedEngineListener (Loudness& engineToUse, LoudnessListener& listenerToUse) : engine (engineToUse), listener (listenerToUse)
    {
        engine.addListener (&listener);
    }

    ~ScopedEngineListener() { engine.removeListener (&listener); }

    Loudness& engine;
    LoudnessListener& listener;
};

float blockMagnitude (const juce::AudioBuffer<float>& buffer, int channel = -1)
{
    // A buffer that JUCE has flagged as cleared is known to be silent and needs no scan. Otherwise
    // a negative channel asks for the peak over all channels.
    if (buffer.hasBeenCleared())
        return 0.0f;

    return channel < 0 ? buffer.getMagnitude (0, buffer.getNumSamples()) : buffer.getMagnitude (channel, 0, buffer.getNumSamples());
}

// The engine, the processor's rate and block size, and the engine's layout for channelSet.
void prepareFor (LoudnessAudioProcessor& processor, const juce::AudioChannelSet& channelSet, double rate)
{
    // The processor's rate first: the engine's new layout prepares the file's playback for it.
    processor.setRateAndBufferSizeDetails (rate, 1024);
    auto& e = *processor.getLoudness();
    const int n = channelSet.size();
    // The layout is set before rate and channel counts, and prepareToPlay comes last. n serves as
    // both input and output count, and 1024 matches the buffers that the tests process.
    e.setChannelSet (channelSet);
    e.setSampleRate (1024, n, n, rate);
    e.prepareToPlay (n, n, true, rate);
}
} // namespace

//==================================================================================================
// Suite 33 "Optimization"

void LoudnessTest::startOptimizationTests (PluginTests* tests)
{
    const std::string suite = suiteName (33);

    // The flag is captured by value, because the queued function can run after this loop has
    // ended. Each case builds its own LoudnessTest, so no members carry over from one case to the
    // next.
    for (const bool resample : { false, true })
        tests->queueTest (suite,
                          resample ? "Customer crash export suspension (resampled stereo, compensation)"
                                   : "Customer crash export suspension (native mono)",
                          [resample] { LoudnessTest (33).runExportSuspensionTest (resample); }, true);

    tests->queueTest (suite, "Customer crash table accessibility teardown",
                      [] { LoudnessTest (33).runTableAccessibilityTeardownTest(); }, true);
    tests->queueTest (suite, "Optimization playback loop", [] { LoudnessTest (33).runOptimizationPlaybackLoopTest(); }, true);

    // Rows are copied into the queued lambdas, since the list below is local to this function. The
    // copy covers the pointers but not the text, so symbol and name have to point to strings that
    // live as long as the program.
    struct FileRow
    {
        const char* symbol;
        const char* name;
        juce::AudioChannelSet channelSet;
        bool skipTargetChecks;
        bool secondFlag;
    };
    const std::vector<FileRow> files = {
        { "brelmar_drums_wav", LoudnessTestRecordings::drumLoopMonoName, juce::AudioChannelSet::mono(), true, true },
        { "white_noise_with_gain_ramp", LoudnessTestRecordings::noiseWithGainRampName, juce::AudioChannelSet::mono(), false,
          false },
        { "atmos71", LoudnessTestRecordings::surround71Name, LoudnessTestRecordings::surround71Layout(), true, false },
    };

    // Three files times three distribution types make nine cases; with the two export cases, the
    // teardown and the playback loop, the suite has 13.
    for (const auto& row : files)
        for (const auto distributionType : { 0, 1, 3 })
        {
            std::ostringstream name;
            name << "Optimization (" << row.symbol << ", distributionType: " << distributionTypeName (distributionType) << ")";
            tests->queueTest (suite, name.str(),
                              [row, distributionType]
                              {
                                  // Held in a named string so that the pointer from c_str() stays
                                  // valid for the whole test run.
                                  const auto path = std::string ("test/") + row.name;
                                  LoudnessTest (33).runOptimizationTest (path.c_str(), { 0, 2 }, row.channelSet,
                                                                         row.skipTargetChecks, row.secondFlag,
                                                                         static_cast<LoudnessDistributionType> (distributionType));
                              },
                              true);
        }
}

// Proves a loop wrap by position and by sound: playback is moved close to the end of the file,
// looping is switched on, and the read position has to fall below the seek target again with
// audible output after it.
void LoudnessTest::runOptimizationPlaybackLoopTest()
{
    LoudnessAudioProcessor processor ("ZELTest");
    const auto channelSet = juce::AudioChannelSet::mono();
    const auto file = recordingFile (LoudnessTestRecordings::drumLoopMonoName);
    const std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    LOUDNESS_TEST_EXPECT (reader != nullptr);

    auto* loudness = processor.getLoudness();
    auto* audioFile = processor.getAudioFile();
    audioFile->progressReceiver = jobHooks;
    auto& playbackState = processor.getPlaybackStateDefault();

    loudness->setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, nullptr, 1024.0f);
    loudness->setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    prepareFor (processor, channelSet, reader->sampleRate);

    // The load is checked on the next line, so optimizeAudioFile has to be finished with the file
    // when it returns.
    onMessageThread ([&] { processor.optimizeAudioFile (file.getFullPathName()); });
    LOUDNESS_TEST_EXPECT (audioFile->isFileLoaded());

    loudness->getSourceRanges().fillMin (20.0f);
    loudness->getSourceRanges().fillMax (20.0f);
    loudness->setIntChecked (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 2, false);
    // Optimisation ran at the file's own rate; playback is now prepared again at 96000, so a file
    // with another rate is played at a different rate from the one it was optimised at.
    prepareFor (processor, channelSet, 96000.0);

    juce::AudioBuffer<float> buffer (1, 1024);
    const auto runBlock = [&]
    {
        // Emptied before each call, so the magnitude measured afterwards cannot come from the
        // previous block.
        if (! buffer.hasBeenCleared())
            buffer.clear();

        processor.processExportBlock (buffer);
    };

    audioFile->startPlayback (playbackState);

    for (int i = 0; i < 20; ++i)
        runBlock();

    // Rounds the length down to whole blocks and steps back two more: 100000 samples give 97 *
    // 1024 - 2048 = 97280, which leaves 2720 to play. The file needs at least 3072 samples,
    // because a target of 0 leaves no lower position by which to recognise the wrap.
    const int target = std::max (0, audioFile->lengthInSamples / 1024 * 1024 - 2048);
    audioFile->seek (playbackState, target, true);
    loudness->setBoolChecked (PLUGIN_PARAM_BOOL_PLAYBACK_LOOP, true, false);

    bool reachedSeek = false;
    bool wrapped = false;
    float postLoopMagnitude = 0.0f;

    // 128 blocks are 131072 samples, far more than the 3071 at most that remain after the target.
    for (int i = 0; i < 128; ++i)
    {
        runBlock();
        const auto p = playbackState.getNextReadPosition();

        // A position below the target counts as a wrap only once the target has been reached, as
        // the first blocks after the seek may still report the old position. Positions 20480,
        // 97280, 99000, 500 set reachedSeek at the second and wrapped at the fourth.
        if (p >= target)
            reachedSeek = true;
        else if (reachedSeek)
            wrapped = true;

        if (wrapped)
            postLoopMagnitude = std::max (postLoopMagnitude, blockMagnitude (buffer, 0));
    }

    LOUDNESS_TEST_EXPECT (reachedSeek);
    LOUDNESS_TEST_EXPECT (wrapped);
    LOUDNESS_TEST_EXPECT (postLoopMagnitude > 0.0f);

    loudness->setBoolChecked (PLUGIN_PARAM_BOOL_PLAYBACK_LOOP, false, false);
    onMessageThread ([&] { processor.closeCurrentAudioFile(); });
}

// Runs four exports on one processor: a normal one, one while the caller has processing suspended,
// one to an impossible path and one broken off by an exception. After them the test checks the
// suspension state the caller had, and after all but the second also the playback layout and rate.
// With resample set, playback is stereo at 96000 and compensation is on, so it differs from the
// mono file. duringExport is optional and runs on every channel-set notification.
void LoudnessTest::runExportSuspensionTest (bool resample, const ExportHook& duringExport)
{
    LoudnessAudioProcessor processor ("ZELTest");
    auto* loudness = processor.getLoudness();
    auto* audioFile = processor.getAudioFile();
    audioFile->progressReceiver = jobHooks;
    auto& playbackState = processor.getPlaybackStateDefault();
    const auto channelSet = resample ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
    const auto file = recordingFile (LoudnessTestRecordings::drumLoopMonoName);

    // Both are deleted on every way out, after a failed expectation too.
    const juce::TemporaryFile exportFile (".wav");
    const juce::TemporaryFile referenceFile (".wav");

    const std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    LOUDNESS_TEST_EXPECT (reader != nullptr);
    const double playbackSampleRate = resample ? 96000.0 : reader->sampleRate;

    loudness->setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, nullptr, 1024.0f);
    loudness->setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    prepareFor (processor, channelSet, playbackSampleRate);

    onMessageThread ([&] { processor.optimizeAudioFile (file.getFullPathName()); });
    LOUDNESS_TEST_EXPECT (audioFile->isFileLoaded());

    loudness->getSourceRanges().fillMin (20.0f);
    loudness->getSourceRanges().fillMax (20.0f);
    loudness->setIntChecked (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 2, false);
    loudness->setIntChecked (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE, resample ? 1 : 0, false);
    loudness->setIntChecked (PLUGIN_PARAM_INT_LIMITER_MODE, 0, false);
    // Dither adds noise that can differ between runs. At strength 0 the two exports below can be
    // compared sample by sample.
    loudness->setFloatCompared (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, false, nullptr, 0.0f);

    juce::AudioBuffer<float> buffer (channelSet.size(), 1024);
    juce::MidiBuffer midi;
    // Keeps a running peak in *magnitude, which the caller has to initialise; nullptr means that
    // the level is of no interest.
    const auto runBlocks = [&] (int count, float* magnitude)
    {
        for (int i = 0; i < count; ++i)
        {
            processor.processBlock (buffer, midi);

            if (magnitude != nullptr)
                *magnitude = std::max (*magnitude, blockMagnitude (buffer));
        }
    };

    // The processor's default file fades: a seek while playing starts a fade-out.
    audioFile->startPlayback (playbackState);
    runBlocks (32, nullptr);
    // No block is processed between this seek and the first export, so that export begins from
    // interrupted playback and not from a stopped file.
    audioFile->seek (playbackState, 0, true);
    LOUDNESS_TEST_EXPECT (playbackState.getState() == AUDIO_FADE_STATE_FADING_OUT);
    loudness->setPlaybackState (2);

    // Starts true and is only ever combined with &&, so a single probe that finds processing
    // running stays visible to the end.
    bool callbacksSuspended = true;
    int exportChannelChanges = 0;
    int restoredChannelChanges = 0;
    int renderCallbacks = 0;
    bool interruptExport = false;

    // Seen from another thread through the callback lock, as the host's audio thread sees it.
    const auto probe = [&]
    {
        // The lock is re-entrant, so taking it on the notifying thread would prove nothing. The
        // export must not hold it while it notifies: this task would then wait for the lock while
        // the notifying thread waits for the task.
        auto suspended = std::async (std::launch::async,
                                     [&processor]
                                     {
                                         const juce::ScopedLock lock (processor.getCallbackLock());
                                         return processor.isSuspended();
                                     });
        // Once the flag is false, get() is skipped, but the destructor of a future from std::async
        // still waits for the task. The captured processor reference therefore stays valid.
        callbacksSuspended = callbacksSuspended && suspended.get();
    };

    ExportObserver observer (
        [&] (const std::optional<juce::AudioChannelSet>&)
        {
            if (duringExport)
                duringExport (processor);

            probe();
            // The saving flag tells the two phases apart: changes during the export set up its
            // layout, later ones put the playback layout back. Both are probed, so processing has
            // to remain suspended until the layout is restored.
            ++(audioFile->isFileSaving() ? exportChannelChanges : restoredChannelChanges);
        },
        [&] (int, int)
        {
            // Ordinary playback also reports state changes, and processing is not suspended then;
            // probing those would wrongly turn callbacksSuspended false.
            if (! audioFile->isFileSaving())
                return;

            probe();
            ++renderCallbacks;

            if (interruptExport)
                throw std::runtime_error ("Interrupted test export");
        });
    // Declared after the observer and so destroyed before it, which removes the listener while it
    // still exists.
    const ScopedEngineListener listening (*loudness, observer);

    const auto exportPath = exportFile.getFile().getFullPathName();
    // The values to find again are those of playback, not of the file. In the resampled case that
    // means stereo at 96000, although the export itself was written with the file's rate and
    // channel count.
    const auto expectRestored = [&]
    {
        LOUDNESS_TEST_EXPECT (playbackState.targetLayout == std::optional<juce::AudioChannelSet> (channelSet));
        LOUDNESS_TEST_EXPECT (playbackState.preparedSampleRate == playbackSampleRate);
    };

    // A normal export.
    bool exported = false;
    onMessageThread ([&] { exported = audioFile->exportFile (playbackState, exportPath, false); });
    LOUDNESS_TEST_EXPECT (exported);
    LOUDNESS_TEST_EXPECT (audioFile->getExportedFiles().contains(exportPath));

    const auto verifiedExport = LoudnessFileCheck::measure (exportFile.getFile());
    LOUDNESS_TEST_EXPECT (verifiedExport.state == LoudnessFileCheck::ScanState::Complete);
    LOUDNESS_TEST_EXPECT (verifiedExport.file == exportFile.getFile());

    LOUDNESS_TEST_EXPECT (callbacksSuspended);
    LOUDNESS_TEST_EXPECT (exportChannelChanges > 0);
    LOUDNESS_TEST_EXPECT (restoredChannelChanges > 0);
    LOUDNESS_TEST_EXPECT (renderCallbacks > 0);
    LOUDNESS_TEST_EXPECT (!processor.isSuspended());
    LOUDNESS_TEST_EXPECT (audioFile->isFileLoaded());
    expectRestored();
    LOUDNESS_TEST_EXPECT (!playbackState.isActive());

    const std::unique_ptr<juce::AudioFormatReader> exportedReader (formatManager.createReaderFor (exportFile.getFile()));
    LOUDNESS_TEST_EXPECT (exportedReader != nullptr);
    // Rate and channel count have to follow the source file even when playback runs in stereo at
    // 96000. The length may exceed the source but not fall short of it.
    LOUDNESS_TEST_EXPECT (exportedReader->sampleRate == reader->sampleRate);
    LOUDNESS_TEST_EXPECT (exportedReader->numChannels == reader->numChannels);
    LOUDNESS_TEST_EXPECT (exportedReader->lengthInSamples >= reader->lengthInSamples);

    juce::AudioBuffer<float> exportedBuffer (static_cast<int> (exportedReader->numChannels),
                                             static_cast<int> (exportedReader->lengthInSamples));
    LOUDNESS_TEST_EXPECT (exportedReader->read(&exportedBuffer, 0, exportedBuffer.getNumSamples(), 0, true, true));
    LOUDNESS_TEST_EXPECT (exportedBuffer.getMagnitude(0, exportedBuffer.getNumSamples()) > 0.0f);

    {
        std::int64_t count = 0;
        {
            // The histograms are shared with the engine, so the count is read under their mutex,
            // and the block ends the lock before the result is judged.
            const std::lock_guard<LoudnessHistogramMutex> lock (loudness->getHistogramMutex());
            count = loudness->getHistory().getAnalysisSet().totalCount (
                0, static_cast<MeasurementType> (loudness->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)), 3);
        }
        const auto text = "export review output histogram after the export: count=" + std::to_string (count);
        expect (count > 0, text.c_str(), __FILE__, __LINE__, __func__);
    }

    // An export while the caller keeps processing suspended leaves it suspended.
    processor.suspendProcessing (true);
    onMessageThread ([&] { exported = audioFile->exportFile (playbackState, referenceFile.getFile().getFullPathName(), false); });
    LOUDNESS_TEST_EXPECT (exported);
    // The export has to return to the state it found and not simply switch processing back on.
    LOUDNESS_TEST_EXPECT (processor.isSuspended());
    processor.suspendProcessing (false);

    const std::unique_ptr<juce::AudioFormatReader> referenceReader (formatManager.createReaderFor (referenceFile.getFile()));
    LOUDNESS_TEST_EXPECT (referenceReader != nullptr);
    // The comparison loop uses the sizes of exportedBuffer for both buffers, so the lengths must
    // be equal before it runs.
    LOUDNESS_TEST_EXPECT (referenceReader->lengthInSamples == exportedReader->lengthInSamples);
    juce::AudioBuffer<float> referenceBuffer (static_cast<int> (referenceReader->numChannels),
                                              static_cast<int> (referenceReader->lengthInSamples));
    LOUDNESS_TEST_EXPECT (referenceReader->read(&referenceBuffer, 0, referenceBuffer.getNumSamples(), 0, true, true));

    float maxSampleDifference = 0.0f;

    for (int c = 0; c < exportedBuffer.getNumChannels(); ++c)
        for (int i = 0; i < exportedBuffer.getNumSamples(); ++i)
            maxSampleDifference = std::max (maxSampleDifference,
                                            std::abs (exportedBuffer.getSample (c, i) - referenceBuffer.getSample (c, i)));

    // The first export started out of running playback and the second did not, so a match within
    // 1.0e-6, or -120 dB, shows that the earlier playback state leaves no trace in the file.
    LOUDNESS_TEST_EXPECT (maxSampleDifference <= 1.0e-6f);

    // An export to a path below a regular file fails and records nothing.
    const auto invalidOutput = referenceFile.getFile().getChildFile ("output.wav");
    // One variant enters the failing export suspended and the other running, so the check below
    // covers both states being kept on the error path.
    processor.suspendProcessing (resample);
    onMessageThread ([&] { exported = audioFile->exportFile (playbackState, invalidOutput.getFullPathName(), false); });
    LOUDNESS_TEST_EXPECT (!exported);
    LOUDNESS_TEST_EXPECT (!audioFile->getExportedFiles().contains(invalidOutput.getFullPathName()));
    LOUDNESS_TEST_EXPECT (processor.isSuspended() == resample);
    processor.suspendProcessing (false);
    LOUDNESS_TEST_EXPECT (!audioFile->isFileSaving());
    expectRestored();

    // An export a listener interrupts leaves with the exception, and the path's entry is gone.
    runBlocks (1, nullptr);
    interruptExport = true;
    bool threw = false;

    try
    {
        // The listener throws inside the export, and onMessageThread has to carry the exception
        // back to this thread for the catch below to see it. exportPath was recorded by the first
        // export, so the later check proves that an existing entry is removed.
        onMessageThread ([&] { audioFile->exportFile (playbackState, exportPath, false); });
    }
    catch (...)
    {
        // This exception is wanted, so any failure text noted on its way here is dropped and does
        // not count against the test.
        failureText().clear();
        threw = true;
    }

    expect (threw, "expected to throw: audioFile->exportFile(playbackState, exportPath, false)", __FILE__, __LINE__, __func__);
    LOUDNESS_TEST_EXPECT (!audioFile->getExportedFiles().contains(exportPath));
    // Switched off so that later notifications no longer throw.
    interruptExport = false;

    LOUDNESS_TEST_EXPECT (!processor.isSuspended());
    LOUDNESS_TEST_EXPECT (!audioFile->isFileSaving());
    expectRestored();
    LOUDNESS_TEST_EXPECT (callbacksSuspended);
    // The measuring mode has to be off again even though the last export was left through an
    // exception.
    LOUDNESS_TEST_EXPECT (!loudness->withOptimizerCompensationFeature().isMeasuringPreLimiter());

    // Playback renders audio again.
    audioFile->startPlayback (playbackState);
    float playbackMagnitude = 0.0f;
    // 32 blocks give playback 32768 samples to become audible after the broken-off export; the
    // peak over all of them is what counts.
    runBlocks (32, &playbackMagnitude);
    LOUDNESS_TEST_EXPECT (playbackMagnitude > 0.0f);

    onMessageThread ([&] { processor.closeCurrentAudioFile(); });
}
