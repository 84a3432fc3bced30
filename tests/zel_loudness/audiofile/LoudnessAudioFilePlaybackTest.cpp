#include "AudioFileTestOwner.h"
#include "audiofile/LoudnessAudioFile.h"
#include "audiofile/LoudnessAudioFilePlaybackState.h"
#include "dsp/LoudnessRealtimeThread.h"

#include "../engine/LoudnessTestEngine.h"
#include "AllocationCounter.h"
#include "MutexHeldElsewhere.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int fadeSamples = 7200; // 0.15 s at 48 kHz

using TestOwner = AudioFileTestOwner;

// A distinct value for every channel and sample, never 0, so that a sample from the wrong place
// or a missing gain shows.
float signalAt (int channel, int sample)
{
    return 0.25f * static_cast<float> (channel + 1) + static_cast<float> (sample % 997) / 4096.0f + 0.001f;
}

struct PlayerSetup
{
    juce::AudioChannelSet fileLayout = juce::AudioChannelSet::stereo();
    std::optional<juce::AudioChannelSet> outputLayout = juce::AudioChannelSet::stereo();
    int length = 48000;
    int engineBlock = 512;
    int hostBlock = 128;
    double outputRate = rate;
    bool fades = false;
};

// An engine at unity gain (its output is its input delayed by one engine block), a loaded file of
// signalAt samples, and a playback state prepared for the output layout.
class Player
{
public:
    explicit Player (const PlayerSetup& setupToUse) : setup (setupToUse), file (engine, setup.fades), state (owner)
    {
        const auto channels = setup.fileLayout.size();

        engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
        engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, static_cast<float> (setup.engineBlock));
        engine.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 0, false);
        engine.setInt (PLUGIN_PARAM_INT_OUTPUT_TYPE, 0, false);
        engine.setBool (PLUGIN_PARAM_BOOL_BYPASS, false, false);
        engine.setBool (PLUGIN_PARAM_BOOL_VIBE_CHECK, false, false);
        engine.setFloat (PLUGIN_PARAM_FLOAT_DRY_WET, false, 100.0f);
        engine.setFloat (PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2, false, 0.0f);
        engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, 0.0f);
        engine.setSampleRate (std::max (setup.hostBlock, 4096), channels, channels, rate);

        const auto padded = (setup.length + setup.engineBlock - 1) / setup.engineBlock * setup.engineBlock;
        file.samples.setSize (channels, padded);
        file.samples.clear();

        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < setup.length; ++k)
                file.samples.setSample (c, k, signalAt (c, k));

        file.numChannels = channels;
        file.lengthInSamples = setup.length;
        file.sampleRate = rate;
        file.channelLayout = setup.fileLayout;
        file.setState (AUDIO_FILE_STATE_LOADED);

        owner.setRateAndBufferSizeDetails (setup.outputRate, setup.hostBlock);
        file.preparePlaybackState (state, setup.outputLayout);
    }

    ~Player() { file.close (&state, false); }

    int outputChannels() const { return setup.outputLayout ? setup.outputLayout->size() : 2; }

    // One host block of output.
    juce::AudioBuffer<float>& render()
    {
        block.setSize (outputChannels(), setup.hostBlock, false, false, true);
        file.renderPlayback (state, block, true);
        return block;
    }

    // Renders blocks until one of them meets stop (or limit blocks are done); returns how many.
    int renderUntil (const std::function<bool()>& stop, int limit)
    {
        for (int blocks = 1; blocks <= limit; ++blocks)
        {
            render();

            if (stop())
                return blocks;
        }

        return -1;
    }

    PlayerSetup setup;
    SettledTestEngine engine;
    TestOwner owner;
    LoudnessAudioFile file;
    LoudnessAudioFilePlaybackState state;
    juce::AudioBuffer<float> block;
};

