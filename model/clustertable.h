#pragma once
#include "limits.h"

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
  // A and B times the coefficient of J_k, for the J derivatives.
  std::array<std::vector<double>, MaxJ + 1> AC, BC;
};

// A model file's state tables, indexed 1..states: energy coefficient of J_k
// in E[i][k], total spin S[i], multiplicity deg[i].
struct ClusterStates
{
  const std::array<float, 6>* E = nullptr;
  const float* S = nullptr;
  const std::int16_t* deg = nullptr;
};

// Merges states 1..states (nJ <= 4). Groups keep the order of their first
// state.
ClusterTable mergeClusterStates(const ClusterStates& st, int states, int nJ);

} // namespace kovira
