// Boundary values of a telescoped sum in closed form, and the decision
// whether a sum of them vanishes.
//
// A value R·F(n + s, k) at k = d·n + e keeps the gamma factors whose
// argument still depends on n and counts orders of vanishing: every root
// k − k₀ of the rational part's numerator adds one, of its denominator
// takes one, and a gamma factor that lands on a pole Γ(−m) takes its
// exponent, its residue going into the coefficient. The decision brings
// every term to one canonical shape (gamma constants in [0, 1), factors
// sorted and merged) so that equal terms add up; what does not cancel that
// way is evaluated exactly at 16 integers n.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "flint/flint.hpp"
#include "holonomic/boundary.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

EndpointValue endpoint_failed(const char* text) { return EndpointFailed{text}; }

// Multiplies an element of ℚ(n) by a rational constant by lifting the constant into ℚ(n) first.
QFieldElem bt_scale(const QFieldElem& a, const BigRat& c) { return qfield_elem_mul(a, qfield_elem_from_rational(c)); }

// Rounds towards minus infinity, so c − ⌊c⌋ lies in [0, 1) for negative c too: −3/2 gives −2 and
// leaves 1/2. Truncation would give −1 and leave −1/2, which breaks the canonical range.
BigInt bt_floor(const BigRat& c) {
  BigInt f;
  mpz_fdiv_q(f.get_mpz_t(), c.get_num_mpz_t(), c.get_den_mpz_t());
  return f;
}

BigRat bt_factorial(std::uint64_t m) {
  Fmpz f;
  fmpz_fac_ui(f.get(), m);
  return BigRat(fmpz_to_integer(f));
}

// p^e for an element, |e| ≤ 4096; nothing for 0 to a negative power.
std::optional<QFieldElem> bt_elem_pow(const QFieldElem& p, std::int64_t e) {
  // The bound limits the number of multiplications in the loop below and keeps the negation of e
  // from overflowing.
  if (e > kBoundaryMaxPower || e < -kBoundaryMaxPower) return std::nullopt;
  QFieldElem base = p;
  // A negative power inverts once and then multiplies |e| times; zero has no inverse and ends
  // here. For e = 0 the loop does not run and the result is one, even when p is zero.
  if (e < 0) {
    std::optional<QFieldElem> inv = qfield_elem_inv(p);
    if (!inv) return std::nullopt;
    base = std::move(*inv);
  }
  QFieldElem acc = qfield_elem_one();
  for (std::int64_t i = 0; i < (e < 0 ? -e : e); ++i) acc = qfield_elem_mul(acc, base);
  return acc;
}

// Stands for coeff(n)·base^n·∏ Γ(a·n + c)^e. In a finished term the gammas are sorted by (a, c),
// no pair (a, c) occurs twice and no exponent is zero, so comparing base and gammas is enough to
// tell that two terms differ only in coeff. The coefficient may be zero.
struct CanonicalTerm {
  QFieldElem coeff;
  BigRat base;
  std::vector<BoundaryGamma> gammas;
};