void expectSamples (const juce::AudioBuffer<float>& block, int channel, const std::function<float (int)>& expected,
                    float tolerance = 0.0f)
{
    for (int k = 0; k < block.getNumSamples(); ++k)
    {
        if (tolerance == 0.0f)
            ASSERT_EQ (block.getSample (channel, k), expected (k)) << "channel " << channel << " sample " << k;
        else
            ASSERT_NEAR (block.getSample (channel, k), expected (k), tolerance) << "channel " << channel << " sample " << k;
    }
}
} // namespace

//==================================================================================================
// Channel maps

TEST (LoudnessAudioFilePlayback, TheFilePlaysOnTheOutputLayoutThroughItsChannelMap)
{
    using Layout = juce::AudioChannelSet;

    struct Case
    {
        Layout file;
        Layout output;
        bool direct;
        std::function<float (int channel, int sample)> expected;
    };

    const Case cases[] {
        { Layout::stereo(), Layout::stereo(), true, signalAt },
        { Layout::stereo(), Layout::mono(), false, [] (int, int k) { return (signalAt (0, k) + signalAt (1, k)) * 0.5f; } },
        { Layout::mono(), Layout::stereo(), false, [] (int, int k) { return signalAt (0, k); } },
        { Layout::create5point1(), Layout::stereo(), false, signalAt },
        { Layout::stereo(), Layout::create5point1(), false, [] (int c, int k) { return c < 2 ? signalAt (c, k) : 0.0f; } },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.file.getDescription() + " on " + test.output.getDescription());
        PlayerSetup setup;
        setup.fileLayout = test.file;
        setup.outputLayout = test.output;
        Player player (setup);
        player.state.playSourceRaw = true;

        EXPECT_EQ (player.state.directOutput, test.direct);

        for (int blockIndex = 0; blockIndex < 3; ++blockIndex)
        {
            const auto& block = player.render();
            const auto first = blockIndex * setup.hostBlock;

            for (int c = 0; c < test.output.size(); ++c)
                expectSamples (block, c, [&] (int k) { return test.expected (c, first + k); });
        }
    }
}

TEST (LoudnessAudioFilePlayback, WithoutAnOutputLayoutOrABoundFileTheStatePlaysSilenceAndStaysPut)
{
    PlayerSetup setup;
    setup.outputLayout = std::nullopt;
    Player player (setup);
    player.state.playSourceRaw = true;

    EXPECT_TRUE (player.state.channelMap.empty());
    EXPECT_EQ (player.render().getMagnitude (0, setup.hostBlock), 0.0f);
    EXPECT_EQ (player.state.readPosition, 0);

    TestOwner owner;
    LoudnessAudioFilePlaybackState unbound (owner);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, 64);
    unbound.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

//==================================================================================================
// The engine path: lead-in, FIFO and stream end

// After a seek with an engine block of 512 and host blocks of 128: the first pull reads 512 + 512
// samples, outputs 128 and keeps 384; the next three are served from the FIFO without reading.
// The output is the file from the seek on, sample for sample, on the engine's default stream and
// on a stream of the state's own alike.
TEST (LoudnessAudioFilePlayback, ALeadInAfterASeekFillsTheFifoAndTheOutputStaysAligned)
{
    for (const bool ownStream : { false, true })
    {
        SCOPED_TRACE (ownStream ? "own stream" : "default stream");
        Player player ({});
        auto& state = player.state;

        player.file.startPlayback (state);
        // The modes are the render's: set as an ARA render sets them, once it has taken the start.
        state.takePlaybackRequest();
        state.ownStream = ownStream;
        state.liveOwner = ownStream;
        player.file.seek (state, 5000, true);
        ASSERT_EQ (state.pendingSeek.load(), 4608);

        struct Step
        {
            int readPosition;
            int fifoCount;
        };

        const Step steps[] { { 5632, 384 }, { 5632, 256 }, { 5632, 128 }, { 5632, 0 }, { 5760, 0 }, { 5888, 0 } };

        for (std::size_t i = 0; i < std::size (steps); ++i)
        {
            SCOPED_TRACE (i);
            const auto& block = player.render();
            EXPECT_EQ (state.readPosition, steps[i].readPosition);
            EXPECT_EQ (state.fifoCount, steps[i].fifoCount);

            for (int c = 0; c < 2; ++c)
                expectSamples (block, c, [&] (int k) { return signalAt (c, 4608 + static_cast<int> (i) * 128 + k); });
        }
    }
}

