/*
 * Keeps one listener's place in a file and feeds its samples to whoever pulls them. A pull enters
 * at pullBlock and goes either straight to getNextAudioBlock or first through the converter, which
 * was given this state as its source; both end in the file's renderStream. The read position and
 * fifoCount belong together: the position counts what was rendered, the FIFO what was not yet
 * handed out. prepare must run before rendering, as it binds the file, sets the stream end,
 * creates the converter and sizes the scratch.
 */
#include "audiofile/LoudnessAudioFilePlaybackState.h"

#include "audiofile/LoudnessAudioFile.h"
#include "engine/Loudness.h"

#include <algorithm>
#include <limits>

namespace
{
constexpr std::int64_t largestPosition = std::numeric_limits<int>::max();
}

LoudnessAudioFilePlaybackState::LoudnessAudioFilePlaybackState (juce::AudioProcessor& ownerToUse) : owner (ownerToUse) {}

// The converter, which reads from this state, is the last member and so goes first.
LoudnessAudioFilePlaybackState::~LoudnessAudioFilePlaybackState() = default;

void LoudnessAudioFilePlaybackState::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Without a file, just the requested range is cleared; samples outside it stay as they were.
    if (file != nullptr)
        file->renderStream (*this, info);
    else if (info.buffer != nullptr && info.numSamples > 0)
        info.buffer->clear (info.startSample, info.numSamples);
}

void LoudnessAudioFilePlaybackState::setNextReadPosition (juce::int64 position)
{
    fifoCount = 0;
    // Clamped while still 64 bits wide, since narrowing first could wrap: -5 becomes 0 and
    // 3000000000 becomes 2147483647.
    readPosition.store (static_cast<int> (std::clamp<juce::int64> (position, 0, largestPosition)), std::memory_order_relaxed);
}

juce::int64 LoudnessAudioFilePlaybackState::getNextReadPosition() const
{
    // With 5000 samples rendered and 200 still in the FIFO, the listener is at 4800.
    return static_cast<juce::int64> (readPosition.load (std::memory_order_relaxed)) - fifoCount;
}

void LoudnessAudioFilePlaybackState::prepare (LoudnessAudioFile* fileToBind,
                                              const std::optional<juce::AudioChannelSet>& target,
                                              const std::optional<juce::AudioChannelSet>& source, int channels,
                                              int length, double outputRate, double fileRate, int blockSize)
{
    PluginAudioFilePlaybackState::prepare (target, source, outputRate);
    file = fileToBind;
    routingEnabled = target.has_value() && target->size() < owner.getMainBusNumOutputChannels();

    const auto* engine = file != nullptr ? file->engine : nullptr;
    const auto latency = engine != nullptr ? engine->getLatencySamples() : 0;

    fileLength = std::max (length, 0);
    // Needs fileLength, set just above.
    updateStreamEnd (latency);

    primePending = false;
    leadIn = -1;
    fifoCount = 0;

    // Dropped even when no new one follows: a null converter is how the other methods know that
    // positions are already the file's own.
    resampler.reset();

    if (fileRate > 0.0 && channels > 0 && outputRate > 0.0 && fileRate != outputRate)
    {
        resampler = std::make_unique<ResamplingPositionableAudioSource> (this, channels, fileRate);
        resampler->prepareToPlay (blockSize, outputRate);
        resampler->seekToInputPosition (readPosition.load (std::memory_order_relaxed));
    }

    // Comes after the converter's creation, because engineReservationFor reads its source block
    // size.
    reserveScratch (channels, blockSize);
}

void LoudnessAudioFilePlaybackState::reserveScratch (int channels, int blockSize)
{
    // Sized for the largest pull the render can meet: a host block (or the converter's source
    // block) after a lead-in of one engine block or of the engine's latency (an ARA clip's), or
    // one engine block after a lead-in when the pull is shorter. The render then only shrinks
    // these, which keeps their storage.
    reservedChannels = channels;
    reservedBlockSize = blockSize;
    // Cleared before the early return, so that isReservedForEngine answers false once an engine is
    // there but nothing was sized for it.
    reserved = {};
    if (file == nullptr || file->engine == nullptr || channels <= 0)
        return;

    const auto needed = engineReservationFor (blockSize);

    // The last argument keeps storage that is already large enough; the old contents are not
    // preserved.
    mapScratch.setSize (channels, std::max (blockSize, 1), false, false, true);
    engineScratch.setSize (channels, needed.engineSamples, false, false, true);
    partsScratch.setSize (channels, needed.engineSamples, false, false, true);
    outputFifo.setSize (channels, needed.engineBlock, false, false, true);
    reserved = needed;
}

