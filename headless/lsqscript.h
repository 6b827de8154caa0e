#pragma once
#include "lsq/leastsquares.h"

#include <string>
#include <vector>

namespace kovira {

// The words after "lsq": [NAME...] [starts=N] [seed=S]
// [weights=relative|none] into setup (params, starts, seed, weights; the
// bounds stay). NAME is one of the form's or of `named`, the loaded
// model's named parameters (slot ParamCount + index). Returns "" or the
// reason the words are not understood.
std::string parseLsq(const std::string& rest,
                     LsqSetup& setup,
                     const std::vector<std::string>& named = {});

// The words after "bound": NAME LO HI | NAME none | NAME default. Returns ""
// or the reason.
std::string parseBound(const std::string& rest,
                       LsqSetup& setup,
                       const std::vector<std::string>& named = {});

} // namespace kovira