// A lead-in of 0 (as the ARA renderer sets it) processes exactly the host block.
TEST (LoudnessAudioFilePlayback, ALeadInOfNothingProcessesExactlyTheHostBlock)
{
    Player player ({});
    player.state.leadIn = 0;
    player.render();

    EXPECT_EQ (player.state.readPosition, 128);
    EXPECT_EQ (player.state.fifoCount, 0);
    EXPECT_EQ (player.state.leadIn, -1);
}

// A file of 48000 samples on an engine with a latency of 1024 samples ends its stream at 49024;
// playback stops at the block where the next read position reaches it, once all of the file was
// heard, and the next start begins at sample 0.
TEST (LoudnessAudioFilePlayback, PlaybackEndsOnceTheFileHasLeftTheEngine)
{
    PlayerSetup setup;
    setup.engineBlock = 1024;
    setup.hostBlock = 256;
    Player player (setup);
    auto& state = player.state;

    ASSERT_EQ (player.engine.getLatencySamples(), 1024);
    EXPECT_EQ (state.getTotalLength(), 49024);

    player.file.startPlayback (state);
    ASSERT_TRUE (player.owner.isNonRealtime());

    int heard = 0;
    const auto blocks = player.renderUntil ([&]
                                            {
                                                for (int c = 0; c < 2; ++c)
                                                    for (int k = 0; k < 256; ++k)
                                                    {
                                                        const auto at = heard + k;
                                                        const auto expected = at < 48000 ? signalAt (c, at) : 0.0f;
                                                        EXPECT_EQ (player.block.getSample (c, k), expected) << at;
                                                    }

                                                heard += 256;
                                                return ! player.owner.isNonRealtime();
                                            },
                                            1000);

    // 188 blocks of 256 cover the 48000 samples; the next read position then is 49152.
    EXPECT_EQ (blocks, 188);
    EXPECT_EQ (state.getNextReadPosition(), 49152);
    EXPECT_EQ (state.pendingSeek.load(), 0);

    player.file.startPlaybackAt (state, -1);
    const auto& block = player.render();

    for (int c = 0; c < 2; ++c)
        expectSamples (block, c, [&] (int k) { return signalAt (c, k); });
}

// An output rate other than the file's plays through the converter and ends when the converter
// has delivered the stream. While the engine renders at the native rate (an export) the same
// state reads the file's own samples past the converter and ends by its own position: exactly
// the file, in as many blocks as the file and the engine's delay take at the file's rate.
TEST (LoudnessAudioFilePlayback, ANativeRateRenderReadsPastTheConverterAndEndsByPosition)
{
    struct Case
    {
        bool native;
        int blocks;
    };

    for (const auto& test : { Case { true, 32 }, Case { false, 32 } })
    {
        SCOPED_TRACE (test.native ? "native rate" : "converted");
        PlayerSetup setup;
        setup.length = 8192;
        setup.hostBlock = 256;
        setup.outputRate = 44100.0;
        Player player (setup);
        ASSERT_NE (player.state.getConverter(), nullptr);

        player.engine.setNativeRateRender (test.native);
        player.file.startPlayback (player.state);

        int heard = 0;
        bool exact = true;
        const auto blocks = player.renderUntil ([&]
                                                {
                                                    for (int c = 0; c < 2; ++c)
                                                        for (int k = 0; k < 256; ++k)
                                                        {
                                                            const auto at = heard + k;
                                                            const auto expected = at < setup.length ? signalAt (c, at) : 0.0f;
                                                            exact = exact && player.block.getSample (c, k) == expected;
                                                        }

                                                    heard += 256;
                                                    return ! player.owner.isNonRealtime();
                                                },
                                                100);

        // Natively the stream end 8192 + 512 is reached by the 32nd block of 256, whose next read
        // position (the lead-in of one engine block ahead of the output) is 8704: the whole file
        // was heard. Through the converter the same stream ends by the converter's length.
        EXPECT_EQ (exact, test.native);
        EXPECT_EQ (blocks, test.blocks);
    }
}

