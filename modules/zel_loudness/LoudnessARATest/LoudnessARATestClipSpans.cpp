// "Clip span edits": a frozen clip, its modification and its track follow the host's edits of the
// clip's span. After every edit what was frozen stays frozen, the modification keeps the span its
// clips cover, the clip plays its modification's committed render, newly exposed audio is
// processed, the track freezes again to the same audio and the editor shows the clip frozen.

#include "LoudnessARATest/ARATestExpect.h"
#include "LoudnessARATest/LoudnessARATest.h"

#include "LoudnessARATest/ARARenderCallbacks.h"

#include "ara/ARATargetParameterStates.h"
#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "audiofile/LoudnessAudioFile.h"
#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <mutex>
#include <sstream>

namespace
{
// Highest absolute sample over all channels in [start, end). An end past the buffer is clamped,
// and an empty or reversed span gives 0, as does a buffer still flagged as cleared. The start is
// not clamped, so callers must pass one that is not negative.
float peakOver (const juce::AudioBuffer<float>& buffer, int start, int end)
{
    end = std::min (end, buffer.getNumSamples());
    return buffer.hasBeenCleared() || end <= start ? 0.0f : buffer.getMagnitude (start, end - start);
}

// Gives null for a null ref and for a ref whose object is not a LoudnessARAPlaybackRegion, so
// callers have to check the result.
LoudnessARAPlaybackRegion* regionOf (ARA::ARAPlaybackRegionRef ref)
{
    return ref == nullptr ? nullptr : dynamic_cast<LoudnessARAPlaybackRegion*> (ARA::PlugIn::fromRef (ref));
}
} // namespace

