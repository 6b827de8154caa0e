#include "mhfile.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "base/freeformat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kovira {

MhData parseMhFile(std::string_view text)
{
  TextCursor cur(text);
  MhData d;
  std::string line;
  if (!cur.getLine(d.comment) || !cur.getLine(line))
    throw Failure("the M(H) file has fewer than two lines");
  std::string item;
  std::size_t count = 0;
  int rowLine = 0;
  while (cur.nextItem(item)) {
    const auto v = parseDouble(item);
    if (!v)
      throw Failure("line " + std::to_string(cur.line()) + ": " +
                    quotedItem(item) + " is not a number");
    switch (count % 3) {
      case 0:
        if (d.h.size() == MaxMhRows)
          throw Failure("line " + std::to_string(cur.line()) + ": more than " +
                        std::to_string(MaxMhRows) +
                        " rows (an M(H) file holds at most " +
                        std::to_string(MaxMhRows) + ")");
        d.h.push_back(*v);
        rowLine = cur.line();
        break;
      case 1:
        d.m.push_back(*v);
        break;
      default:
        // M against H/T divides by T; no magnetometer measures at 0 K.
        if (!(*v > 0))
          throw Failure("line " + std::to_string(cur.line()) +
                        ": the temperature " + quotedItem(item) +
                        " is not above 0 K");
        d.t.push_back(*v);
        break;
    }
    ++count;
  }
  if (count % 3 != 0)
    throw Failure("line " + std::to_string(rowLine) + ": the last row has no " +
                  (count % 3 == 1 ? "magnetisation" : "temperature") +
                  " (rows are H, M, T)");
  return d;
}

MhData readMhFile(const std::string& path)
{
  std::string text, reason;
  if (!readWholeFile(path, MaxMhFileBytes, text, reason))
    throw Failure("cannot read the M(H) file " + path + ": " + reason);
  MhData d;
  try {
    d = parseMhFile(text);
  } catch (const Failure& f) {
    throw Failure("M(H) file " + path + ": " + f.what());
  }
  d.file = path;
  return d;
}

std::vector<Isotherm> isotherms(const MhData& d)
{
  std::vector<std::size_t> order(d.t.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(
    order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return d.t[a] < d.t[b];
    });
  std::vector<Isotherm> out;
  double sum = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    const bool next =
      k == 0 || d.t[i] - d.t[order[k - 1]] > 0.02 + 0.005 * d.t[order[k - 1]];
    if (next) {
      if (!out.empty())
        out.back().t = sum / static_cast<double>(out.back().rows.size());
      out.emplace_back();
      sum = 0;
    }
    out.back().rows.push_back(i);
    sum += d.t[i];
  }
  if (!out.empty())
    out.back().t = sum / static_cast<double>(out.back().rows.size());
  for (Isotherm& iso : out)
    std::sort(iso.rows.begin(), iso.rows.end());
  return out;
}

std::string isothermLabel(double t)
{
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", t);
  return buf;
}

std::string mhFileText(const std::string& comment,
                       const std::vector<double>& h,
                       const std::vector<double>& m,
                       const std::vector<double>& t)
{
  std::string text;
  for (char c : comment)
    text += static_cast<unsigned char>(c) < 0x20u || c == '\x7F' ? ' ' : c;
  text += "\r\nH (Oe),M (muB/f.u.),T (K)\r\n";
  char buf[96];
  auto noNegativeZero = [](double v) { return v == 0 ? 0.0 : v; };
  for (std::size_t i = 0; i < h.size() && i < m.size() && i < t.size(); ++i) {
    std::snprintf(buf,
                  sizeof buf,
                  "%.7g,%#.6g,%.7g\r\n",
                  noNegativeZero(h[i]),
                  noNegativeZero(m[i]),
                  noNegativeZero(t[i]));
    text += buf;
  }
  return text;
}

} // namespace kovira
