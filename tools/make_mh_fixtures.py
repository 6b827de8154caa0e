#!/usr/bin/env python3
"""Writes the importer's field-sweep and chi*T fixtures (tests/data/import/)
from textbook physics.

mh-brillouin.csv: a free S = 1 ion with g = 2 (Brillouin function), 8.0 mg
of a compound of 300.0 g/mol with chi_dia = -150e-6 emu/mol, no holder,
isotherms at 2 K and 5 K (the temperature jitters by +-0.01 K), 0 to 50 kOe.
The molar magnetisation in Bohr magnetons per formula unit is

  M = g S B_S(x),   x = g (muB/kB) S B / T,   muB/kB = 0.671713816 K/T

(CODATA 2018), B = H / 10^4 in tesla, and the instrument's moment for
n = mass / M mol is

  m = n (M * 5584.94 + chi_dia H)     [emu]   (N_A muB = 5584.94 emu/mol)

with a standard error of 0.1 % of m plus 1e-8 emu. One row has no moment.

chit-noheading.txt: a chi*T table without a heading row, blank-separated
columns T, chi*T (emu K/mol), its error: Curie-Weiss S = 1, g = 2.1,
theta = -2 K, chi*T = 0.125049 g^2 S(S+1) T / (T - theta).

Usage: make_mh_fixtures.py   (writes next to the tests)
"""
import math
import os

MUB_KB = 0.671713816  # K/T
NA_MUB = 5584.94  # emu/mol per muB
C = 0.125049  # N muB^2 / 3k in emu K / mol

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "tests", "data", "import")


def coth(y):
    return math.cosh(y) / math.sinh(y)


def brillouin(S, x):
    if x == 0:
        return 0.0
    a = (2 * S + 1) / (2 * S)
    b = 1 / (2 * S)
    return a * coth(a * x) - b * coth(b * x)


def magnetisation(g, S, H, T):
    x = g * MUB_KB * S * (H / 1e4) / T
    return g * S * brillouin(S, x)


def mh_brillouin():
    g, S, mass_mg, M, dia = 2.0, 1.0, 8.0, 300.0, -150e-6
    n = mass_mg * 1e-3 / M
    lines = ["Temperature (K),Magnetic Field (Oe),Moment (emu),"
             "M. Std. Err. (emu)"]
    k = 0
    for T in (2.0, 5.0):
        for H in (0, 1000, 2000, 5000, 10000, 20000, 30000, 40000, 50000):
            t = T + (0.01 if k % 2 else -0.01)
            k += 1
            m = n * (magnetisation(g, S, H, t) * NA_MUB + dia * H)
            e = 1e-3 * abs(m) + 1e-8
            lines.append("%.4f,%.1f,%.9e,%.3e" % (t, H, m, e))
    lines.append("3.0000,100.0,,")
    with open(os.path.join(out, "mh-brillouin.csv"), "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def chit_noheading():
    g, S, theta = 2.1, 1.0, -2.0
    lines = []
    for T in (2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 300.0):
        chit = C * g * g * S * (S + 1) * T / (T - theta)
        lines.append("%g  %.9e  %.3e" % (T, chit, 1e-3 * chit))
    with open(os.path.join(out, "chit-noheading.txt"), "w", newline="") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    mh_brillouin()
    chit_noheading()
