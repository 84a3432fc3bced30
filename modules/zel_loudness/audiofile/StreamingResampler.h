#pragma once

// A one-channel, linear-phase sample-rate converter on libsoxr for streams that are fed in
// pieces of any length up to a maximum, as the file player needs it:
//
// - Alignment: the stream's input sample k comes out at output position k x ratio (an impulse at
//   k peaks at round (k x ratio)), from the first piece on and again after every clear().
// - Latency is hidden, not removed: the first outputs appear only once enough input is in.
//   getInputLengthBeforeOutputPosition says how much input is enough for an output position,
//   so that a reader can pull just what a block of output needs. The answer is a bound: soxr
//   works in large internal blocks, so it may give that output with less input, but never needs
//   more.
// - Quality: a 2 % transition band ending at the narrower Nyquist frequency and soxr's highest
//   precision (more than 150 dB stop-band attenuation).
//
// Construction and destruction allocate and take their time (the converter's latency is measured
// once); process and clear allocate nothing, take no lock and throw nothing, so they may run on
// the audio thread. clear does not use soxr's own reset, which rebuilds the converter: it pads the
// history with silence and drops the outputs that belong to it, so the next stream starts on a
// clean, exactly aligned converter. Only rates that are not whole numbers, which have no exactly
// aligned position, fall back on soxr's reset (which allocates).
//
// Converters made for the same rates and length and fed pieces of the same lengths give their
// output in pieces of the same lengths, so several of them keep the channels of a stream in step.

#include <cstdint>
#include <vector>

struct soxr;

class StreamingResampler
{
public:
    // Throws std::invalid_argument for rates that are not positive and finite or a maximum input
    // length below 1, std::runtime_error when the converter cannot be made.
    StreamingResampler (double sourceRate, double destinationRate, int maxInputLength);
    ~StreamingResampler();

    StreamingResampler (const StreamingResampler&) = delete;
    StreamingResampler& operator= (const StreamingResampler&) = delete;

    // Converts length samples (1 .. the maximum input length) of the stream; output points at the
    // samples this call produced, valid until the next call. Returns their count (0 for a length
    // outside that range, or while the converter still fills).
    int process (const double* input, int length, const double*& output) noexcept;

    // Forgets the stream: the next input sample is stream sample 0 again.
    void clear() noexcept;

    // The number of stream input samples after which output position outputPosition (counted
    // from the stream's first output) has certainly been produced; 0 for a negative position.
    std::int64_t getInputLengthBeforeOutputPosition (std::int64_t outputPosition) const noexcept;

    // The most samples one process call can produce.
    int getMaxOutputLength() const noexcept { return static_cast<int> (produced.size()); }
    int getMaxInputLength() const noexcept { return maxInputLength; }
    double getRatio() const noexcept { return ratio; }

private:
    void measureLatency();

    // Feeds length samples (at most the maximum input length; null means silence) and appends
    // what the converter gives to produced from count on; returns the new count.
    std::size_t feed (const double* input, std::size_t length, std::size_t count) noexcept;

    soxr* converter = nullptr;
    int maxInputLength = 0;
    double ratio = 1.0;
    // The rate ratio as a reduced fraction, when the rates are whole numbers (0 otherwise).
    std::int64_t ratioNumerator = 0;
    std::int64_t ratioDenominator = 0;
    // The most output the converter holds back, in output samples, and the input length that
    // reaches past every sample of its filter's history.
    double latencyBound = 0.0;
    std::int64_t historyLength = 0;

    // Counted since the converter was made: the input fed, the output received, the converter
    // position at which the current stream's input and output begin, and the silence still to be
    // fed before the stream's input.
    std::int64_t inputFed = 0;
    std::int64_t outputReceived = 0;
    std::int64_t streamInputStart = 0;
    std::int64_t streamOutputStart = 0;
    std::int64_t paddingPending = 0;

    std::vector<double> silence;
    std::vector<double> produced;
};
