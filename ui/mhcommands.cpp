/*
 * Reads M(H) data for the session and builds its remark; cmdReadMh stores the data only after
 * readMhFile returns, so a read that throws leaves mh as it was.
 */
#include "mhcommands.h"

#include "filenames.h"

namespace kovira {

std::string mhReadRemark(const MhData& d)
{
  const auto iso = isotherms(d);
  std::string s = "M(H) rows read: " + std::to_string(d.h.size()) + " in " +
                  std::to_string(iso.size()) +
                  (iso.size() == 1 ? " isotherm" : " isotherms");
  if (!iso.empty()) {
    s += " (";
    // At most eight temperatures are listed, and more end in ", ... K".
    for (std::size_t i = 0; i < iso.size() && i < 8; ++i)
      s += (i ? ", " : "") + isothermLabel(iso[i].t);
    s += iso.size() > 8 ? ", ... K)" : " K)";
  }
  return s;
}

void cmdReadMh(Controls& ui, std::optional<MhData>& mh, const std::string& name)
{
  if (cancelledName(name))
    return;
  MhData d = readMhFile(name);
  ui.setText(Ctl::remark, mhReadRemark(d));
  mh = std::move(d);
}

} // namespace kovira