// The canonical shape of one term; nothing when it cannot be formed.
std::optional<CanonicalTerm> bt_canonical(const BoundaryTerm& t) {
  CanonicalTerm out{t.coeff, t.base, {}};
  for (const BoundaryGamma& g : t.gammas) {
    const BigInt fb = bt_floor(g.c);
    // The shift f becomes |f| linear factors below, so its size is limited before any are built;
    // the check also has to come before the narrowing to 64 bits.
    if (fb > kBoundaryMaxShift || fb < -kBoundaryMaxShift) return std::nullopt;
    const std::int64_t f = fb.get_si();
    const BigRat phi = g.c - BigRat(fb);
    // A gamma factor at a constant integer is a plain number, Γ(f) = (f − 1)!, and moves into the
    // coefficient: c = 4 with e = 2 gives 3!² = 36. For f < 1 it sits at a pole and the term has
    // no value. A constant that is not an integer, such as Γ(1/2), stays a factor.
    if (g.a == 0 && phi == 0) {
      if (f < 1) return std::nullopt;
      std::optional<BigRat> r = rational_pow_bounded(bt_factorial(static_cast<std::uint64_t>(f - 1)), g.e);
      if (!r) return std::nullopt;
      out.coeff = bt_scale(out.coeff, *r);
      continue;
    }
    // Γ(a·n + φ + f) = Γ(a·n + φ)·P.
    QFieldElem p = qfield_elem_one();
    const QFieldElem an = qfield_elem_mul(qfield_elem_from_int(g.a), qfield_elem_var());
    // Runs over [0, f) for positive f and over [f, 0) for negative f. With c = 5/2, φ = 1/2 and f
    // = 2, so P = (a·n + 1/2)(a·n + 3/2). With c = −3/2, f = −2 and the product is (a·n − 3/2)(a·n
    // − 1/2), which is inverted next. For f = 0 it stays one.
    for (std::int64_t i = std::min<std::int64_t>(f, 0); i < std::max<std::int64_t>(f, 0); ++i) {
      p = qfield_elem_mul(p,
                          qfield_elem_add(an, qfield_elem_from_rational(phi + BigRat(BigInt(static_cast<long>(i))))));
    }
    if (f < 0) {
      std::optional<QFieldElem> inv = qfield_elem_inv(p);
      if (!inv) return std::nullopt;
      p = std::move(*inv);
    }
    std::optional<QFieldElem> pe = bt_elem_pow(p, g.e);
    if (!pe) return std::nullopt;
    out.coeff = qfield_elem_mul(out.coeff, *pe);
    out.gammas.push_back({g.a, phi, g.e});
  }
  // Brings factors with equal (a, c) next to each other, which the merge below relies on because
  // it looks only at the last entry. It also gives equal products the same order, so that the
  // vectors compare equal.
  std::stable_sort(out.gammas.begin(), out.gammas.end(),
                   [](const BoundaryGamma& x, const BoundaryGamma& y) { return x.a != y.a ? x.a < y.a : x.c < y.c; });
  std::vector<BoundaryGamma> merged;
  for (BoundaryGamma& g : out.gammas) {
    if (!merged.empty() && merged.back().a == g.a && merged.back().c == g.c) {
      if (__builtin_add_overflow(merged.back().e, g.e, &merged.back().e)) return std::nullopt;
    } else {
      merged.push_back(std::move(g));
    }
  }
  // Runs after the merge, since exponents may cancel only there: Γ(n + 1/2)² times Γ(n + 1/2)⁻²
  // leaves an entry with exponent 0. Kept, it would make the term differ from an equal one without
  // that factor.
  std::erase_if(merged, [](const BoundaryGamma& g) { return g.e == 0; });
  out.gammas = std::move(merged);
  return out;
}

// The canonical terms of the list, equal ones added up; nothing when one
// cannot be formed.
std::optional<std::vector<CanonicalTerm>> bt_canonical_sum(const std::vector<BoundaryTerm>& terms) {
  std::vector<CanonicalTerm> canon;
  for (const BoundaryTerm& t : terms) {
    std::optional<CanonicalTerm> c = bt_canonical(t);
    if (!c) return std::nullopt;
    // Only base and gammas are compared; the coefficients are what gets added. Γ(n + 1) becomes
    // n·Γ(n) in canonical shape, so it meets −n·Γ(n) here and the sum has coefficient 0. Such zero
    // terms stay in the list, and callers must test for them.
    auto same = std::find_if(canon.begin(), canon.end(),
                             [&](const CanonicalTerm& o) { return o.base == c->base && o.gammas == c->gammas; });
    if (same != canon.end()) {
      same->coeff = qfield_elem_add(same->coeff, c->coeff);
    } else {
      canon.push_back(std::move(*c));
    }
  }
  return canon;
}

