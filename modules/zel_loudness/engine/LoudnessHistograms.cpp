/*
 * Turns levels into bin numbers and keeps the counts in one flat array of trees, indexed by
 * channel, type and value index. Updates pass through binForUpdate, which checks the recording
 * byte and the level, and then through find, which checks the flags and redirects linked types to
 * channel 0. Queries take the same find and combine the trees' prefix sums and rank searches into
 * means, percentiles and the guard's thresholds. configure must run first, since it fixes the
 * geometry that all bin numbers depend on. storeCopy and restore exchange whole trees, using the
 * dirty flags to skip unchanged ones.
 */
#include "engine/LoudnessHistograms.h"

#include "engine/LoudnessTimelineEntry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace
{
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

// Linked types are measured once for all channels and kept in channel 0.
bool isLinkedType (int type) noexcept
{
    // Relies on the enumerators from the first to the second bound being contiguous and all
    // linked; the integrated linked type lies outside that run and needs its own test.
    return (type >= LOUDNESS_TYPE_MOMENTARY_LINKED && type <= LOUDNESS_TYPE_PEAK_LINKED)
        || type == LOUDNESS_TYPE_INTEGRATED_LINKED;
}

// Maps a reset selection to value indexes. Value index 1 has no selection of its own: it is reset
// only together with the other three, by selection 1.
bool selects (int selection, int valueIndex) noexcept
{
    switch (selection)
    {
        case 0: return valueIndex == 0;
        case 1: return true;
        case 2: return valueIndex == 2;
        case 3: return valueIndex == 3;
        default: return false;
    }
}

// Truncation towards zero that saturates instead of overflowing; NaN gives -1.
int truncToInt (float x) noexcept
{
    // Must come before the range tests: both comparisons are false for NaN, which would then reach
    // the cast, where the result is undefined.
    if (std::isnan (x))
        return -1;

    // This is the largest float below 2^31, as floats there are 128 apart. Anything above it would
    // overflow the cast.
    if (x >= 2147483520.0f)
        return std::numeric_limits<int>::max();

    if (x <= -2147483520.0f)
        return std::numeric_limits<int>::min();

    return static_cast<int> (x);
}

// Four in a row, because roleSlots hands out a pointer that its caller indexes from 0 to 3. They
// have no storage, so check isAllocated before reading a bin with countAt.
const LoudnessHistogramTree emptyTrees[LoudnessHistograms::valueCount] {};
} // namespace

int LoudnessHistograms::binCountFor (float low, float high, float width) noexcept
{
    // Written as a negated comparison so that a NaN width is refused too.
    if (! (width > 0.0f) || ! std::isfinite (low) || ! std::isfinite (high) || ! std::isfinite (width))
        return 0;

    const auto perUnit = 1.0f / width;
    const auto span = (high + width - low) * perUnit;

    // Also refuses a NaN or infinite span, which finite inputs can still produce by overflow. The
    // upper bound leaves room for the cast and the added 1 within an int.
    if (! (span >= 0.0f && span < 2.0e9f))
        return 0;

    // The added bin gives the upper edge itself a place: binOf clamps to upperLevel and computes
    // this same span, so its result is the last bin. For -70 to 20 in 0.01 steps that is bin 9001
    // of 9002.
    return static_cast<int> (span) + 1;
}

