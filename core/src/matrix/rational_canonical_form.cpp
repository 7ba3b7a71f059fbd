// The rational canonical (Frobenius) form (P, F) of a matrix of rational
// constants.
//
// The invariant factors f₁ | f₂ | … of λI − M come from its Smith form over
// ℚ[x]; F is block diagonal with their companion blocks. P holds one Krylov
// chain v, Mv, …, M^{d−1}v per factor f of degree d, and such a chain gives
// M·P = P·F on its block exactly when f(M)·v = 0. A start is accepted only
// when it satisfies that and its chain is independent of the columns taken
// so far, the factors taken in block order and, should that leave a factor
// without a start, again from the largest factor back. The search tries unit vectors and their pairwise sums from the
// block's offset on, then the remaining unit vectors, then within ker f(M)
// its basis vectors, their pairwise sums and the combinations Σ tⁱ·kᵢ
// (t = 2, 3, …): a start fails only on the roots of a non-zero polynomial
// in t of bounded degree, so the sequence reaches a valid one when any
// exists. Everything is exact; rank(P) = n and M·P = P·F are checked before
// the pair is returned.
#include "flint/rational_matrix.hpp"
#include "matrix/eigen.hpp"
#include "matrix/rational_grid.hpp"
#include "matrix/row_reduction.hpp"
#include "matrix/smith_poly.hpp"

namespace veltrane {
namespace {

using RcfVec = std::vector<BigRat>;
using RcfGrid = std::vector<RcfVec>;  // rows

RcfVec rcf_apply(const RcfGrid& m, const RcfVec& v) {
  RcfVec out(m.size(), BigRat(0));
  for (std::size_t i = 0; i < m.size(); ++i) {
    for (std::size_t j = 0; j < v.size(); ++j) {
      if (v[j] != 0) out[i] += m[i][j] * v[j];
    }
  }
  return out;
}

// f(M)·v by Horner's rule on the vector.
RcfVec rcf_poly_apply(const RatUniPoly& f, const RcfGrid& m, const RcfVec& v) {
  RcfVec acc(v.size(), BigRat(0));
  for (std::size_t k = f.coeffs.size(); k-- > 0;) {
    acc = rcf_apply(m, acc);
    for (std::size_t i = 0; i < v.size(); ++i) acc[i] += f.coeffs[k] * v[i];
  }
  return acc;
}

bool rcf_is_zero(const RcfVec& v) {
  for (const BigRat& x : v) {
    if (x != 0) return false;
  }
  return true;
}

std::size_t rcf_rank(const std::vector<RcfVec>& columns, std::size_t n) {
  if (columns.empty()) return 0;
  std::vector<BigRat> flat;
  flat.reserve(n * columns.size());
  for (std::size_t i = 0; i < n; ++i) {
    for (const RcfVec& c : columns) flat.push_back(c[i]);
  }
  return flint_rational_rank(flat, n, columns.size());
}

// A basis of {v : A·v = 0} over ℚ.
Result<std::vector<RcfVec>, BudgetExceeded> rcf_kernel(RcfGrid a, std::size_t n) {
  Result<std::vector<std::size_t>, BudgetExceeded> pivots = rational_grid_rref(a, n);
  if (!pivots.ok()) return err(pivots.error());
  std::vector<bool> is_pivot(n, false);
  for (std::size_t p : pivots.value()) is_pivot[p] = true;
  std::vector<RcfVec> basis;
  for (std::size_t f = 0; f < n; ++f) {
    if (is_pivot[f]) continue;
    RcfVec v(n, BigRat(0));
    v[f] = 1;
    for (std::size_t k = 0; k < pivots.value().size(); ++k) v[pivots.value()[k]] = -a[k][f];
    basis.push_back(std::move(v));
  }
  return basis;
}

RcfGrid rcf_poly_matrix(const RatUniPoly& f, const RcfGrid& m) {
  const std::size_t n = m.size();
  RcfGrid out(n, RcfVec(n, BigRat(0)));
  for (std::size_t j = 0; j < n; ++j) {
    RcfVec e(n, BigRat(0));
    e[j] = 1;
    const RcfVec col = rcf_poly_apply(f, m, e);
    for (std::size_t i = 0; i < n; ++i) out[i][j] = col[i];
  }
  return out;
}

RcfVec rcf_unit(std::size_t n, std::size_t i) {
  RcfVec v(n, BigRat(0));
  v[i] = 1;
  return v;
}

RcfVec rcf_sum(const RcfVec& a, const RcfVec& b) {
  RcfVec out = a;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] += b[i];
  return out;
}

// The candidate starts for a block at offset o, in search order.
class RcfCandidates {
 public:
  RcfCandidates(std::size_t n, std::size_t o, std::vector<RcfVec> kernel, std::size_t degree)
      : n_(n), o_(o), kernel_(std::move(kernel)), last_t_(kernel_.size() * degree + 2) {}

