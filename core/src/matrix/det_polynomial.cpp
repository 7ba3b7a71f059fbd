// The determinant of a matrix of rational functions over ℚ in its symbols,
// in FLINT's multivariate integer polynomials.
//
// Every entry is read as a reduced fraction over the symbols of the whole
// matrix. Row i is multiplied by the least common multiple L_i of its
// denominators, which makes an integer polynomial matrix M' with
// det M = det M' / Π L_i; the answer is the expanded numerator, or the
// fraction reduced by rational_function_new, numerator · denominator^−1.
//
// The determinant itself is taken by one of two algorithms (see
// det_elimination.hpp for the choice).
#include <algorithm>

#include "base/panic.hpp"
#include "matrix/det_elimination.hpp"
#include "poly/cancel.hpp"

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

}  // namespace

std::optional<Result<ExprId, MatrixError>> det_by_polynomial_elimination(const Matrix& m, ExprPool& pool) {
  using R = Result<ExprId, MatrixError>;
  std::optional<std::vector<ExprId>> gens = matrix_symbols(m, pool);
  if (!gens) return std::nullopt;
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
  MultiPoly top{*gens, std::move(*numer)};
  if (denom->size() == 1 && denom->begin()->first.empty() && denom->begin()->second == 1) return R(top.to_expr(pool));
  Result<RationalFunction, ConversionError> q =
      rational_function_new(std::move(top), MultiPoly{*gens, std::move(*denom)});
  if (!q.ok()) panic("fraction-free elimination: a zero row multiplier");
  const ExprId n = q.value().numer.to_expr(pool);
  if (q.value().denom.is_one()) return R(n);
  return R(pool.mul({n, pool.pow(q.value().denom.to_expr(pool), pool.integer(-1))}));
}

}  // namespace veltrane
