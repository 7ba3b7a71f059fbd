// The hypergeometric term parser: one recursive walk from a summand to its
// shift quotient, and the polynomial-to-expression conversion.
#include "sum/hypergeometric_term.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/overloaded.hpp"
#include "kernel/numbers.hpp"
#include "poly/uni_poly.hpp"
#include "sum/exact_powers.hpp"

namespace veltrane {
namespace {

// Builds the error for input outside the accepted shapes or past a size ceiling. Budget stops take
// other routes: sum_budget_stop, or the copied budget in refuse_conversion.
SumError refuse(std::string message) { return SumError{SumError::Kind::NotHypergeometric, std::move(message)}; }

// A failed conversion of a part of the term; one the budget stopped carries
// that stop for the caller to report.
SumError refuse_conversion(std::string_view what, const ConversionError& e) {
  SumError out = refuse(std::string(what) + e.display());
  out.budget = e.budget;
  return out;
}

// Callers test this before get_si, which would silently keep only the low bits of a larger value.
bool fits_i32(const BigInt& n) {
  return n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max();
}
// The test is against long, the type get_si returns, so a true answer makes the later get_si
// exact.
bool fits_i64(const BigInt& n) { return mpz_fits_slong_p(n.get_mpz_t()) != 0; }

// |n| without signed overflow. Negating −2^63 directly has no int64 result, so n + 1 is negated
// and the missing 1 is added after the cast: −5 gives 4 + 1 = 5, and −2^63 gives (2^63 − 1) + 1.
std::uint64_t magnitude(std::int64_t n) {
  return n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
}

RatUniPoly ratunipoly_from_uni_poly(const UniPoly& p) {
  RatUniPoly out;
  for (BigInt& c : fmpz_poly_coeffs_to_vec(p.poly)) out.coeffs.emplace_back(c);
  return ratunipoly_trim(std::move(out));
}

// P(k+1) / P(k) for a polynomial P, by FLINT's Taylor shift.
RatUniFrac shift_quotient(RatUniPoly p) {
  // With P = Q/den for an integer Q, P(k+1) = Q(k+1)/den, so the same den serves after the shift.
  // P = k² + k gives (k+1)(k+2) over k(k+1), which normalizes to (k+2)/k. A zero P comes out as
  // 0/1.
  BigInt den;
  FlintPoly shifted = ratunipoly_to_integer_form(p, den);
  Fmpz one = integer_to_fmpz(BigInt(1));
  fmpz_poly_taylor_shift(shifted.get(), shifted.get(), one.get());
  return ratunifrac_normalize(RatUniFrac{ratunipoly_from_integer_form(shifted, den), std::move(p)});
}

// Whether P(k+1) of a polynomial of degree d with b-bit coefficients stays
// within the size ceiling (its coefficients grow by about d bits).
bool shift_fits(const UniPoly& p) {
  // Constants and the zero polynomial do not change under the shift.
  const std::int64_t d = p.degree();
  if (d <= 0) return true;
  std::uint64_t bits = 0;
  for (const BigInt& c : fmpz_poly_coeffs_to_vec(p.poly))
    bits = std::max<std::uint64_t>(bits, mpz_sizeinbase(c.get_mpz_t(), 2));
  const auto deg = static_cast<std::uint64_t>(d);
  // The coefficient of k^j in P(k+1) sums p_i·C(i, j) over i, and those binomials add up to C(d+1,
  // j+1) ≤ 2^(d+1), so each of the d + 1 coefficients has at most d + b + 1 bits. With 20-bit
  // coefficients, degree 1000 needs 1001·1021, about 2^20, and passes; degree 10,000 needs
  // 10,001·10,021, about 10^8, and is refused.
  return deg <= kExactPowerDegreeCeiling && (deg + 1) * (deg + bits + 1) <= kExactPowerBitsCeiling;
}

// r^n for the integer exponent node of a power (not a geometric factor).
Result<RatUniFrac, SumError> power_of_quotient(RatUniFrac r, std::int64_t n) {
  // A negative power is the positive power of the reciprocal. A quotient of zero, as from a sum
  // that cancels to the zero polynomial, has no reciprocal and is refused.
  if (n < 0) {
    std::optional<RatUniFrac> inv = ratunifrac_recip(r);
    if (!inv) return err(refuse("zero base raised to a negative power"));
    r = std::move(*inv);
  }
  const std::uint64_t m = magnitude(n);
  // The estimate must come before the powering, so that an oversized exponent is refused at once
  // instead of using up the budget.
  if (!ratunifrac_power_fits(r, m)) return err(refuse("exponent too large"));
  Result<RatUniFrac, BudgetExceeded> p = ratunifrac_pow(r, m);
  if (!p.ok()) return err(sum_budget_stop(p.error()));
  return std::move(p.value());
}

// Reads the argument as a·k + b and leaves the quotient to parse_gamma_factor; gamma(3k+2) gives a
// = 3, b = 2. The caller has already checked that there is exactly one argument.
Result<RatUniFrac, SumError> parse_gamma(const ExprPool& pool, const node::Func& f, ExprId k) {
  Result<UniPoly, ConversionError> u = UniPoly::from_symbolic(f.args[0], k, pool);
  if (!u.ok()) return err(refuse_conversion("gamma argument must be polynomial in k: ", u.error()));
  if (u->degree() >= 2) return err(refuse("gamma argument must be linear in k"));
  const std::vector<BigInt> c = fmpz_poly_coeffs_to_vec(u->poly);
  // The coefficients run from the constant term up, and the list may be shorter than two: a zero
  // argument has none, and a constant one has only c[0].
  const BigRat b = c.empty() ? BigRat(0) : BigRat(c[0]);
  const BigInt a = c.size() >= 2 ? c[1] : BigInt(0);
  if (!fits_i64(a)) return err(refuse("gamma slope"));
  return parse_gamma_factor(a.get_si(), b);
}

}  // namespace

// The budget field is what marks a stop. A caller must look at it before the kind, since the kind
// and the empty message alone would read as a verdict on the sum.
SumError sum_budget_stop(BudgetExceeded stop) {
  SumError e{SumError::Kind::NotGosperSummable, {}};
  e.budget = stop;
  return e;
}

RatUniFrac ratunifrac_one() { return {ratunipoly_one(), ratunipoly_one()}; }
RatUniFrac ratunifrac_zero() { return {RatUniPoly{}, ratunipoly_one()}; }
RatUniFrac ratunifrac_constant(BigRat q) { return {ratunipoly_constant(std::move(q)), ratunipoly_one()}; }
RatUniFrac ratunifrac_from_poly(RatUniPoly p) { return {std::move(p), ratunipoly_one()}; }

// The normal form of ratunipoly_fraction_normalize, with the gcd taken by
// FLINT on integer multiples (Euclid over ℚ on large polynomials would run
// long without a chance to stop): the gcd is cancelled exactly and the
// denominator made monic, which fixes the fraction uniquely.
RatUniFrac ratunifrac_normalize(RatUniFrac f) {
  if (f.num.is_zero()) return ratunifrac_zero();
  // A zero denominator has no leading coefficient to divide by, so it is kept as it is and the
  // numerator is reduced to a constant. 0/0 never gets here: the zero numerator has already
  // returned 0/1.
  if (f.den.is_zero()) return {ratunipoly_constant(f.num.lc()), {}};
  // If either side is constant there is no common factor of positive degree, and only the scaling
  // below is left to do.
  if (f.num.degree() > 0 && f.den.degree() > 0) {
    BigInt num_den;
    BigInt den_den;
    FlintPoly n = ratunipoly_to_integer_form(f.num, num_den);
    FlintPoly d = ratunipoly_to_integer_form(f.den, den_den);
    const FlintPoly g = fmpz_poly_gcd_new(n, d);
    if (g.degree() > 0) {
      // Both sides lose the same g, so the quotient keeps its value, and num_den and den_den still
      // apply because only the integer polynomials were divided. For (k²−1)/(2k−2), g = k−1 leaves
      // (k+1)/2, and the scaling below turns that into (k/2 + 1/2)/1.
      n = fmpz_poly_div_new(n, g);
      d = fmpz_poly_div_new(d, g);
      f.num = ratunipoly_from_integer_form(n, num_den);
      f.den = ratunipoly_from_integer_form(d, den_den);
    }
  }
  const BigRat lc = f.den.lc();
  if (lc != 1) {
    const BigRat inv = 1 / lc;
    f.num = ratunipoly_scale(f.num, inv);
    f.den = ratunipoly_scale(f.den, inv);
  }
  return f;
}

// Swapping the sides makes the old numerator the denominator, which need not be monic, so the
// result is normalized again: 2k/1 becomes (1/2)/k.
std::optional<RatUniFrac> ratunifrac_recip(const RatUniFrac& f) {
  if (f.num.is_zero()) return std::nullopt;
  return ratunifrac_normalize(RatUniFrac{f.den, f.num});
}

RatUniFrac ratunifrac_mul(RatUniFrac f, RatUniFrac g) {
  return ratunifrac_normalize({ratunipoly_mul_owned(std::move(f.num), std::move(g.num)),
                               ratunipoly_mul_owned(std::move(f.den), std::move(g.den))});
}

// The ceiling applies to numerator and denominator separately, not to their sum.
bool ratunifrac_power_fits(const RatUniFrac& f, std::uint64_t n) {
  return ratunipoly_power_fits(f.num, n) && ratunipoly_power_fits(f.den, n);
}

// The result is not normalized again. Powers of coprime polynomials stay coprime and powers of a
// monic one stay monic, so a normalized f gives a normalized power; an f that is not normalized
// would not. The zeroth power is 1 even for a zero f.
Result<RatUniFrac, BudgetExceeded> ratunifrac_pow(const RatUniFrac& f, std::uint64_t n) {
  if (n == 0) return ratunifrac_one();
  Result<RatUniPoly, BudgetExceeded> num = ratunipoly_pow(f.num, n);
  if (!num.ok()) return err(num.error());
  if (num->is_zero()) return ratunifrac_zero();
  Result<RatUniPoly, BudgetExceeded> den = ratunipoly_pow(f.den, n);
  if (!den.ok()) return err(den.error());
  return RatUniFrac{std::move(num.value()), std::move(den.value())};
}

// Returns t(k+1)/t(k) by recursion over the factors of t. For k·2^k the factors give (k+1)/k and
// 2, so the result is (2k+2)/k. The test for k must precede the visit, because the Symbol case
// treats a symbol as a constant with quotient 1.
Result<RatUniFrac, SumError> parse_hypergeometric_term(const ExprPool& pool, ExprId term, ExprId k) {
  if (term == k) return shift_quotient(ratunipoly_x());
  const ExprNode& n = pool.get(term);
  return std::visit(
      overloaded{
          [&](const node::Symbol&) -> Result<RatUniFrac, SumError> { return ratunifrac_one(); },
          [&](const node::Integer&) -> Result<RatUniFrac, SumError> { return ratunifrac_one(); },
          [&](const node::Rational&) -> Result<RatUniFrac, SumError> { return ratunifrac_one(); },
          // A finite float is a constant; a NaN or an infinity has no value
          // whose shift quotient is 1, so a sum of it is refused.
          [&](const node::Float& f) -> Result<RatUniFrac, SumError> {
            if (f.value.is_nan() || f.value.is_inf()) {
              return err(refuse("the float " + bigfloat_text(f.value) + " has no finite value"));
            }
            return ratunifrac_one();
          },
          [&](const node::Add&) -> Result<RatUniFrac, SumError> {
            // The quotient of a sum does not follow from the quotients of its summands, so the
            // whole sum is converted to one polynomial and shifted as a unit.
            Result<UniPoly, ConversionError> p = UniPoly::from_symbolic(term, k, pool);
            if (!p.ok()) return err(refuse_conversion("expected polynomial in k: ", p.error()));
            if (!shift_fits(p.value())) return err(refuse("exponent too large"));
            return shift_quotient(ratunipoly_from_uni_poly(p.value()));
          },
          [&](const node::Mul& m) -> Result<RatUniFrac, SumError> {
            RatUniFrac acc = ratunifrac_one();
            for (ExprId f : m.args) {
              Result<RatUniFrac, SumError> r = parse_hypergeometric_term(pool, f, k);
              if (!r.ok()) return err(std::move(r.error()));
              // Normalizing after each factor cancels common parts early, which keeps the
              // intermediate polynomials small.
              acc = ratunifrac_mul(std::move(acc), std::move(r.value()));
            }
            return ratunifrac_normalize(std::move(acc));
          },
          [&](const node::Pow& p) -> Result<RatUniFrac, SumError> {
            // Only a power with k in the exponent and not in the base is geometric. A power such
            // as k^k falls through and is refused below for its non-integer exponent.
            if (term_is_free_of(pool, p.base, k) && !term_is_free_of(pool, p.exp, k)) {
              return parse_geometric_factor(pool, p.base, p.exp, k);
            }
            const auto* e = std::get_if<node::Integer>(&pool.get(p.exp));
            if (e == nullptr) return err(refuse("non-integer exponent"));
            if (!fits_i32(e->value)) return err(refuse("exponent too large"));
            const std::int64_t exponent = e->value.get_si();
            // Returns before the base is parsed, so a zeroth power is accepted whatever its base
            // is.
            if (exponent == 0) return ratunifrac_one();
            Result<RatUniFrac, SumError> r = parse_hypergeometric_term(pool, p.base, k);
            if (!r.ok()) return r;
            // The quotient of a power is the power of the quotient: k^3 gives ((k+1)/k)^3.
            return power_of_quotient(std::move(r.value()), exponent);
          },
          [&](const node::Func& f) -> Result<RatUniFrac, SumError> {
            if (f.name != "gamma" || f.args.size() != 1) {
              return err(refuse("unsupported hypergeometric factor `" + std::string(f.name) + "`"));
            }
            return parse_gamma(pool, f, k);
          },
          [&](const auto&) -> Result<RatUniFrac, SumError> { return err(refuse("unsupported expression shape")); },
      },
      n);
}

// Searches sums, products, function arguments and both sides of powers. Other nodes count as
// leaves, free unless they are k itself.
bool term_is_free_of(const ExprPool& pool, ExprId e, ExprId k) {
  if (e == k) return false;
  const ExprNode& n = pool.get(e);
  const auto all_free = [&](const IdList& args) {
    for (ExprId a : args) {
      if (!term_is_free_of(pool, a, k)) return false;
    }
    return true;
  };
  if (const auto* a = std::get_if<node::Add>(&n)) return all_free(a->args);
  if (const auto* m = std::get_if<node::Mul>(&n)) return all_free(m->args);
  if (const auto* f = std::get_if<node::Func>(&n)) return all_free(f->args);
  if (const auto* p = std::get_if<node::Pow>(&n))
    return term_is_free_of(pool, p->base, k) && term_is_free_of(pool, p->exp, k);
  return true;
}

// The integer a for which the exponent e is a·k plus something free of k. That remainder is not
// returned, because it cancels in the shift quotient: 3k + 5 gives 3.
Result<std::int64_t, SumError> affine_slope(const ExprPool& pool, ExprId e, ExprId k) {
  if (e == k) return std::int64_t{1};
  const ExprNode& n = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    std::int64_t total = 0;
    for (ExprId t : a->args) {
      Result<std::int64_t, SumError> s = affine_slope(pool, t, k);
      if (!s.ok()) return s;
      if (__builtin_add_overflow(total, s.value(), &total)) {
        return err(refuse("geometric exponent slope must be an integer"));
      }
    }
    return total;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    // Constant factors are gathered as a rational, and only the finished product must be an
    // integer, so (1/2)·(2k + 4) is accepted: c = 1/2 times the inner slope 2 gives 1.
    BigRat c = 1;
    std::optional<std::int64_t> slope;
    for (ExprId f : m->args) {
      if (term_is_free_of(pool, f, k)) {
        Result<BigRat, SumError> v = rational_constant_value(pool, f);
        if (!v.ok()) return err(std::move(v.error()));
        c *= v.value();
        continue;
      }
      // A second factor containing k would make the product non-affine, as in k·k.
      if (slope) return err(refuse("geometric exponent must be affine in k"));
      Result<std::int64_t, SumError> s = affine_slope(pool, f, k);
      if (!s.ok()) return s;
      slope = s.value();
    }
    if (!slope) return std::int64_t{0};
    const BigRat total = c * BigRat(static_cast<long>(*slope));
    if (total.get_den() != 1 || !fits_i64(total.get_num())) {
      return err(refuse("geometric exponent slope must be an integer"));
    }
    return static_cast<std::int64_t>(total.get_num().get_si());
  }
  // What remains is a power, a function or a leaf. Free of k, it adds nothing to the slope;
  // otherwise, as with k^2, it is not affine.
  if (term_is_free_of(pool, e, k)) return std::int64_t{0};
  return err(refuse("geometric exponent must be affine in k"));
}

