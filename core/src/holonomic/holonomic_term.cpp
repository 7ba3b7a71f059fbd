// The parser of proper hypergeometric terms F(n, k) and their shift
// quotients in k and in n.
//
// The parser first tries the whole expression as a rational function of k
// over ℚ(n); only what is not one is taken apart: products factor by
// factor, integer powers of terms, exponential factors c^(a·n + b·k + d)
// and the four function heads. The quotients follow from the shape of the
// term: R(n, k+1)/R(n, k) or R(n+s, k)/R(n, k), a power of z or w, and for
// every gamma factor Γ(x + m)/Γ(x) = x(x+1)…(x+m−1) (or the reciprocal of
// (x−1)…(x−|m|) for m < 0) with m its shift, raised to its exponent.
#include "holonomic/holonomic_term.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "budget/budget.hpp"
#include "kernel/dag.hpp"
#include "kernel/display.hpp"
#include "sum/hypergeometric_term.hpp"

namespace veltrane {
namespace {

using HK = HolonomicError::Kind;

// The bit length of the longer of numerator and denominator, without the sign. Zero counts as one
// bit, so a non-empty coefficient list has a bit size of at least 1.
std::uint64_t term_bits(const BigRat& q) {
  return std::max(mpz_sizeinbase(q.get_num_mpz_t(), 2), mpz_sizeinbase(q.get_den_mpz_t(), 2));
}

// Clamps to the largest 64-bit value on overflow, so an enormous size estimate still compares as
// too large instead of wrapping to a small number that passes a ceiling.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// An upper estimate of the coefficient bits of a polynomial in k over ℚ(n):
// its dense slots in (k, n) times the largest coefficient with a margin.
std::uint64_t term_poly_size(const QFieldPoly& p) {
  // deg_n counts coefficient slots, which is the degree in n plus one, and takes the larger of
  // numerator and denominator over the coefficients of k.
  std::uint64_t deg_n = 0;
  std::uint64_t bits = 0;
  for (const QFieldElem& c : p.coeffs) {
    deg_n = std::max<std::uint64_t>(deg_n, std::max(c.num.coeffs.size(), c.den.coeffs.size()));
    for (const BigRat& x : c.num.coeffs) bits = std::max(bits, term_bits(x));
    for (const BigRat& x : c.den.coeffs) bits = std::max(bits, term_bits(x));
  }
  // For k + n there are 2 slots in k, 2 in n and 1-bit coefficients, which gives (2+1)·(2+1)·(1+8)
  // = 81. The margins keep the estimate above zero even for the zero polynomial.
  return saturating_mul(saturating_mul(p.coeffs.size() + 1, deg_n + 1), bits + 8);
}

// Whether f^e stays within the power ceiling. The size of a power grows at
// most with |e|³ times the size of its base (|e|² more slots in k and n,
// |e| times longer coefficients); a power with |e| ≤ 1 costs nothing.
bool term_power_fits(const QFieldFrac& f, std::int64_t e) {
  if (e >= -1 && e <= 1) return true;
  // The magnitude is formed as −(e+1)+1 because negating the smallest 64-bit integer directly
  // would overflow. For e = −3 this is 2 + 1 = 3.
  const std::uint64_t m = e < 0 ? static_cast<std::uint64_t>(-(e + 1)) + 1 : static_cast<std::uint64_t>(e);
  const std::uint64_t size = term_poly_size(f.num) + term_poly_size(f.den);
  // With |e| = 32 the cube is 2^15, so against the ceiling of 2^26 the base may have an estimated
  // size of at most 2048.
  return saturating_mul(saturating_mul(saturating_mul(m, m), m), size) <= kHolonomicPowerSize;
}

// A rational number has no slots in k or n to multiply, so its power grows only linearly: |e|
// times the bits of the base.
bool term_constant_power_fits(const BigRat& q, std::int64_t e) {
  const std::uint64_t m = e < 0 ? static_cast<std::uint64_t>(-(e + 1)) + 1 : static_cast<std::uint64_t>(e);
  return saturating_mul(m, term_bits(q)) <= kHolonomicPowerSize;
}

QFieldFrac term_constant(const BigRat& q) { return qfield_frac_from_elem(qfield_elem_from_rational(q)); }

// Nothing for a node that is not an integer literal and for a literal outside the int range.
// term_parse then goes on to read the power as an exponential factor, while the rational
// conversions give up on it.
std::optional<std::int32_t> term_small_integer(const ExprPool& pool, ExprId e) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  if (i == nullptr || !i->value.fits_sint_p()) return std::nullopt;
  return static_cast<std::int32_t>(i->value.get_si());
}

// The fractions of the nodes converted so far (a subexpression shared by
// several parents is converted once), and the poll of the conversion.
struct TermFracMemo {
  // Holds failures as well as fractions: an entry containing nullopt means the node is known not
  // to convert.
  NodeMemo<std::optional<QFieldFrac>> done;
  NodePoll poll;
};

std::optional<QFieldFrac> term_frac(ExprId expr, ExprId n, ExprId k, const ExprPool& pool, int depth,
                                    TermFracMemo& memo);

// Converts one node by its kind and sends its children back through term_frac, so that they pass
// the memo and the poll. Function heads, symbols other than n and k, and powers with a non-integer
// exponent end at the final nullopt.
std::optional<QFieldFrac> term_frac_node(ExprId expr, ExprId n, ExprId k, const ExprPool& pool, int depth,
                                         TermFracMemo& memo) {
  if (depth > kHolonomicMaxDepth) return std::nullopt;
  if (expr == k) return QFieldFrac{qfield_poly_var(), qfield_poly_one()};
  if (expr == n) return QFieldFrac{qfield_poly_constant(qfield_elem_var()), qfield_poly_one()};
  const ExprNode& node = pool.get(expr);
  if (const auto* i = std::get_if<node::Integer>(&node)) return term_constant(BigRat(i->value));
  if (const auto* q = std::get_if<node::Rational>(&node)) return term_constant(q->value);
  const bool is_add = std::holds_alternative<node::Add>(node);
  if (is_add || std::holds_alternative<node::Mul>(node)) {
    const IdList& args = is_add ? std::get<node::Add>(node).args : std::get<node::Mul>(node).args;
    QFieldFrac acc = is_add ? qfield_frac_zero() : qfield_frac_one();
    for (ExprId t : args) {
      std::optional<QFieldFrac> x = term_frac(t, n, k, pool, depth + 1, memo);
      // One argument that is not rational fails the whole sum or product. For a product,
      // term_parse can still take the factors one at a time; a sum has no such second way.
      if (!x) return std::nullopt;
      acc = is_add ? qfield_frac_add(acc, *x) : qfield_frac_mul(acc, *x);
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    std::optional<std::int32_t> e = term_small_integer(pool, p->exp);
    // The exponent is checked before the base is converted, so an out-of-range power costs no work
    // on its base.
    if (!e || *e > kHolonomicMaxPower || *e < -kHolonomicMaxPower) return std::nullopt;
    std::optional<QFieldFrac> base = term_frac(p->base, n, k, pool, depth + 1, memo);
    // The size is checked on the converted base, since only then are its degrees and coefficient
    // lengths known, and before the power is multiplied out.
    if (!base || !term_power_fits(*base, *e)) return std::nullopt;
    return qfield_frac_pow(*base, *e);
  }
  return std::nullopt;
}

std::optional<QFieldFrac> term_frac(ExprId expr, ExprId n, ExprId k, const ExprPool& pool, int depth,
                                    TermFracMemo& memo) {
  // The key is the expression alone. This works because expr_to_qfield_frac makes a new memo for
  // each call, so n, k and the pool stay the same for its whole life.
  if (auto it = memo.done.find(expr); it != memo.done.end()) return it->second;
  if (memo.poll()) return std::nullopt;
  std::optional<QFieldFrac> r = term_frac_node(expr, n, k, pool, depth, memo);
  // A nullopt caused by the poll says nothing about the node and is not stored; a nullopt reached
  // without a stop is a finding about the node and is.
  if (r || !memo.poll.stop) memo.done.emplace(expr, r);
  return r;
}

// Evaluates an expression built from numbers, sums, products and small integer powers. A symbol or
// function anywhere gives nullopt, also where it would cancel, as nothing is simplified
// symbolically.
std::optional<BigRat> term_rational_constant(ExprId expr, const ExprPool& pool, int depth) {
  if (depth > kHolonomicMaxDepth) return std::nullopt;
  const ExprNode& node = pool.get(expr);
  if (const auto* i = std::get_if<node::Integer>(&node)) return BigRat(i->value);
  if (const auto* q = std::get_if<node::Rational>(&node)) return q->value;
  const bool is_add = std::holds_alternative<node::Add>(node);
  if (is_add || std::holds_alternative<node::Mul>(node)) {
    const IdList& args = is_add ? std::get<node::Add>(node).args : std::get<node::Mul>(node).args;
    BigRat acc = is_add ? 0 : 1;
    for (ExprId t : args) {
      std::optional<BigRat> x = term_rational_constant(t, pool, depth + 1);
      if (!x) return std::nullopt;
      if (is_add) {
        acc += *x;
      } else {
        acc *= *x;
      }
      // Checked after every argument, so a long sum or product stops as soon as an intermediate
      // value is too long. An intermediate value over the ceiling is refused even if later
      // arguments would shorten it.
      if (term_bits(acc) > kHolonomicConstantBits) return std::nullopt;
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    std::optional<std::int32_t> e = term_small_integer(pool, p->exp);
    if (!e || *e > kHolonomicMaxPower || *e < -kHolonomicMaxPower) return std::nullopt;
    std::optional<BigRat> base = term_rational_constant(p->base, pool, depth + 1);
    if (!base) return std::nullopt;
    // The estimate |e|·bits is tested before the power is computed. For 3^32 it is 32·2 = 64 bits,
    // an upper bound on the 51 bits of the result. The range test above keeps std::abs within int.
    if (saturating_mul(static_cast<std::uint64_t>(std::abs(*e)), term_bits(*base)) > kHolonomicConstantBits) {
      return std::nullopt;
    }
    Result<BigRat, HolonomicError> v = rational_pow(*base, *e);
    if (!v.ok() || !rational_within_bits(*v)) return std::nullopt;
    return std::move(v).value();
  }
  return std::nullopt;
}

// Multiplies two terms part by part: the rational parts are multiplied and reduced, the gamma
// lists are joined in order, and z and w multiply because z1^k·z2^k = (z1·z2)^k. The default
// HolonomicTerm is the neutral element, which lets term_parse start its product from it.
HolonomicTerm term_times(HolonomicTerm a, const HolonomicTerm& b) {
  a.rational = qfield_frac_reduce(
      {qfield_poly_mul(a.rational.num, b.rational.num), qfield_poly_mul(a.rational.den, b.rational.den)});
  a.gammas.insert(a.gammas.end(), b.gammas.begin(), b.gammas.end());
  a.z *= b.z;
  a.w *= b.w;
  return a;
}

// Whether the d-th power of a term stays within the power ceilings.
bool term_pow_fits(const HolonomicTerm& t, std::int32_t d) {
  // The gamma exponents are not covered here; holonomic_term_pow detects their overflow itself.
  return term_power_fits(t.rational, d) && term_constant_power_fits(t.z, d) && term_constant_power_fits(t.w, d);
}

// c^(exponent): the exponential factor of a symbolic exponent.
Result<HolonomicTerm, HolonomicError> term_exponential(ExprId base, ExprId exponent, ExprId n, ExprId k,
                                                       const ExprPool& pool) {
  // Splits c^(a·n + b·k + d) into c^d·(c^b)^k·(c^a)^n. For 2^(3n − k + 1) the rational part is 2,
  // z is 1/2 and w is 8.
  std::optional<BigRat> c = term_rational_constant(base, pool, 0);
  if (!c) {
    return err(
        holonomic_refusal("power with symbolic exponent needs a rational base, got " + display_plain(pool, base)));
  }
  // Zero must be refused before the split: the exponent can be negative, zero or positive
  // depending on n and k, and no constant z and w express that.
  if (*c == 0) return err(holonomic_refusal("0 raised to a symbolic power"));
  std::optional<AffineForm> f = parse_affine_form(exponent, n, k, pool);
  if (!f) {
    return err(
        holonomic_refusal("exponent " + display_plain(pool, exponent) + " is not integer-affine in the two indices"));
  }
  // parse_affine_form guarantees integer a and b but leaves c rational. A fractional constant part
  // would ask for a root of the base, which need not be rational.
  if (f->c.get_den() != 1) return err(holonomic_refusal("constant part of an exponential exponent must be an integer"));
  if (!f->c.get_num().fits_slong_p()) return err(exponent_too_large());
  Result<BigRat, HolonomicError> r = rational_pow(*c, f->c.get_num().get_si());
  if (!r.ok()) return err(std::move(r).error());
  // The coefficient of k goes to z and the coefficient of n to w; swapping the two would exchange
  // the shift quotients in k and n.
  Result<BigRat, HolonomicError> z = rational_pow(*c, f->b);
  if (!z.ok()) return err(std::move(z).error());
  Result<BigRat, HolonomicError> w = rational_pow(*c, f->a);
  if (!w.ok()) return err(std::move(w).error());
  HolonomicTerm t;
  t.rational = term_constant(*r);
  t.z = std::move(z).value();
  t.w = std::move(w).value();
  return t;
}

// Returns the term for a subexpression, or the first refusal met on the way down. Each recursive
// call again tries the rational reading first, so only the factors that need it are taken further
// apart.
Result<HolonomicTerm, HolonomicError> term_parse(ExprId expr, ExprId n, ExprId k, ExprPool& pool, int depth) {
  if (depth > kHolonomicMaxDepth) return err(holonomic_refusal("expression nests deeper than the parser supports"));
  std::optional<HolonomicError> why;
  if (std::optional<QFieldFrac> r = expr_to_qfield_frac(expr, n, k, pool, &why)) {
    HolonomicTerm t;
    t.rational = std::move(*r);
    return t;
  }
  // A set reason means the expansion was too large or was stopped, not that the expression has
  // another shape. Going on would expand the parts again and lose the real cause.
  if (why) return err(std::move(*why));
  const ExprNode& node = pool.get(expr);
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    // The argument list is copied because parsing a factor can add nodes to the pool, in
    // proper_hypergeometric_check; the loop then does not depend on the node reference staying in
    // place. The base and exponent ids and the function name below are copied likewise.
    const IdList args = m->args;
    HolonomicTerm acc;
    for (ExprId f : args) {
      Result<HolonomicTerm, HolonomicError> t = term_parse(f, n, k, pool, depth + 1);
      if (!t.ok()) return t;
      acc = term_times(std::move(acc), *t);
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    const ExprId base = p->base;
    const ExprId exponent = p->exp;
    if (std::optional<std::int32_t> e = term_small_integer(pool, exponent)) {
      Result<HolonomicTerm, HolonomicError> t = term_parse(base, n, k, pool, depth + 1);
      if (!t.ok()) return t;
      // The size test applies only to exponents inside the supported range. One outside it is left
      // to holonomic_term_pow, whose nullopt becomes the message about the range instead of the
      // one about size.
      if (*e <= kHolonomicMaxPower && *e >= -kHolonomicMaxPower && !term_pow_fits(*t, *e)) {
        return err(exponent_too_large());
      }
      std::optional<HolonomicTerm> r = holonomic_term_pow(*t, *e);
      if (!r) {
        return err(holonomic_refusal("exponent " + std::to_string(*e) + " is outside the supported range (|e| \u2264 " +
                                     std::to_string(kHolonomicMaxPower) + ")"));
      }
      return std::move(*r);
    }
    // Reached for symbolic exponents, and also for fractional literals and integers too large for
    // 32 bits; term_exponential sorts those out through its affine form.
    return term_exponential(base, exponent, n, k, pool);
  }
  if (const auto* f = std::get_if<node::Func>(&node)) {
    const std::string name(f->name);
    const std::vector<ExprId> args(f->args.begin(), f->args.end());
    return proper_hypergeometric_check(name, args, n, k, pool);
  }
  return err(holonomic_refusal("unsupported node " + node_debug(node) + " in " + display_plain_excerpt(pool, expr)));
}

// acc times the quotient Γ(x + m)^e / Γ(x)^e of one gamma factor, x its
// argument and m its shift. A factor of exponent 0 contributes 1; its
// quotient is formed only where it can fail: past the shift limit, or at a
// pole of a constant argument.
Result<QFieldFrac, HolonomicError> term_gamma_factor(QFieldFrac acc, const GammaFactor& f, std::int64_t m) {
  const QFieldPoly x = affine_form_to_poly({f.a, f.b, f.c});
  // When x contains k, no factor x + i can vanish, so for exponent 0 the shift limit is the only
  // possible failure.
  if (f.e == 0 && x.degree() > 0) {
    // The call past the limit is made for its error, so the refusal is worded the same as for a
    // factor with a non-zero exponent.
    if (m > kHolonomicMaxGammaShift || m < -kHolonomicMaxGammaShift) return gamma_shift_ratio(x, m);
    return acc;
  }
  Result<QFieldFrac, HolonomicError> g = gamma_shift_ratio(x, m);
  if (!g.ok()) return g;
  // Comes before the size test, so a factor whose argument does not move costs nothing, however
  // large its exponent is.
  if (*g == qfield_frac_one()) return acc;
  if (!term_power_fits(*g, f.e)) return err(exponent_too_large());
  std::optional<QFieldFrac> ge = qfield_frac_pow(*g, f.e);
  // A quotient that is identically zero has no negative power, so no value exists to multiply into
  // acc.
  if (!ge) return err(holonomic_refusal("gamma factor is identically zero"));
  return qfield_frac_mul(acc, *ge);
}

// x(x+1)…(x+m−1) for m ≥ 1 and x = a·n + b·k + c with rational constants
// a, b, c (x0 = a·n + c and x1 = b); none for any other x. With c = p/q,
// S(t) = Π_{i<m} (q·t + p + i·q) = q^m·(t + c)(t + c + 1)…, so the product
// is S(a·n + b·k)/q^m, whose coefficient of k^j·n^l is
// S_{j+l}·C(j+l, j)·a^l·b^j/q^m. The same polynomial as multiplying the m
// factors out, in O(m²) integer operations instead of O(m⁴).
std::optional<QFieldPoly> term_rising_factorial(const QFieldPoly& x, std::int64_t m) {
  if (x.degree() > 1) return std::nullopt;
  const QFieldElem x0 = qfield_poly_coeff(x, 0);
  const QFieldElem x1 = qfield_poly_coeff(x, 1);
  // Checks that x0 is a polynomial of degree at most 1 in n and that x1 is free of n. Anything
  // else returns nullopt, and gamma_shift_ratio multiplies the factors one by one.
  if (x0.den != ratunipoly_one() || x0.num.coeffs.size() > 2 || x1.den != ratunipoly_one() ||
      x1.num.coeffs.size() > 1) {
    return std::nullopt;
  }
  const BigRat c = x0.num.coeffs.empty() ? BigRat(0) : x0.num.coeffs[0];
  const BigRat a = x0.num.coeffs.size() == 2 ? x0.num.coeffs[1] : BigRat(0);
  const BigRat b = x1.num.coeffs.empty() ? BigRat(0) : x1.num.coeffs[0];
  const BigInt& p = c.get_num();
  const BigInt& q = c.get_den();
  std::vector<BigInt> poly{BigInt(1)};
  // Each pass multiplies poly by (q·t + p + i·q), lowest power of t first. For c = 1/2 and m = 2
  // this gives (2t+1)(2t+3) = 4t² + 8t + 3, which divided by q^m = 4 is (t + 1/2)(t + 3/2).
  for (std::int64_t i = 0; i < m; ++i) {
    const BigInt c0 = p + q * BigInt(static_cast<long>(i));
    std::vector<BigInt> next(poly.size() + 1);
    for (std::size_t j = 0; j < poly.size(); ++j) {
      mpz_addmul(next[j].get_mpz_t(), c0.get_mpz_t(), poly[j].get_mpz_t());
      mpz_addmul(next[j + 1].get_mpz_t(), q.get_mpz_t(), poly[j].get_mpz_t());
    }
    poly = std::move(next);
  }
  // The coefficient S_{j+l}·C(j+l, j)·a^l·b^j/q^m as an integer numerator
  // over one denominator, which is 1 for the usual integer a, b and c.
  const auto top = static_cast<std::size_t>(m);
  // Entry i of each table is the i-th power. Numerators and denominators are kept apart so that
  // the coefficient loop multiplies integers and reduces a fraction once at most.
  std::vector<BigInt> a_num{BigInt(1)}, a_den{BigInt(1)}, b_num{BigInt(1)}, b_den{BigInt(1)};
  for (std::size_t i = 1; i <= top; ++i) {
    a_num.push_back(a_num.back() * a.get_num());
    a_den.push_back(a_den.back() * a.get_den());
    b_num.push_back(b_num.back() * b.get_num());
    b_den.push_back(b_den.back() * b.get_den());
  }
  BigInt qm;
  mpz_pow_ui(qm.get_mpz_t(), q.get_mpz_t(), static_cast<unsigned long>(m));
  QFieldPoly out;
  for (std::size_t j = 0; j <= top; ++j) {
    RatUniPoly cj;
    BigInt binom = 1;  // C(j + l, j)
    // With b = 0 only j = 0 passes the test, because b_num[0] is 1. The other rows stay empty and
    // the final trim removes them.
    for (std::size_t l = 0; j + l <= top && b_num[j] != 0; ++l) {
      if (l > 0) {
        // Steps from C(j+l−1, j) to C(j+l, j) by multiplying with j+l and dividing by l, which is
        // exact. For j = 2 the values run 1, 1·3/1 = 3, 3·4/2 = 6.
        binom *= static_cast<unsigned long>(j + l);
        mpz_divexact_ui(binom.get_mpz_t(), binom.get_mpz_t(), static_cast<unsigned long>(l));
      }
      // If a is zero, every power after the zeroth is zero, so the row ends after its constant
      // entry.
      if (a_num[l] == 0) break;
      // For x = n + k and m = 2, S(t) = t² + t, and j = l = 1 gives 1·C(2,1) = 2, the term 2·n·k
      // of (n+k)(n+k+1). A zero result is still appended, since the position in cj is the power of
      // n.
      BigInt num = poly[j + l] * binom * a_num[l] * b_num[j];
      BigInt den = qm * a_den[l] * b_den[j];
      if (den == 1) {
        cj.coeffs.emplace_back(num);
      } else {
        BigRat v(std::move(num), std::move(den));
        // GMP's rational arithmetic and comparison expect lowest terms, which a fraction built
        // from two integers need not have. The branch for denominator 1 needs no such step.
        v.canonicalize();
        cj.coeffs.push_back(std::move(v));
      }
    }
    out.coeffs.push_back(QFieldElem{ratunipoly_trim(std::move(cj)), ratunipoly_one()});
  }
  return qfield_poly_trim(std::move(out));
}

}  // namespace

bool rational_within_bits(const BigRat& q) {
  if (q != 0 && mpz_sizeinbase(q.get_num_mpz_t(), 2) > kHolonomicConstantBits) return false;
  return mpz_sizeinbase(q.get_den_mpz_t(), 2) <= kHolonomicConstantBits;
}

Result<HolonomicTerm, HolonomicError> parse_holonomic_term(ExprId expr, ExprId n, ExprId k, ExprPool& pool) {
  return term_parse(expr, n, k, pool, 0);
}

// Rewrites a head as gamma factors and then requires each argument to be affine. A known name with
// the wrong number of arguments is refused the same way as an unknown name.
Result<HolonomicTerm, HolonomicError> proper_hypergeometric_check(std::string_view name,
                                                                  const std::vector<ExprId>& args, ExprId n, ExprId k,
                                                                  ExprPool& pool) {
  const ExprId one = pool.integer(1);
  std::vector<std::pair<ExprId, std::int32_t>> factors;
  if (name == "gamma" && args.size() == 1) {
    factors = {{args[0], 1}};
  } else if (name == "factorial" && args.size() == 1) {
    // x! = Γ(x + 1), hence the added 1.
    factors = {{pool.add({args[0], one}), 1}};
  } else if (name == "binomial" && args.size() == 2) {
    // binomial(a, b) = Γ(a+1) / (Γ(b+1)·Γ(a−b+1)). For binomial(n, k) the stored (a, b, c, e) are
    // (1, 0, 1, 1), (0, 1, 1, −1) and (1, −1, 1, −1).
    const ExprId minus_b = pool.mul({pool.integer(-1), args[1]});
    factors = {{pool.add({args[0], one}), 1}, {pool.add({args[1], one}), -1}, {pool.add({args[0], minus_b, one}), -1}};
  } else if (name == "pochhammer" && args.size() == 2) {
    // The rising factorial of a with b factors is Γ(a+b)/Γ(a).
    factors = {{pool.add({args[0], args[1]}), 1}, {args[0], -1}};
  } else {
    return err(holonomic_refusal("function `" + std::string(name) + "/" + std::to_string(args.size()) +
                                 "` is not part of the proper hypergeometric class (supported: gamma, factorial, "
                                 "binomial, pochhammer)"));
  }
  HolonomicTerm t;
  for (const auto& [arg, e] : factors) {
    std::optional<AffineForm> f = parse_affine_form(arg, n, k, pool);
    if (!f) {
      return err(holonomic_refusal("gamma argument " + display_plain(pool, arg) +
                                   " is not integer-affine in the two indices"));
    }
    t.gammas.push_back({f->a, f->b, f->c, e});
  }
  return t;
}

// Works in three steps whose order matters: estimate the size from the DAG, charge it to the
// budget, and only then expand. A nullopt that leaves `*why` untouched means the expression is
// simply not rational in n and k.
std::optional<QFieldFrac> expr_to_qfield_frac(ExprId expr, ExprId n, ExprId k, const ExprPool& pool,
                                              std::optional<HolonomicError>* why) {
  // Sums and products are multiplied out: a shared power can make that
  // astronomically larger than the expression, so its size is estimated
  // first, and the budget is polled per node.
  auto stopped = [&](const BudgetExceeded& stop) {
    if (why != nullptr) {
      *why = holonomic_exhausted("the expansion of the term was stopped: " + stop.display());
      (*why)->budget = stop;
    }
    return std::nullopt;
  };
  const ExprId vars[2] = {k, n};
  const ExpansionSize size = expansion_size(pool, expr, vars);
  // Past the fixed ceiling, the ceiling is named rather than the room this
  // machine happens to have; a stop of the caller's budget comes first.
  const bool past_ceiling = sat_mul(size.terms, sat_add(size.bits, 8)) > kHolonomicPowerSize;
  if (std::optional<BudgetExceeded> stop = charge_expansion(size.bytes())) {
    // An address-space stop is passed over only when the fixed ceiling is exceeded too; the next
    // test then returns in any case, so no expansion starts after a refused charge.
    if (!past_ceiling || stop->kind != BudgetExceeded::Kind::AddressSpace) return stopped(*stop);
  }
  if (past_ceiling) {
    if (why != nullptr) *why = exponent_too_large();
    return std::nullopt;
  }
  TermFracMemo memo;
  std::optional<QFieldFrac> r = term_frac(expr, n, k, pool, 0, memo);
  // Must be tested before r is returned: a stopped conversion also ends in nullopt and would
  // otherwise be taken for an expression that is not rational.
  if (memo.poll.stop) return stopped(*memo.poll.stop);
  return r;
}

// Decides on the expanded fraction, not on how the expression is written, so (2n + 1)/2 + k is
// accepted with a = 1, b = 1 and c = 1/2, whereas k/2 is refused because b must be an integer.
std::optional<AffineForm> parse_affine_form(ExprId expr, ExprId n, ExprId k, const ExprPool& pool) {
  std::optional<QFieldFrac> f = expr_to_qfield_frac(expr, n, k, pool);
  if (!f || f->den.degree() != 0) return std::nullopt;
  // The denominator has degree 0 in k but may still contain n. Dividing it into the numerator
  // moves that dependence into the coefficients, where the tests below see it.
  const QFieldPoly num = qfield_poly_scale(f->num, *qfield_elem_inv(f->den.coeffs[0]));
  if (num.degree() > 1) return std::nullopt;
  AffineForm out;
  const QFieldElem p1 = qfield_poly_coeff(num, 1);
  if (!p1.is_zero()) {
    // More than one coefficient in either part means that the factor of k depends on n, as in n·k,
    // which is not affine.
    if (p1.num.coeffs.size() > 1 || p1.den.coeffs.size() > 1) return std::nullopt;
    // The denominator is a constant here but is not assumed to be 1, so it is divided out before
    // the integer test. The constant d0 below is treated the same way.
    const BigRat b = p1.num.coeffs[0] / p1.den.coeffs[0];
    if (b.get_den() != 1 || !b.get_num().fits_slong_p()) return std::nullopt;
    out.b = b.get_num().get_si();
  }
  const QFieldElem p0 = qfield_poly_coeff(num, 0);
  if (p0.den.coeffs.size() != 1 || p0.num.coeffs.size() > 2) return std::nullopt;
  const BigRat& d0 = p0.den.coeffs[0];
  const BigRat alpha = p0.num.coeffs.size() == 2 ? BigRat(p0.num.coeffs[1] / d0) : BigRat(0);
  if (alpha.get_den() != 1 || !alpha.get_num().fits_slong_p()) return std::nullopt;
  out.a = alpha.get_num().get_si();
  // An empty numerator is the zero polynomial, hence c = 0. No integer test follows, since gamma
  // arguments may have a fractional constant.
  out.c = p0.num.coeffs.empty() ? BigRat(0) : BigRat(p0.num.coeffs[0] / d0);
  return out;
}

std::optional<BigRat> expr_to_rational_constant(ExprId expr, const ExprPool& pool) {
  return term_rational_constant(expr, pool, 0);
}

Result<BigRat, HolonomicError> rational_pow(const BigRat& base, std::int64_t e) {
  // Comes before the zero test so that 0^0 is 1, and so that a zero exponent never fails.
  if (e == 0) return BigRat(1);
  // This limit also makes the negation of e below free of overflow. It holds for every base, so
  // even 1^2000 is refused.
  if (e > kHolonomicMaxExponential || e < -kHolonomicMaxExponential) {
    return err(holonomic_exhausted("exponential factor exponent exceeds the supported limit"));
  }
  if (base == 0) {
    if (e < 0) return err(holonomic_refusal("zero base raised to a negative power"));
    return BigRat(0);
  }
  const BigRat b = e < 0 ? BigRat(1 / base) : base;
  const auto m = static_cast<unsigned long>(e < 0 ? -e : e);
  BigRat r;
  // Powers of coprime integers stay coprime and the denominator stays positive, so the result
  // needs no reduction. For (−2/3)^−3, b is −3/2 and the result −27/8.
  mpz_pow_ui(r.get_num_mpz_t(), b.get_num_mpz_t(), m);
  mpz_pow_ui(r.get_den_mpz_t(), b.get_den_mpz_t(), m);
  return r;
}

// Raises each part separately without estimating the size of the result; term_parse calls
// term_pow_fits beforehand for that.
std::optional<HolonomicTerm> holonomic_term_pow(const HolonomicTerm& term, std::int32_t d) {
  if (d > kHolonomicMaxPower || d < -kHolonomicMaxPower) return std::nullopt;
  if (d < 0 && term.rational.is_zero()) return std::nullopt;
  HolonomicTerm out;
  out.gammas = term.gammas;
  for (GammaFactor& g : out.gammas) {
    // For d = 0 the factors stay in the list with exponent 0 and are not dropped, so the shift
    // quotients still check them.
    if (__builtin_mul_overflow(g.e, d, &g.e)) return std::nullopt;
  }
  Result<BigRat, HolonomicError> z = rational_pow(term.z, d);
  Result<BigRat, HolonomicError> w = rational_pow(term.w, d);
  if (!z.ok() || !w.ok()) return std::nullopt;
  std::optional<QFieldFrac> r = qfield_frac_pow(term.rational, d);
  if (!r) return std::nullopt;
  out.rational = std::move(*r);
  out.z = std::move(z).value();
  out.w = std::move(w).value();
  return out;
}

QFieldPoly affine_form_to_poly(const AffineForm& form) {
  // For 2n − k + 1/2 the coefficients of k are 1/2 + 2n and −1. Trimming removes zero top entries,
  // so with b = 0 the degree in k is 0, on which term_gamma_factor relies.
  RatUniPoly c0 = ratunipoly_trim(RatUniPoly{{form.c, BigRat(BigInt(static_cast<long>(form.a)))}});
  return qfield_poly_trim(QFieldPoly{{QFieldElem{std::move(c0), ratunipoly_one()}, qfield_elem_from_int(form.b)}});
}

Result<QFieldFrac, HolonomicError> gamma_shift_ratio(const QFieldPoly& x, std::int64_t m) {
  if (m == 0) return qfield_frac_one();
  if (m > kHolonomicMaxGammaShift || m < -kHolonomicMaxGammaShift) {
    return err(holonomic_exhausted("gamma argument shift " + std::to_string(m) + " exceeds the supported limit of " +
                                   std::to_string(kHolonomicMaxGammaShift)));
  }
  // m > 0: x(x+1)…(x+m−1); m < 0: (x−1)(x−2)…(x−|m|), the rising
  // factorial of x − |m|.
  const std::int64_t count = m > 0 ? m : -m;
  // A negative shift is reduced to a rising product: for m = −2 it starts at x − 2 with two
  // factors, (x−2)(x−1), and the quotient is its reciprocal.
  const QFieldPoly start = m > 0 ? x : qfield_poly_add(x, qfield_poly_constant(qfield_elem_from_int(m)));
  std::optional<QFieldPoly> rising = term_rising_factorial(start, count);
  QFieldPoly prod;
  if (rising) {
    prod = std::move(*rising);
  } else {
    prod = qfield_poly_one();
    for (std::int64_t i = 0; i < count; ++i) {
      prod = qfield_poly_mul(prod, qfield_poly_add(start, qfield_poly_constant(qfield_elem_from_int(i))));
    }
  }
  if (m > 0) return qfield_frac_from_poly(std::move(prod));
  // For x = 1 and m = −1 the product is x − 1 = 0 and would become a zero denominator. With
  // positive m the product is the numerator, where zero is an ordinary value.
  if (prod.is_zero()) return err(holonomic_refusal("gamma pole"));
  return qfield_frac_reduce({qfield_poly_one(), std::move(prod)});
}

// z^(k+1)/z^k leaves z once and w^n cancels. Raising k by one moves a gamma argument by its b,
// which is the shift passed on. For binomial(n, k) the factors give 1, 1/(k+1) and n−k, together
// (n−k)/(k+1).
Result<QFieldFrac, HolonomicError> k_shift_ratio(const HolonomicTerm& term) {
  std::optional<QFieldFrac> r = qfield_frac_div(qfield_frac_shift(term.rational, 1), term.rational);
  if (!r) return err(holonomic_refusal("term vanishes identically"));
  QFieldFrac acc = qfield_frac_mul(*r, term_constant(term.z));
  for (const GammaFactor& g : term.gammas) {
    Result<QFieldFrac, HolonomicError> next = term_gamma_factor(std::move(acc), g, g.b);
    if (!next.ok()) return next;
    acc = std::move(next).value();
  }
  return acc;
}

// The counterpart in n, for a shift s of either sign: z^k cancels, w contributes w^s and a gamma
// argument moves by a·s. For binomial(n, k) and s = 1 the result is (n+1)/(n−k+1).
Result<QFieldFrac, HolonomicError> n_shift_ratio(const HolonomicTerm& term, std::int64_t s) {
  if (s == 0) return qfield_frac_one();
  const QFieldFrac shifted =
      qfield_frac_reduce({qfield_poly_shift_n(term.rational.num, s), qfield_poly_shift_n(term.rational.den, s)});
  std::optional<QFieldFrac> r = qfield_frac_div(shifted, term.rational);
  if (!r) return err(holonomic_refusal("term vanishes identically"));
  // rational_pow limits |s| to 1024 even when w is 1, so a longer shift fails here whatever the
  // gamma factors are.
  Result<BigRat, HolonomicError> ws = rational_pow(term.w, s);
  if (!ws.ok()) return err(std::move(ws).error());
  QFieldFrac acc = qfield_frac_mul(*r, term_constant(*ws));
  for (const GammaFactor& g : term.gammas) {
    std::int64_t m = 0;
    // The product is checked for 64-bit overflow first, because a wrapped value could fall inside
    // the gamma shift limit and give a wrong quotient.
    if (__builtin_mul_overflow(g.a, s, &m)) return err(gamma_shift_overflow());
    Result<QFieldFrac, HolonomicError> next = term_gamma_factor(std::move(acc), g, m);
    if (!next.ok()) return next;
    acc = std::move(next).value();
  }
  return acc;
}

// Zero coefficients are skipped and the powers k^0 and k^1 are never built. An empty list becomes
// the integer 0, and a single term is returned without a sum around it.
ExprId qfield_poly_to_expr(const QFieldPoly& p, ExprId n, ExprId k, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t j = 0; j < p.coeffs.size(); ++j) {
    if (p.coeffs[j].is_zero()) continue;
    const ExprId c = qfield_elem_to_expr(pool, n, p.coeffs[j]);
    if (j == 0) {
      terms.push_back(c);
    } else if (j == 1) {
      terms.push_back(pool.mul({c, k}));
    } else {
      terms.push_back(pool.mul({c, pool.intern(node::Pow{k, pool.integer_i64(static_cast<std::int64_t>(j))})}));
    }
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

ExprId qfield_frac_to_expr(const QFieldFrac& f, ExprId n, ExprId k, ExprPool& pool) {
  const ExprId num = qfield_poly_to_expr(f.num, n, k, pool);
  if (f.den == qfield_poly_one()) return num;
  const ExprId den = qfield_poly_to_expr(f.den, n, k, pool);
  return pool.mul({num, pool.intern(node::Pow{den, pool.integer(-1)})});
}

}  // namespace veltrane
