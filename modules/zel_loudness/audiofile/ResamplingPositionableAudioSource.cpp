/*
 * Pulls blocks from a wrapped source, converts them per channel and hands the result out in
 * whatever block sizes are asked for. Converted samples wait as pending output in each channel's
 * converter; a render first uses those up and only then reads and converts another source block.
 * The position counts output samples, while inputConsumed and outputProduced count from the last
 * reset and decide how much source to read next. prepareToPlay must come before rendering is
 * audible, and every reposition drops the pending output and restarts both counts.
 */
#include "audiofile/ResamplingPositionableAudioSource.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The least number of source samples read at once, so that the converters work on large blocks.
constexpr int minimumSourceBlock = 2048;

juce::int64 roundHalfAway (double value) noexcept
{
    return static_cast<juce::int64> (std::round (value));
}

// Also rejects NaN and infinity; StreamingResampler throws on such rates.
bool isUsableRate (double rate) noexcept
{
    return std::isfinite (rate) && rate > 0.0;
}
} // namespace

// The wrapped source must not be null, as it is read here, and must stay alive while this object
// is used. Its position is taken over unconverted, since no output rate is known yet.
ResamplingPositionableAudioSource::ResamplingPositionableAudioSource (juce::PositionableAudioSource* sourceToUse,
                                                                      int channels, double sourceSampleRate)
    : sourceRate (sourceSampleRate),
      channelCount (std::max (1, channels)),
      source (sourceToUse),
      position (sourceToUse->getNextReadPosition()),
      looping (sourceToUse->isLooping())
{
}

ResamplingPositionableAudioSource::~ResamplingPositionableAudioSource() = default;

juce::int64 ResamplingPositionableAudioSource::toOutputSamples (juce::int64 sourceSamples) const noexcept
{
    // 44100 source samples at an output rate of 48000 become 48000. Before the first preparation
    // the rate is 0 and the count passes unchanged.
    if (const auto rate = outputRate.load (std::memory_order_relaxed); rate > 0.0 && rate != sourceRate)
        return roundHalfAway (static_cast<double> (sourceSamples) * rate / sourceRate);

    return sourceSamples;
}

juce::int64 ResamplingPositionableAudioSource::toSourceSamples (juce::int64 outputSamples) const noexcept
{
    if (const auto rate = outputRate.load (std::memory_order_relaxed); rate > 0.0 && rate != sourceRate)
        return roundHalfAway (static_cast<double> (outputSamples) * sourceRate / rate);

    return outputSamples;
}

void ResamplingPositionableAudioSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    const std::lock_guard<std::mutex> lock (mutex);

    outputRate = sampleRate;

    const auto wanted = std::max (samplesPerBlockExpected, minimumSourceBlock);
    sourceBlockSize = wanted;

    // Scales the block to the source's rate: 2048 output samples at 48000 Hz from a 96000 Hz
    // source need 4096 source samples. Rounding up keeps the block from being one sample short.
    if (outputRate > 0.0)
        sourceBlockSize = std::max (minimumSourceBlock,
                                    static_cast<int> (std::ceil (static_cast<double> (wanted) * sourceRate / outputRate)));

    source->prepareToPlay (sourceBlockSize, sourceRate);

    channelResamplers.clear();

    // Only two usable rates can be converted between; any other pair plays as it is.
    if (isUsableRate (sourceRate) && isUsableRate (outputRate) && sourceRate != outputRate)
    {
        try
        {
            // Made and fed alike, the converters give their output in the same pieces, so that the
            // channels stay in step.
            for (int channel = 0; channel < channelCount; ++channel)
                channelResamplers.emplace_back (sourceRate, outputRate, sourceBlockSize);
        }
        catch (...)
        {
            // A partly filled set must not remain: convertsRates looks only at whether the set is
            // empty, and rendering indexes it up to channelCount.
            channelResamplers.clear();
            throw;
        }

        inputBlock.setSize (channelCount, sourceBlockSize, false, false, false);
        conversionBlock.setSize (channelCount, sourceBlockSize, false, false, false);
    }
    else
    {
        inputBlock.setSize (0, 0);
        conversionBlock.setSize (0, 0);
    }

    prepared = true;
    // Comes after the source's own preparation, so that the source is set to the current position
    // in its prepared state.
    resetConverters();
}

