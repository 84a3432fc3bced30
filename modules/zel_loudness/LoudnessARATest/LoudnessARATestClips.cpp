/*
 * Builds, wires and tears down the ARA clip fixtures that the tests run on, and holds the helpers
 * that prepare a loudness engine and write WAV files. A clip starts as a bare document;
 * openARAClipDocument then opens the audio file, creates source, modification, region and sequence
 * in one edit, configures a target for three of them, and fills the store and restore filters. The
 * clip's filters and host refs point into the clip itself, so it has to stay at one address once
 * opened. Closing releases the renderers from the clip's processor and happens at the latest in
 * the clip's destructor.
 */
#include "LoudnessARATest/LoudnessARATest.h"

#include "LoudnessARATest/ARATestExpect.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "engine/Loudness.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <cmath>

namespace
{
// Gives null both for a null ref and for an object of another class, since the dynamic_cast fails
// quietly; callers test the result once and cover both cases. The two functions below work the
// same way.
LoudnessARAAudioSource* sourceTargetOf (ARA::ARAAudioSourceRef ref)
{
    return ref == nullptr ? nullptr : dynamic_cast<LoudnessARAAudioSource*> (ARA::PlugIn::fromRef (ref));
}

LoudnessARAAudioModification* modificationTargetOf (ARA::ARAAudioModificationRef ref)
{
    return ref == nullptr ? nullptr : dynamic_cast<LoudnessARAAudioModification*> (ARA::PlugIn::fromRef (ref));
}

LoudnessARAPlaybackRegion* regionTargetOf (ARA::ARAPlaybackRegionRef ref)
{
    return ref == nullptr ? nullptr : dynamic_cast<LoudnessARAPlaybackRegion*> (ARA::PlugIn::fromRef (ref));
}

bool isPeakType (int loudnessType)
{
    return loudnessType == 3 || loudnessType == 4 || loudnessType == 8 || loudnessType == 9;
}

// The rows the engine of a test and the engine of a clip's target share, in this order.
void setTimingRows (Loudness& engine, int timingMode, float blockSize)
{
    // Mode 3 alone turns the lookahead on: it gets lookahead mode 3 with 50 ms and 50 percent,
    // while any other mode gets 0 in all three rows.
    const bool deep = timingMode == 3;
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, nullptr, blockSize);
    engine.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    engine.setIntChecked (PLUGIN_PARAM_INT_TIMING_MODE_V3, timingMode, false);
    engine.setBoolChecked (PLUGIN_PARAM_BOOL_CHANNEL_LINK, false, false);
    // One threshold row is written per call and the other keeps its value: type 8 counts as a peak
    // type and takes the dBFS row, type 0 takes the LUFS row.
    const auto threshold = isPeakType (engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)) ? PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS
                                                                                           : PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS;
    engine.setFloatCompared (threshold, false, nullptr, -36.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_RATIO_COMPRESS, false, nullptr, 4.0f);
    engine.setIntChecked (PLUGIN_PARAM_INT_LIMITER_MODE, 0, false);
    engine.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, deep ? 3 : 0, false);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, deep ? 50.0f : 0.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT, false, nullptr, deep ? 50.0f : 0.0f);
}
} // namespace

//==================================================================================================
LoudnessARATest::LoudnessARATest()
{
    m_formatManager.registerBasicFormats();
}

// The persistent IDs depend on id alone, so id "loop" gives "zel-ara-loop-source". Two clips built
// with the same id therefore carry the same IDs, which is what lets an archive stored from one be
// restored into the other. The document's title is built from name, so name has to be declared
// before document in the class.
LoudnessARATest::ARAClipDocument::ARAClipDocument (const std::string& sessionName, const std::string& id)
    : name ("ARA " + sessionName),
      sourcePersistentID ("zel-ara-" + id + "-source"),
      modificationPersistentID ("zel-ara-" + id + "-modification"),
      document ((name + " Document").c_str())
{
}

