// The "ARA Audio Source" tests of what the host changes under a source or a clip: a clip that
// starts before its source, an editor at another rate, a source whose format changes, a clip over
// a span between samples; and the host readers of a source while the host withdraws and grants
// its samples access. Each holds a mutex of its own for its whole run.

#include "LoudnessARATest/ARATestExpect.h"
#include "LoudnessARATest/LoudnessARATest.h"

#include "LoudnessARATest/ARATestFaults.h"

#include "ara/ARAHostSourceReader.h"
#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "audiofile/LoudnessAudioFile.h"
#include "engine/Loudness.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <sstream>
#include <time.h>

namespace
{
// Takes the largest absolute sample of the range across the buffer's channels. The range is
// clamped to the buffer's end, and a cleared buffer or an empty range counts as silence with 0.0f,
// so a caller may ask for more samples than a short render holds.
float peakOf (const juce::AudioBuffer<float>& buffer, int start, int count)
{
    // A range past the end turns negative here: start 200 in a buffer of 150 samples gives -50,
    // which the next line answers with 0.0f instead of reading outside the buffer.
    count = std::min (count, buffer.getNumSamples() - start);
    return buffer.hasBeenCleared() || count <= 0 ? 0.0f : buffer.getMagnitude (start, count);
}

// Moves the clip to the times given in samples of the clip's rate.
void updateClip (LoudnessARATest::ARAClipDocument& clip, double modificationStart, double modificationDuration,
                 double playbackStart, double playbackDuration)
{
    // Kept in a local because c_str() points into it, and the text has to stay alive until the
    // edit below has returned.
    const auto name = clip.name + " Playback Region";
    // ARA properties carry times in seconds, so sample positions are divided by the clip's rate:
    // -512 samples at 48000 Hz become about -0.0107 s. Fractions of a sample pass through
    // unrounded, which the off-grid test relies on.
    auto properties = LoudnessARATestDocument::makePlaybackRegionProperties (name.c_str(), modificationStart / clip.sampleRate,
                                                                            modificationDuration / clip.sampleRate,
                                                                            playbackStart / clip.sampleRate);
    // The helper above is given only the modification's duration, so the length on the timeline is
    // set apart from it.
    properties.durationInPlaybackTime = playbackDuration / clip.sampleRate;
    // The update hands over a whole set of properties, so the clip names its track again even
    // though only its times change.
    properties.regionSequenceRef = clip.document.regionSequenceRef;
    auto& document = clip.document;
    document.edit ([&]
                   {
                       // ARA accepts changes to its model graph only inside an edit cycle, which
                       // is why the call is passed to document.edit() instead of being made
                       // directly.
                       document.interfaceStruct->updatePlaybackRegionProperties (document.documentControllerRef,
                                                                                 document.playbackRegionRef, &properties);
                   });
}

// The whole pause, also when a signal cuts the sleep short.
void sleepOneMillisecond()
{
    // 1000000 ns are one millisecond. nanosleep writes the unslept time back into the same struct
    // when a signal interrupts it, so each repeat sleeps only the rest. A failure other than EINTR
    // ends the loop.
    timespec remaining { 0, 1000000 };
    while (nanosleep (&remaining, &remaining) != 0 && errno == EINTR)
    {
    }
}
} // namespace

