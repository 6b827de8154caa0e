#include "importargs.h"

#include "base/conversions.h"
#include "base/failure.h"

#include <cmath>

namespace kovira {

namespace {

double number(const std::string& key, const std::string& value)
{
  auto v = parseDouble(value);
  if (!v)
    throw Failure(key + ": '" + value + "' is not a number");
  return *v;
}

std::vector<std::string> splitAt(const std::string& s, char sep)
{
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto p = s.find(sep, start);
    parts.push_back(s.substr(start, p - start));
    if (p == std::string::npos)
      return parts;
    start = p + 1;
  }
}

Holder holder(const std::string& value)
{
  const auto parts = splitAt(value, ':');
  if (parts.size() == 1 && parts[0] == "none")
    return {};
  if (parts.size() == 2 && parts[0] == "eicosane")
    return eicosaneHolder(number("holder mass", parts[1]));
  if (parts.size() == 2 && parts[0] == "gelatine")
    return gelatineHolder(number("holder mass", parts[1]));
  if (parts.size() == 4 && parts[0] == "chi")
    return { "custom",
             number("holder chi", parts[1]),
             number("holder molar mass", parts[3]),
             number("holder mass", parts[2]) };
  throw Failure("holder: '" + value +
                "' is not none, eicosane:MG, gelatine:MG or "
                "chi:EMU/MOL:MG:G/MOL");
}

Branch branch(const std::string& value)
{
  if (value == "all")
    return {};
  if (value == "rising")
    return { Branch::Rising, 0 };
  if (value == "falling")
    return { Branch::Falling, 0 };
  const double n = number("branch", value);
  if (n < 1 || n > 1e6 || n != std::floor(n))
    throw Failure("branch: '" + value +
                  "' is not all, rising, falling or a run number from 1");
  return { Branch::Run, static_cast<int>(n) };
}

} // namespace

std::vector<std::string> splitArguments(std::string_view text)
{
  std::vector<std::string> words;
  std::string cur;
  bool inWord = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord)
        words.push_back(cur);
      cur.clear();
      inWord = false;
    } else {
      cur += c;
      inWord = true;
    }
  }
  if (quoted)
    throw Failure("a double quote is not closed");
  if (inWord)
    words.push_back(cur);
  return words;
}

ReductionOptions parseImportKeys(const std::vector<std::string>& words)
{
  ReductionOptions o;
  bool dia = false, formula = false;
  for (const std::string& w : words) {
    const auto eq = w.find('=');
    if (eq == std::string::npos || eq == 0)
      throw Failure("'" + w + "' is not key=value");
    const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
    if (key == "mass")
      o.massMg = number(key, value);
    else if (key == "molarmass")
      o.molarMass = number(key, value);
    else if (key == "field")
      o.fieldOe = number(key, value);
    else if (key == "sample")
      o.sample = value;
    else if (key == "moment")
      o.columns.moment = value;
    else if (key == "error")
      o.columns.error = value;
    else if (key == "temperature")
      o.columns.temperature = value;
    else if (key == "fieldcolumn")
      o.columns.field = value;
    else if (key == "dia") {
      dia = true;
      if (value == "rough")
        o.dia = { Diamagnetism::Rough, 0, "" };
      else
        o.dia = { Diamagnetism::Value, number(key, value), "" };
    } else if (key == "formula") {
      formula = true;
      o.dia = { Diamagnetism::Formula, 0, value };
    } else if (key == "holder")
      o.holder = holder(value);
    else if (key == "tmin")
      o.tmin = number(key, value);
    else if (key == "tmax")
      o.tmax = number(key, value);
    else if (key == "branch")
      o.branch = branch(value);
    else if (key == "merge")
      o.mergeK = number(key, value);
    else if (key == "max") {
      const double n = number(key, value);
      if (n != std::floor(n) || n < 1 || n > 200)
        throw Failure("max: '" + value + "' is not a count from 1 to 200");
      o.maxPairs = static_cast<int>(n);
    } else if (key == "spacing") {
      if (value != "T" && value != "logT")
        throw Failure("spacing: '" + value + "' is not T or logT");
      o.logSpacing = value == "logT";
    } else if (key == "kind") {
      if (value != "chi" && value != "mh")
        throw Failure("kind: '" + value + "' is not chi or mh");
      o.fieldSweep = value == "mh";
    } else if (key == "quantity") {
      using Q = ReductionOptions::Quantity;
      if (value == "moment")
        o.quantity = Q::Moment;
      else if (value == "chi")
        o.quantity = Q::Chi;
      else if (value == "chit")
        o.quantity = Q::ChiT;
      else
        throw Failure("quantity: '" + value + "' is not moment, chi or chit");
    } else {
      throw Failure("unknown key '" + key +
                    "' (mass, molarmass, field, sample, moment, error, "
                    "temperature, fieldcolumn, dia, formula, holder, tmin, "
                    "tmax, branch, merge, max, spacing)");
    }
  }
  if (dia && formula)
    throw Failure("give dia or formula, not both");
  return o;
}

} // namespace kovira
