#pragma once

// The numbers that the loudness measurement takes from the broadcast standards, gathered in one
// place so that every meter, gate and conversion uses the same values.
namespace LoudnessStandards
{
// BS.1770-4 Annex 1, eq. (2): loudness is this offset plus 10·log10 of the weighted mean square.
inline constexpr double loudnessOffset = -0.691;

// BS.1770-4 Annex 1, Table 3: weight of the left, right and centre channels.
inline constexpr double frontChannelWeight = 1.0;

// BS.1770-4 Annex 1, Table 3: weight of the surround channels (+1.5 dB).
inline constexpr double surroundChannelWeight = 1.41;

// BS.1770-4 Annex 1, eq. (2) applied to a mono signal heard on two loudspeakers: two equal channels.
inline constexpr double dualMonoChannelWeight = 2.0;

// BS.1770-4 Annex 1, gating: duration of a gating block in ms.
inline constexpr int gatingBlockMs = 400;

// BS.1770-4 Annex 1, gating: consecutive blocks overlap by 75 %, so a new one starts every 100 ms.
inline constexpr int gatingStepMs = 100;

// BS.1770-4 Annex 1, gating: absolute threshold in LUFS.
inline constexpr double absoluteGateLufs = -70.0;

// BS.1770-4 Annex 1, gating: relative threshold in LU below the absolute-gated loudness.
inline constexpr double relativeGateLu = -10.0;

// EBU Tech 3341 §2.1: length of the momentary window in ms.
inline constexpr int momentaryWindowMs = 400;

// EBU Tech 3341 §2.1: length of the short-term window in ms.
inline constexpr int shortTermWindowMs = 3000;

// EBU Tech 3342 §3.1: relative gate of the loudness range in LU below the absolute-gated level.
inline constexpr double rangeRelativeGateLu = -20.0;

// EBU Tech 3342 §3.1: lower percentile of the short-term loudness distribution.
inline constexpr double rangeLowPercentile = 0.10;

// EBU Tech 3342 §3.1: upper percentile of the short-term loudness distribution.
inline constexpr double rangeHighPercentile = 0.95;
} // namespace LoudnessStandards
