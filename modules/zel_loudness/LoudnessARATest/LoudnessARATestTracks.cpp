// The track tests of "ARA Audio Source": one target driven from several instances at once. A mono
// clip on a mono track beside a wider editor instance, two clips of one started source or track
// played together and apart, and a clip joining a started track part way.

#include "LoudnessARATest/ARATestExpect.h"
#include "LoudnessARATest/LoudnessARATest.h"

#include "LoudnessARATest/ARARenderCallbacks.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "engine/Loudness.h"

#include <cmath>
#include <mutex>
#include <sstream>

namespace
{
// The largest absolute sample of all channels within the first count samples. The count is cut to
// the buffer's length, and a buffer still marked as cleared, or an empty range, reads as 0, so
// silence fails the "plays" checks.
float peakOf (const juce::AudioBuffer<float>& buffer, int count)
{
    count = std::min (count, buffer.getNumSamples());
    return buffer.hasBeenCleared() || count <= 0 ? 0.0f : buffer.getMagnitude (0, count);
}

// An extra instance of a test, prepared at the clip's rate and released from the targets it
// touched before it goes, on every way out.
struct ExtraInstance
{
    // Sets only the rate and the block size; prepareToPlay is left to the test or the renderer
    // that uses the instance.
    explicit ExtraInstance (double sampleRate) { processor.setRateAndBufferSizeDetails (sampleRate, 1024); }
    // Runs before the members go, so the processor still exists while the targets let go of it.
    // The targets must exist too, which is why each test declares its clip before its extra
    // instances. Nothing may leave a destructor as an exception, hence the catch.
    ~ExtraInstance()
    {
        try
        {
            runOnMessageThreadWithin ([this]
                                      {
                                          for (auto* target : touched)
                                              target->releaseProcessor (&processor);
                                      },
                                      "release an instance");
        }
        catch (...)
        {
        }
    }

    LoudnessAudioProcessor processor { "ZELTest" };
    std::vector<LoudnessARATarget*> touched;
};

// The prepared stream a state plays through, or null before a load laid it out.
const void* processingContextOf (const LoudnessAudioFilePlaybackState* state)
{
    // The meter set of the source slot is the sign that a load has laid the stream out. The
    // address serves as an identity: two calls that return the same pointer saw the same context
    // in the same state.
    return state != nullptr && state->streamContext.getMeterSet (LoudnessStreamState::sourceSlot) != nullptr ? &state->streamContext
                                                                                                            : nullptr;
}

int processingChannelsOf (const LoudnessAudioFilePlaybackState* state)
{
    // No state reads as 0 channels, the same as a stream that holds none.
    return state != nullptr ? state->streamContext.getChannels() : 0;
}

// Mixes two renders that both start at sample 0. The result has the size of a: a shorter b adds to
// the front only, a longer one is cut, and b needs at least as many channels as a.
juce::AudioBuffer<float> sumOf (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    juce::AudioBuffer<float> sum (a.getNumChannels(), a.getNumSamples());
    sum.clear();
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
    {
        sum.addFrom (channel, 0, a, channel, 0, a.getNumSamples());
        sum.addFrom (channel, 0, b, channel, 0, std::min (a.getNumSamples(), b.getNumSamples()));
    }
    return sum;
}

// Adds a region of the clip's own audio modification to the document. Positions and length come in
// samples and are divided by the clip's rate, since ARA counts in seconds: 24000 samples at 48000
// Hz become 0.5.
ARA::ARAPlaybackRegionRef addSecondClip (LoudnessARATest::ARAClipDocument& clip, LoudnessARATestDocument::HostToken& token,
                                         const char* name, double modificationStart, double duration, double playbackStart)
{
    auto properties = LoudnessARATestDocument::makePlaybackRegionProperties (name, modificationStart / clip.sampleRate,
                                                                            duration / clip.sampleRate, playbackStart / clip.sampleRate);
    // The same region sequence as the clip puts both regions on one track, so one track target
    // covers them.
    properties.regionSequenceRef = clip.document.regionSequenceRef;
    auto& document = clip.document;
    ARA::ARAPlaybackRegionRef region = nullptr;
    document.edit ([&]
                   {
                       region = document.interfaceStruct->createPlaybackRegion (
                           document.documentControllerRef, document.audioModificationRef,
                           reinterpret_cast<ARA::ARAPlaybackRegionHostRef> (&token), &properties);
                       document.playbackRegionRefs.push_back (region);
                   });
    return region;
}
} // namespace

