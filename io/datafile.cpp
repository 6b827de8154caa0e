#include "datafile.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "base/freeformat.h"
#include "core/runstate.h"

#include <cmath>

namespace kovira {

DataFile parseDataFile(std::string_view text)
{
  TextCursor cur(text);
  DataFile df;
  std::string line;
  if (!cur.getLine(df.comment) || !cur.getLine(line))
    throw Failure("the data file has fewer than two lines");
  std::string item;
  int pairLine = 0;
  while (cur.nextItem(item)) {
    auto v = parseSingle(item);
    if (!v)
      throw Failure("line " + std::to_string(cur.line()) + ": " +
                    quotedItem(item) + " is not a number");
    if (df.t.size() == df.chi.size()) {
      if (df.t.size() == MaxPoints)
        throw Failure("line " + std::to_string(cur.line()) +
                      ": more than 200 pairs (at most 200 points fit)");
      df.t.push_back(*v);
      pairLine = cur.line();
    } else {
      df.chi.push_back(*v);
    }
  }
  if (df.t.size() != df.chi.size())
    throw Failure("line " + std::to_string(pairLine) +
                  ": the last temperature has no susceptibility (an odd "
                  "count of numbers)");
  return df;
}

DataFile parseSigmaDataFile(std::string_view text)
{
  TextCursor cur(text);
  DataFile df;
  std::string line;
  if (!cur.getLine(df.comment) || !cur.getLine(line))
    throw Failure("the data file has fewer than two lines");
  std::string item;
  int rowLine = 0;
  std::size_t count = 0;
  while (cur.nextItem(item)) {
    auto v = parseSingle(item);
    if (!v)
      throw Failure("line " + std::to_string(cur.line()) + ": " +
                    quotedItem(item) + " is not a number");
    switch (count++ % 3) {
      case 0:
        if (df.t.size() == MaxPoints)
          throw Failure("line " + std::to_string(cur.line()) +
                        ": more than 200 rows (at most 200 points fit)");
        df.t.push_back(*v);
        rowLine = cur.line();
        break;
      case 1:
        df.chi.push_back(*v);
        break;
      default:
        // An error of zero would give the point infinite weight.
        if (!(*v > 0) || !std::isfinite(*v))
          throw Failure("line " + std::to_string(cur.line()) +
                        ": the error of chi " + quotedItem(item) +
                        " is not positive");
        df.sigma.push_back(*v);
    }
  }
  if (count % 3 != 0)
    throw Failure(
      "line " + std::to_string(rowLine) + ": the last row has no " +
      (count % 3 == 1 ? "susceptibility and error" : "error of chi") +
      " (rows are T, chi, sigma)");
  return df;
}

} // namespace kovira
