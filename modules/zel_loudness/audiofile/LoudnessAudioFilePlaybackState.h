#pragma once

// One listener's view of a LoudnessAudioFile: a read position with a pending seek, a fade, the
// map from the file's channels to an output layout, a sample-rate converter while the file's
// rate differs from the output rate, and the scratch buffers of the render. The processor plays
// its default state from its block entry; ARA renderers, the export and tests make their own.
// Several states can play the same file at once. The state itself is the positionable source the
// converter reads from: its blocks are the file's samples at the file's rate, rendered by
// LoudnessAudioFile::renderStream.
//
// The render operations are the file's (LoudnessAudioFile::renderPlayback and the playback
// operations beside it); this class holds what they keep between blocks, and the small steps
// they are made of.
//
// Thread contract:
// - prepare, detach and the converter's creation run off the audio thread while the owner's
//   render lock is held; the render reads and writes everything here on the audio thread (or an
//   offline render's thread).
// - Written by other threads while a block renders: pendingSeek (an atomic exchange), a seek's
//   or start's request (one atomic word the render takes before it reads what it sets), the fade
//   (under its machine's mutex, which the render only tries), ownerPlaying and streamEnd
//   (atomics); engineSyncRequested is set under the ARA target's mutex. streamContext is guarded
//   as an engine stream is (its mutex, LoudnessStreamContext).
// - Once prepared for a block size, rendering blocks of at most that size allocates nothing here;
//   a jump (a seek, a loop, the first block) also restarts the engine stream, in the storage the
//   engine's preparation sized, or leaves it for a later block while the stream is busy.

#include "audiofile/LoudnessAudioFileParts.h"
#include "audiofile/PluginAudioFilePlaybackState.h"
#include "audiofile/ResamplingPositionableAudioSource.h"
#include "engine/LoudnessStreamContext.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class LoudnessAudioFile;

