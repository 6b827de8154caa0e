#pragma once
#include "base/threadbudget.h"
#include "runstate.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kovira {

// The cluster states merged by their energy coefficients: states with the
// same coefficient of every J in use have the same energy at any J, so
// their Boltzmann weights add up exactly. Per group g:
//   A[g] = sum of S(S+1)(2S+1)m,  B[g] = sum of (2S+1)m  (in double),
// so that num = sum_g A[g] e^(-E_g/T) and den = sum_g B[g] e^(-E_g/T)
// are the state sums of the cluster formula rearranged.
struct ClusterTable
{
  std::uint32_t generation = 0; // RunState::modelGeneration it was made for
  int states = 0;               // states 1..states of the tables
  int nJ = 0;
  std::size_t groups = 0; // distinct coefficient vectors
  std::size_t padded = 0; // groups rounded up for the vector kernels
  std::array<std::vector<double>, MaxJ + 1> coef; // coef[k][g], k = 1..nJ
  std::vector<double> A, B;
};

// Merges states 1..states of the record's tables (nJ <= 4). Groups keep
// the order of their first state.
ClusterTable makeClusterTable(const RunState& rs, int states, int nJ);

// The table for the record's present model: the cached one while it is
// still current, otherwise a new one (kept in rs.clusterCache).
const ClusterTable& clusterTable(RunState& rs, int states, int nJ);

// The reduced value v = num/den of the cluster at each temperature T[t]
// (T != 0, finite) for the present Jval. Energies are computed once for
// the batch; each temperature is summed by one thread in one fixed order,
// so v[t] does not depend on the batch or the thread count. den[t] is
// returned too: 0 where every weight underflowed or the table is empty.
// A large batch is spread over the budget's threads.
void clusterSums(const ClusterTable& table,
                 const RunState& rs,
                 const double* T,
                 std::size_t nt,
                 double* num,
                 double* den,
                 const ThreadBudget& budget = {});

} // namespace kovira
