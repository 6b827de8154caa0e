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
  j["weights"] = r.relative ? "relative" : "none";
  j["window"] = { { "Tmin", r.tmin }, { "Tmax", r.tmax } };
  j["n"] = r.n;
  j["p"] = r.params.size();
  J params = J::array();
  for (const auto& p : r.params)
    params.push_back({ { "name", nameOf(p) },
                       { "start", num(p.start) },
                       { "value", num(p.value) },
                       { "sigma", num(p.sigma) },
                       { "sigma_text", p.sigmaText },
                       { "lower", num(p.lo) },
                       { "upper", num(p.hi) },
                       { "at_bound", p.atBound } });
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
    if (weights != "none" && weights != "relative")
      throw Failure("unknown weights '" + weights + "'");
    r.relative = weights == "relative";
    r.tmin = numFrom(j.at("window").at("Tmin"), NaN);
    r.tmax = numFrom(j.at("window").at("Tmax"), NaN);
    r.n = j.at("n").get<int>();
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
      q.sigmaText = p.at("sigma_text").get<std::string>();
      q.lo = numFrom(p.at("lower"), -Inf);
      q.hi = numFrom(p.at("upper"), Inf);
      q.atBound = p.at("at_bound").get<bool>();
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
  o << "target:  " << measureName(r.target)
    << (r.relative ? ", relative weights" : ", unweighted") << "; window "
    << g6(r.tmin) << " to " << g6(r.tmax) << " K; n = " << r.n
    << ", p = " << r.params.size() << "\n\n";
  o << pad("parameter", 10) << pad("value", 16) << pad("sigma", 12)
    << pad("start", 14) << "bounds\n";
  for (const auto& p : r.params)
    o << pad(nameOf(p), 10) << pad(g6(p.value), 16) << pad(p.sigmaText, 12)
      << pad(g6(p.start), 14) << "["
      << (std::isfinite(p.lo) ? g6(p.lo) : "-inf") << ", "
      << (std::isfinite(p.hi) ? g6(p.hi) : "inf") << "]"
      << (p.atBound ? "  at bound" : "") << "\n";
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
  o << "\nSSR " << g6(r.ssr) << "   reduced chi2 " << g6(r.reducedChi2)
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
