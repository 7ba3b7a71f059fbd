// A primitive element of a quadratic extension of a number field. The
// powers of γ = c·θ + η are multiplied out in K(η) by
// (a + bη)(c + eη) = (ac + α·be) + (ae + bc)η, their coordinates form the
// columns of a 2d × 2d rational system, and the coordinates of γ^(2d), of θ
// and of η are solved for against those columns.
#include "integrate/algebraic/alg_tower.hpp"

#include "flint/rational_matrix.hpp"
#include "integrate/algebraic/curve_list_helpers.hpp"
#include "poly/partial_fractions.hpp"

namespace veltrane {

namespace {

TowerElement alg_tower_mul(const TowerElement& x, const TowerElement& y, const QPoly& alpha, const QPoly& m) {
  const QPoly be = qpoly_rem(qpoly_mul(x.B, y.B), m);
  TowerElement out;
  out.A = qpoly_rem(qpoly_add(qpoly_mul(x.A, y.A), qpoly_mul(alpha, be)), m);
  out.B = qpoly_rem(qpoly_add(qpoly_mul(x.A, y.B), qpoly_mul(x.B, y.A)), m);
  return out;
}

}  // namespace

std::optional<std::vector<BigRat>> solve_square_system(const std::vector<std::vector<BigRat>>& columns,
                                                       const std::vector<BigRat>& rhs, std::size_t n) {
  if (columns.size() != n || rhs.size() != n) return std::nullopt;
  for (const std::vector<BigRat>& col : columns) {
    if (col.size() != n) return std::nullopt;
  }
  // The augmented rows (column entries i, then rhs i) in reduced echelon
  // form: independent columns leave the identity on the left and x in the
  // last column.
  std::vector<BigRat> entries;
  entries.reserve(n * (n + 1));
  for (std::vector<BigRat>& row : transposed_augmented_rows(columns, n, rhs, 0, n)) {
    for (BigRat& v : row) entries.push_back(std::move(v));
  }
  flint_rational_rref(entries, n, n + 1);
  std::vector<BigRat> x;
  x.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (entries[i * (n + 1) + i] != 1) return std::nullopt;
    x.push_back(entries[i * (n + 1) + n]);
  }
  return x;
}

std::optional<TowerPrimitive> alg_tower(const QPoly& m0, const QPoly& alpha0) {
  QPoly m = m0;
  qpoly_trim(m);
  const std::int64_t deg = qpoly_degree(m);
  if (deg < 2) return std::nullopt;
  const std::size_t d = static_cast<std::size_t>(deg);
  const std::size_t n = 2 * d;
  const QPoly alpha = qpoly_rem(alpha0, m);
  const TowerElement theta{QPoly{BigRat(0), BigRat(1)}, QPoly{}};
  const TowerElement eta{QPoly{}, qpoly_one()};
  for (long c = 0; c <= 8; ++c) {
    const TowerElement gamma{qpoly_rem(QPoly{BigRat(0), BigRat(c)}, m), qpoly_one()};
    std::vector<std::vector<BigRat>> columns;
    columns.reserve(n);
    TowerElement power{qpoly_one(), QPoly{}};
    for (std::size_t k = 0; k < n; ++k) {
      columns.push_back(tower_dense_coordinates(power, d));
      power = alg_tower_mul(power, gamma, alpha, m);
    }
    const std::optional<std::vector<BigRat>> x = solve_square_system(columns, tower_dense_coordinates(power, d), n);
    if (!x) continue;
    TowerPrimitive out;
    out.minimal.resize(n + 1);
    for (std::size_t i = 0; i < n; ++i) out.minimal[i] = -(*x)[i];
    out.minimal[n] = 1;
    std::optional<std::vector<BigRat>> th = solve_square_system(columns, tower_dense_coordinates(theta, d), n);
    if (!th) return std::nullopt;
    std::optional<std::vector<BigRat>> et = solve_square_system(columns, tower_dense_coordinates(eta, d), n);
    if (!et) return std::nullopt;
    out.theta = std::move(*th);
    out.eta = std::move(*et);
    qpoly_trim(out.minimal);
    qpoly_trim(out.theta);
    qpoly_trim(out.eta);
    return out;
  }
  return std::nullopt;
}

}  // namespace veltrane