//==================================================================================================
void LoudnessARATest::runARASourceClipStartTest()
{
    static std::mutex testMutex;
    const std::lock_guard<std::mutex> testLock (testMutex);
    auto clip = openARATestSession ("Source Clip Start", "source-clip-start");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;

    constexpr int leadingSampleCount = 512;
    // With the clip moved 512 samples ahead of its source and its length kept, the last 512 source
    // samples fall outside it. A clip of 48000 samples then plays 47488 of them.
    const int playedSampleCount = clip.sampleCount - leadingSampleCount;
    auto* audioSourceTarget = clip.audioSourceTarget;
    auto* playbackRegionTarget = clip.playbackRegionTarget;

    // The same level is rendered before and after Start, with the clip still starting together
    // with its source. The two must differ by more than the tolerance, because otherwise the later
    // match with startedRender would also hold for audio the level never processed.
    const auto sourceRender = renderARAClipTarget (clip, audioSourceTarget);
    startARATargetWhenReady (clip.processor, audioSourceTarget);
    const auto startedRender = renderARAClipTarget (clip, audioSourceTarget);
    expectRenderDiffers (startedRender, 0, sourceRender, playedSampleCount, "started AudioSource versus source audio", 0.01f);

    // A host that drops the negative start moves nothing: the clip's start check fails.
    const double requestedStart = ARATestFaults::isActive (ARATestFaults::NONNEGATIVE_REGION_START) ? 0.0 : -leadingSampleCount;
    // The clip stays at timeline sample 0 and keeps its length, but its modification start becomes
    // -512, so source sample 0 is heard at timeline sample 512.
    updateClip (clip, requestedStart, clip.sampleCount, 0.0, clip.sampleCount);
    // Confirms that the negative start reached the region unclamped before any audio is judged by
    // it.
    ARA_TEST_EXPECT (playbackRegionTarget->getStartInAudioModificationSamples() == -leadingSampleCount,
                     "playbackRegionTarget->getStartInAudioModificationSamples() == -leadingSampleCount");

    // Renders the moved clip and checks it in two parts. The first 512 samples must be exactly
    // zero, not merely quiet, and the samples from 512 on must match the reference from its index
    // 0, since both positions hold the first source sample.
    const auto levelCheck = [&] (const juce::AudioBuffer<float>& reference, const std::string& label)
    {
        const auto render = renderARAClipTarget (clip, audioSourceTarget);
        const auto peak = peakOf (render, 0, leadingSampleCount);
        ARA_TEST_EXPECT (peak == 0.0f, label + " is silent until its source starts: peak=" + std::to_string (static_cast<double> (peak)));
        expectRenderMatches (render, leadingSampleCount, reference, playedSampleCount,
                             label + " versus the level under a clip starting with its source");
    };
    levelCheck (startedRender, "started AudioSource under a clip starting before it");

    // Committing turns the live level into a frozen one. The wait that follows has to end before
    // the committed audio is copied as a reference.
    commitARATargetWhenReady (clip.processor, audioSourceTarget);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    // The frozen case is held against the committed audio itself, not against the live render.
    // Copying from sample 0 lines it up with the reference index that levelCheck uses.
    const auto frozenRender = copyCommittedARARender (audioSourceTarget, clip.layoutChannelCount, 0, playedSampleCount);
    levelCheck (frozenRender, "frozen AudioSource under a clip starting before it");
}

//==================================================================================================
void LoudnessARATest::runARAHostReaderAccessTest()
{
    static std::mutex testMutex;
    const std::lock_guard<std::mutex> testLock (testMutex);
    auto clip = openARATestSession ("Host Readers", "host-readers");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;

    // Both atomics are shared by the four reader threads and the test's thread. The withdrawal
    // count below can be a plain int because the test's thread alone touches it.
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    int liveReadersAfterWithdrawal = 0;
    auto& audioSourceHost = clip.audioSourceHost;
    auto* source = clip.audioSourceTarget;
    const int channelCount = clip.layoutChannelCount;

    {
        // Set before the threads are joined, also when a check below ends the test.
        struct Stop
        {
            std::atomic<bool>& stop;
            ~Stop() { stop.store (true); }
        };
        std::vector<std::unique_ptr<ARATestThread>> readers;
        // Declared after the readers on purpose: locals are destroyed in reverse order, so the
        // flag is set before the vector lets go of its threads. The other way round, threads still
        // looping on an unset flag would be torn down first.
        const Stop stopOnExit { stop };
        for (int thread = 0; thread < 4; ++thread)
            readers.push_back (std::make_unique<ARATestThread> (
                [&]
                {
                    // Each thread reads into a buffer of its own, so the source and its host side
                    // are what the threads contend for.
                    juce::AudioBuffer<float> buffer (channelCount, 1024);
                    while (! stop.load())
                    {
                        // A new reader is built for each pass, so creating and destroying readers
                        // overlaps the access changes as well as reading does.
                        ARAHostSourceReader reader (*source);
                        // A read refused while access is withdrawn is expected here. It is left
                        // uncounted and the thread tries again.
                        if (reader.read (&buffer, 0, 1024, 0, true, true))
                            reads.fetch_add (1);
                    }
                }));

        for (int round = 0; round < 50; ++round)
        {
            // Access is withdrawn before the host side is marked as withdrawn. With the order
            // reversed, a read still finishing inside the withdrawal would meet the mark although
            // the host had not yet completed taking access away.
            clip.document.setSamplesAccess (false);
            audioSourceHost.accessWithdrawn.store (true);
            // Sampled as soon as the withdrawal has returned, when no host reader may be alive.
            // Adding up the rounds means that one leftover reader in any of the 50 fails the test.
            liveReadersAfterWithdrawal += audioSourceHost.liveReaderCount.load();
            sleepOneMillisecond();
            // The mark is taken down before access returns, so a read let in by the new grant does
            // not run into it.
            audioSourceHost.accessWithdrawn.store (false);
            clip.document.setSamplesAccess (true);
            sleepOneMillisecond();
        }
        stop.store (true);
        // The readers are finished before the counters are put into the message, so the totals no
        // longer move between the text and the check.
        for (auto& reader : readers)
            reader->finish();
    }

    std::ostringstream message;
    message << "host readers across threads: reads=" << reads.load() << ", liveReadersAfterWithdrawal=" << liveReadersAfterWithdrawal
            << ", callsWithoutAccess=" << audioSourceHost.callsWithoutAccess.load();
    // The demand for at least one successful read keeps the test from passing when every read was
    // refused and nothing was exercised.
    ARA_TEST_EXPECT (liveReadersAfterWithdrawal == 0 && reads.load() > 0 && audioSourceHost.callsWithoutAccess.load() == 0, message.str());
}