LoudnessARATest::ARAClipDocument::~ARAClipDocument()
{
    // Runs before the members are destroyed, so the targets let go of the processor while
    // processor and document both still exist.
    closeARATestSession (*this);
}

bool LoudnessARATest::ARAClipDocument::save (LoudnessARATestArchive& archive)
{
    // The filter is filled at the end of openARAClipDocument, so a clip has to be opened before it
    // can be saved; the same holds for reopen.
    return document.store (archive, storeFilter);
}

bool LoudnessARATest::ARAClipDocument::reopen (LoudnessARATestArchive& archive)
{
    return document.restore (archive, restoreFilter);
}

void LoudnessARATest::ARAClipDocument::deleteClip()
{
    ARA_FIXTURE_EXPECT (document.playbackRegionRef != nullptr, "document.playbackRegionRef != nullptr");
    // ARA allows changes to the model graph only within an editing cycle, hence the detour through
    // document.edit.
    document.edit ([this] { document.interfaceStruct->destroyPlaybackRegion (document.documentControllerRef, document.playbackRegionRef); });
    document.playbackRegionRef = nullptr;
    playbackRegionTarget = nullptr;
    // Slot 1 holds the same region as playbackRegionTarget. If it kept the old pointer,
    // closeARATestSession would call releaseRenderer on a destroyed object.
    targets[1] = nullptr;
}

LoudnessARATest::ARAClipDocument LoudnessARATest::openARATestSession (const std::string& name, const std::string& id)
{
    // Returned as a temporary, so the caller's variable is constructed in place and no clip is
    // copied. Nothing is opened yet; closing such a clip touches no target.
    return ARAClipDocument (name, id);
}

