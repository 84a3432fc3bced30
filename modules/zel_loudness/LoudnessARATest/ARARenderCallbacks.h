#pragma once

// The block callbacks the ARA suites hand to LoudnessARATest::renderARABlocks: each fills one block
// at one host position from a target, a clip, a track or a clip renderer, and keeps nothing once
// it returns. What a callback captures is the caller's and must outlive every render it does.
// The real-time ones render as a host's audio thread does: a target that is loading, failed or
// busy plays silence there.

#include "LoudnessARATest/LoudnessARATest.h"

class LoudnessARARegionSequence;

// The sum of the target's clips as the source level plays them (renderARATargetBlock).
LoudnessARATest::BlockRender renderTargetBlockCallback (LoudnessARATarget*& target, LoudnessAudioProcessor& processor);
// The whole track as the playback path renders it, over every clip that renderer holds.
LoudnessARATest::BlockRender renderTargetCallback (LoudnessARAPlaybackRenderer& renderer, LoudnessARARegionSequence& track,
                                                   LoudnessAudioProcessor& processor);
// One clip as the playback path renders it: its own result, its modification's or its source's.
LoudnessARATest::BlockRender renderRegionCallback (LoudnessARAPlaybackRenderer& renderer, LoudnessARAPlaybackRegion& region,
                                                   LoudnessAudioProcessor& processor);
// The clip renderer's real-time block.
LoudnessARATest::BlockRender playRendererCallback (LoudnessARATest::ARAClipRenderer& renderer);
// Two instances side by side: first renders the returned block; second the same host position
// into scratch, which goes into capture at the block's time (a silent block as zeros once capture
// holds sound; a capture still marked clear stays so).
LoudnessARATest::BlockRender playTwoRenderersCallback (LoudnessARATest::ARAClipRenderer& first,
                                                       LoudnessARATest::ARAClipRenderer& second,
                                                       juce::AudioBuffer<float>& scratch, int channelCount,
                                                       juce::AudioBuffer<float>& capture);

// The two-stage preview check of one block: rendered in the processor's real-time mode it must
// be exactly silent, rendered again offline it must equal reference within 1e-6. The context
// opens both failure texts. block, target, processor, position and reference are the caller's.
std::function<void (const std::string& context)> checkPreviewBlock (juce::AudioBuffer<float>& block, LoudnessARATarget*& target,
                                                                    LoudnessAudioProcessor& processor,
                                                                    const juce::AudioPlayHead::PositionInfo& position,
                                                                    const juce::AudioBuffer<float>& reference);

// What the threads of a side-by-side render of one target share: each counts itself ready, and
// none renders before the test lets them all go.
struct ARARenderStart
{
    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    LoudnessARATarget* target = nullptr;
};

// One render thread's body: 4096 samples or whatever output holds, from position on, through its
// own processor into its own output, once start lets it go. A start that does not come within the
// wait bound fails the thread's check (handed to the test by ARATestThread::finish).
std::function<void()> renderTargetBlockThread (ARARenderStart& start, LoudnessAudioProcessor& processor,
                                               juce::AudioBuffer<float>& output, juce::AudioPlayHead::PositionInfo position);
// Lets the threads of start go once count of them are ready; fails the test when they are not
// within the wait bound (the threads then give up by themselves).
void releaseARARenderThreads (ARARenderStart& start, int count);

// The live audition thread's body: while running holds (read before every pass), one 1024-sample
// block after another, looping over loopLength samples of the timeline, of what selector names:
// the clip's source (through the source level), its clip (through renderer) or, for anything
// else, its track; blocks counts each block rendered. The test changes selector while the thread
// plays, so it is read afresh for every block.
std::function<void()> liveAuditionThread (int channelCount, const std::atomic<bool>& running, int loopLength,
                                          LoudnessARATest::ARAClipDocument& clip, const std::atomic<LoudnessARATarget*>& selector,
                                          LoudnessARAPlaybackRenderer& renderer, LoudnessAudioProcessor& processor,
                                          std::atomic<int>& blocks);
