/*
 * Filters each channel with an FIR kernel blended from stored loudness contours and a plain
 * impulse, using overlap-add convolution in the frequency domain. Preparation fetches and
 * resamples the contour kernels on worker threads, brings them to one common odd length and gives
 * each channel two filter slots. While running, the call for channel 0 glides the parameter values
 * of every channel, and a channel whose kernel key changed gets a new kernel in its idle slot, to
 * which its own processing call then crossfades. The scratch buffers are shared by all channels,
 * so channels must be processed one after another, channel 0 first in each block.
 */
#include "engine/LoudnessContourFIR.h"

#include "dsp/FilterLoops.h"
#include "dsp/KernelResampler.h"
#include "dsp/LoudnessConversions.h"
#include "dsp/LoudnessRampState.h"
#include "params/LoudnessParams.h"
#include "params/PluginParameterIndex.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <future>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace
{
// Serves both the choice of the design rate and the decision to resample, so a rate accepted as
// standard is never resampled as well.
constexpr double rateTolerance = 0.001;
constexpr double referenceFrequency = 1000.0;

// Starts a design task on its own thread; when the system is out of threads for the moment, the
// task runs on the thread that waits for it instead.
template <typename Task>
std::future<void> launchTask (Task&& task)
{
    try
    {
        // The task is passed as an lvalue and therefore copied, which leaves it intact for the
        // second attempt if this launch fails.
        return std::async (std::launch::async, task);
    }
    catch (const std::system_error& error)
    {
        if (error.code() != std::errc::resource_unavailable_try_again)
            throw;

        return std::async (std::launch::deferred, task);
    }
}

// Waits for every task in order, then rethrows the first failure.
void waitForTasks (std::vector<std::future<void>>& tasks)
{
    // A failure does not end the waiting, because the tasks hold references to the caller's local
    // variables. By the time the exception leaves, each task has finished; failures after the
    // first are dropped.
    std::exception_ptr failure;

    for (auto& task : tasks)
    {
        try
        {
            // A deferred task runs right here, on the waiting thread.
            task.get();
        }
        catch (...)
        {
            if (failure == nullptr)
                failure = std::current_exception();
        }
    }

    if (failure != nullptr)
        std::rethrow_exception (failure);
}

void scaleInto (std::vector<double>& destination, const std::vector<double>& source, double gain) noexcept
{
    // Stops at the shorter vector and leaves any remaining destination values as they were.
    const auto n = std::min (destination.size(), source.size());
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = source[i] * gain;
}
} // namespace

//==================================================================================================
// The design result of one contour type, per level and family; alive only while loadFilters runs.
struct LoudnessContourFIR::ContourCache
{
    // The vectors are indexed by level. Each design task writes only its own element, so no lock
    // is needed, but the vectors must have their final size before the first task starts.
    std::vector<std::vector<double>> positiveKernels;
    std::vector<std::vector<double>> negativeKernels;
    std::vector<float> positiveMakeupDb;
    std::vector<float> negativeMakeupDb;

    void resize (int levels)
    {
        const auto n = static_cast<std::size_t> (std::max (0, levels));
        positiveKernels.resize (n);
        negativeKernels.resize (n);
        positiveMakeupDb.resize (n);
        negativeMakeupDb.resize (n);
    }
};

// One slot's convolution state: the overlap of the last blocks (a ring of N - 1 values) and the
// kernel spectrum in the transform's internal order.
struct FilterSlot
{
    std::vector<double> overlap;
    // Index of the overlap value that belongs to the next output sample; it stays below the ring's
    // length and carries over between calls.
    int writePosition = 0;
    std::vector<double> spectrum;
};

// The active slot plays while the idle one waits for the next kernel. key describes the kernel the
// glided values ask for and appliedKey the one last built or copied; a difference between them is
// what starts a crossfade.
struct LoudnessContourFIR::ChannelFilter
{
    FilterSlot slots[2];
    // Also serves as the steady crossfade weight: 0 means all of slot 0, 1 means all of slot 1.
    int activeSlot = 0;
    // Set when a new kernel has been put in the idle slot, cleared once a processing call has run
    // the fade.
    bool crossfadePending = false;
    // True while both slots have seen the same input, so their overlaps are equally current. After
    // a block played by the active slot alone it is false.
    bool justSwapped = true;
    bool isLfe = false;
    bool responseChanged = false;
    // The spectrum of the newest kernel in the order that magnitudes reads, kept apart from the
    // slots' internal order.
    std::vector<double> canonicalSpectrum;
    // Delays the crossfade weight by the filter's latency, so that the fade lines up with the
    // delayed output.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> crossfadeDelay;
    // The first four entries are SPL, contour weight as a fraction, output gain and true gain;
    // updateTargets writes them and formKey reads them by the same positions.
    LoudnessRampState::Values target {};
    LoudnessRampState::Values current {};
    LoudnessRampState ramp;
    KernelKey key;
    KernelKey appliedKey;
};