// The value of the sum of the terms at the integer n, or nothing when some
// term cannot be evaluated there exactly.
std::optional<BigRat> bt_sample(const std::vector<BoundaryTerm>& terms, std::int64_t n) {
  const BigRat x_n(BigInt(static_cast<long>(n)));
  BigRat total = 0;
  for (const BoundaryTerm& t : terms) {
    std::optional<BigRat> c = qfield_elem_eval(t.coeff, x_n);
    if (!c) return std::nullopt;
    std::optional<BigRat> bn = rational_pow_bounded(t.base, n);
    if (!bn) return std::nullopt;
    BigRat value = *c * *bn;
    bool zero = false;
    for (const BoundaryGamma& g : t.gammas) {
      const BigRat x = BigRat(BigInt(static_cast<long>(g.a))) * x_n + g.c;
      // At an argument that is not an integer the gamma value is not taken as a rational, so a
      // term with Γ(n + 1/2) cannot be sampled at any integer n.
      if (x.get_den() != 1 || !x.get_num().fits_slong_p()) return std::nullopt;
      const std::int64_t xi = x.get_num().get_si();
      if (xi > kBoundaryMaxFactorial) return std::nullopt;
      // Γ has a pole here. A positive exponent makes the term unbounded, so there is no sample; a
      // negative one makes it zero. The loop goes on instead of stopping, because a later factor
      // may still be at a pole with a positive exponent and must reject the sample.
      if (xi <= 0) {
        if (g.e > 0) return std::nullopt;
        zero = true;
        continue;
      }
      std::optional<BigRat> f = rational_pow_bounded(bt_factorial(static_cast<std::uint64_t>(xi - 1)), g.e);
      if (!f) return std::nullopt;
      value *= *f;
    }
    if (!zero) total += value;
  }
  return total;
}

ExprId bt_rational_node(ExprPool& pool, const BigRat& q) { return rational_to_expr(pool, q); }

// Writes the term as a product and leaves out factors equal to one. The coefficient is written in
// every case, so the factor list is never empty.
ExprId bt_term_expr(const CanonicalTerm& t, ExprId n, ExprPool& pool) {
  std::vector<ExprId> factors{qfield_elem_to_expr(pool, n, t.coeff)};
  if (t.base != 1) factors.push_back(pool.pow(bt_rational_node(pool, t.base), n));
  for (const BoundaryGamma& g : t.gammas) {
    std::vector<ExprId> parts;
    if (g.a == 1) {
      parts.push_back(n);
    } else if (g.a != 0) {
      parts.push_back(pool.mul({pool.integer_i64(g.a), n}));
    }
    // A zero constant is dropped unless the argument would otherwise be empty.
    if (g.c != 0 || parts.empty()) parts.push_back(bt_rational_node(pool, g.c));
    const ExprId arg = parts.size() == 1 ? parts[0] : pool.add(std::move(parts));
    ExprId gamma = pool.func("gamma", {arg});
    if (g.e != 1) gamma = pool.pow(gamma, pool.integer(g.e));
    factors.push_back(gamma);
  }
  return factors.size() == 1 ? factors[0] : pool.mul(std::move(factors));
}

}  // namespace

const char* boundary_verdict_word(const BoundaryVerdict& v) {
  if (std::holds_alternative<BoundaryVanishes>(v)) return "vanishes";
  if (std::holds_alternative<BoundaryNonzero>(v)) return "nonzero";
  return "unknown";
}

// Adds up the canonical terms at n, with each gamma taken through reduced_gamma, that is, relative
// to Γ(φ) when its argument has fractional part φ ≠ 0. The divided-out constants are not recorded,
// so the total is meaningful only if all terms carry the same powers of them. Terms cancel before
// evaluation, so one with coefficient zero cannot make the result undefined. Unlike bt_sample, a
// gamma at a pole gives Undefined whatever the sign of its exponent.
PointValue boundary_value_at(const std::vector<BoundaryTerm>& terms, std::int64_t n) {
  const PointValue undefined{PointValue::Kind::Undefined, {}};
  const PointValue too_large{PointValue::Kind::TooLarge, {}};
  std::optional<std::vector<CanonicalTerm>> canon = bt_canonical_sum(terms);
  if (!canon) return undefined;
  const BigRat x_n(BigInt(static_cast<long>(n)));
  BigRat total = 0;
  for (const CanonicalTerm& t : *canon) {
    if (t.coeff.is_zero()) continue;
    std::optional<BigRat> c = qfield_elem_eval(t.coeff, x_n);
    if (!c) return undefined;
    // Tested separately because rational_pow_bounded returns nothing both for 0 to a negative
    // power and for an exponent out of bounds; without this line the former would be reported as
    // too large.
    if (t.base == 0 && n < 0) return undefined;
    std::optional<BigRat> bn = rational_pow_bounded(t.base, n);
    if (!bn) return too_large;
    BigRat value = *c * *bn;
    for (const BoundaryGamma& g : t.gammas) {
      const PointValue r = reduced_gamma(BigRat(BigInt(static_cast<long>(g.a))) * x_n + g.c);
      if (r.kind != PointValue::Kind::Value) return r;
      std::optional<BigRat> re = rational_pow_bounded(r.value, g.e);
      if (!re) return too_large;
      value *= *re;
    }
    total += value;
  }
  return {PointValue::Kind::Value, std::move(total)};
}

