#include "spinfile.h"

#include "levels.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace kovira {

const char* conventionName(Convention c)
{
  switch (c) {
    case Convention::MinusTwoJ:
      return "-2J";
    case Convention::MinusJ:
      return "-J";
    case Convention::PlusJ:
      return "+J";
    case Convention::PlusTwoJ:
      return "+2J";
  }
  return "-2J";
}

double conventionFactor(Convention c)
{
  switch (c) {
    case Convention::MinusTwoJ:
      return -2;
    case Convention::MinusJ:
      return -1;
    case Convention::PlusJ:
      return 1;
    case Convention::PlusTwoJ:
      return 2;
  }
  return -2;
}

Coupling couplingFor(Convention c, const std::array<double, 5>& J)
{
  Coupling k{};
  for (std::size_t i = 1; i < k.size(); ++i)
    k[i] = conventionFactor(c) * J[i];
  return k;
}

const char* solverName(SolverChoice s)
{
  switch (s) {
    case SolverChoice::Exact:
      return "exact";
    case SolverChoice::Lanczos:
      return "lanczos";
    case SolverChoice::Auto:
      return "auto";
  }
  return "exact";
}

std::string parseSolver(const std::vector<std::string>& w,
                        SolverChoice& s,
                        LanczosOptions& o)
{
  if (w.empty())
    return "solver takes exact, lanczos or auto";
  if (w[0] == "exact")
    s = SolverChoice::Exact;
  else if (w[0] == "lanczos")
    s = SolverChoice::Lanczos;
  else if (w[0] == "auto")
    s = SolverChoice::Auto;
  else
    return "unknown solver '" + w[0] + "' (exact, lanczos or auto)";
  for (std::size_t i = 1; i < w.size(); ++i) {
    const auto eq = w[i].find('=');
    const std::string key = w[i].substr(0, eq);
    const std::string val = eq == std::string::npos ? "" : w[i].substr(eq + 1);
    const bool digits = !val.empty() && val.size() <= 20 &&
                        std::all_of(val.begin(), val.end(), [](char ch) {
                          return ch >= '0' && ch <= '9';
                        });
    if (key == "seed" && digits && val.size() < 20) {
      o.seed = std::strtoull(val.c_str(), nullptr, 10);
    } else if (key == "L" && digits) {
      const long v =
        val.size() > 3 ? 1000 : std::strtol(val.c_str(), nullptr, 10);
      if (v > 100)
        return "L must be a whole number from 0 to 100, not '" + val + "'";
      o.L = static_cast<int>(v);
    } else if ((key == "R" || key == "K") && digits) {
      const long v = val.size() > 6 ? 0 : std::strtol(val.c_str(), nullptr, 10);
      if (v < 1 || v > 100000) {
        std::string why = key;
        why += " must be a whole number from 1 to 100000, not '";
        why += val;
        why += "'";
        return why;
      }
      (key == "R" ? o.R : o.K) = static_cast<int>(v);
    } else {
      return "'" + w[i] + "' is not R=N, K=N, L=N or seed=N";
    }
  }
  return "";
}

bool usesLanczos(const SpinFile& f)
{
  return f.solver == SolverChoice::Lanczos ||
         (f.solver == SolverChoice::Auto && !sizeRefusal(f.cluster).empty());
}

std::string hamiltonianText(Convention c)
{
  static const char* const text[] = { "H = -2 Sum J_k Sa.Sb",
                                      "H = -Sum J_k Sa.Sb",
                                      "H = +Sum J_k Sa.Sb",
                                      "H = +2 Sum J_k Sa.Sb" };
  return text[static_cast<int>(c)];
}

std::array<std::string, 4> bondLabels(const SpinFile& f)
{
  const SpinCluster& c = f.cluster;
  std::array<std::string, 4> labels;
  for (int k = 1; k <= 4; ++k) {
    std::vector<const SpinBond*> bonds;
    for (const SpinBond& b : c.bonds)
      if (b.j == k)
        bonds.push_back(&b);
    std::string& l = labels[static_cast<std::size_t>(k - 1)];
    l = "J" + std::to_string(k);
    if (bonds.size() == 1)
      l += " " + c.centres[static_cast<std::size_t>(bonds[0]->a)].name + "-" +
           c.centres[static_cast<std::size_t>(bonds[0]->b)].name;
    else if (bonds.size() > 1)
      l += " x" + std::to_string(bonds.size());
  }
  return labels;
}