//==================================================================================================
bool LoudnessContourFIR::KernelKey::operator== (const KernelKey& other) const noexcept
{
    // The equality test comes first because two equal infinities subtract to NaN, which would fail
    // the tolerance. A NaN matches nothing, not even itself. Since updates compare with the
    // applied key rather than the previous block's, a slow glide adds up until it passes 0.001 and
    // then triggers a rebuild.
    const auto close = [] (float a, float b) { return a == b || std::abs (a - b) < 0.001f; };

    return contourIndex == other.contourIndex && makeup == other.makeup && bypass == other.bypass
           && close (spl, other.spl) && close (weight, other.weight) && close (gain, other.gain)
           && close (trueGain, other.trueGain);
}

// An empty lookup is accepted; every level then counts as having no kernel.
LoudnessContourFIR::LoudnessContourFIR (Loudness& engineToUse, KernelLookup kernelLookup)
    : LoudnessContourForms (&engineToUse), lookup (std::move (kernelLookup))
{
}

LoudnessContourFIR::~LoudnessContourFIR()
{
    // The base destructor cannot call this override, so the release has to happen here.
    clearFilters();
}

// The eleven levels stand for 20 to 120 dB SPL in steps of 10, as selectLevels indexes them. Types
// with one level do not depend on SPL, and an unknown type has none.
int LoudnessContourFIR::contourLevelCount (int type) noexcept
{
    switch (type)
    {
        case 3:
        case 4:
        case 5:
            return 11;
        case 0:
        case 1:
        case 2:
        case 6:
        case 7:
        case 8:
            return 1;
        default:
            return 0;
    }
}

int LoudnessContourFIR::contourFftSize (int n) noexcept
{
    // Finds the smallest power of two that is at least twice the kernel length: 1001 taps need
    // 2002 and get 2048. This leaves more than half of each transform for new input.
    int size = 1;
    while (size < 2 * n)
        size *= 2;
    return size;
}

double LoudnessContourFIR::designRateFor (double rate) noexcept
{
    for (const auto standard : { 48000.0, 44100.0, 32000.0, 22050.0 })
        if (std::abs (rate - standard) < rateTolerance)
            return standard;

    // Any other rate starts from the 192 kHz design and is resampled; 96 kHz, for instance, takes
    // this way.
    return 192000.0;
}

LoudnessContourFIR::LevelBlend LoudnessContourFIR::selectLevels (int levelCount, float spl) noexcept
{
    if (levelCount <= 1)
        return {};

    // The table ends at index 10, and a shorter one at its own last level, so neither index can
    // run past the kernels.
    const auto top = std::min (10, levelCount - 1);

    // Not a number reads as the lowest level, like any SPL below the table.
    if (! (spl >= 20.0f))
        return {};

    if (spl >= 120.0f)
        return { top, top, 0.0f };

    // At 65 dB, q is 6, so the blend lies between level 4 (60 dB) and level 5 (70 dB) with
    // fraction 0.5. The range checks above keep q between 2 and 11, which keeps the lower index
    // from going negative.
    const auto q = static_cast<int> (std::floor (spl / 10.0f));
    return { std::min (q - 2, top), std::min (q - 1, top), (spl - 10.0f * static_cast<float> (q)) / 10.0f };
}

//==================================================================================================
// Design

void LoudnessContourFIR::prepareFilters()
{
    if (numChannels == 0)
        return;

    // Can be dereferenced unchecked because this class's constructor takes the engine by
    // reference, never as null.
    const auto& params = *getParams();
    phaseMode = params.getInt (PLUGIN_PARAM_INT_PHASE_MODE);

    loadFilters();

    const auto n = kernelLength;
    overlapLength = n - 1;
    // The length is odd, so a symmetric kernel has a centre tap and its delay is a whole number of
    // samples: 1001 taps give 500. In the other phase modes the reported latency is 0.
    latency = (phaseMode == 1 && n > 0) ? (n - 1) / 2 : 0;
    binCount = fftSize / 2 + 1;
    // The largest input piece whose convolution still fits the transform, since hopSize + n - 1
    // equals fftSize. With 1001 taps and 2048 points it is 1048; a longer piece would wrap its
    // tail onto its start.
    hopSize = fftSize - n + 1;

    const auto padded = static_cast<std::size_t> (FftConvolutionTransform::paddedLength (fftSize));
    // Room for a whole engine block lets a normal fade run in one piece. Longer calls still work,
    // as the fade is then split.
    const auto crossfadeLength = blockSize != 0 ? std::max (padded, static_cast<std::size_t> (std::max (0, blockSize))) : padded;

    for (int i = 0; i < scratchCount; ++i)
        scratch[i].assign (i == slot0Scratch || i == slot1Scratch ? crossfadeLength : padded, 0.0);

    channels.resize (static_cast<std::size_t> (numChannels));

    const auto engineBlock = static_cast<juce::uint32> (std::max (1, params.getBlockSizeSamples()));

    for (std::size_t c = 0; c < channels.size(); ++c)
    {
        auto& filter = channels[c];

        for (auto& slot : filter.slots)
        {
            slot.overlap.assign (static_cast<std::size_t> (overlapLength), 0.0);
            slot.writePosition = 0;
            slot.spectrum.assign (padded, 0.0);
        }

        filter.canonicalSpectrum.assign (padded, 0.0);

        // The maximum has to be set before setDelay, which accepts only delays within it.
        filter.crossfadeDelay.setMaximumDelayInSamples (latency);
        filter.crossfadeDelay.prepare ({ sampleRate, engineBlock, 1 });
        filter.crossfadeDelay.setDelay (static_cast<float> (latency));
        filter.crossfadeDelay.reset();

        filter.activeSlot = 0;
        filter.crossfadePending = false;
        filter.justSwapped = true;

        const auto type = layout.has_value() ? layout->getTypeOfChannel (static_cast<int> (c)) : juce::AudioChannelSet::unknown;
        // Without a layout no channel can be recognised as LFE.
        filter.isLfe = layout.has_value() && (type == juce::AudioChannelSet::LFE || type == juce::AudioChannelSet::LFE2);

        filter.key = KernelKey {};
        filter.appliedKey = KernelKey {};
        filter.target = { -std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 0.0f, 0.0f };
        filter.current = filter.target;
        filter.ramp.reset();
        filter.responseChanged = false;
    }

    // Only forms keys. There is no earlier kernel to fade from, so the loops below build the first
    // ones directly.
    updateChannels (true);

    for (auto& filter : channels)
    {
        filter.current = filter.target;
        // Has to precede the building loop, because buildKernel takes its values from appliedKey.
        filter.appliedKey = filter.key;
    }

    auto& first = channels.front();

    for (std::size_t c = 0; c < channels.size(); ++c)
    {
        auto& filter = channels[c];

        // Channel 0 is built first, so others with an equal key can copy its spectra instead of
        // repeating the blend and the transforms.
        if (c > 0 && filter.appliedKey == first.appliedKey)
        {
            filter.slots[0].spectrum = first.slots[0].spectrum;
            filter.slots[1].spectrum = first.slots[1].spectrum;
            filter.canonicalSpectrum = first.canonicalSpectrum;
            continue;
        }

        buildKernel (static_cast<int> (c));
        // Both slots receive the same kernel, so playback starts from slot 0 with nothing to fade.
        // The copy is needed because the next build overwrites the scratch buffer.
        filter.slots[0].spectrum = scratch[kernelSpectrumScratch];
        filter.slots[1].spectrum = scratch[kernelSpectrumScratch];
    }
}