//==================================================================================================
void LoudnessARATest::runARAMonoTrackTest()
{
    // One run of this test at a time in the process; the other tests have their own mutexes and
    // are not held off.
    static std::mutex testMutex;
    const std::lock_guard<std::mutex> testLock (testMutex);

    // Two and eight channels in the editor against one on the track. Each layout opens its own
    // session, so nothing carries over from the first.
    for (const auto& editorLayout : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::create7point1() })
    {
        auto clip = openARATestSession ("Mono Track", "mono-track");
        if (! openARAClipDocument (clip, 4, 1024, true, true))
            return;
        ARA_TEST_EXPECT (clip.processor.getMainBusNumOutputChannels() == 1, "clip.processor.getMainBusNumOutputChannels() == 1");

        ExtraInstance editor (clip.sampleRate);
        editor.touched = { clip.targets[0], clip.targets[1], clip.targets[2], clip.audioModificationTarget };
        // The layout goes in before prepareToPlay, so that the instance is prepared for the
        // channel count it will have.
        setARAMainBusLayout (editor.processor, editorLayout);
        editor.processor.setRateAndBufferSizeDetails (clip.sampleRate, 1024);
        runOnMessageThreadWithin ([&] { editor.processor.prepareToPlay (clip.sampleRate, 1024); }, "prepare the editor instance");
        // The editor instance is bound back to its own engine on every way out.
        struct Unbind
        {
            LoudnessAudioProcessor& processor;
            // Declared after the editor instance and so destroyed before it: the binding is gone
            // by the time ~ExtraInstance releases the targets.
            ~Unbind()
            {
                try
                {
                    runOnMessageThreadWithin ([this] { processor.bindARATarget (nullptr); }, "unbind the editor instance");
                }
                catch (...)
                {
                }
            }
        } unbind { editor.processor };

        ARAClipRenderer renderer (clip);
        // True only if the processor let the task begin and the target then went idle within the
        // wait's bound. A refused task is not waited for.
        const auto runTask = [&] (LoudnessARATarget* target, ARATargetTask task)
        { return beginARATargetTaskWhenReady (editor.processor, target, task) && waitForARATargetTask (target); };
        const int n = clip.sampleCount;

        // Clip, track and source, in the positions of the clip's list.
        for (const int level : { 1, 2, 0 })
        {
            auto* target = clip.targets[level];
            const auto label = std::string (levelNames[level]) + " on a mono track beside an editor's "
                               + editorLayout.getDescription().toStdString() + " instance";
            runOnMessageThreadWithin ([&] { editor.processor.bindARATarget (target); }, "bind the editor instance");

            // Waits for the targets before each pass, so a render never catches a load that a
            // task, a freeze or a stop has set off. The render covers the padded length, while the
            // checks look at the first n samples.
            const auto renderTrack = [&]
            {
                ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.targets[0], clip.targets[1], clip.targets[2] }),
                                 "waitUntilARATargetsReady({ targets[0], targets[1], targets[2] })");
                if (clip.audioModificationTarget->hasPersistentResult())
                    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.audioModificationTarget }),
                                     "waitUntilARATargetsReady({ clip.audioModificationTarget })");
                return renderARABlocks (clip.layoutChannelCount, clip.paddedSampleCount, 1024, playRendererCallback (renderer));
            };

            // The reference for the level: the clip's input before anything is started. The peak
            // check keeps later comparisons from passing on silence alone.
            const auto r1 = renderTrack();
            ARA_TEST_EXPECT (peakOf (r1, n) > 0.001f,
                             label + " not started plays its input: peak=" + std::to_string (static_cast<double> (peakOf (r1, n))));
            // The optimize task is begun only after the analysis has started and ended.
            const bool started = runTask (target, ARA_TARGET_TASK_ANALYZE) && runTask (target, ARA_TARGET_TASK_OPTIMIZE);
            ARA_TEST_EXPECT (started, "started");
            const auto r2 = renderTrack();
            ARA_TEST_EXPECT (peakOf (r2, n) > 0.001f,
                             label + " started is not silent: peak=" + std::to_string (static_cast<double> (peakOf (r2, n))));
            // Sound alone is not enough: a started target that merely passed its input through
            // would pass the peak check, but would show a delta near 0 here.
            const auto delta = getRenderDelta (r2, 0, r1, n).peak;
            ARA_TEST_EXPECT (delta > 0.001f,
                             label + " started plays its processing: delta from input=" + std::to_string (static_cast<double> (delta)));
            ARA_TEST_EXPECT (runTask (target, ARA_TARGET_TASK_COMMIT), "runTask(target, ARA_TARGET_TASK_COMMIT)");
            const auto r3 = renderTrack();
            expectRenderMatches (r3, 0, r2, n, label + " frozen, against its live pass");
            // Unfreezing and stopping bring the target back to its unstarted state. The next level
            // relies on it, as its own first render has to be plain input again; the comparison of
            // r4 with r1 proves that.
            runOnMessageThreadWithin ([&] { editor.processor.unfreezeARATarget (target); }, "unfreeze the target");
            stopARATargets (editor.processor, { target });
            const auto r4 = renderTrack();
            expectRenderMatches (r4, 0, r1, n, label + " stopped, against its input");

            runOnMessageThreadWithin ([&] { editor.processor.bindARATarget (nullptr); }, "unbind the editor instance");
        }
    }
}

