#include "targets.h"

#include "core/conversions.h"
#include "core/failure.h"
#include "files/datafile.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace kovira::fuzz {

void dataFile(std::string_view bytes)
{
  try {
    DataFile df = parseDataFile(bytes);
    if (df.t.size() != df.chi.size() || df.t.size() > 200)
      std::abort();
  } catch (const Failure&) {
  }
}

void conversions(std::string_view text)
{
  (void)leadnum(text); // never fails
  auto d = parseDouble(text);
  auto f = parseSingle(text);
  if (d.has_value() && !f.has_value() &&
      std::fabs(*d) < 3.4e38) // only the single's range may differ
    std::abort();
  if (!d && f)
    std::abort();
  if (!d)
    return;
  // Whatever the strict reader accepts is finite and writes back as text
  // that the strict reader accepts again.
  if (!parseDouble(numtext(*d)) || !parseDouble(numtext(floordec(*d, 3))))
    std::abort();
  std::string s = signtext(*d);
  if (s.empty() || (s[0] != ' ' && s[0] != '-'))
    std::abort();
  if (f && !parseSingle(printnum(*f)))
    std::abort();
}

} // namespace kovira::fuzz
