// Ebur128State: the gating and short-term blocks, stored in lists or histograms, and what is read
// from them: the integrated loudness, its relative gate and the loudness range.

#include "dsp/Ebur128State.h"

#include "dsp/Ebur128Gating.h"

#include <algorithm>
#include <cmath>
#include <exception>

using namespace Ebur128Gating;

//==================================================================================================
bool Ebur128State::storeBlock (BlockList& list, uint64_t maximum, double energy)
{
    // A maximum of 0 stores nothing but still reports success, so storeGatingEnergy does not treat
    // it as a failure.
    if (maximum == 0)
        return true;

    // At the limit the oldest energy makes way for the newest, so the list keeps its size and
    // needs no more memory.
    if (list.size() >= maximum)
    {
        list.pop_front();
        list.push_back (energy);
        return true;
    }

    if (list.full())
    {
        try
        {
            // Capacity doubles from at least 64 and is capped at maximum: with a maximum of 100 an
            // empty list gets 64, then 100 rather than 128. As the size is below maximum here, a
            // full list always gains room for the push_back below.
            const auto grown = std::max<std::size_t> (64, list.capacity() * 2);
            list.set_capacity (static_cast<std::size_t> (std::min<uint64_t> (maximum, grown)));
        }
        catch (const std::exception&)
        {
            // The energy is not stored; storeGatingEnergy passes the failure on, and its callers
            // turn it into EBUR128_ERROR_NOMEM.
            return false;
        }
    }

    list.push_back (energy);
    return true;
}

bool Ebur128State::storeGatingEnergy (double energy)
{
    // An energy below the absolute gate is dropped and still counts as success. A NaN fails the
    // comparison too, so it never reaches the sums.
    if (energy >= gateTables().absoluteGateEnergy)
    {
        if (histogramMode)
        {
            const auto bin = findBin (energy);
            ++gatingHistogram[bin];

            // The filled bins lie in the half-open range from gatingBinsFrom to gatingBinsTo,
            // which is empty when from is not below to. Bin 40 gives 40 to 41; bin 37 after it
            // widens that to 37 to 41. The readers walk just this range, so a count outside it
            // would be lost to them.
            if (gatingBinsFrom >= gatingBinsTo)
            {
                gatingBinsFrom = bin;
                gatingBinsTo = bin + 1;
            }
            else
            {
                gatingBinsFrom = std::min (gatingBinsFrom, bin);
                gatingBinsTo = std::max (gatingBinsTo, bin + 1);
            }
        }
        else if (! storeBlock (gatingBlocks, gatingBlocksMax, energy))
        {
            return false;
        }

        // Not reached for a gated or failed block, so the counter moves only when a block was
        // accepted.
        ++changeCounter;
    }

    return true;
}

void Ebur128State::setGatingSumsKept (bool keep)
{
    gatingSumsKept = keep;

    // A few gating blocks per call without growing; only a longer call grows the list.
    constexpr std::size_t blocksPerCall = 4;

    // gatingSums holds one entry per channel for each gating block, hence the factor channels.
    if (keep && gatingSums.capacity() < blocksPerCall * channels)
        gatingSums.reserve (blocksPerCall * channels);
}

// Gates several mono states as one multichannel programme. Each state has kept its unweighted sums
// through energyInInterval; here block b of every state is weighted by its kind, added up and
// stored in target, whose gate then sees the whole programme and not single channels.
int Ebur128State::storeGatingOfChannels (Ebur128State& target, Ebur128State* const* states, const int* kinds, std::size_t count)
{
    if (states == nullptr || kinds == nullptr || count == 0)
        return EBUR128_ERROR_NOMEM;

    auto blocks = states[0] != nullptr ? states[0]->gatingSums.size() : 0;

    for (std::size_t i = 0; i < count; ++i)
    {
        // Only with one channel is entry b of gatingSums also block b. This loop runs before any
        // sum is used, so a refused call leaves target and the kept sums as they were.
        if (states[i] == nullptr || states[i]->channels != 1)
            return EBUR128_ERROR_NOMEM;

        // The shortest state sets the number of blocks, which keeps index b valid in all of them.
        blocks = std::min (blocks, states[i]->gatingSums.size());
    }

    // The sum over channels in channel order, as energyInInterval forms it for one state.
    const auto frames = static_cast<double> (gatingSteps * target.blockFrames);
    auto result = EBUR128_SUCCESS;

    for (std::size_t b = 0; b < blocks && result == EBUR128_SUCCESS; ++b)
    {
        auto energy = 0.0;

        for (std::size_t i = 0; i < count; ++i)
            if (kinds[i] != EBUR128_UNUSED)
                energy += states[i]->gatingSums[b] * channelWeight (kinds[i]);

        if (! target.storeGatingEnergy (frames > 0.0 ? energy / frames : 0.0))
            result = EBUR128_ERROR_NOMEM;
    }

    // Cleared after a failed store as well, so that the next call does not count the same blocks
    // again.
    for (std::size_t i = 0; i < count; ++i)
        states[i]->gatingSums.clear();

    return result;
}

