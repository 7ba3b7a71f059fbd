// Reduced row echelon form, exact or over expressions, and the rank and the
// row and column spaces read from it.
#include "matrix/row_reduction.hpp"

#include <utility>

#include "base/panic.hpp"
#include "flint/rational_matrix.hpp"
#include "simplify/zero_test.hpp"

namespace veltrane {

LinearAlgebraError elimination_error(const ExprPool& pool, const EliminationFailure& f) {
  if (f.budget) return LinearAlgebraError::budget_stop(*f.budget);
  if (!f.undecided) panic("elimination failure without a cause");
  return undecided_entry_error(pool, *f.undecided);
}

Result<ExprRows, BudgetExceeded> simplified_rows(const Matrix& m, ExprPool& pool) {
  ExprRows rows(m.rows);
  for (std::size_t i = 0; i < m.rows; ++i) {
    if (auto stop = matrix_work_stop()) return err(*stop);
    rows[i].reserve(m.cols);
    for (std::size_t j = 0; j < m.cols; ++j) rows[i].push_back(matrix_simplified(m.at(i, j), pool));
  }
  return rows;
}

Result<RatUniPoly, LinearAlgebraError> entry_rational_constant(const ExprPool& pool, ExprId e) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return ratunipoly_constant(BigRat(i->value));
  if (const auto* q = std::get_if<node::Rational>(&n)) return ratunipoly_constant(q->value);
  const auto* a = std::get_if<node::Add>(&n);
  const auto* m = std::get_if<node::Mul>(&n);
  if (a == nullptr && m == nullptr) return err(LinearAlgebraError{LinearAlgebraError::Kind::NonRationalEntry});
  RatUniPoly acc = a != nullptr ? RatUniPoly{} : ratunipoly_one();
  for (ExprId arg : a != nullptr ? a->args : m->args) {
    Result<RatUniPoly, LinearAlgebraError> v = entry_rational_constant(pool, arg);
    if (!v.ok()) return v;
    acc = ratunipoly_trim(a != nullptr ? ratunipoly_add(acc, v.value()) : ratunipoly_mul(acc, v.value()));
  }
  return acc;
}

Result<std::optional<PivotChoice>, EliminationFailure> find_pivot_row(ExprRows& rows, std::size_t from, std::size_t col,
                                                                      ExprPool& pool) {
  std::optional<ExprId> undecided;
  for (std::size_t r = from; r < rows.size(); ++r) {
    if (auto stop = matrix_work_stop()) return err(EliminationFailure{std::nullopt, *stop});
    const ExprId v = matrix_simplified(rows[r][col], pool);
    const ZeroAnswer z = is_zero_simplified(pool, v);
    if (z == ZeroAnswer::Zero) {
      rows[r][col] = pool.integer(0);
    } else if (z == ZeroAnswer::NonZero) {
      return std::optional<PivotChoice>(PivotChoice{r, v});
    } else if (!undecided) {
      undecided = v;
    }
  }
  if (undecided) return err(EliminationFailure{undecided, std::nullopt});
  return std::optional<PivotChoice>{};
}

Result<std::vector<std::size_t>, BudgetExceeded> rational_grid_rref(RationalGrid& g, std::size_t cols) {
  if (auto stop = matrix_work_stop()) return err(*stop);
  std::vector<BigRat> flat;
  flat.reserve(g.size() * cols);
  for (std::vector<BigRat>& row : g) {
    if (row.size() != cols) panic("rational grid: ragged rows");
    for (BigRat& q : row) flat.push_back(std::move(q));
  }
  const std::size_t rank = flint_rational_rref(flat, g.size(), cols);
  std::vector<std::size_t> pivots;
  for (std::size_t i = 0; i < g.size(); ++i) {
    for (std::size_t j = 0; j < cols; ++j) g[i][j] = std::move(flat[i * cols + j]);
    if (i < rank) {
      std::size_t c = 0;
      while (g[i][c] == 0) ++c;
      pivots.push_back(c);
    }
  }
  if (auto stop = matrix_work_stop()) return err(*stop);
  return pivots;
}