// Works in two passes. The kernels are first made at their natural lengths while the longest is
// tracked; only then are the common length and transform size known, and a second round of tasks
// centres each kernel in a buffer of that size.
void LoudnessContourFIR::loadFilters()
{
    designRate = designRateFor (sampleRate);
    kernelLength = 0;
    std::atomic<int> longest { 0 };

    std::array<ContourCache, contourTypeCount> caches;
    for (int t = 0; t < contourTypeCount; ++t)
        caches[static_cast<std::size_t> (t)].resize (contourLevelCount (t));

    {
        // Declared after the caches: a launch that fails leaves the started tasks to be joined by
        // the futures' destructors before the caches go.
        std::vector<std::future<void>> tasks;

        for (int t = 0; t < contourTypeCount; ++t)
            for (int level = 0; level < contourLevelCount (t); ++level)
                for (const auto negative : { false, true })
                {
                    auto& cache = caches[static_cast<std::size_t> (t)];
                    // The loop variables are captured by value since they move on while the task
                    // runs; the cache and the maximum are shared and captured by reference.
                    tasks.push_back (launchTask ([this, &cache, &longest, t, negative, level]
                                                 { buildContourFilter (cache, t, negative, level, longest); }));
                }

        waitForTasks (tasks);
    }

    const auto longestLength = longest.load();
    // Forces an odd length: a longest kernel of 502 taps gives 503. With no kernels at all the
    // length is 1, and the filter reduces to a gain.
    const auto n = longestLength == 0 ? 1 : longestLength + (longestLength % 2 == 0 ? 1 : 0);
    kernelLength = n;

    ContourCache identity;
    identity.resize (1);
    identity.positiveKernels[0].assign (static_cast<std::size_t> (n), 0.0);
    // A single one at the middle tap only delays. It sits where the contour kernels have their
    // centres, so mixing it with them causes no timing offset.
    identity.positiveKernels[0][static_cast<std::size_t> (n / 2)] = 1.0;
    identity.negativeKernels[0] = identity.positiveKernels[0];

    // fftSize and kernelLength must both be final before the tasks below start, as
    // fillContourState reads them without locking.
    fftSize = contourFftSize (n);
    fft.setup (fftSize);
    minimumPhase.setup (n);

    // Declared after the caches and the identity, so if a launch throws, the futures are
    // destroyed, and their running tasks joined, before the data they read.
    std::vector<std::future<void>> tasks;

    for (int t = 0; t < contourTypeCount; ++t)
    {
        auto& state = contourStates[t];
        const auto& cache = caches[static_cast<std::size_t> (t)];
        const auto levels = contourLevelCount (t);
        tasks.push_back (launchTask ([this, &state, &cache, levels] { fillContourState (state, cache, levels); }));
    }

    auto& identityTarget = contourStates[identityState];
    tasks.push_back (launchTask ([this, &identityTarget, &identity] { fillContourState (identityTarget, identity, 1); }));

    waitForTasks (tasks);
}

