// Exact rational grids of matrices and the conversions of exact results.
//
// The determinant and the inverse of a grid go through FLINT's rational
// matrices, which clear denominators row by row and work over the integers
// (a multimodular determinant, fraction-free solving): on the 20×20 Hilbert
// matrix that is several times faster than fraction-free elimination over
// GMP rationals, which stays here as the reference.

#include "matrix/rational_grid.hpp"

#include <utility>

#include "base/overloaded.hpp"
#include "base/panic.hpp"
#include "flint/rational_matrix.hpp"
#include "kernel/children.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

// Evaluates expression trees to exact rationals and carries whole matrices between pooled
// expressions, rational grids and FLINT matrices. On the way in, the kind of each entry's top node
// is screened first, then entries are evaluated, and one entry without a value makes the whole
// conversion return none. The determinant and inverse flatten a grid into one row-major vector,
// while the Bareiss determinant eliminates on its own copy of the grid. On the way out, values are
// interned as rational nodes, and the surd and polynomial builders also simplify the products and
// sums they form.
std::optional<BigRat> expr_rational_value(const ExprPool& pool, ExprId e, bool with_powers) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return BigRat(i->value);
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value;
  if (const auto* a = std::get_if<node::Add>(&n)) {
    BigRat sum(0);
    for (ExprId t : a->args) {
      std::optional<BigRat> v = expr_rational_value(pool, t, with_powers);
      if (!v) return std::nullopt;
      sum += *v;
    }
    return sum;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    BigRat product(1);
    for (ExprId f : m->args) {
      std::optional<BigRat> v = expr_rational_value(pool, f, with_powers);
      if (!v) return std::nullopt;
      product *= *v;
    }
    return product;
  }
  if (const auto* p = std::get_if<node::Pow>(&n); p != nullptr && with_powers) {
    const auto* k = std::get_if<node::Integer>(&pool.get(p->exp));
    // Only a literal, non-negative exponent is accepted, so a zero base is never inverted, and the
    // upper bound lets get_ui below return the exponent unchanged.
    if (k == nullptr || k->value < 0 || k->value > 2147483647) return std::nullopt;
    std::optional<BigRat> base = expr_rational_value(pool, p->base, true);
    if (!base) return std::nullopt;
    BigRat out;
    // Numerator and denominator are raised separately: (−2/3)³ becomes −8/27. Exponent 0 gives
    // 1/1, also for a zero base.
    mpz_pow_ui(out.get_num_mpz_t(), base->get_num_mpz_t(), k->value.get_ui());
    mpz_pow_ui(out.get_den_mpz_t(), base->get_den_mpz_t(), k->value.get_ui());
    out.canonicalize();
    return out;
  }
  return std::nullopt;
}

