#include "dsp/KernelResampler.h"

#include <soxr.h>

#include <cmath>
#include <stdexcept>
#include <string>

KernelResampler::KernelResampler (double sourceRate, double destinationRate, int maxInput, double transitionBandPercent)
    : maxInputLength (maxInput)
{
    const auto validRate = [] (double rate) { return std::isfinite (rate) && rate > 0.0; };

    if (! validRate (sourceRate) || ! validRate (destinationRate) || maxInput < 1)
        throw std::invalid_argument ("KernelResampler: rates must be positive and the input length at least 1");

    ratio = destinationRate / sourceRate;

    const auto io = soxr_io_spec (SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    auto quality = soxr_quality_spec (SOXR_32_BITQ, SOXR_LINEAR_PHASE);
    quality.passband_end = 1.0 - transitionBandPercent / 100.0;
    quality.stopband_begin = 1.0;
    const auto runtime = soxr_runtime_spec (1);

    soxr_error_t error = nullptr;
    converter = soxr_create (sourceRate, destinationRate, 1, &error, &io, &quality, &runtime);

    if (error != nullptr || converter == nullptr)
    {
        if (converter != nullptr)
            soxr_delete (converter);
        throw std::runtime_error (std::string ("KernelResampler: ") + (error != nullptr ? error : "cannot create"));
    }

    produced.reserve (static_cast<size_t> (std::ceil (maxInput * ratio)) + 64);
}

KernelResampler::~KernelResampler()
{
    if (converter != nullptr)
        soxr_delete (converter);
}

int KernelResampler::process (const double* input, int length, const double*& output)
{
    produced.clear();
    output = produced.data();

    if (input == nullptr || length < 1 || length > maxInputLength)
        return 0;

    // The converter takes what its output room allows; it is offered room until all input is in.
    const auto room = static_cast<size_t> (std::ceil (length * ratio)) + 64;
    size_t consumed = 0;

    while (consumed < static_cast<size_t> (length))
    {
        const auto start = produced.size();
        produced.resize (start + room);

        size_t taken = 0, written = 0;
        const auto error = soxr_process (converter, input + consumed, static_cast<size_t> (length) - consumed, &taken,
                                         produced.data() + start, room, &written);
        produced.resize (start + written);

        if (error != nullptr)
            throw std::runtime_error (std::string ("KernelResampler: ") + error);

        // A converter that neither takes nor gives would never finish.
        if (taken == 0 && written == 0)
            throw std::runtime_error ("KernelResampler: the converter makes no progress");

        consumed += taken;
    }

    output = produced.data();
    return static_cast<int> (produced.size());
}

void KernelResampler::clear()
{
    soxr_clear (converter);
    produced.clear();
}
