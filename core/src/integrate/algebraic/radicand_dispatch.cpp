// The radicand-degree dispatch and the constant and linear radicands (see
// the header).
//
// With u = a·x + b, x = (u − b)/a and dx = du/a:
//   ∫ xⁱ·sqrt(u) dx = Σₖ C(i, k)·(−b)^(i−k)·a^(−i−1) ∫ u^(k + 1/2) du
//                   = Σₖ 2·C(i, k)·(−b)^(i−k) / ((2k + 3)·a^(i+1)) · u^(k+1)·sqrt(u),
// all coefficients exact; and ∫ uⁿ·sqrt(u) dx = 2·u^(n+1)·sqrt(u)/(a·(2n + 3)).

#include "integrate/algebraic/radicand_dispatch.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "integrate/algebraic/quadratic_radicand.hpp"
#include "integrate/algebraic/sqrt_decomposition.hpp"
#include "integrate/algebraic/sqrt_rde.hpp"
#include "integrate/integrate_rules.hpp"
#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "poly/uni_poly.hpp"

namespace veltrane {
namespace {

// C(n, k) over the smaller of k and n − k, multiplying and dividing exactly
// in turn.
BigInt rd_binomial(std::int64_t n, std::int64_t k) {
  if (k < 0 || k > n) return 0;
  if (k > n - k) k = n - k;
  BigInt c = 1;
  for (std::int64_t j = 1; j <= k; ++j) {
    // After step j, c is C(n − k + j, j), so the division is exact only if the multiplication
    // comes first. C(5, 2) runs 1·4/1 = 4, then 4·5/2 = 10.
    c *= BigInt(static_cast<long>(n - k + j));
    c /= BigInt(static_cast<long>(j));
  }
  return c;
}

BigInt rd_pow(const BigInt& base, std::int64_t e) {
  BigInt r;
  // e must not be negative, as the cast would turn it into a huge exponent. A zero base with e = 0
  // gives 1, which the case b = 0 relies on to keep its k = i term.
  mpz_pow_ui(r.get_mpz_t(), base.get_mpz_t(), static_cast<unsigned long>(e));
  return r;
}

// The polynomial closed form of step 2, or none when one of its conditions
// fails.
std::optional<ExprId> rd_linear_polynomial_form(ExprId B, ExprId P, ExprId g, ExprId a_node, ExprId var,
                                                ExprPool& pool) {
  // B must already look like a polynomial in var and also have integer coefficients; otherwise the
  // caller goes on to the power form.
  if (!structural_degree(B, var, pool)) return std::nullopt;
  const std::optional<std::vector<BigInt>> Bc = integer_coefficients(B, var, pool);
  if (!Bc) return std::nullopt;
  const std::optional<std::int64_t> a = expr_as_small_int(pool, a_node, 8);
  if (!a) return std::nullopt;
  const std::optional<std::vector<BigInt>> Pc = integer_coefficients(P, var, pool);
  if (!Pc) return std::nullopt;
  const BigInt b = Pc->empty() ? BigInt(0) : (*Pc)[0];
  const BigInt big_a(static_cast<long>(*a));
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < Bc->size(); ++i) {
    if ((*Bc)[i] == 0) continue;
    const auto ii = static_cast<std::int64_t>(i);
    const BigInt den_a = rd_pow(big_a, ii + 1);
    for (std::int64_t k = 0; k <= ii; ++k) {
      // For B = x and P = 2x + 1, den_a is 4: k = 0 gives −2/(3·4) = −1/6 and k = 1 gives 2/(5·4)
      // = 1/10, so the answer is (P²/10 − P/6)·g.
      const BigInt num = 2 * (*Bc)[i] * rd_binomial(ii, k) * rd_pow(BigInt(-b), ii - k);
      // With b = 0 each k < i vanishes here, leaving one term for each nonzero coefficient.
      if (num == 0) continue;
      const BigInt den = (2 * k + 3) * den_a;
      BigRat c(num, den);
      // Reduces the fraction and moves the sign of a negative denominator, which arises when a <
      // 0, into the numerator.
      c.canonicalize();
      const ExprId power = k == 0 ? P : pool.intern(node::Pow{P, pool.integer_i64(k + 1)});
      terms.push_back(pool.mul({rational_to_expr(pool, c), power}));
    }
  }
  // Stays zero when B has no nonzero coefficient; a single term is used directly, without a sum
  // around it.
  ExprId S = pool.integer(0);
  if (terms.size() == 1) S = terms[0];
  if (terms.size() > 1) S = pool.add(std::move(terms));
  return pool.mul({S, g});
}

}  // namespace

