#include "chicalc.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "clustercache.h"
#include "model/modelkind.h"
#include "model/spinmodel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace kovira {

namespace {

// The parameters as chicalc uses them: g, theta, alpha and TIP parsed from
// their fields' text (the first that is not a number is named in `bad`), J
// from Jval in single.
struct FieldParams
{
  ParamValues values{};
  std::string bad;
};

FieldParams fieldParams(const RunState& rs, Controls& ui)
{
  FieldParams f;
  const std::pair<Ctl, Param> fields[] = { { Ctl::g_value, Param::G },
                                           { Ctl::theta, Param::Theta },
                                           { Ctl::alpha, Param::Alpha },
                                           { Ctl::TIP, Param::Tip } };
  for (const auto& [c, q] : fields) {
    const std::string text = ui.text(c);
    const auto v = parseDouble(text);
    if (!v) {
      f.bad = shownName(c) + " (\"" + text + "\") is not a number";
      return f;
    }
    f.values[at(q)] = *v;
  }
  for (int k = 1; k <= MaxJ; ++k)
    f.values[at(static_cast<Param>(k - 1))] =
      static_cast<double>(rs.Jval[static_cast<std::size_t>(k)]);
  for (std::size_t k = 0; k < MaxNamed; ++k)
    f.values[ParamCount + k] = rs.named[k];
  return f;
}

} // namespace

ParamValues currentParams(const RunState& rs, Controls& ui)
{
  const FieldParams f = fieldParams(rs, ui);
  if (!f.bad.empty())
    throw Failure(f.bad);
  return f.values;
}

ModelSpec modelSpec(RunState& rs)
{
  ModelSpec s;
  const ModelKind kind = kindOf(rs.fitkind);
  s.fitkind = rs.fitkind;
  s.rows = countTo(rs.nterms);
  s.nJ = rs.nJ;
  s.nmono = rs.nmono;
  // The equilibrium's impurity term is that of S = 5/2.
  s.spin = kind == ModelKind::HSLS ? 2.5 : static_cast<double>(rs.spin);
  for (std::size_t i = 0; i <= MaxSeries; ++i)
    for (std::size_t k = 0; k <= MaxSeries; ++k)
      s.pcoef[i][k] = static_cast<double>(rs.pcoef[i][k]);
  if (kind == ModelKind::Cluster && s.rows > 0 && s.rows <= MaxStates &&
      rs.nJ <= MaxJ) {
    clusterTable(rs, s.rows, std::max(0, static_cast<int>(rs.nJ)));
    s.table = rs.clusterCache;
  }
  if (kind == ModelKind::Spin)
    s.spinModel = rs.spinModel;
  s.field = rs.field;
  return s;
}

double chicalc(RunState& rs, Controls& ui, double T)
{
  double chi = 0;
  std::optional<EvalFailure> error;
  chicalcBatch(rs, ui, &T, 1, &chi, &error);
  if (error)
    throw EvalError(*error);
  return chi;
}

double chiSigma(RunState& rs, Controls& ui, double T)
{
  chicalc(rs, ui, T); // its checks, and the run it needs
  if (kindOf(rs.fitkind) != ModelKind::Spin || !rs.spinModel ||
      !rs.spinModel->usesLanczos())
    return 0;
  const FieldParams f = fieldParams(rs, ui);
  std::array<double, MaxJ + 1> J{};
  for (int k = 1; k <= MaxJ; ++k)
    J[static_cast<std::size_t>(k)] = f.values[at(static_cast<Param>(k - 1))];
  const double g = f.values[at(Param::G)];
  const double theta = f.values[at(Param::Theta)];
  const double alpha = f.values[at(Param::Alpha)];
  const auto run = rs.spinModel->lanczosAt(J, ThreadBudget::machine(0));
  const double dT = T - theta;
  const double scale = g * g * (1 - alpha) / (dT != 0 ? 8 * dT : 1.0);
  return std::fabs(scale) * lanczosSpinAverage(*run, T).error;
}

void chicalcBatch(RunState& rs,
                  Controls& ui,
                  const double* T,
                  std::size_t n,
                  double* chi,
                  std::optional<EvalFailure>* error,
                  const ThreadBudget& budget)
{
  const ModelKind kind = kindOf(rs.fitkind);
  // A temperature meets its own checks before the fields are read.
  auto passesT = [&](double t) {
    return (t != 0 || kind == ModelKind::None) && std::isfinite(t);
  };
  const FieldParams f = fieldParams(rs, ui);
  if (!f.bad.empty()) {
    for (std::size_t i = 0; i < n; ++i) {
      chi[i] = std::numeric_limits<double>::quiet_NaN();
      if (T[i] == 0 && kind != ModelKind::None)
        error[i] = EvalFailure{ EvalFailure::Kind::ZeroT, T[i], "" };
      else if (!std::isfinite(T[i]))
        error[i] = EvalFailure{ EvalFailure::Kind::NotFiniteT, T[i], "" };
      else
        error[i] = EvalFailure{ EvalFailure::Kind::Model, T[i], f.bad };
    }
    return;
  }
  const Evaluator model(modelSpec(rs));
  EvalNotes notes;
  model.evaluate(f.values, T, n, chi, error, nullptr, budget, &notes);
  if (kind == ModelKind::HSLS && std::any_of(T, T + n, passesT))
    rs.spin = 2.5f;
  if (notes.zeroJ)
    ui.setText(Ctl::remark, "Warning: J must be non-zero");
}

} // namespace kovira