// Evaluates integers, rationals, and products and integer powers of them. Sums, floats and symbols
// are refused, so x^k with a symbolic x has no geometric quotient here.
Result<BigRat, SumError> rational_constant_value(const ExprPool& pool, ExprId e) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return BigRat(i->value);
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value;
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    BigRat acc = 1;
    for (ExprId f : m->args) {
      Result<BigRat, SumError> v = rational_constant_value(pool, f);
      if (!v.ok()) return v;
      acc *= v.value();
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    Result<BigRat, SumError> v = rational_constant_value(pool, p->base);
    if (!v.ok()) return v;
    const auto* x = std::get_if<node::Integer>(&pool.get(p->exp));
    if (x == nullptr) return err(refuse("geometric base must be a rational constant"));
    if (!fits_i32(x->value)) return err(refuse("constant exponent too large"));
    const std::int64_t ex = x->value.get_si();
    // The reciprocal taken below would divide by zero.
    if (ex < 0 && v.value() == 0) return err(refuse("zero geometric base"));
    // rational_pow has no way to report a budget stop, so the size has to be bounded before the
    // call.
    if (!rational_power_fits(v.value(), magnitude(ex))) return err(refuse("constant exponent too large"));
    BigRat power = rational_pow(v.value(), magnitude(ex));
    if (ex < 0) power = 1 / power;
    return power;
  }
  return err(refuse("geometric base must be a rational constant"));
}

