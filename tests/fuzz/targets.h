#pragma once
// The bodies of the fuzz targets: one function a target, each given any
// bytes. A broken promise aborts. The fuzzers call them, and the unit tests
// replay every file under tests/corpus/<target>/ through them.
#include <string_view>

namespace kovira::fuzz {

void dataFile(std::string_view bytes);
void conversions(std::string_view bytes);

} // namespace kovira::fuzz
