#include "clustercache.h"

namespace kovira {

ClusterTable makeClusterTable(const RunState& rs, int states, int nJ)
{
  return mergeClusterStates(
    { rs.stE.data(), rs.stS.data(), rs.stdeg.data() }, states, nJ);
}

const ClusterTable& clusterTable(RunState& rs, int states, int nJ)
{
  const auto& c = rs.clusterCache;
  if (!c || c->generation != rs.modelGeneration || c->states != states ||
      c->nJ != nJ) {
    auto fresh =
      std::make_shared<ClusterTable>(makeClusterTable(rs, states, nJ));
    fresh->generation = rs.modelGeneration;
    rs.clusterCache = std::move(fresh);
  }
  return *rs.clusterCache;
}

} // namespace kovira
