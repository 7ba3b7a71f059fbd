// The nullspace of a matrix of expressions: a 2×2 closed form, Gauss–Jordan
// elimination over ℚ or ℚ(i) when every entry is exact, and symbolic
// elimination with zero tests otherwise (the reductions over ℚ and over
// expressions are those of rref, row_reduction.hpp). The exact routes need no
// simplification and no zero test; expressions are made only for the basis.
// Every elimination step polls the budget and the cancellation flag.
#include "matrix/nullspace.hpp"

#include "base/panic.hpp"
#include "matrix/rational_grid.hpp"
#include "matrix/row_reduction.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {
namespace {

// A Gaussian rational re + im·i.
struct GaussQ {
  BigRat re;
  BigRat im;
};

// The constants of a basis over ℚ (reduced by rational_grid_rref).
struct RationalBasis {
  using T = BigRat;
  static T zero() { return BigRat(0); }
  static T one() { return BigRat(1); }
  static T neg(const T& a) { return -a; }
};

// The field operations of the elimination over ℚ(i).
struct GaussianField {
  using T = GaussQ;
  static bool is_zero(const T& a) { return a.re == 0 && a.im == 0; }
  // The inverse is the conjugate over the squared norm: 3 + 4i has n = 25 and gives 3/25 −
  // (4/25)i. The argument must be non-zero, or n is 0 and the division fails; the elimination
  // passes only pivots that is_zero has rejected.
  static T inv(const T& a) {
    const BigRat n = a.re * a.re + a.im * a.im;
    return {a.re / n, -a.im / n};
  }
  static T mul(const T& a, const T& b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
  static T sub(const T& a, const T& b) { return {a.re - b.re, a.im - b.im}; }
  static T zero() { return {BigRat(0), BigRat(0)}; }
  static T one() { return {BigRat(1), BigRat(0)}; }
  static T neg(const T& a) { return {-a.re, -a.im}; }
};

// Gauss–Jordan in place; the pivot column of each pivot row. Pivot: the
// first non-zero entry from the current row down; every update runs over
// all columns.
template <class F>
Result<std::vector<std::size_t>, BudgetExceeded> nullspace_reduce(std::vector<std::vector<typename F::T>>& g,
                                                                  std::size_t cols) {
  // Before each column, rows 0 to r − 1 hold the finished pivot rows, and pivots[k] is the column
  // of row k. The basis code relies on that pairing to match reduced rows with variables.
  std::vector<std::size_t> pivots;
  std::size_t r = 0;
  for (std::size_t j = 0; j < cols && r < g.size(); ++j) {
    if (auto stop = matrix_work_stop()) return err(*stop);
    std::size_t k = r;
    while (k < g.size() && F::is_zero(g[k][j])) ++k;
    // No pivot is left in this column, so it becomes a free column, and r stays put for the next
    // one.
    if (k == g.size()) continue;
    if (k != r) std::swap(g[k], g[r]);
    // The inverse is taken as a value before the row is scaled, because scaling overwrites g[r][j]
    // with 1.
    const typename F::T inv = F::inv(g[r][j]);
    for (typename F::T& x : g[r]) x = F::mul(inv, x);
    for (std::size_t i = 0; i < g.size(); ++i) {
      if (i == r || F::is_zero(g[i][j])) continue;
      // The multiplier must be a copy: the loop below sets g[i][j] to 0 when it reaches column j,
      // and later columns still need the old value. Rows above the pivot are cleared too, which
      // lets the basis be read off without back substitution.
      const typename F::T f = g[i][j];
      for (std::size_t c = 0; c < cols; ++c) g[i][c] = F::sub(g[i][c], F::mul(f, g[r][c]));
    }
    pivots.push_back(j);
    ++r;
  }
  return pivots;
}

// The free columns of a reduction, in increasing order.
std::vector<std::size_t> nullspace_free_columns(const std::vector<std::size_t>& pivots, std::size_t cols) {
  std::vector<bool> is_pivot(cols, false);
  for (std::size_t p : pivots) is_pivot[p] = true;
  std::vector<std::size_t> free;
  for (std::size_t c = 0; c < cols; ++c) {
    if (!is_pivot[c]) free.push_back(c);
  }
  return free;
}

// One basis vector per free column f: 1 at f, −R[k][f] at pivot column k.
template <class F>
std::vector<std::vector<typename F::T>> nullspace_exact_basis(const std::vector<std::vector<typename F::T>>& g,
                                                              const std::vector<std::size_t>& pivots,
                                                              std::size_t cols) {
  std::vector<std::vector<typename F::T>> basis;
  for (std::size_t f : nullspace_free_columns(pivots, cols)) {
    std::vector<typename F::T> v(cols, F::zero());
    v[f] = F::one();
    // With rows (1, 2, 0) and (0, 0, 1), the pivots are columns 0 and 2 and column 1 is free, so v
    // = (−2, 1, 0). Entries in other free columns keep the zero they start with.
    for (std::size_t k = 0; k < pivots.size(); ++k) v[pivots[k]] = F::neg(g[k][f]);
    basis.push_back(std::move(v));
  }
  return basis;
}

Matrix nullspace_column(std::vector<std::vector<ExprId>> rows, const char* what) {
  Result<Matrix, MatrixError> m = Matrix::from_rows(std::move(rows));
  // The callers build rows of exactly one entry, so a failure here is treated as a broken internal
  // assumption and not as an error to return.
  if (!m.ok()) panic(what);
  return std::move(m).value();
}

// False means only that e is not a non-zero Integer or Rational node; it does not show that e is
// zero.
bool nullspace_is_numeric_non_zero(const ExprPool& pool, ExprId e) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value != 0;
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value != 0;
  return false;
}

// The 2×2 closed form; none hands over to the general routes.
std::optional<std::vector<Matrix>> nullspace_two_by_two(const Matrix& m, ExprPool& pool, bool check_singular) {
  const ExprId a = matrix_simplified(m.at(0, 0), pool);
  const ExprId b = matrix_simplified(m.at(0, 1), pool);
  const ExprId c = matrix_simplified(m.at(1, 0), pool);
  const ExprId d = matrix_simplified(m.at(1, 1), pool);
  const ExprId minus_one = pool.integer(-1);
  const ExprId det = matrix_simplified(pool.add({pool.mul({a, d}), pool.mul({minus_one, b, c})}), pool);
  // A plainly non-zero number as determinant settles the matter even when the caller has declared
  // the matrix singular.
  if (nullspace_is_numeric_non_zero(pool, det)) return std::vector<Matrix>{};
  if (check_singular) {
    const ZeroAnswer z = is_zero_simplified(pool, det);
    if (z == ZeroAnswer::Undecided) return std::nullopt;
    if (z == ZeroAnswer::NonZero) return std::vector<Matrix>{};
  }
  ExprId p = a, q = b;
  const ZeroAnswer za = is_zero_simplified(pool, a);
  const ZeroAnswer zb = is_zero_simplified(pool, b);
  // With a zero determinant, one non-zero entry proves that the rank is 1, so a single vector
  // spans the nullspace. It is enough to prove either a or b non-zero; the other may stay
  // undecided.
  if (za == ZeroAnswer::NonZero || zb == ZeroAnswer::NonZero) {
    p = a;
    q = b;
  } else if (za == ZeroAnswer::Zero && zb == ZeroAnswer::Zero) {
    const ZeroAnswer zc = is_zero_simplified(pool, c);
    const ZeroAnswer zd = is_zero_simplified(pool, d);
    // If no entry of the second row is proven non-zero either, the matrix may be zero, whose
    // nullspace has dimension 2, so one vector could be too few and the general routes take over.
    if (zc != ZeroAnswer::NonZero && zd != ZeroAnswer::NonZero) return std::nullopt;
    p = c;
    q = d;
  } else {
    return std::nullopt;
  }
  // The vector (−q, p) solves p·x + q·y = 0, and the other row is a multiple of the chosen one.
  // For rows (1, 2) and (2, 4) it is (−2, 1). It is not scaled, so rows (2, 4) and (1, 2) give
  // (−4, 2).
  const ExprId first = matrix_simplified(pool.mul({minus_one, q}), pool);
  return std::vector<Matrix>{nullspace_column({{first}, {p}}, "expr col")};
}

// The symbolic route: Gauss–Jordan over simplified expression rows, then
// the basis from the reduced rows.
Result<std::vector<Matrix>, NullspaceFailure> nullspace_symbolic(const Matrix& m, ExprPool& pool) {
  Result<ExprRows, BudgetExceeded> rows = simplified_rows(m, pool);
  if (!rows.ok()) return err(NullspaceFailure{std::nullopt, rows.error()});
  ExprRows& g = rows.value();
  // The reduction rewrites g in place, so the basis below reads the reduced rows and not the
  // entries of m. As in the exact basis, row k belongs to column pivots[k].
  Result<std::vector<std::size_t>, EliminationFailure> reduced = symbolic_rref(g, m.cols, pool);
  if (!reduced.ok()) return err(reduced.error());
  const std::vector<std::size_t>& pivots = reduced.value();
  const ExprId minus_one = pool.integer(-1);
  const ExprId zero = pool.integer(0);
  std::vector<Matrix> basis;
  const ExprId one = pool.integer(1);
  for (std::size_t f : nullspace_free_columns(pivots, m.cols)) {
    std::vector<std::vector<ExprId>> col(m.cols, std::vector<ExprId>{zero});
    col[f][0] = one;
    for (std::size_t k = 0; k < pivots.size(); ++k) {
      col[pivots[k]][0] = matrix_simplified(pool.mul({minus_one, g[k][f]}), pool);
    }
    basis.push_back(nullspace_column(std::move(col), "expr col"));
  }
  return basis;
}

}  // namespace

