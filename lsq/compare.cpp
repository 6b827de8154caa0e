/*
 * Builds a model-comparison table from least-squares runs and writes it as JSON or text.
 * compareRuns takes the last uninterrupted run as the reference and keeps each finished run fitted
 * to the same points and weighting. It then derives delta AICc and Akaike weights over those rows,
 * and F-tests each pair on one model file whose parameter sets nest. compareJson and compareText
 * only read the resulting ModelComparison, and compareReport picks between them by the output
 * name. Non-finite numbers become null in JSON and "-" in text.
 */
#include "compare.h"

#include "base/failure.h"
#include "distributions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

namespace kovira {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool sameSet(const LsqResult& a, const LsqResult& b)
{
  // The M(H) weight is compared only when the runs carry M(H) rows.
  return a.data == b.data && a.target == b.target && a.relative == b.relative &&
         a.weights == b.weights && a.tmin == b.tmin && a.tmax == b.tmax &&
         a.n == b.n && a.nMh == b.nMh && a.mhOnly == b.mhOnly &&
         (a.nMh == 0 || a.mhWeight == b.mhWeight);
}

// Every parameter of a also in b, and b has more.
bool properSubset(const CompareRow& a, const CompareRow& b)
{
  // Membership is by Param alone, values ignored; equal-sized sets never nest, so {J1, g} pairs
  // with {J1, J2, g} but not with itself.
  if (a.values.size() >= b.values.size())
    return false;
  for (const auto& pa : a.values)
    if (std::none_of(b.values.begin(), b.values.end(), [&](const auto& pb) {
          return pb.first == pa.first;
        }))
      return false;
  return true;
}

nlohmann::ordered_json num(double v)
{
  if (!std::isfinite(v))
    return nullptr;
  return v;
}

// Four significant digits, so 0.000123456 prints as 0.0001235.
std::string g4(double v)
{
  if (!std::isfinite(v))
    return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

std::string pad(std::string s, std::size_t w)
{
  // The trailing space is always added, so an overlong cell shifts the later columns instead of
  // running into them.
  if (s.size() < w)
    s.append(w - s.size(), ' ');
  return s + ' ';
}

} // namespace

ModelComparison compareRuns(const std::vector<LsqResult>& runs)
{
  const LsqResult* last = nullptr;
  // The reference is the last finished run in the vector, not the last one made successfully
  // before an interrupted one.
  for (const LsqResult& r : runs)
    if (!r.interrupted)
      last = &r;
  if (!last)
    throw Failure("no finished least-squares run to compare");
  ModelComparison c;
  c.data = last->data;
  c.target = last->target;
  c.relative = last->relative;
  c.weights = last->weights;
  c.tmin = last->tmin;
  c.tmax = last->tmax;
  c.n = last->n;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const LsqResult& r = runs[k];
    // The reference itself passes sameSet, so it always yields a row; row.run keeps its index in
    // runs, not in rows.
    if (r.interrupted || !sameSet(r, *last))
      continue;
    CompareRow row;
    row.run = k;
    row.model = r.model;
    for (const LsqParam& lp : r.params) {
      row.values.emplace_back(lp.which, lp.value);
      row.names.push_back(nameOf(lp));
    }
    row.n = r.n;
    row.p = static_cast<int>(r.params.size());
    row.ssr = r.ssr;
    row.reducedChi2 = r.reducedChi2;
    row.aicc = r.aicc;
    row.bic = r.bic;
    c.rows.push_back(row);
  }
  // If no row has a finite AICc, least stays infinite and every delta and weight becomes NaN.
  double least = std::numeric_limits<double>::infinity();
  for (const CompareRow& row : c.rows)
    if (std::isfinite(row.aicc))
      least = std::min(least, row.aicc);
  double sum = 0;
  // Example: AICc 100, 101 and 104 give deltas 0, 1 and 4 and raw weights 1, 0.607 and 0.135,
  // which divide by their sum 1.742 to give 0.574, 0.348 and 0.078. A NaN delta leaves close
  // false.
  for (CompareRow& row : c.rows) {
    row.deltaAicc = std::isfinite(row.aicc) ? row.aicc - least : NaN;
    row.akaikeWeight =
      std::isfinite(row.deltaAicc) ? std::exp(-row.deltaAicc / 2) : NaN;
    if (std::isfinite(row.akaikeWeight))
      sum += row.akaikeWeight;
    row.close = row.deltaAicc < 2;
  }
  // NaN weights stay NaN after the division and take no part in the sum.
  for (CompareRow& row : c.rows)
    row.akaikeWeight /= sum;
  for (std::size_t a = 0; a < c.rows.size(); ++a)
    for (std::size_t b = 0; b < c.rows.size(); ++b) {
      const CompareRow& s = c.rows[a];
      const CompareRow& l = c.rows[b];
      // Rows need the same model string, and the larger model needs n > p so that df2 is positive.
      if (s.model != l.model || !properSubset(s, l) || l.n <= l.p)
        continue;
      NestedTest t;
      t.smaller = a;
      t.larger = b;
      t.df1 = l.p - s.p;
      t.df2 = l.n - l.p;
      // Example: n = 20, smaller p = 2 with SSR 10, larger p = 3 with SSR 8: df1 = 1, df2 = 17, F
      // = 2 / (8/17) = 4.25.
      t.f = l.ssr > 0 ? ((s.ssr - l.ssr) / t.df1) / (l.ssr / t.df2) : NaN;
      // A negative F, where the larger model fits worse, is clamped to 0, giving p = 1; a NaN F
      // stays NaN through std::max.
      t.pValue = fSurvival(std::max(t.f, 0.0), t.df1, t.df2);
      c.nested.push_back(t);
    }
  return c;
}

