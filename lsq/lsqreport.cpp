#include "lsqreport.h"

#include "base/failure.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

namespace kovira {

namespace {

nlohmann::ordered_json num(double v)
{
  if (!std::isfinite(v))
    return nullptr;
  return v;
}

std::string g6(double v)
{
  if (!std::isfinite(v))
    return "n/a";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string pad(std::string s, std::size_t w)
{
  if (s.size() < w)
    s.append(w - s.size(), ' ');
  return s;
}

} // namespace

nlohmann::ordered_json lsqJson(const LsqResult& r)
{
  using J = nlohmann::ordered_json;
  J j;
  j["data"] = r.data;
  j["model"] = r.model;
  j["target"] = measureName(r.target);
  j["weights"] = r.relative ? "relative" : r.weights;
  j["window"] = { { "Tmin", r.tmin }, { "Tmax", r.tmax } };
  j["n"] = r.n;
  j["p"] = r.params.size();
  j["dof"] = r.dof;
  J params = J::array();
  auto interval = [](double lo, double hi) -> J {
    if (!std::isfinite(lo) || !std::isfinite(hi))
      return nullptr;
    return J::array({ lo, hi });
  };
  for (const auto& p : r.params) {
    J e = { { "name", nameOf(p) },
            { "start", num(p.start) },
            { "value", num(p.value) },
            { "sigma", num(p.sigma) },
            { "sigma_unscaled", num(p.sigmaUnscaled) },
            { "sigma_text", p.sigmaText },
            { "t68", interval(p.ci68lo, p.ci68hi) },
            { "t95", interval(p.ci95lo, p.ci95hi) },
            { "lower", num(p.lo) },
            { "upper", num(p.hi) },
            { "at_bound", p.atBound } };
    // Intervals only where run: [lo, hi], null for an open side.
    const std::pair<const char*, const std::optional<LsqInterval>*> ivs[] = {
      { "profile68", &p.profile68 },
      { "profile95", &p.profile95 },
      { "boot68", &p.boot68 },
      { "boot95", &p.boot95 }
    };
    for (const auto& [key, iv] : ivs)
      if (*iv)
        e[key] = J::array({ num((*iv)->lo), num((*iv)->hi) });
    params.push_back(e);
  }
  j["parameters"] = params;
  j["covariance"] = { { "ok", r.covarianceOk }, { "why", r.covarianceWhy } };
  J corr = J::array();
  J strong = J::array();
  for (std::size_t a = 0; a < r.correlation.size(); ++a) {
    J row = J::array();
    for (std::size_t b = 0; b < r.correlation[a].size(); ++b) {
      const double rho = r.correlation[a][b];
      row.push_back(num(rho));
      if (b > a && std::fabs(rho) > StrongCorrelation)
        strong.push_back({ { "a", nameOf(r.params[a]) },
                           { "b", nameOf(r.params[b]) },
                           { "rho", rho } });
    }
    corr.push_back(row);
  }
  j["correlation"] = corr;
  j["strong_correlations"] = strong;
  j["ssr"] = num(r.ssr);
  // A joint fit's two parts; absent for chi alone, so its JSON stays as it
  // was.
  if (r.nMh > 0)
    j["mh"] = { { "n", r.nMh },
                { "weight", num(r.mhWeight) },
                { "only", r.mhOnly },
                { "ssr_chi", num(r.ssrChi) },
                { "ssr_mh", num(r.ssrMh) } };
  j["reduced_chi2"] = num(r.reducedChi2);
  j["aic"] = num(r.aic);
  j["aicc"] = num(r.aicc);
  j["bic"] = num(r.bic);
  j["evaluations"] = r.evaluations;
  j["iterations"] = r.iterations;
  j["wall_time_s"] = r.seconds;
  j["stop"] = r.stop;
  j["interrupted"] = r.interrupted;
  j["starts"] = r.starts;
  j["seed"] = r.seed;
  j["starts_run"] = r.startsRun;
  j["failed_starts"] = r.failedStarts;
  J minima = J::array();
  for (const auto& m : r.minima) {
    J values = J::object();
    for (std::size_t k = 0; k < m.values.size(); ++k)
      values[nameOf(r.params[k])] = m.values[k];
    minima.push_back({ { "ssr", num(m.ssr) },
                       { "count", m.count },
                       { "parameters", values } });
  }
  j["minima"] = minima;
  j["warnings"] = r.warnings;
  if (std::isfinite(r.profileLimit68) || std::isfinite(r.profileLimit95))
    j["profile_limits"] = { { "ssr68", num(r.profileLimit68) },
                            { "ssr95", num(r.profileLimit95) } };
  if (r.bootstrap > 0) {
    J bc = J::array();
    for (const auto& row : r.bootCorrelation) {
      J jr = J::array();
      for (double rho : row)
        jr.push_back(num(rho));
      bc.push_back(jr);
    }
    j["bootstrap"] = { { "replicates", r.bootstrap },
                       { "failed", r.bootFailed },
                       { "correlation", bc } };
  }
  return j;
}

namespace {

double numFrom(const nlohmann::ordered_json& v, double ifNull)
{
  if (v.is_null())
    return ifNull;
  if (!v.is_number())
    throw Failure("a number is " + std::string(v.type_name()));
  return v.get<double>();
}

Param paramFrom(const std::string& name)
{
  for (std::size_t i = 0; i < ParamCount; ++i)
    if (name == paramName(static_cast<Param>(i)))
      return static_cast<Param>(i);
  throw Failure("unknown parameter '" + name + "'");
}

// A name a ".spin" centre may give: a letter, then letters and digits, and
// none of the form's.
bool isModelName(const std::string& name)
{
  auto letter = [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
  };
  if (name.empty() || !letter(name[0]))
    return false;
  for (char ch : name)
    if (!letter(ch) && !(ch >= '0' && ch <= '9'))
      return false;
  for (std::size_t i = 0; i < ParamCount; ++i)
    if (name == paramName(static_cast<Param>(i)))
      return false;
  return true;
}

Measure measureFrom(const std::string& name)
{
  for (Measure m : { Measure::Chi, Measure::InvChi, Measure::ChiT })
    if (name == measureName(m))
      return m;
  if (name.empty())
    return Measure::None;
  throw Failure("unknown target '" + name + "'");
}

} // namespace

LsqResult lsqFromJson(const nlohmann::ordered_json& j)
{
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double Inf = std::numeric_limits<double>::infinity();
  LsqResult r;
  try {
    r.data = j.at("data").get<std::string>();
    r.model = j.at("model").get<std::string>();
    r.target = measureFrom(j.at("target").get<std::string>());
    const std::string weights = j.at("weights").get<std::string>();
    if (weights != "none" && weights != "relative" && weights != "sigma" &&
        weights != "interval")
      throw Failure("unknown weights '" + weights + "'");
    r.relative = weights == "relative";
    r.weights = r.relative ? "none" : weights;
    r.tmin = numFrom(j.at("window").at("Tmin"), NaN);
    r.tmax = numFrom(j.at("window").at("Tmax"), NaN);
    r.n = j.at("n").get<int>();
    // Runs saved before these were reported have none.
    const auto interval = [](const nlohmann::ordered_json& p,
                             const char* key,
                             double& lo,
                             double& hi) {
      if (!p.contains(key) || p.at(key).is_null())
        return;
      lo = numFrom(p.at(key).at(0), NaN);
      hi = numFrom(p.at(key).at(1), NaN);
    };
    for (const auto& p : j.at("parameters")) {
      LsqParam q;
      const std::string name = p.at("name").get<std::string>();
      std::size_t named = 0;
      for (const auto& before : r.params)
        named += before.name.empty() ? 0 : 1;
      // A name the form does not have is a model's named parameter: the
      // next named slot, in the order the run listed them.
      if (isModelName(name) && named < MaxNamed) {
        q.which = namedParam(named);
        q.name = name;
      } else {
        q.which = paramFrom(name);
      }
      q.start = numFrom(p.at("start"), NaN);
      q.value = numFrom(p.at("value"), NaN);
      q.sigma = numFrom(p.at("sigma"), NaN);
      if (p.contains("sigma_unscaled"))
        q.sigmaUnscaled = numFrom(p.at("sigma_unscaled"), NaN);
      interval(p, "t68", q.ci68lo, q.ci68hi);
      interval(p, "t95", q.ci95lo, q.ci95hi);
      q.sigmaText = p.at("sigma_text").get<std::string>();
      q.lo = numFrom(p.at("lower"), -Inf);
      q.hi = numFrom(p.at("upper"), Inf);
      q.atBound = p.at("at_bound").get<bool>();
      const std::pair<const char*, std::optional<LsqInterval>*> ivs[] = {
        { "profile68", &q.profile68 },
        { "profile95", &q.profile95 },
        { "boot68", &q.boot68 },
        { "boot95", &q.boot95 }
      };
      for (const auto& [key, iv] : ivs)
        if (p.contains(key)) {
          const auto& a = p.at(key);
          if (!a.is_array() || a.size() != 2)
            throw Failure(std::string(key) + " is not a pair");
          *iv = LsqInterval{ numFrom(a[0], -Inf), numFrom(a[1], Inf) };
        }
      r.params.push_back(q);
    }
    r.covarianceOk = j.at("covariance").at("ok").get<bool>();
    r.covarianceWhy = j.at("covariance").at("why").get<std::string>();
    for (const auto& row : j.at("correlation")) {
      std::vector<double> v;
      for (const auto& x : row)
        v.push_back(numFrom(x, NaN));
      if (v.size() != r.params.size())
        throw Failure("the correlation matrix does not match the parameters");
      r.correlation.push_back(std::move(v));
    }
    if (!r.correlation.empty() && r.correlation.size() != r.params.size())
      throw Failure("the correlation matrix does not match the parameters");
    r.ssr = numFrom(j.at("ssr"), NaN);
    if (j.contains("mh")) {
      const auto& m = j.at("mh");
      r.nMh = m.at("n").get<int>();
      r.mhWeight = numFrom(m.at("weight"), NaN);
      r.mhOnly = m.at("only").get<bool>();
      r.ssrChi = numFrom(m.at("ssr_chi"), NaN);
      r.ssrMh = numFrom(m.at("ssr_mh"), NaN);
    }
    r.reducedChi2 = numFrom(j.at("reduced_chi2"), NaN);
    r.aic = numFrom(j.at("aic"), NaN);
    r.aicc = numFrom(j.at("aicc"), NaN);
    r.bic = numFrom(j.at("bic"), NaN);
    r.evaluations = j.at("evaluations").get<long>();
    r.iterations = j.at("iterations").get<int>();
    r.seconds = numFrom(j.at("wall_time_s"), NaN);
    r.stop = j.at("stop").get<std::string>();
    r.interrupted = j.at("interrupted").get<bool>();
    r.starts = j.at("starts").get<int>();
    r.seed = j.at("seed").get<std::uint64_t>();
    r.startsRun = j.at("starts_run").get<int>();
    r.failedStarts = j.at("failed_starts").get<int>();
    for (const auto& m : j.at("minima")) {
      LsqMinimum q;
      q.ssr = numFrom(m.at("ssr"), NaN);
      q.count = m.at("count").get<int>();
      const auto& values = m.at("parameters");
      if (values.size() != r.params.size())
        throw Failure("a minimum does not match the parameters");
      for (const auto& p : r.params)
        q.values.push_back(numFrom(values.at(nameOf(p)), NaN));
      r.minima.push_back(std::move(q));
    }
    r.dof = j.contains("dof") ? j.at("dof").get<int>()
                              : r.n - static_cast<int>(r.params.size());
    if (j.contains("warnings"))
      r.warnings = j.at("warnings").get<std::vector<std::string>>();
    if (j.contains("profile_limits")) {
      r.profileLimit68 = numFrom(j.at("profile_limits").at("ssr68"), NaN);
      r.profileLimit95 = numFrom(j.at("profile_limits").at("ssr95"), NaN);
    }
    if (j.contains("bootstrap")) {
      const auto& b = j.at("bootstrap");
      r.bootstrap = b.at("replicates").get<int>();
      r.bootFailed = b.at("failed").get<int>();
      for (const auto& row : b.at("correlation")) {
        std::vector<double> v;
        for (const auto& x : row)
          v.push_back(numFrom(x, NaN));
        if (v.size() != r.params.size())
          throw Failure(
            "the bootstrap correlation does not match the parameters");
        r.bootCorrelation.push_back(std::move(v));
      }
    }
  } catch (const nlohmann::json::exception& e) {
    throw Failure(e.what());
  }
  return r;
}

std::string lsqText(const LsqResult& r)
{
  std::ostringstream o;
  o << "Least squares"
    << (r.interrupted ? " (interrupted: best point so far)" : "") << "\n";
  o << "data:    " << r.data << "\nmodel:   " << r.model << "\n";
  const bool bySigma = r.weights == "sigma" || r.weights == "sigma+lanczos";
  o << "target:  " << measureName(r.target)
    << (r.relative ? ", relative weights"
        : r.weights == "sigma+lanczos"
          ? ", weighted by 1/sigma^2 of the data and the model's Lanczos error"
        : r.weights == "lanczos"
          ? ", weighted by 1/sigma^2 of the model's Lanczos error and the "
            "scatter"
        : bySigma                 ? ", weighted by 1/sigma^2 of the data"
        : r.weights == "interval" ? ", weighted by temperature interval"
                                  : ", unweighted")
    << "; window " << g6(r.tmin) << " to " << g6(r.tmax) << " K; n = " << r.n
    << ", p = " << r.params.size() << ", degrees of freedom " << r.dof
    << "\n\n";
  o << pad("parameter", 10) << pad("value", 16) << pad("sigma", 14);
  if (bySigma)
    o << pad("unscaled", 12);
  o << pad("95% (t)", 28) << pad("start", 14) << "bounds\n";
  for (const auto& p : r.params) {
    o << pad(nameOf(p), 10) << pad(g6(p.value), 16) << pad(p.sigmaText, 14);
    if (bySigma)
      o << pad(std::isfinite(p.sigmaUnscaled) && p.sigmaText != "undetermined"
                 ? sigmaText(p.sigmaUnscaled)
                 : p.sigmaText,
               12);
    const bool shown = std::isfinite(p.ci95lo) && p.sigmaText != "undetermined";
    o << pad(shown ? "[" + g6(p.ci95lo) + ", " + g6(p.ci95hi) + "]" : "-", 28)
      << pad(g6(p.start), 14) << "["
      << (std::isfinite(p.lo) ? g6(p.lo) : "-inf") << ", "
      << (std::isfinite(p.hi) ? g6(p.hi) : "inf") << "]"
      << (p.atBound ? "  at bound" : "") << "\n";
  }
  o << "(sigma scaled by the reduced chi2"
    << (bySigma ? "; unscaled: from the data's errors alone" : "")
    << "; 95% interval value +- t(0.975, " << r.dof << ") sigma)\n";
  const bool profiled = !r.params.empty() && r.params[0].profile68;
  const bool booted =
    r.bootstrap > 0 && !r.params.empty() && r.params[0].boot68;
  if (profiled || booted) {
    auto iv = [](const std::optional<LsqInterval>& v) {
      if (!v)
        return std::string("-");
      return "[" + (std::isfinite(v->lo) ? g6(v->lo) : "open") + ", " +
             (std::isfinite(v->hi) ? g6(v->hi) : "open") + "]";
    };
    o << "\nintervals";
    if (profiled)
      o << " (profile: SSR below " << g6(r.profileLimit68) << " and "
        << g6(r.profileLimit95) << ")";
    if (booted)
      o << " (bootstrap: " << r.bootstrap - r.bootFailed << " of "
        << r.bootstrap << " refits, seed " << r.seed << ")";
    o << "\n" << pad("parameter", 10);
    if (profiled)
      o << pad("profile 68 %", 28) << pad("profile 95 %", 28);
    if (booted)
      o << pad("bootstrap 68 %", 28) << "bootstrap 95 %";
    o << "\n";
    for (const auto& p : r.params) {
      o << pad(nameOf(p), 10);
      if (profiled)
        o << pad(iv(p.profile68), 28) << pad(iv(p.profile95), 28);
      if (booted)
        o << pad(iv(p.boot68), 28) << iv(p.boot95);
      o << "\n";
    }
    for (const auto& p : r.params)
      if (p.profile95 && !std::isfinite(p.profile95->lo) &&
          !std::isfinite(p.profile95->hi))
        o << nameOf(p)
          << ": undetermined (the profile is open on both sides)\n";
  }
  o << "\ncorrelation";
  if (!r.covarianceOk)
    o << ": n/a, " << r.covarianceWhy;
  o << "\n";
  if (r.covarianceOk) {
    o << pad("", 10);
    for (const auto& p : r.params)
      o << pad(nameOf(p), 9);
    o << "\n";
    for (std::size_t a = 0; a < r.params.size(); ++a) {
      o << pad(nameOf(r.params[a]), 10);
      for (std::size_t b = 0; b < r.params.size(); ++b) {
        const double rho = r.correlation[a][b];
        char buf[16];
        if (std::isfinite(rho))
          std::snprintf(buf,
                        sizeof buf,
                        "%+.3f%s",
                        rho,
                        a != b && std::fabs(rho) > StrongCorrelation ? "!"
                                                                     : "");
        else
          std::snprintf(buf, sizeof buf, "  -");
        o << pad(buf, 9);
      }
      o << "\n";
    }
    o << "(! |rho| > " << StrongCorrelation << ")\n";
  }
  if (!r.warnings.empty()) {
    o << "\nwarnings:\n";
    for (const auto& w : r.warnings)
      o << "  " << w << "\n";
  }
  if (r.nMh > 0)
    o << "\njoint fit with " << r.nMh << " M(H) rows"
      << (r.mhOnly ? " alone" : "") << ": SSR = SSR_chi + W SSR_M, SSR_chi "
      << g6(r.ssrChi) << ", SSR_M " << g6(r.ssrMh) << " (mu_B^2), W "
      << g6(r.mhWeight) << "\n";
  o << "\nSSR " << g6(r.ssr) << "   reduced chi2 " << g6(r.reducedChi2)
    << (bySigma ? " (goodness of fit: near 1 when the errors are right)" : "")
    << "\nAIC " << g6(r.aic) << "   AICc " << g6(r.aicc) << "   BIC "
    << g6(r.bic) << "\nevaluations " << r.evaluations << ", iterations "
    << r.iterations << ", wall time " << g6(r.seconds) << " s; stop: " << r.stop
    << "\n";
  o << "\nstarts " << r.starts << " (seed " << r.seed << "), run "
    << r.startsRun << ", failed " << r.failedStarts << "; minima:\n";
  for (const auto& m : r.minima) {
    o << "  SSR " << pad(g6(m.ssr), 14) << "from " << m.count << ":";
    for (std::size_t k = 0; k < m.values.size(); ++k)
      o << " " << nameOf(r.params[k]) << " " << g6(m.values[k]);
    o << "\n";
  }
  return o.str();
}

std::string lsqReport(const LsqResult& r, const std::string& fileName)
{
  const std::string ext = ".json";
  const bool json =
    fileName.size() >= ext.size() &&
    fileName.compare(fileName.size() - ext.size(), ext.size(), ext) == 0;
  return json ? lsqJson(r).dump(2) + "\n" : lsqText(r);
}

} // namespace kovira