TEST (LoudnessAudioFilePlayback, WithLoopingOnTheBlockAfterTheEndStartsAgainAtZero)
{
    PlayerSetup setup;
    setup.length = 2048;
    setup.hostBlock = 256;
    Player player (setup);
    player.engine.setBool (PLUGIN_PARAM_BOOL_PLAYBACK_LOOP, true, false);
    player.file.startPlayback (player.state);

    // The stream ends at 2048 + 512: the eighth block, which completes the file, reaches it.
    const auto blocks = player.renderUntil ([&] { return player.state.pendingSeek.load() == 0; }, 100);
    EXPECT_EQ (blocks, 8);
    EXPECT_TRUE (player.owner.isNonRealtime());

    const auto& block = player.render();

    for (int c = 0; c < 2; ++c)
        expectSamples (block, c, [&] (int k) { return signalAt (c, k); });

    EXPECT_EQ (player.state.readPosition, 1024);
}

//==================================================================================================
// Fades

// A seek while playing keeps playing the old position through 0.15 s of fade-out, then jumps
// and fades in; the same seek while stopped jumps at the next block without a fade.
// The message thread starts and seeks while the render thread plays: what a start sets reaches
// the render as one request it takes before a block (ThreadSanitizer sees the overlap otherwise),
// and the render ends on the last start's mode.
TEST (LoudnessAudioFilePlayback, AStartOrSeekDuringARenderReachesItAsOneRequest)
{
    Player player ({});
    std::atomic<int> blocks { 0 };
    std::atomic<bool> starting { true };
    std::thread renderThread ([&]
                              {
                                  while (starting.load() || blocks.load() < 2)
                                  {
                                      player.render();
                                      blocks.fetch_add (1);
                                  }
                              });

    for (int start = 0; start < 200; ++start)
    {
        const auto seen = blocks.load();
        player.file.startPlaybackAt (player.state, start * 64, false);
        player.file.seek (player.state, start * 32, false);
        // Every start meets a render that runs.
        while (blocks.load() == seen)
            std::this_thread::yield();
    }

    starting.store (false);
    renderThread.join();
    EXPECT_FALSE (player.state.ownStream);
    EXPECT_FALSE (player.state.playSourceRaw);
    EXPECT_FALSE (player.state.playRendered);
    EXPECT_EQ (player.state.placementCache[0], -1);
}

TEST (LoudnessAudioFilePlayback, ASeekWhilePlayingFadesOutJumpsAndFadesIn)
{
    PlayerSetup setup;
    setup.fades = true;
    setup.hostBlock = 256;
    Player player (setup);
    auto& state = player.state;

    player.file.startPlayback (state);
    EXPECT_EQ (state.getState(), AUDIO_FADE_STATE_FADING_IN);

    // Past the fade-in: 30 blocks of 256 cover 7200 samples.
    for (int i = 0; i < 30; ++i)
        player.render();

    ASSERT_EQ (state.getState(), AUDIO_FADE_STATE_NONE);
    const auto playedTo = 30 * 256;

    player.file.seek (state, 24100, true);
    EXPECT_EQ (state.getState(), AUDIO_FADE_STATE_FADING_OUT);

    // 28 whole blocks and 32 samples of the 29th fade out what follows 7680; then silence.
    for (int i = 0; i < 29; ++i)
    {
        const auto& block = player.render();

        for (int k = 0; k < 256; ++k)
        {
            const auto done = i * 256 + k;
            const auto gain = done < fadeSamples ? 1.0f - static_cast<float> (done) / fadeSamples : 0.0f;
            ASSERT_NEAR (block.getSample (1, k), signalAt (1, playedTo + done) * gain, 1.0e-5f) << done;
        }
    }

    EXPECT_EQ (state.getState(), AUDIO_FADE_STATE_FADING_IN);
    EXPECT_EQ (state.pendingSeek.load(), 24064);

    const auto& block = player.render();
    expectSamples (block, 0, [] (int k) { return signalAt (0, 24064 + k) * static_cast<float> (k) / fadeSamples; },
                   1.0e-5f);

    // Stopped, a seek waits for no fade.
    player.owner.setNonRealtime (false);

    for (int i = 0; i < 40 && state.getState() != AUDIO_FADE_STATE_NONE; ++i)
        player.render();

    ASSERT_FALSE (state.isActive());
    player.file.seek (state, 1024, true);
    EXPECT_EQ (state.getState(), AUDIO_FADE_STATE_NONE);

    const auto& jumped = player.render();
    expectSamples (jumped, 0, [] (int k) { return signalAt (0, 1024 + k); });
}

