#!/usr/bin/env python3
"""Writes the example data files of examples/data from textbook formulas.

curie_weiss_s1.dat: an S = 1 paramagnet (g = 2.1) with a Weiss temperature
  theta = -5 K:  chi = N g^2 muB^2 S(S+1) / (3 k (T - theta))
                     = 0.125049 g^2 S(S+1) / (T - theta)   [emu/mol]
cu_dimer_j-100.dat: a Cu(II) dimer, H = -J S1.S2 with J = -100 K (the
  triplet lies |J| above the singlet), g = 2.1,
  Bleaney-Bowers:  chi = (2 N g^2 muB^2 / k T) / (3 + exp(-J/T))
                       = 3 C g^2 / T * 2 / (3 + exp(-J/T))  per dimer,
  plus 2 % of the copper as S = 1/2 monomer impurity (alpha = 0.02, two
  centres):  chi = (1 - alpha) chi_BB + alpha * 2 * C g^2 * 0.75 / T.
Both with 1 % Gaussian noise from a fixed seed, so the files are repeatable.
"""
import math
import os
import random

C = 0.125049  # N muB^2 / 3k in emu K / mol

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "examples", "data")


def write(name, comment, rows):
    with open(os.path.join(out, name), "w", newline="") as f:
        f.write(comment + "\r\n")
        f.write("T (K), chi (emu/mol)\r\n")
        for t, chi in rows:
            f.write("%g,%.6e\r\n" % (t, chi))


def temps():
    return [2, 3, 4, 5, 6, 8, 10, 12, 15, 20, 25, 30, 40, 50, 60, 70, 80,
            100, 120, 140, 160, 180, 200, 220, 240, 260, 280, 300]


rng = random.Random(4242)
write("curie_weiss_s1.dat",
      "Curie-Weiss S = 1, g = 2.1, theta = -5 K, 1 % noise",
      [(t, C * 2.1 ** 2 * 2 / (t + 5) * (1 + 0.01 * rng.gauss(0, 1)))
       for t in temps()])
rng = random.Random(4243)
J = -100.0
ALPHA = 0.02


def dimer(t):
    bb = 3 * C * 2.1 ** 2 / t * 2 / (3 + math.exp(-J / t))
    return (1 - ALPHA) * bb + ALPHA * 2 * C * 2.1 ** 2 * 0.75 / t


write("cu_dimer_j-100.dat",
      "Cu(II) dimer, Bleaney-Bowers, H = -J S1.S2, J = -100 K, g = 2.1, "
      "alpha = 0.02, 1 % noise",
      [(t, dimer(t) * (1 + 0.01 * rng.gauss(0, 1))) for t in temps()])
