#include "datafile.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "base/freeformat.h"
#include "core/runstate.h"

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

} // namespace kovira
