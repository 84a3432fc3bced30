// "RegionSequence parity": a track of two clips cut from one source renders what a plain file
// holding the same two cuts at the same places, with silence between them, renders without ARA.
// Around that comparison the track's analysis, archive chunk and restore are checked, and then the
// source under the track: its histograms through suspended and resumed samples access, its renders
// from what it loaded, and the requests a running task puts off. The test holds a mutex of its own
// for the whole run, so that its two timing-mode runs never overlap.

#include "LoudnessARATest/ARATestExpect.h"
#include "LoudnessARATest/LoudnessARATest.h"

#include "LoudnessARATest/ARAArchiveProbes.h"
#include "LoudnessARATest/ARAParitySupport.h"
#include "LoudnessARATest/ARARenderCallbacks.h"
#include "LoudnessARATest/ARATestFaults.h"

#include "ara/ARAArchiveReader.h"
#include "ara/LoudnessARAArchiveFormat.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "ara/LoudnessARATargetTaskScope.h"
#include "audiofile/LoudnessAudioFile.h"
#include "engine/Loudness.h"
#include "engine/LoudnessEngineSource.h"
#include "params/PluginParameterChoices.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>
#include <utility>

using namespace ARAParity;

namespace
{
// Floor for calling a render audible, about -60 dB of full scale. Two silent buffers would agree
// perfectly, so every comparison of renders is paired with a peak that has to exceed this.
constexpr float minRenderedPeak = 0.001f;
// Largest sample difference accepted between two renders that should be the same, about -80 dB of
// full scale. The checks use a strict less-than.
constexpr float maxAllowedDelta = 0.0001f;
// Must match the array sizes in SliceLayout, since loops up to this count index those arrays.
constexpr std::size_t regionCount = 2;

using RenderPair = std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>>;

// Where the two cuts of the source lie and where the track plays them.
struct SliceLayout
{
    // The starts count samples of the source, while the destinations count samples of the track.
    // The lengths hold for both, since the cuts are not stretched.
    std::array<std::int64_t, 2> starts {};
    std::array<std::int64_t, 2> lengths {};
    std::array<std::int64_t, 2> destinations {};
    std::int64_t gap = 0;
    std::int64_t sequenceSampleCount = 0;
};

// Worked example: 480000 samples at 48000 Hz give a first cut of 21600 samples from 53333 and a
// second of 14400 from 240000. With a gap of 4800 the second cut plays at 26400, and the track is
// 40800 samples long.
SliceLayout placeSlices (std::int64_t sourceSampleCount, double sourceSampleRate)
{
    SliceLayout layout;
    const auto ofRate = [sourceSampleRate] (double seconds) { return static_cast<std::int64_t> (sourceSampleRate * seconds); };
    // Keeps the first start at 1024 or later. The limit of 9224 is the last count whose ninth,
    // rounded down, is still 1024; at 9225 the ninth is 1025 and takes over without a jump.
    const auto firstSliceStart = sourceSampleCount <= 9224 ? std::int64_t { 1024 } : sourceSampleCount / 9;
    // The share of the source is the outer limit, so it wins over the minimum length. A source of
    // 20000 samples gives 5000 here, not 6144, and the checks further down decide whether that is
    // long enough.
    const auto firstSliceLength = std::min (sourceSampleCount / 4, std::max<std::int64_t> (6144, ofRate (0.45)));
    const auto secondSliceLength = std::min (sourceSampleCount / 5, std::max<std::int64_t> (5120, ofRate (0.3)));
    // At least 4096 source samples lie between the end of the first cut and the start of the
    // second, so the cuts never touch in the source. The 2048 in the next line likewise keeps the
    // second cut away from the source's end.
    const auto secondSliceStartMin = firstSliceStart + firstSliceLength + 4096;
    const auto secondSliceStartMax = sourceSampleCount - secondSliceLength - 2048;
    // The middle of the source is preferred, then held to the two limits. The lower limit is
    // applied last and wins if they cross, which keeps the cuts from overlapping; the check on the
    // limits reports that case.
    const auto secondSliceStart = std::max (std::min (sourceSampleCount / 2, secondSliceStartMax), secondSliceStartMin);
    layout.gap = std::max<std::int64_t> (3072, ofRate (0.1));
    layout.starts = { firstSliceStart, secondSliceStart };
    layout.lengths = { firstSliceLength, secondSliceLength };
    layout.destinations = { 0, firstSliceLength + layout.gap };
    layout.sequenceSampleCount = firstSliceLength + layout.gap + secondSliceLength;

    // Each cut has to span several blocks, so that the renders cover whole blocks inside it and
    // not only its edges.
    ARA_TEST_EXPECT (firstSliceLength > blockSize * 4LL, "firstSliceLength > blockSize * 4LL");
    ARA_TEST_EXPECT (secondSliceLength > blockSize * 3LL, "secondSliceLength > blockSize * 3LL");
    ARA_TEST_EXPECT (secondSliceStartMax > secondSliceStartMin, "secondSliceStartMax > secondSliceStartMin");
    ARA_TEST_EXPECT (secondSliceStart > (firstSliceStart + firstSliceLength), "secondSliceStart > (firstSliceStart + firstSliceLength)");
    ARA_TEST_EXPECT ((secondSliceStart + secondSliceLength) <= sourceSampleCount,
                     "(secondSliceStart + secondSliceLength) <= sourceSampleCount");
    return layout;
}

// The engine set-up both sides of the comparison share.
void setUpEngine (Loudness& engine, int timingMode, double rate)
{
    // The shared configuration comes first and the two settings after it, so that these values
    // stand whatever the configuration sets. Any change here reaches the reference, the track, the
    // sibling instance and the source alike.
    LoudnessARATest::configureTestEngine (engine, timingMode, blockSize, rate);
    engine.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 5, false);
    engine.setBoolChecked (PLUGIN_PARAM_BOOL_ANALYZE_ALL, false, false);
}

// A block position as the host's transport gives it while playing.
juce::AudioPlayHead::PositionInfo playingAt (std::int64_t sample)
{
    // Only the playing flag and the sample time are filled in; JUCE leaves the other fields of a
    // fresh PositionInfo unset, so the renderers get no tempo or loop data.
    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying (true);
    position.setTimeInSamples (sample);
    return position;
}

