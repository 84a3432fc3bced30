#!/usr/bin/env python3
"""Writes the built-in weighting and equal-loudness response tables of the loudness contours.

Every curve is tabulated in dB on 512 frequencies F[i] = 20 * 1000^(i / 511) Hz. For each contour
type there are two halves: the response (the weighting relative to 1 kHz; for the equal-loudness
contours the negated contour relative to its 1 kHz value, one row per level 20, 30, ..., 120 phon)
and an alternate counter-curve: for C-weighting the negated response, for the other types the
negated response at a smaller size: the K-weighting counter-curve of the product (below) fixes the
size at the two ends of the grid, and every other type's counter-curve takes the same size.

Sources of the curves:
- K-weighting: the ITU-R BS.1770 pre-filter and RLB high-pass with their published 48 kHz
  coefficients.
- ECMA-418: the outer- and middle-ear filter of ECMA-418-2 (2nd edition), published as eight
  second-order sections at 48 kHz.
- ITU-R 468: the weighting table of the recommendation from 31.5 Hz to 16 kHz, linear in dB over
  log frequency, held at its end values beyond.
- A and C weighting: the analytic expressions of IEC 61672-1.
- ISO 226:2003 and ISO 226:2023: the contour formulas of each edition with their parameters at the
  29 preferred frequencies 20 Hz to 12.5 kHz, interpolated by natural cubic splines over log
  frequency and held at the 12.5 kHz values above it.
- Fletcher-Munson: the readings of the classic contours (below) for 20 and 120 phon, linear in dB
  over log frequency and linear over level.

The product's curves are the realisations its filters and displays were tuned with, not the
textbook expressions: at seven frequencies (20, 63, 250 Hz, 1, 4, 10, 20 kHz) each curve has a
reading to two decimals (READINGS). Each standard's curve is bent through those readings by a
correction that is linear in dB over log frequency between them and held beyond, so that the
table's own interpolated lookup gives every reading. This is what carries the equal-loudness
contours above 12.5 kHz, where ISO 226 defines none. The equal-loudness rows between two rows with
readings take the correction interpolated over level; ISO 226:2023 has readings at 20 phon only and
takes the ISO 226:2003 correction at 120 phon, where the two editions agree.

Usage: generate_loudness_contour_tables.py [output.cpp]
(default: modules/zel_loudness/dsp/LoudnessContourTables.cpp next to this script's folder).
Uses only the Python standard library.
"""

import cmath
import math
import os
import sys

FREQUENCY_COUNT = 512
LEVELS = [20.0 + 10.0 * r for r in range(11)]
FREQUENCIES = [20.0 * 1000.0 ** (i / 511.0) for i in range(FREQUENCY_COUNT)]


def db(x):
    return 20.0 * math.log10(x)


def relative_to_1k(magnitude):
    reference = magnitude(1000.0)
    return [db(magnitude(f) / reference) for f in FREQUENCIES]


def digital_magnitude(sections, sample_rate):
    """|H| of a cascade of (b0, b1, b2, a0, a1, a2) sections."""
    def magnitude(f):
        z = cmath.exp(-2j * math.pi * f / sample_rate)
        h = 1.0
        for b0, b1, b2, a0, a1, a2 in sections:
            h *= (b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z)
        return abs(h)
    return magnitude


def k_weighting():
    sections = [
        (1.53512485958697, -2.69169618940638, 1.19839281085285, 1.0, -1.69065929318241, 0.73248077421585),
        (1.0, -2.0, 1.0, 1.0, -1.99004745483398, 0.99007225036621),
    ]
    return relative_to_1k(digital_magnitude(sections, 48000.0))


