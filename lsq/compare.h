#pragma once
#include "leastsquares.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kovira {

// One row of a model comparison: a run and its information criteria.
struct CompareRow
{
  std::size_t run = 0; // index into the runs compared
  std::string model;
  std::vector<std::pair<Param, double>> values;
  std::vector<std::string> names; // of values, as the report shows them
  int n = 0, p = 0;
  double ssr = 0, reducedChi2 = 0, aicc = 0, bic = 0; // NaN: undefined
  double deltaAicc = 0;    // above the least AICc of the table (NaN: none)
  double akaikeWeight = 0; // exp(-delta/2), normalised over the table
  bool close = false;      // delta AICc < 2: as good as the best
};

// An F-test of a nested pair: the smaller model's parameters a proper
// subset of the larger's, both on the same model file.
struct NestedTest
{
  std::size_t smaller = 0, larger = 0; // rows
  double f = 0;
  int df1 = 0, df2 = 0;
  double pValue = 0; // P(F(df1, df2) > f)
};

struct ModelComparison
{
  std::string data;
  Measure target = Measure::None;
  bool relative = false;
  std::string weights = "none"; // "none", "sigma" or "interval"
  double tmin = 0, tmax = 0;
  int n = 0;
  std::vector<CompareRow> rows; // in the order the runs were made
  std::vector<NestedTest> nested;
};

// The runs comparable with the last one (same data, target, weights,
// window and points, and the same M(H) rows and weight of a joint fit;
// interrupted runs left out), one row each: AICc and BIC
// as each run has them, delta AICc and Akaike weights over the rows (K. P.
// Burnham and D. R. Anderson, Model Selection and Multimodel Inference,
// 2nd ed., 2002, ch. 2), and for every nested pair
//   F = ((SSR_s - SSR_l)/(p_l - p_s)) / (SSR_l/(n - p_l)).
// Throws Failure when there is no finished run.
ModelComparison compareRuns(const std::vector<LsqResult>& runs);

// The table as JSON: {data, target, weights, window {Tmin, Tmax}, n,
// rows [{model, parameters {name: value}, n, p, ssr, reduced_chi2, aicc,
// delta_aicc, akaike_weight, bic, close}], nested [{smaller, larger, f,
// df1, df2, p_value}]} (rows counted from 0; null where undefined).
nlohmann::ordered_json compareJson(const ModelComparison& c);

// The same as a text table for a person to read.
std::string compareText(const ModelComparison& c);

// JSON for a ".json" name, text otherwise.
std::string compareReport(const ModelComparison& c, const std::string& name);

} // namespace kovira
