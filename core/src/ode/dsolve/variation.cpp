// More solutions from homogeneous ones.
//
// Variation of parameters: for y⁽ⁿ⁾ + ... = f with the homogeneous basis
// y1 ... yn and the Wronskian matrix W (row i the i-th derivatives), Cramer's
// rule gives uj' = Wj·f/W, Wj being W with column j replaced by the last unit
// vector; the particular solution is Σ yj·∫ uj' dx.
//
// Reduction of order for y'' + p·y' + q·y = 0: a first solution is looked for
// among fourteen fixed functions (1, powers of x, e^(±x), e^(±2x), sin, cos,
// log), accepted when the residual simplifies to zero or vanishes on a small
// numeric sample; the second is y2 = y1·∫ e^(−∫p)/y1² dx.
//
// The Wronskians are expanded by minors, so variation of parameters is
// limited to eight basis solutions. Nothing here verifies the final answer:
// the callers send their candidates through the verification gate.

#include <cmath>
#include <string>
#include <vector>

#include "ode/dsolve/dsolve_internal.hpp"
#include "simplify/simplify.hpp"

namespace veltrane::dsolve_detail {

namespace {

using Rows = std::vector<std::vector<ExprId>>;

// The Wronskians are expanded by minors, whose cost grows like n!: nine
// exponentials already take most of a minute.
constexpr std::size_t kMaxVariationBasis = 8;

// The rows with column `col` replaced by the last unit vector.
Rows with_unit_column(Rows rows, std::size_t col, ExprPool& pool) {
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i][col] = pool.integer(i + 1 == rows.size() ? 1 : 0);
  return rows;
}

std::vector<ExprId> reduction_candidates(ExprId x, ExprPool& pool) {
  std::vector<ExprId> out{pool.integer(1), x};
  for (ExprId k : {pool.integer(2), pool.integer(3), pool.integer(-1), pool.integer(-2), pool.rational_i32(1, 2)}) {
    out.push_back(expanded_value(pool.pow(x, k), pool));
  }
  for (int c : {1, -1, 2, -2}) {
    out.push_back(expanded_value(pool.func("exp", {expanded_value(pool.mul({pool.integer(c), x}), pool)}), pool));
  }
  out.push_back(pool.func("sin", {x}));
  out.push_back(pool.func("cos", {x}));
  out.push_back(pool.func("log", {x}));
  return out;
}

}  // namespace

ExprId expr_determinant(const Rows& rows, ExprPool& pool) {
  const std::size_t n = rows.size();
  if (n == 0) return pool.integer(1);
  if (n == 1) return rows[0][0];
  if (n == 2) {
    return simplified_difference(expanded_value(pool.mul({rows[0][0], rows[1][1]}), pool),
                                 expanded_value(pool.mul({rows[0][1], rows[1][0]}), pool), pool);
  }
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < n; ++i) {
    // A budget stop cuts the expansion short; the driver then reports the
    // stop, never a value built on this one.
    if (check_budget()) return pool.integer(0);
    if (is_zero_expanded(rows[0][i], pool)) continue;
    Rows minor;
    for (std::size_t r = 1; r < n; ++r) {
      std::vector<ExprId> row;
      for (std::size_t c = 0; c < n; ++c) {
        if (c != i) row.push_back(rows[r][c]);
      }
      minor.push_back(std::move(row));
    }
    terms.push_back(pool.mul({pool.integer(i % 2 == 0 ? 1 : -1), rows[0][i], expr_determinant(minor, pool)}));
  }
  return sum_expanded(pool, terms);
}