// A file built to fade, its fades turned off: playing starts at full level and a seek while
// playing lands at the next block, as a caller comparing rendered positions needs.
TEST (LoudnessAudioFilePlayback, WithItsFadesTurnedOffAFadingFileSeeksWhilePlayingAtTheNextBlock)
{
    PlayerSetup setup;
    setup.fades = true;
    setup.hostBlock = 256;
    Player player (setup);
    auto& state = player.state;
    player.file.setFadesEnabled (false);

    player.file.startPlayback (state);
    EXPECT_EQ (state.getState(), AUDIO_FADE_STATE_NONE);
    expectSamples (player.render(), 0, [] (int k) { return signalAt (0, k); });

    for (int i = 0; i < 3; ++i)
        player.render();

    ASSERT_TRUE (state.isActive());
    player.file.seek (state, 24100, true);
    EXPECT_EQ (state.getState(), AUDIO_FADE_STATE_NONE);
    expectSamples (player.render(), 1, [] (int k) { return signalAt (1, 24064 + k); });

    player.file.startPlaybackAt (state, 4096);
    expectSamples (player.render(), 0, [] (int k) { return signalAt (0, 4096 + k); });
}

//==================================================================================================
// Region sequences

// On a stream of its own, a state that plays only some regions of a sequence feeds the engine
// their mix (the sidechain off): with only the first of two overlapping regions active, the
// output is that region's own audio, also where the second overlaps it.
TEST (LoudnessAudioFilePlayback, AStateOfSomeRegionsPlaysTheirMixThroughTheEngine)
{
    PlayerSetup setup;
    setup.length = 4096;
    Player player (setup);
    auto& file = player.file;

    const int one = 1;
    const int two = 2;
    file.parts.spans = { { &one, 0, 2048 }, { &two, 1024, 4096 } };
    file.parts.buildSegments (2);

    // Region one's own samples are half the mix, region two's the other half.
    for (auto& segment : file.parts.segments)
        for (auto& clip : segment.clips)
            for (int c = 0; c < 2; ++c)
                for (int k = segment.start; k < segment.end; ++k)
                {
                    const auto overlap = k >= 1024 && k < 2048;
                    clip.source.setSample (c, k - segment.start, overlap ? signalAt (c, k) * 0.5f : signalAt (c, k));
                }

    auto& state = player.state;
    state.ownStream = true;
    state.liveOwner = false;
    state.activeRegions = { &one };

    for (int blockIndex = 0; blockIndex < 32; ++blockIndex)
    {
        const auto& block = player.render();

        for (int c = 0; c < 2; ++c)
            expectSamples (block, c,
                           [&] (int k)
                           {
                               const auto at = blockIndex * 128 + k;
                               return at < 1024 ? signalAt (c, at) : at < 2048 ? signalAt (c, at) * 0.5f : 0.0f;
                           });
    }
}

