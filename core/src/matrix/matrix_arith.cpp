// Entrywise arithmetic, products and powers of matrices. Nothing here
// simplifies except Matrix::simplify: sums and products are the pool's
// canonical nodes.
#include "base/panic.hpp"
#include "kernel/occurs.hpp"
#include "kernel/pool.hpp"
#include "matrix/matrix.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

std::string arith_shape(const Matrix& m) { return std::to_string(m.rows) + "×" + std::to_string(m.cols); }

// Incremented by the two simplifying wrappers and never reset, so the cost of a piece of work is
// the difference of two readings on the same thread.
thread_local std::uint64_t arith_simplify_calls = 0;

}  // namespace

ExprId matrix_simplified(ExprId e, ExprPool& pool) {
  ++arith_simplify_calls;
  return veltrane::simplify(e, pool).value;
}

ExprId matrix_simplified_expanded(ExprId e, ExprPool& pool) {
  ++arith_simplify_calls;
  return simplify_expanded(e, pool).value;
}

std::uint64_t matrix_simplify_count() { return arith_simplify_calls; }

ExprId matrix_reciprocal(ExprId v, ExprPool& pool) {
  const ExprId minus_one = pool.integer(-1);
  const auto* product = std::get_if<node::Mul>(&pool.get(v));
  // The inverse of a non-commutative product reverses its factors, (A·B)⁻¹ = B⁻¹·A⁻¹, so inverting
  // them in place would be wrong. Such a product is inverted as a whole, like anything that is not
  // a product.
  if (product == nullptr || contains_noncommutative(pool, v)) return matrix_simplified(pool.pow(v, minus_one), pool);
  std::vector<ExprId> factors;
  factors.reserve(product->args.size());
  // Walks a copy of the factors because the body builds new nodes in the pool while the loop runs,
  // and the loop should not depend on a reference into the pool's storage.
  for (ExprId f : std::vector<ExprId>(product->args))
    factors.push_back(matrix_simplified(pool.pow(f, minus_one), pool));
  return matrix_simplified(pool.mul(std::move(factors)), pool);
}

// Cancellation is asked first, so a run that is both cancelled and out of budget reports the
// cancellation.
std::optional<BudgetExceeded> matrix_work_stop() {
  if (is_cancelled()) return BudgetExceeded::cancelled();
  return check_time_and_steps();
}

Result<Matrix, MatrixError> Matrix::add(const Matrix& a, const Matrix& b, ExprPool& pool) {
  if (a.rows != b.rows || a.cols != b.cols) {
    return err(MatrixError::dimension_mismatch(arith_shape(a) + " vs " + arith_shape(b)));
  }
  Matrix out{{}, a.rows, a.cols};
  out.entries.reserve(a.entries.size());
  // With equal shapes, the same flat index means the same position in both matrices, so no row and
  // column arithmetic is needed.
  for (std::size_t k = 0; k < a.entries.size(); ++k) out.entries.push_back(pool.add({a.entries[k], b.entries[k]}));
  return out;
}

Result<Matrix, MatrixError> Matrix::sub(const Matrix& a, const Matrix& b, ExprPool& pool) {
  if (a.rows != b.rows || a.cols != b.cols) {
    return err(MatrixError::dimension_mismatch(arith_shape(a) + " vs " + arith_shape(b)));
  }
  const ExprId minus_one = pool.integer(-1);
  Matrix out{{}, a.rows, a.cols};
  out.entries.reserve(a.entries.size());
  for (std::size_t k = 0; k < a.entries.size(); ++k) {
    out.entries.push_back(pool.add({a.entries[k], pool.mul({minus_one, b.entries[k]})}));
  }
  return out;
}

Matrix Matrix::scalar_mul(const Matrix& m, ExprId s, ExprPool& pool) {
  Matrix out{{}, m.rows, m.cols};
  out.entries.reserve(m.entries.size());
  for (ExprId e : m.entries) out.entries.push_back(pool.mul({s, e}));
  return out;
}

// Each entry is built from its list of products a(i, k)·b(k, j), with the factor from a on the
// left, which matters for non-commutative entries. The entries come back unsimplified.
Result<Matrix, MatrixError> Matrix::multiply(const Matrix& a, const Matrix& b, ExprPool& pool) {
  if (a.cols != b.rows) {
    return err(MatrixError::dimension_mismatch("cannot multiply " + arith_shape(a) + " by " + arith_shape(b)));
  }
  Matrix out{{}, a.rows, b.cols};
  out.entries.reserve(a.rows * b.cols);
  const ExprId zero = pool.integer(0);
  // One buffer for all entries; it has to be cleared before each, or the products of the previous
  // entry would join the sum.
  std::vector<ExprId> products;
  for (std::size_t i = 0; i < a.rows; ++i) {
    if (auto stop = matrix_work_stop()) return err(MatrixError::budget_stop(*stop));
    for (std::size_t j = 0; j < b.cols; ++j) {
      products.clear();
      for (std::size_t k = 0; k < a.cols; ++k) products.push_back(pool.mul({a.at(i, k), b.at(k, j)}));
      // Happens when the inner dimension is 0: a 2×0 matrix times a 0×3 one is a 2×3 matrix of
      // zeros.
      if (products.empty()) {
        out.entries.push_back(zero);
      } else if (products.size() == 1) {
        out.entries.push_back(products.front());
      } else {
        out.entries.push_back(pool.add(products));
      }
    }
  }
  return out;
}

Result<Matrix, BudgetExceeded> Matrix::simplify(const Matrix& m, ExprPool& pool) {
  Matrix out{{}, m.rows, m.cols};
  out.entries.reserve(m.entries.size());
  for (ExprId e : m.entries) {
    // Polled before each entry, so a stop waits for at most the one simplification in progress.
    // The entries finished so far are dropped.
    if (auto stop = matrix_work_stop()) return err(*stop);
    out.entries.push_back(matrix_simplified(e, pool));
  }
  return out;
}

Result<Matrix, MatrixError> matrix_power(const Matrix& m, std::uint64_t n, ExprPool& pool) {
  if (m.rows != m.cols) {
    return err(MatrixError::dimension_mismatch("cannot raise a non-square " + arith_shape(m) + " matrix to a power"));
  }
  // Needed as its own case, because the loop below does not run for n = 0 and would leave m itself
  // as the answer.
  if (n == 0) return Matrix::identity(m.rows, pool);
  Matrix acc = m;
  // acc holds m^i when step i begins. For n = 3, i = 1 makes m² and i = 2 makes m³; for n = 1 the
  // copy of m is returned without a product.
  for (std::uint64_t i = 1; i < n; ++i) {
    if (auto stop = matrix_work_stop()) return err(MatrixError::budget_stop(*stop));
    Result<Matrix, MatrixError> next = Matrix::multiply(acc, m, pool);
    // The shapes always agree here, since acc and m are both square of the same size, so what
    // arrives is a budget or cancellation stop from inside the product.
    if (!next.ok()) return err(next.error());
    acc = std::move(next).value();
  }
  return acc;
}

}  // namespace veltrane
