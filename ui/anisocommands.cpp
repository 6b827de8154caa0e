/*
 * Turns the words of the window's anisotropic-model commands into checked numbers and passes them
 * to the loaded spin model's Evaluator. The two setters write straight into RunState: a named slot
 * in rs.named, or rs.field. magnet and zeeman validate every word first, then build an Evaluator
 * from modelSpec(rs) and evaluate it at currentParams(rs, ui). zeemanText prints a diagram as a
 * tab-separated table. modelMhCurve fixes the evaluator and parameters once and returns a closure
 * that computes M for any temperature and list of fields.
 */
#include "anisocommands.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "core/chicalc.h"
#include "model/modelkind.h"
#include "model/spinmodel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

namespace kovira {

// Only a spin-kind fit with a loaded spin model has named parameters. Their order in the model
// file's params list is the slot order of rs.named.
std::vector<std::string> namedParams(const RunState& rs)
{
  if (kindOf(rs.fitkind) != ModelKind::Spin || !rs.spinModel)
    return {};
  return rs.spinModel->file().params;
}

void setNamedParam(RunState& rs,
                   const std::string& name,
                   const std::string& value)
{
  // The name's position in this list is its index into rs.named, so both lists must keep the same
  // order.
  const std::vector<std::string> names = namedParams(rs);
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) {
    std::string known;
    // Joins the known names with ", " for the message. With names a and b it reads "(the model
    // names a, b)".
    for (const std::string& n : names)
      known += (known.empty() ? "" : ", ") + n;
    throw Failure(
      "unknown parameter '" + name + "' (" +
      (known.empty() ? "the model names none" : "the model names " + known) +
      ")");
  }
  const auto v = parseDouble(value);
  // An unparsable value, NaN or an infinity is refused, and rs.named is left untouched.
  if (!v || !std::isfinite(*v))
    throw Failure(name + ": '" + value + "' is not a number");
  rs.named[static_cast<std::size_t>(it - names.begin())] = *v;
}

void setMeasuringField(RunState& rs, const std::string& value)
{
  const auto v = parseDouble(value);
  // Zero is accepted, so a zero field can be set again explicitly.
  if (!v || !std::isfinite(*v) || *v < 0)
    throw Failure("field needs H in Oe, a number >= 0, not '" + value + "'");
  rs.field = *v;
}

std::vector<double> magnetAt(RunState& rs,
                             Controls& ui,
                             const std::string& words)
{
  std::istringstream in(words);
  std::string hText, tText, w;
  // H and the first T are required. Any further words are more temperatures or options.
  if (!(in >> hText >> tText))
    throw Failure("magnet needs H (Oe) and T (K)");
  const auto H = parseDouble(hText);
  if (!H || !std::isfinite(*H) || *H < 0)
    throw Failure("magnet: H '" + hText + "' is not a field >= 0 in Oe");
  std::vector<double> T;
  // Temperatures up to the first option: one diagonalisation per
  // direction serves them all.
  for (;;) {
    // Each pass checks one temperature, then reads the next word. A word containing '=' ends the
    // list and stays in w as the first option. For "1000 2 5 axis=0,0" this gives T = {2, 5} and w
    // = "axis=0,0".
    const auto t = parseDouble(tText);
    if (!t || !std::isfinite(*t) || *t <= 0)
      throw Failure("magnet: T '" + tText + "' is not a temperature > 0 in K");
    T.push_back(*t);
    if (!(in >> w))
      break;
    if (w.find('=') != std::string::npos)
      break;
    tText = w;
    // A failed read at the end of the stream leaves w unchanged. Without this clear, the last
    // temperature word would be taken as an option.
    w.clear();
  }
  std::vector<std::string> options;
  if (!w.empty())
    options.push_back(w);
  while (in >> w)
    options.push_back(w);
  std::optional<std::array<double, 2>> axis;
  // grid stays 0 and axis stays empty unless an option sets them. Both are passed to magnetisation
  // as they are.
  int grid = 0;
  for (const std::string& o : options) {
    // rfind with position 0 tests for the prefix "axis=".
    if (o.rfind("axis=", 0) == 0) {
      const std::string v = o.substr(5);
      const auto comma = v.find(',');
      const auto th = parseDouble(v.substr(0, comma));
      // Without a comma there is no PHI, so "axis=90" fails. substr(0, npos) takes the whole text
      // as THETA.
      const auto ph = comma == std::string::npos
                        ? std::nullopt
                        : parseDouble(v.substr(comma + 1));
      if (!th || !ph || !std::isfinite(*th) || !std::isfinite(*ph))
        throw Failure("magnet: axis takes THETA,PHI in degrees, not '" + v +
                      "'");
      axis = std::array<double, 2>{ *th, *ph };
    } else if (o.rfind("grid=", 0) == 0) {
      const auto n = parseDouble(o.substr(5));
      // A NaN fails here because it is not equal to its own floor. "grid=2.5" fails for the same
      // reason.
      if (!n || *n < 1 || *n > 200 || *n != std::floor(*n))
        throw Failure("magnet: grid takes a whole number from 1 to 200, not '" +
                      o.substr(5) + "'");
      grid = static_cast<int>(*n);
    } else {
      throw Failure("magnet: unknown option '" + o +
                    "' (axis=THETA,PHI, grid=N)");
    }
  }
  // The words are all checked before the model is built, so a bad word is reported even for a
  // model that is not anisotropic.
  const Evaluator model(modelSpec(rs));
  if (!model.anisotropic())
    throw Failure("magnet needs an anisotropic spin model (a \".spin\" file "
                  "with g, D, E or euler on a centre)");
  const ParamValues p = currentParams(rs, ui);
  // The same H is paired with every temperature, so one magnetisation call covers the whole list
  // in matching arrays.
  const std::vector<double> Hs(T.size(), *H);
  std::vector<double> M(T.size());
  model.magnetisation(p,
                      Hs.data(),
                      T.data(),
                      T.size(),
                      M.data(),
                      ThreadBudget::machine(MaxDiagBytes),
                      grid,
                      axis);
  return M;
}