//==================================================================================================
void LoudnessHistograms::configure (int channelCount, const LoudnessHistogramFlags& newFlags, float low, float high,
                                    float width)
{
    recording.fill (1);
    flags = newFlags;

    binWidth = width;
    binsPerDb = 1.0f / width;
    minLevel = low;
    upperLevel = high + width;
    binCount = binCountFor (low, high, width);
    firstBin = 0;
    // With no bins this is -1, which makes every range in rangeSum empty.
    lastBin = binCount - 1;

    // Finds the largest power of two not above binCount, as findRank requires. For 9002 bins the
    // step doubles while it is at most 4501, so it goes from 4096 to 8192 and stops. Halving the
    // count rather than doubling the step in the test avoids overflow.
    searchStep = 1;
    while (searchStep <= binCount / 2)
        searchStep *= 2;

    // Emptied first so that resize zeroes every element; resize alone would keep the old values.
    scratch.clear();
    scratch.resize (static_cast<std::size_t> (binCount) + 1);
    // addValues compares this size with binCount before it indexes by bin, so the two must change
    // together.
    batchCounts.assign (static_cast<std::size_t> (binCount), 0);
    batchBins.clear();
    // Reserves for the worst case, every bin touched once, so that push_back in the noexcept
    // addValues does not allocate.
    batchBins.reserve (static_cast<std::size_t> (binCount));

    const auto channels = std::max (channelCount, 0);
    // Surviving trees keep their index, because treeIndex does not depend on the channel count,
    // and allocate can then reuse their storage. Pointers and references from slot and roleSlots
    // may dangle after this.
    trees.resize (static_cast<std::size_t> (channels) * treesPerChannel);

    for (int c = 0; c < channels; ++c)
        for (auto type : measurementTypeOrder)
            for (int v = 0; v < valueCount; ++v)
            {
                auto& tree = trees[static_cast<std::size_t> (treeIndex (c, type, v))];

                if (isRoleEnabled (type, v))
                    resetHistogram (tree);
                else
                    tree.clear();
            }
}

bool LoudnessHistograms::isTypeEnabled (int type) const noexcept
{
    return type >= 0 && type < LOUDNESS_TYPE_COUNT && flags.types[static_cast<std::size_t> (type)] != 0;
}

bool LoudnessHistograms::isRoleEnabled (int type, int valueIndex) const noexcept
{
    return isTypeEnabled (type) && valueIndex >= 0 && valueIndex < valueCount
        && flags.values[static_cast<std::size_t> (valueIndex)] != 0;
}

bool LoudnessHistograms::isRecording (int valueIndex) const noexcept
{
    return valueIndex >= 0 && valueIndex < valueCount && recording[static_cast<std::size_t> (valueIndex)] == 1;
}

void LoudnessHistograms::setRecording (bool shouldRecord, int valueIndex) noexcept
{
    const std::uint8_t value = shouldRecord ? 1 : 0;

    // The order of calls matters: switching index 1 on after switching index 0 off makes index 0
    // record again.
    if (valueIndex == 1)
        recording.fill (value);
    else if (valueIndex >= 0 && valueIndex < valueCount)
        recording[static_cast<std::size_t> (valueIndex)] = value;
}

//==================================================================================================
bool LoudnessHistograms::accepts (float level) const noexcept
{
    return minLevel <= level && level < upperLevel;
}

int LoudnessHistograms::binOf (bool clamp, float level) const noexcept
{
    // A NaN level passes through both the max and the min unchanged, so the conversion below still
    // reports it as -1.
    if (clamp)
        level = std::min (std::max (level, minLevel), upperLevel);

    // Truncation is towards zero, so without clamping a level less than one bin width under
    // minLevel also gives bin 0. Unclamped results can lie outside the set and need a range check
    // before use.
    return truncToInt ((level - minLevel) * binsPerDb);
}

//==================================================================================================
int LoudnessHistograms::treeIndex (int channel, int type, int valueIndex) const noexcept
{
    // Channel 1, type 2, value index 3 gives 48 + 8 + 3 = 59. The four value indexes of a type are
    // adjacent, which roleSlots depends on.
    return channel * treesPerChannel + type * valueCount + valueIndex;
}

bool LoudnessHistograms::accepted (int channel, int type, int valueIndex) const noexcept
{
    // Passing this test guarantees that treeIndex falls inside trees, so every lookup by a
    // caller's own numbers has to go through it.
    return isRoleEnabled (type, valueIndex) && channel >= 0 && channel < getChannelCount();
}

const LoudnessHistogramTree* LoudnessHistograms::find (int channel, MeasurementType type, int valueIndex) const noexcept
{
    // Done before the channel test, so a linked type is found for any channel number, even one
    // outside the set. Callers that must reject such channels check them beforehand.
    if (isLinkedType (type))
        channel = 0;

    if (! accepted (channel, type, valueIndex))
        return nullptr;

    return &trees[static_cast<std::size_t> (treeIndex (channel, type, valueIndex))];
}