//==================================================================================================
void LoudnessARATest::runARASourceRateTest()
{
    static std::mutex testMutex;
    const std::lock_guard<std::mutex> testLock (testMutex);
    auto clip = openARATestSession ("Source Rate", "source-rate");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;

    auto* audioSourceTarget = clip.audioSourceTarget;
    auto& processor = clip.processor;
    // Picks a rate that is sure to differ from the clip's: 44100 gives 48000, and any other rate,
    // such as 48000 or 96000, gives 44100.
    const double editorRate = clip.sampleRate == 44100.0 ? 48000.0 : 44100.0;
    // The instance goes back to its own engine at the clip's rate on every way out.
    struct Unbind
    {
        ARAClipDocument& clip;
        // The object is declared after the clip it refers to, so this runs while the clip still
        // exists, both on a normal return and when a check throws.
        ~Unbind()
        {
            // A destructor is noexcept by default and this one may run while another exception
            // unwinds, so an exception leaving it would end the whole process. A failed cleanup is
            // dropped instead.
            try
            {
                runOnMessageThreadWithin ([this]
                                          {
                                              clip.processor.bindARATarget (nullptr);
                                              clip.processor.prepareToPlay (clip.sampleRate, 1024);
                                          },
                                          "unbind the editor instance");
            }
            catch (...)
            {
            }
        }
    } unbind { clip };

    runOnMessageThreadWithin ([&]
                              {
                                  // The instance is bound first and then prepared at the foreign
                                  // rate, so the Start below runs under an editor whose rate is
                                  // not the source's.
                                  processor.bindARATarget (audioSourceTarget);
                                  processor.prepareToPlay (editorRate, 1024);
                              },
                              "bind the editor instance");
    startARATargetWhenReady (processor, audioSourceTarget);

    // Called once for the live state and once for the frozen state, since each could take its rate
    // from the wrong side.
    const auto rateCheck = [&] (const std::string& label)
    {
        const auto engineRate = audioSourceTarget->getLoudness().getSampleRate();
        std::ostringstream text;
        text << label << " analyzes the Source at its samples' rate: engine=" << engineRate << " (source " << clip.sampleRate << ", host "
             << editorRate << ")";
        // The clip's rate is narrowed to float so that both sides have the same precision. Whole
        // rates such as 44100 and 48000 are exact in a float, so comparing with == is sound.
        ARA_TEST_EXPECT (static_cast<float> (clip.sampleRate) == engineRate, text.str());
    };
    const auto playbackCheck = [&] (const std::string& label)
    {
        // Compares addresses, not contents: the instance's default playback state must not point
        // at the source's audio file object.
        ARA_TEST_EXPECT (processor.getPlaybackStateDefault().getFile() != &audioSourceTarget->getAudioFile(),
                         label + " leaves the instance's own file playback alone");
    };

    rateCheck ("started Source");
    playbackCheck ("started Source");
    commitARATargetWhenReady (processor, audioSourceTarget);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    rateCheck ("frozen Source");
    playbackCheck ("frozen Source");

    LoudnessARATestArchive archive;
    ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
    // The document is reopened while the editor is still bound, so restoring the frozen source
    // meets an instance that already has a target.
    ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    playbackCheck ("reopened frozen Source");

    // The same archive is opened a second time with the attachment cleared, which covers a restore
    // where the instance has no target to go by.
    runOnMessageThreadWithin ([&] { processor.clearARATargetAttached(); }, "clear the attached target");
    ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    playbackCheck ("frozen Source reopened with no target attached");
}

