/*
 * Plays one audio file through a complete processor and checks that measured levels, optimised
 * targets, limiter output, exports and seeks agree with each other. The lambdas in the single test
 * method drive the processor: prepare, open, restart, render blocks of silence as input, then copy
 * the timeline or collect statistics. The sections run in order on the same processor and inherit
 * the parameters and ranges left by earlier ones, so moving a section means restoring its
 * settings. The fixture's own engine serves as a second measuring device that reads the exported
 * files back.
 */
#include "LoudnessTest/LoudnessTest.h"
#include "LoudnessTest/LoudnessTestMessageThread.h"

#include "PluginTests/PluginTests.h"
#include "audiofile/PluginAudioFileData.h"
#include "processor/LoudnessAudioProcessor.h"

#include <cmath>
#include <exception>
#include <map>
#include <mutex>

namespace
{
constexpr float LOUDNESS_MIN = -70.0f;

// Rounds up to a whole multiple of m: 2500 with m = 1024 gives 3523 / 1024 = 3, so 3072, while
// 2048 stays 2048. Zero and negative lengths give 0. m must be positive and x + m - 1 must fit an
// int.
int roundUp (int x, int m)
{
    return x <= 0 ? 0 : (x + m - 1) / m * m;
}

// Chooses between the dBFS and the LUFS pair of source range parameters when the run sets its
// starting range.
bool isDbfsType (int type)
{
    return type == 3 || type == 4 || type == 8 || type == 9;
}

// The file is deleted on every way out of the run, a failed expectation included.
struct DeleteOnExit
{
    juce::File file;
    ~DeleteOnExit() { file.deleteFile(); }
};

// Failure to open the stream or to create the writer returns silently, so a caller learns nothing
// from this function itself.
void writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // JUCE's FileOutputStream appends to an existing file, so the old one has to go first or the
    // new header would land behind the old data.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);

    if (! stream->openedOk())
        return;

    // 32 bits are floating-point samples: peaks above full scale stay.
    juce::WavAudioFormat wav;
    // The raw pointer is only lent here. If no writer comes back, the unique_ptr still owns the
    // stream and frees it on return.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), 32, {}, 0));

    if (writer == nullptr)
        return;

    // The writer owns the stream from here on.
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace

// Settings go in first, then the file is opened and the sections follow. skipTargetChecks drops
// the comparisons of output loudness with a wanted level, but the targets themselves are still
// checked. The callbacks in faults may alter the engine or a timeline copy midway.
void LoudnessTest::runOptimizationTest (const char* file, const std::vector<int>& windowTypes,
                                        juce::AudioChannelSet channelSet, bool skipTargetChecks, bool,
                                        LoudnessDistributionType distributionType, const OptimizationFaults& faults)
{
    // Runs of this test never overlap, whatever the harness's thread count.
    static std::mutex runMutex;
    const std::lock_guard<std::mutex> runLock (runMutex);

    LoudnessAudioProcessor processor ("ZELTest");
    auto* loudness = processor.getLoudness();
    auto* audioFile = processor.getAudioFile();
    audioFile->progressReceiver = jobHooks;
    auto& playbackState = processor.getPlaybackStateDefault();

    const auto setF = [&] (int index, float value) { loudness->setFloatCompared (index, false, nullptr, value); };
    const auto setI = [&] (int index, int value) { loudness->setIntChecked (index, value, false); };
    const auto setB = [&] (int index, bool value) { loudness->setBoolChecked (index, value, false); };

    // The rest of the run counts in blocks of 1024 samples. Rendering copies that many at a time,
    // and the seek test turns a sample position into a timeline block with position / 1024, so
    // this value and those literals must change together.
    setF (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 1024.0f);
    setI (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0);
    LOUDNESS_TEST_EXPECT (audioFile->isFileClosed());

    setI (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0);
    setI (PLUGIN_PARAM_INT_RATE_MODE, 0);
    setI (PLUGIN_PARAM_INT_ATTACK_UNITS, 0);
    setF (PLUGIN_PARAM_FLOAT_ATTACK, 0.0f);
    setI (PLUGIN_PARAM_INT_RELEASE_UNITS, 0);
    setF (PLUGIN_PARAM_FLOAT_RELEASE, 0.0f);

    // The type is the one the new processor starts with, as nothing above has set it. Later
    // sections fill the ranges directly through getSourceRanges instead of these parameters.
    if (isDbfsType (loudness->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)))
    {
        setF (PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS, -70.0f);
        setF (PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS, 20.0f);
    }
    else
    {
        setF (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, -70.0f);
        setF (PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, 20.0f);
    }

