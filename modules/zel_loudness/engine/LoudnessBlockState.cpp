/*
 * Sizes and restarts a stream's sample buffers and reports how much its delay line must hold. A
 * stream that follows the default one comes through adoptLayout, which copies the layout settings
 * before sizeRowTables and the one-block timeline read them.
 */
#include "engine/LoudnessBlockState.h"

#include <algorithm>

namespace
{
template <typename Sample>
void primeWithSilence (LoudnessProcessingRows<Sample>& rows, int samples)
{
    for (int row = 0; row < rows.getNumRows(); ++row)
        rows.addItem (row, samples);
}
} // namespace

void LoudnessBlockState::sizeRowTables (const RowSizing& sizing)
{
    // Read before the configure calls below, which give the source rows their new length.
    const auto c = sizing.blockLength != 0 ? sizing.blockLength : sourceRows.getBlockLength();
    const auto d = settings.outputDelay;
    const auto e = std::max (1, sizing.hostMaximumBlockLength > 0 ? sizing.hostMaximumBlockLength : c);

    // Sums in 64 bits: nothing bounds the settings here.
    const auto sidechainCapacity = std::int64_t { e } + std::max (c, settings.sidechainExtent);
    const auto sourceCapacity = std::int64_t { c } + e;
    // Room for the priming silence, one block and one host call: 64 + 128 + 512 = 704 samples.
    const auto outputCapacity = std::int64_t { c } + d + e;

    sidechainRows.configure (settings.channels, c, sidechainCapacity);
    sourceRows.configure (settings.channels, c, sourceCapacity);
    outputRows.configure (settings.outputChannels, c, outputCapacity);
    sidechainRowsDouble.configure (settings.channels, c, sidechainCapacity);
    sourceRowsDouble.configure (settings.channels, c, sourceCapacity);
    outputRowsDouble.configure (settings.outputChannels, c, outputCapacity);

    blockIndex = 0;
    ringPosition = 0;

    primeWithSilence (outputRows, d);
    primeWithSilence (outputRowsDouble, d);
}

// Leaves the generation and the shared words alone: copyBlockSettings sets them after
// prepareStream, so if that throws, the generations still differ and the next sync prepares again.
void LoudnessBlockState::adoptLayout (const Settings& source, const RowSizing& sizing)
{
    settings.channels = source.channels;
    settings.outputChannels = source.outputChannels;
    settings.sidechainExtent = source.sidechainExtent;
    settings.outputDelay = source.outputDelay;
    settings.latencyExtra = source.latencyExtra;
    blockIndex = 0;
    ringPosition = 0;

    sizeRowTables (sizing);
    currentBlock.resetToOneBlock (settings.channels);
}

int LoudnessBlockState::lookaheadDelay() const noexcept
{
    const auto blockLength = sourceRows.getBlockLength();
    // A block of 64 with 32 extra gives 96; a negative extra counts as 0.
    return blockLength > 0 ? blockLength + std::max (0, settings.latencyExtra) : 0;
}