double effectiveSpin(const SpinCluster& c)
{
  if (c.centres.empty())
    return 0;
  double mean = 0;
  for (const SpinCentre& s : c.centres)
    mean += 0.25 * s.twoS * (s.twoS + 2);
  mean /= static_cast<double>(c.centres.size());
  return 0.5 * (std::sqrt(1 + 4 * mean) - 1);
}

namespace {

// Twice a spin typed as "3/2", "1.5" or "2"; -1 when it is not a positive
// multiple of 1/2 (or is absurdly large).
int twiceSpin(const std::string& s)
{
  if (s.empty() || s.size() > 24)
    return -1;
  const auto slash = s.find('/');
  auto whole = [](const std::string& t, long& v) {
    if (t.empty() || t.size() > 6 ||
        !std::all_of(
          t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      return false;
    v = std::strtol(t.c_str(), nullptr, 10);
    return true;
  };
  long twoS = -1;
  if (slash != std::string::npos) {
    long num = 0, den = 0;
    if (!whole(s.substr(0, slash), num) || !whole(s.substr(slash + 1), den))
      return -1;
    if (den == 1)
      twoS = 2 * num;
    else if (den == 2)
      twoS = num;
    else
      return -1;
  } else {
    // A decimal: digits, at most one point, nothing else.
    if (std::count(s.begin(), s.end(), '.') > 1 ||
        !std::all_of(
          s.begin(),
          s.end(),
          [](char ch) { return (ch >= '0' && ch <= '9') || ch == '.'; }) ||
        s == ".")
      return -1;
    const double v = std::strtod(s.c_str(), nullptr);
    const double twice = 2 * v;
    if (!(twice < 1e6) || twice != std::floor(twice))
      return -1;
    twoS = static_cast<long>(twice);
  }
  if (twoS < 1 || twoS > MaxTwoSpin)
    return -1;
  return static_cast<int>(twoS);
}

std::vector<std::string> words(const std::string& s)
{
  std::vector<std::string> w;
  std::istringstream in(s);
  std::string t;
  while (in >> t)
    w.push_back(t);
  return w;
}

// The text after the keyword, blanks trimmed at both ends.
std::string restAfter(const std::string& s, const std::string& keyword)
{
  std::size_t b = s.find(keyword) + keyword.size();
  std::size_t e = s.size();
  auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
  while (b < e && blank(s[b]))
    ++b;
  while (e > b && blank(s[e - 1]))
    --e;
  return s.substr(b, e - b);
}

// The next line of the stream without its end: LF, CR LF or a lone CR
// (files saved by older Mac editors) all end a line, as in data files.
// `bytes` counts what was taken, line ends included; the line is cut once
// it passes `limit`, since the caller then refuses the file anyway.
bool nextLine(std::istream& in,
              std::string& line,
              std::size_t& bytes,
              std::size_t limit)
{
  line.clear();
  std::streambuf* buf = in.rdbuf();
  using Traits = std::char_traits<char>;
  int c = buf->sbumpc();
  if (Traits::eq_int_type(c, Traits::eof())) {
    in.setstate(std::ios::eofbit);
    return false;
  }
  for (; !Traits::eq_int_type(c, Traits::eof()); c = buf->sbumpc()) {
    ++bytes;
    if (c == '\n')
      return true;
    if (c == '\r') {
      if (buf->sgetc() == '\n') {
        buf->sbumpc();
        ++bytes;
      }
      return true;
    }
    if (bytes > limit)
      return true;
    line += Traits::to_char_type(c);
  }
  return true;
}

// The names the form's own parameters take, which a centre cannot reuse.
bool reservedName(const std::string& name)
{
  std::string low;
  for (char ch : name)
    low += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  static const char* const taken[] = { "j1", "j2",    "j3",    "j4",
                                       "g",  "theta", "alpha", "tip" };
  return std::any_of(std::begin(taken), std::end(taken), [&](const char* t) {
    return low == t;
  });
}

// One value of a centre's key: a finite number or a parameter name, added
// to `params` on its first use. Throws the cause (without the line).
SpinValue centreValue(const std::string& key,
                      const std::string& text,
                      std::vector<std::string>& params)
{
  auto isAlpha = [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
  };
  SpinValue v;
  if (text.empty())
    throw SpinFileError(key + " has an empty value");
  if (isAlpha(text[0])) {
    const bool plain = std::all_of(text.begin(), text.end(), [&](char ch) {
      return isAlpha(ch) || (ch >= '0' && ch <= '9');
    });
    const std::string low = [&] {
      std::string l;
      for (char ch : text)
        l += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return l;
    }();
    if (low == "nan" || low == "inf" || low == "infinity")
      throw SpinFileError(key + " '" + text + "' is not a finite number");
    if (!plain || text.size() > 32)
      throw SpinFileError(key + " '" + text +
                          "' is neither a number nor a parameter name "
                          "(a letter, then letters and digits)");
    if (reservedName(text))
      throw SpinFileError("the name '" + text +
                          "' is one of the form's parameters (J1..J4, g, "
                          "theta, alpha, TIP)");
    if (std::find(params.begin(), params.end(), text) == params.end()) {
      if (params.size() >= MaxNamedParams)
        throw SpinFileError("more than " + std::to_string(MaxNamedParams) +
                            " parameter names");
      params.push_back(text);
    }
    v.name = text;
    return v;
  }
  char* end = nullptr;
  v.value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size())
    throw SpinFileError(key + " '" + text + "' is not a number");
  if (!std::isfinite(v.value))
    throw SpinFileError(key + " '" + text + "' is not a finite number");
  return v;
}

// The key=value words after a centre's spin. Throws the cause.
CentreAnisotropy centreKeys(const std::vector<std::string>& w,
                            std::vector<std::string>& params)
{
  CentreAnisotropy a;
  std::set<std::string> seen;
  for (std::size_t i = 3; i < w.size(); ++i) {
    const auto eq = w[i].find('=');
    const std::string key = w[i].substr(0, eq);
    if (eq == std::string::npos ||
        (key != "g" && key != "D" && key != "E" && key != "euler"))
      throw SpinFileError("unknown centre key '" + w[i] +
                          "' (g=, D=, E=, euler=)");
    if (!seen.insert(key).second)
      throw SpinFileError(key + "= is given twice");
    // Values split at commas; an empty part is an empty value.
    std::vector<std::string> parts;
    std::string rest = w[i].substr(eq + 1);
    for (;;) {
      const auto comma = rest.find(',');
      parts.push_back(rest.substr(0, comma));
      if (comma == std::string::npos)
        break;
      rest.erase(0, comma + 1);
    }
    if (key == "g") {
      if (parts.size() != 1 && parts.size() != 3)
        throw SpinFileError("g takes 1 or 3 values, not " +
                            std::to_string(parts.size()));
      for (const std::string& t : parts) {
        SpinValue v = centreValue(key, t, params);
        if (v.name.empty() && !(v.value > 0))
          throw SpinFileError("g " + t + " is not positive");
        a.g.push_back(v);
      }
    } else if (key == "euler") {
      if (parts.size() != 3)
        throw SpinFileError("euler takes 3 angles, not " +
                            std::to_string(parts.size()));
      for (std::size_t k = 0; k < 3; ++k)
        a.euler[k] = centreValue(key, parts[k], params);
    } else {
      if (parts.size() != 1)
        throw SpinFileError(key + " takes one value, not " +
                            std::to_string(parts.size()));
      (key == "D" ? a.D : a.E) = centreValue(key, parts[0], params);
    }
  }
  return a;
}

} // namespace

SpinFile readSpinFile(std::istream& in)
{
  SpinFile f;
  bool haveTitle = false, haveConvention = false, havePicture = false;
  bool haveSolver = false;
  std::vector<std::string> names;
  std::set<std::pair<int, int>> pairs;
  std::array<bool, 5> used{};
  std::string line;
  int n = 0;
  std::size_t bytes = 0;
  auto fail = [&](const std::string& why) -> SpinFileError {
    return SpinFileError("line " + std::to_string(n) + ": " + why);
  };
  auto centreIndex = [&](const std::string& name) {
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end())
      throw fail("unknown centre '" + name + "'");
    return static_cast<int>(it - names.begin());
  };