//==================================================================================================
int Ebur128State::loudnessGlobal (const Ebur128State* state, double* out)
{
    // No state reads as a programme without blocks: minus infinity, not an error.
    if (state == nullptr)
    {
        if (out == nullptr)
            return EBUR128_ERROR_NOMEM;

        *out = minusInfinity;
        return EBUR128_SUCCESS;
    }

    return loudnessGlobalMultiple (&state, 1, out);
}

// Pools the blocks of all states and gates them together, so the result is not an average of the
// states' own loudness. The first pass finds the mean for the relative gate, the second averages
// what passes it. List and histogram states can be mixed, as each is read in its own way.
int Ebur128State::loudnessGlobalMultiple (const Ebur128State* const* states, std::size_t count, double* out)
{
    if (out == nullptr || (states == nullptr && count > 0))
        return EBUR128_ERROR_NOMEM;

    // Null entries are skipped in every pass.
    const auto all = [&] (auto&& visit)
    {
        for (std::size_t i = 0; i < count; ++i)
            if (states[i] != nullptr)
                visit (*states[i]);
    };

    auto missingBits = false;
    all ([&] (const Ebur128State& s) { missingBits = missingBits || ! s.hasBits (EBUR128_MODE_I); });

    if (missingBits)
        return EBUR128_ERROR_INVALID_MODE;

    const auto& tables = gateTables();
    auto sum = 0.0;
    uint64_t blocks = 0;

    all ([&] (const Ebur128State& s)
    {
        if (s.histogramMode)
        {
            for (auto i = s.gatingBinsFrom; i < s.gatingBinsTo; ++i)
            {
                sum += static_cast<double> (s.gatingHistogram[i]) * tables.binCentres[i];
                blocks += s.gatingHistogram[i];
            }
        }
        else
        {
            for (const auto energy : s.gatingBlocks)
                sum += energy;

            blocks += s.gatingBlocks.size();
        }
    });

    if (blocks == 0)
    {
        *out = minusInfinity;
        return EBUR128_SUCCESS;
    }

    // With a factor of 0.1, energies 1.0, 1.0 and 0.01 have the mean 0.67 and the threshold 0.067;
    // the 0.01 falls out and the second pass gives a mean of 1.0.
    const auto threshold = sum / static_cast<double> (blocks) * tables.relativeGateFactor;
    // Histogram states can only be gated by whole bins, from this one up, while lists compare each
    // energy with the threshold itself.
    const auto startBin = firstBinAtOrAbove (threshold);
    sum = 0.0;
    blocks = 0;

    all ([&] (const Ebur128State& s)
    {
        if (s.histogramMode)
        {
            // Starts at the later of the gate and the first filled bin; if the gate lies above the
            // last filled bin, the state adds nothing.
            for (auto i = std::max (startBin, s.gatingBinsFrom); i < s.gatingBinsTo; ++i)
            {
                sum += static_cast<double> (s.gatingHistogram[i]) * tables.binCentres[i];
                blocks += s.gatingHistogram[i];
            }
        }
        else
        {
            for (const auto energy : s.gatingBlocks)
            {
                if (energy >= threshold)
                {
                    sum += energy;
                    ++blocks;
                }
            }
        }
    });

    *out = blocks == 0 ? minusInfinity : energyToLoudness (sum / static_cast<double> (blocks));
    return EBUR128_SUCCESS;
}

int Ebur128State::relativeThreshold (double* out) const
{
    if (out == nullptr)
        return EBUR128_ERROR_NOMEM;

    if (! hasBits (EBUR128_MODE_I))
        return EBUR128_ERROR_INVALID_MODE;

    // Repeats the first pass of loudnessGlobalMultiple for this state alone. Without blocks the
    // result is the absolute gate instead of minus infinity.
    const auto& tables = gateTables();
    auto sum = 0.0;
    uint64_t blocks = 0;

    if (histogramMode)
    {
        for (auto i = gatingBinsFrom; i < gatingBinsTo; ++i)
        {
            sum += static_cast<double> (gatingHistogram[i]) * tables.binCentres[i];
            blocks += gatingHistogram[i];
        }
    }
    else
    {
        for (const auto energy : gatingBlocks)
            sum += energy;

        blocks = gatingBlocks.size();
    }

    *out = blocks == 0 ? LoudnessStandards::absoluteGateLufs
                       : energyToLoudness (sum / static_cast<double> (blocks) * tables.relativeGateFactor);
    return EBUR128_SUCCESS;
}

//==================================================================================================
int Ebur128State::loudnessRange (const Ebur128State* state, double* out)
{
    if (state == nullptr)
    {
        if (out == nullptr)
            return EBUR128_ERROR_NOMEM;

        *out = 0.0;
        return EBUR128_SUCCESS;
    }

    return loudnessRangeMultiple (&state, 1, out);
}

