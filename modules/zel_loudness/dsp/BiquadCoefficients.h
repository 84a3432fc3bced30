#pragma once

// Coefficients of one first- or second-order IIR section and the functions that design them: the
// audio-equaliser cookbook sections (bilinear transform with pre-warping), the Butterworth split
// of a cut filter into sections, Q and cutoff guards, and the pole-zero helpers of the weighting
// curves. Every function is cheap and allocation-free.
//
// A section is H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), already divided by a0;
// first-order sections leave b2 = a2 = 0.

struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

struct BiquadCoefficientsF
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// Designs in double precision. The frequency is in Hz; q is the quality factor, or the slope S
// for the shelves (at most the steepest slope without overshoot, at least 0.01).
void designFirstOrderLowPass (BiquadCoefficients& out, double sampleRate, float frequency) noexcept;
void designFirstOrderHighPass (BiquadCoefficients& out, double sampleRate, float frequency) noexcept;
void designLowPass (BiquadCoefficients& out, double sampleRate, float frequency, float q) noexcept;
void designHighPass (BiquadCoefficients& out, double sampleRate, float frequency, float q) noexcept;
void designBandPass (BiquadCoefficients& out, double sampleRate, float frequency, float q) noexcept;
void designNotch (BiquadCoefficients& out, double sampleRate, float frequency, float q) noexcept;
void designPeak (BiquadCoefficients& out, double sampleRate, float frequency, float q, float gainDb) noexcept;
void designLowShelf (BiquadCoefficients& out, double sampleRate, float frequency, float q, float gainDb) noexcept;
void designHighShelf (BiquadCoefficients& out, double sampleRate, float frequency, float q, float gainDb) noexcept;

// The same designs, computed in double and stored as float.
void designFirstOrderLowPassF (BiquadCoefficientsF& out, double sampleRate, float frequency) noexcept;
void designFirstOrderHighPassF (BiquadCoefficientsF& out, double sampleRate, float frequency) noexcept;
void designLowPassF (BiquadCoefficientsF& out, double sampleRate, float frequency, float q) noexcept;
void designHighPassF (BiquadCoefficientsF& out, double sampleRate, float frequency, float q) noexcept;
void designBandPassF (BiquadCoefficientsF& out, double sampleRate, float frequency, float q) noexcept;
void designPeakF (BiquadCoefficientsF& out, double sampleRate, float frequency, float q, float gainDb) noexcept;
void designLowShelfF (BiquadCoefficientsF& out, double sampleRate, float frequency, float q, float gainDb) noexcept;
void designHighShelfF (BiquadCoefficientsF& out, double sampleRate, float frequency, float q, float gainDb) noexcept;

BiquadCoefficientsF toFloatCoefficients (const BiquadCoefficients& c) noexcept;

// Butterworth decomposition of a cut filter of the given order into biquadCount second-order
// sections with the Q values qs[0..biquadCount) plus, for odd orders, one first-order section.
// qs has room for maxCutSections values; orders above 2 * maxCutSections, and orders below 1,
// give no sections at all.
inline constexpr int maxCutSections = 4;
void splitFilterOrder (int order, float* qs, int& biquadCount, bool& hasFirstOrder) noexcept;

// Q widened with the band gain (a factor 10 per 26 dB), kept within 0.2 to 20.
float proportionalQ (bool enabled, float q, float gainDb) noexcept;

// A cutoff kept between min (20 Hz, the upper limit) and fraction × Nyquist (fraction at most
// 0.999); unchanged when the rate is unknown.
float clampCutoffFraction (float frequency, double sampleRate, float fraction) noexcept;

template <typename Value>
constexpr Value clampToRange (Value x, Value lo, Value hi) noexcept
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// The z-plane pole exp(-w / sampleRate) of an analogue pole at angular frequency w (matched z).
double matchedPole (double w, double sampleRate) noexcept;

// The section with real poles p1, p2, real zeros z1, z2 and numerator gain.
void sectionFromRoots (BiquadCoefficients& out, double p1, double p2, double z1, double z2, double gain) noexcept;

// |H(e^jθ)| of a section, θ in radians per sample; 0 where the denominator vanishes.
double sectionMagnitude (const BiquadCoefficients& section, double theta) noexcept;

// The rates for which tabulated designs exist, and the index of the one nearest to a rate (the
// lower one on a tie).
inline constexpr int standardRateCount = 8;
inline constexpr double standardRates[standardRateCount] = { 22050.0, 32000.0, 44100.0, 48000.0,
                                                             88200.0, 96000.0, 176400.0, 192000.0 };
int nearestStandardRate (double sampleRate) noexcept;