// The rendered and raw modes copy the file's rendered or source samples unchanged and only
// inside the file; a state of some regions on a stream of its own plays their rendered clips once
// the sequence was rendered region by region, and the rendered mix before.
TEST (LoudnessAudioFilePlayback, RenderedAndRawModesCopyOnlyWhatLiesInsideTheFile)
{
    const int one = 1;
    const int two = 2;

    struct Case
    {
        const char* name;
        bool rendered;
        bool ownStream;
        bool renderedClips;
        std::function<float (int channel, int sample)> expected;
    };

    const auto inside = [] (int k) { return k < 1000; };
    const Case cases[] {
        { "raw", false, false, false, [=] (int c, int k) { return inside (k) ? signalAt (c, k) : 0.0f; } },
        { "rendered", true, false, true, [=] (int c, int k) { return inside (k) ? 0.5f * signalAt (c, k) : 0.0f; } },
        { "rendered mix", true, true, false, [=] (int c, int k) { return inside (k) ? 0.5f * signalAt (c, k) : 0.0f; } },
        { "rendered regions", true, true, true,
          [=] (int c, int k) { return k < 600 ? 0.5f * signalAt (c, k) : k < 800 ? 0.25f * signalAt (c, k) : 0.0f; } },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        PlayerSetup setup;
        setup.length = 1000;
        setup.hostBlock = 256;
        Player player (setup);
        auto& file = player.file;

        juce::AudioBuffer<float> rendered;
        rendered.makeCopyOf (file.samples);
        rendered.applyGain (0.5f);
        file.swapSampleBuffer (rendered);

        // Region one covers [0, 800), region two [600, 1000); in the overlap each is half the mix.
        file.parts.spans = { { &one, 0, 800 }, { &two, 600, 1000 } };
        file.parts.buildSegments (2);

        for (auto& segment : file.parts.segments)
            for (auto& clip : segment.clips)
                for (int c = 0; c < 2; ++c)
                    for (int k = segment.start; k < segment.end; ++k)
                        clip.source.setSample (c, k - segment.start, (segment.clips.size() > 1 ? 0.5f : 1.0f) * signalAt (c, k));

        if (test.renderedClips)
        {
            std::vector<juce::AudioBuffer<float>> gains;

            for (const auto& segment : file.parts.segments)
            {
                juce::AudioBuffer<float> curve (2, segment.end - segment.start);
                juce::FloatVectorOperations::fill (curve.getWritePointer (0), 0.5f, curve.getNumSamples());
                juce::FloatVectorOperations::fill (curve.getWritePointer (1), 0.5f, curve.getNumSamples());
                gains.push_back (std::move (curve));
            }

            file.parts.applySegmentGains (gains);
        }

        auto& state = player.state;
        state.playRendered = test.rendered;
        state.playSourceRaw = ! test.rendered;
        state.ownStream = test.ownStream;
        state.activeRegions = { &one };

        for (int blockIndex = 0; blockIndex < 5; ++blockIndex)
        {
            const auto& block = player.render();

            for (int c = 0; c < 2; ++c)
                expectSamples (block, c, [&] (int k) { return test.expected (c, blockIndex * 256 + k); });
        }

        EXPECT_EQ (state.readPosition, 5 * 256);
    }
}

// A state reads only what the buffer it plays holds: a rendered result shorter than the file
// plays its samples and then silence, and once the source samples are released (a file that
// keeps only its rendered result) a state that still plays the source reads silence.
TEST (LoudnessAudioFilePlayback, OnlyTheSamplesTheBuffersHoldArePlayed)
{
    {
        Player player ({});
        juce::AudioBuffer<float> shortRender (2, 300);
        juce::FloatVectorOperations::fill (shortRender.getWritePointer (0), 0.5f, 300);
        juce::FloatVectorOperations::fill (shortRender.getWritePointer (1), 0.5f, 300);
        player.file.swapSampleBuffer (shortRender);
        player.state.playRendered = true;

        for (int blockIndex = 0; blockIndex < 4; ++blockIndex)
        {
            const auto& block = player.render();

            for (int c = 0; c < 2; ++c)
                expectSamples (block, c, [&] (int k) { return blockIndex * 128 + k < 300 ? 0.5f : 0.0f; });
        }
    }

    for (const bool raw : { true, false })
    {
        SCOPED_TRACE (raw ? "raw" : "engine");
        Player player ({});
        player.state.playSourceRaw = raw;
        player.render();
        player.file.releaseSourceAudio();

        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (player.render().getMagnitude (0, 128), 0.0f);

        EXPECT_GT (player.state.readPosition, 8 * 128);
    }
}

