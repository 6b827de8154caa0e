#pragma once
#include "lsq/leastsquares.h"

#include <string>

namespace kovira {

// The words after "lsq": [NAME...] [starts=N] [seed=S]
// [weights=none|relative|sigma|interval] [profile] [bootstrap=N] into setup
// (params, starts, seed, weights, profile, bootstrap; the bounds stay).
// Without starts= the run takes the default starts (autoStarts). Returns ""
// or the reason the words are not understood. A bootstrap below its minimum
// is the command's refusal, not a word it cannot read.
std::string parseLsq(const std::string& rest, LsqSetup& setup);

// The words after "bound": NAME LO HI | NAME none | NAME default. Returns ""
// or the reason.
std::string parseBound(const std::string& rest, LsqSetup& setup);

} // namespace kovira