    setF (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, 0.0f);
    setF (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, 100.0f);
    setF (PLUGIN_PARAM_FLOAT_KNEE, 0.0f);
    setI (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 0);
    setI (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, static_cast<int> (distributionType));
    setF (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, 0.0f);
    setI (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 0);
    setF (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET, 0.0f);
    setI (PLUGIN_PARAM_INT_LIMITER_MODE, 0);

    // The processor takes its window lengths from the fixture's engine. Exports are later measured
    // by that engine and compared with the processor's own playback, which only works if both
    // average over the same windows.
    for (const auto index : { PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS,
                              PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS })
        setF (index, engine->getFloat (index));

    const int typeNumber = static_cast<int> (distributionType);
    // The distribution type is part of the name, so types 0 to 3 write to different files: "a.wav"
    // with type 2 gives "a.wav.2.export.wav". Any other value uses 0.
    const auto exportName = juce::String::fromUTF8 (file) + "." + juce::String (typeNumber >= 0 && typeNumber <= 3 ? typeNumber : 0)
                            + ".export.wav";
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto sourceFile = cwd.getChildFile (juce::String::fromUTF8 (file));
    const DeleteOnExit exportFile { cwd.getChildFile (exportName) };
    const auto exportPath = exportFile.file.getFullPathName();

