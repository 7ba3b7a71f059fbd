// The determinant of a matrix of rational functions over ℚ in its symbols,
// in FLINT's integer polynomials.
//
// Every entry is read as a reduced fraction over the symbols of the whole
// matrix. Row i is multiplied by the least common multiple L_i of its
// denominators, which makes an integer polynomial matrix M' with
// det M = det M' / Π L_i; the answer is the expanded numerator, or the
// fraction reduced by rational_function_new, numerator · denominator^−1.
//
// The determinant itself is taken, for a matrix in one symbol, from integer
// determinants at points (det_one_symbol.cpp), and otherwise by one of two
// algorithms in the multivariate polynomials (see det_elimination.hpp for
// the choice).
#include <algorithm>

#include "base/panic.hpp"
#include "matrix/det_elimination.hpp"
#include "poly/cancel.hpp"
#include "poly/rational_function.hpp"

namespace veltrane {
namespace {

// The order up to which a matrix of mostly non-constant entries goes by
// minor expansion: its 2^n minors stay few.
constexpr std::size_t kMinorExpansionOrder = 12;

// Whether at least half of the entries are non-constant.
bool mostly_non_constant(const std::vector<FlintMPoly>& a) {
  std::size_t count = 0;
  for (const FlintMPoly& e : a) count += fmpz_mpoly_is_fmpz(e.get(), e.ctx().get()) == 0 ? 1 : 0;
  return 2 * count >= a.size();
}

// The symbols of the matrix, or nothing when some entry has a generator
// that is not a commutative symbol.
std::optional<std::vector<ExprId>> matrix_symbols(const Matrix& m, const ExprPool& pool) {
  std::vector<ExprId> gens;
  for (ExprId e : m.entries) collect_generators(e, {}, pool, gens);
  for (ExprId g : gens) {
    const auto* s = std::get_if<node::Symbol>(&pool.get(g));
    if (s == nullptr || !s->commutative) return std::nullopt;
  }
  return gens;
}

// The expression of det M = top / bottom: the expanded polynomial when the
// row multipliers are all 1, otherwise the fraction reduced by
// rational_function_new, numerator · denominator^−1.
ExprId det_fraction_expr(MultiPoly top, MultiPoly bottom, ExprPool& pool) {
  if (bottom.is_one()) return top.to_expr(pool);
  Result<RationalFunction, ConversionError> q = rational_function_new(std::move(top), std::move(bottom));
  if (!q.ok()) panic("fraction-free elimination: a zero row multiplier");
  const ExprId n = q.value().numer.to_expr(pool);
  if (q.value().denom.is_one()) return n;
  return pool.mul({n, pool.pow(q.value().denom.to_expr(pool), pool.integer(-1))});
}

// The determinant of a matrix in the one symbol gens[0], in FLINT's dense
// polynomials; nothing when an entry does not convert there (the
// multivariate road then takes it).
std::optional<Result<ExprId, MatrixError>> det_in_one_symbol(const Matrix& m, const std::vector<ExprId>& gens,
                                                             ExprPool& pool) {
  using R = Result<ExprId, MatrixError>;
  std::optional<Result<ClearedRowsOf<FlintPoly>, BudgetExceeded>> rows = cleared_rows_in_one_symbol(m, gens, pool);
  if (!rows) return std::nullopt;
  if (!rows->ok()) return R(err(MatrixError::budget_stop(rows->error())));
  Result<FlintPoly, BudgetExceeded> d = det_poly_one_symbol(rows->value().a, m.rows);
  if (!d.ok()) return R(err(MatrixError::budget_stop(d.error())));
  return R(det_fraction_expr(multipoly_from_fmpz_poly(d.value(), gens),
                             multipoly_from_fmpz_poly(rows->value().scale, gens), pool));
}

}  // namespace

std::optional<Result<ExprId, MatrixError>> det_by_polynomial_elimination(const Matrix& m, ExprPool& pool) {
  using R = Result<ExprId, MatrixError>;
  std::optional<std::vector<ExprId>> gens = matrix_symbols(m, pool);
  if (!gens) return std::nullopt;
  if (gens->size() == 1) {
    if (std::optional<R> d = det_in_one_symbol(m, *gens, pool)) return d;
  }
  const FlintMPolyCtx ctx = flint_mpoly_ctx_new(std::max<std::size_t>(gens->size(), 1));
  std::optional<Result<ClearedRows, BudgetExceeded>> rows = cleared_rows(m, *gens, ctx, pool);
  if (!rows) return std::nullopt;
  if (!rows->ok()) return R(err(MatrixError::budget_stop(rows->error())));
  ClearedRows& cleared = rows->value();
  Result<FlintMPoly, BudgetExceeded> d = m.rows <= kMinorExpansionOrder && mostly_non_constant(cleared.a)
                                             ? det_poly_minor_expansion(cleared.a, m.rows, ctx)
                                             : det_poly_bareiss(std::move(cleared.a), m.rows, ctx);
  if (!d.ok()) return R(err(MatrixError::budget_stop(d.error())));
  std::optional<MultiTerms> numer = multipoly_from_flint(d.value());
  std::optional<MultiTerms> denom = multipoly_from_flint(cleared.scale);
  if (!numer || !denom) return std::nullopt;
  return R(det_fraction_expr(MultiPoly{*gens, std::move(*numer)}, MultiPoly{*gens, std::move(*denom)}, pool));
}

}  // namespace veltrane