//==================================================================================================
void LoudnessARATest::runARASourceFormatChangeTest()
{
    static std::mutex testMutex;
    const std::lock_guard<std::mutex> testLock (testMutex);
    auto clip = openARATestSession ("Source Format Change", "source-format-change");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;

    auto* audioSourceTarget = clip.audioSourceTarget;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    auto& audioSourceHost = clip.audioSourceHost;
    startARATargetWhenReady (clip.processor, audioSourceTarget);
    startARATargetWhenReady (clip.processor, playbackRegionTarget);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget, playbackRegionTarget }),
                     "waitUntilARATargetsReady({ audioSourceTarget, playbackRegionTarget })");
    // Records the starting point: both files are loaded and stereo, so the mono source and the
    // closed clip found at the end must come from the format change.
    ARA_TEST_EXPECT (audioSourceTarget->getAudioFile().isFileLoaded() && audioSourceTarget->getAudioFile().numChannels == 2,
                     "audioSourceTarget->getAudioFile()->isFileLoaded() && audioSourceTarget->getAudioFile()->getChannelCount() == 2");
    ARA_TEST_EXPECT (playbackRegionTarget->getAudioFile().isFileLoaded() && playbackRegionTarget->getAudioFile().numChannels == 2,
                     "playbackRegionTarget->getAudioFile()->isFileLoaded() && playbackRegionTarget->getAudioFile()->getChannelCount() == 2");

    // Access is withdrawn before the host swaps its file and returns only after the new properties
    // are announced. A read in between would get samples that disagree with the layout the source
    // still has.
    clip.document.setSamplesAccess (false);
    // The path is relative to the working directory, so the test has to run from the folder that
    // contains "test".
    const auto monoFile = juce::File::getCurrentWorkingDirectory().getChildFile ("test/Brelmar Drums 01 130.wav");
    ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, monoFile),
                     "audioSourceHost.open(m_formatManager, File::getCurrentWorkingDirectory().getChildFile(\"test/Brelmar Drums 01 130.wav\"))");
    // The new file must differ in channels and in length, as the final check looks for both
    // changes.
    ARA_TEST_EXPECT (audioSourceHost.channelCount == 1 && audioSourceHost.sampleCount != clip.sampleCount,
                     "audioSourceHost.channelCount == 1 && audioSourceHost.sampleCount != clip.sampleCount");

    const auto sourceName = clip.name + " Source";
    // Built from the host side after it opened the new file, but with the same persistent ID, so
    // this is an update of the existing source and not a new one.
    auto properties = LoudnessARATestDocument::makeAudioSourceProperties (sourceName.c_str(),
                                                                          clip.sourcePersistentID.c_str(), audioSourceHost);
    // A host that announces the old layout leaves the source stereo.
    properties.channelCount = ARATestFaults::isActive (ARATestFaults::STALE_FORMAT_UPDATE) ? 2 : audioSourceHost.channelCount;
    auto& document = clip.document;
    document.edit ([&]
                   {
                       document.interfaceStruct->updateAudioSourceProperties (document.documentControllerRef, document.audioSourceRef,
                                                                             &properties);
                   });
    clip.document.setSamplesAccess (true);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget, playbackRegionTarget }),
                     "waitUntilARATargetsReady({ audioSourceTarget, playbackRegionTarget })");

    auto& sourceFile = audioSourceTarget->getAudioFile();
    auto& clipFile = playbackRegionTarget->getAudioFile();
    // The source has to come back ready with the new layout and length, yet no longer started, as
    // its earlier analysis belonged to other audio.
    const bool sourceOk = audioSourceTarget->isReady() && sourceFile.numChannels == 1
                          && sourceFile.lengthInSamples == audioSourceHost.sampleCount && ! audioSourceTarget->isARATargetStarted();
    // The clip is expected to end differently from its source: its own file is closed and it is
    // stopped.
    const bool clipOk = clipFile.isFileClosed() && ! playbackRegionTarget->isARATargetStarted();
    std::ostringstream text;
    // Both results go through one check, so the text lists each value behind them to show which
    // part failed.
    text << "after the format change: source ready=" << audioSourceTarget->isReady() << " channels=" << sourceFile.numChannels
         << " samples=" << sourceFile.lengthInSamples << " (host " << audioSourceHost.sampleCount
         << ") started=" << audioSourceTarget->isARATargetStarted() << ", clip loaded=" << clipFile.isFileLoaded()
         << " closed=" << clipFile.isFileClosed() << " channels=" << clipFile.numChannels
         << " started=" << playbackRegionTarget->isARATargetStarted();
    ARA_TEST_EXPECT (sourceOk && clipOk, text.str());
}

