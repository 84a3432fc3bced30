#!/usr/bin/env python3
"""Generates the fixed weighting-filter data of the loudness module.

    python3 tools/generate_weighting_tables.py [--only ecma418|itu468] [--out DIR]

writes, below DIR (default: modules/zel_loudness/dsp of this checkout),

- Ecma418Tables.cpp: for every supported rate, 22 second-order sections (a low shelf, 20 peaks
  and a high shelf, audio-cookbook designs) fitted to the outer- and middle-ear filter of
  ECMA-418-2 (2nd ed., 2022, Table 1). That filter is defined at 48 kHz only, so its magnitude
  is the target at every rate, up to 20 kHz.
- Itu468Prototypes.cpp: for every supported rate, ten s-plane values (rad/s) whose bilinear
  transform (K = 2 fs, one zero at DC, nine at Nyquist, +12.2 dB at 6.3 kHz), built exactly as
  LoudnessContourIIR::designItu468 builds it, follows the analogue ITU-R 468 curve. The rows
  of the rates in KEPT_ITU468_ROWS are fixed data of the system and are written unchanged; the
  others are fitted here, starting from the poles of the analogue ITU-R 468 network.

Every table is checked against the curve's published values before anything is written; the
script exits with status 1 and writes nothing when a check fails. Pure Python 3, no packages;
a full run takes a few minutes.
"""

import argparse
import cmath
import math
import os
import sys

RATES = [22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000]
PI = math.pi


# --- Least squares --------------------------------------------------------------------------

def solve_linear(m, g):
    n = len(g)
    a = [row[:] + [g[i]] for i, row in enumerate(m)]
    for i in range(n):
        p = max(range(i, n), key=lambda r: abs(a[r][i]))
        a[i], a[p] = a[p], a[i]
        if abs(a[i][i]) < 1e-300:
            return None
        for j in range(i + 1, n):
            f = a[j][i] / a[i][i]
            if f:
                for k in range(i, n + 1):
                    a[j][k] -= f * a[i][k]
    x = [0.0] * n
    for i in reversed(range(n)):
        x[i] = (a[i][n] - sum(a[i][k] * x[k] for k in range(i + 1, n))) / a[i][i]
    return x


def levenberg_marquardt(residuals, x, steps, iterations):
    """Minimises the sum of squared residuals(x); steps are the finite-difference steps."""
    r = residuals(x)
    cost = sum(v * v for v in r)
    lam = 1e-2
    for _ in range(iterations):
        jac = []
        for k, h in enumerate(steps):
            xp = list(x)
            xp[k] += h
            jac.append([(a - b) / h for a, b in zip(residuals(xp), r)])
        n = len(x)
        jtj = [[sum(a * b for a, b in zip(jac[i], jac[j])) for j in range(n)] for i in range(n)]
        jtr = [sum(a * b for a, b in zip(jac[i], r)) for i in range(n)]
        improved = False
        for _ in range(12):
            m = [[jtj[i][j] + (lam * (jtj[i][i] + 1e-6) if i == j else 0.0) for j in range(n)]
                 for i in range(n)]
            d = solve_linear(m, [-v for v in jtr])
            if d is None:
                lam *= 10
                continue
            xn = [a + b for a, b in zip(x, d)]
            rn = residuals(xn)
            cn = sum(v * v for v in rn)
            if cn < cost:
                gain = (cost - cn) / cost
                x, r, cost = xn, rn, cn
                lam = max(lam / 3, 1e-9)
                improved = True
                break
            lam *= 5
        if not improved or gain < 1e-10:
            break
    return x, math.sqrt(cost / len(r))


# --- Sections ---------------------------------------------------------------------------------

def section_db(s, f, fs):
    z1 = cmath.exp(-1j * 2 * PI * f / fs)
    z2 = z1 * z1
    den = abs(1 + s[3] * z1 + s[4] * z2)
    num = abs(s[0] + s[1] * z1 + s[2] * z2)
    return 20 * math.log10(num / den) if num > 0 and den >= 1e-12 else -400.0


