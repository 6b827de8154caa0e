#include "importfile.h"

#include "base/failure.h"
#include "base/freeformat.h"

#include <cstdio>

namespace kovira {

namespace {

// A number for a message or a comment; a negative zero (a sum of zero
// corrections, negated) is written 0.
std::string g(double v)
{
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v == 0 ? 0.0 : v);
  return buf;
}

std::string oneLine(const std::string& s)
{
  std::string out = s;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20u || c == '\x7F')
      c = ' ';
  return out;
}

std::string baseName(const std::string& path)
{
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string importComment(const Reduction& r,
                          const RawTable& table,
                          const ReductionOptions& o,
                          const std::string& sourceName)
{
  const std::string source = baseName(sourceName);
  std::string sample = !o.sample.empty()           ? o.sample
                       : !table.headerName.empty() ? table.headerName
                                                   : source;
  std::string s = sample + " from " + source + ": " + g(r.massMg) + " mg, M " +
                  g(r.molarMass) + " g/mol, ";
  if (r.fieldGiven)
    s += g(r.fieldMin) + " Oe (given)";
  else if (r.fieldMin == r.fieldMax)
    s += g(r.fieldMin) + " Oe";
  else
    s += g(r.fieldMin) + " to " + g(r.fieldMax) + " Oe";
  s += "; chi_dia " + g(r.chiDia) + " emu/mol (" + r.diaSource + ")";
  if (!o.holder.name.empty())
    s += "; holder " + o.holder.name + " " + g(o.holder.massMg) + " mg (" +
         g(o.holder.chiMol) + " emu/mol, " + g(o.holder.molarMass) +
         " g/mol) = " + g(r.holderPerMol) + " emu/mol";
  else
    s += "; no holder correction";
  s += "; added to m/(H n): " + g(-r.holderPerMol - r.chiDia) + " emu/mol";
  if (o.branch.kind == Branch::Rising)
    s += "; rising runs";
  else if (o.branch.kind == Branch::Falling)
    s += "; falling runs";
  else if (o.branch.kind == Branch::Run)
    s += "; run " + std::to_string(o.branch.run);
  if (o.tmin && o.tmax)
    s += "; T " + g(*o.tmin) + " to " + g(*o.tmax) + " K";
  else if (o.tmin)
    s += "; T from " + g(*o.tmin) + " K";
  else if (o.tmax)
    s += "; T up to " + g(*o.tmax) + " K";
  if (o.mergeK > 0)
    s += "; merged within " + g(o.mergeK) + " K";
  if (r.thinnedAway > 0)
    s += std::string("; thinned to ") + std::to_string(r.points.size()) +
         (o.logSpacing ? " evenly in log T" : " evenly in T");
  return oneLine(s);
}

std::string dataFileText(const Reduction& r, const std::string& comment)
{
  std::string text = oneLine(comment) + "\r\nT (K),chi (emu/mol)\r\n";
  char buf[80];
  for (const ReducedPoint& p : r.points) {
    std::snprintf(buf,
                  sizeof buf,
                  "%.7g,%#.6g\r\n",
                  p.t == 0 ? 0.0 : p.t,
                  p.chi == 0 ? 0.0 : p.chi);
    text += buf;
  }
  return text;
}

Imported importRawFile(const std::string& rawPath,
                       const ReductionOptions& options)
{
  std::string bytes, reason;
  if (!readWholeFile(rawPath, MaxRawFileBytes, bytes, reason))
    throw Failure("cannot read " + rawPath + ": " + reason);
  Imported im;
  im.table = parseRaw(bytes);
  im.reduction = reduce(im.table, options);
  im.text = dataFileText(
    im.reduction, importComment(im.reduction, im.table, options, rawPath));
  return im;
}

} // namespace kovira
