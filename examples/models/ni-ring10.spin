# Ring of ten Ni(II), S = 1, nearest neighbours coupled by one J:
# H = -2J Sum_i S_i.S_(i+1), Ni11 = Ni1. 59 049 states: exact diagonalisation
# in the total-spin basis (largest block 2 025 multiplets).
title      Ni(II) ring of ten
convention -2J
centre     Ni1 1
centre     Ni2 1
centre     Ni3 1
centre     Ni4 1
centre     Ni5 1
centre     Ni6 1
centre     Ni7 1
centre     Ni8 1
centre     Ni9 1
centre     Ni10 1
bond       Ni1 Ni2 J1
bond       Ni2 Ni3 J1
bond       Ni3 Ni4 J1
bond       Ni4 Ni5 J1
bond       Ni5 Ni6 J1
bond       Ni6 Ni7 J1
bond       Ni7 Ni8 J1
bond       Ni8 Ni9 J1
bond       Ni9 Ni10 J1
bond       Ni10 Ni1 J1