// Runs on several threads at once. It writes only its own level's elements and touches shared
// state only through the atomic maximum, and the lookup must tolerate concurrent calls.
void LoudnessContourFIR::buildContourFilter (ContourCache& cache, int type, bool negative, int level,
                                             std::atomic<int>& longest) const
{
    auto& kernels = negative ? cache.negativeKernels : cache.positiveKernels;
    auto& makeups = negative ? cache.negativeMakeupDb : cache.positiveMakeupDb;
    const auto index = static_cast<std::size_t> (level);

    const auto record = lookup ? lookup (type, level, level, negative, designRate) : KernelRecord {};

    if (record.data == nullptr || record.size == 0)
    {
        // An empty kernel marks the level as missing. It does not count towards the longest
        // length, and fillContourState later puts an impulse in its place.
        makeups[index] = 0.0f;
        kernels[index].clear();
        return;
    }

    // t floats: the makeup and t - 1 half-kernel values, mirrored about the last one.
    const auto t = static_cast<long long> (record.size / sizeof (float));
    // With 4 floats, a makeup followed by a, b, c, the length is 5 and the loop below yields a, b,
    // c, b, a. Leftover bytes that do not fill a float are ignored.
    const auto length = 2 * t - 3;

    // A record of a single float holds only a makeup and gives -1. The exception travels through
    // the task's future and is rethrown by waitForTasks.
    if (length < 0)
        throw std::length_error ("contour kernel record too short");

    std::vector<float> values (static_cast<std::size_t> (t));
    // Copying bytes instead of casting the pointer means the record need not be aligned for
    // floats.
    std::memcpy (values.data(), record.data, values.size() * sizeof (float));

    const auto half = t - 1;
    std::vector<double> kernel (static_cast<std::size_t> (length));

    for (long long i = 0; i < length; ++i)
        kernel[static_cast<std::size_t> (i)] = values[static_cast<std::size_t> (1 + (i < half ? i : 2 * t - 4 - i))];

    // Has to happen before the length is published below, since resampling changes the number of
    // taps.
    if (std::abs (sampleRate - designRate) >= rateTolerance)
        kernel = resampleKernel (kernel);

    makeups[index] = values[0];
    kernels[index] = std::move (kernel);

    const auto kernelSize = static_cast<int> (kernels[index].size());
    auto seen = longest.load();
    // A lock-free maximum: a failed exchange reloads seen with the current value, so the loop ends
    // as soon as this kernel is stored or another thread has stored one at least as long.
    while (seen < kernelSize && ! longest.compare_exchange_weak (seen, kernelSize))
    {
    }
}

std::vector<double> LoudnessContourFIR::resampleKernel (const std::vector<double>& kernel) const
{
    const auto length = static_cast<int> (kernel.size());

    if (length == 0)
        return {};

    KernelResampler resampler (designRate, sampleRate, length);

    // Rounds up so that no part of the kernel is cut off: 1001 taps designed at 192 kHz become 501
    // at 96 kHz.
    const auto wanted = static_cast<std::size_t> (std::ceil (static_cast<double> (length) * sampleRate / designRate));
    std::vector<double> result;
    result.reserve (wanted);

    const auto collect = [&result, wanted] (const double* produced, int count)
    {
        // Takes no more than is still wanted, so the result ends at exactly that length even when
        // the converter delivers extra samples.
        const auto take = std::min (static_cast<std::size_t> (count), wanted - result.size());
        result.insert (result.end(), produced, produced + take);
    };

    const double* produced = nullptr;
    collect (produced, resampler.process (kernel.data(), length, produced));

    // The converter holds back its delay; zeros push the rest of the kernel out.
    const std::vector<double> zeros (static_cast<std::size_t> (length), 0.0);
    while (result.size() < wanted)
        collect (produced, resampler.process (zeros.data(), length, produced));

    resampler.clear();

    // A kernel sampled at a lower rate has fewer taps to sum; the ratio keeps its gain.
    const auto gain = designRate / sampleRate;
    // From 192 kHz to 96 kHz the factor is 2, which makes up for half as many taps in the sum.
    for (auto& value : result)
        value *= gain;

    return result;
}

void LoudnessContourFIR::fillContourState (ContourState& state, const ContourCache& cache, int levels) const
{
    const auto count = static_cast<std::size_t> (std::max (0, levels));
    const auto padded = static_cast<std::size_t> (FftConvolutionTransform::paddedLength (fftSize));

    // The buffers have the transform's padded length with zeros after the kernel, so buildKernel
    // can blend and transform them without further padding.
    state.positiveKernels.assign (count, std::vector<double> (padded, 0.0));
    state.negativeKernels.assign (count, std::vector<double> (padded, 0.0));
    state.positiveMakeupDb.assign (count, 0.0);
    state.negativeMakeupDb.assign (count, 0.0);

    const auto place = [this, padded] (std::vector<double>& destination, const std::vector<double>& kernel)
    {
        // A level the store has no kernel for passes the audio at the channel's gain: blending a
        // missing contour in would silence it.
        if (kernel.empty())
        {
            destination[static_cast<std::size_t> (kernelLength / 2)] = 1.0;
            return;
        }

        const auto length = kernel.size();
        const auto n = static_cast<std::size_t> (kernelLength);
        // Centres shorter kernels so that all levels share one middle tap: 501 taps in 1001 start
        // at 250, which puts their centre at 500. Blending kernels with different centres would
        // colour the sound.
        const auto start = length < n ? (n - length) / 2 : 0;
        // Limits the copy to what fits behind the start, so it cannot write past the destination.
        const auto copied = std::min (length, padded - std::min (start, padded));
        std::copy_n (kernel.begin(), copied, destination.begin() + static_cast<std::ptrdiff_t> (start));
    };

    for (std::size_t level = 0; level < count && level < cache.positiveKernels.size(); ++level)
    {
        place (state.positiveKernels[level], cache.positiveKernels[level]);
        place (state.negativeKernels[level], cache.negativeKernels[level]);
        state.positiveMakeupDb[level] = static_cast<double> (cache.positiveMakeupDb[level]);
        state.negativeMakeupDb[level] = static_cast<double> (cache.negativeMakeupDb[level]);
    }
}