ZeemanDiagram zeemanAt(RunState& rs, Controls& ui, const std::string& words)
{
  std::istringstream in(words);
  std::vector<std::string> w;
  for (std::string x; in >> x;)
    w.push_back(x);
  // Exactly three or four words are accepted: THETA, PHI, BMAX and an optional N.
  if (w.size() < 3 || w.size() > 4)
    throw Failure("zeeman needs THETA PHI BMAX [N] (degrees, degrees, T)");
  std::array<double, 3> v{};
  const char* what[] = { "THETA", "PHI", "BMAX" };
  for (std::size_t i = 0; i < 3; ++i) {
    const auto x = parseDouble(w[i]);
    if (!x || !std::isfinite(*x))
      throw Failure(std::string("zeeman: ") + what[i] + " '" + w[i] +
                    "' is not a number");
    v[i] = *x;
  }
  int n = ZeemanFields;
  if (w.size() == 4) {
    const auto x = parseDouble(w[3]);
    // At least two fields are needed. A fractional or NaN N fails the floor test.
    if (!x || *x != std::floor(*x) || *x < 2 || *x > MaxZeemanFields)
      throw Failure("zeeman: N takes a whole number from 2 to " +
                    std::to_string(MaxZeemanFields) + ", not '" + w[3] + "'");
    n = static_cast<int>(*x);
  }
  const Evaluator model(modelSpec(rs));
  return model.zeeman(currentParams(rs, ui),
                      v[0],
                      v[1],
                      v[2],
                      n,
                      ThreadBudget::machine(MaxDiagBytes));
}

std::string zeemanText(const ZeemanDiagram& z)
{
  char buf[40];
  std::string t = "# Zeeman levels, field along theta ";
  // "%.10g" keeps the printed numbers well within the 40-byte buffer.
  std::snprintf(buf, sizeof buf, "%.10g", z.theta);
  t += buf;
  std::snprintf(buf, sizeof buf, "%.10g", z.phi);
  t += std::string(" phi ") + buf +
       " (degrees): B (T), then E (K) above the lowest level at zero field\n";
  // Each row is B[k] followed by the levels in z.E[k], so z.E needs one entry for every value in
  // z.B.
  for (std::size_t k = 0; k < z.B.size(); ++k) {
    std::snprintf(buf, sizeof buf, "%.10g", z.B[k]);
    t += buf;
    for (double e : z.E[k]) {
      // Rounding below the solver's precision would print -0 or -1e-15.
      std::snprintf(buf, sizeof buf, "\t%.10g", std::fabs(e) < 1e-9 ? 0.0 : e);
      t += buf;
    }
    t += "\n";
  }
  return t;
}

MhCurve modelMhCurve(RunState& rs, Controls& ui)
{
  // An empty MhCurve tells the figure there is nothing to draw.
  if (kindOf(rs.fitkind) != ModelKind::Spin || !rs.spinModel)
    return {};
  // The evaluator is shared, and p is captured by value, so every copy of the closure keeps using
  // this model and these parameters.
  auto model = std::make_shared<const Evaluator>(modelSpec(rs));
  if (!model->anisotropic())
    return {};
  ParamValues p{};
  try {
    p = currentParams(rs, ui);
  } catch (const Failure&) {
    return {}; // a field that is not a number: no curve until it is
  }
  // Each call repeats t once per field value, so M[i] is the magnetisation at hOe[i] and t.
  return [model, p](double t, const std::vector<double>& hOe) {
    std::vector<double> M(hOe.size());
    const std::vector<double> T(hOe.size(), t);
    model->magnetisation(p,
                         hOe.data(),
                         T.data(),
                         hOe.size(),
                         M.data(),
                         ThreadBudget::machine(MaxDiagBytes));
    return M;
  };
}

} // namespace kovira