//==================================================================================================
void LoudnessARATest::runARAOffGridClipTest()
{
    static std::mutex testMutex;
    const std::lock_guard<std::mutex> testLock (testMutex);
    auto clip = openARATestSession ("Off Grid Clip", "off-grid-clip");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;

    constexpr int timelineStart = 1024;
    // The span runs from 2048.3 to 10240.7 in the source and from 1024 to 9216.4 on the timeline.
    // Rounded to the nearest sample, that is 2048 to 10241, or 8193 samples, against 1024 to 9216,
    // or 8192 samples.
    updateClip (clip, 2048.3, 8192.4, timelineStart, 8192.4);

    auto* playbackRegionTarget = clip.playbackRegionTarget;
    const auto sourceStart = playbackRegionTarget->getStartInAudioModificationSamples();
    const auto sourceSampleLength = playbackRegionTarget->getEndInAudioModificationSamples() - sourceStart;
    // Goes through the JUCE base class to get the clip's place on the timeline in samples at the
    // clip's rate.
    const auto playbackRange = static_cast<juce::ARAPlaybackRegion*> (playbackRegionTarget)->getSampleRange (clip.sampleRate);
    const auto playedSampleCount = static_cast<int> (playbackRange.getLength());
    ARA_TEST_EXPECT (playbackRange.getStart() == timelineStart, "playbackRange.getStart() == timelineStart");
    // Makes sure that the chosen fractions really produce the one-sample disagreement. Without it
    // the comparisons below would only cover an ordinary clip.
    ARA_TEST_EXPECT (sourceSampleLength == playedSampleCount + 1, "sourceSampleLength == playedSampleCount + 1");

    // Sized by the timeline's count, so the extra sample at the end of the source span takes no
    // part in the comparison.
    juce::AudioBuffer<float> sourceSamples (clip.layoutChannelCount, playedSampleCount);
    bool sourceRead = false;
    {
        // The reference is read straight from the host's reader, so the mutex that guards that
        // reader is held for the call.
        const std::lock_guard<std::mutex> lock (clip.audioSourceHost.readMutex);
        sourceRead = clip.audioSourceHost.reader->read (&sourceSamples, 0, playedSampleCount, sourceStart, true, true);
    }
    ARA_TEST_EXPECT (sourceRead, "sourceRead");

    const auto render = renderARAClipTarget (clip, clip.audioSourceTarget);
    const auto levelDelta = getRenderDelta (render, timelineStart, sourceSamples, playedSampleCount).peak;
    // A level that is not started must pass the source through bit for bit. A shift by one sample,
    // or a stretch of 8193 samples into 8192, would show up as a delta above zero.
    ARA_TEST_EXPECT (levelDelta == 0.0f, "level not started under a clip over a span between samples versus source audio: peakDelta="
                                             + std::to_string (static_cast<double> (levelDelta)));

    // Starting the track makes it compose its input from its clips, a second path on which the two
    // lengths meet.
    startARATargetWhenReady (clip.processor, clip.regionSequenceTarget);
    juce::AudioBuffer<float> trackInput (clip.layoutChannelCount, playedSampleCount);
    ARA_TEST_EXPECT (clip.regionSequenceTarget->getAudioFile().readIntoBuffer (trackInput, 0, playedSampleCount),
                     "regionSequenceTarget->getAudioFile()->readARASourceSamples(trackInput, 0, playedSampleCount)");
    // Both buffers are compared from index 0: the track's input is read from its own first sample,
    // which is expected to be the clip's first sample and not timeline sample 0.
    const auto trackDelta = getRenderDelta (trackInput, 0, sourceSamples, playedSampleCount).peak;
    ARA_TEST_EXPECT (trackDelta == 0.0f, "track input composed from a clip over a span between samples versus source audio: peakDelta="
                                             + std::to_string (static_cast<double> (trackDelta)));
}
