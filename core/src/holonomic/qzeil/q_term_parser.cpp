// The parser of q-hypergeometric summands and its readers for rational
// functions of q, q^n and q^k, for bases in ℚ(q) and for exponents of
// degree ≤ 2 in n and k.
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "holonomic/qzeil/q_term.hpp"
#include "kernel/display.hpp"

namespace veltrane::qzeil {
namespace {

using QK = QHolonomicError::Kind;

Err<QHolonomicError> qtp_fail(QK kind, std::string text) { return err(QHolonomicError{kind, std::move(text)}); }

Err<QHolonomicError> qtp_not_term(std::string text) { return qtp_fail(QK::NotQHypergeometric, std::move(text)); }

// is_add is written just when a list is returned, so callers may read it only after a non-null
// result. The pointer refers into the node and must not outlive it.
const IdList* qtp_sum_or_product(const ExprNode& node, bool& is_add) {
  if (const auto* a = std::get_if<node::Add>(&node)) {
    is_add = true;
    return &a->args;
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    is_add = false;
    return &m->args;
  }
  return nullptr;
}

std::optional<BigRat> qtp_number(const ExprNode& node) {
  if (const auto* i = std::get_if<node::Integer>(&node)) return BigRat(i->value);
  if (const auto* r = std::get_if<node::Rational>(&node)) return r->value;
  return std::nullopt;
}

// The total degree in n and k. The zero exponent counts as degree 0, like any other constant.
int qtp_degree(const QuadraticExponent& x) {
  if (x.a != 0 || x.b != 0 || x.c != 0) return 2;
  if (x.d != 0 || x.e != 0) return 1;
  return 0;
}

// The product of two exponents whose degrees add up to at most 2.
QuadraticExponent qtp_exponent_mul(const QuadraticExponent& x, const QuadraticExponent& y) {
  // Products of total degree 3 or 4, such as x.a·y.d, have no field to go to and are left out, so
  // the degrees must be checked first, as qtp_exponent_times does. For n times k, x.e = 1 and y.d
  // = 1 give b = 1.
  QuadraticExponent r;
  r.a = x.a * y.c0 + x.c0 * y.a + x.d * y.d;
  r.b = x.b * y.c0 + x.c0 * y.b + x.d * y.e + x.e * y.d;
  r.c = x.c * y.c0 + x.c0 * y.c + x.e * y.e;
  r.d = x.d * y.c0 + x.c0 * y.d;
  r.e = x.e * y.c0 + x.c0 * y.e;
  r.c0 = x.c0 * y.c0;
  return r;
}

QuadraticExponent qtp_exponent_add(const QuadraticExponent& x, const QuadraticExponent& y) {
  return {x.a + y.a, x.b + y.b, x.c + y.c, x.d + y.d, x.e + y.e, x.c0 + y.c0};
}

// The test applies to each partial product, so k·k·n is refused at the third factor, while k²·3
// passes with degrees 2 + 0.
std::optional<QuadraticExponent> qtp_exponent_times(const QuadraticExponent& x, const QuadraticExponent& y) {
  if (qtp_degree(x) + qtp_degree(y) >= 3) return std::nullopt;
  return qtp_exponent_mul(x, y);
}

QuadraticExponent qtp_exponent_constant(BigRat c) {
  QuadraticExponent r;
  r.c0 = std::move(c);
  return r;
}

// Whether f^e stays small enough to form: nested integer powers multiply
// their exponents, so without this bound ((f^32)^32)^32… would build
// polynomials of unbounded degree and size. The x-degree of the power stays
// within 4096 and every coefficient's estimated term count within the
// division ceiling.
bool qtp_power_fits(const QzFrac& f, std::int64_t e) {
  const std::uint64_t m = e < 0 ? static_cast<std::uint64_t>(-e) : static_cast<std::uint64_t>(e);
  // Powers 0, 1 and −1 do not make the operand grow, so even a large one is accepted unchanged.
  if (m <= 1) return true;
  // The clamp keeps a negative degree from turning into a huge unsigned number.
  const auto degree =
      static_cast<std::uint64_t>(std::max<std::int64_t>(f.num.degree(), 0) + std::max<std::int64_t>(f.den.degree(), 0));
  std::uint64_t terms = 0;
  for (const QzPoly* p : {&f.num, &f.den}) {
    for (const QFieldFrac& c : p->coeffs) terms = std::max(terms, qfield_frac_term_count(c));
  }
  // A combined degree of 128 with e = 32 gives 4096 and passes; 129 gives 4128 and is refused. The
  // degree and term limits must both hold.
  return degree * m <= kQMaxPowerDegree && terms * m <= kMaxFieldElementTerms;
}

// Requires an integer of absolute value at most 2^20. Callers test this before get_si, so that
// conversion cannot truncate.
bool qtp_fits_bound(const BigRat& r) { return r.get_den() == 1 && abs(r.get_num()) <= kQAffineBound; }

QzFrac qtp_constant(QFieldElem c) { return qz_frac_from_coeff(qfield_frac_from_elem(std::move(c))); }

// Multiplies two summands part by part: the bases of z^k and w^n multiply, the exponents of q add,
// and the factor lists are joined. Equal factors are not merged, so a factor that occurs twice is
// listed twice.
QHypergeometricTerm qtp_times(QHypergeometricTerm acc, const QHypergeometricTerm& t) {
  acc.rational = qz_frac_mul(acc.rational, t.rational);
  acc.z = qfield_elem_mul(acc.z, t.z);
  acc.w = qfield_elem_mul(acc.w, t.w);
  acc.exponent = qtp_exponent_add(acc.exponent, t.exponent);
  acc.factors.insert(acc.factors.end(), t.factors.begin(), t.factors.end());
  return acc;
}

std::string qtp_range_text(std::int64_t e) {
  return "exponent " + std::to_string(e) +
         " is outside the supported range (|e| <= " + std::to_string(kQMaxIntegerPower) + ")";
}

// An integer literal as exponent raises each part of the parsed base. Any other exponent is
// symbolic: base q takes a polynomial of degree ≤ 2 in n and k, while another base must lie in
// Q(q) and takes an integer-affine exponent.
Result<QHypergeometricTerm, QHolonomicError> qtp_power(ExprId base, ExprId exponent, const QParseContext& ctx,
                                                       int depth) {
  const ExprPool& pool = ctx.pool;
  // This route is taken for base q as well, so the literal power q^40 is refused as out of range,
  // while q^(n+40) is read as a monomial.
  if (std::optional<std::int32_t> small = small_power_exponent(pool, exponent)) {
    const std::int64_t e = *small;
    // The base is parsed before the range is tested, so an error inside the base is the one
    // reported.
    Result<QHypergeometricTerm, QHolonomicError> inner = parse_q_hypergeometric_term(base, ctx, depth + 1);
    if (!inner.ok()) return inner;
    if (e > kQMaxIntegerPower || e < -kQMaxIntegerPower) return qtp_not_term(qtp_range_text(e));
    QHypergeometricTerm t = std::move(inner).value();
    const auto e32 = static_cast<std::int32_t>(e);
    for (QPochhammerFactor& f : t.factors) {
      // Nested powers multiply: ((f^32)^32) reaches 1024 and is accepted, and squaring it again
      // gives 2048 and is refused. The overflow test comes first, so a wrapped product is not
      // compared with the limits.
      if (__builtin_mul_overflow(f.power, e32, &f.power) || f.power > kQMaxFactorPower || f.power < -kQMaxFactorPower) {
        return qtp_not_term(qtp_range_text(e));
      }
    }
    // Must come before qz_frac_pow, since the point is not to start building a power that is too
    // large.
    if (!qtp_power_fits(t.rational, e)) return qtp_not_term(qtp_range_text(e));
    std::optional<QzFrac> r = qz_frac_pow(t.rational, e32);
    std::optional<QFieldElem> z = qfield_elem_pow(t.z, e);
    std::optional<QFieldElem> w = qfield_elem_pow(t.w, e);
    if (!r || !z || !w) return qtp_not_term(qtp_range_text(e));
    t.rational = std::move(*r);
    t.z = std::move(*z);
    t.w = std::move(*w);
    // (q^x)^e = q^(e·x), so the six coefficients scale by e, the constant included.
    const BigRat m(static_cast<long>(e));
    for (BigRat* c : {&t.exponent.a, &t.exponent.b, &t.exponent.c, &t.exponent.d, &t.exponent.e, &t.exponent.c0}) {
      *c *= m;
    }
    return t;
  }
  if (base != ctx.q) {
    // The nesting count starts again at 0, because the limit applies to each reader separately.
    std::optional<QFieldElem> beta = parse_q_base(base, ctx, 0);
    if (!beta) {
      return qtp_not_term("a power with a symbolic exponent needs a base in Q(q), got " +
                          display_plain_excerpt(pool, base));
    }
    // qfield_elem_pow gives none for 0^1 and 1 for 0^0, so without this test 0^n would be reported
    // as an overflow and an exponent that cancels to 0 would be accepted.
    if (beta->is_zero()) return qtp_not_term("zero raised to a symbolic power");
    std::optional<AffineForm> f = parse_affine_exponent(exponent, ctx);
    if (!f) {
      return qtp_not_term("the exponent " + display_plain_excerpt(pool, exponent) +
                          " is not integer-affine in n and k");
    }
    // β^(a·n + b·k + c) splits into (β^b)^k · (β^a)^n · β^c. For 2^(n + 2k − 1) this gives z = 4,
    // w = 2 and the constant 1/2 in the rational part.
    std::optional<QFieldElem> z = qfield_elem_pow(*beta, f->k);
    std::optional<QFieldElem> w = qfield_elem_pow(*beta, f->n);
    std::optional<QFieldElem> r = qfield_elem_pow(*beta, f->c);
    if (!z || !w || !r) return qtp_not_term("exponential base overflow");
    QHypergeometricTerm t = q_term_one();
    t.rational = qtp_constant(std::move(*r));
    t.z = std::move(*z);
    t.w = std::move(*w);
    return t;
  }
  // Rational coefficients are accepted here: k·(k − 1)/2 gives a = 1/2 and d = −1/2. Whether the
  // exponent takes integer values is not tested at this point.
  std::optional<QuadraticExponent> x = parse_quadratic_exponent(exponent, ctx, 0);
  if (!x) {
    return qtp_not_term("q^(" + display_plain_excerpt(pool, exponent) +
                        ") needs an exponent that is a polynomial of degree <= 2 in n and k");
  }
  QHypergeometricTerm t = q_term_one();
  t.exponent = std::move(*x);
  return t;
}

// Name and argument count must match together, so qbinomial with three arguments falls through to
// the final refusal.
Result<QHypergeometricTerm, QHolonomicError> qtp_head(const node::Func& f, const QParseContext& ctx) {
  const std::string_view name = f.name.view();
  if (name == "qbinomial" && f.args.size() == 2) {
    std::optional<AffineForm> big = parse_affine_exponent(f.args[0], ctx);
    if (!big) return qtp_not_term("qbinomial(N, K): N must be integer-affine in n and k");
    std::optional<AffineForm> small = parse_affine_exponent(f.args[1], ctx);
    if (!small) return qtp_not_term("qbinomial(N, K): K must be integer-affine in n and k");
    const AffineForm diff{big->n - small->n, big->k - small->k, big->c - small->c};
    // N and K are each within 2^20, so the subtraction cannot overflow 64 bits, but the difference
    // can pass the limit: N = 2^20·n and K = −n give 2^20 + 1.
    for (std::int64_t x : {diff.n, diff.k, diff.c}) {
      if (x > kQAffineBound || x < -kQAffineBound) return qtp_fail(QK::Unsupported, "linear form overflow");
    }
    const AffineForm one{0, 0, 1};
    QHypergeometricTerm t = q_term_one();
    // The entries are (u, d, v, power). For qbinomial(n, k) the lengths are n, k and n − k with
    // powers 1, −1 and −1, all with u = 1 and step 1.
    t.factors = {{one, 1, *big, 1}, {one, 1, *small, -1}, {one, 1, diff, -1}};
    return t;
  }
  if (name == "qpochhammer" && f.args.size() == 3) {
    std::optional<AffineForm> u = parse_affine_exponent(f.args[0], ctx);
    if (!u) return qtp_not_term("qpochhammer(u, d, v): u must be integer-affine in n and k");
    // The step is stored as a plain integer, so a symbolic d cannot be represented and is refused
    // as outside the class. A literal below 1 gets InvalidInput instead.
    const auto* d = std::get_if<node::Integer>(&ctx.pool.get(f.args[1]));
    if (d == nullptr || !d->value.fits_sint_p()) {
      return qtp_not_term("qpochhammer(u, d, v): d must be a positive integer literal");
    }
    const long step = d->value.get_si();
    if (step < 1) return qtp_fail(QK::InvalidInput, "qpochhammer(u, d, v): the base step d must be at least 1");
    std::optional<AffineForm> v = parse_affine_exponent(f.args[2], ctx);
    if (!v) return qtp_not_term("qpochhammer(u, d, v): v must be integer-affine in n and k");
    QHypergeometricTerm t = q_term_one();
    t.factors = {{*u, step, *v, 1}};
    return t;
  }
  return qtp_not_term(std::string(name) + "/" + std::to_string(f.args.size()) +
                      " is not a q-hypergeometric factor; supported heads are qpochhammer(u, d, v) and "
                      "qbinomial(N, K)");
}

}  // namespace

bool QuadraticExponent::has_variable_part() const { return a != 0 || b != 0 || c != 0 || d != 0 || e != 0; }

// The member defaults form the empty product: R, z and w are 1, the exponent is 0 and there are no
// factors. That makes it the starting value for a product.
QHypergeometricTerm q_term_one() { return {}; }

// Recognises a literal integer node and does not evaluate, so a symbol, a fraction or an
// unevaluated sum gives nothing. So does an integer outside 32 bits, which callers then handle as
// they would a symbolic exponent.
std::optional<std::int32_t> small_power_exponent(const ExprPool& pool, ExprId expr) {
  const auto* i = std::get_if<node::Integer>(&pool.get(expr));
  if (i == nullptr || !i->value.fits_sint_p()) return std::nullopt;
  const long v = i->value.get_si();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::optional<QFieldElem> qfield_elem_pow(const QFieldElem& base, std::int64_t e) {
  if (e == 0) return qfield_elem_one();
  if (base.is_zero()) return std::nullopt;
  if (e > kQMaxBasePower || e < -kQMaxBasePower) return std::nullopt;
  // A negative power inverts once by swapping numerator and denominator, which the zero test above
  // permits, and then multiplies. (1 + q)^−2 is the square of 1/(1 + q).
  const QFieldElem b = e < 0 ? qfield_elem_normalise(base.den, base.num) : base;
  // The range test has already bounded e, so negating it cannot overflow and the loop makes at
  // most 1024 multiplications.
  const std::int64_t m = e < 0 ? -e : e;
  QFieldElem acc = qfield_elem_one();
  for (std::int64_t i = 0; i < m; ++i) acc = qfield_elem_mul(acc, b);
  return acc;
}

// Reads the whole expression or nothing: one part that does not fit makes the result empty, and
// parse_q_hypergeometric_term then tries its other readings.
std::optional<QzFrac> parse_q_rational_part(ExprId expr, const QParseContext& ctx, int depth) {
  if (depth >= kQMaxNesting + 1) return std::nullopt;
  if (expr == ctx.q) return qtp_constant(qfield_elem_var());
  // A bare n or k is not a rational function of q, q^n and q^k; they may enter only through an
  // exponent of q.
  if (expr == ctx.n || expr == ctx.k) return std::nullopt;
  const ExprNode& node = ctx.pool.get(expr);
  if (std::optional<BigRat> c = qtp_number(node)) return qtp_constant(qfield_elem_from_rational(*c));
  bool is_add = false;
  if (const IdList* args = qtp_sum_or_product(node, is_add)) {
    // Starts from the neutral element of the operation, 0 for a sum and 1 for a product.
    QzFrac acc = is_add ? qz_frac_zero() : qz_frac_one();
    for (ExprId t : *args) {
      std::optional<QzFrac> x = parse_q_rational_part(t, ctx, depth + 1);
      if (!x) return std::nullopt;
      acc = is_add ? qz_frac_add(acc, *x) : qz_frac_mul(acc, *x);
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    if (std::optional<std::int32_t> e = small_power_exponent(ctx.pool, p->exp)) {
      if (*e > kQMaxIntegerPower || *e < -kQMaxIntegerPower) return std::nullopt;
      std::optional<QzFrac> base = parse_q_rational_part(p->base, ctx, depth + 1);
      // The size test precedes the power, as in qtp_power, because nested powers are expanded here
      // too.
      if (!base || !qtp_power_fits(*base, *e)) return std::nullopt;
      return qz_frac_pow(*base, *e);
    }
    // A symbolic exponent is read here for base q alone. 2^k gives nothing, so qtp_power can place
    // it in z.
    if (p->base != ctx.q) return std::nullopt;
    std::optional<AffineForm> f = parse_affine_exponent(p->exp, ctx);
    if (!f) return std::nullopt;
    // The order is n, k, constant: q^(2n − k + 3) becomes qz_monomial(2, −1, 3).
    return qz_monomial(f->n, f->k, f->c);
  }
  return std::nullopt;
}

// Builds the six coefficients bottom-up: n sets e, k sets d, a number sets c0, and sums and
// products combine them. A product is refused as soon as its degree would pass 2, even if later
// terms would cancel it.
std::optional<QuadraticExponent> parse_quadratic_exponent(ExprId expr, const QParseContext& ctx, int depth) {
  if (depth >= kQMaxNesting + 1) return std::nullopt;
  QuadraticExponent r;
  if (expr == ctx.n) {
    r.e = 1;
    return r;
  }
  if (expr == ctx.k) {
    r.d = 1;
    return r;
  }
  const ExprNode& node = ctx.pool.get(expr);
  if (std::optional<BigRat> c = qtp_number(node)) return qtp_exponent_constant(std::move(*c));
  bool is_add = false;
  if (const IdList* args = qtp_sum_or_product(node, is_add)) {
    QuadraticExponent acc = is_add ? QuadraticExponent{} : qtp_exponent_constant(1);
    for (ExprId t : *args) {
      std::optional<QuadraticExponent> x = parse_quadratic_exponent(t, ctx, depth + 1);
      if (!x) return std::nullopt;
      if (is_add) {
        acc = qtp_exponent_add(acc, *x);
      } else {
        std::optional<QuadraticExponent> m = qtp_exponent_times(acc, *x);
        if (!m) return std::nullopt;
        acc = std::move(*m);
      }
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    std::optional<std::int32_t> e = small_power_exponent(ctx.pool, p->exp);
    // The literal power must be 0, 1 or 2 whatever the base, so 2^3 inside an exponent is refused
    // like k^3.
    if (!e || *e < 0 || *e > 2) return std::nullopt;
    std::optional<QuadraticExponent> base = parse_quadratic_exponent(p->base, ctx, depth + 1);
    if (!base) return std::nullopt;
    // Multiplying step by step applies the degree test each time. (n − k)^2 gives a = 1, b = −2
    // and c = 1, while (k^2)^2 fails at the second step with degree 2 + 2.
    QuadraticExponent acc = qtp_exponent_constant(1);
    for (std::int32_t i = 0; i < *e; ++i) {
      std::optional<QuadraticExponent> m = qtp_exponent_times(acc, *base);
      if (!m) return std::nullopt;
      acc = std::move(*m);
    }
    return acc;
  }
  return std::nullopt;
}

// The form is read as a quadratic first and tested afterwards, so k·(k + 1) − k² is accepted as k.
// A fraction such as k/2 is refused, because AffineForm holds integers.
std::optional<AffineForm> parse_affine_exponent(ExprId expr, const QParseContext& ctx) {
  std::optional<QuadraticExponent> x = parse_quadratic_exponent(expr, ctx, 0);
  if (!x || x->a != 0 || x->b != 0 || x->c != 0) return std::nullopt;
  if (!qtp_fits_bound(x->e) || !qtp_fits_bound(x->d) || !qtp_fits_bound(x->c0)) return std::nullopt;
  return AffineForm{x->e.get_num().get_si(), x->d.get_num().get_si(), x->c0.get_num().get_si()};
}

// Accepts what is free of n and k, since z and w are constants in Q(q). Exponents must be integer
// literals within ±32, so q^n is refused as a base.
std::optional<QFieldElem> parse_q_base(ExprId expr, const QParseContext& ctx, int depth) {
  if (depth >= kQMaxNesting + 1) return std::nullopt;
  if (expr == ctx.q) return qfield_elem_var();
  if (expr == ctx.n || expr == ctx.k) return std::nullopt;
  const ExprNode& node = ctx.pool.get(expr);
  if (std::optional<BigRat> c = qtp_number(node)) return qfield_elem_from_rational(*c);
  bool is_add = false;
  if (const IdList* args = qtp_sum_or_product(node, is_add)) {
    QFieldElem acc = is_add ? qfield_elem_zero() : qfield_elem_one();
    for (ExprId t : *args) {
      std::optional<QFieldElem> x = parse_q_base(t, ctx, depth + 1);
      if (!x) return std::nullopt;
      acc = is_add ? qfield_elem_add(acc, *x) : qfield_elem_mul(acc, *x);
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    std::optional<std::int32_t> e = small_power_exponent(ctx.pool, p->exp);
    if (!e || *e > kQMaxIntegerPower || *e < -kQMaxIntegerPower) return std::nullopt;
    std::optional<QFieldElem> base = parse_q_base(p->base, ctx, depth + 1);
    if (!base) return std::nullopt;
    // A negative power of a base that evaluates to zero gives none here, so the whole base is
    // refused.
    return qfield_elem_pow(*base, *e);
  }
  return std::nullopt;
}

// The rational reader is tried first at each level; what it cannot read is split as a product, a
// power or a function head. In (1 + q^k)·qbinomial(n, k) the product as a whole is not rational,
// so the first argument goes into the rational part and the second becomes three factors.
Result<QHypergeometricTerm, QHolonomicError> parse_q_hypergeometric_term(ExprId expr, const QParseContext& ctx,
                                                                         int depth) {
  if (depth > kQMaxNesting) return qtp_not_term("expression nests deeper than the parser supports");
  if (std::optional<QzFrac> r = parse_q_rational_part(expr, ctx, depth)) {
    QHypergeometricTerm t = q_term_one();
    t.rational = std::move(*r);
    return t;
  }
  const ExprNode& node = ctx.pool.get(expr);
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    QHypergeometricTerm acc = q_term_one();
    // The arguments are offered to the rational reader again one by one, and the first that cannot
    // be read makes the whole product fail with its error.
    for (ExprId f : m->args) {
      Result<QHypergeometricTerm, QHolonomicError> t = parse_q_hypergeometric_term(f, ctx, depth + 1);
      if (!t.ok()) return t;
      acc = qtp_times(std::move(acc), t.value());
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) return qtp_power(p->base, p->exp, ctx, depth);
  if (const auto* f = std::get_if<node::Func>(&node)) return qtp_head(*f, ctx);
  // A sum that is not rational as a whole ends here, such as qbinomial(n, k) + 1, and so does a
  // bare n or k, because sums are not split into summands.
  return qtp_not_term(display_plain_excerpt(ctx.pool, expr) + " is not a q-hypergeometric factor");
}

}  // namespace veltrane::qzeil