def cascade_db(sections, f, fs):
    return sum(section_db(s, f, fs) for s in sections)


def pole_radius(s):
    disc = cmath.sqrt(s[3] * s[3] - 4 * s[4])
    return max(abs((-s[3] + disc) / 2), abs((-s[3] - disc) / 2))


def log_grid(lo, hi, n):
    return [lo * (hi / lo) ** (i / (n - 1)) for i in range(n)]


# --- ECMA-418 ---------------------------------------------------------------------------------

# ECMA-418-2, 2nd ed. (2022), Table 1: outer and middle ear filter at 48 kHz, b0 b1 b2 a1 a2.
ECMA418_STANDARD_SECTIONS = [
    [1.015896, -1.925299, 0.922118, -1.925299, 0.938014],
    [0.958943, -1.806088, 0.876439, -1.806088, 0.835382],
    [0.961372, -1.763632, 0.821788, -1.763632, 0.783160],
    [2.225804, -1.434650, -0.498204, -1.434650, 0.727599],
    [0.471735, -0.366092, 0.244145, -0.366092, -0.284120],
    [0.115267, 0.000000, -0.115267, -1.796003, 0.805838],
    [0.988029, -1.912434, 0.926132, -1.912434, 0.914161],
    [1.952238, 0.162320, -0.667994, 0.162320, 0.284244],
]

# Sections 1 (low shelf), 2 (first peak) and 22 (high shelf) of the 48 kHz table as the system
# has always shipped them; the 48 kHz fit keeps them and places the other peaks around them.
ECMA418_FIXED_48K = {
    0: [0.9963662768, -1.989239003, 0.9928753995, -1.989227672, 0.9892530074],
    1: [0.9915011469, -1.976147951, 0.9846524378, -1.976147951, 0.9761535846],
    21: [0.3911382496, 0.4844120163, 0.1723184648, -0.0898218112, 0.1376905418],
}

# The response every table must show (dB): frequency, lowest, highest.
ECMA418_CHECKS = [
    (20.0, -24.4, -22.6), (100.0, -11.1, -11.1), (1000.0, -0.11, 0.11), (3000.0, 4.9, 5.0),
    (4000.0, 6.5, 6.5), (8000.0, -8.9, -8.8), (10000.0, -10.7, -10.0),
]
# The values above are rounded to 0.1 dB and belong to an earlier fit; the standard's filter
# itself lies up to 0.1 dB outside them (4 kHz: +6.40, 8 kHz: -8.99), hence the margin.
ECMA418_CHECK_MARGIN = 0.15
ECMA418_MAX_FIT_ERROR = 0.1


def ecma418_target(f):
    return cascade_db(ECMA418_STANDARD_SECTIONS, min(f, 20000.0), 48000)


def cookbook_beta(sn, a, slope):
    h = a + 1 / a
    if slope < 0.01:
        t = h * 99
    else:
        steepest = h / (h - 2 + 0.0025)
        t = h * (1 / steepest - 1) if slope > steepest else h * (1 / slope - 1)
    return 0.0 if t + 2 <= 0 else sn / 2 * math.sqrt(t + 2)


def cookbook_section(kind, fs, f, q, gain_db):
    w = 2 * PI * f / fs
    cs, sn = math.cos(w), math.sin(w)
    a = 10 ** (gain_db / 40)
    if kind == 'peak':
        alpha = sn / (2 * q)
        a0 = 1 + alpha / a
        return [(1 + alpha * a) / a0, -2 * cs / a0, (1 - alpha * a) / a0, -2 * cs / a0,
                (1 - alpha / a) / a0]
    root = 2 * math.sqrt(a) * cookbook_beta(sn, a, q)
    if kind == 'low':
        a0 = (a + 1) + (a - 1) * cs + root
        return [a * ((a + 1) - (a - 1) * cs + root) / a0, 2 * a * ((a - 1) - (a + 1) * cs) / a0,
                a * ((a + 1) - (a - 1) * cs - root) / a0, -2 * ((a - 1) + (a + 1) * cs) / a0,
                ((a + 1) + (a - 1) * cs - root) / a0]
    a0 = (a + 1) - (a - 1) * cs + root
    return [a * ((a + 1) + (a - 1) * cs + root) / a0, -2 * a * ((a - 1) + (a + 1) * cs) / a0,
            a * ((a + 1) + (a - 1) * cs - root) / a0, 2 * ((a - 1) - (a + 1) * cs) / a0,
            ((a + 1) - (a - 1) * cs - root) / a0]


