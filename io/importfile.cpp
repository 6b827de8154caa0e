#include "importfile.h"

#include "base/failure.h"
#include "base/freeformat.h"
#include "mhfile.h"

#include <cmath>
#include <cstdio>

namespace kovira {

namespace {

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
  std::string s = sample + " from " + source + ": ";
  if (o.quantity != ReductionOptions::Quantity::Moment) {
    s += o.quantity == ReductionOptions::Quantity::ChiT
           ? "a chi*T table (emu K/mol), chi = chiT/T"
           : "a chi table (emu/mol)";
    if (r.molarMass > 0)
      s += ", M " + sixDigits(r.molarMass) + " g/mol";
  } else {
    s += sixDigits(r.massMg) + " mg, M " + sixDigits(r.molarMass) + " g/mol, ";
    if (r.fieldGiven)
      s += sixDigits(r.fieldMin) + " Oe (given)";
    else if (r.fieldMin == r.fieldMax)
      s += sixDigits(r.fieldMin) + " Oe";
    else
      s += sixDigits(r.fieldMin) + " to " + sixDigits(r.fieldMax) + " Oe";
  }
  s += "; chi_dia " + sixDigits(r.chiDia) + " emu/mol (" + r.diaSource + ")";
  if (!o.holder.name.empty())
    s += "; holder " + o.holder.name + " " + sixDigits(o.holder.massMg) +
         " mg (" + sixDigits(o.holder.chiMol) + " emu/mol, " +
         sixDigits(o.holder.molarMass) +
         " g/mol) = " + sixDigits(r.holderPerMol) + " emu/mol";
  else
    s += "; no holder correction";
  s +=
    "; added to m/(H n): " + sixDigits(-r.holderPerMol - r.chiDia) + " emu/mol";
  if (o.branch.kind == Branch::Rising)
    s += "; rising runs";
  else if (o.branch.kind == Branch::Falling)
    s += "; falling runs";
  else if (o.branch.kind == Branch::Run)
    s += "; run " + std::to_string(o.branch.run);
  if (o.tmin && o.tmax)
    s += "; T " + sixDigits(*o.tmin) + " to " + sixDigits(*o.tmax) + " K";
  else if (o.tmin)
    s += "; T from " + sixDigits(*o.tmin) + " K";
  else if (o.tmax)
    s += "; T up to " + sixDigits(*o.tmax) + " K";
  if (o.mergeK > 0)
    s += "; merged within " + sixDigits(o.mergeK) + " K";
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

std::string dataFileTextWithErrors(const Reduction& r,
                                   const std::string& comment)
{
  std::string text =
    oneLine(comment) + "\r\nT (K),chi (emu/mol),sigma chi (emu/mol)\r\n";
  char buf[120];
  for (const ReducedPoint& p : r.points) {
    if (!(p.sigma > 0) || !std::isfinite(p.sigma))
      throw Failure("the error of chi at T = " + sixDigits(p.t) +
                    " K (file line " + std::to_string(p.line) +
                    ") is not positive: sigma=yes needs the moment's error "
                    "column (error=COLUMN)");
    std::snprintf(buf,
                  sizeof buf,
                  "%.7g,%#.6g,%#.6g\r\n",
                  p.t == 0 ? 0.0 : p.t,
                  p.chi == 0 ? 0.0 : p.chi,
                  p.sigma);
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
  if (options.fieldSweep) {
    im.mh = reduceMh(im.table, options);
    std::vector<double> h, m, t;
    for (const MhPoint& p : im.mh.points) {
      h.push_back(p.h);
      m.push_back(p.m);
      t.push_back(p.t);
    }
    im.text =
      mhFileText(mhImportComment(im.mh, im.table, options, rawPath), h, m, t);
    // What mread would refuse is not written (a value printed beyond a
    // double's range, as a subnormal field is).
    try {
      (void)parseMhFile(im.text);
    } catch (const Failure& f) {
      throw Failure(std::string("the M(H) rows cannot be written: ") +
                    f.what());
    }
    im.summary = mhSummaryText(im.mh);
    return im;
  }
  im.reduction = reduce(im.table, options);
  im.text = dataFileText(
    im.reduction, importComment(im.reduction, im.table, options, rawPath));
  im.summary = summaryText(im.reduction);
  return im;
}

} // namespace kovira