LoudnessHistogramTree* LoudnessHistograms::find (int channel, MeasurementType type, int valueIndex) noexcept
{
    // Casting const away is valid here because this overload runs on a non-const object; it keeps
    // the lookup rules in one place.
    return const_cast<LoudnessHistogramTree*> (static_cast<const LoudnessHistograms&> (*this).find (channel, type, valueIndex));
}

int LoudnessHistograms::binForUpdate (int valueIndex, float level) const noexcept
{
    if (! isRecording (valueIndex) || ! accepts (level))
        return -1;

    // Compared as a float first, so that no geometry can make the conversion overflow.
    const auto position = (level - minLevel) * binsPerDb;

    // The negated form also rejects a NaN position, and it rejects everything when the set has no
    // bins.
    if (! (position >= 0.0f && position < static_cast<float> (binCount)))
        return -1;

    return std::min (static_cast<int> (position), binCount - 1);
}

void LoudnessHistograms::addValue (int channel, MeasurementType type, int valueIndex, float level) noexcept
{
    const auto bin = binForUpdate (valueIndex, level);

    if (bin < 0)
        return;

    if (auto* tree = find (channel, type, valueIndex))
        tree->add (bin, 1);
}

void LoudnessHistograms::addValues (int channel, MeasurementType type, int valueIndex, const float* levels, int count,
                                    std::size_t stride) noexcept
{
    auto* tree = find (channel, type, valueIndex);

    // The tree is looked up once for the whole run, so a rejected request returns before any batch
    // count is touched.
    if (tree == nullptr || levels == nullptr || batchCounts.size() != static_cast<std::size_t> (binCount))
        return;

    for (int i = 0; i < count; ++i)
    {
        const auto bin = binForUpdate (valueIndex, levels[static_cast<std::size_t> (i) * stride]);

        // At most binCount distinct bins: the reserved list never grows.
        if (bin >= 0 && batchCounts[static_cast<std::size_t> (bin)]++ == 0)
            batchBins.push_back (bin);
    }

    // Levels falling in bins 5, 5 and 7 cause two tree updates, bin 5 by 2 and bin 7 by 1, instead
    // of three.
    for (const auto bin : batchBins)
    {
        auto& n = batchCounts[static_cast<std::size_t> (bin)];
        tree->add (bin, n);
        // Restores the all-zero state the next call starts from. Only touched bins are cleared, so
        // the cost does not grow with binCount.
        n = 0;
    }

    batchBins.clear();
}

// Uses the same bin mapping as addValue, so a level is taken out of the bin it was counted into as
// long as the geometry is unchanged.
void LoudnessHistograms::removeValue (int channel, MeasurementType type, int valueIndex, float level) noexcept
{
    const auto bin = binForUpdate (valueIndex, level);

    if (bin < 0)
        return;

    // The count test keeps every bin at zero or above; the rank search needs running counts that
    // never fall.
    if (auto* tree = find (channel, type, valueIndex))
        if (tree->countAt (bin) > 0)
            tree->add (bin, -1);
}

// Works on a bin number directly, so unlike adding and removing it ignores the recording bytes.
void LoudnessHistograms::setBinCount (int channel, MeasurementType type, int valueIndex, int bin, int value) noexcept
{
    if (bin < 0 || bin >= binCount)
        return;

    // The tree takes differences, not values: setting 7 over a count of 5 adds 2, and setting 0
    // over it adds -5.
    if (auto* tree = find (channel, type, valueIndex))
        tree->addIfNonZero (bin, std::max (value, 0) - tree->countAt (bin));
}

//==================================================================================================
const LoudnessHistogramTree& LoudnessHistograms::slot (int channel, MeasurementType type, int valueIndex) const noexcept
{
    const auto* tree = find (channel, type, valueIndex);
    return tree != nullptr ? *tree : emptyTrees[0];
}

const LoudnessHistogramTree* LoudnessHistograms::roleSlots (int channel, MeasurementType type) const noexcept
{
    if (isLinkedType (type))
        channel = 0;

    // Only value index 0 is tested. Any of the other three may be disabled and is then a tree
    // without storage, with total 0.
    if (! accepted (channel, type, 0))
        return emptyTrees;

    return &trees[static_cast<std::size_t> (treeIndex (channel, type, 0))];
}