bool LoudnessARATest::openARAClipDocument (ARAClipDocument& clip, int timingMode, int blockSize, bool monoSource, bool monoBus)
{
    // The path is relative to the working directory, so the tests have to be started from the
    // folder that contains "test". monoSource picks the file and monoBus the processor's layout,
    // independently, which allows a mono file on a stereo bus and the reverse.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (monoSource ? "test/Brelmar Drums 01 130.wav"
                                                                                        : "test/Brelmar Drums 01 130-stereo.wav");
    const bool opened = clip.audioSourceHost.open (m_formatManager, file);
    ARA_FIXTURE_EXPECT (opened, "opened");

    const auto layout = monoBus ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    setARAMainBusLayout (clip.processor, layout);

    clip.blockSize = blockSize;
    clip.layoutChannelCount = layout.size();
    clip.sampleCount = static_cast<std::int32_t> (clip.audioSourceHost.sampleCount);
    // Rounds up to whole blocks: 100000 samples in blocks of 512 give 512 * (99999 / 512 + 1) =
    // 100352, and an exact multiple stays as it is. Zero is handled apart because the formula
    // would give one full block for it.
    clip.paddedSampleCount = clip.sampleCount == 0 ? 0 : blockSize * ((clip.sampleCount - 1) / blockSize + 1);
    clip.sampleRate = clip.audioSourceHost.sampleRate;

    ARA_FIXTURE_EXPECT (clip.audioSourceHost.channelCount == (monoSource ? 1 : 2),
                        "clip.audioSourceHost.channelCount == (monoSource ? 1 : 2)");
    // Guarantees more than twelve full blocks of audio; with a block size of 1024 the file needs
    // at least 12289 samples.
    ARA_FIXTURE_EXPECT (clip.sampleCount > blockSize * 12, "clip.sampleCount > blockSize * 12");

    auto& document = clip.document;
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    ARA_FIXTURE_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                        "documentControllerInterface != nullptr && documentControllerRef != nullptr");

    // The property structs keep bare character pointers, so each name is a local string that lives
    // until the edit below is done. A temporary in the call would leave the pointer dangling.
    const auto sourceName = clip.name + " Source";
    const auto source = LoudnessARATestDocument::makeAudioSourceProperties (sourceName.c_str(),
                                                                            clip.sourcePersistentID.c_str(), clip.audioSourceHost);

    const auto modificationName = clip.name + " Modification";
    const auto modification = LoudnessARATestDocument::makeModificationProperties (modificationName.c_str(),
                                                                                  clip.modificationPersistentID.c_str());
    const auto regionName = clip.name + " Playback Region";
    // The region spans the whole source from time zero; 88200 samples at 44100 Hz make it 2.0
    // seconds long.
    auto region = LoudnessARATestDocument::makePlaybackRegionProperties (
        regionName.c_str(), 0.0, static_cast<double> (clip.sampleCount) / clip.sampleRate, 0.0);

    const auto contextName = clip.name + " Context";
    const auto sequenceName = clip.name + " Sequence";
    document.edit ([&]
                   {
                       // The host ref is simply the address of the clip's own audioSourceHost, so
                       // that object has to outlive the ARA source. The source comes first because
                       // the modification made by createClip belongs to it.
                       document.createAudioSource (contextName.c_str(), sequenceName.c_str(),
                                                   reinterpret_cast<ARA::ARAAudioSourceHostRef> (&clip.audioSourceHost), source);
                       document.createClip (modification, region, clip.audioModificationToken, clip.playbackRegionToken);
                   });
    ARA_FIXTURE_EXPECT (document.playbackRegionRef != nullptr, "document.playbackRegionRef != nullptr");

    clip.audioSourceTarget = sourceTargetOf (document.audioSourceRef);
    clip.audioModificationTarget = modificationTargetOf (document.audioModificationRef);
    clip.playbackRegionTarget = regionTargetOf (document.playbackRegionRef);
    // The sequence is reached through the region and is null when the region is, so the check
    // below on the sequence covers the region as well.
    clip.regionSequenceTarget = clip.playbackRegionTarget != nullptr
                                    ? dynamic_cast<LoudnessARARegionSequence*> (clip.playbackRegionTarget->getRegionSequence())
                                    : nullptr;
    const auto* audioSourceTarget = clip.audioSourceTarget;
    const auto* audioModificationTarget = clip.audioModificationTarget;
    const auto* regionSequenceTarget = clip.regionSequenceTarget;
    ARA_FIXTURE_EXPECT (audioSourceTarget != nullptr && audioModificationTarget != nullptr && regionSequenceTarget != nullptr,
                        "audioSourceTarget != nullptr && audioModificationTarget != nullptr && regionSequenceTarget != nullptr");
    // The order is fixed: source, region, sequence. deleteClip relies on the region being in slot
    // 1.
    clip.targets[0] = clip.audioSourceTarget;
    clip.targets[1] = clip.playbackRegionTarget;
    clip.targets[2] = clip.regionSequenceTarget;

    // Has to come before the loop, because configureARAClipTarget reads sample rate and block size
    // back from the processor.
    clip.processor.setRateAndBufferSizeDetails (clip.sampleRate, blockSize);
    for (auto* target : clip.targets)
        configureARAClipTarget (clip.processor, target, layout, timingMode, static_cast<float> (blockSize));

    // The modification is not among the targets, so it is prepared here by itself and released by
    // itself in closeARATestSession.
    clip.audioModificationTarget->prepareRenderer (&clip.processor, nullptr, clip.sampleRate);

    // Sample access is granted after the engines have their settings, so the source's analysis
    // does not start from default parameters.
    documentControllerInterface->enableAudioSourceSamplesAccess (documentControllerRef, document.audioSourceRef, ARA::kARATrue);
    document.samplesAccessEnabled = true;

    // Waits for the audio source alone; a test that needs the region or the sequence to be ready
    // has to wait for it separately.
    ARA_FIXTURE_EXPECT (waitUntilARATargetsReady ({ clip.audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");

    // Storing names live objects by their refs, whereas restoring names them by persistent ID,
    // since the refs of the storing document mean nothing in another one. Both filters point at
    // these arrays and at the characters of the clip's strings, so neither may change while the
    // filters are in use.
    clip.storeSources[0] = document.audioSourceRef;
    clip.storeModifications[0] = document.audioModificationRef;
    clip.restoreSourceIDs[0] = clip.sourcePersistentID.c_str();
    clip.restoreModificationIDs[0] = clip.modificationPersistentID.c_str();

    // The struct size tells the plug-in how far the struct is filled, here up to and including the
    // named last member.
    clip.storeFilter.structSize = ARA_IMPLEMENTED_STRUCT_SIZE (ARAStoreObjectsFilter, audioModificationRefs);
    clip.storeFilter.documentData = ARA::kARATrue;
    clip.storeFilter.audioSourceRefsCount = 1;
    clip.storeFilter.audioSourceRefs = clip.storeSources;
    clip.storeFilter.audioModificationRefsCount = 1;
    clip.storeFilter.audioModificationRefs = clip.storeModifications;

    clip.restoreFilter.structSize = ARA_IMPLEMENTED_STRUCT_SIZE (ARARestoreObjectsFilter, audioModificationCurrentIDs);
    clip.restoreFilter.documentData = ARA::kARATrue;
    clip.restoreFilter.audioSourceIDsCount = 1;
    clip.restoreFilter.audioSourceArchiveIDs = clip.restoreSourceIDs;
    clip.restoreFilter.audioModificationIDsCount = 1;
    clip.restoreFilter.audioModificationArchiveIDs = clip.restoreModificationIDs;
    return true;
}

void LoudnessARATest::closeARATestSession (ARAClipDocument& clip)
{
    if (clip.closed)
        return;
    // Set before any release, so a test may close the clip early and the destructor's later call
    // does nothing.
    clip.closed = true;

    // A clip that was not opened, or failed before its targets were looked up, has no renderer to
    // release.
    if (clip.audioModificationTarget == nullptr)
        return;

    clip.audioModificationTarget->releaseRenderer (&clip.processor, nullptr);
    for (auto* target : clip.targets)
        if (target != nullptr)
            target->releaseRenderer (&clip.processor, nullptr);
}

const ARA::ARAPlugInExtensionInstance* LoudnessARATest::bindARAInstance (LoudnessAudioProcessor& processor,
                                                                         const LoudnessARATestDocument& document,
                                                                         ARA::ARAPlugInInstanceRoleFlags assignedRoles)
{
    // Known roles are those the host can tell apart, assigned roles those this instance shall take
    // on. Passing all three as known makes a role missing from assignedRoles count as deliberately
    // withheld.
    constexpr ARA::ARAPlugInInstanceRoleFlags knownRoles =
        ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole | ARA::kARAEditorViewRole;
    const ARA::ARAPlugInExtensionInstance* instance = nullptr;
    runOnMessageThreadWithin ([&] { instance = processor.bindToARA (document.documentControllerRef, knownRoles, assignedRoles); },
                              "bindToARA");
    return instance;
}

LoudnessARAPlaybackRegion* LoudnessARATest::joinARAClip (ARAClipDocument& clip, ARA::ARAAudioModificationRef modification,
                                                         LoudnessARATestDocument::HostToken& token)
{
    // The division is done in whole samples first: 100001 samples give 50000, so start and length
    // fall on sample boundaries and the odd last sample is left out.
    const double half = static_cast<double> (clip.sampleCount / 2) / clip.sampleRate;
    const auto regionName = clip.name + " Joined Playback Region";
    auto region = LoudnessARATestDocument::makePlaybackRegionProperties (regionName.c_str(), half, half, half);
    // The new region goes into the sequence the clip already uses, so both regions share one
    // sequence target.
    region.regionSequenceRef = clip.document.regionSequenceRef;

    auto& document = clip.document;
    document.edit ([&]
                   {
                       // The address of token becomes the host ref, so the caller has to keep the
                       // token alive as long as the region exists.
                       document.playbackRegionRefs.push_back (document.interfaceStruct->createPlaybackRegion (
                           document.documentControllerRef, modification, reinterpret_cast<ARA::ARAPlaybackRegionHostRef> (&token),
                           &region));
                   });
    ARA_FIXTURE_EXPECT (document.playbackRegionRefs.back() != nullptr, "document.playbackRegionRefs.back() != nullptr");

    auto* joined = regionTargetOf (document.playbackRegionRefs.back());
    // The joined region is not added to clip.targets, so closeARATestSession does not release it;
    // that is left to the caller.
    if (joined != nullptr)
        joined->prepareRenderer (&clip.processor, nullptr, clip.sampleRate);
    return joined;
}

//==================================================================================================
void LoudnessARATest::writeARATestWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer,
                                           const juce::AudioChannelSet& layout, double sampleRate)
{
    // FileOutputStream appends to an existing file. Without the delete, a new header and its
    // samples would land behind the old content.
    file.deleteFile();
    auto fileOutputStream = std::make_unique<juce::FileOutputStream> (file, 32768);
    ARA_FIXTURE_EXPECT (fileOutputStream != nullptr && fileOutputStream->openedOk(),
                        "fileOutputStream != nullptr && fileOutputStream->openedOk()");

    juce::WavAudioFormat wav;
    // 32 bits per sample are floating-point samples in a WAV file.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (fileOutputStream.get(), sampleRate, layout, 32, juce::StringPairArray(), 0));
    // The writer owns the stream only if it was created. On failure the unique_ptr still holds the
    // stream and frees it; on success it must let go, or the stream would be deleted twice. The
    // header is completed when the writer is destroyed at the end of the function.
    if (writer != nullptr)
        fileOutputStream.release();
    ARA_FIXTURE_EXPECT (writer != nullptr, "writer != nullptr");
    ARA_FIXTURE_EXPECT (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()),
                        "writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples())");
}

