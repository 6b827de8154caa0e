#include "spinload.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "base/freeformat.h"
#include "model/modelkind.h"
#include "spin/cyclic.h"
#include "spin/levels.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

namespace kovira {

namespace {

std::string halfText(int twoS)
{
  return twoS % 2 == 0 ? std::to_string(twoS / 2) : std::to_string(twoS) + "/2";
}

} // namespace

std::string spinListText(const SpinCluster& c)
{
  std::map<int, int> count; // by spin, largest first below
  std::vector<int> order;
  for (const SpinCentre& s : c.centres) {
    if (!count.count(s.twoS))
      order.push_back(s.twoS);
    ++count[s.twoS];
  }
  if (order.size() == 1)
    return halfText(order.front());
  std::string t;
  for (int twoS : order) {
    if (!t.empty())
      t += ", ";
    t += halfText(twoS) + " x" + std::to_string(count[twoS]);
  }
  return t;
}

ModelFile spinModelFile(const SpinFile& f)
{
  const SpinCluster& c = f.cluster;
  ModelFile m;
  m.title = f.title;
  m.picture = f.picture;
  m.keyword = "spin";
  m.fitkind = kindCode(ModelKind::Spin);
  m.kindRemark = "spin, " + std::to_string(kindCode(ModelKind::Spin));
  m.hamiltonian = hamiltonianText(f.convention);
  m.nmono = static_cast<std::int16_t>(c.centres.size());
  m.line5 = "NMON:" + std::to_string(c.centres.size());
  m.spinText = spinListText(c);
  // The impurity term counts sum S_i(S_i+1) = nmono S(S+1).
  m.spin = static_cast<float>(effectiveSpin(c));
  m.nJ = static_cast<std::int16_t>(f.nJ);
  m.labels = bondLabels(f);
  std::ostringstream remark;
  remark << (f.title.empty() ? "spin cluster" : f.title) << ": "
         << c.centres.size() << " centres, " << clusterDimension(c)
         << " states, convention " << conventionName(f.convention);
  // Said only where the solver is not the plain exact one.
  if (usesLanczos(f))
    remark << "; finite-temperature Lanczos, R = " << f.lanczos.R
           << ", K = " << f.lanczos.K << ", seed " << f.lanczos.seed;
  else if (takesCyclicBlocks(c))
    remark << "; exact by M and k blocks (" << cyclicText(c) << ")";
  m.comment = remark.str();
  return m;
}

bool isSpinFileName(const std::string& path)
{
  if (path.size() < 5)
    return false;
  std::string ext = path.substr(path.size() - 5);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) {
    return static_cast<char>(std::tolower(ch));
  });
  return ext == ".spin";
}

SpinFile readSpinPath(const std::string& path)
{
  std::string text, reason;
  if (!readWholeFile(path, MaxSpinFileBytes, text, reason))
    throw Failure("cannot read the spin file " + path + ": " + reason);
  return readSpinText(text, path);
}

SpinFile readSpinText(const std::string& text, const std::string& path)
{
  std::istringstream in(text);
  try {
    return readSpinFile(in);
  } catch (const SpinFileError& e) {
    throw Failure("cannot load the spin file " + path + ": " + e.what());
  }
}

} // namespace kovira
