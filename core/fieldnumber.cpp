#include "fieldnumber.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "controls.h"

#include <string>

namespace kovira {

namespace {
[[noreturn]] void notANumber(std::string_view text, std::string_view what)
{
  std::string shown(text.substr(0, 40));
  if (text.size() > 40)
    shown += "...";
  // A control's name becomes what the user sees beside it.
  const auto c = ctlByName(what);
  throw Failure((c ? shownName(*c) : std::string(what)) + " (\"" + shown +
                "\") is not a number");
}
} // namespace

float strictsingle(std::string_view text, std::string_view what)
{
  auto v = parseSingle(text);
  if (!v)
    notANumber(text, what);
  return *v;
}

double strictdouble(std::string_view text, std::string_view what)
{
  auto v = parseDouble(text);
  if (!v)
    notANumber(text, what);
  return *v;
}

} // namespace kovira
