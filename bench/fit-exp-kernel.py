#!/usr/bin/env python3
"""Constants of the wider builds' exponential kernel (dsp/FastExpKernel.h).

exp(x) = 2^(k/N) * exp(r), k = round(x * N / ln 2), |r| <= ln 2 / (2N). For each table size N it
prints the table (2^(j/N) as its bits less j << (52 - log2 N), so that adding k << (52 - log2 N)
puts the exponent in, and the tail 2^(j/N) / that value - 1) and the coefficients c2..cd of
exp(r) ~ 1 + r + r^2 (c2 + c3 r + ... + cd r^(d-2)): a Chebyshev fit of (exp(r) - 1 - r) / r^2,
close to minimax, rounded to double. It also prints the fit's largest error |exp(r) - poly(r)| on
a dense grid in units of 2^-53 (the polynomial's share of the kernel's error before rounding).

    python3 bench/fit-exp-kernel.py          (needs mpmath)
"""
import struct
import mpmath as mp

mp.mp.prec = 200


def bits(v):
    return struct.unpack("<Q", struct.pack("<d", float(v)))[0]


def table(n):
    shift = 52 - (n.bit_length() - 1)
    rows = []
    for j in range(n):
        exact = mp.power(2, mp.mpf(j) / n)
        hi = float(exact)
        tail = float(exact / mp.mpf(hi) - 1)
        rows.append(((bits(hi) - (j << shift)) & (2**64 - 1), bits(tail)))
    return rows


def fit(n, degree):
    a = mp.log(2) / (2 * n)
    f = lambda r: (mp.expm1(r) - r) / (r * r) if r != 0 else mp.mpf(1) / 2
    poly, _ = mp.chebyfit(f, [-a, a], degree - 1, error=True)  # highest power first
    coeffs = [float(c) for c in reversed(poly)]  # c2, c3, ..., cd
    worst = mp.mpf(0)
    steps = 20000
    for i in range(steps + 1):
        r = -a + 2 * a * i / steps
        p = mp.mpf(0)
        for c in reversed(coeffs):
            p = p * r + mp.mpf(c)
        err = abs(mp.exp(r) - (1 + r + r * r * p))
        worst = max(worst, err)
    return coeffs, worst * mp.power(2, 53)


for n, degree in ((4, 8), (8, 7), (16, 6), (32, 5), (32, 6)):
    coeffs, worst = fit(n, degree)
    print(f"N = {n}, degree {degree}: largest polynomial error {mp.nstr(worst, 3)} x 2^-53")
    for i, c in enumerate(coeffs):
        print(f"    c{i + 2} = 0x{bits(c):016x}  // {c!r}")
    for j, (s, t) in enumerate(table(n)):
        print(f"    2^({j}/{n}): bits 0x{s:016x}, tail 0x{t:016x}")
