// Expressions of the q-Zeilberger results: polynomials and fractions in
// q^n and q^k over ℚ(q), built through the pool.

#include <vector>

#include "holonomic/qzeil/q_zeilberger.hpp"

namespace veltrane::qzeil {

namespace {

// Nothing (an invalid id) for j = 0; q^s for j = 1; q^(j·s) otherwise.
std::optional<ExprId> qzb_power_term(ExprPool& pool, ExprId q, ExprId s, std::int64_t j) {
  if (j == 0) return std::nullopt;
  if (j == 1) return pool.pow(q, s);
  return pool.pow(q, pool.mul({pool.integer_i64(j), s}));
}

// An empty list is the zero polynomial, since the callers skip zero coefficients, and a single
// term is returned as it is, without a sum around it.
ExprId qzb_sum(ExprPool& pool, std::vector<ExprId> terms) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

// Looks at the stored length, so a constant 1 followed by zero coefficients is missed unless the
// caller trims first.
bool qzb_is_one_poly(const QFieldPoly& p) { return p.coeffs.size() == 1 && p.coeffs[0].is_one(); }

}  // namespace

// The index of a coefficient is its exponent of q^n: coefficients 2, 0, 5 give 2 + 5·q^(2·n).
ExprId qn_poly_to_expr(ExprPool& pool, ExprId q, ExprId n, const QFieldPoly& p) {
  std::vector<ExprId> terms;
  for (std::size_t j = 0; j < p.coeffs.size(); ++j) {
    if (p.coeffs[j].is_zero()) continue;
    ExprId c = qfield_elem_to_expr(pool, q, p.coeffs[j]);
    auto power = qzb_power_term(pool, q, n, static_cast<std::int64_t>(j));
    // A coefficient of 1 is still multiplied in; q_zeilberger_search simplifies the finished
    // expression.
    terms.push_back(power ? pool.mul({c, *power}) : c);
  }
  return qzb_sum(pool, std::move(terms));
}

ExprId qn_frac_to_expr(ExprPool& pool, ExprId q, ExprId n, const QFieldFrac& f) {
  ExprId num = qn_poly_to_expr(pool, q, n, f.num);
  if (qzb_is_one_poly(qfield_poly_trim(f.den))) return num;
  // The denominator must be non-zero, as a zero polynomial would be built as 0 and raised to −1.
  return pool.mul({num, pool.pow(qn_poly_to_expr(pool, q, n, f.den), pool.integer(-1))});
}

// Coefficients are themselves fractions in q^n, so each term keeps its own denominator and no
// common one is formed.
ExprId qk_poly_to_expr(ExprPool& pool, ExprId q, ExprId n, ExprId k, const QzPoly& p) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (p.coeffs[i].is_zero()) continue;
    ExprId c = qn_frac_to_expr(pool, q, n, p.coeffs[i]);
    auto power = qzb_power_term(pool, q, k, static_cast<std::int64_t>(i));
    terms.push_back(power ? pool.mul({c, *power}) : c);
  }
  return qzb_sum(pool, std::move(terms));
}

ExprId qk_frac_to_expr(ExprPool& pool, ExprId q, ExprId n, ExprId k, const QzFrac& r) {
  ExprId num = qk_poly_to_expr(pool, q, n, k, r.num);
  // A denominator of 1 leaves a plain polynomial in q^k with no trailing power of −1.
  if (qz_poly_equal(qz_poly_trim(r.den), qz_poly_one())) return num;
  return pool.mul({num, pool.pow(qk_poly_to_expr(pool, q, n, k, r.den), pool.integer(-1))});
}

}  // namespace veltrane::qzeil