// Leaves numChannels and latency to the base class. With the channel list empty isChannel rejects
// every channel, so a processing call after this does nothing until the next prepare.
void LoudnessContourFIR::clearFilters()
{
    for (auto& buffer : scratch)
    {
        buffer.clear();
        buffer.shrink_to_fit();
    }

    for (auto& state : contourStates)
        state = ContourState {};

    channels.clear();
    channels.shrink_to_fit();

    fft.release();
    minimumPhase.release();
    fftSize = 0;
    kernelLength = 0;
    overlapLength = 0;
    hopSize = 0;
}

//==================================================================================================
// Channel values, keys and kernels

bool LoudnessContourFIR::isChannel (int channel) const noexcept
{
    // Both limits matter: after clear the channel count is still set but the list is empty.
    return channel >= 0 && channel < numChannels && static_cast<std::size_t> (channel) < channels.size();
}

void LoudnessContourFIR::updateTargets() noexcept
{
    if (channels.empty())
        return;

    const auto& params = *getParams();

    // The true gain is held within its limits; what is left of it below 0.01 dB is none.
    const auto trueGainMin = params.getFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MIN);
    const auto trueGainMax = params.getFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MAX);
    auto trueGain = params.getFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3);
    // If the limits cross, a gain below the minimum still becomes the minimum; std::clamp would be
    // undefined there.
    trueGain = trueGainMin > trueGain ? trueGainMin : std::min (trueGain, trueGainMax);
    if (std::abs (trueGain) < 0.01f)
        trueGain = 0.0f;

    // Fills channel 0 only; updateChannels copies it to the others. A weight of 50 percent is
    // stored as 0.5.
    channels.front().target = { params.getFloat (PLUGIN_PARAM_FLOAT_REFERENCE_SPL),
                                params.getFloat (PLUGIN_PARAM_FLOAT_CONTOUR_WEIGHT) / 100.0f,
                                params.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2),
                                trueGain,
                                0.0f };
}

LoudnessContourFIR::KernelKey LoudnessContourFIR::formKey (const ChannelFilter& filter, bool bypass) const noexcept
{
    KernelKey key;
    key.contourIndex = 0;
    // Takes the gliding values, not the targets, so kernels follow a parameter change in steps
    // instead of jumping to its end.
    key.spl = filter.current[0];
    key.weight = filter.current[1];
    key.gain = filter.current[2];
    key.trueGain = filter.current[3];
    key.makeup = getParams()->getEnableMakeupGain();
    key.bypass = bypass;
    return key;
}

void LoudnessContourFIR::stepChannel (ChannelFilter& filter, int ditherChannel, bool shareChannel0Dither) noexcept
{
    const auto& params = *getParams();

    GlideSettings timing;
    // One call advances the glide by a whole block. Falling values use the attack time and rising
    // ones the release time.
    timing.stepsPerCall = blockSize;
    timing.fallSteps = params.getAttackSamples();
    timing.riseSteps = params.getReleaseSamples();
    timing.glideMode = params.getInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE);

    // The engine's processed-sample count changes with every block, so each block draws one offset.
    const auto blockTag = static_cast<std::intptr_t> (params.processedSamples.load (std::memory_order_relaxed));

    // With sharing, the pointer leads to channel 0's dither, so linked channels can move alike and
    // keep equal keys, which lets them share kernels.
    filter.ramp.step (filter.current, filter.target, timing, blockTag, ditherChannel,
                      params.getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH),
                      shareChannel0Dither ? &channels.front().ramp.dither : nullptr);
}