def ecma418():
    numerators = [
        (1.015896, -1.925299, 0.922118),
        (0.958943, -1.806088, 0.876439),
        (0.961372, -1.763632, 0.821788),
        (2.225804, -1.434650, -0.498204),
        (0.471735, -0.366092, 0.244145),
        (0.115267, 0.000000, -0.115267),
        (0.988029, -1.912434, 0.926132),
        (1.952238, 0.162320, -0.667994),
    ]
    denominators = [
        (1.0, -1.925299, 0.938014),
        (1.0, -1.806088, 0.835382),
        (1.0, -1.763632, 0.783160),
        (1.0, -1.434650, 0.727599),
        (1.0, -0.366092, -0.284120),
        (1.0, -1.796003, 0.805838),
        (1.0, -1.912434, 0.914161),
        (1.0, 0.162320, 0.284244),
    ]
    sections = [b + a for b, a in zip(numerators, denominators)]
    return relative_to_1k(digital_magnitude(sections, 48000.0))


def log_linear(points):
    """Piecewise linear in value over log frequency through (frequency, value) points, held
    constant outside them."""
    def value(f):
        if f <= points[0][0]:
            return points[0][1]
        if f >= points[-1][0]:
            return points[-1][1]
        for (f0, v0), (f1, v1) in zip(points, points[1:]):
            if f0 <= f <= f1:
                return v0 + math.log(f / f0) / math.log(f1 / f0) * (v1 - v0)
        raise ValueError(f)
    return value


def itu468():
    points = [
        (31.5, -29.9), (63.0, -23.9), (100.0, -19.8), (200.0, -13.8), (400.0, -7.8),
        (800.0, -1.9), (1000.0, 0.0), (2000.0, 5.6), (3150.0, 9.0), (4000.0, 10.5),
        (5000.0, 11.7), (6300.0, 12.2), (7100.0, 12.0), (8000.0, 11.4), (9000.0, 10.1),
        (10000.0, 8.1), (12500.0, 0.0), (14000.0, -5.3), (16000.0, -11.7),
    ]
    curve = log_linear(points)
    return [curve(f) for f in FREQUENCIES]


def a_weighting():
    f1, f2, f3, f4 = 20.598997, 107.65265, 737.86223, 12194.217

    def magnitude(f):
        f2_ = f * f
        return f4 * f4 * f2_ * f2_ / ((f2_ + f1 * f1) * math.sqrt((f2_ + f2 * f2) * (f2_ + f3 * f3)) * (f2_ + f4 * f4))
    return relative_to_1k(magnitude)


def c_weighting():
    f1, f4 = 20.598997, 12194.217

    def magnitude(f):
        f2_ = f * f
        return f4 * f4 * f2_ / ((f2_ + f1 * f1) * (f2_ + f4 * f4))
    return relative_to_1k(magnitude)


ISO226_FREQUENCIES = [
    20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800,
    1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500,
]

ISO226_2003 = {
    "alpha": [0.532, 0.506, 0.480, 0.455, 0.432, 0.409, 0.387, 0.367, 0.349, 0.330, 0.315,
              0.301, 0.288, 0.276, 0.267, 0.259, 0.253, 0.250, 0.246, 0.244, 0.243, 0.243,
              0.243, 0.242, 0.242, 0.245, 0.254, 0.271, 0.301],
    "lu": [-31.6, -27.2, -23.0, -19.1, -15.9, -13.0, -10.3, -8.1, -6.2, -4.5, -3.1,
           -2.0, -1.1, -0.4, 0.0, 0.3, 0.5, 0.0, -2.7, -4.1, -1.0, 1.7,
           2.5, 1.2, -2.1, -7.1, -11.2, -10.7, -3.1],
    "tf": [78.5, 68.7, 59.5, 51.1, 44.0, 37.5, 31.5, 26.5, 22.1, 17.9, 14.4,
           11.4, 8.6, 6.2, 4.4, 3.0, 2.2, 2.4, 3.5, 1.7, -1.3, -4.2,
           -6.0, -5.4, -1.5, 6.0, 12.6, 13.9, 12.3],
}

