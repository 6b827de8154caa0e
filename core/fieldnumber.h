#pragma once
#include <string_view>

namespace kovira {

// As parseSingle/parseDouble, but a failure throws Failure naming `what`
// (a field name, say) and quoting the text.
float strictsingle(std::string_view text, std::string_view what = "text");
double strictdouble(std::string_view text, std::string_view what = "text");

} // namespace kovira
