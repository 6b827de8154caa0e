#include "datafile.h"

#include "core/conversions.h"
#include "core/failure.h"
#include "core/freeformat.h"
#include "core/runstate.h"

namespace kovira {

namespace {
// The item for a message: at most 40 bytes, control bytes (NUL of UTF-16
// text, binary files) written as \xNN so the message stays readable.
std::string quoted(const std::string& item)
{
  std::string s;
  for (char c : item.substr(0, 40)) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20u || u == 0x7Fu) {
      const char* hex = "0123456789ABCDEF";
      s += "\\x";
      s += hex[u >> 4];
      s += hex[u & 0xFu];
    } else {
      s += c;
    }
  }
  return "\"" + s + (item.size() > 40 ? "...\"" : "\"");
}
} // namespace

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
      throw Failure("line " + std::to_string(cur.line()) + ": " + quoted(item) +
                    " is not a number");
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
