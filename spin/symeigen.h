#pragma once
#include <vector>

namespace kovira {

// Eigenvalues, ascending, of the real symmetric n x n matrix `a` (column
// major; only the upper triangle is read, and `a` is overwritten). LAPACK
// dsyevd, with the BLAS kept to one thread so that callers may run several
// of these at once and get the same bits every time. Throws
// std::runtime_error if LAPACK reports a failure or cannot be loaded.
std::vector<double> symmetricEigenvalues(int n, std::vector<double>& a);

// LAPACK dsyevd, eigenvalues only, on the `uplo` ('U' or 'L') triangle of
// the column-major n x n matrix `a` (overwritten); `w` (n values) receives
// them ascending. Returns LAPACK's info as LAPACKE_dsyevd gives it: 0 done,
// -5 for a NaN in that triangle, > 0 not converged. OpenBLAS is loaded on
// the first call (a program that never diagonalises never pays for its
// loading and its thread pool); throws std::runtime_error when it cannot
// be loaded.
int lapackEigenvalues(char uplo, int n, double* a, double* w);

} // namespace kovira
