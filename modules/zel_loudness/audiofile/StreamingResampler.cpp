#include "audiofile/StreamingResampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>

namespace
{
// The end of the pass band as a fraction of the narrower Nyquist frequency (a 2 % transition band).
constexpr double passbandEnd = 0.98;

// The latency probe feeds short pieces until the converter has given output this many times: its
// largest hold-back is reached just before each of its internal blocks comes out, and it is
// measured to within one piece.
constexpr int probedEmissions = 3;
constexpr std::size_t probePiece = 16;
constexpr std::int64_t probeLimit = std::int64_t { 1 } << 22;
constexpr std::size_t probeRoomPerRatio = std::size_t { 1 } << 16;

// Pieces of warm-up input, in maximum input lengths, so that the converter's internal buffers
// have grown to what processing needs before the audio thread uses it.
constexpr int warmUpPieces = 4;

bool isWholeRate (double rate)
{
    return rate == std::floor (rate) && rate <= 1.0e9;
}

soxr* createConverter (double sourceRate, double destinationRate)
{
    const auto io = soxr_io_spec (SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    auto quality = soxr_quality_spec (SOXR_32_BITQ, SOXR_LINEAR_PHASE);
    quality.passband_end = passbandEnd;
    quality.stopband_begin = 1.0;
    const auto runtime = soxr_runtime_spec (1);

    soxr_error_t error = nullptr;
    auto* converter = soxr_create (sourceRate, destinationRate, 1, &error, &io, &quality, &runtime);

    if (error != nullptr || converter == nullptr)
    {
        if (converter != nullptr)
            soxr_delete (converter);
        throw std::runtime_error (std::string ("StreamingResampler: ") + (error != nullptr ? error : "cannot create"));
    }

    return converter;
}
} // namespace

StreamingResampler::StreamingResampler (double sourceRate, double destinationRate, int maxInput)
    : maxInputLength (maxInput)
{
    const auto validRate = [] (double rate) { return std::isfinite (rate) && rate > 0.0; };

    if (! validRate (sourceRate) || ! validRate (destinationRate) || maxInput < 1)
        throw std::invalid_argument ("StreamingResampler: rates must be positive and the input length at least 1");

    ratio = destinationRate / sourceRate;

    if (isWholeRate (sourceRate) && isWholeRate (destinationRate))
    {
        const auto source = static_cast<std::int64_t> (sourceRate);
        const auto destination = static_cast<std::int64_t> (destinationRate);
        const auto divisor = std::gcd (source, destination);
        ratioNumerator = destination / divisor;
        ratioDenominator = source / divisor;
    }

    converter = createConverter (sourceRate, destinationRate);

    try
    {
        silence.assign (static_cast<std::size_t> (maxInput), 0.0);

        measureLatency();

        // One call gives at most what its input adds plus what the converter held back; twice that
        // leaves room to spare, so that no input is ever refused for want of output room.
        std::vector<double> room (2 * static_cast<std::size_t> (std::ceil (maxInput * ratio + latencyBound)) + 64, 0.0);
        produced.swap (room);

        for (int piece = 0; piece < warmUpPieces; ++piece)
            feed (nullptr, static_cast<std::size_t> (maxInput), 0);

        // Converting downwards, soxr grows a buffer again once a stream has gone on for longer,
        // and in pieces of other lengths: streams started here and fed pieces of falling lengths
        // between whole ones leave it grown before the audio thread plays one.
        for (int start = 0; start < warmUpPieces; ++start)
        {
            clear();
            const double* output = nullptr;
            for (int length = maxInput; length > 0; length = length / 2)
            {
                process (silence.data(), length, output);
                process (silence.data(), maxInput, output);
            }
        }
    }
    catch (...)
    {
        soxr_delete (converter);
        throw;
    }

    clear();
}

void StreamingResampler::measureLatency()
{
    // Room for the internal blocks the converter gives at once while short pieces go in; they
    // grow with the ratio.
    produced.resize (probeRoomPerRatio * (2 + static_cast<std::size_t> (std::ceil (ratio))));

    double largestLag = 0.0;
    int emissions = 0;

    while (emissions < probedEmissions && inputFed < probeLimit)
    {
        const auto before = outputReceived;
        feed (nullptr, probePiece, 0);
        largestLag = std::max (largestLag, static_cast<double> (inputFed) * ratio - static_cast<double> (outputReceived));

        if (outputReceived > before)
            ++emissions;
    }

    if (emissions < probedEmissions)
        throw std::runtime_error ("StreamingResampler: the converter gives no output");

    // One piece more covers the hold-back between the probe's readings, one sample more the
    // rounding of the positions the bound is used with.
    latencyBound = std::ceil (largestLag + static_cast<double> (probePiece) * ratio) + 1.0;
    historyLength = static_cast<std::int64_t> (std::ceil (latencyBound / ratio)) + 1;
}

StreamingResampler::~StreamingResampler()
{
    soxr_delete (converter);
}

std::size_t StreamingResampler::feed (const double* input, std::size_t length, std::size_t count) noexcept
{
    std::size_t consumed = 0;

    while (consumed < length && count < produced.size())
    {
        const auto* piece = input != nullptr ? input + consumed : silence.data();
        const auto pieceLength = input != nullptr ? length - consumed : std::min (length - consumed, silence.size());

        size_t taken = 0, written = 0;
        if (soxr_process (converter, piece, pieceLength, &taken, produced.data() + count, produced.size() - count,
                          &written)
            != nullptr)
            break;

        // Output that belongs to the padding in front of the stream is dropped.
        const auto dropped = static_cast<std::size_t> (
            std::clamp<std::int64_t> (streamOutputStart - outputReceived, 0, static_cast<std::int64_t> (written)));

        if (dropped > 0 && dropped < written)
            std::memmove (produced.data() + count, produced.data() + count + dropped, (written - dropped) * sizeof (double));

        inputFed += static_cast<std::int64_t> (taken);
        outputReceived += static_cast<std::int64_t> (written);
        consumed += taken;
        count += written - dropped;

        if (taken == 0 && written == 0)
            break;
    }

    return count;
}

int StreamingResampler::process (const double* input, int length, const double*& output) noexcept
{
    output = produced.data();

    if (input == nullptr || length < 1 || length > maxInputLength)
        return 0;

    std::size_t count = 0;

    while (paddingPending > 0)
    {
        const auto piece = std::min<std::int64_t> (paddingPending, maxInputLength);
        const auto before = inputFed;
        count = feed (nullptr, static_cast<std::size_t> (piece), count);
        paddingPending -= inputFed - before;

        if (inputFed == before)
            break;
    }

    count = feed (input, static_cast<std::size_t> (length), count);
    return static_cast<int> (count);
}

void StreamingResampler::clear() noexcept
{
    if (ratioDenominator > 0)
    {
        // The stream starts where nothing of the old one reaches any more, at an input position
        // whose output position is a whole number, so that it is aligned exactly.
        const auto earliest = inputFed + historyLength;
        streamInputStart = (earliest + ratioDenominator - 1) / ratioDenominator * ratioDenominator;
        streamOutputStart = streamInputStart / ratioDenominator * ratioNumerator;
        paddingPending = streamInputStart - inputFed;
        return;
    }

    // Rates that are no whole numbers have no exactly aligned position: soxr starts anew.
    soxr_clear (converter);
    inputFed = outputReceived = streamInputStart = streamOutputStart = paddingPending = 0;
}

std::int64_t StreamingResampler::getInputLengthBeforeOutputPosition (std::int64_t outputPosition) const noexcept
{
    if (outputPosition < 0)
        return 0;

    // Converter output o has certainly come out once the converter's input reaches
    // (o + 1 + latencyBound) / ratio.
    const auto converterOutput = static_cast<double> (streamOutputStart + outputPosition + 1);
    const auto converterInput = static_cast<std::int64_t> (std::ceil ((converterOutput + latencyBound) / ratio));
    return std::max<std::int64_t> (0, converterInput - streamInputStart);
}