ISO226_2023 = {
    "alpha": [0.635, 0.602, 0.569, 0.537, 0.509, 0.482, 0.456, 0.433, 0.412, 0.391, 0.373,
              0.357, 0.343, 0.330, 0.320, 0.311, 0.303, 0.300, 0.295, 0.292, 0.290, 0.290,
              0.289, 0.289, 0.289, 0.293, 0.303, 0.323, 0.354],
    "lu": [-31.5, -27.2, -23.1, -19.3, -16.1, -13.1, -10.4, -8.2, -6.3, -4.6, -3.2,
           -2.1, -1.2, -0.5, 0.0, 0.4, 0.5, 0.0, -2.7, -4.2, -1.2, 1.4,
           2.3, 1.0, -2.3, -7.2, -11.2, -10.9, -3.5],
    "tf": [78.1, 68.7, 59.5, 51.1, 44.0, 37.5, 31.5, 26.5, 22.1, 17.9, 14.4,
           11.4, 8.6, 6.2, 4.4, 3.0, 2.2, 2.4, 3.5, 1.7, -1.3, -4.2,
           -6.0, -5.4, -1.5, 6.0, 12.6, 13.9, 12.3],
}


def iso226_2003_level(alpha, lu, tf, phon):
    af = 4.47e-3 * (10.0 ** (0.025 * phon) - 1.15) + (0.4 * 10.0 ** ((tf + lu) / 10.0 - 9.0)) ** alpha
    return 10.0 / alpha * math.log10(af) - lu + 94.0


def iso226_2023_level(alpha, lu, tf, phon):
    inner = (4e-10) ** (0.3 - alpha) * (10.0 ** (0.03 * phon) - 10.0 ** 0.072) + 10.0 ** (alpha * (tf + lu) / 10.0)
    return 10.0 / alpha * math.log10(inner) - lu


def natural_spline(xs, ys):
    """Natural cubic spline through (xs, ys), held at the end values outside xs."""
    n = len(xs)
    h = [xs[i + 1] - xs[i] for i in range(n - 1)]
    rhs = [0.0] * n
    for i in range(1, n - 1):
        rhs[i] = 3.0 / h[i] * (ys[i + 1] - ys[i]) - 3.0 / h[i - 1] * (ys[i] - ys[i - 1])
    diag = [1.0] + [0.0] * (n - 1)
    mu = [0.0] * n
    z = [0.0] * n
    for i in range(1, n - 1):
        diag[i] = 2.0 * (xs[i + 1] - xs[i - 1]) - h[i - 1] * mu[i - 1]
        mu[i] = h[i] / diag[i]
        z[i] = (rhs[i] - h[i - 1] * z[i - 1]) / diag[i]
    c = [0.0] * n
    b = [0.0] * (n - 1)
    d = [0.0] * (n - 1)
    for j in range(n - 2, -1, -1):
        c[j] = z[j] - mu[j] * c[j + 1]
        b[j] = (ys[j + 1] - ys[j]) / h[j] - h[j] * (c[j + 1] + 2.0 * c[j]) / 3.0
        d[j] = (c[j + 1] - c[j]) / (3.0 * h[j])

    def value(x):
        if x <= xs[0]:
            return ys[0]
        if x >= xs[-1]:
            return ys[-1]
        j = max(i for i in range(n - 1) if xs[i] <= x)
        dx = x - xs[j]
        return ys[j] + b[j] * dx + c[j] * dx * dx + d[j] * dx * dx * dx
    return value


def iso226_rows(parameters, level_of):
    log_frequencies = [math.log(f) for f in ISO226_FREQUENCIES]
    alpha = natural_spline(log_frequencies, parameters["alpha"])
    lu = natural_spline(log_frequencies, parameters["lu"])
    tf = natural_spline(log_frequencies, parameters["tf"])
    at1k = ISO226_FREQUENCIES.index(1000)
    rows = []
    for phon in LEVELS:
        reference = level_of(parameters["alpha"][at1k], parameters["lu"][at1k], parameters["tf"][at1k], phon)
        row = []
        for f in FREQUENCIES:
            x = math.log(f)
            row.append(reference - level_of(alpha(x), lu(x), tf(x), phon))
        rows.append(row)
    return rows