nlohmann::ordered_json compareJson(const ModelComparison& c)
{
  using J = nlohmann::ordered_json;
  J j;
  j["data"] = c.data;
  j["target"] = measureName(c.target);
  // Relative weighting is reported in place of the weights string.
  j["weights"] = c.relative ? "relative" : c.weights;
  j["window"] = { { "Tmin", c.tmin }, { "Tmax", c.tmax } };
  j["n"] = c.n;
  J rows = J::array();
  for (const CompareRow& r : c.rows) {
    J values = J::object();
    for (std::size_t k = 0; k < r.values.size(); ++k)
      values[r.names[k]] = num(r.values[k].second);
    rows.push_back({ { "model", r.model },
                     { "parameters", values },
                     { "n", r.n },
                     { "p", r.p },
                     { "ssr", num(r.ssr) },
                     { "reduced_chi2", num(r.reducedChi2) },
                     { "aicc", num(r.aicc) },
                     { "delta_aicc", num(r.deltaAicc) },
                     { "akaike_weight", num(r.akaikeWeight) },
                     { "bic", num(r.bic) },
                     { "close", r.close } });
  }
  j["rows"] = rows;
  J nested = J::array();
  for (const NestedTest& t : c.nested)
    nested.push_back({ { "smaller", t.smaller },
                       { "larger", t.larger },
                       { "f", num(t.f) },
                       { "df1", t.df1 },
                       { "df2", t.df2 },
                       { "p_value", num(t.pValue) } });
  j["nested"] = nested;
  return j;
}

std::string compareText(const ModelComparison& c)
{
  std::ostringstream o;
  o << "Model comparison: " << c.data << "; target " << measureName(c.target)
    << (c.relative             ? ", relative weights"
        : c.weights == "sigma" ? ", weighted by 1/sigma^2 of the data"
        : c.weights == "sigma+lanczos"
          ? ", weighted by 1/sigma^2 of the data and the model's Lanczos error"
        : c.weights == "lanczos"
          ? ", weighted by 1/sigma^2 of the model's Lanczos error and the "
            "scatter"
        : c.weights == "interval" ? ", weighted by temperature interval"
                                  : ", unweighted")
    << "; window " << g4(c.tmin) << " to " << g4(c.tmax) << " K; n = " << c.n
    << "\n\n";
  o << pad("", 3) << pad("model", 24) << pad("p", 3) << pad("SSR", 11)
    << pad("red. chi2", 11) << pad("AICc", 10) << pad("dAICc", 8)
    << pad("weight", 8) << pad("BIC", 10) << "parameters\n";
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    const CompareRow& r = c.rows[i];
    std::string values;
    for (std::size_t k = 0; k < r.values.size(); ++k)
      values += std::string(values.empty() ? "" : ", ") + r.names[k] + " " +
                g4(r.values[k].second);
    // The file's own name: a folder would push the columns apart.
    const std::string model = r.model.substr(r.model.find_last_of("/\\") + 1);
    o << pad(std::to_string(i + 1) + (r.close ? "*" : ""), 3) << pad(model, 24)
      << pad(std::to_string(r.p), 3) << pad(g4(r.ssr), 11)
      << pad(g4(r.reducedChi2), 11) << pad(g4(r.aicc), 10)
      << pad(g4(r.deltaAicc), 8) << pad(g4(r.akaikeWeight), 8)
      << pad(g4(r.bic), 10) << values << "\n";
  }
  o << "(* within 2 of the least AICc)\n";
  if (!c.nested.empty()) {
    o << "\nF-tests of nested models (the larger one's extra parameters):\n";
    for (const NestedTest& t : c.nested)
      o << "  " << t.smaller + 1 << " within " << t.larger + 1 << ": F("
        << t.df1 << ", " << t.df2 << ") = " << g4(t.f)
        << ", p = " << g4(t.pValue) << "\n";
  }
  return o.str();
}

std::string compareReport(const ModelComparison& c, const std::string& name)
{
  const std::string ext = ".json";
  // The suffix test is case-sensitive, and a name shorter than ".json" gets text.
  const bool json =
    name.size() >= ext.size() &&
    name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
  return json ? compareJson(c).dump(2) + "\n" : compareText(c);
}

} // namespace kovira
