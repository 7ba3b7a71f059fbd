// solve_affine_exact, exact_ldl and unit_vectors over exact rationals.
//
// Entries grow during elimination, so zero entries are skipped rather than
// multiplied: a row is updated only where its entry in the pivot column is
// non-zero, and a Schur update only for pairs of non-zero multipliers. Every
// entry stays a reduced rational (no fraction-free variant).
#include "real/exact_linear.hpp"

#include <string>

#include "base/panic.hpp"

namespace veltrane {

std::optional<AffineSolution> solve_affine_exact(const RatMatrix& rows, const RatVector& rhs) {
  if (rows.empty()) return AffineSolution{};
  const std::size_t n = rows[0].size();
  const std::size_t m = std::min(rows.size(), rhs.size());
  // Augmented rows: the coefficients, then the right-hand side at index n.
  RatMatrix aug(m);
  for (std::size_t i = 0; i < m; ++i) {
    if (rows[i].size() != n) panic("solve_affine_exact: row " + std::to_string(i) + " has another length");
    aug[i] = rows[i];
    aug[i].push_back(rhs[i]);
  }
  std::size_t r = 0;
  std::vector<std::size_t> pivots;
  BigRat f;
  for (std::size_t c = 0; c < n && r < m; ++c) {
    std::size_t l = r;
    while (l < m && aug[l][c] == 0) ++l;
    if (l == m) continue;
    std::swap(aug[r], aug[l]);
    const BigRat p = aug[r][c];
    for (std::size_t k = c; k <= n; ++k) {
      if (aug[r][k] != 0) aug[r][k] /= p;
    }
    for (std::size_t i = 0; i < m; ++i) {
      if (i == r || aug[i][c] == 0) continue;
      f = aug[i][c];
      for (std::size_t k = c; k <= n; ++k) {
        if (aug[r][k] != 0) aug[i][k] -= f * aug[r][k];
      }
    }
    pivots.push_back(c);
    ++r;
  }
  for (std::size_t i = r; i < m; ++i) {
    if (aug[i][n] == 0) continue;
    bool all_zero = true;
    for (std::size_t k = 0; k < n && all_zero; ++k) all_zero = aug[i][k] == 0;
    if (all_zero) return std::nullopt;
  }
  AffineSolution out;
  out.particular.assign(n, BigRat(0));
  for (std::size_t i = 0; i < r; ++i) out.particular[pivots[i]] = aug[i][n];
  std::vector<bool> is_pivot(n, false);
  for (std::size_t c : pivots) is_pivot[c] = true;
  for (std::size_t j = 0; j < n; ++j) {
    if (is_pivot[j]) continue;
    RatVector v(n, BigRat(0));
    v[j] = 1;
    for (std::size_t i = 0; i < r; ++i) v[pivots[i]] = -aug[i][j];
    out.basis.push_back(std::move(v));
  }
  return out;
}

std::optional<std::vector<LdlTerm>> exact_ldl(const RatMatrix& a_in, std::size_t n) {
  if (a_in.size() < n) panic("exact_ldl: fewer rows than the size");
  RatMatrix a(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (a_in[i].size() < n) panic("exact_ldl: row " + std::to_string(i) + " is shorter than the size");
    a[i].assign(a_in[i].begin(), a_in[i].begin() + static_cast<std::ptrdiff_t>(n));
  }
  std::vector<bool> remaining(n, true);
  std::vector<LdlTerm> terms;
  BigRat dl;
  for (std::size_t step = 0; step < n; ++step) {
    std::size_t p = n;
    for (std::size_t i = 0; i < n; ++i) {
      if (!remaining[i]) continue;
      const int s = sgn(a[i][i]);
      if (s < 0) return std::nullopt;
      if (s > 0 && (p == n || a[i][i] > a[p][p])) p = i;
    }
    if (p == n) {
      // Every remaining diagonal is zero: PSD only if the block is zero.
      for (std::size_t i = 0; i < n; ++i) {
        if (!remaining[i]) continue;
        for (std::size_t j = 0; j < n; ++j) {
          if (remaining[j] && a[i][j] != 0) return std::nullopt;
        }
      }
      return terms;
    }
    LdlTerm t{a[p][p], RatVector(n, BigRat(0))};
    for (std::size_t q = 0; q < n; ++q) {
      if (remaining[q] && a[p][q] != 0) t.l[q] = a[p][q] / t.d;
    }
    remaining[p] = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!remaining[i] || t.l[i] == 0) continue;
      dl = t.d * t.l[i];
      for (std::size_t j = 0; j < n; ++j) {
        if (remaining[j] && t.l[j] != 0) a[i][j] -= dl * t.l[j];
      }
    }
    terms.push_back(std::move(t));
  }
  return terms;
}

std::vector<RatVector> unit_vectors(std::size_t n, std::size_t begin, std::size_t end) {
  std::vector<RatVector> out;
  for (std::size_t i = begin; i < end; ++i) {
    RatVector v(n, BigRat(0));
    if (i < n) v[i] = 1;
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace veltrane
