#pragma once

// The linear factors of many amplitude gains at once: gains[i] is dbToGainF (false,
// decibels[i]) bit for bit, on every processor. A gain ramp converts one gain for every sample,
// and the C library's powf, called once a sample, was the largest single cost of an export's
// render at 192 kHz.
//
// On a processor with AVX2 and fused multiply-adds, which is where the C library takes its own
// fused powf, four gains go through that powf's steps side by side: for a base of 10 its
// logarithm is one constant, and 10^y is its table-driven 2^(y·log2 10), each operation as the
// library makes it, so that every factor rounds to the same float. Gains outside the range of
// those steps (no gain, infinite or not a number, a factor beyond the normal floats) take the
// library's own call. Elsewhere every gain takes it. Nothing here allocates or locks.

void dbToGainsF (const float* decibels, float* gains, int count) noexcept;