std::optional<BigRat> eigen_expr_to_rational(const ExprPool& pool, ExprId e) {
  return expr_rational_value(pool, e, /*with_powers=*/true);
}

namespace {

// q of a product holding i: the first i factor removed, the rest read over ℚ.
std::optional<BigRat> nullspace_imaginary_coefficient(ExprPool& pool, const std::vector<ExprId>& factors,
                                                      ExprId sqrt_minus_one) {
  std::vector<ExprId> rest;
  bool removed = false;
  for (ExprId f : factors) {
    // Only one i is taken out, so 2·i·3 gives 6, while i·i leaves an i behind that has no rational
    // value, and the whole product is refused.
    if (!removed && f == sqrt_minus_one) {
      removed = true;
      continue;
    }
    rest.push_back(f);
  }
  if (!removed) return std::nullopt;
  // A product that held nothing but i has coefficient 1.
  if (rest.empty()) return BigRat(1);
  if (rest.size() == 1) return eigen_expr_to_rational(pool, rest.front());
  return eigen_expr_to_rational(pool, pool.mul(std::move(rest)));
}

}  // namespace

std::optional<std::pair<BigRat, BigRat>> eigen_expr_to_gaussian(ExprPool& pool, ExprId e, ExprId sqrt_minus_one) {
  if (e == sqrt_minus_one) return std::pair{BigRat(0), BigRat(1)};
  const ExprNode& n = pool.get(e);
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    std::optional<BigRat> q = nullspace_imaginary_coefficient(pool, m->args, sqrt_minus_one);
    // A product without an i factor also ends here, even if it is rational, which is why callers
    // must try eigen_expr_to_rational first.
    if (!q) return std::nullopt;
    return std::pair{BigRat(0), std::move(*q)};
  }
  if (const auto* a = std::get_if<node::Add>(&n)) {
    BigRat re(0), im(0);
    for (ExprId t : a->args) {
      if (t == sqrt_minus_one) {
        im += 1;
        continue;
      }
      const ExprNode& term = pool.get(t);
      if (const auto* tm = std::get_if<node::Mul>(&term)) {
        // The search for i comes first because a product without it, such as 2·3, is a rational
        // term and belongs to the real part. For 2 + 3·i + i the loop collects re = 2 and im = 3 +
        // 1 = 4.
        if (std::find(tm->args.begin(), tm->args.end(), sqrt_minus_one) != tm->args.end()) {
          std::optional<BigRat> q = nullspace_imaginary_coefficient(pool, tm->args, sqrt_minus_one);
          if (!q) return std::nullopt;
          im += *q;
          continue;
        }
      }
      std::optional<BigRat> q = eigen_expr_to_rational(pool, t);
      if (!q) return std::nullopt;
      re += *q;
    }
    return std::pair{std::move(re), std::move(im)};
  }
  return std::nullopt;
}

