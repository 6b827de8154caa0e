# Ring of nine S = 3/2 centres, nearest neighbours coupled by one J:
# H = -2J Sum_i S_i.S_(i+1), Cr10 = Cr1. Exact through the ring's (M, k) blocks.
title      Cr(III) ring of nine
convention -2J
centre     Cr1 3/2
centre     Cr2 3/2
centre     Cr3 3/2
centre     Cr4 3/2
centre     Cr5 3/2
centre     Cr6 3/2
centre     Cr7 3/2
centre     Cr8 3/2
centre     Cr9 3/2
bond       Cr1 Cr2 J1
bond       Cr2 Cr3 J1
bond       Cr3 Cr4 J1
bond       Cr4 Cr5 J1
bond       Cr5 Cr6 J1
bond       Cr6 Cr7 J1
bond       Cr7 Cr8 J1
bond       Cr8 Cr9 J1
bond       Cr9 Cr1 J1