void ResamplingPositionableAudioSource::releaseResources()
{
    const std::lock_guard<std::mutex> lock (mutex);

    source->releaseResources();
    channelResamplers.clear();
    inputBlock.setSize (0, 0);
    conversionBlock.setSize (0, 0);
    sourceBlockSize = 0;
    prepared = false;
}

// Drops all converted output and sets the source to the place matching the current output
// position, so position has to be stored before this is called.
void ResamplingPositionableAudioSource::resetConverters()
{
    for (auto& channel : channelResamplers)
    {
        channel.resampler.clear();
        channel.pending = nullptr;
        channel.pendingIndex = channel.pendingCount = 0;
    }

    inputConsumed = outputProduced = 0;
    source->setNextReadPosition (toSourceSamples (position.load()));
}

void ResamplingPositionableAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (info.buffer == nullptr || info.numSamples <= 0)
        return;

    // A reposition or preparation on another thread holds the mutex: this block stays silent
    // rather than waiting for it.
    const std::unique_lock<std::mutex> lock (mutex, std::try_to_lock);

    if (! lock.owns_lock())
    {
        info.clearActiveBufferRegion();
        return;
    }

    const auto requested = info.numSamples;

    if (! prepared)
    {
        info.clearActiveBufferRegion();
        // The position moves on even though nothing is played, so time keeps running for callers.
        position += requested;
        return;
    }

    if (! convertsRates())
    {
        source->getNextAudioBlock (info);

        // The source supplies channelCount channels; further ones in the caller's buffer would
        // otherwise keep old content.
        for (int channel = channelCount; channel < info.buffer->getNumChannels(); ++channel)
            info.buffer->clear (channel, info.startSample, requested);

        position += requested;
        return;
    }

    // Silencing the region first covers both the samples after the end and the channels beyond
    // channelCount, as the loop below writes neither.
    info.clearActiveBufferRegion();

    juce::int64 wanted = requested;

    // With an output length of 48000 and the position at 47900, a request for 512 renders 100
    // samples and leaves 412 silent. Past the end the clamp gives 0.
    if (! looping)
        wanted = std::clamp<juce::int64> (toOutputSamples (source->getTotalLength()) - position.load(), 0, requested);

    int done = 0;

    while (done < wanted)
    {
        const auto handedOut = handOutPending (info, done, static_cast<int> (wanted) - done);

        // New input is converted only once nothing is pending, because the pending pointers lead
        // into the converters' own output storage, which the next conversion overwrites.
        if (handedOut == 0)
            processNextSourceBlock (static_cast<int> (wanted) - done);

        done += handedOut;
    }

    position += requested;
}

int ResamplingPositionableAudioSource::handOutPending (const juce::AudioSourceChannelInfo& info, int done, int want)
{
    // The first channel's count stands for all, as the converters are fed equal lengths and run in
    // step.
    const auto count = std::min (want, channelResamplers.front().pendingCount);

    if (count <= 0)
        return 0;

    const auto channels = std::min (info.buffer->getNumChannels(), channelCount);

    for (int channel = 0; channel < channels; ++channel)
    {
        const auto& converted = channelResamplers[static_cast<std::size_t> (channel)];
        auto* destination = info.buffer->getWritePointer (channel, info.startSample + done);
        const auto* pending = converted.pending + converted.pendingIndex;

        for (int i = 0; i < count; ++i)
            destination[i] = static_cast<float> (pending[i]);
    }

    // Every converter moves on, even one whose channel the caller's buffer lacks; otherwise the
    // channels would drift apart.
    for (auto& channel : channelResamplers)
    {
        channel.pendingIndex += count;
        channel.pendingCount -= count;

        if (channel.pendingCount <= 0)
        {
            channel.pending = nullptr;
            channel.pendingIndex = channel.pendingCount = 0;
        }
    }

    outputProduced += count;
    return count;
}

