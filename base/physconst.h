#pragma once

namespace kovira {

// CODATA 2018 (Tiesinga et al., Rev. Mod. Phys. 93, 025010 (2021)), where
// the magnetisation and the anisotropic models need them: mu_B/k_B in K/T,
// N_A mu_B in emu/mol per mu_B (a molar moment divided by it is the moment
// in Bohr magnetons per formula unit), N_A mu_B^2/k_B in emu K/mol. The
// isotropic kinds keep their own 1/8.
constexpr double MuBOverKB = 0.671713816;
constexpr double NAMuB = 5584.94;
constexpr double NAMuB2OverKB = 0.3751482;

} // namespace kovira
