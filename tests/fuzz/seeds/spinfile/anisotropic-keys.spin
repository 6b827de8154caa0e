title two anisotropic centres
convention -J
centre Ni1 1 g=2.15 D=8 E=0.8
centre Co1 1/2 g=2.3,2.4,gz euler=10,20,30
centre Ni2 1 g=gNi D=DNi E=ENi euler=0,th,0
bond Ni1 Co1 J1
bond Co1 Ni2 J2