def section_of(kind, fs, p):
    """p = (log frequency, log Q or slope, gain in dB), kept in a usable range."""
    f = min(math.exp(p[0]), 0.49 * fs)
    q = min(max(math.exp(p[1]), 0.05), 30.0)
    return cookbook_section(kind, fs, f, q, p[2])


def decode_section(kind, s, fs):
    """The (log f, log Q or slope, gain) of a fixed section, by a least-squares fit to it."""
    start = {'low': (20.0, 0.5, -18.0), 'peak': (20.0, 0.2, -10.0), 'high': (16000.0, 0.9, -22.0)}[kind]
    x0 = [math.log(start[0]), math.log(start[1]), start[2]]
    x, _ = levenberg_marquardt(lambda p: [u - v for u, v in zip(section_of(kind, fs, p), s)],
                               x0, [1e-7, 1e-7, 1e-6], 200)
    return x


def ecma418_fit(fs, kinds, params, fixed):
    top = min(0.45 * fs, 20000.0)
    freqs = log_grid(20.0, top, 160)
    weights = [1.0] * len(freqs)
    if fs > 48000:
        # Beyond the target's range: only keep the response from running away.
        extra = log_grid(20000.0, 0.45 * fs, 20)[1:]
        freqs += extra
        weights += [0.1] * len(extra)
    target = [ecma418_target(f) for f in freqs]
    free = [k for k in range(len(kinds)) if k not in fixed]
    cache = {}

    def contribution(k, p):
        key = (k, tuple(p))
        if key not in cache:
            s = fixed[k] if k in fixed else section_of(kinds[k], fs, p)
            cache[key] = [section_db(s, f, fs) for f in freqs]
        return cache[key]

    def unpack(x):
        ps = [list(p) for p in params]
        for i, k in enumerate(free):
            ps[k] = x[3 * i:3 * i + 3]
        return ps

    def residuals(x):
        ps = unpack(x)
        total = [0.0] * len(freqs)
        for k, p in enumerate(ps):
            for i, v in enumerate(contribution(k, p)):
                total[i] += v
        if len(cache) > 4000:
            cache.clear()
        return [w * (t - g) for w, t, g in zip(weights, total, target)]

    x0 = [v for k in free for v in params[k]]
    x, rms = levenberg_marquardt(residuals, x0, [1e-6, 1e-6, 1e-5] * len(free), 300)
    ps = unpack(x)
    sections = [fixed[k] if k in fixed else section_of(kinds[k], fs, p) for k, p in enumerate(ps)]
    return ps, sections, rms


def ecma418_check(fs, sections):
    failures = []
    for f, lo, hi in ECMA418_CHECKS:
        v = cascade_db(sections, f, fs)
        if v < lo - ECMA418_CHECK_MARGIN or v > hi + ECMA418_CHECK_MARGIN:
            failures.append('%g Hz: %.3f dB, expected %g..%g' % (f, v, lo, hi))
    worst = max(abs(cascade_db(sections, f, fs) - ecma418_target(f))
                for f in log_grid(20.0, min(0.45 * fs, 10000.0), 2000))
    if worst > ECMA418_MAX_FIT_ERROR:
        failures.append('deviates %.3f dB from the standard filter' % worst)
    if max(pole_radius(s) for s in sections) >= 1.0:
        failures.append('unstable section')
    if fs == 48000:
        for k, s in ECMA418_FIXED_48K.items():
            if sections[k] != s:
                failures.append('section %d differs from the fixed row' % (k + 1))
    return failures, worst