def fletcher_munson_rows():
    at20 = READINGS[("fletcherMunson", 20.0)]
    at120 = READINGS[("fletcherMunson", 120.0)]
    low = log_linear(list(zip(READING_FREQUENCIES, at20)))
    high = log_linear(list(zip(READING_FREQUENCIES, at120)))
    rows = []
    for phon in LEVELS:
        t = (phon - LEVELS[0]) / (LEVELS[-1] - LEVELS[0])
        rows.append([low(f) + t * (high(f) - low(f)) for f in FREQUENCIES])
    # The grid interpolation misses the readings between grid points by a little.
    return contour_through_readings(rows, correction_of(rows[0], at20), correction_of(rows[-1], at120))


READING_FREQUENCIES = [20.0, 63.0, 250.0, 1000.0, 4000.0, 10000.0, 20000.0]

READINGS = {
    "kWeighting": [-13.99, -3.38, -0.87, 0.00, 3.26, 3.33, 3.33],
    "ecma418": [-22.28, -14.57, -5.68, 0.09, 6.49, -10.07, -22.88],
    "itu468": [-29.90, -23.90, -11.87, 0.00, 10.50, 8.05, -11.70],
    "aWeighting": [-50.40, -26.22, -8.68, 0.00, 0.96, -2.49, -8.77],
    "cWeighting": [-6.22, -0.82, 0.00, 0.00, -0.83, -4.41, -10.70],
    ("iso226v2003", 20.0): [-69.57, -38.54, -11.98, 0.00, 4.87, -14.40, -47.04],
    ("iso226v2003", 120.0): [-17.77, -2.84, 2.45, 0.04, 0.38, -8.62, -3.69],
    ("iso226v2023", 20.0): [-65.83, -37.26, -12.05, 0.00, 3.91, -14.90, -44.89],
    ("fletcherMunson", 20.0): [-56.37, -39.35, -15.67, -0.02, 5.53, -9.68, -26.05],
    ("fletcherMunson", 120.0): [-7.96, -4.91, -2.97, -0.03, 9.31, -0.88, -10.60],
}

# The K-weighting counter-curve at the ends of the grid: it mirrors the response at a smaller size.
K_COUNTER_AT_20_HZ = 9.32
K_COUNTER_AT_20_KHZ = -2.72


def lookup_row(row, f):
    """The product's lookup: linear in dB over log frequency between the two grid neighbours."""
    f = min(max(f, FREQUENCIES[0]), FREQUENCIES[-1])
    k = next(i for i, g in enumerate(FREQUENCIES) if g >= f)
    lo, hi = (0, 1) if k == 0 else (k - 1, k)
    t = (math.log(f) - math.log(FREQUENCIES[lo])) / (math.log(FREQUENCIES[hi]) - math.log(FREQUENCIES[lo]))
    t = min(max(t, 0.0), 1.0)
    return row[lo] + t * (row[hi] - row[lo])


def through_readings(row, readings):
    """row bent through the readings: a correction linear in dB over log frequency between the
    reading frequencies (held beyond), repeated until every lookup at a reading frequency gives its
    reading."""
    for _ in range(100):
        residuals = [reading - lookup_row(row, f) for f, reading in zip(READING_FREQUENCIES, readings)]
        if max(abs(r) for r in residuals) < 1e-6:
            return row
        correction = log_linear(list(zip(READING_FREQUENCIES, residuals)))
        row = [v + correction(f) for v, f in zip(row, FREQUENCIES)]
    raise ValueError("the correction does not converge")


def with_readings(name, rows):
    """A one-row curve through its readings."""
    return [through_readings(rows[0], READINGS[name])]


def contour_through_readings(rows, low_correction, high_correction):
    """Equal-loudness rows with the correction interpolated over level from 20 to 120 phon."""
    result = []
    for r, row in enumerate(rows):
        t = (LEVELS[r] - LEVELS[0]) / (LEVELS[-1] - LEVELS[0])
        result.append([v + (1.0 - t) * lo + t * hi for v, lo, hi in zip(row, low_correction, high_correction)])
    return result


def correction_of(row, readings):
    return [bent - v for bent, v in zip(through_readings(row, readings), row)]