//==================================================================================================
// The audio thread

// Once prepared, nothing on the render path allocates: pulls served from the FIFO and pulls that
// run the engine, through the channel map, through the converter, and on a stream of its own.
TEST (LoudnessAudioFilePlayback, RenderingAllocatesNothingOncePrepared)
{
    struct Case
    {
        const char* name;
        juce::AudioChannelSet output;
        double outputRate;
        bool ownStream;
    };

    const Case cases[] {
        { "direct", juce::AudioChannelSet::stereo(), rate, false },
        { "mapped", juce::AudioChannelSet::mono(), rate, false },
        { "converted", juce::AudioChannelSet::stereo(), 44100.0, false },
        { "own stream", juce::AudioChannelSet::stereo(), rate, true },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        PlayerSetup setup;
        setup.outputLayout = test.output;
        setup.outputRate = test.outputRate;
        Player player (setup);
        player.state.ownStream = test.ownStream;
        player.file.startPlayback (player.state);

        // The first block takes the jump to the start, which prepares the engine stream anew.
        player.render();

        ScopedAllocationCounter counter;

        for (int i = 0; i < 64; ++i)
            player.render();

        EXPECT_EQ (counter.count(), 0u);
        EXPECT_GT (player.block.getMagnitude (0, setup.hostBlock), 0.0f);
    }
}

// A jump (a seek, a loop back to the start) resets the engine stream on the audio thread: that
// reset reuses what the preparation sized, so the block that takes it allocates nothing either,
// on the default stream and on a stream of the state's own.
TEST (LoudnessAudioFilePlayback, AJumpAllocatesNothing)
{
    for (const bool ownStream : { false, true })
    {
        SCOPED_TRACE (ownStream ? "own stream" : "default stream");
        Player player ({});
        auto& state = player.state;
        state.ownStream = ownStream;
        state.liveOwner = ownStream;
        player.file.startPlayback (state);
        state.takePlaybackRequest();
        state.ownStream = ownStream;
        state.liveOwner = ownStream;
        player.render();
        player.render();

        for (const int target : { 8192, 0, 20480 })
        {
            SCOPED_TRACE (target);
            player.file.seek (state, target, true);

            {
                ScopedAllocationCounter counter;
                player.render();
                EXPECT_EQ (counter.count(), 0u);
            }

            EXPECT_FALSE (state.primePending);
            const auto& block = player.render();
            expectSamples (block, 0, [&] (int k) { return signalAt (0, target + 128 + k); });
        }
    }
}

// A jump prepares the stream's meter sets anew, which puts them back at the default windows and
// weighting: they must come out of it measuring with the meter parameters again, those set
// before the playback and those changed while it plays, and without allocating.
TEST (LoudnessAudioFilePlayback, AJumpKeepsTheMeterSetsOnTheMeterParameters)
{
    Player player ({});
    auto& engine = player.engine;
    engine.setInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, 3, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS, false, 250.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, false, 100.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS, false, 1000.0f);
    engine.setSampleRate (4096, 2, 2, rate);

    const auto expectParameters = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        const auto samples = [&] (int index) { return static_cast<int> (engine.getFloat (index) * rate / 1000.0); };

        for (const auto* set : { engine.getSourceMeterSet(), engine.getOutputMeterSet() })
        {
            ASSERT_NE (set, nullptr);
            EXPECT_EQ (set->getWeightingKind(), 3);
            EXPECT_EQ (set->getMomentaryWindow(), samples (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS));
            EXPECT_EQ (set->getRmsWindow(), samples (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS));
            EXPECT_EQ (set->getShortTermWindow(), samples (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS));
        }
    };

    player.file.startPlayback (player.state);
    player.render();
    expectParameters ("from the start");

    player.file.seek (player.state, 20480, true);
    player.render();
    expectParameters ("after a jump");

    engine.setFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS, false, 50.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, false, 300.0f);

    for (int i = 0; i < 8; ++i)
        player.render();

    expectParameters ("after a change while playing");

    player.file.seek (player.state, 4096, true);

    {
        ScopedAllocationCounter counter;
        player.render();
        EXPECT_EQ (counter.count(), 0u);
    }

    expectParameters ("after another jump");
}