Result<std::vector<Matrix>, NullspaceFailure> eigen_nullspace_core(const Matrix& m, ExprPool& pool,
                                                                   bool check_singular) {
  if (m.rows == 2 && m.cols == 2) {
    // An empty basis also counts as an answer and returns here; only an empty optional goes on to
    // the eliminations.
    if (std::optional<std::vector<Matrix>> basis = nullspace_two_by_two(m, pool, check_singular)) return *basis;
  }
  // Over ℚ.
  RationalGrid q(m.rows);
  bool rational = true;
  for (std::size_t i = 0; i < m.rows && rational; ++i) {
    for (std::size_t j = 0; j < m.cols; ++j) {
      std::optional<BigRat> v = eigen_expr_to_rational(pool, m.at(i, j));
      if (!v) {
        // The grid is left partly filled after this, which is harmless because it is read only
        // while rational holds.
        rational = false;
        break;
      }
      q[i].push_back(std::move(*v));
    }
  }
  if (rational) {
    Result<std::vector<std::size_t>, BudgetExceeded> pivots = rational_grid_rref(q, m.cols);
    if (!pivots.ok()) return err(NullspaceFailure{std::nullopt, pivots.error()});
    std::vector<Matrix> basis;
    for (const std::vector<BigRat>& v : nullspace_exact_basis<RationalBasis>(q, pivots.value(), m.cols)) {
      basis.push_back(nullspace_column(rational_column_rows(v, pool), "cols"));
    }
    return basis;
  }
  // Over ℚ(i).
  const ExprId unit = pool.sqrt_minus_one();
  std::vector<std::vector<GaussQ>> z(m.rows);
  bool gaussian = true;
  for (std::size_t i = 0; i < m.rows && gaussian; ++i) {
    for (std::size_t j = 0; j < m.cols; ++j) {
      // The rational reading goes first because eigen_expr_to_gaussian rejects a plain number. One
      // entry that fits neither form sends the whole matrix to the symbolic route.
      if (std::optional<BigRat> v = eigen_expr_to_rational(pool, m.at(i, j))) {
        z[i].push_back({std::move(*v), BigRat(0)});
      } else if (std::optional<std::pair<BigRat, BigRat>> w = eigen_expr_to_gaussian(pool, m.at(i, j), unit)) {
        z[i].push_back({std::move(w->first), std::move(w->second)});
      } else {
        gaussian = false;
        break;
      }
    }
  }
  if (gaussian) {
    Result<std::vector<std::size_t>, BudgetExceeded> pivots = nullspace_reduce<GaussianField>(z, m.cols);
    if (!pivots.ok()) return err(NullspaceFailure{std::nullopt, pivots.error()});
    std::vector<Matrix> basis;
    for (const std::vector<GaussQ>& v : nullspace_exact_basis<GaussianField>(z, pivots.value(), m.cols)) {
      std::vector<std::pair<BigRat, BigRat>> pairs;
      pairs.reserve(v.size());
      for (const GaussQ& g : v) pairs.emplace_back(g.re, g.im);
      basis.push_back(nullspace_column(surd_column_rows(pairs, unit, pool), "qi col"));
    }
    return basis;
  }
  // The symbolic route starts again from m, since the exact attempts changed only their own grids.
  return nullspace_symbolic(m, pool);
}

Result<std::vector<Matrix>, LinearAlgebraError> matrix_nullspace(const Matrix& m, ExprPool& pool) {
  // Nothing is known about the matrix here, so the 2×2 closed form has to prove the determinant
  // zero before it may return a vector.
  Result<std::vector<Matrix>, NullspaceFailure> r = eigen_nullspace_core(m, pool, true);
  if (r.ok()) return std::move(r).value();
  return err(elimination_error(pool, r.error()));
}

}  // namespace veltrane