std::unique_ptr<juce::TemporaryFile> LoudnessARATest::createRepeatedARASourceFile (juce::AudioFormatReader& reader, int repeatCount)
{
    const auto sampleCount = static_cast<int> (reader.lengthInSamples);
    const auto channelCount = static_cast<int> (reader.numChannels);
    juce::AudioBuffer<float> sourceBuffer (channelCount, sampleCount);
    ARA_FIXTURE_EXPECT (reader.read (&sourceBuffer, 0, sampleCount, 0, true, true),
                        "reader.read(&sourceBuffer, 0, sampleCount, 0, true, true)");

    // Copy n starts at n * sampleCount, so 1000 samples repeated three times start at 0, 1000 and
    // 2000 in a buffer of 3000. The total length has to fit in an int.
    juce::AudioBuffer<float> repeated (channelCount, sampleCount * repeatCount);
    for (int copy = 0; copy < repeatCount; ++copy)
        for (int channel = 0; channel < channelCount; ++channel)
            repeated.copyFrom (channel, copy * sampleCount, sourceBuffer, channel, 0, sampleCount);

    // The returned object owns the file and deletes it when destroyed, so the caller keeps it as
    // long as anything reads the file.
    auto temporary = std::make_unique<juce::TemporaryFile> (".wav");
    writeARATestWavFile (temporary->getFile(), repeated, reader.getChannelLayout(), reader.sampleRate);
    return temporary;
}