// A state whose layout differs from the engine's keeps its converter and its FIFO from block to
// block; a change of the owner's rate leaves it silent, without moving or allocating, until it
// is prepared again off the audio thread.
TEST (LoudnessAudioFilePlayback, TheAudioThreadNeverRebuildsTheState)
{
    PlayerSetup setup;
    setup.outputRate = 44100.0;
    Player player (setup);
    auto& state = player.state;
    player.engine.setChannelSet (juce::AudioChannelSet::discreteChannels (2));

    auto* converter = state.getConverter();
    ASSERT_NE (converter, nullptr);

    player.file.startPlayback (state);
    player.render();

    {
        ScopedAllocationCounter counter;

        for (int i = 0; i < 16; ++i)
            EXPECT_GT (player.render().getMagnitude (0, setup.hostBlock), 0.0f);

        EXPECT_EQ (counter.count(), 0u);
    }

    EXPECT_EQ (state.getConverter(), converter);

    player.owner.setRateAndBufferSizeDetails (96000.0, setup.hostBlock);
    const auto position = state.getNextReadPosition();

    {
        ScopedAllocationCounter counter;
        EXPECT_EQ (player.render().getMagnitude (0, setup.hostBlock), 0.0f);
        EXPECT_EQ (counter.count(), 0u);
    }

    EXPECT_EQ (state.getNextReadPosition(), position);
    EXPECT_EQ (state.getConverter(), converter);

    player.file.preparePlaybackState (state, setup.outputLayout);
    EXPECT_EQ (state.preparedSampleRate, 96000.0);
    ASSERT_NE (state.getConverter(), nullptr);
    player.render();
    EXPECT_GT (player.render().getMagnitude (0, setup.hostBlock), 0.0f);

    // Equal rates need no converter.
    player.owner.setRateAndBufferSizeDetails (rate, setup.hostBlock);
    player.file.preparePlaybackState (state, setup.outputLayout);
    EXPECT_EQ (state.getConverter(), nullptr);
}

// While a reader holds the analysis histograms, a block that has to take a jump takes it at once;
// their reset waits for the engine's next call that gets them.
TEST (LoudnessAudioFilePlayback, AJumpWhileTheHistogramsAreReadPlaysAtOnce)
{
    Player player ({});
    auto& state = player.state;
    player.file.startPlayback (state);
    player.render();
    player.render();
    player.file.seek (state, 8192, true);

    MutexHeldElsewhere<std::mutex> reader (player.engine.getHistogramMutex().historyOnly());
    const LoudnessRealtimeThread::Scope audioThread (true);

    const auto& block = player.render();
    expectSamples (block, 0, [] (int k) { return signalAt (0, 8192 + k); });
    EXPECT_TRUE (state.primePending || state.readPosition > 8192);
}

// The same holds for the engine stream a jump restarts: while another thread holds its mutex
// the block is silent at once, and the next block takes the jump.
TEST (LoudnessAudioFilePlayback, ABusyStreamMutexPostponesTheJumpInsteadOfWaiting)
{
    Player player ({});
    auto& state = player.state;
    player.file.startPlayback (state);
    player.render();
    player.render();
    player.file.seek (state, 8192, true);

    MutexHeldElsewhere<std::shared_mutex> held (player.engine.getDefaultStream().mutex);

    EXPECT_EQ (player.render().getMagnitude (0, 128), 0.0f);
    EXPECT_FALSE (state.primePending);

    held.release();

    const auto& block = player.render();
    expectSamples (block, 0, [] (int k) { return signalAt (0, 8192 + k); });
}