std::int64_t LoudnessHistograms::totalCount (int channel, MeasurementType type, int valueIndex) const noexcept
{
    const auto* tree = find (channel, type, valueIndex);
    return tree != nullptr ? tree->getTotal() : 0;
}

std::int32_t LoudnessHistograms::binCountAt (int channel, MeasurementType type, int valueIndex, int bin) const noexcept
{
    const auto* tree = find (channel, type, valueIndex);

    // countAt does not check its index, so the bin has to be checked here.
    if (tree == nullptr || bin < 0 || bin >= binCount)
        return 0;

    return tree->countAt (bin);
}

float LoudnessHistograms::rangeSum (int channel, MeasurementType type, int valueIndex, int from, int to) const noexcept
{
    const auto* tree = find (channel, type, valueIndex);
    from = std::max (from, firstBin);
    to = std::min (to, lastBin);

    if (tree == nullptr || from >= to)
        return 0.0f;

    // prefixCount(k) covers bins 0 to k - 1, so from 10 to 12 counts bins 10 and 11.
    return static_cast<float> (tree->prefixCount (to) - tree->prefixCount (from));
}

float LoudnessHistograms::gatedMean (int channel, MeasurementType type, int valueIndex) const noexcept
{
    const auto* tree = find (channel, type, valueIndex);

    if (tree == nullptr || tree->getTotal() == 0)
        return minusInfinity;

    const auto n = static_cast<double> (tree->getTotal());
    const auto s = static_cast<double> (tree->getWeightedTotal());
    // The weighted total is the sum of the entries' bin numbers. With minLevel -70 and width 0.01,
    // one entry in bin 2000 and three in bin 6000 give n = 4 and s = 20000, a mean of -20. The
    // gate is then at -30, about bin 4000, which drops the first entry and leaves a gated mean of
    // -10.
    const auto mean = (n * minLevel + s * binWidth) / n;
    const auto gate = truncToInt ((static_cast<float> (mean - 10.0) - minLevel) * binsPerDb);

    // A gate at or under the first bin excludes nothing, so the plain mean is already the answer.
    if (gate <= 0)
        return binCount <= 0 ? minusInfinity : static_cast<float> (mean);

    if (gate >= binCount)
        return minusInfinity;

    // The prefixes cover the bins below the gate, so the gate's own bin stays in the result.
    const auto gatedCount = tree->getTotal() - tree->prefixCount (gate);
    const auto gatedWeight = tree->getWeightedTotal() - tree->weightedPrefix (gate);

    if (gatedCount == 0)
        return minusInfinity;

    const auto count = static_cast<double> (gatedCount);
    return static_cast<float> ((static_cast<double> (gatedWeight) * binWidth + minLevel * count) / count);
}

float LoudnessHistograms::percentileRange (int channel, MeasurementType type, int valueIndex) const noexcept
{
    const auto* tree = find (channel, type, valueIndex);

    if (tree == nullptr || tree->getTotal() == 0)
        return 0.0f;

    // Ranks are zero-based positions rounded to the nearest, plus 1 because findRank counts from
    // 1. For 101 entries they are 11 and 96; for a single entry both are 1 and the width is 0.
    const auto last = static_cast<double> (tree->getTotal() - 1);
    const auto k10 = static_cast<std::int64_t> (0.1 * last + 0.5) + 1;
    const auto k95 = static_cast<std::int64_t> (0.95 * last + 0.5) + 1;

    return levelOf (tree->findRank (k95, searchStep)) - levelOf (tree->findRank (k10, searchStep));
}

