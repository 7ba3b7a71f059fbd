// Partial fractions over ℚ: cancel, split off the polynomial part, factor
// the denominator over ℤ, split the proper part over the coprime prime
// powers with the extended Euclidean algorithm, and expand each numerator in
// powers of its factor.
#include "poly/partial_fractions.hpp"

#include <algorithm>

#include "poly/factor_z.hpp"

namespace veltrane {
namespace {

using ApartKind = ApartError::Kind;

std::optional<BudgetExceeded> apart_poll() { return check_budget(); }

// The extended Euclidean algorithm on (a, b): (g, t) with s·a + t·b = g,
// g made monic.
struct ApartEea {
  QPoly g, t;
};

Result<ApartEea, ApartError> apart_eea(const QPoly& a, const QPoly& b) {
  QPoly r0 = a, r1 = b, s0 = qpoly_one(), s1, t0, t1 = qpoly_one();
  while (!r1.empty()) {
    if (auto stop = apart_poll()) return err(ApartError::budget_stop(*stop));
    auto [q, r] = qpoly_divrem(r0, r1);
    QPoly s = qpoly_sub(s0, qpoly_mul(q, s1));
    QPoly t = qpoly_sub(t0, qpoly_mul(q, t1));
    r0 = std::move(r1);
    r1 = std::move(r);
    s0 = std::move(s1);
    s1 = std::move(s);
    t0 = std::move(t1);
    t1 = std::move(t);
  }
  qpoly_trim(r0);
  if (!r0.empty()) {
    const BigRat inv = 1 / r0.back();
    r0 = qpoly_scale(r0, inv);
    t0 = qpoly_scale(t0, inv);
  }
  return ApartEea{std::move(r0), std::move(t0)};
}

// One numerator per power, each of degree below its power's.
Result<std::vector<QPoly>, ApartError> apart_split_numerators(const QPoly& r, const std::vector<QPoly>& powers) {
  const std::size_t n = powers.size();
  if (n == 1) return std::vector<QPoly>{qpoly_rem(r, powers[0])};
  std::vector<QPoly> out;
  out.reserve(n);
  QPoly rest = r;
  // suffix[i] = D_i · ... · D_n, built once from the right.
  std::vector<QPoly> suffix(n + 1);
  suffix[n] = qpoly_one();
  for (std::size_t i = n; i-- > 0;) suffix[i] = qpoly_mul(powers[i], suffix[i + 1]);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const QPoly& p = suffix[i + 1];
    auto eea = apart_eea(powers[i], p);
    if (!eea) return err(eea.error());
    QPoly ni = qpoly_rem(qpoly_mul(rest, eea->t), powers[i]);
    rest = qpoly_divrem(qpoly_sub(rest, qpoly_mul(ni, p)), powers[i]).first;
    qpoly_trim(rest);
    out.push_back(std::move(ni));
  }
  out.push_back(std::move(rest));
  return out;
}

}  // namespace

std::string ApartError::display() const {
  switch (kind) {
    case ApartKind::NotRational: return "apart: input is not a rational function of the variable";
    case ApartKind::ZeroDenominator: return "apart: zero denominator";
    case ApartKind::FactorizationFailed: return "apart: denominator factorization failed";
    case ApartKind::Budget: return "apart: " + (budget ? budget->display() : std::string("stopped"));
  }
  return "apart: input is not a rational function of the variable";
}

QPoly qpoly_rem(const QPoly& a, const QPoly& b) {
  QPoly r = qpoly_divrem(a, b).second;
  qpoly_trim(r);
  return r;
}