// Meant to run once per block: it advances every channel's glide, and a second call would advance
// it twice. Buffer sizes were fixed in prepareFilters, so the copies below allocate nothing.
void LoudnessContourFIR::updateChannels (bool keysOnly) noexcept
{
    if (channels.empty())
        return;

    updateTargets();

    for (auto& filter : channels)
        filter.target = channels.front().target;

    for (auto& filter : channels)
    {
        // Channel 0 steps first, so the dither it shares is already that of the current block when
        // the others use it.
        stepChannel (filter, 0, true);
        filter.key = formKey (filter, false);
    }

    if (keysOnly)
        return;

    auto& first = channels.front();

    for (std::size_t c = 0; c < channels.size(); ++c)
    {
        auto& filter = channels[c];

        // The playing kernel is still close enough, so the channel avoids a rebuild and runs one
        // convolution instead of two.
        if (filter.key == filter.appliedKey)
        {
            filter.ramp.reset();
            continue;
        }

        const auto idle = 1 - filter.activeSlot;
        auto& idleSlot = filter.slots[idle];
        const auto& activeSlot = filter.slots[filter.activeSlot];

        // The idle slot missed the last block unless that block was a crossfade.
        if (! filter.justSwapped)
        {
            // The new kernel starts with the tail of the old one, so sound already in the ring
            // continues. It is copied, not moved, because the active slot needs its own tail
            // during the fade.
            std::copy (activeSlot.overlap.begin(), activeSlot.overlap.end(), idleSlot.overlap.begin());
            idleSlot.writePosition = activeSlot.writePosition;
        }

        // Must come before both branches: the comparison with channel 0 and buildKernel read this
        // key.
        filter.appliedKey = filter.key;

        if (c > 0 && filter.appliedKey == first.appliedKey)
        {
            // Channel 0's kernel for that key waits in its idle slot when it changed in this block,
            // else it plays in its active one.
            const auto source = first.crossfadePending ? 1 - first.activeSlot : first.activeSlot;
            const auto& spectrum = first.slots[source].spectrum;
            std::copy (spectrum.begin(), spectrum.end(), idleSlot.spectrum.begin());
            std::copy (first.canonicalSpectrum.begin(), first.canonicalSpectrum.end(), filter.canonicalSpectrum.begin());
        }
        else
        {
            buildKernel (static_cast<int> (c));
            const auto& spectrum = scratch[kernelSpectrumScratch];
            // Taken out of the scratch buffer at once, since the next channel's build reuses it.
            std::copy (spectrum.begin(), spectrum.end(), idleSlot.spectrum.begin());
        }

        updateResponse (static_cast<int> (c));
        filter.crossfadePending = true;
    }
}

void LoudnessContourFIR::updateChannelsUnless (bool skip, bool keysOnly) noexcept
{
    if (! skip)
        updateChannels (keysOnly);
}

// Computes the kernel for the channel's appliedKey in shared scratch memory. The canonical
// spectrum goes straight to the channel, while the one for filtering stays in scratch for the
// caller to copy, which leaves the choice of slot to the caller.
void LoudnessContourFIR::buildKernel (int channel) noexcept
{
    if (numChannels == 0 || kernelLength == 0 || ! isChannel (channel))
        return;

    auto& filter = channels[static_cast<std::size_t> (channel)];
    const auto& key = filter.appliedKey;
    const auto& identity = contourStates[identityState];
    auto& kernel = scratch[kernelScratch];
    auto& scaledIdentity = scratch[identityScratch];

    ++kernelBuilds;

    if (key.bypass)
    {
        // A bypassed channel gets the impulse at the output gain, without contour or makeup.
        scaleInto (kernel, identity.positiveKernels.front(), dbToGain (false, key.gain));
    }
    else
    {
        // An index outside the states falls back to the first one rather than reading past the
        // array.
        const auto index = key.contourIndex >= 0 && key.contourIndex < contourStateCount ? key.contourIndex : 0;
        const auto& state = contourStates[index];
        const auto levelCount = static_cast<int> (state.positiveKernels.size());
        const auto blend = selectLevels (levelCount, key.spl);
        const auto f = static_cast<double> (blend.fraction);

        // loadFilters gives the identity a makeup of 0 dB, so the plain share of the mix carries
        // the output gain alone whether makeup is on or off.
        const auto identityMakeup = key.makeup ? identity.positiveMakeupDb.front() : 0.0;
        scaleInto (scaledIdentity, identity.positiveKernels.front(), dbToGain (false, key.gain + identityMakeup));

        const auto w = static_cast<double> (key.weight);

        // A weight under 0.1 percent counts as none. The test for zero levels also protects the
        // indexing below from an empty table.
        if (w == 0.0 || std::abs (w) < 0.001 || levelCount == 0)
        {
            std::copy (scaledIdentity.begin(), scaledIdentity.end(), kernel.begin());
        }
        else
        {
            // The sign selects the kernel family and the size sets the mix: -0.25 gives a quarter
            // of the negative contour and three quarters of the impulse.
            const auto negative = w < 0.0;
            const auto& kernels = negative ? state.negativeKernels : state.positiveKernels;
            const auto& makeups = negative ? state.negativeMakeupDb : state.positiveMakeupDb;
            const auto lower = static_cast<std::size_t> (blend.lower);
            const auto upper = static_cast<std::size_t> (blend.upper);
            const auto a = key.makeup ? makeups[lower] : 0.0;
            const auto b = key.makeup ? makeups[upper] : 0.0;
            // Each level's makeup is applied before blending, and the fraction then weighs linear
            // gains, not decibels. At 65 dB both neighbours enter with half their gain.
            const auto lowerGain = dbToGain (false, key.gain + a) * (1.0 - f);
            const auto upperGain = dbToGain (false, key.gain + b) * f;
            const auto amount = negative ? -w : w;

            for (std::size_t i = 0; i < kernel.size(); ++i)
            {
                const auto contour = kernels[lower][i] * lowerGain + kernels[upper][i] * upperGain;
                kernel[i] = contour * amount + scaledIdentity[i] * (1.0 - amount);
            }
        }
    }

    // Works in place and must precede the transform.
    if (phaseMode == 0)
        minimumPhase.convert (kernel.data(), kernelLength, sampleRate, referenceFrequency);

    // Filtering uses the transform's internal order, which multiply expects; the reordered copy is
    // for the displayed response.
    fft.forward (kernel.data(), scratch[kernelSpectrumScratch].data());
    fft.toCanonical (scratch[kernelSpectrumScratch].data(), filter.canonicalSpectrum.data());
}