int Ebur128State::loudnessRangeMultiple (const Ebur128State* const* states, std::size_t count, double* out)
{
    if (out == nullptr || (states == nullptr && count > 0))
        return EBUR128_ERROR_NOMEM;

    // The list and histogram branches below do not mix, so the states have to agree on how they
    // store.
    const auto useHistogram = count > 0 && states[0] != nullptr && states[0]->histogramMode;

    for (std::size_t i = 0; i < count; ++i)
        if (states[i] != nullptr && (! states[i]->hasBits (EBUR128_MODE_LRA) || states[i]->histogramMode != useHistogram))
            return EBUR128_ERROR_INVALID_MODE;

    const auto& tables = gateTables();
    const auto lowPercentile = LoudnessStandards::rangeLowPercentile;
    const auto highPercentile = LoudnessStandards::rangeHighPercentile;

    if (! useHistogram)
    {
        std::vector<double> energies;

        try
        {
            std::size_t total = 0;

            for (std::size_t i = 0; i < count; ++i)
                if (states[i] != nullptr)
                    total += states[i]->shortTermBlocks.size();

            // Reserving the full size here keeps the inserts below from allocating, so running out
            // of memory is caught in this one place.
            energies.reserve (total);
        }
        catch (const std::exception&)
        {
            return EBUR128_ERROR_NOMEM;
        }

        for (std::size_t i = 0; i < count; ++i)
            if (states[i] != nullptr)
                energies.insert (energies.end(), states[i]->shortTermBlocks.begin(), states[i]->shortTermBlocks.end());

        if (energies.empty())
        {
            *out = 0.0;
            return EBUR128_SUCCESS;
        }

        // Sorted order serves both lower_bound, which finds the gate, and the percentiles, which
        // are plain indices after it.
        std::sort (energies.begin(), energies.end());

        auto sum = 0.0;

        for (const auto energy : energies)
            sum += energy;

        const auto threshold = sum / static_cast<double> (energies.size()) * tables.rangeGateFactor;
        const auto gated = std::lower_bound (energies.begin(), energies.end(), threshold);
        const auto m = static_cast<std::size_t> (energies.end() - gated);

        if (m == 0)
        {
            *out = 0.0;
            return EBUR128_SUCCESS;
        }

        // Adding 0.5 before the cast rounds to the nearest rank. With percentiles of 0.10 and 0.95
        // and m = 21, the ranks are 2 and 19.
        const auto low = gated[static_cast<std::ptrdiff_t> (static_cast<double> (m - 1) * lowPercentile + 0.5)];
        const auto high = gated[static_cast<std::ptrdiff_t> (static_cast<double> (m - 1) * highPercentile + 0.5)];
        *out = 10.0 * std::log10 (high) - 10.0 * std::log10 (low);
        return EBUR128_SUCCESS;
    }

    // The percentiles need the counts of all states together, so the histograms are merged before
    // gating.
    std::array<uint64_t, binCount> counts {};
    uint64_t n = 0;
    auto power = 0.0;

    for (std::size_t s = 0; s < count; ++s)
    {
        if (states[s] == nullptr)
            continue;

        for (std::size_t i = 0; i < binCount; ++i)
        {
            counts[i] += states[s]->shortTermHistogram[i];
            n += states[s]->shortTermHistogram[i];
            power += static_cast<double> (states[s]->shortTermHistogram[i]) * tables.binCentres[i];
        }
    }

    if (n == 0)
    {
        *out = 0.0;
        return EBUR128_SUCCESS;
    }

    const auto startBin = firstBinAtOrAbove (power / static_cast<double> (n) * tables.rangeGateFactor);
    uint64_t m = 0;

    for (auto i = startBin; i < binCount; ++i)
        m += counts[i];

    // Also guards the code below: m - 1 would wrap around at 0, and counts[startBin] would be out
    // of range if the gate lay above the last bin.
    if (m == 0)
    {
        *out = 0.0;
        return EBUR128_SUCCESS;
    }

    const auto lowIndex = static_cast<uint64_t> (static_cast<double> (m - 1) * lowPercentile + 0.5);
    const auto highIndex = static_cast<uint64_t> (static_cast<double> (m - 1) * highPercentile + 0.5);
    auto bin = startBin;
    auto running = counts[bin];

    // Finds the bin that holds the rank. With counts 3, 5, 2 and the ranks 1 and 9, low stays in
    // the first bin as 3 > 1, and high moves on through 8 to 10, the third bin. Ranks stay below
    // m, so the walk ends by the last filled bin.
    while (running <= lowIndex)
        running += counts[++bin];

    const auto low = tables.binCentres[bin];

    // Goes on from the low bin, which works because the high rank is not below the low one. If
    // both fall into one bin, the range is 0.
    while (running <= highIndex)
        running += counts[++bin];

    const auto high = tables.binCentres[bin];
    *out = 10.0 * std::log10 (high) - 10.0 * std::log10 (low);
    return EBUR128_SUCCESS;
}
