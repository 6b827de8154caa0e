/*
 * Sums the diamagnetic susceptibility of a formula from tabulated constants. pascalChi cuts the
 * formula into terms, and term reads each term's leading count and looks the rest up as a ligand,
 * a bond correction or an ion. Anything else is taken as a covalent group, which atomGroup parses
 * atom by atom, recursing into parentheses. Every table holds values in 1e-6 emu/mol, and the sum
 * is scaled once at the end. Any unreadable or unknown piece throws Failure.
 */
#include "pascal.h"

#include "base/conversions.h"
#include "base/failure.h"

#include <cctype>
#include <cmath>
#include <map>
#include <vector>

namespace kovira {

namespace {

// All values in 1e-6 emu/mol, from G. A. Bain and J. F. Berry,
// "Diamagnetic Corrections and Pascal's Constants", J. Chem. Educ. 85 (2008)
// 532-536: atoms in covalent compounds (Table 3, with C and N in a ring),
// cations (Table 1), anions (Table 2), common ligands (Table 5) and the
// constitutive corrections for bonds (Table 4).

const std::map<std::string, double>& atoms()
{
  // Each table is a function-local static, built on the first call and shared afterwards. The
  // lower-case keys c and n are what atomGroup looks up for a ring atom.
  static const std::map<std::string, double> t = {
    { "H", -2.93 },  { "B", -7.0 },   { "C", -6.00 },  { "c", -6.24 },
    { "N", -5.57 },  { "n", -4.61 },  { "O", -4.6 },   { "F", -6.3 },
    { "Cl", -20.1 }, { "Br", -30.6 }, { "I", -44.6 },  { "S", -15.0 },
    { "Se", -23.0 }, { "P", -26.3 },  { "Te", -37.3 },
  };
  return t;
}

const std::map<std::string, double>& ions()
{
  // Keys carry no '^' because term strips it before the lookup, so SO4^2- finds SO42-. NCS- and
  // SCN-, and CH3COO- and OAc-, are two spellings with one value.
  static const std::map<std::string, double> t = {
    // cations
    { "Li+", -1.0 },
    { "Na+", -6.8 },
    { "K+", -14.9 },
    { "Rb+", -22.5 },
    { "Cs+", -35.0 },
    { "NH4+", -13.3 },
    { "Ag+", -24.0 },
    { "Tl+", -35.7 },
    { "Mg2+", -5.0 },
    { "Ca2+", -10.4 },
    { "Sr2+", -19.0 },
    { "Ba2+", -26.5 },
    { "Zn2+", -15.0 },
    { "Cd2+", -24.0 },
    { "Hg2+", -40.0 },
    { "Pb2+", -32.0 },
    { "Al3+", -2.0 },
    { "Ti3+", -9.0 },
    { "Ti4+", -5.0 },
    { "V2+", -15.0 },
    { "V3+", -10.0 },
    { "V4+", -7.0 },
    { "VO2+", -12.5 },
    { "Cr2+", -15.0 },
    { "Cr3+", -11.0 },
    { "Mn2+", -14.0 },
    { "Mn3+", -10.0 },
    { "Fe2+", -13.0 },
    { "Fe3+", -10.0 },
    { "Co2+", -12.0 },
    { "Co3+", -10.0 },
    { "Ni2+", -12.0 },
    { "Cu+", -12.0 },
    { "Cu2+", -11.0 },
    { "Y3+", -12.0 },
    { "La3+", -20.0 },
    { "Gd3+", -20.0 },
    { "Tb3+", -19.0 },
    { "Dy3+", -19.0 },
    { "Ho3+", -19.0 },
    { "Er3+", -18.0 },
    { "Yb3+", -18.0 },
    // anions
    { "F-", -9.1 },
    { "Cl-", -23.4 },
    { "Br-", -34.6 },
    { "I-", -50.6 },
    { "OH-", -12.0 },
    { "O2-", -12.0 },
    { "S2-", -30.0 },
    { "CN-", -13.0 },
    { "NCS-", -31.0 },
    { "SCN-", -31.0 },
    { "NO2-", -10.0 },
    { "NO3-", -18.9 },
    { "ClO3-", -30.2 },
    { "ClO4-", -32.0 },
    { "BrO3-", -38.8 },
    { "IO3-", -51.4 },
    { "IO4-", -51.9 },
    { "CO32-", -29.5 },
    { "SO42-", -40.1 },
    { "BF4-", -37.0 },
    { "PF6-", -64.0 },
    { "HCOO-", -17.0 },
    { "CH3COO-", -31.5 },
    { "OAc-", -31.5 },
    { "C2O42-", -34.0 },
  };
  return t;
}

const std::map<std::string, double>& ligands()
{
  // Whole-ligand values. term tries this table first, so H2O takes -13.0 rather than the atom sum
  // 2(-2.93) - 4.6 = -10.46.
  static const std::map<std::string, double> t = {
    { "H2O", -13.0 },  { "NH3", -18.0 },   { "py", -49.0 },
    { "en", -46.5 },   { "bipy", -105.0 }, { "phen", -128.0 },
    { "acac", -52.0 }, { "gly", -37.0 },   { "PPh3", -167.0 },
  };
  return t;
}

const std::map<std::string, double>& bonds()
{
  // Positive values: each listed bond raises the otherwise negative sum.
  static const std::map<std::string, double> t = {
    { "C=C", 5.5 },  { "C#C", 0.8 }, { "C=O", 6.3 },
    { "C=N", 8.15 }, { "N=O", 1.7 },
  };
  return t;
}

// The top level is depth 0, so at most 16 nested parentheses are read, which bounds the recursion
// of atomGroup. Counts above MaxCount are refused by both atomGroup and term.
constexpr int MaxDepth = 16;
constexpr double MaxCount = 1e6;

// Plain ASCII tests that depend neither on the locale nor on the sign of char.
bool isUpper(char c)
{
  return c >= 'A' && c <= 'Z';
}
bool isLower(char c)
{
  return c >= 'a' && c <= 'z';
}
bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

// Atoms with counts and parentheses, from pos to the end or a ')'.
double atomGroup(const std::string& s, std::size_t& pos, int depth)
{
  if (depth > MaxDepth)
    throw Failure("the formula nests parentheses too deeply");
  double sum = 0;
  // Stops at a ')' without consuming it. The caller that opened the group steps over it, and at
  // the top level term reports the leftover ')' as unmatched.
  while (pos < s.size() && s[pos] != ')') {
    double part = 0;
    std::string what;
    if (s[pos] == '(') {
      ++pos;
      part = atomGroup(s, pos, depth + 1);
      // Reaching the end inside a group means the '(' was never closed.
      if (pos >= s.size())
        throw Failure("'" + s + "' has a '(' without its ')'");
      ++pos; // the ')'
      what = "(...)";
    } else if (isUpper(s[pos]) || s[pos] == 'c' || s[pos] == 'n') {
      std::string sym(1, s[pos++]);
      // A second lower-case letter belongs to the symbol (Cl, Zn), except a
      // c or n that makes no element symbol: that is a ring atom (H5n).
      if (isUpper(sym[0]) && pos < s.size() && isLower(s[pos])) {
        // Traces: in Cl the l joins the symbol. In H5n the n stays a ring atom because Hn is not
        // listed. Zn and Mn join and then fail the atom lookup, which brings the hint to write a
        // metal as an ion. Co joins and fails as well, while CO reads as C and O.
        static const char* const elementsEndingCN[] = { "Sc", "Tc", "Ac",
                                                        "Mn", "Zn", "Sn",
                                                        "In", "Rn", "Cn" };
        const std::string two = sym + s[pos];
        bool element = s[pos] != 'c' && s[pos] != 'n';
        for (const char* e : elementsEndingCN)
          element = element || two == e;
        if (element)
          sym = two, ++pos;
      }
      auto it = atoms().find(sym);
      if (it == atoms().end())
        throw Failure("no Pascal constant for the atom '" + sym +
                      "' (write a metal as an ion, e.g. Fe2+)");
      part = it->second;
      what = sym;
    } else {
      throw Failure("cannot read '" + s + "' as a formula");
    }
    // Only digits are read here, so counts inside a group are whole numbers. In (CH3)2 the group's
    // sum is multiplied by 2.
    std::size_t b = pos;
    while (pos < s.size() && isDigit(s[pos]))
      ++pos;
    double count = 1;
    if (pos > b) {
      auto n = parseDouble(s.substr(b, pos - b));
      // A count that parseDouble cannot read, or one larger than MaxCount, is refused and named by
      // the atom or "(...)" it follows.
      if (!n || *n > MaxCount)
        throw Failure(std::string("the count after ")
                        .append(what)
                        .append(" in '")
                        .append(s)
                        .append("' is too large"));
      count = *n;
    }
    sum += part * count;
  }
  return sum;
}

double term(std::string t)
{
  // A leading count: digits with at most one decimal point.
  std::size_t i = 0;
  // Unlike counts inside a group, a leading count may have a decimal point, so 0.5H2O gives half
  // the water value. A run such as 1.2.3 is refused when parseDouble gives no value.
  while (i < t.size() && (isDigit(t[i]) || t[i] == '.'))
    ++i;
  double count = 1;
  if (i > 0) {
    auto n = parseDouble(t.substr(0, i));
    if (!n || *n > MaxCount)
      throw Failure("cannot read the count of '" + t + "'");
    count = *n;
    t = t.substr(i);
  }
  // A term made only of a count, such as a stray "2", is refused rather than adding nothing.
  if (t.empty())
    throw Failure("a count with nothing after it in the formula");

  // The lookup order matters: ligands come before atoms, so H2O and NH3 take whole-ligand values.
  // Bonds are recognised by '=' or '#', ions by a trailing sign, and only after these is the term
  // read as an atom group.
  if (auto it = ligands().find(t); it != ligands().end())
    return count * it->second;
  if (t.find('=') != std::string::npos || t.find('#') != std::string::npos) {
    auto it = bonds().find(t);
    if (it == bonds().end())
      throw Failure("no constitutive correction for the bond '" + t +
                    "' (known: C=C, C#C, C=O, C=N, N=O)");
    return count * it->second;
  }
  if (t.back() == '+' || t.back() == '-') {
    // '^' is dropped from the lookup key only; the error still quotes the term as written.
    std::string key;
    for (char c : t)
      if (c != '^')
        key += c;
    auto it = ions().find(key);
    if (it == ions().end())
      throw Failure("no Pascal constant for the ion '" + t + "'");
    return count * it->second;
  }
  std::size_t pos = 0;
  const double sum = atomGroup(t, pos, 0);
  // After the top-level group, a position short of the end can only mean atomGroup stopped at a
  // ')' with no '(' open.
  if (pos < t.size())
    throw Failure("'" + t + "' has a ')' without its '('");
  return count * sum;
}

} // namespace

double pascalChi(std::string_view formula)
{
  // Terms end at blanks, tabs and the middle dot (UTF-8 C2 B7); U+2261
  // (triple bond, E2 89 A1) reads as '#'.
  std::vector<std::string> terms;
  std::string cur;
  for (std::size_t i = 0; i < formula.size(); ++i) {
    const char c = formula[i];
    if (c == ' ' || c == '\t' ||
        (formula.substr(i, 2) == "\xC2\xB7" && (++i, true))) {
      // Runs of separators give no empty terms.
      if (!cur.empty())
        terms.push_back(cur);
      cur.clear();
    } else if (formula.substr(i, 3) == "\xE2\x89\xA1") {
      cur += '#';
      i += 2;
    } else {
      cur += c;
    }
  }
  if (!cur.empty())
    terms.push_back(cur);
  if (terms.empty())
    throw Failure("the formula is empty");
  double sum = 0;
  for (const std::string& t : terms)
    sum += term(t);
  // Example: "Cu2+ 2Cl-" sums -11.0 + 2(-23.4) = -57.8, returned as -5.78e-5 emu/mol.
  return sum * 1e-6;
}

double roughDiamagnetism(double molarMass)
{
  // For 400 g/mol: -0.5 × 400 × 1e-6 = -2e-4 emu/mol.
  return -0.5 * molarMass * 1e-6;
}

} // namespace kovira