void LoudnessHistograms::expandRange (int channel, MeasurementType type, int valueIndex, float lowFraction,
                                      float highFraction, float& lo, float& hi) const noexcept
{
    // Checked before find maps a linked type to channel 0: a channel the set lacks has no data.
    if (channel < 0 || channel >= getChannelCount())
        return;

    const auto* tree = find (channel, type, valueIndex);

    if (tree == nullptr || tree->getTotal() == 0)
        return;

    const auto total = tree->getTotal();
    const auto n = static_cast<double> (total);

    // The running count of whole entries first reaches the threshold lowFraction × N (a float
    // product, as the levels' own arithmetic) at its ceiling, and first exceeds highFraction × N
    // one entry above its floor; either needs one entry at least. A low rank above N is never
    // reached and leaves the bound at the last bin.
    const auto lowThreshold = static_cast<double> (lowFraction * static_cast<float> (total));
    const auto highThreshold = static_cast<double> (highFraction * static_cast<float> (total));
    // With both fractions at 0.5, 10 entries give low rank 5 and high rank 6, while 5 entries give
    // a threshold of 2.5 and rank 3 for both.
    const auto lowRank = std::max (1.0, std::ceil (lowThreshold));
    const auto highRank = std::max (1.0, std::floor (highThreshold) + 1.0);

    auto lowBin = lowRank > n ? lastBin : tree->findRank (static_cast<std::int64_t> (lowRank), searchStep);

    // No count exceeds N, so a high fraction of 1 would otherwise end every range at the top of
    // the scale, far above the data: a full source range then squeezed every level of a source
    // distribution into the bottom of the target range. It ends above the loudest entry instead,
    // as a low fraction of 0 starts at the quietest.
    auto highBin = highRank > n ? tree->findRank (total, searchStep) + 1
                                : tree->findRank (static_cast<std::int64_t> (highRank), searchStep);

    // The search for the upper bound starts after the lower bound's bin.
    if (highBin <= lowBin)
        highBin = lowBin + 1;

    // Needed after the steps above, which can push highBin one past the last bin. At the top of
    // the scale both bounds may then share a bin.
    lowBin = std::min (std::max (lowBin, firstBin), lastBin);
    highBin = std::min (std::max (highBin, firstBin), lastBin);

    // Only ever widens the caller's range, so calls for several histograms can be accumulated into
    // one pair of bounds.
    lo = std::min (lo, levelOf (lowBin));
    hi = std::max (hi, levelOf (highBin));
}

//==================================================================================================
float LoudnessHistograms::levelAtPercentile (int channel, MeasurementType type, float fraction) const noexcept
{
    // Starts as an inverted, infinite range, so bounds that are still infinite afterwards mean
    // there was no data.
    auto lo = std::numeric_limits<float>::infinity();
    auto hi = minusInfinity;
    expandRange (channel, type, LoudnessTimelineEntry::normal, fraction, fraction, lo, hi);

    const bool loFinite = std::isfinite (lo);
    const bool hiFinite = std::isfinite (hi);

    // If the two ranks fall in bins 100 and 110 of a scale from -70 in 0.01 steps, the result is
    // -68.95. If both fall in bin 100, the upper bound has moved to bin 101 and the result is that
    // bin's centre, -68.995.
    if (loFinite && hiFinite)
        return (lo + hi) * 0.5f;
    if (loFinite)
        return lo;
    return hiFinite ? hi : minusInfinity;
}

