# Fe(III)3 triangle: three spins 5/2 antiferromagnetically coupled, each
# with its own zero-field splitting, the axes tilted in the plane of the
# triangle (no common axis: 216 states in one matrix).
# H = -2J Sum Sa.Sb + Sum S.D.S, J and D in K; g fitted as gFe.
title      Fe(III)3 triangle, single-ion D
convention -2J
centre     Fe1 5/2 g=gFe D=DFe E=0.1 euler=0,60,0
centre     Fe2 5/2 g=gFe D=DFe E=0.1 euler=120,60,0
centre     Fe3 5/2 g=gFe D=DFe E=0.1 euler=240,60,0
bond       Fe1 Fe2 J1
bond       Fe2 Fe3 J1
bond       Fe3 Fe1 J1