// For t = v^(a·k + c) the quotient is the constant v^a. With base 1/3 and exponent 1 − 2k, a = −2
// and m = 2, so the power 1/9 is inverted to 9. A zero base is refused before the slope is read,
// as its quotient could be 0/0.
Result<RatUniFrac, SumError> parse_geometric_factor(const ExprPool& pool, ExprId base, ExprId exponent, ExprId k) {
  Result<BigRat, SumError> v = rational_constant_value(pool, base);
  if (!v.ok()) return err(std::move(v.error()));
  if (v.value() == 0) return err(refuse("geometric term with zero base"));
  Result<std::int64_t, SumError> a = affine_slope(pool, exponent, k);
  if (!a.ok()) return err(std::move(a.error()));
  if (a.value() == 0) return ratunifrac_one();
  const std::uint64_t m = magnitude(a.value());
  // The slope can be as large as 2^63, so this bound is needed even for a small base; only 0 and
  // ±1 pass for every exponent.
  if (!rational_power_fits(v.value(), m)) return err(refuse("exponent too large"));
  BigRat power = rational_pow(v.value(), m);
  if (a.value() < 0) power = 1 / power;
  return ratunifrac_constant(std::move(power));
}

// Applying gamma(x+1) = x·gamma(x) a times gives gamma(a·k + a + b)/gamma(a·k + b) as the product
// of a·k + b + i for i from 0 to a − 1. gamma(2k+1) gives (2k+1)(2k+2).
Result<RatUniFrac, SumError> parse_gamma_factor(std::int64_t a, const BigRat& b) {
  if (a == 0) return ratunifrac_one();
  if (a < 0) return err(refuse("gamma linear argument with negative slope not supported"));
  const auto slope = static_cast<std::uint64_t>(a);
  if (!linear_factor_product_fits(slope, b)) return err(refuse("gamma slope"));
  Result<RatUniPoly, BudgetExceeded> p = linear_factor_product(slope, b);
  if (!p.ok()) return err(sum_budget_stop(p.error()));
  return ratunifrac_normalize(ratunifrac_from_poly(std::move(p.value())));
}

