#include "lsqscript.h"

#include "base/conversions.h"

#include <cmath>
#include <optional>
#include <sstream>
#include <vector>

namespace kovira {

namespace {

std::vector<std::string> words(const std::string& text)
{
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string w;
  while (in >> w)
    out.push_back(w);
  return out;
}

// One of the form's names or of the model's.
bool anyParamByName(const std::string& name,
                    const std::vector<std::string>& named,
                    Param& out)
{
  if (paramByName(name, out))
    return true;
  for (std::size_t k = 0; k < named.size() && k < MaxNamed; ++k)
    if (named[k] == name) {
      out = namedParam(k);
      return true;
    }
  return false;
}

} // namespace

// "lsq [NAME...] [starts=N] [seed=S] [weights=none|relative|sigma|interval]
// [lanczos=yes|no] [profile] [bootstrap=N] [mh=W|only]" into setup; an error
// message otherwise.
std::string parseLsq(const std::string& rest,
                     LsqSetup& setup,
                     const std::vector<std::string>& named)
{
  setup.params.clear();
  setup.starts = 1;
  setup.seed = 1;
  setup.relative = false;
  setup.weights = "none";
  setup.lanczos = false;
  // No starts= : the default starts, chosen by the model's cost.
  setup.autoStarts = true;
  setup.profile = false;
  setup.bootstrap = 0;
  setup.mhWeight.reset();
  setup.mhOnly = false;
  for (const std::string& w : words(rest)) {
    Param q;
    auto value = [&w](const char* key) -> std::optional<std::string> {
      const std::string k = std::string(key) + "=";
      if (w.compare(0, k.size(), k) == 0)
        return w.substr(k.size());
      return std::nullopt;
    };
    if (anyParamByName(w, named, q)) {
      setup.params.push_back(q);
    } else if (auto v = value("starts")) {
      auto n = parseDouble(*v);
      if (!n || *n < 1 || *n > MaxStarts || *n != std::floor(*n))
        return "starts needs a whole number from 1 to " +
               std::to_string(MaxStarts) + ", not '" + *v + "'";
      setup.starts = static_cast<int>(*n);
      setup.autoStarts = false;
    } else if (auto sd = value("seed")) {
      auto n = parseDouble(*sd);
      if (!n || *n < 0 || *n > 9e15 || *n != std::floor(*n))
        return "seed needs a whole number, not '" + *sd + "'";
      setup.seed = static_cast<std::uint64_t>(*n);
    } else if (w == "profile") {
      setup.profile = true;
    } else if (auto bs = value("bootstrap")) {
      auto n = parseDouble(*bs);
      if (!n || *n < 0 || *n > 1e6 || *n != std::floor(*n))
        return "bootstrap needs a whole number of replicates, not '" + *bs +
               "'";
      setup.bootstrap = static_cast<int>(*n);
    } else if (auto lz = value("lanczos")) {
      if (*lz != "yes" && *lz != "no")
        return "lanczos is yes or no, not '" + *lz + "'";
      setup.lanczos = *lz == "yes";
    } else if (auto mh = value("mh")) {
      auto n = parseDouble(*mh);
      if (*mh == "only") {
        setup.mhOnly = true;
        setup.mhWeight.reset();
      } else if (!n || !(*n >= 0) || !std::isfinite(*n)) {
        return "mh needs a weight, a number >= 0, or only, not '" + *mh + "'";
      } else {
        setup.mhWeight = *n;
        setup.mhOnly = false;
      }
    } else if (auto wt = value("weights")) {
      if (*wt != "relative" && *wt != "none" && *wt != "sigma" &&
          *wt != "interval")
        return "weights is none, relative, sigma or interval, not '" + *wt +
               "'";
      setup.relative = *wt == "relative";
      setup.weights = setup.relative ? "none" : *wt;
    } else {
      return "lsq: unknown parameter or option '" + w + "'";
    }
  }
  return "";
}

// "bound NAME LO HI | NAME none | NAME default"; an error message otherwise.
std::string parseBound(const std::string& rest,
                       LsqSetup& setup,
                       const std::vector<std::string>& named)
{
  const auto w = words(rest);
  Param q;
  if (w.empty() || !anyParamByName(w[0], named, q))
    return "bound needs a parameter name (J1..J4 g theta alpha TIP)";
  BoundSpec& b = setup.bounds[at(q)];
  if (w.size() == 2 && (w[1] == "none" || w[1] == "default")) {
    b = BoundSpec();
    if (w[1] == "none")
      b.mode = BoundSpec::Mode::None;
    return "";
  }
  auto lo = w.size() == 3 ? parseDouble(w[1]) : std::nullopt;
  auto hi = w.size() == 3 ? parseDouble(w[2]) : std::nullopt;
  if (!lo || !hi || std::isnan(*lo) || std::isnan(*hi))
    return "bound " + w[0] + " needs LO HI, none or default";
  if (*lo > *hi)
    return "bound " + w[0] + ": LO is above HI";
  b.mode = BoundSpec::Mode::Range;
  b.lo = *lo;
  b.hi = *hi;
  return "";
}

} // namespace kovira
