#include "fitbuilder.h"

#include "base/memlimit.h"
#include "blockmatrix.h"
#include "coupledbasis.h"
#include "levels.h"
#include "mblocks.h"
#include "symeigen.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <utility>

namespace kovira {

namespace {

Coupling unit(int k)
{
  Coupling c{};
  c[static_cast<std::size_t>(k)] = 1;
  return c;
}

int blockCount(const SpinCluster& c)
{
  return twoSTotal(c) / 2 + 1; // blocks K = 0 .. with M >= 0
}

void checkSize(const SpinFile& f)
{
  const std::string big = sizeRefusal(f.cluster);
  if (!big.empty())
    throw SpinFileError(big);
}

double snap(double x)
{
  const double e = std::round(8 * x) / 8;
  return std::fabs(x - e) <= 1e-9 ? e : x;
}

// Largest M block the builder diagonalises with eigenvectors.
constexpr double MaxBuildBlock = 3000;

// Weights of the generic combination whose eigenvectors diagonalise every
// commuting J part (irrational, so that no accident makes two distinct
// coefficient sets degenerate).
constexpr double Weight[5] = { 0,
                               1,
                               0.7320508075688772,
                               0.4142135623730951,
                               0.2360679774997897 };

// One multiplet of the cluster, its part energies h[k] = <v|H_k|v>.
struct PartEnergies
{
  int twoS = 0;
  std::array<double, 5> h{};
};

// States sorted by spin, then coefficients; those of one spin whose
// coefficients agree within tol become one, their counts added.
std::vector<LinearState> sortAndMerge(std::vector<LinearState> states,
                                      int nJ,
                                      double tol)
{
  std::sort(states.begin(),
            states.end(),
            [](const LinearState& x, const LinearState& y) {
              return x.twoS != y.twoS ? x.twoS < y.twoS : x.coef < y.coef;
            });
  std::vector<LinearState> merged;
  for (const LinearState& s : states) {
    bool same = !merged.empty() && merged.back().twoS == s.twoS;
    for (int k = 1; same && k <= nJ; ++k)
      same = std::fabs(merged.back().coef[static_cast<std::size_t>(k)] -
                       s.coef[static_cast<std::size_t>(k)]) <= tol;
    if (same)
      merged.back().count += s.count;
    else
      merged.push_back(s);
  }
  return merged;
}

// The states of the multiplets, coefficients in the file's convention,
// snapped and merged (same spin, same coefficients within 1e-9 of the
// spectrum's scale), ordered by spin then coefficients.
std::vector<LinearState> mergeStates(const SpinFile& f,
                                     const std::vector<PartEnergies>& all,
                                     double scale)
{
  const double tol = 1e-9 * std::max(scale, 1.0);
  std::vector<LinearState> states;
  for (const PartEnergies& v : all) {
    LinearState s;
    s.twoS = v.twoS;
    s.count = 1;
    for (int k = 1; k <= f.nJ; ++k)
      s.coef[static_cast<std::size_t>(k)] =
        snap(conventionFactor(f.convention) * v.h[static_cast<std::size_t>(k)]);
    states.push_back(s);
  }
  return sortAndMerge(std::move(states), f.nJ, tol);
}

// The clusters ClusterSolver solves in the total-S basis are built there
// too: its blocks hold each multiplet once and are far smaller than the M
// blocks (10 x S=1: 2 025 against 8 953 states), so the build takes
// seconds rather than the hour the M blocks' eigenvectors would.
std::vector<LinearState> coupledStates(const SpinFile& f,
                                       const CoupledBasis& basis)
{
  std::vector<PartEnergies> all;
  double scale = 0;
  for (int b = 0; b < basis.blockCount(); ++b) {
    const int n = basis.blockSize(b);
    const auto nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    PartEnergies v;
    v.twoS = basis.blockTwoS(b);
    if (f.nJ == 0) {
      all.insert(all.end(), static_cast<std::size_t>(n), v);
      continue;
    }
    std::vector<double> comb(nn, 0.0), w(static_cast<std::size_t>(n));
    for (int k = 1; k <= f.nJ; ++k) {
      const std::vector<double>& m = basis.labelMatrix(b, k);
      for (std::size_t i = 0; i < m.size(); ++i)
        comb[i] += Weight[k] * m[i];
    }
    // One J: its part is the combination, the eigenvalues are enough.
    const bool vectors = f.nJ > 1;
    if (lapackEigen(n, comb.data(), 'U', vectors, w.data()) != 0)
      throw SpinFileError("the eigenvalue routine failed on a spin block");
    for (int i = 0; i < n; ++i) {
      scale = std::max(scale, std::fabs(w[static_cast<std::size_t>(i)]));
      if (!vectors) {
        v.h[1] = w[static_cast<std::size_t>(i)];
        all.push_back(v);
        continue;
      }
      const double* x =
        comb.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(n);
      for (int k = 1; k <= f.nJ; ++k) {
        const std::vector<double>& m = basis.labelMatrix(b, k);
        double e = 0;
        if (!m.empty())
          for (int c = 0; c < n; ++c) {
            double mx = 0;
            const double* col = m.data() + static_cast<std::size_t>(c) *
                                             static_cast<std::size_t>(n);
            for (int r = 0; r < n; ++r)
              mx += col[r] * x[r];
            e += x[c] * mx; // m symmetric: column c is row c
          }
        v.h[static_cast<std::size_t>(k)] = e;
      }
      all.push_back(v);
    }
  }
  return mergeStates(f, all, scale);
}

std::string number(double x)
{
  if (x == 0)
    return "0"; // no "-0"
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", x);
  return buf;
}

} // namespace

bool jPartsCommute(const SpinFile& f)
{
  checkSize(f);
  if (coupledFits(f.cluster))
    return CoupledBasis(f.cluster).labelsCommute();
  for (int K = 0; K < blockCount(f.cluster); ++K) {
    std::vector<Eigen::MatrixXd> H;
    for (int k = 1; k <= f.nJ; ++k)
      H.push_back(blockHamiltonian(f.cluster, unit(k), K, true));
    for (std::size_t a = 0; a < H.size(); ++a)
      for (std::size_t b = a + 1; b < H.size(); ++b) {
        const Eigen::MatrixXd C = H[a] * H[b] - H[b] * H[a];
        const double scale = 1 + H[a].cwiseAbs().maxCoeff() *
                                   H[b].cwiseAbs().maxCoeff() *
                                   static_cast<double>(H[a].rows());
        if (C.size() > 0 && C.cwiseAbs().maxCoeff() > 1e-10 * scale)
          return false;
      }
  }
  return true;
}

std::vector<LinearState> linearStates(const SpinFile& f)
{
  checkSize(f);
  std::unique_ptr<CoupledBasis> coupled;
  const double basisBytes = CoupledBasis::estimate(f.cluster).bytes;
  if (coupledFits(f.cluster))
    coupled =
      guardMemory("the total-spin basis of the cluster", basisBytes, [&] {
        return std::make_unique<CoupledBasis>(f.cluster);
      });
  if (coupled ? !coupled->labelsCommute() : !jPartsCommute(f))
    throw SpinFileError(
      "the J parts of the Hamiltonian do not commute, so the energies are "
      "not linear in the J's: load the .spin file as the model itself");
  if (coupled)
    return guardMemory("the build's spin blocks", basisBytes, [&] {
      return coupledStates(f, *coupled);
    });
  // The M blocks with eigenvectors (Eigen, one thread): minutes from a few
  // thousand states on, so larger blocks are refused with the numbers.
  const std::vector<double> sizes = mBlockSizes(f.cluster);
  const double largest = *std::max_element(sizes.begin(), sizes.end());
  if (largest > MaxBuildBlock)
    throw SpinFileError(
      "the cluster is too large to build: its largest block of equal M has " +
      number(largest) + " states (at most " + number(MaxBuildBlock) +
      " for a build), and its total-spin blocks are beyond what they hold");
  checkMemory("the spin blocks of the build",
              8 * largest * largest * (f.nJ + 3));
  // With the parts commuting, one eigenbasis of a generic combination
  // diagonalises every part: its vectors give each part's eigenvalue as
  // <v|H_k|v>. Degenerate vectors of the combination share coefficients
  // (unless by accident of these irrational weights).
  const double* weight = Weight;
  const SpinCluster& c = f.cluster;
  const int T = twoSTotal(c);
  struct Vec
  {
    double e; // energy of the combination
    std::array<double, 5> h;
  };
  std::vector<std::vector<Vec>> blocks(static_cast<std::size_t>(blockCount(c)));
  double scale = 0;
  for (int K = 0; K < blockCount(c); ++K) {
    std::vector<Eigen::MatrixXd> H;
    Eigen::MatrixXd comb;
    for (int k = 1; k <= f.nJ; ++k) {
      H.push_back(blockHamiltonian(c, unit(k), K, true));
      if (k == 1)
        comb = weight[k] * H.back();
      else
        comb += weight[k] * H.back();
    }
    std::vector<Vec>& out = blocks[static_cast<std::size_t>(K)];
    if (f.nJ == 0) {
      const auto d = static_cast<std::size_t>(
        blockHamiltonian(c, Coupling{}, K, false).rows());
      out.assign(d, Vec{ 0, {} });
      continue;
    }
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(comb);
    for (Eigen::Index i = 0; i < es.eigenvalues().size(); ++i) {
      Vec v{ es.eigenvalues()[i], {} };
      const Eigen::VectorXd x = es.eigenvectors().col(i);
      for (int k = 1; k <= f.nJ; ++k)
        v.h[static_cast<std::size_t>(k)] =
          x.dot(H[static_cast<std::size_t>(k - 1)] * x);
      scale = std::max(scale, std::fabs(v.e));
      out.push_back(v);
    }
  }
  const double tol = 1e-9 * std::max(scale, 1.0);

  std::vector<LinearState> states;
  for (int K = 0; K < blockCount(c); ++K) {
    const std::vector<Vec>& a = blocks[static_cast<std::size_t>(K)];
    static const std::vector<Vec> none;
    const std::vector<Vec>& b =
      K > 0 ? blocks[static_cast<std::size_t>(K - 1)] : none;
    std::size_t j = 0;
    for (const Vec& v : a) {
      while (j < b.size() && b[j].e < v.e - tol)
        ++j;
      if (j < b.size() && std::fabs(v.e - b[j].e) <= tol) {
        ++j;
        continue;
      }
      LinearState s;
      s.twoS = T - 2 * K;
      s.count = 1;
      for (int k = 1; k <= f.nJ; ++k)
        s.coef[static_cast<std::size_t>(k)] = snap(
          conventionFactor(f.convention) * v.h[static_cast<std::size_t>(k)]);
      states.push_back(s);
    }
  }
  return sortAndMerge(std::move(states), f.nJ, tol);
}

std::string buildFitText(const SpinFile& f, const std::string& spinName)
{
  // A ".fit" holds multiplets of total spin, which anisotropy mixes.
  if (f.anisotropic)
    throw SpinFileError("the cluster is anisotropic (g, D, E or euler on a "
                        "centre): load the \".spin\" file as the model");
  const std::vector<LinearState> states = linearStates(f);
  // Multiplicities are 16-bit in a ".fit": larger counts take several rows.
  std::size_t rows = 0;
  for (const LinearState& s : states)
    rows += static_cast<std::size_t>((s.count + 32766) / 32767);
  if (rows > MaxFitStates)
    throw SpinFileError("the cluster has " + std::to_string(rows) +
                        " distinct states, more than a .fit holds (" +
                        std::to_string(MaxFitStates) + ")");
  std::string name = spinName;
  for (char& ch : name)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
      ch = ' '; // one line of comment
  const char* eol = "\r\n";
  std::ostringstream o;
  o << (f.title.empty() ? "Spin cluster" : f.title) << eol;
  o << "PICT: " << f.picture << eol;
  o << "KIND: cluster" << eol;
  o << "HAM: " << hamiltonianText(f.convention) << eol;
  o << "NMON:" << f.cluster.centres.size() << eol;
  o << "SPIN:" << number(effectiveSpin(f.cluster)) << eol;
  o << "NJ:  " << f.nJ << eol;
  o << "NST: " << rows << eol;
  o << "S, multiplicity";
  for (int k = 1; k <= f.nJ; ++k)
    o << ", coefficient of J" << k;
  o << eol;
  for (const LinearState& s : states)
    for (int left = s.count; left > 0; left -= 32767) {
      o << number(0.5 * s.twoS) << " " << std::min(left, 32767);
      for (int k = 1; k <= f.nJ; ++k)
        o << " " << number(s.coef[static_cast<std::size_t>(k)]);
      o << eol;
    }
  o << "{COMMENT}" << eol;
  o << "Built from the spin file " << name << " (convention "
    << conventionName(f.convention) << ", " << clusterDimension(f.cluster)
    << " states): exact energies, linear in the J's" << eol;
  o << "{LABELS}" << eol;
  for (const std::string& l : bondLabels(f))
    o << l << eol;
  o << "{END}" << eol;
  return o.str();
}

} // namespace kovira