  while (nextLine(in, line, bytes, MaxSpinFileBytes)) {
    ++n;
    if (bytes > MaxSpinFileBytes)
      throw fail("the file is longer than " + std::to_string(MaxSpinFileBytes) +
                 " bytes");
    // Texts of the file go on into one-line fields of a ".fit".
    for (char ch : line)
      if ((static_cast<unsigned char>(ch) < 0x20 && ch != '\t') || ch == 0x7f)
        throw fail("a control character: this is not a plain text line");
    const auto hash = line.find('#');
    if (hash != std::string::npos)
      line.erase(hash);
    const std::vector<std::string> w = words(line);
    if (w.empty())
      continue;
    const std::string& key = w[0];
    if (key == "title") {
      if (haveTitle)
        throw fail("a second title");
      haveTitle = true;
      f.title = restAfter(line, key);
    } else if (key == "picture") {
      if (havePicture)
        throw fail("a second picture");
      havePicture = true;
      f.picture = restAfter(line, key);
    } else if (key == "convention") {
      if (haveConvention)
        throw fail("a second convention");
      if (w.size() != 2)
        throw fail("convention takes one of -2J, -J, +J, +2J");
      static const std::pair<const char*, Convention> known[] = {
        { "-2J", Convention::MinusTwoJ },
        { "-J", Convention::MinusJ },
        { "+J", Convention::PlusJ },
        { "+2J", Convention::PlusTwoJ }
      };
      bool found = false;
      for (const auto& k : known)
        if (w[1] == k.first) {
          f.convention = k.second;
          found = true;
        }
      if (!found)
        throw fail("unknown convention '" + w[1] +
                   "' (use -2J, -J, +J or +2J)");
      haveConvention = true;
    } else if (key == "centre" || key == "center") {
      if (w.size() < 3)
        throw fail("centre takes a name and a spin");
      if (std::find(names.begin(), names.end(), w[1]) != names.end())
        throw fail("centre '" + w[1] + "' is given twice");
      const int twoS = twiceSpin(w[2]);
      if (twoS < 0)
        throw fail("the spin '" + w[2] +
                   "' is not a positive multiple of 1/2 up to " +
                   std::to_string(MaxTwoSpin / 2));
      if (names.size() >= MaxCentres)
        throw fail("more than " + std::to_string(MaxCentres) + " centres");
      CentreAnisotropy a;
      try {
        a = centreKeys(w, f.params);
      } catch (const SpinFileError& e) {
        throw fail(e.what());
      }
      f.anisotropic = f.anisotropic || w.size() > 3;
      names.push_back(w[1]);
      f.cluster.centres.push_back({ w[1], twoS });
      f.anisotropy.push_back(std::move(a));
    } else if (key == "bond") {
      if (w.size() != 4)
        throw fail("bond takes two centres and a label J1..J4");
      const int a = centreIndex(w[1]);
      const int b = centreIndex(w[2]);
      if (a == b)
        throw fail("a bond from centre '" + w[1] + "' to itself");
      const std::string& lab = w[3];
      if (lab.size() != 2 || lab[0] != 'J' || lab[1] < '1' || lab[1] > '4')
        throw fail("the label '" + lab + "' is not one of J1..J4");
      const int j = lab[1] - '0';
      if (!pairs.insert({ std::min(a, b), std::max(a, b) }).second)
        throw fail("the bond " + w[1] + "-" + w[2] + " is given twice");
      used[static_cast<std::size_t>(j)] = true;
      f.cluster.bonds.push_back({ a, b, j });
    } else if (key == "solver") {
      if (haveSolver)
        throw fail("a second solver");
      haveSolver = true;
      const std::string why = parseSolver(
        std::vector<std::string>(w.begin() + 1, w.end()), f.solver, f.lanczos);
      if (!why.empty())
        throw fail(why);
    } else {
      throw fail("unknown statement '" + key +
                 "' (title, convention, centre, bond, picture, solver)");
    }
  }
  if (in.bad())
    throw SpinFileError("the file could not be read");
  ++n; // checks of the whole file name the line after the last
  if (f.cluster.centres.empty())
    throw fail("no centres");
  if (!haveConvention)
    throw fail("no convention line (-2J, -J, +J or +2J)");
  for (int k = 1; k <= 4; ++k)
    if (used[static_cast<std::size_t>(k)])
      f.nJ = k;
  for (int k = 1; k < f.nJ; ++k)
    if (!used[static_cast<std::size_t>(k)])
      throw fail("no bond is labelled J" + std::to_string(k) + ", yet J" +
                 std::to_string(f.nJ) + " is used");
  if (f.anisotropic) {
    const double dim = clusterDimension(f.cluster);
    if (dim > MaxAnisoStates) {
      std::ostringstream why;
      why << "an anisotropic cluster of " << dim << " states: at most "
          << MaxAnisoStates
          << " are taken (its product basis has no spin symmetry)";
      throw fail(why.str());
    }
    if (f.solver == SolverChoice::Lanczos)
      throw fail("solver lanczos takes isotropic clusters only: an "
                 "anisotropic one is solved exactly");
    return f;
  }
  f.anisotropy.clear();
  f.params.clear();
  const std::string big = usesLanczos(f)
                            ? lanczosRefusal(f.cluster, f.lanczos.L)
                            : sizeRefusal(f.cluster);
  if (!big.empty())
    throw fail(big);
  return f;
}

} // namespace kovira
