#include "commands.h"
#include "core/fieldnumber.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "base/freeformat.h"
#include "filenames.h"
#include "graph.h"
#include "io/datafile.h"

namespace kovira {

namespace {

const char* const DataFilter = "Notepad files(*.dat)|*.dat|Excel comma "
                               "delimited(*.csv)|*.csv|Files(*.*)|*.*";

DataFile readData(const std::string& name, DataFile (*parse)(std::string_view))
{
  std::string text, reason;
  if (!readWholeFile(name, MaxDataFileBytes, text, reason))
    throw Failure("cannot read the data file " + name + ": " + reason);
  try {
    return parse(text);
  } catch (const Failure& f) {
    throw Failure("data file " + name + ": " + f.what());
  }
}

// The whole file is good: only now is it stored.
void storeData(RunState& rs,
               Controls& ui,
               const DataFile& df,
               const std::string& name)
{
  ui.setText(Ctl::comments, df.comment);
  const auto n = static_cast<std::int16_t>(df.t.size());
  for (std::size_t i = 0; i < df.t.size(); ++i) {
    rs.tdat[i + 1] = df.t[i];
    rs.xdat[i + 1] = df.chi[i];
  }
  rs.npts = n;
  ui.setText(Ctl::Tmin, "500");
  ui.setText(Ctl::Tmax, "0");
  for (int i = 1; i <= rs.npts; ++i) {
    const float t = rs.tdat[static_cast<std::size_t>(i)];
    if (t > strictsingle(ui.text(Ctl::Tmax), "Tmax"))
      ui.setText(Ctl::Tmax, numtext(t));
    if (t < strictsingle(ui.text(Ctl::Tmin), "Tmin"))
      ui.setText(Ctl::Tmin, numtext(t));
  }
  drawaxes(ui);
  ui.setText(Ctl::remark, "Data points read:" + signtext(rs.npts));
  const auto slash = name.find_last_of("/\\");
  rs.dataName = slash == std::string::npos ? name : name.substr(slash + 1);
  rs.dataPath = name;
}

} // namespace

void cmdReadFile(RunState& rs, Controls& ui)
{
  const std::string name = ui.askOpen(DataFilter, "*.dat");
  if (cancelledName(name))
    return;
  storeData(rs, ui, readData(name, parseDataFile), name);
}

bool readDataWithErrors(RunState& rs, Controls& ui, std::vector<float>& sigma)
{
  const std::string name = ui.askOpen(DataFilter, "*.dat");
  if (cancelledName(name))
    return false;
  DataFile df = readData(name, parseSigmaDataFile);
  storeData(rs, ui, df, name);
  ui.setText(Ctl::remark,
             "Data points read:" + signtext(rs.npts) + ", with errors of chi");
  sigma = std::move(df.sigma);
  return true;
}

} // namespace kovira