class LoudnessAudioFilePlaybackState : public PluginAudioFilePlaybackState,
                                       public juce::PositionableAudioSource
{
public:
    // owner's sample rate, block size and non-realtime flag (set while the state plays) are read
    // and written here.
    explicit LoudnessAudioFilePlaybackState (juce::AudioProcessor& owner);

    // Destroys the converter and the buffers; neither stops playback nor tells anyone.
    ~LoudnessAudioFilePlaybackState() override;

    //==============================================================================================
    // juce::PositionableAudioSource, at the file's rate

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}

    // The file's renderStream for this state; silence without a bound file.
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Drops what the output FIFO holds and moves the read position (clamped to 0..2^31 - 1).
    void setNextReadPosition (juce::int64 position) override;

    // The read position less what the output FIFO still holds.
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override { return streamEnd; }
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

    //==============================================================================================
    // Binds the state to file (or to nothing) for the target layout, rebuilds the channel map
    // from target and source layout, takes the file's length (streamEnd adds the engine's
    // latency), drops the lead-in and FIFO, and (re)creates the converter when the file rate
    // differs from the output rate. Sizes the render's scratch buffers for host blocks of
    // blockSize samples and the engine's current block size, so that the render allocates
    // nothing. Off the audio thread.
    void prepare (LoudnessAudioFile* file, const std::optional<juce::AudioChannelSet>& target,
                  const std::optional<juce::AudioChannelSet>& source, int channels, int length, double outputRate,
                  double fileRate, int blockSize);

    // Destroys the converter and unbinds the file: no length, no stream end, no lead-in, an
    // empty FIFO.
    void detach();

    //==============================================================================================
    // The owner is in non-realtime (playing) mode or a fade runs.
    bool isActive() const;

    // Whether the owner's non-realtime mode is this state's own playback (the program playing its
    // file in real time), not a host's offline render.
    bool playsForItsOwner() const noexcept { return ownerPlaying.load (std::memory_order_relaxed); }
    void setPlaysForItsOwner (bool playing) noexcept { ownerPlaying.store (playing, std::memory_order_relaxed); }

    // The pending seek while there is one, else the read position.
    int getEffectivePosition() const noexcept;

    // Moves to a file position, through the converter when there is one.
    void seekSource (juce::int64 position);
    // The same on the audio thread: false, moving nothing, while the converter is busy elsewhere.
    bool trySeekSource (juce::int64 position);

    // An output position as a file position: the converter's mapping, or the position itself
    // (not below 0).
    juce::int64 toSourcePosition (juce::int64 position) const;

    // Puts the converter back on the read position, when there is one.
    void resyncSource();

    // A seek or start asked for off the render (LoudnessAudioFile::seek, startPlaybackAt): it
    // forgets the placement and, for a start, sets what the render plays, all of which the
    // render reads. Published in one word and taken whole by the render before it reads them
    // (takePlaybackRequest), so that a render plays either the old start or the new one; a
    // newer start replaces one not yet taken.
    void requestForgetPlacement() noexcept { playbackRequest.fetch_or (REQUEST_FORGET_PLACEMENT); }
    void requestStart (bool rendered) noexcept;
    // On the render's thread.
    void takePlaybackRequest() noexcept;

    // streamEnd := 0 without a length, else the length plus the latency (not below 0), at most
    // 2^31 - 1.
    void updateStreamEnd (int latency) noexcept;

    // The lead-in to prime a reset engine stream with (defaultLength while none was set), and no
    // lead-in set from now on.
    int takeLeadIn (int defaultLength) noexcept;

    // Whether the converter (when asked and present) or the state has reached its total length.
    bool isAtStreamEnd (bool useConverter) const;

    // The next block, through the converter when asked and present.
    void pullBlock (const juce::AudioSourceChannelInfo& info, bool useConverter);

    juce::AudioProcessor& getOwner() const noexcept { return owner; }
    LoudnessAudioFile* getFile() const noexcept { return file; }
    ResamplingPositionableAudioSource* getConverter() const noexcept { return resampler.get(); }

    //==============================================================================================
    // Set by the file when it turns its owner's non-realtime mode on or off for this state.
    std::atomic<bool> ownerPlaying { false };

    // The last placement the ARA code applied; a seek or start forgets it (through the render).
    std::array<std::int64_t, 2> placementCache { -1, -1 };

    // What an ARA render keeps between blocks: whether placementCache holds the expected next
    // playback position and file offset of a continuous render, and the modes that render ran in
    // (the frozen render played directly; an engine without source channels).
    bool placementValid = false;
    bool compensatedMode = false;
    bool unpreparedMode = false;
    // Of the states that render one ARA target in turn, the primary one drives the engine's
    // meters; renderCount is the target's render count at this state's last render.
    bool primary = false;
    std::uint64_t renderCount = 0;
    // Set once an ARA playback renderer has prepared the state.
    bool rendererPrepared = false;
    // The ARA render routes the file's channels onto the output through the channel map: set by
    // prepare when the state's layout is narrower than its owner's main output (a mono file on a
    // stereo bus), whose further channels then play the file's own ones.
    bool routingEnabled = false;

    // The layout channel that plays a file channel: the first one the channel map fills from it
    // (-1 for none or no channel). A mono file in a surround layout sits in the centre, not in
    // the layout's first channel.
    int lookupRouting (int fileChannel) const noexcept
    {
        if (fileChannel < 0)
            return -1;

        const auto found = std::find (channelMap.begin(), channelMap.end(), fileChannel);
        return found != channelMap.end() ? static_cast<int> (found - channelMap.begin()) : -1;
    }

    // What the render plays: the rendered audio unchanged, the source unchanged, or (neither) the
    // source through the engine, on this state's own stream when ownStream is set (live when
    // liveOwner is) and on the engine's default stream otherwise. The render's own: another
    // thread's start reaches them through requestStart.
    bool playRendered = false;
    bool playSourceRaw = false;
    bool ownStream = false;
    // An ARA render drives the state: the end of the stream neither stops nor loops it (the
    // owner's offline flag is the host's) and no fade applies.
    bool araPlayback = false;
    bool liveOwner = false;
    LoudnessStreamContext streamContext;
    // Asks the renders of an ARA target to bring this state's stream in line with the target's
    // engine; set under the target's mutex.
    bool engineSyncRequested = false;

    // The regions of a region sequence this state plays, and their mix for the engine.
    std::vector<LoudnessAudioFileParts::RegionId> activeRegions;
    juce::AudioBuffer<float> partsScratch;

    // Engine output produced beyond the last pull (only after a reset met a pull shorter than an
    // engine block).
    juce::AudioBuffer<float> outputFifo;
    int fifoCount = 0;

    int fileLength = 0;
    std::atomic<int> streamEnd { 0 };

    // The next engine render starts with a lead-in; leadIn -1 means one engine block.
    bool primePending = false;
    int leadIn = -1;

    // The scratch sized again for the engine's block settings as they are now (a task may have
    // changed them since the preparation), so that the next render does not grow it. Not while a
    // render plays through the state.
    void reserveForEngine() { reserveScratch (reservedChannels, reservedBlockSize); }
    // Whether the scratch, as last sized, holds a render through the engine as the engine is laid
    // out now: an engine prepared anew since (a longer block, a longer latency) would make the
    // render grow it.
    bool isReservedForEngine() const noexcept;
    // The host block size of the last preparation.
    int getPreparedBlockSize() const noexcept { return reservedBlockSize; }

private:
    struct EngineReservation
    {
        int engineBlock = 0, engineSamples = 0;
    };

    // What a render through the engine, as it is laid out now, needs of the scratch.
    EngineReservation engineReservationFor (int blockSize) const noexcept;
    void reserveScratch (int channels, int blockSize);
    int reservedChannels = 0;
    int reservedBlockSize = 0;
    EngineReservation reserved;

    enum : unsigned
    {
        REQUEST_FORGET_PLACEMENT = 1,
        REQUEST_START = 2,
        REQUEST_START_RENDERED = 4
    };

    std::atomic<unsigned> playbackRequest { 0 };
    juce::AudioProcessor& owner;
    LoudnessAudioFile* file = nullptr;
    std::unique_ptr<ResamplingPositionableAudioSource> resampler;

    JUCE_DECLARE_NON_COPYABLE (LoudnessAudioFilePlaybackState)
};
