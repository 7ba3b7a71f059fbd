/*
 * Matches an integrand with exactly one exponential or logarithmic generator g = log(u), splits it
 * into c·gⁿ, and compares c with u'/u as rational functions. log_derivative_rule drives the steps:
 * the split gives c and n, cross-multiplied polynomials give the constant k, and the
 * antiderivative built from k, g and n is checked before it is simplified and logged. A step that
 * fails ends the rule with no result, so the caller gets either a complete derivation or nothing.
 */
#include "integrate/log_derivative_rule.hpp"

#include <vector>

#include "diff/diff.hpp"
#include "integrate/antiderivative_check.hpp"
#include "integrate/tower_generators.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

// The product of a cofactor list: 1, the single factor, or their Mul.
ExprId logd_product(std::vector<ExprId> factors, ExprPool& pool) {
  if (factors.empty()) return pool.integer(1);
  if (factors.size() == 1) return factors[0];
  return pool.mul(std::move(factors));
}

bool logd_mul_overflows(std::int64_t a, std::int64_t b, std::int64_t& out) {
  return __builtin_mul_overflow(a, b, &out);
}

}  // namespace

std::optional<std::pair<ExprId, std::int64_t>> split_generator_power(ExprId e, ExprId g, ExprPool& pool) {
  if (e == g) return std::pair{pool.integer(1), std::int64_t{1}};
  const ExprNode& node = pool.get(e);
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    // Copied, so the loop does not hang on a node reference while the recursion adds nodes to the
    // pool.
    const std::vector<ExprId> args = m->args;
    std::int64_t n = 0;
    std::vector<ExprId> cofactor;
    for (ExprId f : args) {
      if (f == g) {
        if (__builtin_add_overflow(n, 1, &n)) return std::nullopt;
        continue;
      }
      auto inner = split_generator_power(f, g, pool);
      if (!inner) {
        cofactor.push_back(f);
        continue;
      }
      if (__builtin_add_overflow(n, inner->second, &n)) return std::nullopt;
      if (inner->first != pool.integer(1)) cofactor.push_back(inner->first);
    }
    // Powers can cancel, as in g²·(x·g)^(-2), and the product then has no power of g to report.
    if (n == 0) return std::nullopt;
    return std::pair{logd_product(std::move(cofactor), pool), n};
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    const ExprId base = p->base;
    auto m = expr_as_small_int(pool, p->exp, 8);
    if (!m) return std::nullopt;
    if (base == g) {
      if (*m == 0) return std::nullopt;
      return std::pair{pool.integer(1), *m};
    }
    const NodeKind bk = pool.kind(base);
    if (bk != NodeKind::Mul && bk != NodeKind::Pow) return std::nullopt;
    auto inner = split_generator_power(base, g, pool);
    if (!inner) return std::nullopt;
    std::int64_t n = 0;
    if (logd_mul_overflows(inner->second, *m, n) || n == 0) return std::nullopt;
    // (c·gʲ)^m is c^m·g^(j·m): for (x·g²)³ the inner split (x, 2) becomes (x³, 6).
    return std::pair{pow_scale_exponent(inner->first, *m, pool), n};
  }
  return std::nullopt;
}

// The lengths must match, so trailing zero coefficients would hide a ratio; log_derivative_rule
// trims both sides first. [2, 4] against [1, 2] gives k = 2.
std::optional<BigRat> qpoly_constant_ratio(const QPoly& p, const QPoly& q) {
  if (p.empty() || q.empty() || p.size() != q.size()) return std::nullopt;
  if (sgn(q.back()) == 0) return std::nullopt;
  BigRat k = p.back() / q.back();
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != k * q[i]) return std::nullopt;
  }
  return k;
}

std::optional<DerivationLog> log_derivative_rule(ExprId expr, ExprId before, ExprId var, ExprPool& pool) {
  const std::vector<TowerGenerator> gens = exp_log_generators(expr, var, pool);
  if (gens.size() != 1 || gens[0].kind != TowerGenerator::Log) return std::nullopt;
  const ExprId g = gens[0].node;
  const ExprId u = gens[0].argument;
  auto split = split_generator_power(expr, g, pool);
  if (!split || split->second == 0) return std::nullopt;
  const auto [c, n] = *split;
  auto du = diff_value(u, var, pool);
  if (!du) return std::nullopt;
  auto c_rf = expr_to_ratfn(c, var, pool);
  auto du_rf = expr_to_ratfn(*du, var, pool);
  auto u_rf = expr_to_ratfn(u, var, pool);
  if (!c_rf || !du_rf || !u_rf) return std::nullopt;
  // c = k·u'/u with the denominators cleared. For 3·log(x)²/x, c is 3/x and u'/u is 1/x, so lhs =
  // 3·x, rhs = x and k = 3; the power rule then divides by n+1 = 3 and leaves log(x)³.
  QPoly lhs = qpoly_mul(c_rf->first, qpoly_mul(du_rf->second, u_rf->first));
  QPoly rhs = qpoly_mul(qpoly_mul(du_rf->first, u_rf->second), c_rf->second);
  qpoly_trim(lhs);
  qpoly_trim(rhs);
  auto k = qpoly_constant_ratio(lhs, rhs);
  if (!k) return std::nullopt;

  ExprId F0 = 0;
  BigRat coefficient = *k;
  // The power rule would divide by n+1 = 0 here.
  if (n == -1) {
    F0 = pool.func("log", {g});
  } else {
    std::int64_t n1 = 0;
    if (__builtin_add_overflow(n, 1, &n1)) return std::nullopt;
    F0 = pool.pow(g, pool.integer_i64(n1));
    coefficient /= BigRat(BigInt(n1));
  }
  const ExprId F = coefficient == 1 ? F0 : pool.mul({rational_to_expr(pool, coefficient), F0});
  // The rule is exact by construction; the check guards the conversions.
  if (check_antiderivative(F, expr, var, pool) == VerificationStatus::NotVerified) return std::nullopt;
  DerivationLog simplified = simplify(F, pool);
  DerivationLog log{simplified.value, {}};
  log.push(DerivationStep{"log_derivative_rule", before, simplified.value, {}});
  log.extend(std::move(simplified));
  return log;
}

}  // namespace veltrane