//==================================================================================================
void LoudnessARATest::runARAOverlapTest (bool trackLevel)
{
    // Shared by the Track and the Source variant, which therefore do not run at the same time.
    static std::mutex testMutex;
    const std::lock_guard<std::mutex> testLock (testMutex);

    const std::string level = trackLevel ? "Track" : "Source";
    auto clip = openARATestSession (trackLevel ? "Track Overlap" : "Source Overlap", trackLevel ? "track-overlap" : "source-overlap");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;

    LoudnessARATarget* target = trackLevel ? static_cast<LoudnessARATarget*> (clip.regionSequenceTarget) : clip.audioSourceTarget;
    const int n = clip.sampleCount;
    // Half the clip, rounded down to whole blocks of 1024. With n = 5000, 5000 / 2048 is 2, so
    // half is 2048 and the second clip gets the remaining 2952 samples.
    const int half = (n / 2048) * 1024;
    const int secondLength = n - half;
    LoudnessARATestDocument::HostToken secondToken;
    // The second clip reads the modification from half onwards but plays at time 0. Both clips
    // thus sound at once with different material from one source.
    const auto secondRegionRef = addSecondClip (clip, secondToken, "Source Overlap Second Region", half, secondLength, 0.0);
    ARA_TEST_EXPECT (secondRegionRef != nullptr, "secondRegionRef != nullptr");
    auto* secondRegion = dynamic_cast<LoudnessARAPlaybackRegion*> (ARA::PlugIn::fromRef (secondRegionRef));

    // The first instance plays the second clip, the next one both clips, and the last one nothing.
    // They are declared before the renderers, so they outlive them.
    ExtraInstance a (clip.sampleRate), b (clip.sampleRate), c (clip.sampleRate);
    c.touched = { target };
    // Its address stands for a renderer that does not exist, so the instance is known to the
    // target without any renderer playing it.
    int noRenderer = 0;
    runOnMessageThreadWithin ([&] { target->prepareRenderer (&c.processor, &noRenderer, clip.sampleRate); }, "prepare the idle instance");

    ARAClipRenderer r1 (clip);
    ARAClipRenderer r2 (clip, &a.processor, { secondRegionRef });
    ARAClipRenderer r3 (clip, &b.processor, { clip.document.playbackRegionRef, secondRegionRef });

    // The renderers exist before the start, and the wait ends before any stream is asked for, so
    // the context taken below comes from a finished load.
    startARATargetWhenReady (clip.processor, target);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");

    // The stream through which the second clip plays. A Track is asked for the instance's stream
    // without naming a region, a Source for the one that belongs to the region.
    const auto streamOfA = [&]
    {
        LoudnessAudioFilePlaybackState* state = nullptr;
        runOnMessageThreadWithin ([&]
                                  {
                                      state = trackLevel ? target->createPlaybackState (&a.processor, nullptr)
                                                         : target->getRendererPlaybackState (
                                                             &a.processor, static_cast<juce::ARAPlaybackRegion*> (secondRegion));
                                  },
                                  "the stream of an instance");
        return state;
    };
    const auto streamWithoutRenderer = [&] (LoudnessAudioProcessor& processor)
    {
        LoudnessAudioFilePlaybackState* state = nullptr;
        runOnMessageThreadWithin ([&] { state = target->createPlaybackState (&processor, nullptr); }, "the stream of an instance");
        return state;
    };
    // Taken before the first render, to be compared after it: playing must keep the context, not
    // lay out a new one.
    const auto* ctx0 = processingContextOf (streamOfA());
    ARA_TEST_EXPECT (processingChannelsOf (streamWithoutRenderer (c.processor)) == 0,
                     "a stream no renderer plays holds no processing channels for a started " + level);

    const auto render = [&] (ARAClipRenderer& renderer)
    { return renderARABlocks (clip.layoutChannelCount, clip.paddedSampleCount, 1024, playRendererCallback (renderer)); };
    // Plays both renderers in step, block by block, in one pass. The first clip's output is
    // returned and the second's is left in the argument, which is sized and cleared first so that
    // samples nobody writes are silent.
    const auto sideBySide = [&] (juce::AudioBuffer<float>& second)
    {
        juce::AudioBuffer<float> scratch;
        second.setSize (clip.layoutChannelCount, clip.paddedSampleCount);
        second.clear();
        return renderARABlocks (clip.layoutChannelCount, clip.paddedSampleCount, 1024,
                                playTwoRenderersCallback (r1, r2, scratch, clip.layoutChannelCount, second));
    };

    // Each clip on its own is the reference for every combined pass that follows. The second one
    // is only looked at over its own, shorter length.
    const auto rA = render (r1);
    const auto rB = render (r2);
    ARA_TEST_EXPECT (! rA.hasBeenCleared() && peakOf (rA, n) > 0.001f && ! rB.hasBeenCleared() && peakOf (rB, secondLength) > 0.001f,
                     "each clip of the started " + level + " plays alone");
    // The null check matters: without it, two streams that were never laid out would compare as
    // equal.
    ARA_TEST_EXPECT (ctx0 != nullptr && processingContextOf (streamOfA()) == ctx0,
                     "a stream of a started " + level + " plays with the processing context its load laid out");

    std::ostringstream report;
    // Notes a deviation instead of failing at once, so one run names every pair that differs.
    // Either limit is enough for an entry, and an empty report means all pairs matched. The live
    // and the frozen checks write to the same report.
    const auto collect = [&] (const juce::AudioBuffer<float>& x, const juce::AudioBuffer<float>& y, int count, const char* label)
    {
        const auto delta = getRenderDelta (x, 0, y, count);
        if (delta.peak > renderPeakLimit || delta.rms > static_cast<double> (renderRmsLimit))
            report << label << " (peakDelta=" << delta.peak << ", rmsDelta=" << delta.rms << "); ";
    };
    // Holds the sum of the shares to a fixed peak limit of 1.0e-5; the rms value is only reported.
    const auto sharesCheck = [&] (const juce::AudioBuffer<float>& whole, const juce::AudioBuffer<float>& sum, const char* label)
    {
        const auto delta = getRenderDelta (whole, 0, sum, n);
        std::ostringstream text;
        text << "the clips' shares of a " << label << " Track's result sum to it: peakDelta=" << delta.peak << "/" << 1.0e-5f
             << ", rmsDelta=" << delta.rms;
        ARA_TEST_EXPECT (delta.peak <= 1.0e-5f, text.str());
    };

    // Both clips start at time 0, so their renders can be added sample by sample.
    const auto sum = sumOf (rA, rB);
    juce::AudioBuffer<float> rBBeside;
    const auto rABeside = sideBySide (rBBeside);
    const auto rBoth = render (r3);
    collect (rABeside, rA, n, "first clip played by its instance beside the second's");
    collect (rBBeside, rB, secondLength, "second clip played by its instance beside the first's");
    collect (rBoth, sum, n, "both clips played by one instance");
    ARA_TEST_EXPECT (report.str().empty(), "clips of one started " + level + " play together as each plays alone, except: " + report.str());

    if (trackLevel)
    {
        // Were each clip to play the whole Track result, this delta would be near 0 and two
        // instances together would play the result twice. A delta above 0.01 shows that the second
        // clip leaves out the first clip's part.
        const auto d = getRenderDelta (rB, 0, rBoth, secondLength).peak;
        ARA_TEST_EXPECT (d > 0.01f, "a clip overlapping another on a started Track plays its own share of the Track's result: delta from the whole="
                                        + std::to_string (static_cast<double> (d)));
        sharesCheck (rBoth, sum, "started");
    }

    // From here on the same renderers play the frozen result, so the live renders above can be
    // held against it.
    commitARATargetWhenReady (clip.processor, target);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");
    juce::AudioBuffer<float> rB2;
    const auto rA2 = sideBySide (rB2);
    const auto rBoth2 = render (r3);
    const auto sum2 = sumOf (rA2, rB2);
    collect (rBoth2, sum2, n, "both clips played by one instance");
    collect (rA2, rA, n, "first clip against its live pass");
    if (trackLevel)
    {
        collect (rB2, rB, secondLength, "second clip against its live pass");
        sharesCheck (rBoth2, sum2, "frozen");
        // Created after the freeze, so it has no live pass behind it. If it matches, the clip's
        // share comes from the frozen result and not from something the instance kept from playing
        // live.
        ExtraInstance d (clip.sampleRate);
        d.touched = { target };
        {
            // Scoped so that the renderer is gone before the instance is asked for a stream
            // without one.
            ARAClipRenderer r4 (clip, &d.processor, { secondRegionRef });
            const auto rB3 = render (r4);
            collect (rB3, rB2, secondLength, "second clip played by an instance that never played it live");
        }
        ARA_TEST_EXPECT (processingContextOf (streamWithoutRenderer (d.processor)) == nullptr,
                         "a stream of a frozen Track lays out no processing context");
        // The counterpart to the check above: this instance's stream was loaded while the Track
        // was live, and it still has its context.
        ARA_TEST_EXPECT (processingContextOf (streamWithoutRenderer (a.processor)) != nullptr,
                         "a stream of a started Track lays out its processing context");
    }
    ARA_TEST_EXPECT (report.str().empty(),
                     "clips of one frozen " + level + " play together as each plays alone, and as they played live, except: " + report.str());
}

