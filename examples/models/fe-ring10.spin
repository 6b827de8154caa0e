# Ring of ten high-spin Fe(III), S = 5/2, nearest neighbours coupled by one J:
# H = -2J Sum_i S_i.S_(i+1), Fe11 = Fe1. 60 466 176 states: beyond exact
# diagonalisation, solved by finite-temperature Lanczos.
title      Fe(III) ring of ten
convention -2J
solver     lanczos R=2 K=16 L=24  # under a minute on two cores; see the README
centre     Fe1 5/2
centre     Fe2 5/2
centre     Fe3 5/2
centre     Fe4 5/2
centre     Fe5 5/2
centre     Fe6 5/2
centre     Fe7 5/2
centre     Fe8 5/2
centre     Fe9 5/2
centre     Fe10 5/2
bond       Fe1 Fe2 J1
bond       Fe2 Fe3 J1
bond       Fe3 Fe4 J1
bond       Fe4 Fe5 J1
bond       Fe5 Fe6 J1
bond       Fe6 Fe7 J1
bond       Fe7 Fe8 J1
bond       Fe8 Fe9 J1
bond       Fe9 Fe10 J1
bond       Fe10 Fe1 J1
