// The determinant of a matrix of expressions that are not all rational
// functions in their symbols (functions, radicals, Floats), by
// fraction-free (Bareiss) elimination over expressions.
//
// The working rows are the simplified entries. Step k takes as pivot the
// first entry of column k, from row k down, that the zero test proves
// non-zero (find_pivot_row, as row reduction does) and replaces every entry
// (i, j) with i, j > k by (a_ij·a_kk − a_ik·a_kj) / p, p the previous pivot.
// Each new entry is a minor of the input, so the division is exact: it is
// carried out by cancelling the quotient as a rational function over its
// generators (cancel), and the result simplified. A column whose entries
// are all proven zero makes the determinant 0.
//
// A column with no provable pivot but some entry the zero test cannot
// decide is not pivoted on a guess: the determinant is taken from the
// trailing block of the working rows instead (det_from_trailing_block).
#include "matrix/det_elimination.hpp"
#include "matrix/row_reduction.hpp"
#include "poly/cancel.hpp"

namespace veltrane {
namespace {

bool is_integer_zero(ExprId e, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  return i != nullptr && i->value == 0;
}

}  // namespace

ExprId det_minor_value(ExprId e, ExprPool& pool, DetStats& stats) {
  ++stats.simplify_calls;
  Result<ExprId, ConversionError> c = cancel(e, {}, pool);
  return matrix_simplified(c.ok() ? c.value() : e, pool);
}

Result<ExprId, MatrixError> det_by_expression_elimination(const Matrix& m, ExprPool& pool, DetStats& stats) {
  const std::size_t n = m.rows;
  Result<ExprRows, BudgetExceeded> start = simplified_rows(m, pool);
  if (!start.ok()) return err(MatrixError::budget_stop(start.error()));
  stats.simplify_calls += n * n;
  ExprRows a = std::move(start).value();
  const ExprId minus_one = pool.integer(-1);
  ExprId prev = pool.integer(1);
  bool negate = false;
  auto signed_result = [&](ExprId d) { return negate ? det_minor_value(pool.mul({minus_one, d}), pool, stats) : d; };
  for (std::size_t k = 0; k + 1 < n; ++k) {
    Result<std::optional<PivotChoice>, EliminationFailure> found = find_pivot_row(a, k, k, pool);
    if (!found.ok()) {
      if (found.error().budget) return err(MatrixError::budget_stop(*found.error().budget));
      Result<ExprId, MatrixError> t = det_from_trailing_block(a, k, prev, pool, stats);
      if (!t.ok()) return t;
      return signed_result(t.value());
    }
    if (!found.value()) return pool.integer(0);
    const auto [r, v] = *found.value();
    if (r != k) {
      std::swap(a[r], a[k]);
      negate = !negate;
    }
    a[k][k] = v;
    const ExprId inverse = k == 0 ? prev : pool.pow(prev, minus_one);
    for (std::size_t i = k + 1; i < n; ++i) {
      const ExprId f = a[i][k];
      const bool eliminate = !is_integer_zero(f, pool);
      for (std::size_t j = k + 1; j < n; ++j) {
        const bool keep = !is_integer_zero(a[i][j], pool);
        const bool fill = eliminate && !is_integer_zero(a[k][j], pool);
        if (!keep && !fill) continue;
        if (auto stop = matrix_work_stop()) return err(MatrixError::budget_stop(*stop));
        std::vector<ExprId> parts;
        if (keep) parts.push_back(pool.mul({a[i][j], v}));
        if (fill) parts.push_back(pool.mul({minus_one, f, a[k][j]}));
        const ExprId difference = parts.size() == 1 ? parts.front() : pool.add(std::move(parts));
        a[i][j] = det_minor_value(k == 0 ? difference : pool.mul({difference, inverse}), pool, stats);
      }
    }
    prev = v;
  }
  return signed_result(a[n - 1][n - 1]);
}

}  // namespace veltrane