// A small state machine: it first decides whether the held mode ends, then whether a new one
// begins, so one call can leave the tail and engage the transient mode.
LoudnessHistograms::GuardResult LoudnessHistograms::evaluateGuard (GuardState& state, int channel,
                                                                   const GuardSettings& settings,
                                                                   float limit) const noexcept
{
    constexpr double hysteresis = 0.000001;
    constexpr int rankIndex = LoudnessTimelineEntry::normal;

    GuardResult result;
    // This default stands whenever the call ends in mode 0.
    result.output = limit;

    const auto type = static_cast<MeasurementType> (settings.type);
    const auto level = settings.level;
    // The channel is tested here because find would map a linked type to channel 0 whatever
    // channel was asked for.
    const auto* tree = channel >= 0 && channel < getChannelCount() ? find (channel, type, rankIndex) : nullptr;

    if ((! settings.tailEnabled && ! settings.transientEnabled) || settings.window <= 0 || ! std::isfinite (level)
        || tree == nullptr || tree->getTotal() <= 0)
    {
        // Drops the engaged value, so that a guard switched on again later does not resume from an
        // old one.
        state = {};
        return result;
    }

    const auto total = static_cast<double> (tree->getTotal());
    const auto bin = binOf (true, level);

    if (bin >= 0 && bin < tree->getBinCount())
    {
        const auto below = static_cast<double> (tree->prefixCount (bin));
        // Entries in the level's own bin count half. With 30 entries below, 10 in the bin and 100
        // in all, the rank is 35 percent.
        const auto rank = (below + 0.5 * tree->countAt (bin)) / total * 100.0;
        result.rank = static_cast<float> (std::min (std::max (rank, 0.0), 100.0));
        result.rankValid = true;
    }

    auto tailFraction = std::min (std::max (settings.tailPercentile / 100.0f, 0.0f), 1.0f);
    auto transientFraction = std::min (std::max (settings.transientPercentile / 100.0f, 0.0f), 1.0f);

    // Keeps the tail threshold from lying above the transient one: settings of 90 and 10 act as 10
    // and 90. It applies only when both guards are on, since otherwise one percentile is unused.
    if (settings.tailEnabled && settings.transientEnabled && tailFraction > transientFraction)
        std::swap (tailFraction, transientFraction);

    // A disabled guard has no threshold: nothing lies beyond it and every level has left it.
    const auto tailLevel = settings.tailEnabled ? levelAtPercentile (channel, type, tailFraction) : minusInfinity;
    const auto transientLevel = settings.transientEnabled ? levelAtPercentile (channel, type, transientFraction)
                                                          : std::numeric_limits<float>::infinity();

    // In double precision: at the levels' magnitudes a float step is wider than the hysteresis.
    const auto l = static_cast<double> (level);
    const auto tail = static_cast<double> (tailLevel);
    const auto transient = static_cast<double> (transientLevel);
    const bool belowTail = l < tail - hysteresis;
    const bool aboveTransient = l > transient + hysteresis;
    // For a tail threshold of -30, the mode begins below -30.000001 and ends at -29.999999 or
    // above. A level between the two keeps whichever mode is held, so it does not flicker at the
    // threshold.
    const bool leftTail = l >= tail + hysteresis || aboveTransient;
    const bool leftTransient = l <= transient - hysteresis || belowTail;

    // Captures by reference, so it reads storedValue when called; the state has to be set before
    // the call. With 5 stored, a suppression of 2, a value of 4 and a limit of 6, the output is 3.
    // A negative suppression counts as 0.
    const auto tailOutput = [&]
    {
        const auto held = state.storedValue - std::max (settings.tailSuppression, 0.0f);
        return std::min ({ held, settings.value, limit });
    };

    if (state.mode == 1)
    {
        if (leftTail)
            state.mode = 0;
        else
            result.output = tailOutput();
    }
    else if (state.mode == 2)
    {
        if (! settings.transientEnabled || leftTransient)
            state.mode = 0;
        else
            result.output = settings.value;
    }
    else
    {
        // Any other mode number in the caller's state is treated as no mode.
        state.mode = 0;
    }

    // Tested separately rather than as an else, because the branches above may just have set the
    // mode to 0.
    if (state.mode == 0)
    {
        if (aboveTransient)
        {
            state = { 2, settings.value };
            result.output = settings.value;
        }
        else if (belowTail)
        {
            // The value is captured once, on engaging, and later evaluations keep holding it even
            // if settings.value rises.
            state = { 1, settings.value };
            result.output = tailOutput();
        }
    }

    result.inTail = state.mode == 1;
    result.inTransient = state.mode == 2;
    return result;
}

//==================================================================================================
void LoudnessHistograms::resetHistogram (LoudnessHistogramTree& tree)
{
    // An allocated tree starts out dirty, so a later restore from this set's own copy does not
    // skip it.
    tree.allocate (binCount);
}

// The channels run from firstChannel up to, not including, endChannel, and must lie inside the
// set, because trees is indexed without a check.
void LoudnessHistograms::resetSelected (int firstChannel, int endChannel, MeasurementType typeOrAll, int selection)
{
    for (auto type : measurementTypeOrder)
    {
        if ((typeOrAll != LOUDNESS_TYPE_AUTO && type != typeOrAll) || ! isTypeEnabled (type))
            continue;

        for (int c = firstChannel; c < endChannel; ++c)
            for (int v = 0; v < valueCount; ++v)
                if (selects (selection, v) && isRoleEnabled (type, v) && isRecording (v))
                    resetHistogram (trees[static_cast<std::size_t> (treeIndex (c, type, v))]);
    }
}