MaybeExpr variation_of_parameters(const std::vector<ExprId>& basis, ExprId f, ExprId x, DsolveContext& ctx,
                                  ExprPool& pool) {
  const std::optional<ExprId> none;
  if (basis.empty()) return none;
  const std::size_t n = basis.size();
  if (n > kMaxVariationBasis) {
    return err(DsolveError::unsupported("variation of parameters is limited to " + std::to_string(kMaxVariationBasis) +
                                        " homogeneous solutions (its Wronskians are expanded by minors); this "
                                        "equation has " +
                                        std::to_string(n)));
  }
  Rows rows{basis};
  for (std::size_t i = 1; i < n; ++i) {
    std::vector<ExprId> row;
    for (ExprId e : rows[i - 1]) {
      auto d = differentiate_or_message(e, x, pool);
      if (!d.ok()) return err(std::move(d.error()));
      row.push_back(d.value());
    }
    rows.push_back(std::move(row));
  }
  const ExprId w = expr_determinant(rows, pool);
  if (is_zero_expanded(w, pool)) return none;
  std::vector<ExprId> terms;
  for (std::size_t j = 0; j < n; ++j) {
    const ExprId wj = expr_determinant(with_unit_column(rows, j, pool), pool);
    if (is_zero_expanded(wj, pool)) continue;
    const ExprId g = expanded_value(pool.mul({wj, f}), pool);
    const ExprId a = simplified_quotient(g, w, pool);
    const ExprId b = simplified_quotient(g, last_rewrite(w, pool), pool);
    auto integral = dsolve_needs_integral({a, b}, x, ctx, pool);
    if (!integral.ok()) return err(std::move(integral.error()));
    terms.push_back(pool.mul({basis[j], integral.value()}));
  }
  return std::optional<ExprId>(sum_expanded(pool, terms));
}

MaybeExpr find_first_solution(ExprId p, ExprId q, ExprId x, ExprPool& pool) {
  for (ExprId u : reduction_candidates(x, pool)) {
    auto d1 = differentiate_or_message(u, x, pool);
    if (!d1.ok()) return err(std::move(d1.error()));
    auto d2 = differentiate_or_message(d1.value(), x, pool);
    if (!d2.ok()) return err(std::move(d2.error()));
    const ExprId residual = expanded_value(
        pool.add({d2.value(), expanded_value(pool.mul({p, d1.value()}), pool), expanded_value(pool.mul({q, u}), pool)}),
        pool);
    const ExprId rewritten = last_rewrite(residual, pool);
    if (is_zero_expanded(rewritten, pool)) return std::optional<ExprId>(u);
    int agreeing = 0;
    bool rejected = false;
    for (double point : {0.37, 0.81, 1.29, 1.73, 2.11}) {
      std::optional<double> v = eval_at_point(rewritten, x, point, pool);
      if (!v || (std::isfinite(*v) && std::abs(*v) > 1e-9)) {
        rejected = true;
        break;
      }
      if (std::isfinite(*v)) ++agreeing;
    }
    if (!rejected && agreeing >= 3) return std::optional<ExprId>(u);
  }
  return std::optional<ExprId>();
}

MaybeExpr second_solution_by_reduction(ExprId y1, ExprId p, ExprId x, DsolveContext& ctx, ExprPool& pool) {
  const std::optional<ExprId> none;
  if (is_zero_expanded(y1, pool)) return none;
  auto i1 = dsolve_needs_integral({p}, x, ctx, pool);
  if (!i1.ok()) return err(std::move(i1.error()));
  const ExprId e = exp_folding_logs(expanded_value(neg(i1.value(), pool), pool), pool);
  const ExprId square = expanded_value(pool.pow(y1, pool.integer(2)), pool);
  auto i2 = dsolve_needs_integral({simplified_quotient(e, square, pool)}, x, ctx, pool);
  if (!i2.ok()) return err(std::move(i2.error()));
  if (is_zero_expanded(i2.value(), pool)) return none;
  const ExprId y2 = expanded_value(pool.mul({y1, i2.value()}), pool);
  const ExprId ratio = expanded_value(simplified_quotient(y2, y1, pool), pool);
  if (!contains(pool, ratio, x)) return none;
  return std::optional<ExprId>(y2);
}

}  // namespace veltrane::dsolve_detail