def iso226_curves():
    rows2003 = iso226_rows(ISO226_2003, iso226_2003_level)
    rows2023 = iso226_rows(ISO226_2023, iso226_2023_level)
    low2003 = correction_of(rows2003[0], READINGS[("iso226v2003", 20.0)])
    high2003 = correction_of(rows2003[-1], READINGS[("iso226v2003", 120.0)])
    low2023 = correction_of(rows2023[0], READINGS[("iso226v2023", 20.0)])
    return (contour_through_readings(rows2003, low2003, high2003),
            contour_through_readings(rows2023, low2023, high2003))


def counter_scale(k_response):
    """The size of a counter-curve against the negated response, linear over log frequency between
    the K-weighting counter-curve's sizes at the two ends of the grid."""
    low = K_COUNTER_AT_20_HZ / -k_response[0]
    high = K_COUNTER_AT_20_KHZ / -k_response[-1]
    return log_linear([(FREQUENCIES[0], low), (FREQUENCIES[-1], high)])


def counter_curve(rows, scale):
    """Each row negated at the counter-curve's size."""
    return [[-v * scale(f) for v, f in zip(row, FREQUENCIES)] for row in rows]


def negated(rows):
    return [[-v for v in row] for row in rows]


def format_rows(name, rows, digits=7):
    values = [v for row in rows for v in row]
    lines = []
    for i in range(0, len(values), 8):
        lines.append("    " + " ".join("%sf," % format_float(v, digits) for v in values[i:i + 8]))
    return "const float %s[%d] = {\n%s\n};\n" % (name, len(values), "\n".join(lines))


def format_float(v, digits):
    # Nine significant digits give back the exact float of a grid frequency; seven keep every dB
    # value to well below 0.001 dB.
    text = "%.*g" % (digits, v)
    if text in ("-0", "0"):
        return "0.0"
    if "e" not in text and "." not in text:
        text += ".0"
    return text


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "modules", "zel_loudness", "dsp", "LoudnessContourTables.cpp")

    iso2003, iso2023 = iso226_curves()
    curves = [
        ("flat", [[0.0] * FREQUENCY_COUNT]),
        ("kWeighting", with_readings("kWeighting", [k_weighting()])),
        ("ecma418", with_readings("ecma418", [ecma418()])),
        ("iso226v2003", iso2003),
        ("iso226v2023", iso2023),
        ("fletcherMunson", fletcher_munson_rows()),
        ("itu468", with_readings("itu468", [itu468()])),
        ("aWeighting", with_readings("aWeighting", [a_weighting()])),
        ("cWeighting", with_readings("cWeighting", [c_weighting()])),
    ]
    scale = counter_scale(curves[1][1][0])
    alternates = {name: counter_curve(rows, scale) for name, rows in curves if name not in ("flat", "cWeighting")}
    alternates["cWeighting"] = negated(dict(curves)["cWeighting"])

    parts = [
        "// Generated by tools/generate_loudness_contour_tables.py; do not edit.\n",
        '#include "dsp/LoudnessContourTables.h"\n\n',
        format_rows("contourFrequencyGrid", [FREQUENCIES], 9), "\n",
        format_rows("contourLevelGrid", [LEVELS]), "\n",
        "namespace\n{\n",
    ]
    for name, rows in curves:
        if name == "flat":
            parts.append("const float flatResponse[%d] = {};\n\n" % FREQUENCY_COUNT)
            continue
        parts.append(format_rows(name + "Response", rows))
        parts.append("\n")
        parts.append(format_rows(name + "Alternate", alternates.get(name, negated(rows))))
        parts.append("\n")
    parts.append("} // namespace\n\n")
    parts.append("const float* const contourTableStarts[CONTOUR_TYPE_COUNT][2] = {\n")
    for name, _ in curves:
        if name == "flat":
            parts.append("    { flatResponse, flatResponse },\n")
        else:
            parts.append("    { %sResponse, %sAlternate },\n" % (name, name))
    parts.append("};\n")

    with open(output, "w", encoding="utf-8") as stream:
        stream.write("".join(parts))


if __name__ == "__main__":
    main()