//==================================================================================================
void LoudnessARATest::setARAMainBusLayout (LoudnessAudioProcessor& processor, const juce::AudioChannelSet& layout)
{
    // Starts from the current layout and replaces bus 0 on each side, so further buses keep their
    // channels. A processor without inputs or outputs is allowed for, as there is no element 0 to
    // refer to then.
    auto buses = processor.getBusesLayout();
    if (! buses.inputBuses.isEmpty())
        buses.inputBuses.getReference (0) = layout;
    if (! buses.outputBuses.isEmpty())
        buses.outputBuses.getReference (0) = layout;
    ARA_FIXTURE_EXPECT (processor.setBusesLayout (buses), "processor.setBusesLayout(layout)");
}

// Sets the shared rows plus a lookahead budget of 50 ms, the same length mode 3 uses as its
// lookahead. Fractions round up: 11025 Hz gives 551.25 and so 552 samples. The engine still has to
// be prepared afterwards.
void LoudnessARATest::configureTestEngine (Loudness& engine, int timingMode, int blockSize, double sampleRate)
{
    setTimingRows (engine, timingMode, static_cast<float> (blockSize));
    engine.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 0, false);
    // 50 ms in whole samples: 2205 at 44100 Hz, 2400 at 48000 Hz.
    const auto budget = std::ceil (static_cast<float> (sampleRate) / 1000.0f * 50.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET, false, nullptr, budget);
}