Result<std::vector<std::size_t>, EliminationFailure> symbolic_rref(ExprRows& rows, std::size_t cols, ExprPool& pool) {
  const ExprId minus_one = pool.integer(-1);
  std::vector<std::size_t> pivots;
  std::size_t p = 0;
  for (std::size_t c = 0; c < cols && p < rows.size(); ++c) {
    Result<std::optional<PivotChoice>, EliminationFailure> found = find_pivot_row(rows, p, c, pool);
    if (!found.ok()) return err(found.error());
    if (!found.value()) continue;
    const auto [r, v] = *found.value();
    if (r != p) std::swap(rows[r], rows[p]);
    const ExprId inv = matrix_reciprocal(v, pool);
    for (ExprId& x : rows[p]) x = matrix_simplified(pool.mul({inv, x}), pool);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      if (k == p) continue;
      if (auto stop = matrix_work_stop()) return err(EliminationFailure{std::nullopt, *stop});
      const ExprId f = matrix_simplified(rows[k][c], pool);
      if (is_zero_simplified(pool, f) == ZeroAnswer::Zero) continue;
      for (std::size_t j = 0; j < cols; ++j) {
        const ExprId t =
            matrix_simplified(pool.mul({minus_one, matrix_simplified(pool.mul({f, rows[p][j]}), pool)}), pool);
        rows[k][j] = matrix_simplified(pool.add({rows[k][j], t}), pool);
      }
    }
    pivots.push_back(c);
    ++p;
  }
  return pivots;
}

namespace {

RrefResult rref_result(std::vector<std::size_t> pivots, std::size_t rows, Matrix reduced) {
  RrefResult out{std::move(pivots), std::vector<bool>(rows, false), std::move(reduced)};
  for (std::size_t i = 0; i < out.pivots.size(); ++i) out.pivot_rows[i] = true;
  return out;
}

Matrix rref_matrix(ExprRows rows, const char* what) {
  Result<Matrix, MatrixError> m = Matrix::from_rows(std::move(rows));
  if (!m.ok()) panic(what);
  return std::move(m).value();
}

}  // namespace

Result<RrefResult, LinearAlgebraError> matrix_rref(const Matrix& m, ExprPool& pool) {
  if (std::optional<RationalGrid> g = rational_grid(m, pool)) {
    Result<std::vector<std::size_t>, BudgetExceeded> pivots = rational_grid_rref(*g, m.cols);
    if (!pivots.ok()) return err(LinearAlgebraError::budget_stop(pivots.error()));
    return rref_result(std::move(pivots).value(), m.rows, rational_grid_matrix(*g, pool));
  }
  Result<ExprRows, BudgetExceeded> rows = simplified_rows(m, pool);
  if (!rows.ok()) return err(LinearAlgebraError::budget_stop(rows.error()));
  Result<std::vector<std::size_t>, EliminationFailure> pivots = symbolic_rref(rows.value(), m.cols, pool);
  if (!pivots.ok()) return err(elimination_error(pool, pivots.error()));
  return rref_result(std::move(pivots).value(), m.rows, rref_matrix(std::move(rows).value(), "row echelon grid"));
}

Result<std::size_t, LinearAlgebraError> matrix_rank(const Matrix& m, ExprPool& pool) {
  // Exact entries: the rank alone, with no echelon form built or read back.
  if (std::optional<RationalGrid> g = rational_grid(m, pool)) {
    if (auto stop = matrix_work_stop()) return err(LinearAlgebraError::budget_stop(*stop));
    std::vector<BigRat> flat;
    flat.reserve(m.rows * m.cols);
    for (std::vector<BigRat>& row : *g) {
      if (row.size() != m.cols) panic("rational grid: ragged rows");
      for (BigRat& q : row) flat.push_back(std::move(q));
    }
    return flint_rational_rank(flat, m.rows, m.cols);
  }
  Result<RrefResult, LinearAlgebraError> r = matrix_rref(m, pool);
  if (!r.ok()) return err(r.error());
  return r.value().pivots.size();
}

Result<std::vector<Matrix>, LinearAlgebraError> matrix_row_space(const Matrix& m, ExprPool& pool) {
  Result<RrefResult, LinearAlgebraError> r = matrix_rref(m, pool);
  if (!r.ok()) return err(r.error());
  const Matrix& reduced = r.value().matrix;
  std::vector<Matrix> out;
  for (std::size_t i = 0; i < m.rows; ++i) {
    if (!r.value().pivot_rows[i]) continue;
    ExprRows row(1);
    for (std::size_t j = 0; j < reduced.cols; ++j) row[0].push_back(reduced.at(i, j));
    out.push_back(rref_matrix(std::move(row), "row vector"));
  }
  return out;
}

Result<std::vector<Matrix>, LinearAlgebraError> matrix_column_space(const Matrix& m, ExprPool& pool) {
  Result<RrefResult, LinearAlgebraError> r = matrix_rref(m, pool);
  if (!r.ok()) return err(r.error());
  std::vector<Matrix> out;
  for (std::size_t c : r.value().pivots) {
    ExprRows column;
    for (ExprId e : matrix_column(m, c, 0, m.rows)) column.push_back({e});
    out.push_back(rref_matrix(std::move(column), "column vector"));
  }
  return out;
}

}  // namespace veltrane