// The distribution parameters against the engine's caches, each failure with one message.
struct DistributionValues
{
    int type = 0;
    bool analyzeAll = false;
    float paramLoudness = 0.0f, paramRange = 0.0f;
    float cacheMin = 0.0f, cacheMax = 0.0f, cacheLoudness = 0.0f, cacheRange = 0.0f;

    // Reads parameters and caches once, so the checks and their message describe the same values.
    // Members are initialised in the order of their declaration and the four cache reads use type,
    // so type has to stay declared before them. The centres keep a pair in their min and max
    // slots: the loudness in min, the range in max.
    explicit DistributionValues (const Loudness& engine)
        : type (engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)),
          analyzeAll (engine.getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL)),
          paramLoudness (engine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS)),
          paramRange (engine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE)),
          cacheMin (engine.getDistributionRanges().minOf (type)),
          cacheMax (engine.getDistributionRanges().maxOf (type)),
          cacheLoudness (engine.getDistributionCentres().minOf (type)),
          cacheRange (engine.getDistributionCentres().maxOf (type))
    {
    }

    // rangeType is a pointer so that a caller with no range type to report can pass null and have
    // the field left out.
    std::string describe (const std::string& context, const int* rangeType, float expectedLoudness, float expectedRange) const
    {
        std::ostringstream text;
        text << context << ": loudnessType=";
        if (const char* name = meterTypeName (type))
        {
            text << name << ", analyzeAll=" << (analyzeAll ? 1 : 0);
            if (rangeType != nullptr)
                text << ", distributionRangeType=" << *rangeType;
            text << ", paramLoudness=" << paramLoudness << ", expectedLoudness=" << expectedLoudness << ", paramRange=" << paramRange
                 << ", expectedRange=" << expectedRange << ", cacheMin=" << cacheMin << ", cacheMax=" << cacheMax
                 << ", cacheLoudness=" << cacheLoudness << ", cacheRange=" << cacheRange;
        }
        return text.str();
    }
};

// Brings an expected value into the range that the engine's parameter allows. In a range of -70 to
// 0, for example, 3 becomes 0. When the engine reports no range for the index, the value is
// returned as it is.
float clampedToRange (const Loudness& engine, int index, float value)
{
    float min = 0.0f, max = 0.0f, step = 0.0f;
    if (engine.getFloatRange (index, min, max, step))
        value = std::max (std::min (value, max), min);
    return value;
}

// Derives the expected loudness and range from the engine's caches and holds them against the
// published parameters. Range type 0 uses the cached extremes and type 1 the cached centre pair;
// for any other type the expectation starts from 0 for both.
void checkDistributionCaches (const Loudness& engine, const std::string& context)
{
    const DistributionValues values (engine);
    const int rangeType = engine.getInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE);
    float expectedLoudness = 0.0f, expectedRange = 0.0f;
    if (rangeType == 0)
    {
        // Extremes of -30 and -10, for example, give a loudness of -20, the middle, and a range of
        // 20, the distance between them.
        expectedLoudness = (values.cacheMin + values.cacheMax) * 0.5f;
        expectedRange = values.cacheMax - values.cacheMin;
    }
    else if (rangeType == 1)
    {
        expectedLoudness = values.cacheLoudness;
        expectedRange = values.cacheRange;
    }
    // The derived values can lie outside what the parameters may hold, so they get the same limits
    // before the comparison; otherwise a correctly limited parameter would be reported as wrong.
    expectedLoudness = clampedToRange (engine, PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, expectedLoudness);
    expectedRange = clampedToRange (engine, PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, expectedRange);
    const auto message = values.describe (context, &rangeType, expectedLoudness, expectedRange);
    // Infinity is above the largest float and a comparison with NaN is false, so this one test
    // turns both away.
    const auto finite = [] (float v) { return std::abs (v) <= std::numeric_limits<float>::max(); };
    ARA_TEST_EXPECT (finite (values.paramLoudness), message);
    ARA_TEST_EXPECT (finite (values.paramRange), message);
    // A range close to zero would mean that the analysis found no spread. Without this check,
    // empty caches and an empty parameter would agree with each other and pass.
    ARA_TEST_EXPECT (values.paramRange > 0.01f, message);
    ARA_TEST_EXPECT (std::abs (values.paramLoudness - expectedLoudness) <= 0.01f, message);
    ARA_TEST_EXPECT (std::abs (values.paramRange - expectedRange) <= 0.01f, message);
}

// Compares with values the caller noted earlier instead of the caches. This catches a step that
// moves caches and parameters together, which checkDistributionCaches alone would accept.
void checkDistributionUnchanged (const Loudness& engine, const std::string& context, float expectedLoudness, float expectedRange)
{
    const DistributionValues values (engine);
    const auto message = values.describe (context, nullptr, expectedLoudness, expectedRange);
    ARA_TEST_EXPECT (std::abs (values.paramLoudness - expectedLoudness) <= 0.01f, message);
    ARA_TEST_EXPECT (std::abs (values.paramRange - expectedRange) <= 0.01f, message);
}

// Every count the engine's analysis histograms hold, under the histogram mutex: the enabled types
// of every channel the set keeps (at most four), linked types through their shared histogram.
std::int64_t histogramTotal (Loudness& engine)
{
    const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
    const auto& set = engine.getHistory().getAnalysisSet();
    std::int64_t total = 0;
    for (int channel = 0; channel < std::min (set.getChannelCount(), 4); ++channel)
        for (int type = 0; type < 12; ++type)
            for (int value = 0; value < LoudnessHistograms::valueCount; ++value)
                if (set.isRoleEnabled (type, value))
                    total += set.totalCount (channel, static_cast<MeasurementType> (type), value);
    return total;
}

// The first cycle of renders in which every difference is measured against the reference.
struct RenderComparison
{
    // Peak of the reference's processed render, used to show that the comparison was not made on
    // silence.
    float renderedPeak = 0.0f;
    // Largest difference between the two processed renders. The sample and channel below belong to
    // this measure alone.
    float renderMaxDelta = 0.0f;
    int sample = 0;
    int channel = 0;
    // Largest difference between the two direct file renders. The two fields after it compare each
    // side's processed render with its own direct one, which helps to tell whether a mismatch
    // comes from the file or from the block path.
    float directMaxDelta = 0.0f;
    float processVsDirectMaxDelta = 0.0f;
    float nonARAProcessVsDirectMaxDelta = 0.0f;
};