void LoudnessARATest::configureARAClipTarget (LoudnessAudioProcessor& processor, LoudnessARATarget* target,
                                              const juce::AudioChannelSet& layout, int timingMode, float blockSize)
{
    // Lets callers loop over clip.targets without testing each slot.
    if (target == nullptr)
        return;

    target->prepareRenderer (&processor, nullptr, processor.getSampleRate());

    auto& engine = target->getLoudness();
    setTimingRows (engine, timingMode, blockSize);
    engine.setAnalyzeAll (false);
    engine.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 0, false);
    engine.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, 1, false);
    engine.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, false, nullptr, 0.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, false, nullptr, 100.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, nullptr, -38.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, false, nullptr, -18.0f);

    // Comes last, so the engine is prepared with all the rows above in place.
    prepareARATestEngine (engine, layout, processor.getBlockSize(), processor.getSampleRate());
}

void LoudnessARATest::prepareARATestEngine (Loudness& engine, const juce::AudioChannelSet& layout, int blockSize, double sampleRate)
{
    // The layout's size is passed as both input and output count, so the engine runs with equal
    // channels on both sides. The notice goes out once channel set, rate and buffers agree.
    engine.setChannelSet (layout);
    engine.setSampleRate (blockSize, layout.size(), layout.size(), sampleRate);
    engine.prepareToPlay (layout.size(), layout.size(), false, sampleRate);
    engine.notifyStateChanged();
}

void LoudnessARATest::prepareARATestEngine (Loudness& engine, const juce::AudioChannelSet& layout, double sampleRate)
{
    prepareARATestEngine (engine, layout, 1024, sampleRate);
}

// Copies the limits of the float, int and bool parameters, not their values. Where the source
// reports no range for an index, the destination keeps its own.
void LoudnessARATest::copyEngineParameterRanges (Loudness& destination, const Loudness& source)
{
    for (int index = 0; index < PLUGIN_PARAM_FLOAT_COUNT; ++index)
    {
        float min = 0.0f, max = 0.0f, step = 0.0f;
        if (source.getFloatRange (index, min, max, step))
            destination.setFloatRange (index, min, max, step);
    }
    for (int index = 0; index < PLUGIN_PARAM_INT_COUNT; ++index)
    {
        int min = 0, max = 0;
        if (source.getIntRange (index, min, max))
            destination.setIntRange (index, min, max);
    }
    for (int index = 0; index < PLUGIN_PARAM_BOOL_COUNT; ++index)
    {
        bool min = false, max = false;
        if (source.getBoolRange (index, min, max))
            destination.setBoolRange (index, min, max);
    }
}

void LoudnessARATest::copyEngineParameterRanges (Loudness* destination, const Loudness* source)
{
    if (destination != nullptr && source != nullptr)
        copyEngineParameterRanges (*destination, *source);
}
