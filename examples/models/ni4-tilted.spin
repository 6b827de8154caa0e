# Ni(II)4 square: four spins 1 in a ring, each with an axial zero-field
# splitting whose easy axis leans 35 degrees from the ring's normal, turned
# by 90 degrees from one centre to the next (a fourfold axis along z).
# H = -2J Sum Sa.Sb + Sum D (Sz'^2 - S(S+1)/3) + E (Sx'^2 - Sy'^2), J in K.
title      Ni(II)4 square, tilted axial D
convention -2J
centre     Ni1 1 g=2.2 D=-9 E=1 euler=0,35,0
centre     Ni2 1 g=2.2 D=-9 E=1 euler=90,35,0
centre     Ni3 1 g=2.2 D=-9 E=1 euler=180,35,0
centre     Ni4 1 g=2.2 D=-9 E=1 euler=270,35,0
bond       Ni1 Ni2 J1
bond       Ni2 Ni3 J1
bond       Ni3 Ni4 J1
bond       Ni4 Ni1 J1