//==================================================================================================
void LoudnessARATest::runARAJoinedTrackTest()
{
    static std::mutex testMutex;
    const std::lock_guard<std::mutex> testLock (testMutex);

    auto clip = openARATestSession ("Track Join", "track-join");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    LoudnessARATarget* target = clip.regionSequenceTarget;
    const int n = clip.sampleCount;
    // On a block boundary near the middle, reached as in the overlap test: n = 5000 gives 2048.
    const int joinStart = (n / 2048) * 1024;
    LoudnessARATestDocument::HostToken secondToken;
    // Plays the start of the modification from joinStart on. Its length n - joinStart makes it end
    // with the first clip, at sample n.
    const auto secondRegionRef = addSecondClip (clip, secondToken, "Track Join Second Region", 0.0, n - joinStart, joinStart);
    ARA_TEST_EXPECT (secondRegionRef != nullptr, "secondRegionRef != nullptr");

    ExtraInstance e (clip.sampleRate);
    e.touched = { target };
    ARAClipRenderer r1 (clip);
    ARAClipRenderer r2 (clip, &e.processor, { secondRegionRef });
    // One pass of both clips in step, used three times: before the start, live and frozen. Returns
    // the first clip and leaves the second in the argument.
    const auto pass = [&] (juce::AudioBuffer<float>& second)
    {
        juce::AudioBuffer<float> scratch;
        second.setSize (clip.layoutChannelCount, clip.paddedSampleCount);
        second.clear();
        return renderARABlocks (clip.layoutChannelCount, clip.paddedSampleCount, 1024,
                                playTwoRenderersCallback (r1, r2, scratch, clip.layoutChannelCount, second));
    };

    juce::AudioBuffer<float> in0, y1, y2;
    // Only the second clip's unprocessed samples are kept; the scan divides by them to get the
    // gain.
    pass (in0);
    startARATargetWhenReady (clip.processor, target);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");
    const auto x1 = pass (y1);
    commitARATargetWhenReady (clip.processor, target);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");
    const auto x2 = pass (y2);
    // The first clip must not change when the second one joins, so its live pass has to match the
    // frozen one over the whole length.
    expectRenderMatches (x1, 0, x2, n, "first clip of a started Track as another joins part way, against its frozen share");

    // What a scan found: the gain in dB at the first usable sample, the largest change between
    // neighbouring samples, and how many samples were usable.
    struct Scan
    {
        float start = 0.0f;
        float step = 0.0f;
        int count = 0;
    };
    // Follows the gain of the second clip on channel 0, sample by sample, from the join to the end
    // of the clip.
    const auto scan = [&] (const juce::AudioBuffer<float>& y)
    {
        Scan result;
        float previous = 0.0f;
        int previousIndex = 0;
        for (int j = joinStart; j < n; ++j)
        {
            const auto input = in0.getSample (0, j);
            const auto output = y.getSample (0, j);
            // Very quiet input would make the ratio jumpy. A product of 0 or less means a silent
            // output or opposite signs, for which the logarithm has no usable value.
            if (std::abs (input) < 0.01f || input * output <= 0.0f)
                continue;
            // The gain in dB: an input of 0.1 and an output of 0.05 give about -6.02.
            const auto g = 20.0f * std::log10 (output / input);
            // Only direct neighbours are compared. If samples 10, 11 and 15 are usable, 11 is held
            // against 10, but 15 against nothing, since a steady ramp across the gap would look
            // like a step.
            if (result.count == 0)
                result.start = g;
            else if (j == previousIndex + 1)
                result.step = std::max (result.step, std::abs (g - previous));
            previous = g;
            previousIndex = j;
            ++result.count;
        }
        return result;
    };
    const auto live = scan (y1);
    const auto frozen = scan (y2);
    std::ostringstream text;
    text << "a clip joining a started Track part way ramps from where it starts without a step: live starts at " << live.start
         << " dB with a largest step of " << live.step << " dB over " << live.count << " samples, frozen at " << frozen.start
         << " dB with " << frozen.step << " dB";
    // A scan without usable samples has a step of 0 and would pass, hence the demand for more than
    // 1024 live ones. The limit of 0.05 dB allows a change of about 0.6 % from one sample to the
    // next; where the ramp starts is reported, not judged.
    ARA_TEST_EXPECT (live.count > 1024 && live.step <= 0.05f && frozen.step <= 0.05f, text.str());
}
