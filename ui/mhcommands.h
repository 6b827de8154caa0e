#pragma once
#include "core/controls.h"
#include "io/mhfile.h"

#include <optional>
#include <string>

namespace kovira {

// Open magnetisation data (`mread FILE`): reads the M(H) file at `name` and,
// only when the whole file is good, puts it in `mh` (beside the chi data,
// which stays as it is) and says in remark how many rows and isotherms it
// holds. A cancelled dialog's name ("*...") does nothing. Throws Failure
// naming the file, the line and the cause; then nothing changes.
void cmdReadMh(Controls& ui,
               std::optional<MhData>& mh,
               const std::string& name);

// "M(H) rows read: 28 in 2 isotherms (2, 5 K)".
std::string mhReadRemark(const MhData& d);

} // namespace kovira