def generate_ecma418():
    kinds = ['low'] + ['peak'] * 20 + ['high']
    params = [None] * 22
    for k, s in ECMA418_FIXED_48K.items():
        params[k] = decode_section(kinds[k], s, 48000)
    for i in range(19):
        params[2 + i] = [math.log(30.0 * (15000.0 / 30.0) ** (i / 18)), math.log(2.0), 0.0]

    tables, failures = {}, []
    p48, tables[48000], rms = ecma418_fit(48000, kinds, params, ECMA418_FIXED_48K)
    for fs in RATES:
        if fs != 48000:
            _, tables[fs], rms = ecma418_fit(fs, kinds, p48, {})
        bad, worst = ecma418_check(fs, tables[fs])
        values = ' '.join('%.2f' % cascade_db(tables[fs], f, fs) for f, _, _ in ECMA418_CHECKS)
        print('ecma418 %6d Hz: rms %.4f dB, worst %.4f dB; %s' % (fs, rms, worst, values))
        failures += ['ecma418 %d Hz: %s' % (fs, b) for b in bad]

    lines = [
        '// Generated by tools/generate_weighting_tables.py; regenerate rather than edit.',
        '// Cascades fitted to the ECMA-418-2 outer- and middle-ear filter, one per supported rate.',
        '',
        '#include "dsp/Ecma418Tables.h"',
        '',
        '#include "dsp/BiquadCoefficients.h"',
        '',
        'namespace',
        '{',
    ]
    for fs in RATES:
        lines.append('constexpr double table%d[ecma418TableSize] = {' % fs)
        for s in tables[fs]:
            lines.append('    ' + ', '.join(repr(float(v)) for v in s) + ',')
        lines.append('};')
        lines.append('')
    lines += [
        'constexpr const double* tables[standardRateCount] = { %s };' % ', '.join('table%d' % fs for fs in RATES),
        '} // namespace',
        '',
        'const double* ecma418Table (int rateIndex) noexcept',
        '{',
        '    return rateIndex >= 0 && rateIndex < standardRateCount ? tables[rateIndex] : nullptr;',
        '}',
    ]
    return 'Ecma418Tables.cpp', '\n'.join(lines) + '\n', failures


# --- ITU-R 468 --------------------------------------------------------------------------------

# Rows fitted earlier, kept unchanged. The former rows of 32000 and 176400 Hz had a real
# pole in the right half-plane; clamped into the left half-plane it cancels the zero at DC and
# leaves a curve about +17 dB at 1 kHz, so those two are fitted here instead.
KEPT_ITU468_ROWS = {
    22050: [-1000000000.0, -809548984.0, 26623.0689, -72303.2305, 168573.681, -928308959.0, 50129.1467, -114663.481, 5.60071178, -34599.6048],
    44100: [-35967.7195, -125120407.0, 1029053.18, -43888.7425, -56416.9033, -38146.8869, 207267.065, -51281.2227, -41753.8757, -12667316.7],
    48000: [-999998463.0, -32307.4386, 68549.591, -30277.4176, 36270.2071, -57783.3353, 194354.407, -57783.3446, 194354.391, -27079.1887],
    88200: [-23860.203, -21346.0602, 62341.7841, -24514.3613, 34247.5272, -126570.984, 235084.769, -999997113.0, 931.68004, -999991806.0],
    96000: [-999949690.0, -24533.8133, 34335.3878, -999989194.0, 867.02857, -21076.3111, 62097.7623, -999947567.0, -7653.78207, -24010.4751],
    192000: [-84156.2892, -19847.8034, 61862.8813, -17534253.1, -264.328673, -24667.1825, 35643.4511, -67271533.3, 50242.8419, -25394.6972],
}

# A pole this far out maps next to z = -1, where it cancels one of the zeros at Nyquist: the
# rows use it for pole slots they do not need.
ITU468_FAR_POLE = -1.0e9