    const std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (sourceFile));
    // This has to come before the two reads through the pointer below, since createReaderFor
    // returns null for a file it cannot open or decode.
    LOUDNESS_TEST_EXPECT (reader != nullptr);
    const auto fileRate = reader->sampleRate;
    const auto fileChannels = static_cast<int> (reader->numChannels);

    //==============================================================================================
    // The steps

    const auto prepareProcessor = [&] (const juce::AudioChannelSet& set, double rate)
    {
        // The processor's rate first: the engine's new layout prepares the file's playback for it.
        processor.setRateAndBufferSizeDetails (rate, 1024);
        // The same channel count is passed for input and output throughout, so the processor never
        // runs with differing sides.
        const int n = set.size();
        loudness->setChannelSet (set);
        loudness->setSampleRate (1024, n, n, rate);
        loudness->prepareToPlay (n, n, true, rate);
        // Seeks and stops land at the next block, unfaded.
        audioFile->setFadesEnabled (false);
    };
    // Callers test isFileLoaded on the very next line, so they depend on onMessageThread returning
    // only once the optimisation has finished.
    const auto openAndOptimize = [&] (const juce::File& f)
    { onMessageThread ([&] { processor.optimizeAudioFile (f.getFullPathName()); }); };
    const auto closeAudioFile = [&] { onMessageThread ([&] { processor.closeCurrentAudioFile(); }); };
    const auto restartPlayback = [&] { onMessageThread ([&] { audioFile->startPlayback (playbackState); }); };
    const auto fillSourceRanges = [&] (float min, float max)
    {
        loudness->getSourceRanges().fillMin (min);
        loudness->getSourceRanges().fillMax (max);
    };
    const auto fillDistributionRanges = [&] (float min, float max)
    {
        loudness->getDistributionRanges().fillMin (min);
        loudness->getDistributionRanges().fillMax (max);
    };
    // Length in whole blocks of the file that is open now. It changes when an export is opened,
    // unlike the constant length taken further down.
    const auto streamLength = [&] { return roundUp (audioFile->lengthInSamples, 1024); };

    // The input is silence, so what comes out stems from the file's playback and not from the
    // previous block's output, which is still in the reused buffer. A buffer already flagged as
    // cleared is left alone.
    const auto renderBlock = [&] (juce::AudioBuffer<float>& block)
    {
        if (! block.hasBeenCleared())
            block.clear();

        processor.processExportBlock (block);
    };
    // Plays from the current position and does not restart, so callers that need the start must
    // call restartPlayback first. The result is a multiple of 1024 long, which lets the last copy
    // fit: a 2500-sample file gives 3072 samples and k runs from 0 to 2.
    const auto renderStreamToBuffer = [&] (int channels)
    {
        juce::AudioBuffer<float> block (channels, 1024);
        juce::AudioBuffer<float> result (channels, streamLength());

        for (int k = 0; 1024 * k < result.getNumSamples(); ++k)
        {
            renderBlock (block);

            for (int c = 0; c < channels; ++c)
                result.copyFrom (c, 1024 * k, block, c, 0, 1024);
        }

        return result;
    };
    // The audio is thrown away. These passes are run for the measurements that playback leaves in
    // the engine.
    const auto renderStream = [&] (int channels) { renderStreamToBuffer (channels); };
    // Restarts, renders the whole stream and takes the highest magnitude over the used channels. A
    // magnitude of 0.5 gives about -6.02 dB. Silence, or no used channel, gives minus infinity
    // without calling log10 on a value that is not positive.
    const auto renderPeakDb = [&]
    {
        restartPlayback();
        const auto rendered = renderStreamToBuffer (channelSet.size());
        float peak = -INFINITY;

        for (int c = 0; c < channelSet.size(); ++c)
            if (loudness->sourceChannelIsUsed (c))
                peak = std::max (peak, rendered.getMagnitude (c, 0, rendered.getNumSamples()));

        return peak > 0.0f ? 20.0f * std::log10 (peak) : -INFINITY;
    };
    // Takes a snapshot under the engine's timeline lock, so that it can be compared after later
    // playback has changed the live timeline. The lock is released only after the return value has
    // been built.
    const auto copyTimeline = [] (Loudness& from)
    {
        LoudnessTimeline copy;
        const std::lock_guard<std::shared_mutex> lock (from.getTimelineMutex());
        copy.copyFrom (from.getTimeline());
        return copy;
    };
    const auto statistics = [&] (Loudness& from) -> RecordedMaps& { return collectStatistics (&from); };
    // Types measured per channel are visited once per timeline channel, the others only at index
    // 0. For a stereo timeline that is 2 passes or 1.
    const auto visitedChannels = [&] (int type) { return LoudnessTimeline::isPerChannel (type) ? loudness->getTimeline().getChannelCount (type) : 1; };
    const auto used = [&] (int channel) { return loudness->sourceChannelIsUsed (channel); };
    // An unused channel must report minus infinity for source, target and output alike. A merely
    // very low level is not enough.
    const auto expectSilent = [&] (RecordedMaps& maps, int type, int channel)
    {
        const auto sourceLoudness = maps.sourceLoudness[type][channel];
        const auto targetLoudness = maps.targetLoudness[type][channel];
        const auto outputLoudness = maps.outputLoudness[type][channel];
        LOUDNESS_TEST_EXPECT (levelsEqual(sourceLoudness, -INFINITY));
        LOUDNESS_TEST_EXPECT (levelsEqual(targetLoudness, -INFINITY));
        LOUDNESS_TEST_EXPECT (levelsEqual(outputLoudness, -INFINITY));
    };
    // The layout must have reached both the engine and the playback state. Wrapping the expected
    // set in an optional makes an empty layout fail the comparison too.
    const auto expectLayout = [&] (const juce::AudioChannelSet& set)
    {
        LOUDNESS_TEST_EXPECT (loudness->getChannelSet() == std::optional<juce::AudioChannelSet> (set));
        LOUDNESS_TEST_EXPECT (playbackState.targetLayout == std::optional<juce::AudioChannelSet> (set));
    };

    //==============================================================================================
    // Open

    prepareProcessor (channelSet, fileRate);
    LOUDNESS_TEST_EXPECT (loudness->getChannelSet() == std::optional<juce::AudioChannelSet> (channelSet));
    openAndOptimize (sourceFile);
    LOUDNESS_TEST_EXPECT (audioFile->isFileLoaded());
    expectLayout (channelSet);

    //==============================================================================================
    // The limiter ceiling, and no change at all with the limiter off

    fillSourceRanges (20.0f, 20.0f);
    setI (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 2);
    setF (PLUGIN_PARAM_FLOAT_ATTACK, 1024.0f);
    setF (PLUGIN_PARAM_FLOAT_RELEASE, 1024.0f);
    setF (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, 1.0f);
    setB (PLUGIN_PARAM_BOOL_THRESHOLD_LINK, false);

    for (const int limiterType : { 0, 5 })
    {
        setI (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, limiterType);
        setI (PLUGIN_PARAM_INT_LIMITER_MODE, 0);
        setI (PLUGIN_PARAM_INT_BALLISTICS_TYPE, 3);
        // Measured once per type with the limiter off, as the reference for the combinations
        // below. A peak of -1 dB gives ceilings of -4 and -13 dB for the margins 3 and 12.
        const float peakUnlimited = renderPeakDb();

        for (const float lookaheadMs : { 0.0f, 100.0f })
        {
            setF (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, lookaheadMs);

            for (const float margin : { 3.0f, 12.0f })
            {
                const float ceilingLoudness = peakUnlimited - margin;
                setF (PLUGIN_PARAM_FLOAT_LIMITER_CEILING, ceilingLoudness);

                for (const int ballistics : { 3, 2 })
                {
                    setI (PLUGIN_PARAM_INT_BALLISTICS_TYPE, ballistics);

                    // Mode 2 runs before mode 0 on purpose of order: the unlimited render follows
                    // a limited one, so gain reduction left over from the previous pass would show
                    // up as a changed peak.
                    for (const int limiterMode : { 2, 0 })
                    {
                        setI (PLUGIN_PARAM_INT_LIMITER_MODE, limiterMode);

                        // When set, this callback gets the engine after the mode is chosen and
                        // before rendering, so whatever it changes is heard in the peak measured
                        // next.
                        if (faults.limiterModeSet)
                            faults.limiterModeSet (*loudness);

                        const float peakLimited = renderPeakDb();

                        // Neither comparison has a tolerance. The limited peak may not pass the
                        // ceiling by even a rounding step, and with mode 0 the peak must equal the
                        // reference bit for bit.
                        if (limiterMode == 2)
                            LOUDNESS_TEST_EXPECT (peakLimited <= ceilingLoudness);
                        else
                            LOUDNESS_TEST_EXPECT (peakLimited == peakUnlimited);
                    }
                }
            }
        }
    }

    // The settings made for the limiter section are put back here, since the sections below run on
    // the same processor. The source range is not, and each section fills its own.
    setF (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, 0.1f);
    setI (PLUGIN_PARAM_INT_LIMITER_MODE, 0);
    setF (PLUGIN_PARAM_FLOAT_ATTACK, 0.0f);
    setF (PLUGIN_PARAM_FLOAT_RELEASE, 0.0f);

    //==============================================================================================
    // Layouts, device rates and block sizes: the block size changes no measurement

    const int length = audioFile->lengthInSamples;

    for (const auto& playbackChannelSet : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
        for (const double deviceRate : { 22050.0, 96000.0 })
        {
            // The layout is prepared at the file's own rate first. The other device rate comes in
            // only when the rendered audio is opened again.
            prepareProcessor (playbackChannelSet, fileRate);
            LOUDNESS_TEST_EXPECT (loudness->getChannelSet() == std::optional<juce::AudioChannelSet> (playbackChannelSet));
            openAndOptimize (sourceFile);
            LOUDNESS_TEST_EXPECT (audioFile->isFileLoaded());
            expectLayout (playbackChannelSet);

            fillSourceRanges (20.0f, 20.0f);
            setI (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 2);

            const int n = playbackChannelSet.size();
            const auto rendered = renderStreamToBuffer (n);
            // This snapshot of a pass in 1024-sample blocks is the reference for the four block
            // sizes below, one of which is 1024 again as a check that a repeat gives the same
            // result.
            const auto measurementsBaseline = copyTimeline (*loudness);

            for (const int blockSize : { 16, 64, 480, 1024 })
            {
                restartPlayback();
                juce::AudioBuffer<float> block (n, blockSize);

                // The length is rounded to whole 1024 blocks first, so the pass covers at least
                // what the baseline covered, then to the current size. For 2500 samples and a size
                // of 480 that is 3072, then 3360, or 7 calls.
                for (int done = 0; done < roundUp (roundUp (length, 1024), blockSize); done += blockSize)
                    renderBlock (block);

                auto measurementsBlocksize = copyTimeline (*loudness);

                // Alters only the copied timeline, and only for one size, so the engine and the
                // following sizes are unaffected.
                if (faults.blocksizeTimeline && blockSize == 16)
                    faults.blocksizeTimeline (measurementsBlocksize);

                // Rounding up to the block size can play past the baseline's end, 288 samples in
                // the 480 example, so extra timeline blocks are allowed. They are cut off before
                // the comparison, which otherwise covers the entire timeline.
                LOUDNESS_TEST_EXPECT (measurementsBlocksize.getBlockCount() >= measurementsBaseline.getBlockCount());
                measurementsBlocksize.keepBlocks (0, measurementsBaseline.getBlockCount());
                LOUDNESS_TEST_EXPECT (measurementsBlocksize == measurementsBaseline);
            }

            // The file was just confirmed as loaded, so in practice the layout decides. A
            // compatible layout must yield audio that can be measured again, any other must have
            // rendered silence.
            if (audioFile->isFileLoaded()
                && PluginAudioFileData::isLayoutCompatible (playbackChannelSet, playbackState.targetLayout))
            {
                prepareProcessor (playbackChannelSet, deviceRate);
                // The header carries fileRate because the samples were rendered at that rate. The
                // processor already runs at deviceRate, so with a 48000 Hz source this file is
                // opened by a processor running at 22050 or 96000 Hz.
                writeWavFile (exportFile.file, rendered, fileRate);
                openAndOptimize (exportFile.file);
                LOUDNESS_TEST_EXPECT (audioFile->isFileLoaded());
                LOUDNESS_TEST_EXPECT (loudness->getChannelSet() == std::optional<juce::AudioChannelSet> (playbackChannelSet));

                auto& maps = statistics (*loudness);

                for (const int type : windowTypes)
                    for (int c = 0; c < visitedChannels (type); ++c)
                        if (used (c))
                        {
                            // Strictly above -70, so a channel that is silent or stuck at the
                            // bottom of the scale fails.
                            const auto baseline = maps.sourceLoudness[type][c];
                            LOUDNESS_TEST_EXPECT (baseline > LOUDNESS_MIN);
                        }

                // Closing ends the processor's use of the export file before the next round
                // deletes and rewrites it.
                closeAudioFile();
                LOUDNESS_TEST_EXPECT (audioFile->isFileClosed());
            }
            else
            {
                // Stays 0 for an empty or cleared buffer, so getRMSLevel is asked only when there
                // are samples to read. Only channel 0 is examined.
                float rms = 0.0f;

                if (rendered.getNumChannels() > 0 && rendered.getNumSamples() > 0 && ! rendered.hasBeenCleared())
                    rms = rendered.getRMSLevel (0, 0, rendered.getNumSamples());

                LOUDNESS_TEST_EXPECT (rms == 0.0f);
            }
        }

    //==============================================================================================
    // The optimised targets meet the distribution loudness

    fillSourceRanges (-70.0f, 20.0f);
    setI (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 0);
    prepareProcessor (channelSet, fileRate);
    openAndOptimize (sourceFile);
    LOUDNESS_TEST_EXPECT (audioFile->isFileLoaded());
    LOUDNESS_TEST_EXPECT (loudness->getChannelSet() == std::optional<juce::AudioChannelSet> (channelSet));

    for (const float distributionLoudness : { -25.0f, -33.0f })
    {
        // A range two units wide around the wanted value: -25 gives -26 to -24. Nothing is
        // rendered between this change and the statistics, so the targets must follow from the
        // data gathered when the file was opened.
        fillDistributionRanges (distributionLoudness - 1.0f, distributionLoudness + 1.0f);
        auto& maps = statistics (*loudness);

        for (const int type : windowTypes)
            for (int c = 0; c < visitedChannels (type); ++c)
            {
                if (used (c))
                {
                    const auto targetLoudness = maps.targetLoudness[type][c];
                    LOUDNESS_TEST_EXPECT (levelsEqual(targetLoudness, distributionLoudness, 1.0f));
                }
                else
                {
                    expectSilent (maps, type, c);
                }
            }
    }

    //==============================================================================================
    // Playback of each type: a coinciding source and target range passes the audio through

    {
        const float distributionLoudness = -25.0f;
        fillDistributionRanges (distributionLoudness - 1.0f, distributionLoudness + 1.0f);
        fillSourceRanges (20.0f, 20.0f);
        setI (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 2);

        // One complete playback for each type, with that type selected. The statistics and the
        // snapshot are taken after the last pass.
        for (const int type : windowTypes)
        {
            setI (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, type);
            restartPlayback();
            renderStream (fileChannels);
        }

        auto& maps = statistics (*loudness);
        const auto timeline = copyTimeline (*loudness);

        for (const int type : windowTypes)
            for (int c = 0; c < visitedChannels (type); ++c)
            {
                if (used (c))
                {
                    const auto targetLoudness = maps.targetLoudness[type][c];
                    const auto sourceLoudness = maps.sourceLoudness[type][c];
                    const auto outputLoudness = maps.outputLoudness[type][c];
                    // The two checks belong together. The target must sit near -25 although the
                    // output stays at the source level, so the target is still worked out while
                    // the audio passes through.
                    LOUDNESS_TEST_EXPECT (levelsEqual(targetLoudness, distributionLoudness, 1.0f));
                    LOUDNESS_TEST_EXPECT (levelsEqual(outputLoudness, sourceLoudness, 1.0f));
                }
                else
                {
                    expectSilent (maps, type, c);
                }
            }

        // The statistics above condense the whole file into one value, where deviations in single
        // blocks could cancel out. This loop compares source and output block by block.
        for (const int type : windowTypes)
            for (int b = 0; b < timeline.getBlockCount(); ++b)
                for (int c = 0; c < timeline.getChannelCount (type); ++c)
                {
                    const auto& values = timeline.entryAt (b, static_cast<MeasurementType> (type), c).values;
                    const auto sourcePlayback = values[LoudnessTimelineEntry::source];
                    const auto outputPlayback = values[LoudnessTimelineEntry::output];
                    LOUDNESS_TEST_EXPECT (levelsEqual(sourcePlayback, outputPlayback));
                }
    }

    //==============================================================================================
    // An export with output gain measures that gain above the source

    {
        setI (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 4);
        openAndOptimize (sourceFile);
        const float avgPeakSource = loudness->timelinePeak();
        // The gain is chosen to bring the peak to 12 dB: a source peak of -6 needs 18. That lies
        // above full scale, so the export must keep such samples unclipped.
        const float gainDb = 12.0f - avgPeakSource;
        fillSourceRanges (20.0f, 20.0f);
        setI (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 2);
        setF (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, gainDb);
        onMessageThread ([&] { audioFile->exportFile (playbackState, exportPath, true); });
        openAndOptimize (exportFile.file);
        // The gain parameter is still set while the export is measured. The result has to be the
        // peak stored in the file, 12 in the example, and not 30 with the gain counted twice.
        const float avgPeakOutputA = loudness->timelinePeak();
        setF (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, 0.0f);
        openAndOptimize (sourceFile);
        // Measuring the source again shows that the export and the gain left neither the file nor
        // the engine changed.
        const float avgPeakOutputB = loudness->timelinePeak();

        LOUDNESS_TEST_EXPECT (audioFile->isFileLoaded());
        LOUDNESS_TEST_EXPECT (LoudnessParams::equalUI(avgPeakOutputA, avgPeakSource + gainDb));
        LOUDNESS_TEST_EXPECT (avgPeakOutputA > 0.0f);
        LOUDNESS_TEST_EXPECT (levelsEqual(avgPeakOutputB, avgPeakSource));
    }

    //==============================================================================================
    // Targets, exports and seeking

    fillSourceRanges (-70.0f, 20.0f);
    openAndOptimize (sourceFile);
    // Set to 0 before played output is compared block by block with the exported file, and it
    // stays there to the end of the run.
    setF (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, 0.0f);
    const int half = length / 2;

    for (const float distributionLoudness : { -25.0f, -33.0f })
    {
        for (const int type : windowTypes)
        {
            setI (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, type);
            fillDistributionRanges (distributionLoudness - 1.0f, distributionLoudness + 1.0f);
            setI (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 0);
            restartPlayback();
            renderStream (fileChannels);
        }

        auto maps = statistics (*loudness);
        const auto playbackTimeline = copyTimeline (*loudness);

        for (const int type : windowTypes)
            for (int c = 0; c < visitedChannels (type); ++c)
            {
                if (used (c))
                {
                    const auto targetLoudness = maps.targetLoudness[type][c];
                    const auto outputLoudness = maps.outputLoudness[type][c];
                    LOUDNESS_TEST_EXPECT (levelsEqual(targetLoudness, distributionLoudness, 1.0f));

                    // The target has a tolerance of 1 and the rendered output one of 2, because
                    // the output is what processing achieved and not the value it aimed for.
                    if (! skipTargetChecks)
                        LOUDNESS_TEST_EXPECT (levelsEqual(outputLoudness, distributionLoudness, 2.0f));
                }
                else
                {
                    expectSilent (maps, type, c);
                }
            }

        for (const int type : windowTypes)
        {
            setI (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, type);
            onMessageThread ([&] { audioFile->exportFile (playbackState, exportPath, true); });
            LOUDNESS_TEST_EXPECT (audioFile->isFileLoaded());

            // The fixture's engine gets the block size, type, ranges and distribution type of the
            // processor. With equal block sizes, block b covers the same samples in both
            // timelines, which the comparison below depends on.
            auto& e = *engine;
            e.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, nullptr, 1024.0f);
            e.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, type, false);
            e.getSourceRanges().fillMin (-70.0f);
            e.getSourceRanges().fillMax (20.0f);
            e.setIntChecked (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 0, false);
            e.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, static_cast<int> (distributionType), false);
            readFile (exportPath.toRawUTF8(), false, 1, 0.0f, 0, true, 0.0f, false, true, false);

            auto& exportMaps = collectStatistics();
            const auto exportTimeline = copyTimeline (e);

            for (int c = 0; c < visitedChannels (type); ++c)
            {
                // What the processor put out is now the input of the second engine, so the
                // export's source loudness is the value to hold against the wanted level.
                const auto sourceLoudness = exportMaps.sourceLoudness[type][c];

                if (used (c))
                {
                    if (! skipTargetChecks)
                        LOUDNESS_TEST_EXPECT (levelsEqual(sourceLoudness, distributionLoudness, 2.0f));
                }
                else
                {
                    LOUDNESS_TEST_EXPECT (levelsEqual(sourceLoudness, -INFINITY));
                }
            }

            // The two timelines may differ in length, so only the blocks present in both are
            // compared.
            for (int b = 0; b < playbackTimeline.getBlockCount() && b < exportTimeline.getBlockCount(); ++b)
                for (int c = 0; c < playbackTimeline.getChannelCount (type); ++c)
                {
                    const auto playback = playbackTimeline.entryAt (b, static_cast<MeasurementType> (type), c)
                                              .values[LoudnessTimelineEntry::output];
                    const auto exported = exportTimeline.entryAt (b, static_cast<MeasurementType> (type), c)
                                              .values[LoudnessTimelineEntry::source];
                    LOUDNESS_TEST_EXPECT (LoudnessParams::equalUI(playback, exported));
                }
        }

        // Seeking: the source and normal values never change; the output follows the target.
        setI (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 4);
        fillDistributionRanges (distributionLoudness - 1.0f, distributionLoudness + 1.0f);
        setI (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 0);
        restartPlayback();
        renderStream (fileChannels);
        // Reference from one uninterrupted playback, taken before any seek alters the live
        // timeline.
        const auto playTimeline = copyTimeline (*loudness);

        // First, last and middle sample as fixed cases, then random ones up to 64. The constant
        // seed makes the positions the same on each run, and nextInt stays below length, which
        // must be positive.
        std::vector<int> positions { 0, length - 1, half };
        juce::Random random (0);

        while (positions.size() < 64)
            positions.push_back (random.nextInt (length));

        std::map<int, float> offsets;
        juce::AudioBuffer<float> block (fileChannels, 1024);

        for (int k = 0; k < 64; ++k)
        {
            // Each seek gets its own offset from 0 to 6.3, so its effect can be told apart in the
            // timeline. With k = 10 and a loudness of -25 the range becomes -25 to -23.
            const float offset = static_cast<float> (k) * 0.1f;
            fillDistributionRanges (distributionLoudness + offset - 1.0f, distributionLoudness + offset + 1.0f);
            const int position = positions[static_cast<std::size_t> (k)];
            audioFile->startPlaybackAt (playbackState, position);
            renderBlock (block);
            // A block rendered from an arbitrary position usually straddles two timeline blocks:
            // from 1500 it covers samples 1500 to 2523, so blocks 1 and 2. A later seek to the
            // same block replaces the earlier offset, just as its playback replaces the
            // measurement.
            offsets[position / 1024] = offset;
            offsets[position / 1024 + 1] = offset;
        }

        const auto seekTimeline = copyTimeline (*loudness);

        for (int b = 0; b < playTimeline.getBlockCount() && b < seekTimeline.getBlockCount(); ++b)
            for (int c = 0; c < playTimeline.getChannelCount (4); ++c)
            {
                const auto& play = playTimeline.entryAt (b, LOUDNESS_TYPE_PEAK, c).values;
                const auto& seek = seekTimeline.entryAt (b, LOUDNESS_TYPE_PEAK, c).values;
                const auto sourcePlay = play[LoudnessTimelineEntry::source], sourceSeek = seek[LoudnessTimelineEntry::source];
                const auto normalPlay = play[LoudnessTimelineEntry::normal], normalSeek = seek[LoudnessTimelineEntry::normal];
                const auto targetPlay = play[LoudnessTimelineEntry::target], targetSeek = seek[LoudnessTimelineEntry::target];
                const auto outputPlay = play[LoudnessTimelineEntry::output], outputSeek = seek[LoudnessTimelineEntry::output];
                LOUDNESS_TEST_EXPECT (levelsEqual(sourcePlay, sourceSeek));
                LOUDNESS_TEST_EXPECT (levelsEqual(normalPlay, normalSeek));

                // A block touched by a seek must have moved by exactly its offset: a played output
                // of -27 with an offset of 1 should now read -26. Blocks that no seek reached must
                // still hold the target and output of the uninterrupted pass.
                if (const auto found = offsets.find (b); found != offsets.end())
                {
                    const auto expectedLoudness = outputPlay + found->second;

                    if (! skipTargetChecks)
                        LOUDNESS_TEST_EXPECT (levelsEqual(outputSeek, expectedLoudness));
                }
                else
                {
                    LOUDNESS_TEST_EXPECT (levelsEqual(targetPlay, targetSeek));
                    LOUDNESS_TEST_EXPECT (levelsEqual(outputPlay, outputSeek));
                }
            }
    }

    LOUDNESS_TEST_EXPECT (audioFile->isFileLoaded());
    closeAudioFile();
    LOUDNESS_TEST_EXPECT (audioFile->isFileClosed());
}
