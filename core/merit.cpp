#include "merit.h"
#include "fieldnumber.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "chicalc.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace kovira {

namespace {

std::string atT(float T)
{
  return " at T = " + numtext(T) + " K";
}

// The model at every temperature of a batch of measured points, evaluated
// together (the cluster sums share their energies). modelAt(j) then gives
// point j's value, or throws its failure, naming the temperature where
// chicalc's message does not.
class ModelValues
{
public:
  ModelValues(RunState& rs, Controls& ui, const std::vector<float>& T)
    : m_T(T)
    , m_chi(T.size())
    , m_error(T.size())
  {
    std::vector<double> t(T.begin(), T.end());
    chicalcBatch(rs, ui, t.data(), t.size(), m_chi.data(), m_error.data());
  }
  double at(std::size_t j) const
  {
    if (!m_error[j])
      return m_chi[j];
    const EvalFailure& f = *m_error[j];
    if (f.namesT())
      throw EvalError(f);
    throw Failure("the model cannot be evaluated" + atT(m_T[j]) + ": " +
                  f.message());
  }

private:
  const std::vector<float>& m_T;
  std::vector<double> m_chi;
  std::vector<std::optional<EvalFailure>> m_error;
};

void needMeasured(float xo, float T)
{
  if (xo == 0)
    throw Failure("measured susceptibility is 0" + atT(T));
}

void needModel(double xc, float T)
{
  if (xc == 0)
    throw Failure("model susceptibility is 0" + atT(T));
}

// 1/xo kept as a single, as the residuals and the 1/chi measure use it.
float reciprocal(float xo, float T)
{
  needMeasured(xo, T);
  float r = 1.0f / xo;
  if (!std::isfinite(r))
    throw Failure("1/chi of the measured susceptibility is too large" + atT(T));
  return r;
}

double windowed(RunState& rs, Controls& ui, Measure which)
{
  // The points inside the window, in order. Tmin is read at the first
  // point, Tmax only once a point has passed Tmin.
  std::vector<float> T, xo;
  std::optional<float> tmin, tmax;
  for (int i = 1; i <= rs.npts; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    const float t = rs.tdat[iu];
    if (!tmin)
      tmin = strictsingle(ui.text(Ctl::Tmin), "Tmin");
    if (!(*tmin <= t))
      continue;
    if (!tmax)
      tmax = strictsingle(ui.text(Ctl::Tmax), "Tmax");
    if (!(t <= *tmax))
      continue;
    T.push_back(t);
    xo.push_back(rs.xdat[iu]);
  }
  if (which == Measure::None)
    return 0;
  const ModelValues model(rs, ui, T);
  double sum = 0;
  for (std::size_t j = 0; j < T.size(); ++j) {
    double term = 0;
    switch (which) {
      case Measure::Chi: {
        const double d = static_cast<double>(xo[j]) - model.at(j);
        term = d * d;
        break;
      }
      case Measure::InvChi: {
        const float r = reciprocal(xo[j], T[j]);
        const double xc = model.at(j);
        needModel(xc, T[j]);
        const double d = static_cast<double>(r) - 1.0 / xc;
        term = d * d;
        break;
      }
      case Measure::ChiT: {
        const double d = static_cast<double>(T[j]) *
                         (static_cast<double>(xo[j]) - model.at(j));
        term = d * d;
        break;
      }
      case Measure::None:
        break;
    }
    if (!std::isfinite(term))
      throw Failure("the deviation from the model is not a finite number" +
                    atT(T[j]));
    sum += term;
  }
  const std::size_t m = T.size();
  const double R = std::sqrt(sum);
  if (m <= 1)
    return R;
  // Scale, divide, floor, unscale: this order fixes the last digit.
  const double scale = which == Measure::Chi ? 100000.0 : 1000.0;
  return std::floor(scale * R / static_cast<double>(m - 1)) / scale;
}

} // namespace

Measure selectedMeasure(const Controls& ui)
{
  if (ui.isSelected(Ctl::Option5))
    return Measure::Chi;
  if (ui.isSelected(Ctl::Option6))
    return Measure::InvChi;
  if (ui.isSelected(Ctl::Option7))
    return Measure::ChiT;
  return Measure::None;
}

double fitchi(RunState& rs, Controls& ui)
{
  return windowed(rs, ui, Measure::Chi);
}

double fitinvchi(RunState& rs, Controls& ui)
{
  return windowed(rs, ui, Measure::InvChi);
}

double fitchit(RunState& rs, Controls& ui)
{
  return windowed(rs, ui, Measure::ChiT);
}

double evaluate(RunState& rs, Controls& ui, Measure m)
{
  if (m == Measure::None)
    throw Failure(
      "no refinement target selected; load a fitting function first");
  return windowed(rs, ui, m);
}

double selectedFigure(RunState& rs, Controls& ui)
{
  return evaluate(rs, ui, selectedMeasure(ui));
}

void calcresiduals(RunState& rs, Controls& ui)
{
  for (Ctl c : { Ctl::RX, Ctl::R1X, Ctl::RXT, Ctl::combi })
    ui.setText(c, "0");
  if (rs.npts == 0) {
    ui.setText(Ctl::remark,
               "Invalid fitting request: no experimental data loaded");
    return;
  }
  std::vector<float> Ts(rs.tdat.begin() + 1, rs.tdat.begin() + 1 + rs.npts);
  const ModelValues model(rs, ui, Ts);
  double s1 = 0, s2 = 0, s3 = 0;
  for (int i = 1; i <= rs.npts; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    const float T = rs.tdat[iu];
    const float xo = rs.xdat[iu];
    const float r = reciprocal(xo, T);
    const double xc = model.at(iu - 1);
    needModel(xc, T);
    const double dxo = static_cast<double>(xo);
    const double dr = static_cast<double>(r);
    s1 += std::fabs((dxo - xc) / dxo);
    s2 += std::fabs((dr - 1.0 / xc) / dr);
    s3 += static_cast<double>(T) * std::fabs(dxo - xc);
  }
  const double n = static_cast<double>(rs.npts);
  auto truncated = [n](double s) {
    return std::floor(1000.0 * s / n) / 1000.0;
  };
  // numtext fails on a sum that is not finite, before any field is written.
  const std::string rx = numtext(truncated(s1));
  const std::string r1x = numtext(truncated(s2));
  const std::string rxt = numtext(truncated(s3));
  // CFOM from the unrounded sums, not from the three truncated texts.
  const std::string cfom = numtext(truncated((s1 + s2) + s3));
  ui.setText(Ctl::RX, rx);
  ui.setText(Ctl::R1X, r1x);
  ui.setText(Ctl::RXT, rxt);
  ui.setText(Ctl::combi, cfom);
}

} // namespace kovira