void LoudnessContourFIR::updateResponse (int channel) noexcept
{
    if (! isChannel (channel) || static_cast<std::size_t> (channel) >= responses.size())
        return;

    auto& response = responses[static_cast<std::size_t> (channel)];
    auto& filter = channels[static_cast<std::size_t> (channel)];

    // Guards against a response that clear has emptied or that has fewer values than magnitudes
    // would write.
    if (binCount < 1 || response.size() < static_cast<std::size_t> (binCount))
        return;

    fft.magnitudes (filter.canonicalSpectrum.data(), response.data(), false);
    filter.responseChanged = true;
}

void LoudnessContourFIR::updateResponses()
{
    if (numChannels == 0 || kernelLength == 0)
        return;

    // prepare calls this after sizing the responses, so the first display values come from the
    // kernels just built.
    for (int c = 0; c < numChannels; ++c)
        updateResponse (c);
}

void LoudnessContourFIR::snapKey (int channel, bool noBypass) noexcept
{
    if (! isChannel (channel))
        return;

    auto& filter = channels[static_cast<std::size_t> (channel)];
    // Changes only the wanted key; the applied key and the playing kernel stay as they are. An LFE
    // channel is marked for bypass unless noBypass is set.
    filter.key = formKey (filter, noBypass ? false : filter.isLfe);
}

void LoudnessContourFIR::stepRamp (int channel, bool linked) noexcept
{
    if (isChannel (channel))
        stepChannel (channels[static_cast<std::size_t> (channel)], linked ? 0 : channel, linked);
}

void LoudnessContourFIR::resetRamp (int channel) noexcept
{
    if (isChannel (channel))
        channels[static_cast<std::size_t> (channel)].ramp.reset();
}

//==================================================================================================
// Queries

float LoudnessContourFIR::getAverageGainDb() const
{
    // Without channels there is no gain to average.
    if (numChannels == 0)
        return 0.0f;

    auto sum = 0.0f;
    for (const auto& filter : channels)
        if (! filter.isLfe && std::isfinite (filter.appliedKey.gain))
            sum += filter.appliedKey.gain;

    return sum / static_cast<float> (numChannels);
}

bool LoudnessContourFIR::takeResponseChanged (int channel)
{
    if (! isChannel (channel))
        return false;

    auto& filter = channels[static_cast<std::size_t> (channel)];
    // Reads and clears the mark in one step, so each change is reported once.
    return std::exchange (filter.responseChanged, false);
}

const LoudnessContourFIR::ContourState& LoudnessContourFIR::getContourState (int index) const noexcept
{
    // The function returns a reference, so a bad index needs an object that outlives the call;
    // this one is empty.
    static const ContourState none;
    return index >= 0 && index < contourStateCount ? contourStates[index] : none;
}

LoudnessContourFIR::KernelKey LoudnessContourFIR::getAppliedKey (int channel) const noexcept
{
    return isChannel (channel) ? channels[static_cast<std::size_t> (channel)].appliedKey : KernelKey {};
}

int LoudnessContourFIR::getActiveSlot (int channel) const noexcept
{
    return isChannel (channel) ? channels[static_cast<std::size_t> (channel)].activeSlot : 0;
}

bool LoudnessContourFIR::isCrossfadePending (int channel) const noexcept
{
    return isChannel (channel) && channels[static_cast<std::size_t> (channel)].crossfadePending;
}

bool LoudnessContourFIR::isLfeChannel (int channel) const noexcept
{
    return isChannel (channel) && channels[static_cast<std::size_t> (channel)].isLfe;
}

//==================================================================================================
// Processing

