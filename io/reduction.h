#pragma once
#include "rawtable.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kovira {

// Which part of a temperature sweep to keep. A run is a stretch of rows in
// file order whose temperature moves one way (rising or falling) beyond
// the jitter of the instrument; ZFC and FC sweeps of one file are two runs.
struct Branch
{
  enum Kind
  {
    All,
    Rising,
    Falling,
    Run // the run-th run, counting from 1
  };
  Kind kind = All;
  int run = 0;
};

// A sample holder given by mass, whose moment chi * (mass / molarMass) * H
// is taken from the measured moment.
struct Holder
{
  std::string name;     // empty: no holder correction
  double chiMol = 0;    // emu/mol
  double molarMass = 0; // g/mol
  double massMg = 0;
};

// Eicosane, C20H42: 282.55 g/mol; -243.06e-6 emu/mol from Pascal's
// constants (Bain and Berry, pascal.h).
Holder eicosaneHolder(double massMg);
// Gelatine capsules: taken as collagen's Gly-Pro-Hyp repeat, C12H17N3O4,
// 267.28 g/mol; Pascal's constants (Bain and Berry: 8 ring C, 4 C, 17 H,
// 3 amide N at -1.54, 4 O, 3 C=O) give -127.85e-6 emu/mol, about
// -0.48e-6 emu/g. A capsule's measured value, as a custom holder, is
// better.
Holder gelatineHolder(double massMg);

// How the compound's own diamagnetism is given.
struct Diamagnetism
{
  enum Kind
  {
    None,
    Value,   // value in emu/mol, 0 or negative
    Formula, // Pascal's constants of `formula`
    Rough    // -0.5 * M * 1e-6 emu/mol
  };
  Kind kind = None;
  double value = 0;
  std::string formula;
};

struct ReductionOptions
{
  // What the moment column holds: the sample's moment (emu), or a table of
  // molar chi (emu/mol) or chi*T (emu K/mol) that needs no mass or field.
  enum class Quantity
  {
    Moment,
    Chi,
    ChiT
  };
  Quantity quantity = Quantity::Moment;
  bool fieldSweep = false; // magnetisation against field (import kind=mh)
  ColumnNames columns;
  std::optional<double> massMg;    // sample mass; else the header's
  std::optional<double> molarMass; // g/mol; else the header's
  std::optional<double> fieldOe;   // used when no field column is chosen
  Diamagnetism dia;
  Holder holder;
  std::optional<double> tmin, tmax; // K, inclusive
  Branch branch;
  double mergeK = 0; // merge neighbours closer than this (K); 0: none
  int maxPairs = 200;
  bool logSpacing = false; // thin evenly in log T rather than in T
  std::string sample;      // name for the comment; else the header's
};

// One reduced point: chi in emu/mol, sigma its standard error.
struct ReducedPoint
{
  double t = 0;
  double chi = 0;
  double sigma = 0;
  double field = 0;
  int line = 0; // file line (of the first row merged into it)
};

struct SweepRun
{
  int direction = 0; // +1 rising, -1 falling, 0 too short to tell
  double tFirst = 0, tLast = 0;
  std::size_t rows = 0;
};

struct Reduction
{
  std::vector<ReducedPoint> points;
  ColumnChoice columns;
  double massMg = 0, molarMass = 0;
  double chiDia = 0;                 // emu/mol, subtracted
  std::string diaSource;             // how chiDia was found
  double holderPerMol = 0;           // the holder's moment / (H n), emu/mol
  std::vector<SweepRun> runs;        // of all readable rows
  double fieldMin = 0, fieldMax = 0; // of the rows kept, Oe
  bool fieldGiven = false;           // no field column: options.fieldOe
  std::size_t rows = 0;              // data rows in the file
  std::size_t skippedMoment = 0;     // empty or non-numeric moment
  std::size_t skippedOther = 0;      // unreadable temperature or field
  std::size_t otherBranch = 0, outsideRange = 0;
  std::size_t mergedAway = 0, thinnedAway = 0;
};

// The runs of a temperature sequence, and for each value the run it
// belongs to (0-based). A reversal needs a step back of more than
// 0.02 K + 0.5 % of T from the run's extreme.
std::vector<SweepRun> sweepRuns(const std::vector<double>& t,
                                std::vector<int>& runOf);

// The columns and the sample's facts the reduction uses: mass and molar
// mass (given, else the header's), chi_dia and the holder's moment per mole
// and oersted (holderPerMol). A molar table (quantity chi or chiT) needs
// neither mass nor holder, and a molar mass only for the rough chi_dia.
// Throws Failure as reduce does.
Reduction sampleFacts(const RawTable& table, const ReductionOptions& options);

// chi_mol = (m - m_holder) / (H n) - chi_dia and sigma = sigma_m / (|H| n)
// for every readable row (n = mass / molar mass; m_holder = chi_holder *
// n_holder * H), after the branch and range filters; then neighbours
// closer than mergeK are averaged (T, chi; sigma = sqrt(sum sigma^2) / k),
// then at most maxPairs points are kept, spread evenly in T or log T, in
// file order. A molar table gives chi = value - chi_dia (sigma as read), a
// chi*T table chi = value / T - chi_dia (sigma / |T|), with no field needed.
// Throws Failure naming the cause: a missing or non-positive
// mass or molar mass, a positive chi_dia, a bad formula or holder, no
// field, a zero field, bad filter values, or no rows left.
Reduction reduce(const RawTable& table, const ReductionOptions& options);

// What happened to the rows, in one line (for the dialog and kovira-batch).
std::string summaryText(const Reduction& r);

// A number for a message or a comment, to 6 significant digits; a negative
// zero (a sum of zero corrections, negated) is written 0.
std::string sixDigits(double v);

} // namespace kovira
