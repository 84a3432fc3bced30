#include "dsp/DecibelGains.h"

#include "dsp/LoudnessConversions.h"

#include <immintrin.h>

#include <cstdint>
#include <limits>

namespace
{
// log2 (10) as the C library's powf computes it for its base (its log2 of 10.0f), not the
// nearest double to log2 (10): the product y·log2 (10) has to be the library's.
const double log2Of10 = 0x1.a934f0979b22dp+1;

// 2^(k/32) = 2^(k >> 5) · 2^((k & 31)/32): each entry is 2^(i/32) to the nearest double with
// i/32 taken out of its exponent field, so that adding k << 47 puts the whole k/32 back.
const std::uint64_t twoToTheThirtySeconds[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540
};

// Adding this rounds a value to a multiple of 1/32 and leaves that multiple in the low bits.
const double roundToThirtySeconds = 0x1.8p+47;

// 2^r - 1 ≈ r·(c2 + r·(c1 + r·c0)) for |r| ≤ 1/64, the library's coefficients.
const double c0 = 0x1.c6af84b912394p-5;
const double c1 = 0x1.ebfce50fac4f3p-3;
const double c2 = 0x1.62e42ff0c52d6p-1;

// The steps hold for |y·log2 10| below 126 = 2^6·(1 + 31/32): bits 47 to 62 of its pattern (the
// exponent and five bits of the fraction) reach 0x80bf there.
const std::uint64_t largestPlainTop = 0x80be;

void convertEach (const float* decibels, float* gains, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        gains[i] = dbToGainF (false, decibels[i]);
}

[[gnu::target ("avx2,fma")]] void convertFused (const float* decibels, float* gains, int count) noexcept
{
    const auto lowest = _mm256_set1_pd (static_cast<double> (std::numeric_limits<float>::lowest()));
    const auto twentieth = _mm_set1_ps (0.05f);
    const auto log2Of10s = _mm256_set1_pd (log2Of10);
    const auto shift = _mm256_set1_pd (roundToThirtySeconds);
    const auto one = _mm256_set1_pd (1.0);
    const auto topMask = _mm256_set1_epi64x (0xffff);
    const auto largestTop = _mm256_set1_epi64x (static_cast<long long> (largestPlainTop));
    const auto indexMask = _mm256_set1_epi64x (31);
    const auto table = reinterpret_cast<const long long*> (twoToTheThirtySeconds);

    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const auto x = _mm_loadu_ps (decibels + i);
        const auto y = _mm256_cvtps_pd (_mm_mul_ps (x, twentieth));
        const auto ylog = _mm256_mul_pd (y, log2Of10s);

        // y = k/32 + r, |r| ≤ 1/64; 2^y = 2^(k/32) · 2^r.
        const auto rounded = _mm256_add_pd (ylog, shift);
        const auto k = _mm256_castpd_si256 (rounded);
        const auto r = _mm256_sub_pd (ylog, _mm256_sub_pd (rounded, shift));
        const auto entry = _mm256_i64gather_epi64 (table, _mm256_and_si256 (k, indexMask), 8);
        const auto scale = _mm256_castsi256_pd (_mm256_add_epi64 (entry, _mm256_slli_epi64 (k, 47)));

        const auto z = _mm256_fmadd_pd (r, _mm256_set1_pd (c0), _mm256_set1_pd (c1));
        const auto r2 = _mm256_mul_pd (r, r);
        auto p = _mm256_fmadd_pd (r, _mm256_set1_pd (c2), one);
        p = _mm256_fmadd_pd (z, r2, p);
        _mm_storeu_ps (gains + i, _mm256_cvtpd_ps (_mm256_mul_pd (p, scale)));

        // Lanes the steps do not cover take the library's call; infinities and NaN have the
        // largest exponent, so the range check takes them too.
        const auto top = _mm256_and_si256 (_mm256_srli_epi64 (_mm256_castpd_si256 (ylog), 47), topMask);
        const auto beyond = _mm256_castsi256_pd (_mm256_cmpgt_epi64 (top, largestTop));
        const auto noGain = _mm256_cmp_pd (_mm256_cvtps_pd (x), lowest, _CMP_NGE_UQ);
        const auto others = _mm256_movemask_pd (_mm256_or_pd (beyond, noGain));

        if (others != 0)
            for (int lane = 0; lane < 4; ++lane)
                if ((others & (1 << lane)) != 0)
                    gains[i + lane] = dbToGainF (false, decibels[i + lane]);
    }

    convertEach (decibels + i, gains + i, count - i);
}

using Conversion = void (*) (const float*, float*, int) noexcept;

Conversion chooseConversion() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma") ? convertFused : convertEach;
}

// Chosen when the program or the plug-in is loaded, so that no audio thread waits for the choice.
const Conversion conversion = chooseConversion();
} // namespace

void dbToGainsF (const float* decibels, float* gains, int count) noexcept
{
    conversion (decibels, gains, count);
}