Result<ExprId, ApartError> apart_rational(ExprId expr, ExprId var, ExprPool& pool) {
  std::optional<BudgetExceeded> refused;
  auto converted = expr_to_ratfn(expr, var, pool, &refused);
  if (!converted) {
    // The conversion answers nothing when its room check refused it, when
    // the budget stopped it, or when it refused its expansion, as it does
    // for an input that is not rational: the budget's stop is reported as
    // such.
    if (refused) return err(ApartError::budget_stop(*refused));
    if (std::optional<BudgetExceeded> stop = budget_stop_reached()) return err(ApartError::budget_stop(*stop));
    if (std::optional<BudgetExceeded> stop = charge_expansion_of(pool, expr, std::span(&var, 1))) {
      return err(ApartError::budget_stop(*stop));
    }
    return err(ApartError::of(ApartKind::NotRational));
  }
  QPoly num = std::move(converted->first);
  QPoly den = std::move(converted->second);
  qpoly_trim(num);
  qpoly_trim(den);
  if (den.empty()) return err(ApartError::of(ApartKind::ZeroDenominator));

  // Each step below is one pass over dense coefficient lists, as long as
  // the degree: the budget is polled between them.
  // Cancel and make the denominator monic.
  if (auto stop = apart_poll()) return err(ApartError::budget_stop(*stop));
  const QPoly g = qpoly_gcd(num, den);
  if (auto stop = apart_poll()) return err(ApartError::budget_stop(*stop));
  num = qpoly_quo(num, g);
  den = qpoly_quo(den, g);
  qpoly_trim(num);
  qpoly_trim(den);
  if (auto stop = apart_poll()) return err(ApartError::budget_stop(*stop));
  num = qpoly_scale(num, 1 / den.back());
  den = qpoly_monic(den);
  if (auto stop = apart_poll()) return err(ApartError::budget_stop(*stop));
  if (qpoly_degree(den) == 0) return qpoly_to_expr(num, var, pool);

  std::vector<ExprId> terms;
  auto [quotient, rem] = qpoly_divrem(num, den);
  qpoly_trim(quotient);
  qpoly_trim(rem);
  if (auto stop = apart_poll()) return err(ApartError::budget_stop(*stop));
  if (!quotient.empty()) terms.push_back(qpoly_to_expr(quotient, var, pool));

  if (!rem.empty()) {
    // The integer form of the denominator: L·den with L the least common
    // multiple of its coefficients' denominators.
    const UniPoly integer_den{qpoly_to_fmpz_poly(den), var};
    auto factored = fmpz_poly_factor_z(integer_den);
    if (!factored && factored.error().kind == FactorError::Kind::Budget) {
      return err(ApartError::budget_stop(factored.error().budget));
    }
    if (!factored) return err(ApartError::of(ApartKind::FactorizationFailed));
    std::vector<std::pair<QPoly, std::uint32_t>> factors;
    for (const auto& [f, k] : factored->factors) {
      QPoly q = collect_rationals_from_fmpz(f.poly, 0, f.poly.length());
      qpoly_trim(q);
      q = qpoly_monic(q);
      if (qpoly_degree(q) < 1) continue;
      factors.emplace_back(std::move(q), k);
    }
    if (factors.empty()) return err(ApartError::of(ApartKind::FactorizationFailed));
    std::vector<QPoly> powers;
    powers.reserve(factors.size());
    for (const auto& [f, k] : factors) powers.push_back(qpoly_pow(f, k));
    auto numerators = apart_split_numerators(rem, powers);
    if (!numerators) return err(numerators.error());

    for (std::size_t i = 0; i < factors.size(); ++i) {
      const auto& [f, k] = factors[i];
      // Coefficients of f^(-1), ..., f^(-k): the remainders of repeated
      // division by f, last one first.
      std::vector<QPoly> digits;
      digits.reserve(k);
      QPoly cur = (*numerators)[i];
      qpoly_trim(cur);
      for (std::uint32_t j = 0; j < k; ++j) {
        if (auto stop = apart_poll()) return err(ApartError::budget_stop(*stop));
        auto [q, r] = qpoly_divrem(cur, f);
        qpoly_trim(r);
        qpoly_trim(q);
        digits.push_back(std::move(r));
        cur = std::move(q);
      }
      std::reverse(digits.begin(), digits.end());
      std::optional<ExprId> base;
      for (std::size_t e = 0; e < digits.size(); ++e) {
        if (digits[e].empty()) continue;
        const ExprId numerator = qpoly_to_expr(digits[e], var, pool);
        if (!base) base = qpoly_to_expr(f, var, pool);
        const ExprId power = pool.pow(*base, pool.integer_i64(-static_cast<std::int64_t>(e + 1)));
        terms.push_back(pool.mul({numerator, power}));
      }
    }
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

}  // namespace veltrane