void ResamplingPositionableAudioSource::processNextSourceBlock (int want)
{
    // The output wanted since the last reset, kept at 1 or more so that target - 1 is a valid
    // position.
    const auto target = std::clamp<juce::int64> (outputProduced + want, 1, std::numeric_limits<int>::max());
    const auto bound = channelResamplers.front().resampler.getInputLengthBeforeOutputPosition (target - 1);
    // Reads only what is still lacking: if the bound is 999 and 600 samples are consumed, 400 are
    // read. At least 1 guarantees progress, and sourceBlockSize is the most the converters accept
    // and the buffers hold. When that is too little, the render loop comes back for more.
    const auto needed = static_cast<int> (std::clamp<juce::int64> (bound + 1 - inputConsumed, 1, sourceBlockSize));

    // Channels the source leaves unwritten then convert as silence and not as the previous block.
    if (! inputBlock.hasBeenCleared())
        inputBlock.clear();

    source->getNextAudioBlock (juce::AudioSourceChannelInfo (&inputBlock, 0, needed));

    for (int channel = 0; channel < channelCount; ++channel)
    {
        const auto* input = inputBlock.getReadPointer (channel);
        auto* converted = conversionBlock.getWritePointer (channel);

        for (int i = 0; i < needed; ++i)
            converted[i] = static_cast<double> (input[i]);

        auto& resampler = channelResamplers[static_cast<std::size_t> (channel)];
        // process points pending at its output and may return 0 while the converter is still
        // holding samples back; the render loop then feeds it again.
        resampler.pendingCount = resampler.resampler.process (converted, needed, resampler.pending);
        resampler.pendingIndex = 0;
    }

    inputConsumed += needed;
}

void ResamplingPositionableAudioSource::setNextReadPosition (juce::int64 newPosition)
{
    const std::lock_guard<std::mutex> lock (mutex);
    position.store (std::max<juce::int64> (newPosition, 0));
    resetConverters();
}

juce::int64 ResamplingPositionableAudioSource::getNextReadPosition() const
{
    return position.load();
}

juce::int64 ResamplingPositionableAudioSource::getTotalLength() const
{
    return toOutputSamples (source->getTotalLength());
}

bool ResamplingPositionableAudioSource::isLooping() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return looping;
}

void ResamplingPositionableAudioSource::setLooping (bool shouldLoop)
{
    const std::lock_guard<std::mutex> lock (mutex);

    // An unchanged flag must not reset the converters, which would throw away pending output in
    // the middle of playback.
    if (shouldLoop == looping)
        return;

    looping = shouldLoop;
    source->setLooping (shouldLoop);
    resetConverters();
}

void ResamplingPositionableAudioSource::seekToInputPosition (juce::int64 sourcePosition)
{
    const std::lock_guard<std::mutex> lock (mutex);
    seekLocked (sourcePosition);
}

bool ResamplingPositionableAudioSource::trySeekToInputPosition (juce::int64 sourcePosition)
{
    const std::unique_lock<std::mutex> lock (mutex, std::try_to_lock);

    if (! lock.owns_lock())
        return false;

    seekLocked (sourcePosition);
    return true;
}

// Gives the source the exact requested sample instead of going through the rounded output position
// as resetConverters does. From 96000 to 48000 Hz, source sample 3 is output position 2, which
// would convert back to 4; here the source starts at 3.
void ResamplingPositionableAudioSource::seekLocked (juce::int64 sourcePosition)
{
    const auto start = std::max<juce::int64> (sourcePosition, 0);
    position.store (toOutputSamples (start));

    for (auto& channel : channelResamplers)
    {
        channel.resampler.clear();
        channel.pending = nullptr;
        channel.pendingIndex = channel.pendingCount = 0;
    }

    inputConsumed = outputProduced = 0;
    source->setNextReadPosition (start);
}

juce::int64 ResamplingPositionableAudioSource::getInputSamplesNeeded (juce::int64 n) const
{
    // Held because preparing or releasing on another thread rebuilds or empties the converters.
    const std::lock_guard<std::mutex> lock (mutex);

    if (! convertsRates())
        return std::max<juce::int64> (n, 0);

    if (n <= 0)
        return 0;

    return channelResamplers.front().resampler.getInputLengthBeforeOutputPosition (n - 1) + 1;
}
