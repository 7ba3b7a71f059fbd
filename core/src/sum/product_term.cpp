// Product terms as fractions in k, and the closed forms of one factorised
// polynomial.
#include "sum/product_term.hpp"

#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "sum/exact_powers.hpp"
#include "sum/term_helpers.hpp"

namespace veltrane {
namespace {

// Reads a product term as an exact fraction in k and writes the product of one factorised integer
// polynomial as powers and gamma functions. The reader recurses through simplified products and
// integer powers, while sums go to the polynomial converter. Clearing denominators then gives an
// integer polynomial together with its multiplier, which the closed form of that polynomial does
// not include. The definite and indefinite forms share one template and differ in the count used
// as exponent and in the gamma part of a linear factor. Failures come back as a ProductError, and
// nothing is kept between calls except nodes added to the pool.
ProductError shape(std::string message) {
  return ProductError{ProductError::Kind::UnsupportedShape, std::move(message)};
}

Result<RatUniFrac, ProductError> power(RatUniFrac r, const BigInt& exponent) {
  if (exponent < std::numeric_limits<std::int32_t>::min() || exponent > std::numeric_limits<std::int32_t>::max()) {
    return err(shape("exponent out of range"));
  }
  const long n = exponent.get_si();
  if (n < 0) {
    if (r.num.is_zero()) return err(shape("invert zero"));
    // The smallest int32 passes the range check but is refused here, because its magnitude 2^31 is
    // not itself an int32.
    if (n == std::numeric_limits<std::int32_t>::min()) return err(shape("exp"));
    // The result is dereferenced unchecked, so the zero numerator has to be turned away first.
    // From here on q^(−3) is computed as (1/q)^3.
    r = *ratunifrac_recip(r);
  }
  const auto m = static_cast<std::uint64_t>(n < 0 ? -n : n);
  // The size is judged before the power is formed; the budget can still stop the multiplication
  // itself.
  if (!ratunifrac_power_fits(r, m)) return err(shape("exponent out of range"));
  Result<RatUniFrac, BudgetExceeded> p = ratunifrac_pow(r, m);
  if (!p.ok()) return err(product_budget_stop(p.error()));
  return std::move(p.value());
}

// The contributions of one factorisation in the variable `count` (n for a
// definite product, k for an indefinite one); `gamma_part` builds the gamma
// contribution of a linear factor with root offset r = b/a.
template <class GammaPart>
Result<ExprId, ProductError> factor_closed_form(ExprPool& pool, const UniPolyFactorization& f, ExprId count,
                                                GammaPart&& gamma_part) {
  std::vector<ExprId> parts;
  const auto power_of = [&](const BigInt& base, ExprId exponent) {
    parts.push_back(pool.pow(pool.from_number(base), exponent));
  };
  if (f.unit != 1) power_of(f.unit, count);  // (−1)^count for −1
  for (const auto& [factor, mult] : f.factors) {
    const ExprId j = pool.integer_i64(mult);
    const std::vector<BigInt> c = fmpz_poly_coeffs_to_vec(factor.poly);
    // A constant factor c0 of multiplicity J contributes c0^(count·J); an empty coefficient list
    // is read as 1.
    if (factor.degree() <= 0) {
      const BigInt c0 = c.empty() ? BigInt(1) : c[0];
      if (c0 == 1) continue;
      if (c0 == -1) {
        // For an integer count, (−1)^(count·J) is 1 when J is even and (−1)^count when J is odd,
        // so only odd multiplicities leave a part.
        if (mult % 2 == 1) power_of(c0, count);
        continue;
      }
      power_of(c0, simplify_value(pool.mul({count, j}), pool));
      continue;
    }
    // One factor of degree 2 or more refuses the whole product, since the gamma form needs a
    // rational root offset.
    if (factor.degree() >= 2) return err(ProductError{ProductError::Kind::NonLinearFactor, {}});
    if (c[1] == 0) return err(shape("degenerate linear"));
    BigRat r(c[0], c[1]);
    // Reduction matters beyond tidiness: 2·k + 4 gives 4/2, and the definite form recognises an
    // integer offset by a denominator of 1.
    r.canonicalize();
    // a·k + b = a·(k + r), so a leaves the product once per index and per multiplicity. (2·k +
    // 3)^2 gives 2^(2·count) here and the gamma part for r = 3/2, squared, below.
    power_of(c[1], simplify_value(pool.mul({count, j}), pool));
    if (mult != 0) parts.push_back(pool.pow(gamma_part(r), j));
  }
  if (parts.empty()) return pool.integer(1);
  if (parts.size() == 1) return simplify_value(parts[0], pool);
  return simplify_value(pool.mul(std::move(parts)), pool);
}

}  // namespace

ProductError product_budget_stop(BudgetExceeded stop) {
  ProductError e{ProductError::Kind::UnsupportedShape, "the budget stopped the computation"};
  // The kind alone looks like an unsupported term; this field is what tells a caller that the
  // budget ran out.
  e.budget = stop;
  return e;
}

Result<RatUniFrac, ProductError> term_to_rational_in_k(ExprPool& pool, ExprId term, ExprId k) {
  const ExprId s = simplify_value(term, pool);
  // The variable is matched before the node kinds are tried, because the symbol case below would
  // refuse it.
  if (s == k) return ratunifrac_normalize(ratunifrac_from_poly(ratunipoly_x()));
  const ExprNode& n = pool.get(s);
  if (const auto* i = std::get_if<node::Integer>(&n)) return ratunifrac_constant(BigRat(i->value));
  if (const auto* q = std::get_if<node::Rational>(&n)) return ratunifrac_constant(q->value);
  if (const auto* sym = std::get_if<node::Symbol>(&n)) {
    return err(shape("free symbol `" + std::string(sym->name) + "` — term must be unary rational in k"));
  }
  if (std::holds_alternative<node::Add>(n)) {
    Result<RatTermMap, ConversionError> terms = expr_to_rat_poly_terms(s, k, pool);
    if (!terms.ok()) {
      ProductError e = shape("polynomial expected in k: " + terms.error().display());
      e.budget = terms.error().budget;
      return err(std::move(e));
    }
    // The same degree ceiling as for a power: a dense polynomial past it is
    // not formed.
    if (!terms->empty() && terms->rbegin()->first > kExactPowerDegreeCeiling) {
      return err(shape("degree " + std::to_string(terms->rbegin()->first) + " in k is past the ceiling of " +
                       std::to_string(kExactPowerDegreeCeiling)));
    }
    RatUniPoly p;
    // The map's last key is the degree, so 5·k^3 + 2 gets four slots, filled as 2, 0, 0, 5. An
    // empty map leaves no coefficients, which is the zero polynomial.
    if (!terms->empty()) p.coeffs.resize(static_cast<std::size_t>(terms->rbegin()->first) + 1);
    for (const auto& [e, c] : terms.value()) p.coeffs[e] = c;
    return ratunifrac_normalize(ratunifrac_from_poly(ratunipoly_trim(std::move(p))));
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    // The ids are copied out because the recursion runs the simplifier on the same pool; the loop
    // then does not depend on the node reference staying valid.
    const std::vector<ExprId> args(m->args.begin(), m->args.end());
    RatUniFrac acc = ratunifrac_one();
    for (ExprId f : args) {
      Result<RatUniFrac, ProductError> r = term_to_rational_in_k(pool, f, k);
      if (!r.ok()) return r;
      acc = ratunifrac_mul(std::move(acc), std::move(r.value()));
    }
    return ratunifrac_normalize(std::move(acc));
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId base = p->base;
    const auto* e = std::get_if<node::Integer>(&pool.get(p->exp));
    if (e == nullptr) return err(shape("non-constant exponent"));
    const BigInt exponent = e->value;
    // The same range test is made in power, but here it spares converting the base for an exponent
    // that will be refused.
    if (exponent < std::numeric_limits<std::int32_t>::min() || exponent > std::numeric_limits<std::int32_t>::max()) {
      return err(shape("exponent out of range"));
    }
    Result<RatUniFrac, ProductError> r = term_to_rational_in_k(pool, base, k);
    if (!r.ok()) return r;
    return power(std::move(r.value()), exponent);
  }
  return err(shape("expression is not a rational function of k with integer poly factors"));
}

Result<ClearedPoly, ProductError> product_clear_denominators(const RatUniPoly& p, ExprId var) {
  // For k/2 + 2/3 the lcm is 6 and the integer coefficients become 4 and 3, lowest power first;
  // the caller has to divide by the 6 again.
  BigInt l = 1;
  for (const BigRat& c : p.coeffs) {
    if (c != 0) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  }
  std::vector<BigInt> ints;
  for (const BigRat& c : p.coeffs) {
    const BigRat scaled = c * BigRat(l);
    if (scaled.get_den() != 1) return err(shape("could not clear denominators"));
    ints.push_back(scaled.get_num());
  }
  return ClearedPoly{UniPoly{fmpz_poly_from_fmpz_coeffs(ints), var}, l};
}

Result<ExprId, ProductError> product_factor_definite(ExprPool& pool, const UniPolyFactorization& f, ExprId lo,
                                                     ExprId hi, ExprId n, const std::set<BigInt>& sign_split) {
  return factor_closed_form(pool, f, n, [&](const BigRat& r) {
    const auto gamma_of = [&](ExprId a, ExprId b) {
      return pool.func("gamma", {simplify_value(pool.add({a, b}), pool)});
    };
    // ∏ (k + r) = Γ(hi + 1 + r)/Γ(lo + r) has its gammas at poles when r is
    // an integer and the range lies below the root −r; there it is written
    // as (−1)^n·∏ (−k − r) = (−1)^n·Γ(1 − lo − r)/Γ(−hi − r).
    if (r.get_den() == 1 && sign_split.count(BigInt(-r.get_num())) != 0) {
      // For k − 5 over 1..3, r = −5 and n = 3: the forward form would need Γ(−1)/Γ(−4), both
      // poles, while this one gives (−1)^3·Γ(5)/Γ(2) = −24 = (−4)·(−3)·(−2).
      const ExprId minus_one = pool.integer(-1);
      const ExprId top = gamma_of(pool.mul({minus_one, lo}), rational_to_expr(pool, 1 - r));
      const ExprId bottom = gamma_of(pool.mul({minus_one, hi}), rational_to_expr(pool, -r));
      return simplify_value(pool.mul({pool.pow(minus_one, n), top, pool.pow(bottom, minus_one)}), pool);
    }
    // Γ(x + 1) = x·Γ(x) makes the product telescope. For k + 1 over 1..3 this is Γ(5)/Γ(2) = 24 =
    // 2·3·4.
    const ExprId top = gamma_of(hi, rational_to_expr(pool, r + 1));
    const ExprId bottom = gamma_of(lo, rational_to_expr(pool, r));
    return simplify_value(pool.mul({top, pool.pow(bottom, pool.integer(-1))}), pool);
  });
}

Result<ExprId, ProductError> product_factor_indefinite(ExprPool& pool, const UniPolyFactorization& f, ExprId k) {
  return factor_closed_form(pool, f, k, [&](const BigRat& r) {
    // Γ(k + 1 + r)/Γ(k + r) = k + r, so 3·k + 2 becomes 3^k·Γ(k + 2/3), whose step ratio is 3·(k +
    // 2/3).
    return pool.func("gamma", {simplify_value(pool.add({k, rational_to_expr(pool, r)}), pool)});
  });
}

}  // namespace veltrane