// Gathers all measures in one pass. The loop bounds come from nonARARender alone, so the other
// three buffers must have at least as many channels and samples.
RenderComparison compareRenders (const juce::AudioBuffer<float>& nonARARender, const juce::AudioBuffer<float>& nonARADirect,
                                 const juce::AudioBuffer<float>& araRender, const juce::AudioBuffer<float>& araDirect)
{
    RenderComparison result;
    // JUCE marks a buffer that was cleared and not written since. For such a reference the peak
    // stays 0 and the caller's audibility check fails; the differences are still measured.
    const bool referenceClear = nonARARender.hasBeenCleared();
    for (int c = 0; c < nonARARender.getNumChannels(); ++c)
        for (int i = 0; i < nonARARender.getNumSamples(); ++i)
        {
            const auto reference = nonARARender.getSample (c, i);
            if (! referenceClear)
                result.renderedPeak = std::max (result.renderedPeak, std::abs (reference));
            const auto delta = std::abs (reference - araRender.getSample (c, i));
            // The strict comparison keeps the first position at which the largest difference
            // occurs, which is where a reader of the report wants to look.
            if (delta > result.renderMaxDelta)
            {
                result.renderMaxDelta = delta;
                result.sample = i;
                result.channel = c;
            }
            result.directMaxDelta = std::max (result.directMaxDelta, std::abs (nonARADirect.getSample (c, i) - araDirect.getSample (c, i)));
            result.processVsDirectMaxDelta = std::max (result.processVsDirectMaxDelta,
                                                       std::abs (araRender.getSample (c, i) - araDirect.getSample (c, i)));
            result.nonARAProcessVsDirectMaxDelta = std::max (result.nonARAProcessVsDirectMaxDelta,
                                                             std::abs (reference - nonARADirect.getSample (c, i)));
        }
    return result;
}
} // namespace