  // The next candidate, or none when the sequence is exhausted.
  std::optional<RcfVec> next() {
    while (true) {
      switch (phase_) {
        case 0:  // e_o … e_{n−1}
          if (i_ < n_) return rcf_unit(n_, i_++);
          advance(1, o_);
          break;
        case 1:  // e_a + e_b, o ≤ a < b
          if (a_ < n_) {
            if (b_ >= n_) {
              ++a_;
              b_ = a_ + 1;
              break;
            }
            return rcf_sum(rcf_unit(n_, a_), rcf_unit(n_, b_++));
          }
          advance(2, 0);
          break;
        case 2:  // e_0 … e_{o−1}
          if (i_ < o_) return rcf_unit(n_, i_++);
          advance(3, 0);
          break;
        case 3:  // the kernel basis
          if (i_ < kernel_.size()) return kernel_[i_++];
          advance(4, 0);
          break;
        case 4:  // pairwise sums of the kernel basis
          if (a_ < kernel_.size()) {
            if (b_ >= kernel_.size()) {
              ++a_;
              b_ = a_ + 1;
              break;
            }
            return rcf_sum(kernel_[a_], kernel_[b_++]);
          }
          advance(5, 2);
          break;
        case 5:  // Σ tⁱ·kᵢ
          if (kernel_.empty() || i_ > last_t_) return std::nullopt;
          return combination(i_++);
        default: return std::nullopt;
      }
    }
  }

 private:
  void advance(int phase, std::size_t start) {
    phase_ = phase;
    i_ = start;
    a_ = start;
    b_ = start + 1;
  }
  RcfVec combination(std::size_t t) const {
    RcfVec v(n_, BigRat(0));
    BigRat w = 1;
    for (const RcfVec& k : kernel_) {
      for (std::size_t r = 0; r < n_; ++r) v[r] += w * k[r];
      w *= static_cast<unsigned long>(t);
    }
    return v;
  }

  std::size_t n_, o_;
  std::vector<RcfVec> kernel_;
  std::size_t last_t_;
  int phase_ = 0;
  std::size_t i_ = o_, a_ = o_, b_ = o_ + 1;
};

// The companion block of a monic f: 1 on the subdiagonal, −cᵢ in the last
// column.
Matrix rcf_companion(const RatUniPoly& f, ExprPool& pool) {
  const std::size_t d = static_cast<std::size_t>(f.degree());
  Matrix c{std::vector<ExprId>(d * d, pool.integer(0)), d, d};
  const ExprId minus_one = pool.integer(-1);
  for (std::size_t k = 1; k < d; ++k) c.entries[k * d + k - 1] = pool.integer(1);
  for (std::size_t i = 0; i < d; ++i) {
    const BigRat ci = i < f.coeffs.size() ? f.coeffs[i] : BigRat(0);
    const ExprId node = ci == 0 ? pool.integer(0) : exact_rational_entry(pool, ci);
    c.entries[i * d + d - 1] = matrix_simplified(pool.mul({minus_one, node}), pool);
  }
  return c;
}

// The Krylov chains of the factors, one after the other in block order, or
// (largest_first) filled from the last factor back, which succeeds where a
// chain of a small factor taken first leaves no room for a large one (an
// eigenvector inside the image of M − λI). None when a factor finds no
// valid start.
Result<std::optional<std::vector<RcfVec>>, LinearAlgebraError> rcf_chains(const std::vector<RatUniPoly>& factors,
                                                                          const RcfGrid& grid, std::size_t n,
                                                                          bool largest_first) {
  std::vector<std::vector<RcfVec>> chains(factors.size());
  std::vector<RcfVec> taken;
  std::size_t offset = 0;
  for (std::size_t step = 0; step < factors.size(); ++step) {
    const std::size_t index = largest_first ? factors.size() - 1 - step : step;
    const RatUniPoly& f = factors[index];
    const std::size_t d = static_cast<std::size_t>(f.degree());
    Result<std::vector<RcfVec>, BudgetExceeded> kernel = rcf_kernel(rcf_poly_matrix(f, grid), n);
    if (!kernel.ok()) return err(LinearAlgebraError::budget_stop(kernel.error()));
    RcfCandidates candidates(n, offset, std::move(kernel).value(), d);
    bool found = false;
    while (std::optional<RcfVec> v = candidates.next()) {
      if (auto stop = matrix_work_stop()) return err(LinearAlgebraError::budget_stop(*stop));
      if (rcf_is_zero(*v) || !rcf_is_zero(rcf_poly_apply(f, grid, *v))) continue;
      std::vector<RcfVec> chain;
      std::vector<RcfVec> all = taken;
      RcfVec u = *v;
      for (std::size_t k = 0; k < d; ++k) {
        if (k > 0) u = rcf_apply(grid, u);
        chain.push_back(u);
        all.push_back(u);
      }
      if (rcf_rank(all, n) != all.size()) continue;
      taken = std::move(all);
      chains[index] = std::move(chain);
      found = true;
      break;
    }
    if (!found) return std::optional<std::vector<RcfVec>>{};
    offset += d;
  }
  std::vector<RcfVec> columns;
  for (std::vector<RcfVec>& c : chains) {
    for (RcfVec& v : c) columns.push_back(std::move(v));
  }
  return std::optional<std::vector<RcfVec>>(std::move(columns));
}

}  // namespace

