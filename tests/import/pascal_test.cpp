#include "base/failure.h"
#include "io/pascal.h"

#include <gtest/gtest.h>

using namespace kovira;

// Sums of Pascal's constants (Bain and Berry, J. Chem. Educ. 85 (2008) 532)
// against literature values, in 1e-6 emu/mol.
TEST(Pascal, FormulasAgainstLiterature)
{
  struct Case
  {
    const char* formula;
    double expected;
    double tolerance;
    const char* source;
  };
  const Case cases[] = {
    // The usual holder: 20 C and 42 H, no constitutive correction.
    { "C20H42", -243.06, 1e-9, "eicosane, Bain and Berry's atom constants" },
    // Measured molar susceptibilities, CRC Handbook of Chemistry and
    // Physics (section "Diamagnetic susceptibility of organic compounds"
    // and "Magnetic susceptibility of the elements and inorganic
    // compounds"): benzene -54.84, acetone -33.8, NaCl -30.2.
    { "c6H6", -54.84, 0.5, "benzene: 6 ring C + 6 H = -55.02" },
    { "(CH3)2CO C=O", -33.8, 0.2, "acetone: 3 C + 6 H + O + C=O = -33.88" },
    { "Na+ Cl-", -30.2, 1e-9, "sodium chloride: the ions' values" },
    // Sums of the table's entries, checking the syntax.
    { "Cu2+ SO4^2- 5H2O", -116.1, 1e-9, "ion with caret, ligand with count" },
    { "Cu2+ SO42-\xC2\xB7"
      "5H2O",
      -116.1,
      1e-9,
      "middle dot separates" },
    { "Fe2+ 2Cl- c4H4n2", -105.7, 1e-9, "ring N after a count" },
    { "C2H4 C=C", -18.22, 1e-9, "bond correction" },
    { "C2H2 C\xE2\x89\xA1"
      "C",
      -17.06,
      1e-9,
      "triple bond sign" },
    { "0.5H2O", -6.5, 1e-9, "fractional count" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_NEAR(pascalChi(c.formula) * 1e6, c.expected, c.tolerance)
      << c.formula;
  }
}

TEST(Pascal, NamesWhatItCannotSum)
{
  struct Case
  {
    const char* formula;
    const char* message;
  };
  const Case cases[] = {
    { "FeCl2",
      "no Pascal constant for the atom 'Fe' (write a metal as an "
      "ion, e.g. Fe2+)" },
    { "Zn2+ Sn",
      "no Pascal constant for the atom 'Sn' (write a metal as an "
      "ion, e.g. Fe2+)" },
    { "Xe4+", "no Pascal constant for the ion 'Xe4+'" },
    { "C=S",
      "no constitutive correction for the bond 'C=S' (known: C=C, "
      "C#C, C=O, C=N, N=O)" },
    { "C(H2", "'C(H2' has a '(' without its ')'" },
    { "CH2)", "'CH2)' has a ')' without its '('" },
    { "  ", "the formula is empty" },
    { "3", "a count with nothing after it in the formula" },
    { "C99999999", "the count after C in 'C99999999' is too large" },
    { "((((((((((((((((((C))))))))))))))))))",
      "the formula nests parentheses too deeply" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    try {
      pascalChi(c.formula);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& f) {
      EXPECT_STREQ(f.what(), c.message);
    }
  }
}

TEST(Pascal, RoughEstimateIsHalfTheMolarMass)
{
  EXPECT_DOUBLE_EQ(roughDiamagnetism(206.84), -103.42e-6);
}