ExprId ratunipoly_to_expr(ExprPool& pool, ExprId x, const RatUniPoly& p) { return ratunipoly_to_expr(pool, x, p, 0); }

// Coefficient i stands for x^(i + offset): coefficients 3, 0, 5 with offset 2 become 3·x^2 +
// 5·x^4. Zero coefficients produce no term.
ExprId ratunipoly_to_expr(ExprPool& pool, ExprId x, const RatUniPoly& p, std::uint64_t offset) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    const BigRat& c = p.coeffs[i];
    if (c == 0) continue;
    const ExprId coeff = rational_to_expr(pool, c);
    std::uint64_t e = 0;
    // On overflow e holds the wrapped sum, which could look like 0 or 1, so each later use of e is
    // guarded by past_u64.
    const bool past_u64 = __builtin_add_overflow(static_cast<std::uint64_t>(i), offset, &e);
    if (!past_u64 && e == 0) {
      terms.push_back(coeff);
    } else if (!past_u64 && e == 1) {
      terms.push_back(pool.mul({coeff, x}));
    } else {
      // Exponents up to 2^63 − 1 fit the pool's 64-bit constructor; beyond that the sum is redone
      // in BigInt, from i and offset instead of the possibly wrapped e.
      const ExprId exponent = !past_u64 && e <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                                  ? pool.integer_i64(static_cast<std::int64_t>(e))
                                  : pool.intern(node::Integer{BigInt(static_cast<unsigned long>(i)) +
                                                              BigInt(static_cast<unsigned long>(offset))});
      terms.push_back(pool.mul({coeff, pool.intern(node::Pow{x, exponent})}));
    }
  }
  // The zero polynomial has no terms and becomes the integer 0, and a single term is returned as
  // it is, so a sum is built only from two or more.
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

}  // namespace veltrane
