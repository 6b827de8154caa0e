#pragma once
#include "core/controls.h"
#include "core/runstate.h"
#include "io/mhfile.h"
#include "ui/form.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kovira {

// kovira-batch `import RAW OUT.dat key=value...`: reduces the magnetometer
// export RAW (keys as parseImportKeys), writes the data file OUT through a
// temporary file and then reads it as Read File does. With sigma=yes OUT
// holds the propagated error of each point (rows T,chi,sigma) and is read
// as a file with errors, the errors into *sigmaOut; else *sigmaOut is
// cleared. sigmaOut is set only when the import succeeds. `resolve` turns the
// script's file names into paths. The summary of the rows goes to `out`.
// A cancelled dialog's name ("*...") for either file does nothing; OUT may
// not be RAW. With kind=mh the M(H) file is written and read into `mh` as
// `mread` does. A failed import writes nothing, changes nothing but remark
// ("Error: ...") and comes back not ok.
ClickResult batchImport(
  RunState& rs,
  Controls& ui,
  const std::vector<std::string>& words,
  const std::function<std::string(const std::string&)>& resolve,
  std::ostream& out,
  std::optional<MhData>& mh,
  std::vector<float>* sigmaOut = nullptr);

} // namespace kovira