// Exact power, with 0⁰ = 1 since e = 0 is answered first. Nothing comes back for 0 to a negative
// power or for |e| above the bound, whatever the base, so even 1 to a huge power is refused.
// Callers that must tell the two cases apart have to test the base themselves.
std::optional<BigRat> rational_pow_bounded(const BigRat& base, std::int64_t e) {
  if (e == 0) return BigRat(1);
  if (e > kBoundaryMaxPower || e < -kBoundaryMaxPower) return std::nullopt;
  if (base == 0) {
    if (e < 0) return std::nullopt;
    return BigRat(0);
  }
  const BigRat b = e < 0 ? BigRat(1 / base) : base;
  const auto m = static_cast<unsigned long>(e < 0 ? -e : e);
  BigRat r;
  // Powers of coprime integers are coprime and the denominator stays positive, so the result is
  // already in lowest terms and needs no canonicalization.
  mpz_pow_ui(r.get_num_mpz_t(), b.get_num_mpz_t(), m);
  mpz_pow_ui(r.get_den_mpz_t(), b.get_den_mpz_t(), m);
  return r;
}

// Horner's scheme from the leading coefficient down; the zero polynomial has negative degree and
// gives zero.
QFieldElem qfield_poly_eval(const QFieldPoly& p, const QFieldElem& x) {
  const std::int32_t deg = p.degree();
  if (deg < 0) return qfield_elem_zero();
  QFieldElem acc = p.coeffs[static_cast<std::size_t>(deg)];
  for (std::int32_t i = deg - 1; i >= 0; --i) {
    acc = qfield_elem_add(qfield_elem_mul(acc, x), p.coeffs[static_cast<std::size_t>(i)]);
  }
  return acc;
}

// Splits p into (k − x)^m times a cofactor and returns both. For p = k² − 2n·k + n² and x = n, the
// first pass gives quotient k − n with remainder 0, the second gives 1 with remainder 0, so the
// result is m = 2 and cofactor 1. Constants, and with them the zero polynomial, stop at once with
// m = 0; zero would otherwise divide forever.
std::pair<std::uint64_t, QFieldPoly> divide_out_root(QFieldPoly p, const QFieldElem& x) {
  std::uint64_t m = 0;
  for (;;) {
    const std::int32_t deg = p.degree();
    if (deg <= 0) break;
    // Synthetic division by k − x from the top.
    std::vector<QFieldElem> q(static_cast<std::size_t>(deg));
    q[static_cast<std::size_t>(deg - 1)] = p.coeffs[static_cast<std::size_t>(deg)];
    for (std::int32_t i = deg - 1; i >= 1; --i) {
      q[static_cast<std::size_t>(i - 1)] =
          qfield_elem_add(p.coeffs[static_cast<std::size_t>(i)], qfield_elem_mul(x, q[static_cast<std::size_t>(i)]));
    }
    // The remainder equals p(x). When it is not zero, p is left as it was and the quotient is
    // dropped.
    const QFieldElem rem = qfield_elem_add(p.coeffs[0], qfield_elem_mul(x, q[0]));
    if (!rem.is_zero()) break;
    p = qfield_poly_trim(QFieldPoly{std::move(q)});
    ++m;
  }
  return {m, std::move(p)};
}