template <typename In, typename Out>
void LoudnessContourFIR::processSlot (int channel, int slotIndex, const In* input, Out* output, int numSamples,
                                      double divisor) noexcept
{
    // Convolves by overlap-add: each piece is transformed, multiplied by the kernel spectrum and
    // transformed back, and what extends past the piece is kept in the ring for later output. A
    // null output still advances the ring, so the slot's state stays current.
    auto& slot = channels[static_cast<std::size_t> (channel)].slots[slotIndex];
    auto* block = scratch[blockScratch].data();
    auto* blockSpectrum = scratch[blockSpectrumScratch].data();
    auto* product = scratch[productScratch].data();
    const auto blockLength = scratch[blockScratch].size();
    const auto inverseSize = 1.0 / static_cast<double> (fftSize);
    const auto ringLength = overlapLength;
    auto* ring = slot.overlap.data();
    auto w = slot.writePosition;

    for (int offset = 0; offset < numSamples;)
    {
        const auto m = std::min (hopSize, numSamples - offset);

        // The buffer still holds the previous inverse transform. Clearing all of it also provides
        // the zeros that give the convolution's tail room.
        std::fill (block, block + blockLength, 0.0);
        for (int k = 0; k < m; ++k)
            block[k] = static_cast<double> (input[offset + k]) / divisor;

        fft.forward (block, blockSpectrum);
        fft.multiply (slot.spectrum.data(), blockSpectrum, product, 1.0);
        fft.inverse (product, block);

        for (int k = 0; k < fftSize; ++k)
            block[k] *= inverseSize;

        // A kernel of one tap has no tail, and the wrap-around below would not work with an empty
        // ring.
        if (ringLength == 0)
        {
            if (output != nullptr)
                for (int k = 0; k < m; ++k)
                    output[offset + k] = static_cast<Out> (block[k]);
        }
        else
        {
            for (int k = 0; k < m; ++k)
            {
                const auto value = block[k] + ring[w];
                // The value is used up, and its place must be zero because a later tail is added
                // to it. The piece's input was read before any output is written, so filtering in
                // place works for equal sample types.
                ring[w] = 0.0;
                w = w + 1 == ringLength ? 0 : w + 1;

                if (output != nullptr)
                    output[offset + k] = static_cast<Out> (value);
            }

            // The block's tail belongs to the next ringLength outputs, which start at w.
            for (int k = 0, at = w; k < ringLength; ++k)
            {
                // With 3 taps the transform has 8 points and the ring 2 values: after 6 outputs,
                // block values 6 and 7 are added at w and the place after it. They are added, not
                // stored, because short pieces leave older tails in the ring.
                ring[at] += block[m + k];
                at = at + 1 == ringLength ? 0 : at + 1;
            }
        }

        offset += m;
    }

    slot.writePosition = w;
}

template <typename In, typename Out>
void LoudnessContourFIR::processChannelSamples (int channel, const In* input, Out* output, int numSamples, double divisor) noexcept
{
    // A null output is allowed and only advances the state; a null input is refused unless there
    // are no samples to read.
    if (! isChannel (channel) || numSamples < 0 || (input == nullptr && numSamples > 0) || isInvalidFilterScale (divisor))
        return;

    // The one place that updates kernels during processing, for all channels at once. Skipping
    // channel 0 would leave the others on their old kernels.
    if (channel == 0)
        updateChannels (false);

    auto& filter = channels[static_cast<std::size_t> (channel)];
    const auto active = filter.activeSlot;

    if (! filter.crossfadePending)
    {
        processSlot (channel, active, input, output, numSamples, divisor);
        // Only the active slot heard this block, so the next kernel change must copy its overlap
        // to the idle slot.
        filter.justSwapped = false;

        // The delay line is fed the constant weight even without a fade, so the next fade starts
        // from a history that matches the playing slot.
        const auto weight = static_cast<float> (active);
        for (int j = 0; j < numSamples; ++j)
        {
            filter.crossfadeDelay.pushSample (0, weight);
            filter.crossfadeDelay.popSample (0);
        }

        return;
    }

    // Both slots run over the block, in pieces that fit the crossfade buffers; slot 0's output lands
    // in the first buffer and slot 1's in the second. The weight of slot 1 ramps towards the new
    // slot and reaches the mix after the filter's latency.
    auto* slot0 = scratch[slot0Scratch].data();
    auto* slot1 = scratch[slot1Scratch].data();
    const auto capacity = static_cast<int> (scratch[slot0Scratch].size());
    // Spreads the fade over the whole call. For 4 samples the weights are 0.25, 0.5, 0.75 and 1,
    // so the last one is entirely the new slot.
    const auto step = 1.0f / static_cast<float> (std::max (1, numSamples));

    for (int offset = 0; offset < numSamples;)
    {
        const auto m = std::min (capacity, numSamples - offset);

        processSlot (channel, active, input + offset, active == 0 ? slot0 : slot1, m, divisor);
        // Both slots filter the same input into separate buffers, so the output is written only
        // after both have read it.
        processSlot (channel, 1 - active, input + offset, active == 0 ? slot1 : slot0, m, divisor);

        for (int k = 0; k < m; ++k)
        {
            const auto v = static_cast<float> (offset + k) * step + step;
            const auto g = v >= 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v);
            // The stored weight is always that of slot 1, so it rises when slot 0 was active and
            // falls when slot 1 was.
            filter.crossfadeDelay.pushSample (0, active == 0 ? g : 1.0f - g);
            const auto y = static_cast<double> (filter.crossfadeDelay.popSample (0));

            if (output != nullptr)
                output[offset + k] = static_cast<Out> ((1.0 - y) * slot0[k] + y * slot1[k]);
        }

        offset += m;
    }

    // Swapped only after the last piece, because the loop needs the old active slot to tell which
    // way the fade runs.
    filter.activeSlot = 1 - active;
    filter.crossfadePending = false;
    // Both slots processed this block, so their overlaps are current and the next kernel change
    // needs no copy.
    filter.justSwapped = true;
}

// Has to stay below the template definitions, since an explicit instantiation needs their bodies.
ZEL_INSTANTIATE_CONTOUR_FORMS (LoudnessContourFIR);