// Runs one long scenario in which each stage starts from the state the stage before it left, so
// stages cannot be reordered or dropped on their own. Positions are source samples, and until the
// clip is moved it plays at the timeline position equal to its source position, so one index
// serves the source, the modification's render and the clip's render. timingMode is handed on to
// the targets' configuration.
void LoudnessARATest::runARAClipSpanEditTest (int timingMode)
{
    // Calls from several threads run one after the other, because the mutex is shared by all calls
    // and held until the function returns.
    static std::mutex testMutex;
    const std::lock_guard<std::mutex> testLock (testMutex);
    constexpr int blockSize = 1024;

    // The path is relative, so the process has to run in the directory that holds the test folder.
    // If the file can't be opened as audio, the reader is null and the check below fails.
    const auto sourceFile = juce::File::getCurrentWorkingDirectory().getChildFile ("test/Brelmar Drums 01 130-stereo.wav");
    std::unique_ptr<juce::AudioFormatReader> sourceReader (m_formatManager.createReaderFor (sourceFile));
    ARA_TEST_EXPECT (sourceReader != nullptr, "sourceReader != nullptr");
    const auto L = static_cast<std::int32_t> (sourceReader->lengthInSamples);
    const double rate = sourceReader->sampleRate;
    const int channels = static_cast<int> (sourceReader->numChannels);
    const auto layout = sourceReader->getChannelLayout();
    // A quarter of the source, rounded down to whole 1024-sample blocks. With L = 100000, L / 4096
    // is 24 and Q is 24576. F, four quarters, is then 98304, which never exceeds L, so every span
    // made of quarters lies inside the source.
    const int quarterLength = (L / 4096) * 1024;
    const int Q = quarterLength;
    const int F = 4 * Q;
    // A length that ends past the source and is still a whole number of blocks: the start of the
    // block holding the last sample, plus five blocks. With L = 100000 that is 99328 + 5120 =
    // 104448. At least 4096 samples therefore follow the source's end, which is where silence is
    // expected later.
    const int D = L != 0 ? ((L - 1) / 1024) * 1024 + 5120 : 4096;
    ARA_TEST_EXPECT (quarterLength >= blockSize * 8, "quarterLength >= blockSize * 8");

    // The document is given this object's address as a host ref. It is declared before the
    // document, as is the processor, so both outlive it when the function is left.
    ARATestAudioSourceHost audioSourceHost;
    ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, sourceFile), "audioSourceHost.open(m_formatManager, sourceFile)");
    LoudnessAudioProcessor processor ("ZELTest");
    LoudnessARATestDocument document ("ARA Clip Span Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                     "documentControllerInterface != nullptr && documentControllerRef != nullptr");

    const auto sourceProperties = LoudnessARATestDocument::makeAudioSourceProperties ("ARA Clip Span Source",
                                                                                      "zel-ara-clip-span-source", audioSourceHost);
    // The persistent IDs of the source and the modification are spelt out again in the restore
    // filter near the end. They have to stay identical there, or the restore can't match the
    // archived objects to these.
    const auto modificationProperties =
        LoudnessARATestDocument::makeModificationProperties ("ARA Clip Span Modification", "zel-ara-clip-span-modification");
    // The clip starts on the second quarter, [Q, 2Q), which leaves room to extend it to either
    // side. This struct is kept and altered by later edits, so it describes the first clip's
    // current properties throughout.
    auto region = LoudnessARATestDocument::makePlaybackRegionProperties ("ARA Span Clip", Q / rate, Q / rate, Q / rate);
    // Their addresses serve as the host refs of the modification and the two clips, which gives
    // each object a ref of its own.
    LoudnessARATestDocument::HostToken modificationToken, clipToken, sharedClipToken;
    // Every creation needs the ref of the one before it, so a failed step leaves the edit early.
    // No region is then added, and the size check after the edit reports it. That check also
    // covers the index into audioModificationRefs below, since a region is added after its
    // modification.
    document.edit ([&]
                   {
                       document.createAudioSource ("ARA Clip Span Context", "ARA Clip Span Sequence",
                                                   reinterpret_cast<ARA::ARAAudioSourceHostRef> (&audioSourceHost), sourceProperties);
                       if (document.audioSourceRef == nullptr)
                           return;
                       document.audioModificationRefs.push_back (documentControllerInterface->createAudioModification (
                           documentControllerRef, document.audioSourceRef,
                           reinterpret_cast<ARA::ARAAudioModificationHostRef> (&modificationToken), &modificationProperties));
                       if (document.audioModificationRefs.back() == nullptr)
                           return;
                       region.regionSequenceRef = document.regionSequenceRef;
                       document.playbackRegionRefs.push_back (documentControllerInterface->createPlaybackRegion (
                           documentControllerRef, document.audioModificationRefs.back(),
                           reinterpret_cast<ARA::ARAPlaybackRegionHostRef> (&clipToken), &region));
                   });
    ARA_TEST_EXPECT (document.playbackRegionRefs.size() == 1 && document.playbackRegionRefs[0] != nullptr,
                     "document.playbackRegionRefs.size() == 1 && document.playbackRegionRefs[0] != nullptr");
    auto* audioSourceTarget = dynamic_cast<LoudnessARAAudioSource*> (ARA::PlugIn::fromRef (document.audioSourceRef));
    auto* audioModificationTarget = dynamic_cast<LoudnessARAAudioModification*> (ARA::PlugIn::fromRef (document.audioModificationRefs[0]));
    auto* clipTarget = regionOf (document.playbackRegionRefs[0]);
    // A null clip gives a null sequence here, so the check that follows covers the clip as well
    // without naming it.
    auto* regionSequenceTarget = clipTarget != nullptr ? dynamic_cast<LoudnessARARegionSequence*> (clipTarget->getRegionSequence()) : nullptr;
    ARA_TEST_EXPECT (audioSourceTarget != nullptr && audioModificationTarget != nullptr && regionSequenceTarget != nullptr,
                     "audioSourceTarget != nullptr && audioModificationTarget != nullptr && regionSequenceTarget != nullptr");
    LoudnessARAPlaybackRegion* sharedClipTarget = nullptr;

    // The targets let go of the processor before it goes, also after a failed check.
    struct Release
    {
        LoudnessAudioProcessor& processor;
        std::vector<LoudnessARATarget*> targets;
        // Locals are destroyed in reverse order, so this runs before the document and the
        // processor go. The null test matters for the shared clip, which is added to the list
        // before anything has checked it.
        ~Release()
        {
            for (auto* target : targets)
                if (target != nullptr)
                    target->releaseProcessor (&processor);
        }
    } release { processor, { audioSourceTarget, audioModificationTarget, clipTarget, regionSequenceTarget } };

    processor.setRateAndBufferSizeDetails (rate, blockSize);
    // The casts give the braced list a single element type. The modification is left out of this
    // configuration and just gets its renderer prepared below.
    for (LoudnessARATarget* target : { static_cast<LoudnessARATarget*> (audioSourceTarget), static_cast<LoudnessARATarget*> (clipTarget),
                                       static_cast<LoudnessARATarget*> (regionSequenceTarget) })
        configureARAClipTarget (processor, target, layout, timingMode, static_cast<float> (blockSize));
    audioModificationTarget->prepareRenderer (&processor, nullptr, rate);
    // Access is granted after the targets are configured and prepared. The document's own flag is
    // set by hand because this call goes straight to the interface, and the wait then holds the
    // test until the source is ready.
    documentControllerInterface->enableAudioSourceSamplesAccess (documentControllerRef, document.audioSourceRef, ARA::kARATrue);
    document.samplesAccessEnabled = true;
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");

    LoudnessARAPlaybackRenderer regionRenderer (ARA::PlugIn::fromRef<ARA::PlugIn::DocumentController> (documentControllerRef));
    // Renders from timeline position 0 in blocks of blockSize, so sample i of the result is
    // position i on the timeline and the parts outside the clip are in the buffer too.
    const auto renderClip = [&] (LoudnessARAPlaybackRegion* clip, int length)
    { return renderARABlocks (channels, length, blockSize, renderRegionCallback (regionRenderer, *clip, processor)); };
    const auto renderTrack = [&] { return renderARATrack (document, *regionSequenceTarget, processor, channels, F, blockSize); };
    // A function rather than a stored value, because the range changes with the edits and has to
    // be read anew after each one.
    const auto persistentRange = [&] { return audioModificationTarget->getPersistentSourceRange(); };

    // Despite its name, this checks that the span holds processed audio: the render has to differ
    // from the source's samples. Silence would differ too, so the peak has to exceed 0.001 as
    // well. offset is where the span lies in the render and sourceStart where it lies in the
    // source; the two part once the clip has moved.
    const auto expectPlaysRawSource = [&] (const juce::AudioBuffer<float>& render, int offset, std::int64_t sourceStart, int count,
                                           const std::string& name)
    {
        juce::AudioBuffer<float> span (channels, count);
        span.clear();
        const int length = count;
        ARA_TEST_EXPECT (sourceReader->read (&span, 0, length, sourceStart, true, true), "sourceReader->read(&span, 0, length, sourceStart, true, true)");
        expectRenderDiffers (render, offset, span, count, name + " versus raw source", 0.01f);
        const auto peak = peakOver (render, offset, offset + count);
        ARA_TEST_EXPECT (peak > 0.001f, name + " plays audio: peak=" + std::to_string (static_cast<double> (peak)));
    };
    // Expects a clip that is shown frozen while its own engine is closed, then updates its
    // playback on the message thread and waits for the analysis. The clip has to stay shown
    // frozen, with its file still closed, and has to play what it played before. Calling this on a
    // clip that was just frozen again would fail the first check.
    const auto expectShownInEditor = [&] (LoudnessARAPlaybackRegion* playbackRegionTarget, const juce::AudioBuffer<float>& expected,
                                          const std::string& name)
    {
        ARA_TEST_EXPECT (playbackRegionTarget->getAudioFile().isFileClosed() && playbackRegionTarget->isShownFrozen()
                             && ! playbackRegionTarget->isCommitCurrent(),
                         name + " is shown frozen while its own engine is closed");
        runOnMessageThreadWithin ([&] { playbackRegionTarget->updatePlayback (&processor, false); }, "update the clip's playback");
        ARA_TEST_EXPECT (waitForARACondition ([&]
                                              { return playbackRegionTarget->isReady() && playbackRegionTarget->getLoudness().isAnalyzed(); }),
                         "waitForARACondition([&] { return playbackRegionTarget->isReady() && "
                         "playbackRegionTarget->getLoudness()->isAnalyzed(); })");
        auto& file = playbackRegionTarget->getAudioFile();
        // The analyzed length is compared with the modification's span, not the clip's own. When
        // two clips share the modification, each is Q long but the expected length is 3Q.
        const auto spanLength = persistentRange().getLength();
        std::ostringstream text;
        text << name << " analyzed for its editor over its modification's span, holding no audio: frozen="
             << playbackRegionTarget->isShownFrozen() << ", ready=" << playbackRegionTarget->isFrozenResultReady()
             << ", closed=" << file.isFileClosed() << ", analyzedLength=" << file.lengthInSamples << " (span " << spanLength << ")";
        ARA_TEST_EXPECT (playbackRegionTarget->isShownFrozen() && playbackRegionTarget->isFrozenResultReady() && file.isFileClosed()
                             && file.lengthInSamples == spanLength,
                         text.str());
        const auto editorRender = renderClip (playbackRegionTarget, F);
        expectRenderMatches (editorRender, 0, expected, F, name + " shown in its editor versus the render its modification played");
    };
    // Unfreezes the clip, waits until its own engine is ready and freezes it again, then waits for
    // the modification and the track, which depend on the new result. Without the first wait the
    // commit could meet a clip that is still being rebuilt.
    const auto refreezeClip = [&]
    {
        runOnMessageThreadWithin ([&] { processor.unfreezeARATarget (clipTarget); }, "unfreeze the clip");
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clipTarget }), "waitUntilARATargetsReady({ clipTarget })");
        commitARATargetWhenReady (processor, clipTarget);
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget, regionSequenceTarget }),
                         "waitUntilARATargetsReady({ audioModificationTarget, regionSequenceTarget })");
    };
    // Takes samples and converts them to the seconds ARA uses. The properties are changed inside a
    // document edit, as ARA requires, and this returns without waiting for the rebuild, so callers
    // can look at the state in between.
    const auto updateFirstClip = [&] (double modificationStart, double modificationLength, double playbackStart, double playbackLength)
    {
        region.startInModificationTime = modificationStart / rate;
        region.durationInModificationTime = modificationLength / rate;
        region.startInPlaybackTime = playbackStart / rate;
        region.durationInPlaybackTime = playbackLength / rate;
        document.edit ([&]
                       {
                           documentControllerInterface->updatePlaybackRegionProperties (documentControllerRef, document.playbackRegionRefs[0],
                                                                                       &region);
                       });
    };

    // The first freeze, with settings of the clip's own.
    startARATargetWhenReady (processor, clipTarget);
    auto& clipEngine = clipTarget->getLoudness();
    // The level and the loudness setting are both moved away from what the clip started with. A
    // clip that fell back to its earlier settings after an edit would then fail the comparison in
    // applySpanEdit.
    adjustARATargetLevel (&clipEngine, -12.0f);
    clipEngine.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, false, nullptr,
                                 clipEngine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS) - 12.0f);
    runOnMessageThreadWithin ([&] { clipEngine.notifyParametersReloaded(); }, "tell the clip's listeners");
    commitARATargetWhenReady (processor, clipTarget);
    // The clip is what gets committed, yet the wait is for the modification: freezing a clip makes
    // its modification hold the committed render that the clip then plays.
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget }), "waitUntilARATargetsReady({ audioModificationTarget })");
    ARA_TEST_EXPECT (clipTarget->isFrozenResultReady() && audioModificationTarget->isCommitCurrent(),
                     "clipTarget->isFrozenResultReady() && audioModificationTarget->isCommitCurrent()");
    // Read once after the freeze and later compared for exact equality, since settings that are
    // merely carried over must not change at all.
    const auto frozenLoudness = clipEngine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS);
    const auto frozenRange = clipEngine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE);
    // The track is started after the clip is frozen, so its first commit is made over the frozen
    // clip.
    startARATargetWhenReady (processor, regionSequenceTarget);
    commitARATargetWhenReady (processor, regionSequenceTarget);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
    ARA_TEST_EXPECT (regionSequenceTarget->isCommitCurrent(), "regionSequenceTarget->isCommitCurrent()");

    // Kept until the inward trim, which has to bring back this same render after all the span
    // changes in between.
    const auto firstFrozenRender = renderClip (clipTarget, F);
    expectRenderMatches (firstFrozenRender, Q, copyCommittedARARender (audioModificationTarget, channels, Q, Q), Q,
                         "frozen clip versus its modification's render");
    expectPlaysRawSource (firstFrozenRender, Q, Q, Q, "frozen clip");

    // Gives the clip the span [start, start + length) at the same place on the timeline and
    // follows it through the rebuild, a new track freeze, the editor and a new clip freeze. It
    // begins and ends with the clip and the track frozen, so calls can follow one another. The
    // exposed part is the piece the previous span lacked. Returns the render made after the last
    // freeze.
    const auto applySpanEdit = [&] (std::int64_t start, int length, std::int64_t exposedStart, int exposedCount, const std::string& name)
    {
        updateFirstClip (static_cast<double> (start), length, static_cast<double> (start), length);
        // This check and the next two come before the wait, so the frozen state and the saved span
        // have to be right as soon as the edit ends and not just after the rebuild.
        ARA_TEST_EXPECT (clipTarget->isCommitted() && audioModificationTarget->isCommitted() && regionSequenceTarget->isCommitted(),
                         name + " keeps the clip and track frozen");
        ARA_TEST_EXPECT (clipTarget->isShownFrozen() && regionSequenceTarget->isShownFrozen(),
                         name + " shows the clip and track frozen while they rebuild");
        // The range takes a start and an end, not a length: the right extension has start Q and
        // length 2Q, so the range is (Q, 3Q).
        ARA_TEST_EXPECT (persistentRange() == LoudnessARATarget::SourceRange (start, start + length), name + " saves the clip's new span");
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget, regionSequenceTarget }),
                         "waitUntilARATargetsReady({ audioModificationTarget, regionSequenceTarget })");
        ARA_TEST_EXPECT (audioModificationTarget->isCommitCurrent() && regionSequenceTarget->isCommitCurrent(),
                         "audioModificationTarget->isCommitCurrent() && regionSequenceTarget->isCommitCurrent()");
        for (LoudnessARATarget* target : { static_cast<LoudnessARATarget*> (clipTarget), static_cast<LoudnessARATarget*> (audioModificationTarget) })
        {
            const auto loudness = target->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS);
            const auto range = target->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE);
            std::ostringstream text;
            text << name << " keeps " << target->getARATargetName() << "'s settings: " << loudness << ", " << range << " (frozen with "
                 << frozenLoudness << ", " << frozenRange << ")";
            ARA_TEST_EXPECT (loudness == frozenLoudness && range == frozenRange, text.str());
        }
        const auto render = renderClip (clipTarget, F);
        expectRenderMatches (render, static_cast<int> (start), copyCommittedARARender (audioModificationTarget, channels, start, length), length,
                             name + " clip versus its modification's render");
        // A trim exposes nothing and passes a count of 0, which skips this check.
        if (exposedCount > 0)
            expectPlaysRawSource (render, static_cast<int> (exposedStart), exposedStart, exposedCount, name + " newly exposed audio");
        // Taken from the rebuilt track before it is committed again, so the comparison shows
        // whether a new freeze alters the sound.
        const auto trackBefore = renderTrack();
        commitARATargetWhenReady (processor, regionSequenceTarget);
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
        expectRenderMatches (renderTrack(), 0, trackBefore, F, name + " track frozen again versus its rebuild");
        // This has to come before refreezeClip, because it needs the clip's own engine still
        // closed, as the span edit left it.
        expectShownInEditor (clipTarget, render, name + " clip");
        refreezeClip();
        const auto again = renderClip (clipTarget, F);
        expectRenderMatches (again, 0, render, F, name + " clip frozen again versus its rebuild");
        return again;
    };

    // From [Q, 2Q) to [Q, 3Q), which exposes the third quarter.
    applySpanEdit (Q, 2 * Q, 2 * Q, Q, "right extension");
    // From [Q, 3Q) to [0, 3Q), which exposes the first quarter and makes the modification's span
    // grow at its start.
    applySpanEdit (0, 3 * Q, 0, Q, "left extension");

    // Past the end of the source.
    updateFirstClip (0.0, D, 0.0, D);
    // The clip is D long but the saved range stops at L, because the source has no samples beyond
    // it. With L = 100000 the clip asks for 104448 and the range is (0, 100000).
    ARA_TEST_EXPECT (persistentRange() == LoudnessARATarget::SourceRange (0, std::max (L, 0)), "past-end extension saves the span the source has");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget, regionSequenceTarget }),
                     "waitUntilARATargetsReady({ audioModificationTarget, regionSequenceTarget })");
    ARA_TEST_EXPECT (clipTarget->isCommitted() && audioModificationTarget->isCommitCurrent() && regionSequenceTarget->isCommitCurrent(),
                     "past-end extension keeps the clip and track frozen");
    {
        const auto render = renderClip (clipTarget, D);
        expectRenderMatches (render, 0, copyCommittedARARender (audioModificationTarget, channels, 0, L), L,
                             "past-end extension clip versus its modification's render");
        // The left extension ended at 3Q, so the new audio runs from there to the source's end:
        // with L = 100000, from 73728 over 26272 samples.
        expectPlaysRawSource (render, 3 * Q, 3 * Q, L - 3 * Q, "past-end extension newly exposed audio");
        const auto peak = peakOver (render, L, D);
        // Compared with exactly 0, so even a faint tail rendered past the source's end fails.
        ARA_TEST_EXPECT (peak == 0.0f, "past-end extension plays silence after the source: peak=" + std::to_string (static_cast<double> (peak)));
    }

    const auto trimmedRender = applySpanEdit (Q, Q, 0, 0, "inward trim");
    // Compares all of F and not just the clip's quarter, so audio left over outside the trimmed
    // span would show as well.
    expectRenderMatches (trimmedRender, 0, firstFrozenRender, F, "clip trimmed back to its first span versus its first frozen render");

    // A move on the timeline keeps the modification's span and its result.
    const auto resultGeneration = audioModificationTarget->getResultGeneration();
    updateFirstClip (Q, Q, 0.0, Q);
    ARA_TEST_EXPECT (audioModificationTarget->isReady() && audioModificationTarget->getResultGeneration() == resultGeneration,
                     "audioModificationTarget->isReady() && audioModificationTarget->getResultGeneration() == resultGeneration");
    {
        // The clip's quarter copied from Q to 0, where the moved clip has to play it. The
        // difference must be exactly 0, because the same stored result is played at another place.
        juce::AudioBuffer<float> expected (channels, Q);
        expected.clear();
        if (! trimmedRender.hasBeenCleared())
            for (int channel = 0; channel < channels; ++channel)
                expected.copyFrom (channel, 0, trimmedRender, channel, Q, Q);
        const auto moved = renderClip (clipTarget, F);
        const auto peakDelta = getRenderDelta (moved, 0, expected, Q).peak;
        ARA_TEST_EXPECT (peakDelta == 0.0f, "moved clip keeps its render: peakDelta=" + std::to_string (static_cast<double> (peakDelta)));
    }
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");

    // A second clip on the same modification.
    auto shared = region;
    shared.name = "ARA Span Clip Shared";
    shared.startInModificationTime = shared.startInPlaybackTime = 3 * Q / rate;
    shared.durationInModificationTime = shared.durationInPlaybackTime = Q / rate;
    document.edit ([&]
                   {
                       document.playbackRegionRefs.push_back (documentControllerInterface->createPlaybackRegion (
                           documentControllerRef, document.audioModificationRefs[0],
                           reinterpret_cast<ARA::ARAPlaybackRegionHostRef> (&sharedClipToken), &shared));
                   });
    ARA_TEST_EXPECT (document.playbackRegionRefs.size() == 2 && document.playbackRegionRefs[1] != nullptr,
                     "document.playbackRegionRefs.size() == 2 && document.playbackRegionRefs[1] != nullptr");
    sharedClipTarget = regionOf (document.playbackRegionRefs[1]);
    // Added before the checks below, so that the clip lets go of the processor even if one of them
    // fails.
    release.targets.push_back (sharedClipTarget);
    // The span is the smallest one that covers both clips, [Q, 2Q) and [3Q, 4Q), so it includes
    // the third quarter, which neither clip plays.
    ARA_TEST_EXPECT (persistentRange() == LoudnessARATarget::SourceRange (Q, 4 * Q), "shared clip widens its modification's span");
    ARA_TEST_EXPECT (clipTarget->getAudioFile().isFileClosed(), "first clip lets its own copy of the earlier result go");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget, regionSequenceTarget }),
                     "waitUntilARATargetsReady({ audioModificationTarget, regionSequenceTarget })");
    // The second clip was never committed itself. It counts as frozen because the modification it
    // shares is.
    ARA_TEST_EXPECT (clipTarget->isCommitted() && sharedClipTarget->isCommitted() && regionSequenceTarget->isCommitCurrent(),
                     "clips sharing the modification and their track stay frozen");

    // Preparing the clip must neither replace the settings it has from the frozen modification nor
    // leave a committed state in its parameter snapshot, which is what pending reports.
    sharedClipTarget->prepareRenderer (&processor, nullptr, rate);
    {
        const auto loudness = sharedClipTarget->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS);
        const auto range = sharedClipTarget->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE);
        const bool pending = sharedClipTarget->snapshotParameterStates().committed.isValid();
        std::ostringstream text;
        text << "prepared shared clip keeps its frozen settings: " << loudness << ", " << range << " (frozen with " << frozenLoudness << ", "
             << frozenRange << "), pending=" << pending;
        ARA_TEST_EXPECT (loudness == frozenLoudness && range == frozenRange && ! pending, text.str());
    }

    const auto firstClipRender = renderClip (clipTarget, F);
    const auto secondClipRender = renderClip (sharedClipTarget, F);
    // The first clip plays at 0 but takes its audio from Q, so the offsets into its render and
    // into the modification's render differ here. The second clip uses 3Q for both.
    expectRenderMatches (firstClipRender, 0, copyCommittedARARender (audioModificationTarget, channels, Q, Q), Q,
                         "first clip sharing the modification versus its render");
    expectRenderMatches (secondClipRender, 3 * Q, copyCommittedARARender (audioModificationTarget, channels, 3 * Q, Q), Q,
                         "second clip sharing the modification versus its render");
    expectPlaysRawSource (firstClipRender, 0, Q, Q, "first clip sharing the modification");
    expectPlaysRawSource (secondClipRender, 3 * Q, 3 * Q, Q, "second clip sharing the modification");
    expectShownInEditor (clipTarget, firstClipRender, "first clip sharing the modification");
    expectShownInEditor (sharedClipTarget, secondClipRender, "second clip sharing the modification");

    const auto trackBefore = renderTrack();
    commitARATargetWhenReady (processor, regionSequenceTarget);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
    const auto trackAfter = renderTrack();
    expectRenderMatches (trackAfter, 0, trackBefore, F, "track over clips sharing a modification frozen again versus its rebuild");

    // Stored, stopped and restored.
    LoudnessARATestArchive archive;
    const std::vector<ARA::ARAAudioSourceRef> storedSources { document.audioSourceRef };
    // The store names its objects by their live refs, while the restore further down names them by
    // persistent ID.
    const auto storeFilter = LoudnessARATestDocument::makeStoreFilter (storedSources, document.audioModificationRefs);
    ARA_TEST_EXPECT (document.store (archive, storeFilter), "document.store(archive, storeFilter)");
    // Stopping the first clip also ends the frozen state of the modification and, through it, of
    // the second clip, which isn't listed. The check after this makes sure nothing is still
    // frozen, so whatever is frozen after the restore came from the archive.
    stopARATargets (processor, { regionSequenceTarget, clipTarget });
    ARA_TEST_EXPECT (! audioModificationTarget->isCommitted() && ! clipTarget->isCommitted() && ! sharedClipTarget->isCommitted(),
                     "!audioModificationTarget->hasCommittedARAState() && !clipTarget->hasCommittedARAState() && "
                     "!sharedClipTarget->hasCommittedARAState()");
    const std::vector<ARA::ARAPersistentID> sourceIDs { "zel-ara-clip-span-source" };
    const std::vector<ARA::ARAPersistentID> modificationIDs { "zel-ara-clip-span-modification" };
    const auto restoreFilter = LoudnessARATestDocument::makeRestoreFilter (sourceIDs, modificationIDs);
    ARA_TEST_EXPECT (document.restore (archive, restoreFilter), "document.restore(archive, restoreFilter)");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget, regionSequenceTarget }),
                     "waitUntilARATargetsReady({ audioModificationTarget, regionSequenceTarget })");
    ARA_TEST_EXPECT (audioModificationTarget->isCommitted() && persistentRange() == LoudnessARATarget::SourceRange (Q, 4 * Q),
                     "reopened modification is frozen over both clips' span");
    ARA_TEST_EXPECT (clipTarget->isCommitted() && sharedClipTarget->isCommitted() && regionSequenceTarget->isCommitCurrent(),
                     "reopened clips and track are frozen");
    // The renders made before saving are the reference here, so a restore that is frozen over the
    // right span but sounds different still fails.
    expectRenderMatches (renderClip (clipTarget, F), 0, firstClipRender, F, "reopened first clip versus its render before saving");
    expectRenderMatches (renderClip (sharedClipTarget, F), 0, secondClipRender, F, "reopened second clip versus its render before saving");
    expectRenderMatches (renderTrack(), 0, trackAfter, F, "reopened track versus its render before saving");
    expectShownInEditor (clipTarget, firstClipRender, "reopened first clip");
    expectShownInEditor (sharedClipTarget, secondClipRender, "reopened second clip");

    runOnMessageThreadWithin ([&] { processor.unfreezeARATarget (clipTarget); }, "unfreeze the clip");
    // The clip still counts as committed after it is unfrozen, as its modification keeps its
    // render, so isShownFrozen is what tells a live clip from a frozen one. Neither this check nor
    // the next waits: the track has to be ready and current at once, which a rebuild would
    // prevent.
    ARA_TEST_EXPECT (clipTarget->isCommitted() && ! clipTarget->isShownFrozen() && ! clipTarget->isCommitCurrent(), "unfrozen clip is shown live");
    ARA_TEST_EXPECT (regionSequenceTarget->isReady() && regionSequenceTarget->isCommitCurrent(), "unfreezing the clip rebuilds nothing above it");
}