namespace {

// An entry that is itself a symbol, a function or a power has no value
// here: such a matrix is refused before any value is built.
bool may_be_rational_grid(const Matrix& m, const ExprPool& pool) {
  // Only the top node is inspected. A sum that contains a symbol passes here and is turned down
  // later by expr_rational_value.
  for (ExprId e : m.entries) {
    const ExprNode& n = pool.get(e);
    if (!std::holds_alternative<node::Integer>(n) && !std::holds_alternative<node::Rational>(n) &&
        !std::holds_alternative<node::Add>(n) && !std::holds_alternative<node::Mul>(n)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<FlintRationalMatrix> flint_rational_matrix_of(const Matrix& m, const ExprPool& pool) {
  if (!may_be_rational_grid(m, pool)) return std::nullopt;
  FlintRationalMatrix out(m.rows, m.cols);
  for (std::size_t i = 0; i < m.rows; ++i) {
    for (std::size_t j = 0; j < m.cols; ++j) {
      fmpq* q = out.at(i, j);
      const ExprNode& n = pool.get(m.at(i, j));
      if (const auto* z = std::get_if<node::Integer>(&n)) {
        // Only the numerator is written, which relies on the entry's denominator still being 1
        // from construction.
        fmpz_set_mpz(fmpq_numref(q), z->value.get_mpz_t());
      } else if (const auto* r = std::get_if<node::Rational>(&n)) {
        fmpq_set_mpq(q, r->value.get_mpq_t());
      } else {
        std::optional<BigRat> v = expr_rational_value(pool, m.at(i, j));
        if (!v) return std::nullopt;
        fmpq_set_mpq(q, v->get_mpq_t());
      }
    }
  }
  return out;
}

Matrix matrix_of_flint_rational(const FlintRationalMatrix& r, ExprPool& pool) {
  std::vector<std::vector<ExprId>> rows(r.rows());
  for (std::size_t i = 0; i < r.rows(); ++i) {
    rows[i].reserve(r.cols());
    for (std::size_t j = 0; j < r.cols(); ++j)
      rows[i].push_back(pool.intern(node::Rational{flint_rational_value(r.at(i, j))}));
  }
  // Each row was filled with r.cols() entries, so a refusal here counts as a broken invariant and
  // panics instead of reaching the caller.
  Result<Matrix, MatrixError> m = Matrix::from_rows(std::move(rows));
  if (!m.ok()) panic("rational grid");
  return std::move(m).value();
}

std::optional<RationalGrid> rational_grid(const Matrix& m, const ExprPool& pool) {
  if (!may_be_rational_grid(m, pool)) return std::nullopt;
  RationalGrid g(m.rows);
  for (std::size_t i = 0; i < m.rows; ++i) {
    g[i].reserve(m.cols);
    for (std::size_t j = 0; j < m.cols; ++j) {
      std::optional<BigRat> v = expr_rational_value(pool, m.at(i, j));
      if (!v) return std::nullopt;
      g[i].push_back(std::move(*v));
    }
  }
  return g;
}

namespace {

std::vector<BigRat> rational_grid_flatten(const RationalGrid& g) {
  std::vector<BigRat> flat;
  flat.reserve(g.size() * g.size());
  for (const std::vector<BigRat>& row : g) {
    // Each row must be as long as the grid is high; entry (i, j) then lands at i·n + j, the layout
    // that rational_grid_inverse also uses to cut the result back into rows.
    if (row.size() != g.size()) panic("rational grid: not square");
    flat.insert(flat.end(), row.begin(), row.end());
  }
  return flat;
}

}  // namespace

BigRat rational_grid_det(const RationalGrid& g) { return flint_rational_det(rational_grid_flatten(g), g.size()); }

std::optional<RationalGrid> rational_grid_inverse(const RationalGrid& g) {
  const std::size_t n = g.size();
  std::optional<std::vector<BigRat>> flat = flint_rational_inverse(rational_grid_flatten(g), n);
  if (!flat) return std::nullopt;
  RationalGrid out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The values are moved out of flat, which is not read again. For n = 3, row 1 takes positions
    // 3 to 5.
    out[i].assign(std::make_move_iterator(flat->begin() + static_cast<std::ptrdiff_t>(i * n)),
                  std::make_move_iterator(flat->begin() + static_cast<std::ptrdiff_t>((i + 1) * n)));
  }
  return out;
}

// Fraction-free elimination: after the last step the bottom right entry is the determinant up to
// the sign of the row swaps. For [[0, 1], [2, 3]] the rows are swapped, the step gives (1·2 −
// 0·3)/1 = 2, and the negation returns −2.
BigRat rational_grid_det_bareiss(RationalGrid g) {
  const std::size_t n = g.size();
  // The empty determinant is 1, and g[n − 1] below needs at least one row.
  if (n == 0) return BigRat(1);
  bool negate = false;
  BigRat previous(1);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (g[k][k] == 0) {
      std::size_t r = k + 1;
      while (r < n && g[r][k] == 0) ++r;
      // Column k is zero from the diagonal down, so no pivot exists and the determinant is 0.
      if (r == n) return BigRat(0);
      std::swap(g[k], g[r]);
      negate = !negate;
    }
    for (std::size_t i = k + 1; i < n; ++i) {
      for (std::size_t j = k + 1; j < n; ++j) {
        // Row k and column k stay unchanged during step k, so each update reads the old values.
        // Entries below the pivot are not cleared, as later steps read only columns after k. The
        // divisor is 1 or the preceding pivot, which the swap made non-zero.
        g[i][j] = (g[i][j] * g[k][k] - g[i][k] * g[k][j]) / previous;
      }
    }
    previous = g[k][k];
  }
  BigRat d = g[n - 1][n - 1];
  return negate ? BigRat(-d) : d;
}

ExprId exact_rational_entry(ExprPool& pool, BigRat q) {
  // Reduces 2/4 to 1/2 before interning, so that equal values are stored in the same form. The
  // denominator must not be zero.
  q.canonicalize();
  return pool.intern(node::Rational{std::move(q)});
}

std::vector<std::vector<ExprId>> rational_rows_to_exprs(const RationalGrid& rows, ExprPool& pool) {
  std::vector<std::vector<ExprId>> out;
  out.reserve(rows.size());
  for (const std::vector<BigRat>& row : rows) {
    std::vector<ExprId>& r = out.emplace_back();
    r.reserve(row.size());
    // Values are interned as they stand, without the reduction in exact_rational_entry, so the
    // rows must already hold canonical rationals.
    for (const BigRat& q : row) r.push_back(pool.intern(node::Rational{q}));
  }
  return out;
}

Matrix rational_grid_matrix(const RationalGrid& rows, ExprPool& pool) {
  Result<Matrix, MatrixError> m = Matrix::from_rows(rational_rows_to_exprs(rows, pool));
  if (!m.ok()) panic("rational grid");
  return std::move(m).value();
}

std::vector<std::vector<ExprId>> rational_column_rows(const std::vector<BigRat>& v, ExprPool& pool) {
  std::vector<std::vector<ExprId>> out;
  out.reserve(v.size());
  // Each value becomes a row of its own, giving the shape of an n×1 column.
  for (const BigRat& q : v) out.push_back({exact_rational_entry(pool, q)});
  return out;
}

std::vector<std::vector<ExprId>> surd_column_rows(const std::vector<std::pair<BigRat, BigRat>>& pairs, ExprId s,
                                                  ExprPool& pool) {
  std::vector<std::vector<ExprId>> out;
  out.reserve(pairs.size());
  for (const auto& [a, b] : pairs) {
    const ExprId re = exact_rational_entry(pool, a);
    // A pair (a, b) stands for a + b·s, so (2, 0) gives just 2 with no product built, and (1, 3)
    // gives 1 + 3·s.
    if (b == 0) {
      out.push_back({re});
      continue;
    }
    const ExprId im = simplify(pool.mul({exact_rational_entry(pool, b), s}), pool).value;
    out.push_back({simplify(pool.add({re, im}), pool).value});
  }
  return out;
}

ExprId unipoly_to_expr(const FlintPoly& p, ExprId x, ExprPool& pool) {
  const std::vector<BigInt> coeffs = fmpz_poly_coeffs_to_vec(p);
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    // Coefficient i belongs to xⁱ and zeros are skipped: [3, 0, 2] yields the terms 3 and 2·x².
    // Indices 0 and 1 are handled apart so that no power x⁰ or x¹ is built.
    if (coeffs[i] == 0) continue;
    const ExprId c = exact_rational_entry(pool, BigRat(coeffs[i]));
    if (i == 0) {
      terms.push_back(c);
    } else if (i == 1) {
      terms.push_back(simplify(pool.mul({c, x}), pool).value);
    } else {
      const ExprId power = pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(i)));
      terms.push_back(simplify(pool.mul({c, power}), pool).value);
    }
  }
  // The zero polynomial leaves no terms, so the integer 0 is returned instead of an empty sum.
  if (terms.empty()) return pool.integer(0);
  return simplify(pool.add(std::move(terms)), pool).value;
}

}  // namespace veltrane