// Gathers the value in three parts: c for what does not grow with n as a power or a gamma, out for
// the base and the gammas that remain, and u for the net order of vanishing in k at k0. Only at
// the end does u decide between a zero, a pole and a finite term.
EndpointValue boundary_endpoint_value(const QFieldFrac& multiplier, const HolonomicTerm& term, std::int64_t shift,
                                      std::int64_t slope, std::int64_t constant) {
  QFieldFrac rat = qfield_frac_reduce(
      {qfield_poly_shift_n(term.rational.num, shift), qfield_poly_shift_n(term.rational.den, shift)});
  // Reduced again after the product, so that factors shared by the multiplier and the summand
  // cancel before roots are counted.
  rat = qfield_frac_reduce({qfield_poly_mul(rat.num, multiplier.num), qfield_poly_mul(rat.den, multiplier.den)});
  if (rat.num.is_zero()) return EndpointZero{};
  const QFieldElem k0 =
      qfield_elem_add(qfield_elem_mul(qfield_elem_from_int(slope), qfield_elem_var()), qfield_elem_from_int(constant));
  auto [m_num, num] = divide_out_root(std::move(rat.num), k0);
  auto [m_den, den] = divide_out_root(std::move(rat.den), k0);
  std::int64_t u = static_cast<std::int64_t>(m_num) - static_cast<std::int64_t>(m_den);
  const QFieldElem v_den = qfield_poly_eval(den, k0);
  if (v_den.is_zero()) return endpoint_failed("the rational part's denominator vanishes identically at the endpoint");
  std::optional<QFieldElem> coeff = qfield_elem_div(qfield_poly_eval(num, k0), v_den);
  if (!coeff) return endpoint_failed("the rational part is not invertible at the endpoint");
  // Splits z^k·w^n at the shifted point: z^(d·n + e)·w^(n + s) = (z^d·w)^n · z^e·w^s. With z = 2,
  // w = 3, d = 1, e = −1 and s = 2 the base is 6 and the constant 9/2.
  std::optional<BigRat> z_d = rational_pow_bounded(term.z, slope);
  std::optional<BigRat> z_e = rational_pow_bounded(term.z, constant);
  std::optional<BigRat> w_s = rational_pow_bounded(term.w, shift);
  if (!z_d || !z_e || !w_s) return endpoint_failed("an exponential factor has an unmanageable exponent");
  BoundaryTerm out;
  out.base = *z_d * term.w;
  QFieldElem c = bt_scale(*coeff, *z_e * *w_s);
  for (const GammaFactor& g : term.gammas) {
    if (g.e > kBoundaryMaxGammaExponent || g.e < -kBoundaryMaxGammaExponent) {
      return endpoint_failed("a gamma factor has an unmanageable exponent");
    }
    // The argument a·(n + s) + b·(d·n + e) + c becomes a2·n + c2 with a2 = a + b·d and c2 = c +
    // a·s + b·e.
    std::int64_t a2 = 0, be = 0, as = 0, shift_c = 0;
    if (__builtin_mul_overflow(g.b, slope, &a2) || __builtin_add_overflow(a2, g.a, &a2) ||
        __builtin_mul_overflow(g.b, constant, &be) || __builtin_mul_overflow(g.a, shift, &as) ||
        __builtin_add_overflow(be, as, &shift_c)) {
      return endpoint_failed("a gamma argument overflowed");
    }
    const BigRat c2 = g.c + BigRat(BigInt(static_cast<long>(shift_c)));
    // The factor is kept unless its argument is a constant integer ≤ 0. One that still depends on
    // n is kept even though it may meet a pole at single values of n.
    if (a2 != 0 || c2.get_den() != 1 || c2 > 0) {
      out.gammas.push_back({a2, c2, g.e});
      continue;
    }
    // With b = 0 the argument does not move with k, so the pole has no order in k − k0 to count.
    if (g.b == 0) return endpoint_failed("the summand has a gamma factor at a pole independent of k");
    const BigInt mb = -c2.get_num();
    if (mb > static_cast<long>(kBoundaryMaxPoleIndex)) return endpoint_failed("a gamma pole index is too large");
    const auto m = static_cast<std::uint64_t>(mb.get_si());
    // Near k0, Γ(−m + b·(k − k0)) behaves like (−1)^m / (m!·b·(k − k0)). For m = 3 and b = 2 the
    // coefficient is −1/12. For Γ(n − k + 1)⁻¹ at k = n + 1, m = 0 and b = −1 give −1, and u rises
    // by 1: the reciprocal gamma vanishes there.
    BigRat residue = bt_factorial(m) * BigRat(BigInt(static_cast<long>(g.b)));
    residue = 1 / residue;
    if (m % 2 == 1) residue = -residue;
    std::optional<BigRat> r = rational_pow_bounded(residue, g.e);
    if (!r) return endpoint_failed("a gamma residue has an unmanageable exponent");
    c = bt_scale(c, *r);
    u -= g.e;
  }
  // Tested only after all gamma factors, since a gamma pole can cancel a root of the numerator:
  // orders 1 and −1 leave u = 0 and a finite value.
  if (u < 0) return EndpointPole{static_cast<std::uint64_t>(-u)};
  if (u > 0 || c.is_zero()) return EndpointZero{};
  out.coeff = std::move(c);
  return out;
}