//==================================================================================================
void LoudnessARATest::runARARegionSequenceParityTest (int timingMode)
{
    static std::mutex testMutex;
    const std::lock_guard<std::mutex> testLock (testMutex);

    const auto source = openDrumSource (m_formatManager, 24, true);

    const auto slices = placeSlices (source.sampleCount, source.sampleRate);
    const auto sequenceSampleCount = slices.sequenceSampleCount;

    // The reference file: the layout in 32-bit floats, so that it holds the source's values as
    // they are. It goes with the test on every way out.
    const juce::TemporaryFile sequenceFile (".wav");
    {
        juce::AudioBuffer<float> layoutBuffer (source.channelCount, static_cast<int> (sequenceSampleCount));
        // JUCE does not initialise the samples of a new buffer. Clearing it gives the gap its
        // silence, since only the two cuts are written afterwards.
        layoutBuffer.clear();
        for (std::size_t slice = 0; slice < regionCount; ++slice)
        {
            auto destination = slices.destinations[slice];
            // When this fault is switched on, only the reference file gets its second cut a block
            // late. The track keeps the right layout, so the two renders no longer match and the
            // comparison has a real difference to find.
            if (slice == 1 && ARATestFaults::isActive (ARATestFaults::LATE_SECOND_SLICE))
                destination += blockSize;
            // Stops the copy at the end of the buffer. In the example layout a second cut moved
            // from 26400 to 26400 + blockSize loses its last blockSize samples; without the shift
            // nothing is cut off.
            const auto length = std::min (slices.lengths[slice], sequenceSampleCount - destination);
            for (int channel = 0; channel < source.channelCount; ++channel)
                layoutBuffer.copyFrom (channel, static_cast<int> (destination), source.samples, channel,
                                       static_cast<int> (slices.starts[slice]), static_cast<int> (length));
        }
        writeARATestWavFile (sequenceFile.getFile(), layoutBuffer, source.layout, source.sampleRate);
    }

    // Declared before the document, so it is destroyed after it: the document's audio source holds
    // this object's address as its host reference.
    ARATestAudioSourceHost audioSourceHost;
    ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, source.file), "audioSourceHost.open(m_formatManager, sourceFile)");
    LoudnessARATestDocument document ("ARA Region Sequence Parity Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                     "documentControllerInterface != nullptr && documentControllerRef != nullptr");

    const auto sourceProperties = LoudnessARATestDocument::makeAudioSourceProperties ("ARA Region Sequence Source",
                                                                                      "zel-ara-region-sequence-source", audioSourceHost);
    const auto modificationProperties = LoudnessARATestDocument::makeModificationProperties ("ARA Region Sequence Modification",
                                                                                             "zel-ara-region-sequence-modification");
    // These tokens only lend their addresses, giving each playback region a host reference of its
    // own.
    std::array<LoudnessARATestDocument::HostToken, regionCount> regionTokens;
    document.playbackRegionRefs.assign (regionCount, nullptr);
    // All objects are created inside one edit. Each creation needs the reference made before it,
    // so a null one leaves the edit early, and the checks after the edit name the object that is
    // missing.
    document.edit ([&]
                   {
                       document.createAudioSource ("ARA Region Sequence Parity Context", "ARA Region Sequence Parity",
                                                   reinterpret_cast<ARA::ARAAudioSourceHostRef> (&audioSourceHost), sourceProperties);
                       if (document.audioSourceRef == nullptr)
                           return;
                       document.audioModificationRef = documentControllerInterface->createAudioModification (
                           documentControllerRef, document.audioSourceRef,
                           reinterpret_cast<ARA::ARAAudioModificationHostRef> (&document.audioModificationToken), &modificationProperties);
                       if (document.audioModificationRef == nullptr)
                           return;
                       const char* names[regionCount] = { "ARA Region Sequence Playback Region A", "ARA Region Sequence Playback Region B" };
                       for (std::size_t region = 0; region < regionCount; ++region)
                       {
                           // ARA measures time in seconds, so the sample positions are divided by
                           // the source's rate: a destination of 26400 at 48000 Hz becomes 0.55.
                           auto properties = LoudnessARATestDocument::makePlaybackRegionProperties (
                               names[region], static_cast<double> (slices.starts[region]) / source.sampleRate,
                               static_cast<double> (slices.lengths[region]) / source.sampleRate,
                               static_cast<double> (slices.destinations[region]) / source.sampleRate);
                           // Both regions get the same sequence, which makes them two clips of one
                           // track. The count of playback regions checked below depends on this.
                           properties.regionSequenceRef = document.regionSequenceRef;
                           document.playbackRegionRefs[region] = documentControllerInterface->createPlaybackRegion (
                               documentControllerRef, document.audioModificationRef,
                               reinterpret_cast<ARA::ARAPlaybackRegionHostRef> (&regionTokens[region]), &properties);
                       }
                   });
    ARA_TEST_EXPECT (document.musicalContextRef != nullptr, "document.musicalContextRef != nullptr");
    ARA_TEST_EXPECT (document.regionSequenceRef != nullptr, "document.regionSequenceRef != nullptr");
    ARA_TEST_EXPECT (document.audioSourceRef != nullptr, "document.audioSourceRef != nullptr");
    ARA_TEST_EXPECT (document.audioModificationRef != nullptr, "document.audioModificationRef != nullptr");
    for (auto playbackRegionRef : document.playbackRegionRefs)
        ARA_TEST_EXPECT (playbackRegionRef != nullptr, "playbackRegionRef != nullptr");
    // Access is granted only after the edit has ended and every reference was checked. The
    // document's flag is set with it, and setSamplesAccess further down keeps the two in step in
    // the same way.
    documentControllerInterface->enableAudioSourceSamplesAccess (documentControllerRef, document.audioSourceRef, ARA::kARATrue);
    document.samplesAccessEnabled = true;

    // The references lead to the plug-in's own objects. The dynamic casts give null if the
    // controller made another type, so both pointers are checked before use.
    auto* regionSequenceTarget = dynamic_cast<LoudnessARARegionSequence*> (ARA::PlugIn::fromRef (document.regionSequenceRef));
    auto* audioSourceTarget = dynamic_cast<LoudnessARAAudioSource*> (ARA::PlugIn::fromRef (document.audioSourceRef));
    ARA_TEST_EXPECT (regionSequenceTarget != nullptr, "regionSequenceTarget != nullptr");
    ARA_TEST_EXPECT (audioSourceTarget != nullptr, "audioSourceTarget != nullptr");
    ARA_TEST_EXPECT (regionSequenceTarget->getPlaybackRegions().size() == regionCount,
                     "regionSequenceTarget->getPlaybackRegions().size() == regionCount");

    // The plain-file reference: the layout file played by a processor without ARA.
    const auto renderReference = [&]
    {
        // The reference processor belongs to this lambda, so it is gone before the track is
        // rendered and shares no engine with it. Its engine is set up by the same setUpEngine,
        // since a difference in settings would show up as a difference in audio.
        ReferenceProcessor reference (timingMode, source.sampleRate, source.layout,
                                      [&] (Loudness& engine) { setUpEngine (engine, timingMode, source.sampleRate); });
        auto* audioFile = &reference.file();
        auto* loudness = &reference.engine();
        auto& state = reference.processor.getPlaybackStateDefault();
        // The load receives a plain pointer, so the reader is owned here and stays alive until the
        // renders are done.
        const auto sequenceReader = openReader (m_formatManager, sequenceFile.getFile());
        ARA_TEST_EXPECT (sequenceReader != nullptr, "sequenceReader != nullptr");
        runOnMessageThreadWithin (
            [&] { audioFile->loadARA (state, sequenceReader.get(), { 0, std::max<std::int64_t> (0, sequenceSampleCount) }, true); },
            "load the layout file");
        ARA_TEST_EXPECT (audioFile->isFileLoaded(), "audioFile->isFileLoaded()");
        // The length must be exactly that of the layout. A shorter or longer file would make the
        // two sides render different amounts of audio.
        ARA_TEST_EXPECT (audioFile->lengthInSamples == sequenceSampleCount, "audioFile->getSampleCount() == sequenceSampleCount");
        ARA_TEST_EXPECT (loudness->isAnalyzed(), "loudness->isAnalyzed()");
        optimizeOnMessageThread (*audioFile, state);
        ARA_TEST_EXPECT (loudness->isOptimized(), "loudness->isOptimized()");
        startPlaybackOnMessageThread (*audioFile, state);
        RenderPair renders;
        // One file is rendered along two paths, through the processor's blocks and straight from
        // the audio file. The order within the pair, processed first and direct second, is the
        // same in the track's phase.
        renders.first = renderProcessBlocks (reference.processor, source.channelCount, wholeBlocks (audioFile->lengthInSamples));
        renders.second = renderARAAudioFileDirect (*audioFile, state, source.channelCount, blockSize);
        return renders;
    };
    const auto [nonARARender, nonARADirectRender] = renderReference();

    // The track through two instances: analysis, archive, a joining instance, render, restore.
    auto& trackLoudness = regionSequenceTarget->getLoudness();
    // These are references into the target and no copies, so the checks after the stop, the
    // restore and the unload all see its current state.
    auto& trackFile = regionSequenceTarget->getAudioFile();
    const auto renderARAPhase = [&]
    {
        // Two plug-in instances share the one track. The primary drives the analysis and the main
        // renders; the sibling shows that another instance can join without disturbing them.
        BoundProcessor primary (source.sampleRate);
        BoundProcessor sibling (source.sampleRate);
        const auto bindTrack = [&] (BoundProcessor& bound)
        {
            bound.bindTo (regionSequenceTarget);
            regionSequenceTarget->prepareRenderer (&bound.processor, nullptr, source.sampleRate);
        };

        LoudnessAudioFilePlaybackState* state = nullptr;
        runOnMessageThreadWithin ([&] { state = regionSequenceTarget->createPlaybackState (&primary.processor, nullptr); },
                                  "the track's playback state");
        // Checked here because the pointer is dereferenced below for the optimisation, the start
        // of playback and the direct render.
        ARA_TEST_EXPECT (state != nullptr, "playbackState != nullptr");
        bindTrack (primary);
        // The parameter ranges are matched to the primary's engine before the settings are made,
        // and the sibling gets the same ranges. Otherwise one setting could be held to different
        // limits in the engines compared here.
        copyEngineParameterRanges (&trackLoudness, primary.processor.getLoudness());
        setUpEngine (trackLoudness, timingMode, source.sampleRate);
        prepareARATestEngine (trackLoudness, source.layout, source.sampleRate);

        bindTrack (sibling);
        auto* siblingLoudness = sibling.processor.getLoudness();
        copyEngineParameterRanges (siblingLoudness, primary.processor.getLoudness());
        setUpEngine (*siblingLoudness, timingMode, source.sampleRate);
        // Gives the sibling another loudness type than the track, 0 if the track has 5. With equal
        // types, applying the sibling's engine later could not show whether the track's analysis
        // survives a differing editor.
        siblingLoudness->setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2,
                                        trackLoudness.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2) == 0 ? 5 : 0, false);

        startTarget (primary.processor, regionSequenceTarget);

        ARA_TEST_EXPECT (trackFile.isFileLoaded(), "regionSequenceTarget->getAudioFile()->isFileLoaded()");
        ARA_TEST_EXPECT (trackFile.lengthInSamples == sequenceSampleCount,
                         "regionSequenceTarget->getAudioFile()->getSampleCount() == sequenceSampleCount");
        ARA_TEST_EXPECT (trackLoudness.isAnalyzed(), "targetLoudness->isAnalyzed()");
        checkDistributionCaches (trackLoudness, "after region sequence analyze");
        // Noted straight after the analysis, as the baseline for the two steps that follow.
        // Neither publishing the sibling's parameters nor optimising may move them.
        const auto analyzedLoudness = trackLoudness.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS);
        const auto analyzedRange = trackLoudness.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE);
        // The sibling's engine now acts as the source of settings for the track's. Both checks
        // follow: the parameters must fit the caches, and they must still be the values the
        // analysis gave.
        LoudnessEngineSource::apply (trackLoudness, siblingLoudness, true);
        checkDistributionCaches (trackLoudness, "after second editor parameter publication");
        checkDistributionUnchanged (trackLoudness, "after second editor parameter publication", analyzedLoudness, analyzedRange);
        optimizeOnMessageThread (trackFile, *state);
        ARA_TEST_EXPECT (trackLoudness.isOptimized(), "targetLoudness->isOptimized()");
        checkDistributionCaches (trackLoudness, "after region sequence optimize");
        checkDistributionUnchanged (trackLoudness, "after region sequence optimize", analyzedLoudness, analyzedRange);

        // The archive: the track's chunk follows the sized records of sources and modifications.
        runOnMessageThreadWithin ([&] { primary.processor.markARATargetStateChanged (regionSequenceTarget); },
                                  "refresh the track's stored state");
        // The ARA filter structures point to arrays of references and do not own them, so the
        // lists are kept in named variables that outlive the store calls.
        const std::vector<ARA::ARAAudioSourceRef> storedSources { document.audioSourceRef };
        const std::vector<ARA::ARAAudioModificationRef> storedModifications { document.audioModificationRef };
        // The filter names a source and a modification but no track. The archive made with it must
        // still hold the track's chunk, while the one made from the source alone must not.
        const auto sequenceStoreFilter = LoudnessARATestDocument::makeStoreFilter (storedSources, storedModifications);
        const auto sourceOnlyStoreFilter = LoudnessARATestDocument::makeStoreFilter (storedSources, {});
        LoudnessARATestArchive sequenceArchive;
        const bool storedSequenceArchive = document.store (sequenceArchive, sequenceStoreFilter);
        ARA_TEST_EXPECT (storedSequenceArchive, "storedSequenceArchive");
        // Set by the walk through the archive and used again later to damage exactly this tag.
        std::int64_t regionSequenceMagicOffset = -1;
        {
            // The stream reads the archive's bytes in place, without a copy. The block ends it
            // before the archive is copied and restored below.
            juce::MemoryInputStream stream (sequenceArchive.bytes.data(), sequenceArchive.bytes.size(), false);
            ARAArchiveReader archiveReader (stream);
            const auto [sourceCount, modificationCount] = readARAArchiveHeader (archiveReader);
            // Steps over each record by its stored size without reading the content, so the walk
            // does not depend on what a source or a modification saves.
            for (std::int32_t record = 0; record < sourceCount + modificationCount; ++record)
            {
                std::int64_t entryEndPosition = 0;
                ARA_TEST_EXPECT (archiveReader.beginSizedBlock (entryEndPosition), "archiveReader.beginSizedBlock(entryEndPosition)");
                ARA_TEST_EXPECT (archiveReader.endSizedBlock (entryEndPosition), "archiveReader.endSizedBlock(entryEndPosition)");
            }
            // Taken before the tag is read, so that it points at the tag's first byte. Reading
            // moves the position on.
            regionSequenceMagicOffset = archiveReader.getPosition();
            std::uint32_t regionSequenceMagic = 0;
            std::int32_t archivedRegionSequenceCount = 0;
            ARA_TEST_EXPECT (archiveReader.readUInt32 (regionSequenceMagic), "archiveReader.readUInt32(regionSequenceMagic)");
            ARA_TEST_EXPECT (regionSequenceMagic == LoudnessARAArchiveFormat::regionSequenceMagic,
                             "regionSequenceMagic == LoudnessARAArchiveFormat::regionSequenceMagic");
            ARA_TEST_EXPECT (archiveReader.readInt (archivedRegionSequenceCount), "archiveReader.readInt(archivedRegionSequenceCount)");
            ARA_TEST_EXPECT (archivedRegionSequenceCount == 1, "archivedRegionSequenceCount == 1");
        }
        {
            LoudnessARATestArchive sourceOnlyArchive;
            ARA_TEST_EXPECT (document.store (sourceOnlyArchive, sourceOnlyStoreFilter), "document.store(sourceOnlyArchive, sourceOnlyStoreFilter)");
            juce::MemoryInputStream stream (sourceOnlyArchive.bytes.data(), sourceOnlyArchive.bytes.size(), false);
            ARAArchiveReader sourceOnlyArchiveReader (stream);
            const auto [sourceOnlySourceCount, sourceOnlyModificationCount] = readARAArchiveHeader (sourceOnlyArchiveReader);
            ARA_TEST_EXPECT (sourceOnlySourceCount == 1, "sourceOnlySourceCount == 1");
            ARA_TEST_EXPECT (sourceOnlyModificationCount == 0, "sourceOnlyModificationCount == 0");
            for (std::int32_t record = 0; record < sourceOnlySourceCount; ++record)
            {
                std::int64_t entryEndPosition = 0;
                ARA_TEST_EXPECT (sourceOnlyArchiveReader.beginSizedBlock (entryEndPosition),
                                 "sourceOnlyArchiveReader.beginSizedBlock(entryEndPosition)");
                ARA_TEST_EXPECT (sourceOnlyArchiveReader.endSizedBlock (entryEndPosition),
                                 "sourceOnlyArchiveReader.endSizedBlock(entryEndPosition)");
            }
            // After its single record the source-only archive must be at its end. Any byte left
            // over would mean that a chunk of the track was stored although its modification was
            // not.
            ARA_TEST_EXPECT (sourceOnlyArchiveReader.getPosition() == static_cast<std::int64_t> (sourceOnlyArchive.bytes.size()),
                             "sourceOnlyArchiveReader.getPosition() == static_cast<int64>(sourceOnlyArchive.bytes.size())");
        }

        // A second instance joining the prepared track hears the first loud block as the first does.
        TrackPathsRenderer paths (documentControllerRef, regionSequenceTarget);
        {
            juce::AudioBuffer<float> block (source.channelCount, blockSize);
            // Stays at -1 when no block of the first cut is loud enough, and the check below then
            // fails with both peaks in its message.
            std::int64_t offset = -1;
            float primaryPeak = 0.0f;
            float siblingPeak = 0.0f;
            if (slices.lengths[0] >= blockSize)
                for (std::int64_t candidate = 0;; candidate += blockSize)
                {
                    // The block is cleared before every render, so a peak can come only from the
                    // call just made and not from the candidate before it.
                    block.clear();
                    paths.renderer.renderTarget (*regionSequenceTarget, &primary.processor, block, playingAt (candidate));
                    primaryPeak = magnitude (block, 0, blockSize);
                    if (primaryPeak > minRenderedPeak)
                    {
                        // The sibling starts from a reset state and renders every block from 0 up
                        // to the loud one. If the primary found it at the third block, the sibling
                        // renders three, and only the last is measured because the block is
                        // cleared each time.
                        regionSequenceTarget->resetPlayback (&sibling.processor);
                        for (std::int64_t position = 0; position <= candidate; position += blockSize)
                        {
                            block.clear();
                            paths.renderer.renderTarget (*regionSequenceTarget, &sibling.processor, block, playingAt (position));
                        }
                        siblingPeak = magnitude (block, 0, blockSize);
                        offset = candidate;
                        break;
                    }
                    if (candidate + 2047 >= slices.lengths[0])
                        break;
                }
            std::ostringstream text;
            text << "preparedStateRenderOffset=" << offset << ", primaryPreparedPeak=" << primaryPeak
                 << ", siblingPreparedPeak=" << siblingPeak << ", minRenderedPeak=" << minRenderedPeak;
            ARA_TEST_EXPECT (offset >= 0 && primaryPeak > minRenderedPeak && siblingPeak > minRenderedPeak, text.str());
        }

        // The search above moved the track's playback forward, so playback is started again before
        // the renders that are compared with the reference.
        startPlaybackOnMessageThread (trackFile, *state);
        // The same length is used for the render after the restore, so the two can be compared
        // sample by sample.
        const int renderLength = wholeBlocks (trackFile.lengthInSamples);
        const auto renderTrack = renderTargetCallback (paths.renderer, *regionSequenceTarget, primary.processor);
        RenderPair renders;
        renders.first = renderARABlocks (source.channelCount, renderLength, blockSize, renderTrack);
        renders.second = renderARAAudioFileDirect (trackFile, *state, source.channelCount, blockSize);
        // Stopping closes the track's file, but the target itself stays ready. This closed state
        // is also what the refused archive must leave untouched.
        stopARATargets (primary.processor, { regionSequenceTarget });
        ARA_TEST_EXPECT (regionSequenceTarget->isReady(), "regionSequenceTarget->isReady()");
        ARA_TEST_EXPECT (trackFile.isFileClosed(), "regionSequenceTarget->getAudioFile()->isFileClosed()");

        // A damaged chunk tag makes the archive refused, and nothing of the track changes; the
        // intact archive brings the optimised track back with the same render.
        const std::vector<ARA::ARAPersistentID> restoreSources { "zel-ara-region-sequence-source" };
        // The restore finds its objects by persistent ID, so these strings must equal the ones the
        // source and the modification were created with.
        const std::vector<ARA::ARAPersistentID> restoreModifications { "zel-ara-region-sequence-modification" };
        const auto restoreFilter = LoudnessARATestDocument::makeRestoreFilter (restoreSources, restoreModifications);
        const auto restoreSequenceArchive = [&] (LoudnessARATestArchive& archive) { return document.restore (archive, restoreFilter); };
        // Works on a copy, since the intact archive is restored right afterwards.
        auto corruptSequenceArchive = sequenceArchive;
        // If the tag had not been found, the offset of -1 would turn into the largest unsigned
        // value and fail this bound, so the write below never uses it.
        ARA_TEST_EXPECT (static_cast<std::uint64_t> (regionSequenceMagicOffset) < corruptSequenceArchive.bytes.size(),
                         "regionSequenceMagicOffset < corruptSequenceArchive.bytes.size()");
        // Inverting all eight bits always changes the byte, whatever value it had. One wrong byte
        // in the tag is enough to damage it, while the records before it stay intact.
        corruptSequenceArchive.bytes[static_cast<std::size_t> (regionSequenceMagicOffset)] ^= 0xFF;
        ARA_TEST_EXPECT (! restoreSequenceArchive (corruptSequenceArchive), "!restoreSequenceArchive(corruptSequenceArchive)");
        // The same two conditions held before the attempt. A restore that took over part of the
        // archive and then gave up would show here as a target not ready or a file opened again.
        ARA_TEST_EXPECT (regionSequenceTarget->isReady(), "regionSequenceTarget->isReady()");
        ARA_TEST_EXPECT (trackFile.isFileClosed(), "regionSequenceTarget->getAudioFile()->isFileClosed()");
        const bool restoredSequenceArchive = restoreSequenceArchive (sequenceArchive);
        ARA_TEST_EXPECT (restoredSequenceArchive, "restoredSequenceArchive");
        // The restore returns before the track has to be ready, so its state is waited for before
        // the file, the optimisation and the audio are checked.
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
        ARA_TEST_EXPECT (trackFile.isFileLoaded(), "regionSequenceTarget->getAudioFile()->isFileLoaded()");
        ARA_TEST_EXPECT (trackLoudness.isOptimized(), "targetLoudness->isOptimized()");
        // Puts playback back to a fresh start, so that state left by the earlier renders does not
        // end up in the comparison with the first one.
        regionSequenceTarget->resetPlayback (&primary.processor);
        const auto restoredRender = renderARABlocks (source.channelCount, renderLength, blockSize, renderTrack);
        const auto restoredRenderMaxDelta = getRenderDelta (restoredRender, 0, renders.first, renderLength).peak;
        ARA_TEST_EXPECT (restoredRenderMaxDelta < maxAllowedDelta,
                         juce::String::formatted ("restoredRenderMaxDelta=%f", static_cast<double> (restoredRenderMaxDelta)).toStdString());

        // Releasing the track's input drops its file, analysis and optimisation.
        regionSequenceTarget->unloadTarget();
        ARA_TEST_EXPECT (trackFile.isFileClosed(), "regionSequenceTarget->getAudioFile()->isFileClosed()");
        ARA_TEST_EXPECT (! trackLoudness.isAnalyzed(), "!targetLoudness->isAnalyzed()");
        ARA_TEST_EXPECT (! trackLoudness.isOptimized(), "!targetLoudness->isOptimized()");
        // Both instances are released before the lambda ends, because the two bound processors are
        // destroyed there and the track outlives them.
        regionSequenceTarget->releaseRenderer (&sibling.processor, nullptr);
        regionSequenceTarget->releaseRenderer (&primary.processor, nullptr);
        runOnMessageThreadWithin ([&] { trackFile.close (nullptr, true); }, "close the track's file");
        return renders;
    };
    // The track's phase ends with everything unloaded, so the source is tested next with no track
    // playback running beside it. The four renders are compared only at the very end.
    const auto [araRender, araDirectRender] = renderARAPhase();

    // The source under the track: the shared basis of its clips.
    const auto checkAudioSource = [&]
    {
        auto& sourceLoudness = audioSourceTarget->getLoudness();
        auto* targetLoudness = &sourceLoudness;
        auto& sourceFileOfTarget = audioSourceTarget->getAudioFile();
        // The source gets a processor of its own, and the same steps as the track: bind, create a
        // state, prepare, match the ranges, set up the engine. It must be ready before it can be
        // started.
        BoundProcessor bound (source.sampleRate);
        bound.bindTo (audioSourceTarget);
        LoudnessAudioFilePlaybackState* state = nullptr;
        runOnMessageThreadWithin ([&] { state = audioSourceTarget->createPlaybackState (&bound.processor, nullptr); },
                                  "the source's playback state");
        ARA_TEST_EXPECT (state != nullptr, "playbackState != nullptr");
        audioSourceTarget->prepareRenderer (&bound.processor, nullptr, source.sampleRate);
        copyEngineParameterRanges (targetLoudness, bound.processor.getLoudness());
        setUpEngine (sourceLoudness, timingMode, source.sampleRate);
        prepareARATestEngine (sourceLoudness, source.layout, source.sampleRate);
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");

        startTarget (bound.processor, audioSourceTarget);
        ARA_TEST_EXPECT (sourceFileOfTarget.isFileLoaded(), "audioSourceTarget->getAudioFile()->isFileLoaded()");
        ARA_TEST_EXPECT (targetLoudness->isAnalyzed(), "targetLoudness->isAnalyzed()");
        optimizeOnMessageThread (sourceFileOfTarget, *state);
        ARA_TEST_EXPECT (targetLoudness->isOptimized(), "targetLoudness->isOptimized()");

        // Baseline for the phases below. It has to be above zero, because a total of 0 would stay
        // unchanged even if nothing had ever been analysed.
        const auto histogramTotalAfterOptimize = histogramTotal (sourceLoudness);
        ARA_TEST_EXPECT (histogramTotalAfterOptimize > 0, "histogramTotalAfterOptimize=" + std::to_string (histogramTotalAfterOptimize));
        const auto setSamplesAccess = [&] (bool enable)
        {
            documentControllerInterface->enableAudioSourceSamplesAccess (documentControllerRef, document.audioSourceRef,
                                                                         enable ? ARA::kARATrue : ARA::kARAFalse);
            document.samplesAccessEnabled = enable;
        };
        // The order matters: access is withdrawn, given back and withdrawn again, so both
        // directions are covered and the list ends suspended. The probes that follow rely on that
        // last state.
        const std::pair<bool, const char*> phases[] = { { false, "sample access suspended" },
                                                        { true, "sample access resumed" },
                                                        { false, "sample access resuspended" } };
        for (const auto& [enable, phase] : phases)
        {
            setSamplesAccess (enable);
            ARA_TEST_EXPECT (sourceFileOfTarget.isFileLoaded(), "audioSourceTarget->getAudioFile()->isFileLoaded()");
            ARA_TEST_EXPECT (targetLoudness->isAnalyzed(), "targetLoudness->isAnalyzed()");
            ARA_TEST_EXPECT (targetLoudness->isOptimized(), "targetLoudness->isOptimized()");
            ARA_TEST_EXPECT (audioSourceTarget->isReady(), "audioSourceTarget->isReady()");
            // The flags above could stay set while the histograms were emptied or counted twice;
            // the total shows both, as it would fall or grow.
            const auto total = histogramTotal (sourceLoudness);
            ARA_TEST_EXPECT (total == histogramTotalAfterOptimize, std::string ("phase=") + phase + ", histogramTotal=" + std::to_string (total)
                                                                       + ", histogramTotalAfterOptimize="
                                                                       + std::to_string (histogramTotalAfterOptimize));
        }

        // While samples access stays suspended the source renders from what it loaded, and a
        // jump renders like a fresh start.
        startPlaybackOnMessageThread (sourceFileOfTarget, *state);
        constexpr std::int64_t probeOffset = 1024;
        // The probed block must fit inside either cut, so that it does not run into the gap or
        // past the end of the layout.
        ARA_TEST_EXPECT (slices.lengths[0] > probeOffset + blockSize, "sliceLengths[0] > probeOffset + blockSize");
        ARA_TEST_EXPECT (slices.lengths[1] > probeOffset + blockSize, "sliceLengths[1] > probeOffset + blockSize");
        // Lies a little way into the second cut's place on the track; in the example layout that
        // is 26400 + 1024 = 27424. It is far from block 0, which makes the second probe a real
        // jump.
        const auto probePosition = slices.destinations[1] + probeOffset;
        LoudnessARATarget* sourceTarget = audioSourceTarget;
        juce::AudioBuffer<float> firstProbe (source.channelCount, blockSize), warmUp (source.channelCount, blockSize),
            secondProbe (source.channelCount, blockSize);
        // The first probe goes to the position straight after a reset. The second also resets, but
        // renders block 0 before jumping there. If anything of block 0 lingered after the jump,
        // the two probes would differ.
        audioSourceTarget->resetPlayback (&bound.processor);
        firstProbe.clear();
        renderARATargetBlock (sourceTarget, bound.processor, firstProbe, playingAt (probePosition));
        audioSourceTarget->resetPlayback (&bound.processor);
        warmUp.clear();
        renderARATargetBlock (sourceTarget, bound.processor, warmUp, playingAt (0));
        secondProbe.clear();
        renderARATargetBlock (sourceTarget, bound.processor, secondProbe, playingAt (probePosition));
        const auto secondInstanceMaxDelta = getRenderDelta (secondProbe, 0, firstProbe, blockSize).peak;
        const auto secondInstancePeak = magnitude (secondProbe, 0, blockSize);
        std::ostringstream probeText;
        probeText << "secondInstanceMaxDelta=" << secondInstanceMaxDelta << ", secondInstancePeak=" << secondInstancePeak
                  << ", maxAllowedDelta=" << maxAllowedDelta << ", minRenderedPeak=" << minRenderedPeak;
        // Audibility is checked first, since two silent probes would have no difference at all.
        ARA_TEST_EXPECT (secondInstancePeak > minRenderedPeak, probeText.str());
        ARA_TEST_EXPECT (secondInstanceMaxDelta < maxAllowedDelta, probeText.str());

        const auto sourceRender = renderARABlocks (source.channelCount, wholeBlocks (sequenceSampleCount), blockSize,
                                                   renderTargetBlockCallback (sourceTarget, bound.processor));
        for (std::size_t region = 0; region < regionCount; ++region)
        {
            // The source is rendered over the track's length and measured at the places the cuts
            // have there. Each place is checked by itself, so a loud first one cannot hide a
            // silent second.
            const auto regionPeak = magnitude (sourceRender, static_cast<int> (slices.destinations[region]),
                                               static_cast<int> (slices.lengths[region]));
            std::ostringstream text;
            text << "regionIndex=" << region << ", regionPeak=" << regionPeak << ", minRenderedPeak=" << minRenderedPeak;
            ARA_TEST_EXPECT (regionPeak > minRenderedPeak, text.str());
        }

        // A reload and a content change that meet a running task wait for it.
        setSamplesAccess (true);
        // Access is on again at this point, because a reload has to read samples from the host.
        bool loadDeferred = false;
        runOnMessageThreadWithin (
            [&]
            {
                // The scope stands in for a running task. Request, check and release all happen in
                // one message-thread job, so no posted update can run before the deferral has been
                // observed.
                LoudnessARATargetTaskScope scope (*audioSourceTarget);
                audioSourceTarget->reloadFromHost();
                // A deferred reload shows as a target that has dropped its file but is not ready
                // again. The load follows once the task is over, which the wait after this job
                // confirms.
                loadDeferred = ! audioSourceTarget->isReady() && sourceFileOfTarget.isFileClosed();
                scope.release();
            },
            "a reload under a task");
        ARA_TEST_EXPECT (loadDeferred, "loadDeferred");
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
        bool rebuildDeferred = false;
        runOnMessageThreadWithin (
            [&]
            {
                LoudnessARATargetTaskScope scope (*audioSourceTarget);
                audioSourceTarget->inputChanged();
                // A content change behaves differently from a reload: the target stays ready with
                // what it has and only remembers that the change is due.
                rebuildDeferred = audioSourceTarget->isReady() && audioSourceTarget->hasDeferredInputChange();
                scope.release();
            },
            "a content change under a task");
        // Lets the update posted at the end of the task run first. Only then may the deferred
        // change be expected to be gone.
        runOnMessageThreadWithin ([] {}, "the update after the task");
        ARA_TEST_EXPECT (rebuildDeferred, "rebuildDeferred");
        ARA_TEST_EXPECT (! audioSourceTarget->hasDeferredInputChange(), "!audioSourceTarget->hasDeferredInputChange()");
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");

        // Released while the bound processor still exists; it is destroyed when this lambda
        // returns.
        audioSourceTarget->releaseRenderer (&bound.processor, nullptr);
        runOnMessageThreadWithin ([&] { sourceFileOfTarget.close (nullptr, true); }, "close the source's file");
    };
    checkAudioSource();

    // The sizes are compared first, because compareRenders takes its bounds from the reference
    // render and reads the other buffers at the same positions.
    ARA_TEST_EXPECT (nonARARender.getNumChannels() == araRender.getNumChannels(), "nonARARender.getNumChannels() == araRender.getNumChannels()");
    ARA_TEST_EXPECT (nonARARender.getNumSamples() == araRender.getNumSamples(), "nonARARender.getNumSamples() == araRender.getNumSamples()");
    ARA_TEST_EXPECT (nonARADirectRender.getNumChannels() == araDirectRender.getNumChannels(),
                     "nonARADirectRender.getNumChannels() == araDirectRender.getNumChannels()");
    ARA_TEST_EXPECT (nonARADirectRender.getNumSamples() == araDirectRender.getNumSamples(),
                     "nonARADirectRender.getNumSamples() == araDirectRender.getNumSamples()");
    const auto compared = compareRenders (nonARARender, nonARADirectRender, araRender, araDirectRender);
    // The best offset is only reported, never checked. A large difference at offset 0 with a small
    // one at another offset points to a shift in time and not to a change in sound.
    const auto best = findBestRenderOffset (nonARARender, araRender);
    // The reference itself must be audible, or the small differences below would mean nothing.
    ARA_TEST_EXPECT (compared.renderedPeak > minRenderedPeak, "renderedPeak > minRenderedPeak");
    std::ostringstream report;
    report << "renderMaxDelta=" << compared.renderMaxDelta << ", directMaxDelta=" << compared.directMaxDelta
           << ", processVsDirectMaxDelta=" << compared.processVsDirectMaxDelta
           << ", nonARAProcessVsDirectMaxDelta=" << compared.nonARAProcessVsDirectMaxDelta << ", maxAllowedDelta=" << maxAllowedDelta
           << ", sample=" << compared.sample << ", channel=" << compared.channel << ", bestOffset=" << best.offset
           << ", bestOffsetDelta=" << best.peak << ", renderSampleCount=" << nonARARender.getNumSamples();
    // Every measure has to pass by itself, and each failure prints the whole report. That way a
    // mismatch between the two sides can be read together with how well each side agrees with its
    // own direct render.
    for (const float measure :
         { compared.renderMaxDelta, compared.directMaxDelta, compared.processVsDirectMaxDelta, compared.nonARAProcessVsDirectMaxDelta })
        ARA_TEST_EXPECT (measure < maxAllowedDelta, report.str());
}