// Reads the degree from the expression as written, without expanding. Cancellation goes unnoticed,
// so the result is an upper bound, and a power of anything but var itself, such as (x + 1)², gives
// none.
std::optional<std::uint32_t> structural_degree(ExprId e, ExprId var, const ExprPool& pool) {
  if (e == var) return 1;
  if (free_of_subterm(e, var, pool)) return 0;
  const ExprNode& n = pool.get(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    if (p->base != var) return std::nullopt;
    const auto* k = std::get_if<node::Integer>(&pool.get(p->exp));
    // The range test comes before get_ui(), which would otherwise cut the exponent down.
    if (k == nullptr || k->value < 0 || k->value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(k->value.get_ui());
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    // The 64-bit sum is checked after each addition of a 32-bit degree, so it cannot wrap before
    // the test.
    std::uint64_t sum = 0;
    for (ExprId f : m->args) {
      const std::optional<std::uint32_t> d = structural_degree(f, var, pool);
      if (!d) return std::nullopt;
      sum += *d;
      if (sum > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(sum);
  }
  if (const auto* a = std::get_if<node::Add>(&n)) {
    std::uint32_t best = 0;
    for (ExprId t : a->args) {
      const std::optional<std::uint32_t> d = structural_degree(t, var, pool);
      if (!d) return std::nullopt;
      best = std::max(best, *d);
    }
    return best;
  }
  return std::nullopt;
}

// Entry i is the coefficient of varⁱ. The list can be empty, so callers check its size before
// indexing.
std::optional<std::vector<BigInt>> integer_coefficients(ExprId e, ExprId var, const ExprPool& pool) {
  auto u = UniPoly::from_symbolic(e, var, pool);
  if (!u.ok()) return std::nullopt;
  return fmpz_poly_coeffs_to_vec(u.value().poly);
}

std::optional<std::pair<ExprId, ExprId>> linear_integer_coefficients(ExprId P, ExprId var, ExprPool& pool) {
  const std::optional<std::vector<BigInt>> c = integer_coefficients(P, var, pool);
  // Only the coefficient of var is tested; higher ones would be ignored, so the caller must
  // already know that the degree is at most 1.
  if (!c || c->size() < 2 || (*c)[1] == 0) return std::nullopt;
  return std::pair{pool.intern(node::Integer{(*c)[1]}), pool.intern(node::Integer{(*c)[0]})};
}

std::optional<std::tuple<ExprId, ExprId, ExprId>> quadratic_integer_coefficients(ExprId P, ExprId var, ExprPool& pool) {
  const std::optional<std::vector<BigInt>> c = integer_coefficients(P, var, pool);
  // As in the linear case, terms above var² would be dropped unnoticed; the degree has to be
  // settled beforehand.
  if (!c || c->size() < 3 || (*c)[2] == 0) return std::nullopt;
  return std::tuple{pool.intern(node::Integer{(*c)[2]}), pool.intern(node::Integer{(*c)[1]}),
                    pool.intern(node::Integer{(*c)[0]})};
}

ExprId power_node(ExprId e, std::int64_t n, ExprPool& pool) {
  if (n == 0) return pool.integer(1);
  if (n == 1) return e;
  return pool.intern(node::Pow{e, pool.integer_i64(n)});
}

std::optional<RadicandPower> radicand_power_of(ExprId B, ExprId P, ExprId var, ExprPool& pool) {
  auto power_of_P = [&](ExprId f) -> std::optional<std::int64_t> {
    const auto* p = std::get_if<node::Pow>(&pool.get(f));
    // The base is matched by id, so an equal polynomial written differently is not recognised.
    if (p == nullptr || p->base != P) return std::nullopt;
    return expr_as_small_int(pool, p->exp, 8);
  };
  if (std::optional<std::int64_t> n = power_of_P(B)) return RadicandPower{pool.integer(1), *n, true};
  const auto* m = std::get_if<node::Mul>(&pool.get(B));
  if (m == nullptr) return std::nullopt;
  const IdList factors = m->args;
  std::vector<ExprId> constants;
  std::optional<ExprId> dependent;
  // Exactly one factor may depend on var. With y free of var, 3·y·P^(−1) gives constant 3·y and n
  // = −1, while x·P^(−1) is refused.
  for (ExprId f : factors) {
    if (free_of_subterm(f, var, pool)) {
      constants.push_back(f);
    } else if (dependent) {
      return std::nullopt;
    } else {
      dependent = f;
    }
  }
  if (!dependent) return std::nullopt;
  const std::optional<std::int64_t> n = power_of_P(*dependent);
  if (!n) return std::nullopt;
  ExprId C = pool.integer(1);
  if (constants.size() == 1) C = constants[0];
  if (constants.size() > 1) C = pool.mul(std::move(constants));
  return RadicandPower{C, *n, false};
}

AlgebraicResult algebraic_risch(ExprId B, ExprId P, ExprId g, ExprId var, ExprPool& pool, DerivationLog& log) {
  // 3 stands for "none, or at least 3".
  std::uint32_t d = structural_degree(P, var, pool).value_or(3);
  if (d >= 3) {
    // Expansion can lower the degree or find one where the written form gave none: (x + 1)² − x²
    // has coefficients 1, 2 and so is linear. If this fails too, d stays 3 and the general route
    // is taken.
    if (const std::optional<std::vector<BigInt>> c = integer_coefficients(P, var, pool)) {
      d = static_cast<std::uint32_t>(std::min<std::size_t>(c->empty() ? 0 : c->size() - 1, 3));
    }
  }
  if (d == 0) return alg_sqrt_const(B, g, var, pool, log);
  if (d == 1) return integrate_sqrt_linear(B, P, g, var, pool, log);
  if (d == 2) return integrate_sqrt_quadratic(B, P, g, var, pool, log);
  return alg_integral_part_sqrt(B, P, g, var, pool, log);
}

AlgebraicResult alg_sqrt_const(ExprId B, ExprId g, ExprId var, ExprPool& pool, DerivationLog& log) {
  // The radicand is free of var, so g is a constant factor and only B is integrated. The rules log
  // into the same log, so their steps come before this one.
  auto I = integrate_by_rules(B, var, pool, log);
  if (!I.ok()) return err(std::move(I.error()));
  const ExprId F = pool.mul({g, I.value()});
  log.push(DerivationStep{"alg_sqrt_const", B, F, {}});
  return F;
}

AlgebraicResult integrate_sqrt_linear(ExprId B, ExprId P, ExprId g, ExprId var, ExprPool& pool, DerivationLog& log) {
  const std::optional<std::pair<ExprId, ExprId>> ab = linear_integer_coefficients(P, var, pool);
  if (!ab) return err(IntegrateError::not_implemented("linear radicand extraction failed"));
  const ExprId a = ab->first;
  // Tried first because it handles polynomial B; the power form below is for cases such as B =
  // C/P.
  if (std::optional<ExprId> F = rd_linear_polynomial_form(B, P, g, a, var, pool)) {
    log.push(DerivationStep{"alg_poly_linear", B, *F, {}});
    return *F;
  }
  if (std::optional<RadicandPower> rp = radicand_power_of(B, P, var, pool)) {
    const std::int64_t n = rp->n;
    // 2n + 3 is odd and therefore never zero, even for negative n. For P = 2x + 1 and n = −1 the
    // scale is 1/(2·1) and P^0 is 1, so the answer is 2·(1/2)·g = g, whose derivative is 1/g.
    const ExprId scale = pool.intern(node::Pow{pool.mul({a, pool.integer_i64(2 * n + 3)}), pool.integer(-1)});
    std::vector<ExprId> factors{pool.integer(2)};
    if (!rp->whole) factors.push_back(rp->constant);
    factors.insert(factors.end(), {scale, power_node(P, n + 1, pool), g});
    const ExprId F = pool.mul(std::move(factors));
    log.push(DerivationStep{rp->whole ? "alg_p_power_linear" : "alg_rational_linear", B, F, {}});
    return F;
  }
  return err(IntegrateError::not_implemented(
      "\u222B B(x)\u00B7sqrt(P(x)) with P linear: B = " + display_plain(pool, B) + " not handled"));
}

}  // namespace veltrane