LoudnessAudioFilePlaybackState::EngineReservation
LoudnessAudioFilePlaybackState::engineReservationFor (int blockSize) const noexcept
{
    if (file == nullptr || file->engine == nullptr)
        return {};

    const auto engineBlock = std::max (file->engine->getBlockSizeSamples(), 1);
    const auto hostBlock = std::max (blockSize, 1);
    const auto pull = resampler != nullptr ? std::max (resampler->getSourceBlockSize(), hostBlock) : hostBlock;
    const auto lead = std::max (engineBlock, file->engine->getLatencySamples());
    // With an engine block of 1024, a latency of 3072 and a pull of 512, this is 3072 + 1024 =
    // 4096 samples; a converter pulling 1100 raises it to 4172.
    return { engineBlock, lead + std::max (engineBlock, pull) };
}

bool LoudnessAudioFilePlaybackState::isReservedForEngine() const noexcept
{
    const auto needed = engineReservationFor (reservedBlockSize);
    return needed.engineBlock <= reserved.engineBlock && needed.engineSamples <= reserved.engineSamples;
}

void LoudnessAudioFilePlaybackState::detach()
{
    resampler.reset();
    file = nullptr;
    fileLength = 0;
    streamEnd = 0;
    primePending = false;
    leadIn = -1;
    fifoCount = 0;
}

bool LoudnessAudioFilePlaybackState::isActive() const
{
    return owner.isNonRealtime() || getState() != AUDIO_FADE_STATE_NONE;
}

int LoudnessAudioFilePlaybackState::getEffectivePosition() const noexcept
{
    // Loaded once, so that a seek taken by another thread between test and return cannot make this
    // return noSeek.
    const auto pending = pendingSeek.load();
    return pending != noSeek ? pending : readPosition.load (std::memory_order_relaxed);
}

void LoudnessAudioFilePlaybackState::seekSource (juce::int64 position)
{
    if (resampler != nullptr)
        resampler->seekToInputPosition (position);
    else
        setNextReadPosition (position);
}

bool LoudnessAudioFilePlaybackState::trySeekSource (juce::int64 position)
{
    if (resampler != nullptr)
        return resampler->trySeekToInputPosition (position);

    setNextReadPosition (position);
    return true;
}

juce::int64 LoudnessAudioFilePlaybackState::toSourcePosition (juce::int64 position) const
{
    if (resampler != nullptr)
        return resampler->toSourceSamples (position);

    return std::max<juce::int64> (position, 0);
}

void LoudnessAudioFilePlaybackState::resyncSource()
{
    // Takes the raw read position, not getNextReadPosition, which would step back by what the FIFO
    // holds.
    if (resampler != nullptr)
        resampler->seekToInputPosition (readPosition.load (std::memory_order_relaxed));
}

void LoudnessAudioFilePlaybackState::requestStart (bool rendered) noexcept
{
    // A plain store, not an or: a source start (3) replacing an untaken rendered start (7) must
    // not inherit its rendered bit.
    playbackRequest.store (REQUEST_FORGET_PLACEMENT | REQUEST_START | (rendered ? REQUEST_START_RENDERED : 0u));
}

void LoudnessAudioFilePlaybackState::takePlaybackRequest() noexcept
{
    // Reads and empties the word in one step, so a request arriving meanwhile stays for the next
    // call.
    const auto request = playbackRequest.exchange (0);

    if ((request & REQUEST_FORGET_PLACEMENT) != 0)
        placementCache = { -1, -1 };

    if ((request & REQUEST_START) != 0)
    {
        playRendered = (request & REQUEST_START_RENDERED) != 0;
        playSourceRaw = false;
        ownStream = false;
    }
}

void LoudnessAudioFilePlaybackState::updateStreamEnd (int latency) noexcept
{
    // Summed in 64 bits, as length plus latency can exceed an int. A length of 48000 with latency
    // 1024 ends at 49024.
    streamEnd = fileLength <= 0 ? 0
                                : static_cast<int> (std::min<std::int64_t> (static_cast<std::int64_t> (fileLength)
                                                                                + std::max (latency, 0),
                                                                            largestPosition));
}

int LoudnessAudioFilePlaybackState::takeLeadIn (int defaultLength) noexcept
{
    // A lead-in of 0 counts as set; the default applies just to negative values.
    const auto length = leadIn < 0 ? defaultLength : leadIn;
    leadIn = -1;
    return length;
}

bool LoudnessAudioFilePlaybackState::isAtStreamEnd (bool useConverter) const
{
    if (useConverter && resampler != nullptr)
        return resampler->getNextReadPosition() >= resampler->getTotalLength();

    // Samples left in the FIFO hold the end back until they are handed out.
    return getNextReadPosition() >= streamEnd;
}

void LoudnessAudioFilePlaybackState::pullBlock (const juce::AudioSourceChannelInfo& info, bool useConverter)
{
    if (useConverter && resampler != nullptr)
        resampler->getNextAudioBlock (info);
    else
        getNextAudioBlock (info);
}
