#!/usr/bin/env python3
"""The straightforward way to the powder magnetisation of an anisotropic
spin cluster, as a speed peer for aniso_bench: the tilted Ni(II)4 square of
examples/models/ni4-tilted.spin (four S = 1, J1 = 1.5 K in -2J, g = 2.2,
D = -9 K, E = 1 K) in the product basis, H(B n) for every direction n of a
Gauss-Legendre x azimuth grid on the hemisphere (M(n) = M(-n)), batched
numpy.linalg.eigh over the directions of each field, then M = <mu.n> at each
temperature. 10 fields (0.7 .. 7 T) x 2 temperatures (2, 5 K).

    mh_numpy_peer.py [ORDER]

ORDER (8) is the number of Gauss-Legendre nodes; 2 ORDER azimuths. Prints
M at 7 T and 2 K, a check against the C++ figure.
"""
import sys

import numpy as np

MUB_KB = 0.671713816  # K/T, CODATA 2018


def spin_ops(s):
    m = np.arange(s, -s - 1, -1)
    d = len(m)
    sp = np.zeros((d, d))
    for k in range(1, d):
        sp[k - 1, k] = np.sqrt(s * (s + 1) - m[k] * (m[k] + 1))
    sx = (sp + sp.T) / 2
    sy = (sp - sp.T) / 2j
    sz = np.diag(m)
    return [sx.astype(complex), sy, sz.astype(complex)]


def rot(a, b, c):
    a, b, c = np.radians([a, b, c])
    rz = lambda t: np.array([[np.cos(t), -np.sin(t), 0], [np.sin(t), np.cos(t), 0], [0, 0, 1]])
    ry = lambda t: np.array([[np.cos(t), 0, np.sin(t)], [0, 1, 0], [-np.sin(t), 0, np.cos(t)]])
    return rz(a) @ ry(b) @ rz(c)


def main():
    order = int(sys.argv[1]) if len(sys.argv) > 1 else 8
    n_site, J, g, D, E = 4, 1.5, 2.2, -9.0, 1.0
    s1 = spin_ops(1.0)
    eye = np.eye(3)

    def site_op(i, op):
        out = np.array([[1.0 + 0j]])
        for k in range(n_site):
            out = np.kron(out, op if k == i else eye)
        return out

    S = [[site_op(i, s1[a]) for a in range(3)] for i in range(n_site)]
    N = 3 ** n_site
    H0 = np.zeros((N, N), complex)
    for i in range(n_site):
        j = (i + 1) % n_site
        H0 += -2 * J * sum(S[i][a] @ S[j][a] for a in range(3))
        R = rot(90 * i, 35, 0)
        Dt = R @ np.diag([-D / 3 + E, -D / 3 - E, 2 * D / 3]) @ R.T
        H0 += sum(Dt[a, b] * S[i][a] @ S[i][b] for a in range(3) for b in range(3))
    Z = [g * sum(S[i][a] for i in range(n_site)) for a in range(3)]

    x, w = np.polynomial.legendre.leggauss(order)
    c = (x + 1) / 2
    nphi = 2 * order
    phi = 2 * np.pi * (np.arange(nphi) + 0.5) / nphi
    ct, ph = np.meshgrid(c, phi, indexing="ij")
    wt = np.repeat(w / 2 / nphi, nphi)
    st = np.sqrt(1 - ct ** 2)
    dirs = np.stack([(st * np.cos(ph)).ravel(), (st * np.sin(ph)).ravel(), ct.ravel()], 1)
    Zn = np.einsum("da,aij->dij", dirs, np.array(Z))

    temps = np.array([2.0, 5.0])
    out = []
    for f in range(1, 11):
        B = 0.7 * f
        e, v = np.linalg.eigh(H0[None] + MUB_KB * B * Zn)
        mu = -np.einsum("dik,dij,djk->dk", v.conj(), Zn, v).real
        e = e - e[:, :1]
        for t in temps:
            p = np.exp(-e / t)
            out.append(np.sum(wt * (p * mu).sum(1) / p.sum(1)))
    print("M(7 T, 2 K) = %.8f" % out[18])


if __name__ == "__main__":
    main()
