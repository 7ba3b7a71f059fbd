// The exact linear solver of the Zeilberger candidates: Gauss–Jordan
// elimination over ℚ(n), computed fraction-free.
//
// The solution asked for is the one of Gauss–Jordan elimination with the
// pivot taken, column by column from the left, in the first row at or below
// the pivot position with a non-zero entry, and the unknowns of columns that
// never held a pivot set to 0. That solution depends only on the pivot
// columns (the columns not spanned by those to their left), so it is
// computed here without a field operation per entry: every row is
// multiplied by a common denominator of its entries into ℤ[n], Bareiss'
// fraction-free elimination (each update divided exactly by the previous
// pivot) finds the same pivot columns with the same pivot search, and
// back substitution gives D·x in ℤ[n] by exact divisions, D the last pivot;
// each unknown is then one element y/D brought to lowest terms. The values
// are exactly those of the elimination over ℚ(n), whose results are in
// lowest terms with a monic denominator, a unique form. Every division is
// exact by Sylvester's identity (the entries are minors of the cleared
// matrix); one that is not is a broken invariant.
#include <utility>

#include "base/panic.hpp"
#include "holonomic/zeilberger.hpp"

namespace veltrane {
namespace {

using SolveRow = std::vector<QFieldElem>;
using Solution = std::optional<std::vector<QFieldElem>>;
using ZnRow = std::vector<ZnPoly>;

// The row times a common denominator of its entries, as integer polynomials.
ZnRow solve_integer_row(const SolveRow& row, const QFieldElem& rhs) {
  RatUniPoly l = ratunipoly_one();
  auto fold = [&](const QFieldElem& e) {
    if (e.is_zero() || e.den.coeffs.size() < 2) return;
    const RatUniPoly g = qfield_ratpoly_gcd(l, e.den);
    l = ratunipoly_mul(l, g.coeffs.size() < 2 ? e.den : *qfield_ratpoly_exact_quo(e.den, g));
  };
  for (const QFieldElem& e : row) fold(e);
  fold(rhs);
  std::vector<RatUniPoly> scaled;
  scaled.reserve(row.size() + 1);
  BigInt m = 1;
  auto scale = [&](const QFieldElem& e) {
    if (e.is_zero()) {
      scaled.emplace_back();
      return;
    }
    scaled.push_back(ratunipoly_mul(e.num, ratunipoly_divrem(l, e.den).first));
    for (const BigRat& c : scaled.back().coeffs) mpz_lcm(m.get_mpz_t(), m.get_mpz_t(), c.get_den_mpz_t());
  };
  for (const QFieldElem& e : row) scale(e);
  scale(rhs);
  ZnRow out;
  out.reserve(scaled.size());
  for (const RatUniPoly& p : scaled) {
    ZnPoly z;
    z.reserve(p.coeffs.size());
    for (const BigRat& c : p.coeffs) {
      BigInt v;
      mpz_divexact(v.get_mpz_t(), m.get_mpz_t(), c.get_den_mpz_t());
      z.push_back(v * c.get_num());
    }
    out.push_back(zn_poly_trim(std::move(z)));
  }
  return out;
}

// a·b − c·d.
ZnPoly solve_cross(const ZnPoly& a, const ZnPoly& b, const ZnPoly& c, const ZnPoly& d) {
  return zn_poly_sub(zn_poly_mul(a, b), zn_poly_mul(c, d));
}

}  // namespace

Result<Solution, BudgetExceeded> qfield_linear_solve(std::vector<SolveRow> rows, std::vector<QFieldElem> rhs) {
  if (rows.empty()) return Solution(std::vector<QFieldElem>{});
  const std::size_t n_rows = rows.size();
  const std::size_t n_cols = rows[0].size();
  if (rhs.size() != n_rows) panic("qfield_linear_solve: one right-hand side per row");
  for (const SolveRow& row : rows) {
    if (row.size() != n_cols) panic("qfield_linear_solve: rows of different lengths");
  }
  // a[r] holds the n_cols entries, then the right-hand side.
  std::vector<ZnRow> a;
  a.reserve(n_rows);
  for (std::size_t r = 0; r < n_rows; ++r) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    a.push_back(solve_integer_row(rows[r], rhs[r]));
  }
  std::vector<std::size_t> pivots;
  ZnPoly previous{BigInt(1)};
  std::size_t p = 0;
  for (std::size_t j = 0; j < n_cols && p < n_rows; ++j) {
    if (std::optional<BudgetExceeded> stop = check_budget()) return err(*stop);
    std::size_t pivot = p;
    while (pivot < n_rows && a[pivot][j].empty()) ++pivot;
    if (pivot == n_rows) continue;
    std::swap(a[pivot], a[p]);
    const ZnPoly& pv = a[p][j];
    for (std::size_t r = p + 1; r < n_rows; ++r) {
      if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
      const ZnPoly f = a[r][j];
      for (std::size_t c = j + 1; c <= n_cols; ++c) {
        std::optional<ZnPoly> q = zn_poly_exact_div(solve_cross(pv, a[r][c], f, a[p][c]), previous);
        if (!q) panic("qfield_linear_solve: inexact fraction-free elimination step");
        a[r][c] = std::move(*q);
      }
      a[r][j].clear();
    }
    previous = pv;
    pivots.push_back(j);
    ++p;
  }
  // Rows below the last pivot have zero entries; a non-zero right-hand
  // side there makes the system inconsistent.
  for (std::size_t r = p; r < n_rows; ++r) {
    if (!a[r][n_cols].empty()) return Solution();
  }
  // y = D·x by exact back substitution over ℤ[n], D the last pivot.
  const ZnPoly d = previous;
  std::vector<ZnPoly> y(n_cols);
  for (std::size_t i = p; i-- > 0;) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    ZnPoly s = zn_poly_mul(d, a[i][n_cols]);
    for (std::size_t l = i + 1; l < p; ++l) s = zn_poly_sub(s, zn_poly_mul(a[i][pivots[l]], y[pivots[l]]));
    std::optional<ZnPoly> q = zn_poly_exact_div(s, a[i][pivots[i]]);
    if (!q) panic("qfield_linear_solve: inexact fraction-free back substitution");
    y[pivots[i]] = std::move(*q);
  }
  const QFieldElem den = qfield_elem_from_integer_coeffs(d);
  std::vector<QFieldElem> x(n_cols, qfield_elem_zero());
  for (std::size_t j : pivots) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    x[j] = *qfield_elem_div(qfield_elem_from_integer_coeffs(y[j]), den);
  }
  return Solution(std::move(x));
}

}  // namespace veltrane
