#pragma once
#include "model/clustertable.h"
#include "runstate.h"

namespace kovira {

// Merges states 1..states of the record's tables (nJ <= 4).
ClusterTable makeClusterTable(const RunState& rs, int states, int nJ);

// The table for the record's present model: the cached one while it is
// still current, otherwise a new one (kept in rs.clusterCache).
const ClusterTable& clusterTable(RunState& rs, int states, int nJ);

} // namespace kovira