void LoudnessHistograms::resetType (MeasurementType typeOrAll, int selection)
{
    resetSelected (0, getChannelCount(), typeOrAll, selection);
}

void LoudnessHistograms::resetAll()
{
    // Must come first: resetSelected skips indexes that are not recording, so they would otherwise
    // keep their counts.
    recording.fill (1);
    resetType (LOUDNESS_TYPE_AUTO, 1);
}

void LoudnessHistograms::resetRange (int channel, MeasurementType typeOrAll, int selection)
{
    // Linked types keep their data in channel 0, so a reset asked for on another channel has to
    // reach beyond that channel.
    if (channel == -1 || isLinkedType (typeOrAll))
        resetType (typeOrAll, selection);
    else if (channel >= 0 && channel < getChannelCount())
        resetSelected (channel, channel + 1, typeOrAll, selection);
}

//==================================================================================================
void LoudnessHistograms::storeCopy()
{
    stored.clear();

    const auto channels = getChannelCount();

    for (int c = 0; c < channels; ++c)
        for (auto type : measurementTypeOrder)
            for (int v = 0; v < valueCount; ++v)
            {
                auto& tree = trees[static_cast<std::size_t> (treeIndex (c, type, v))];
                // Cleared for empty and disabled trees too, since a missing entry in the copy
                // stands for an empty histogram. It is done before the copy is taken, so stored
                // trees are clean as well.
                tree.setDirty (false);

                if (isRoleEnabled (type, v) && tree.getTotal() != 0)
                    stored.push_back ({ c, type, v, tree });
            }

    // findStored searches by halving and needs this order, whatever order measurementTypeOrder
    // lists the types in.
    std::sort (stored.begin(), stored.end(), [] (const StoredHistogram& a, const StoredHistogram& b)
               { return std::tie (a.channel, a.type, a.valueIndex) < std::tie (b.channel, b.type, b.valueIndex); });

    storedRecording = recording;
    storedChannels = channels;
    storedBins = binCount;
}

const LoudnessHistograms::StoredHistogram* LoudnessHistograms::findStored (int channel, int type, int valueIndex) const noexcept
{
    const auto key = std::make_tuple (channel, type, valueIndex);
    const auto it = std::lower_bound (stored.begin(), stored.end(), key, [] (const StoredHistogram& s, const auto& k)
                                      { return std::tie (s.channel, s.type, s.valueIndex) < k; });

    // The search returns the first entry not below the key, which may belong to another histogram,
    // hence the comparison.
    if (it == stored.end() || std::tie (it->channel, it->type, it->valueIndex) != key)
        return nullptr;

    return &*it;
}

bool LoudnessHistograms::restore (const LoudnessHistograms& source)
{
    // Without this check a stored copy of another shape would be written past this set's storage.
    if (source.storedChannels > getChannelCount() || source.storedBins != binCount)
        return false;

    // A dirty flag tells whether a tree differs from its own set's copy. It says nothing about
    // another set's copy, so then every enabled tree is rebuilt.
    const auto fromItself = &source == this;
    recording = source.storedRecording;

    for (int c = 0; c < source.storedChannels; ++c)
        for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
            for (int v = 0; v < valueCount; ++v)
            {
                auto& tree = trees[static_cast<std::size_t> (treeIndex (c, type, v))];

                // The recording bytes are not consulted, so a histogram that is not recording is
                // restored too. Channels beyond the stored count keep their contents.
                if ((fromItself && ! tree.isDirty()) || ! isRoleEnabled (type, v))
                    continue;

                if (const auto* copy = source.findStored (c, type, v))
                    tree = copy->tree;
                else
                    resetHistogram (tree);

                // Needed above all after resetHistogram, which leaves the tree dirty.
                tree.setDirty (false);
            }

    return true;
}

bool LoudnessHistograms::restoreFrom (const LoudnessHistograms& source)
{
    // Stricter than restore, which accepts a copy with fewer channels: a copy of 2 channels is
    // refused here by a set of 6. Before the first store the stored count is -1, which matches no
    // set.
    if (getChannelCount() != source.storedChannels || binCount != source.storedBins)
        return false;

    return restore (source);
}