# Published ITU-R 468 weighting (dB) at frequencies the warping leaves alone: frequency,
# value, tolerance.
ITU468_CHECKS = [
    (31.5, -29.9, 0.1), (100.0, -19.9, 0.1), (1000.0, 0.0, 0.05), (2000.0, 5.6, 0.15),
    (6300.0, 12.2, 0.01), (10000.0, 8.0, 0.2), (12500.0, 0.0, 0.3), (16000.0, -11.7, 0.3),
]
# The bilinear transform compresses the band near Nyquist; the curve is fitted and checked up
# to this fraction of the rate.
ITU468_BAND_FRACTION = 0.36


def itu468_analogue(f):
    """The standard's weighting formula, R_ITU(f) (about -18.2 dB at 1 kHz)."""
    h1 = (-4.737338981378384e-24 * f ** 6 + 2.043828333606125e-15 * f ** 4
          - 1.363894795463638e-7 * f ** 2 + 1)
    h2 = 1.306612257412824e-19 * f ** 5 - 2.118150887518656e-11 * f ** 3 + 5.559488023498642e-4 * f
    return 1.246332637532143e-4 * f / math.hypot(h1, h2)


def itu468_target(f):
    return 12.2 + 20 * math.log10(itu468_analogue(f) / itu468_analogue(6300.0))


def itu468_network_poles():
    """Poles (rad/s) of the analogue network behind R_ITU: h1 + j h2 is D(j 2π f)."""
    tp = 2 * PI
    d = [1.0, 5.559488023498642e-4 / tp, 1.363894795463638e-7 / tp ** 2,
         2.118150887518656e-11 / tp ** 3, 2.043828333606125e-15 / tp ** 4,
         1.306612257412824e-19 / tp ** 5, 4.737338981378384e-24 / tp ** 6]
    monic = [c / d[6] for c in reversed(d)]
    roots = [(0.4 + 0.9j) ** k * 30000 for k in range(6)]
    for _ in range(500):  # Durand-Kerner
        nxt = []
        for i, r in enumerate(roots):
            num = 0
            for c in monic:
                num = num * r + c
            den = 1
            for j, q in enumerate(roots):
                if j != i:
                    den *= r - q
            nxt.append(r - num / den)
        roots = nxt
    reals = sorted(r.real for r in roots if abs(r.imag) < 1e-6 * abs(r))
    pairs = sorted((r for r in roots if r.imag > 1e-6 * abs(r)), key=lambda r: r.imag)
    assert len(reals) == 2 and len(pairs) == 2
    return reals, pairs


def itu468_sections(c, fs):
    """The cascade exactly as LoudnessContourIIR::designItu468 builds it."""
    real = lambda x: min(x, -1e-9)
    imag = lambda x: max(abs(x), 1e-9)
    s = [complex(real(c[0]), 0)]
    for k in (1, 3, 5, 7):
        s += [complex(real(c[k]), imag(c[k + 1])), complex(real(c[k]), -imag(c[k + 1]))]
    s.append(complex(real(c[9]), 0))
    kk = 2.0 * fs
    poles = [(kk + x) / (kk - x) for x in s]
    z0 = (kk + 0) / (kk - 0)
    zeros = [z0 if abs(z0) <= 1 else 1 / z0.conjugate()] + [complex(-1, 0)] * 9
    sections = []
    for i, (a, b) in enumerate([(0, 9), (1, 2), (3, 4), (5, 6), (7, 8)]):
        za, zb, pa, pb = zeros[2 * i], zeros[2 * i + 1], poles[a], poles[b]
        sections.append([1.0, -(za + zb).real, (za * zb).real, -(pa + pb).real, (pa * pb).real])
    e = cmath.exp(1j * 2 * PI * 6300 / fs)
    num, den = 1, 1
    for z in zeros:
        num *= e - z
    for p in poles:
        den *= e - p
    g = 4.073802778041127 / (abs(num) / abs(den) + 1e-30)
    sections[0] = [v * g for v in sections[0][:3]] + sections[0][3:]
    return sections