Result<Similarity, LinearAlgebraError> rational_canonical_form(const Matrix& m, ExprPool& pool) {
  using LK = LinearAlgebraError::Kind;
  if (m.rows != m.cols) return err(LinearAlgebraError{LK::SquareRequired});
  const std::size_t n = m.rows;
  RcfGrid grid(n, RcfVec(n));
  PolyRows rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      Result<RatUniPoly, LinearAlgebraError> r = entry_rational_constant(pool, m.at(i, j));
      if (!r.ok()) return err(r.error());
      const RatUniPoly& c = r.value();
      grid[i][j] = c.is_zero() ? BigRat(0) : c.coeffs.front();
      rows[i].push_back(i == j ? ratunipoly_sub(ratunipoly_x(), c) : ratunipoly_scale(c, BigRat(-1)));
    }
  }
  Result<PolyMatrix, PolyShapeError> pm = PolyMatrix::from_rows(std::move(rows));
  if (!pm.ok()) return err(LinearAlgebraError::unsupported_field(std::nullopt));
  Result<SmithForm, BudgetExceeded> smith = smith_invariant_factors(pm.value());
  if (!smith.ok()) return err(LinearAlgebraError::budget_stop(smith.error()));
  std::vector<RatUniPoly> factors;
  for (std::size_t k = 0; k < n; ++k) {
    const RatUniPoly& d = smith.value().s.at(k, k);
    if (d.degree() >= 1) factors.push_back(d);
  }
  if (factors.empty()) return err(LinearAlgebraError::unsupported_field(std::nullopt));
  std::vector<Matrix> blocks;
  for (const RatUniPoly& f : factors) blocks.push_back(rcf_companion(f, pool));
  Matrix f_form = Matrix::block_diagonal(blocks, pool);

  Result<std::optional<std::vector<RcfVec>>, LinearAlgebraError> found = rcf_chains(factors, grid, n, false);
  if (found.ok() && !found.value()) found = rcf_chains(factors, grid, n, true);
  if (!found.ok()) return err(found.error());
  if (!found.value()) return err(LinearAlgebraError{LK::NullspaceFailed});
  const std::vector<RcfVec> columns = std::move(*found.value());
  if (columns.size() != n || rcf_rank(columns, n) != n) return err(LinearAlgebraError{LK::NullspaceFailed});
  // M·P = P·F, exactly.
  std::optional<RationalGrid> f_exact = rational_grid(f_form, pool);
  if (!f_exact) return err(LinearAlgebraError{LK::NullspaceFailed});
  for (std::size_t j = 0; j < n; ++j) {
    const RcfVec lhs = rcf_apply(grid, columns[j]);
    RcfVec rhs(n, BigRat(0));
    for (std::size_t k = 0; k < n; ++k) {
      const BigRat& fk = (*f_exact)[k][j];
      if (fk == 0) continue;
      for (std::size_t i = 0; i < n; ++i) rhs[i] += columns[k][i] * fk;
    }
    if (lhs != rhs) return err(LinearAlgebraError{LK::NullspaceFailed});
  }
  Matrix p{std::vector<ExprId>(n * n, pool.integer(0)), n, n};
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) p.entries[i * n + j] = rational_to_expr(pool, columns[j][i]);
  }
  return Similarity{std::move(p), std::move(f_form)};
}

}  // namespace veltrane
