# One Ni(II) ion (S = 1) with g, D and E as fit parameters.
# H = D (Sz^2 - 2/3) + E (Sx^2 - Sy^2) + mu_B B.g.S, D and E in K.
title      Ni(II) ion, zero-field splitting
convention -2J
centre     Ni1 1 g=gNi D=DNi E=ENi
