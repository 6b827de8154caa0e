#pragma once
#include "lsq/leastsquares.h"

#include <string>
#include <vector>

namespace kovira {

// The words after "lsq": [NAME...] [starts=N] [seed=S]
// [weights=none|relative|sigma|interval] [profile] [bootstrap=N]
// [mh=W|only] into setup (params, starts, seed, weights, profile, bootstrap,
// the M(H) weight: none without mh=; the bounds stay). NAME
// is one of the form's or of `named`, the loaded model's named parameters
// (slot ParamCount + index). Without starts= the run takes the default
// starts (autoStarts). Returns "" or the reason the words are not
// understood. A bootstrap below its minimum is the command's refusal, not a
// word it cannot read.
std::string parseLsq(const std::string& rest,
                     LsqSetup& setup,
                     const std::vector<std::string>& named = {});

// The words after "bound": NAME LO HI | NAME none | NAME default. Returns ""
// or the reason.
std::string parseBound(const std::string& rest,
                       LsqSetup& setup,
                       const std::vector<std::string>& named = {});

} // namespace kovira