def itu468_fit(fs):
    """Starts from the network's poles (two real, two pairs; the other pair slots far out) and
    moves them so that the digital curve follows the analogue one below the warped band."""
    (r1, r2), (q1, q2) = itu468_network_poles()
    start = [r2, q1.real, q1.imag, q2.real, q2.imag, r1]  # c0, c1..c4, c9
    slots = [0, 1, 2, 3, 4, 9]
    limit = math.log(-ITU468_FAR_POLE)

    def row(x):
        c = [ITU468_FAR_POLE, 0, 0, 0, 0, ITU468_FAR_POLE, 0.0, ITU468_FAR_POLE, 0.0, 0]
        for v, k in zip(x, slots):
            magnitude = math.exp(min(v, limit))
            c[k] = magnitude if k in (2, 4) else -magnitude
        return c

    freqs = log_grid(31.5, min(ITU468_BAND_FRACTION * fs, 20000.0), 120)
    target = [itu468_target(f) for f in freqs]

    def residuals(x):
        sections = itu468_sections(row(x), fs)
        return [cascade_db(sections, f, fs) - t for f, t in zip(freqs, target)]

    x, rms = levenberg_marquardt(residuals, [math.log(abs(v)) for v in start], [1e-6] * 6, 300)
    c = row(x)
    # Rounded like the kept rows; the rounding moves the curve by far less than 0.001 dB.
    return [float('%.9g' % v) for v in c], rms


def itu468_check(fs, c):
    sections = itu468_sections(c, fs)
    failures = []
    for f, value, tolerance in ITU468_CHECKS:
        if f <= ITU468_BAND_FRACTION * fs:
            v = cascade_db(sections, f, fs)
            if abs(v - value) > tolerance:
                failures.append('%g Hz: %.3f dB, expected %g within %g' % (f, v, value, tolerance))
    if max(pole_radius(s) for s in sections) >= 1.0:
        failures.append('unstable section')
    return failures


def generate_itu468():
    rows, failures = {}, []
    for fs in RATES:
        if fs in KEPT_ITU468_ROWS:
            rows[fs], how = KEPT_ITU468_ROWS[fs], 'kept'
        else:
            rows[fs], rms = itu468_fit(fs)
            how = 'fitted, rms %.4f dB' % rms
        sections = itu468_sections(rows[fs], fs)
        values = ' '.join('%.2f' % cascade_db(sections, f, fs) for f, _, _ in ITU468_CHECKS if f < fs / 2)
        print('itu468  %6d Hz (%s): %s' % (fs, how, values))
        failures += ['itu468 %d Hz: %s' % (fs, b) for b in itu468_check(fs, rows[fs])]

    lines = [
        '// Generated by tools/generate_weighting_tables.py; regenerate rather than edit.',
        '// s-plane pole sets (rad/s) of the ITU-R 468 weighting, one per supported rate.',
        '',
        '#include "dsp/Itu468Prototypes.h"',
        '',
        '#include "dsp/BiquadCoefficients.h"',
        '',
        'namespace',
        '{',
        'constexpr double rows[standardRateCount][itu468PrototypeSize] = {',
    ]
    for fs in RATES:
        lines.append('    { %s }, // %d Hz' % (', '.join(repr(float(v)) for v in rows[fs]), fs))
    lines += [
        '};',
        '} // namespace',
        '',
        'const double* itu468Prototype (int rateIndex) noexcept',
        '{',
        '    return rateIndex >= 0 && rateIndex < standardRateCount ? rows[rateIndex] : nullptr;',
        '}',
    ]
    return 'Itu468Prototypes.cpp', '\n'.join(lines) + '\n', failures


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--only', choices=['ecma418', 'itu468'])
    parser.add_argument('--out', default=os.path.join(here, '..', 'modules', 'zel_loudness', 'dsp'))
    args = parser.parse_args()

    outputs = []
    if args.only in (None, 'itu468'):
        outputs.append(generate_itu468())
    if args.only in (None, 'ecma418'):
        outputs.append(generate_ecma418())

    failures = [f for _, _, fs in outputs for f in fs]
    if failures:
        print('\n'.join(['checks failed, nothing written:'] + failures), file=sys.stderr)
        return 1
    for name, text, _ in outputs:
        with open(os.path.join(args.out, name), 'w') as out:
            out.write(text)
        print('wrote', os.path.normpath(os.path.join(args.out, name)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