// Adds factor·value to the list. Nothing returned means success, which includes values that are
// zero and append no term; a returned text says why there is no finite value, and the list is then
// unchanged.
std::optional<std::string> absorb_endpoint_value(std::vector<BoundaryTerm>& terms, EndpointValue value,
                                                 const QFieldElem& factor) {
  if (std::holds_alternative<EndpointZero>(value)) return std::nullopt;
  if (auto* t = std::get_if<BoundaryTerm>(&value)) {
    t->coeff = qfield_elem_mul(t->coeff, factor);
    if (!t->coeff.is_zero()) terms.push_back(std::move(*t));
    return std::nullopt;
  }
  if (const auto* p = std::get_if<EndpointPole>(&value)) {
    return "the value is unbounded there (pole of order " + std::to_string(p->order) +
           "), so the telescoped sum has no finite boundary value";
  }
  return std::get<EndpointFailed>(std::move(value)).text;
}

// Cancellation of all canonical coefficients proves that the sum vanishes, and one exact nonzero
// sample proves that it does not. Samples that are zero prove nothing, so without either proof the
// verdict is unknown.
BoundaryVerdict boundary_canonical_form(const std::vector<BoundaryTerm>& terms, ExprId n, std::int64_t first_sample,
                                        ExprPool& pool) {
  std::optional<std::vector<CanonicalTerm>> summed = bt_canonical_sum(terms);
  if (!summed) return BoundaryUnknown{"a boundary term could not be put in canonical hypergeometric form"};
  const std::vector<CanonicalTerm>& canon = *summed;
  // An empty list passes this test too and counts as vanishing.
  if (std::all_of(canon.begin(), canon.end(), [](const CanonicalTerm& c) { return c.coeff.is_zero(); })) {
    return BoundaryVanishes{};
  }
  for (std::int64_t i = 0; i < kBoundarySamples; ++i) {
    std::int64_t at = 0;
    // Near the top of the 64-bit range the sample point stays at the largest value instead of
    // wrapping to a negative n.
    if (__builtin_add_overflow(first_sample, i, &at)) at = std::numeric_limits<std::int64_t>::max();
    std::optional<BigRat> v = bt_sample(terms, at);
    // A point that cannot be evaluated is skipped just like a zero; neither settles the question.
    if (!v || *v == 0) continue;
    std::vector<ExprId> parts;
    for (const CanonicalTerm& c : canon) {
      if (!c.coeff.is_zero()) parts.push_back(bt_term_expr(c, n, pool));
    }
    const ExprId b = parts.empty() ? pool.integer(0) : parts.size() == 1 ? parts[0] : pool.add(std::move(parts));
    return BoundaryNonzero{at, simplify(b, pool).value};
  }
  return BoundaryUnknown{
      "the boundary difference is an explicit closed form that neither cancelled structurally nor evaluated to "
      "anything nonzero at a sampled integer n; it may well vanish, but that was not proved"};
}

}  // namespace veltrane
