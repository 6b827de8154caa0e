#pragma once
#include <string>
#include <string_view>

namespace kovira {

// The diamagnetic molar susceptibility of a compound (emu/mol, negative)
// summed from Pascal's constants (G. A. Bain and J. F. Berry, J. Chem.
// Educ. 85 (2008) 532). The formula is a list of terms separated by blanks
// or "·", each with an optional leading count (2Cl-, 0.5H2O):
//   - a ligand by its usual name: H2O, NH3, py, bipy, phen, en, acac, gly,
//     PPh3 (the tabulated value of the whole ligand);
//   - an ion, written with its charge: Fe2+, Cu2+, Cl-, SO42- (or SO4^2-),
//     NO3-, ClO4-, NCS-, BF4-, PF6-;
//   - a constitutive correction for a bond: C=C, C#C, C=O, C=N, N=O;
//   - atoms of a covalent part: element symbols with counts and
//     parentheses, "c" and "n" for carbon and nitrogen in a ring
//     (C20H42, c6H6, c5H5n, (CH3)2CO).
// Throws Failure naming the term that has no constant (a metal must be
// written as an ion) or cannot be read.
double pascalChi(std::string_view formula);

// The rough estimate chi_dia = -0.5 * M * 1e-6 emu/mol for a molar mass M
// in g/mol (Bain and Berry, as above); good to perhaps 20 %.
double roughDiamagnetism(double molarMass);

} // namespace kovira
