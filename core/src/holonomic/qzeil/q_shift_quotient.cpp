// The exact shift quotients F(n, k+1)/F(n, k) and F(n+a, k)/F(n, k) of a
// parsed q-hypergeometric term.
//
// Each part of the term contributes its own quotient: R by the shift of its
// variables, z^k and w^n by a power of their bases, the power of q by the
// difference of its exponent (which must stay integral), and every
// q-Pochhammer factor by the explicit factors 1 − q^(…) its two ends gain
// and lose. With (q^u; q^d)_v = Π_{j<v} (1 − q^(u + d·j)), moving u by d·f
// and v by Δv moves the lower end by f and the upper end by h = Δv + f;
// both are bounded by 64 factors before anything is expanded.
#include <string>
#include <utility>

#include "holonomic/qzeil/q_term.hpp"

namespace veltrane::qzeil {
namespace {

using QK = QHolonomicError::Kind;

Err<QHolonomicError> qsq_fail(QK kind, std::string text) { return err(QHolonomicError{kind, std::move(text)}); }

Err<QHolonomicError> qsq_overflow() { return qsq_fail(QK::Unsupported, "linear form overflow"); }

Err<QHolonomicError> qsq_identically_zero() {
  return qsq_fail(QK::NotQHypergeometric, "q-Pochhammer factor is identically zero");
}

// The bound is inclusive on both sides, so a coefficient equal to kQAffineBound is still accepted.
bool qsq_in_bound(std::int64_t x) { return x <= kQAffineBound && x >= -kQAffineBound; }

// a + b·c with overflow detection, within the affine bound.
std::optional<std::int64_t> qsq_affine_step(std::int64_t a, std::int64_t b, std::int64_t c) {
  std::int64_t m = 0;
  std::int64_t s = 0;
  // The order of the tests matters: m is added only once the product is known to fit, and s is
  // tested last. Only the sum must lie within the bound; b·c may exceed it if a brings it back.
  if (__builtin_mul_overflow(b, c, &m) || __builtin_add_overflow(a, m, &s) || !qsq_in_bound(s)) return std::nullopt;
  return s;
}

std::uint64_t qsq_abs(std::int64_t x) {
  // Adding 1 before negating keeps the smallest int64 representable, where a plain -x would
  // overflow. For x = -3 this gives -(-2) + 1 = 3.
  return x < 0 ? static_cast<std::uint64_t>(-(x + 1)) + 1 : static_cast<std::uint64_t>(x);
}

// Multiplies the factor's quotient, raised to its power, into rho.
Status<QHolonomicError> qsq_apply_factor(QzFrac& rho, const QPochhammerFactor& f, std::int64_t du, std::int64_t dv) {
  Result<QzFrac, QHolonomicError> pi = qpochhammer_shift_quotient(f, du, dv);
  if (!pi.ok()) return err(std::move(pi).error());
  // The power can be negative, so a missing result is reported as a vanishing factor. rho is
  // assigned only after both steps succeed, so a failure leaves it unchanged.
  std::optional<QzFrac> p = qz_frac_pow(pi.value(), f.power);
  if (!p) return qsq_identically_zero();
  rho = qz_frac_mul(rho, *p);
  return Unit{};
}

}  // namespace

Result<QzFrac, QHolonomicError> one_minus_q_power(std::int64_t a, std::int64_t b, std::int64_t c) {
  // The arguments are the coefficients of n, of k and the constant. Only the all-zero form is
  // refused: 1 − q^n vanishes at n = 0 but is a non-zero element of the field, so it can be
  // multiplied and inverted.
  if (a == 0 && b == 0 && c == 0) {
    return qsq_fail(QK::NotQHypergeometric,
                    "a q-Pochhammer factor 1 - q^0 is identically zero, so the term is not a well-defined "
                    "q-hypergeometric term");
  }
  return qz_frac_sub(qz_frac_one(), qz_monomial(a, b, c));
}

// The arguments come with k before n, while AffineForm is filled with n first, so the order is
// swapped when the result is built.
Result<AffineForm, QHolonomicError> quotient_exponent_to_ints(const BigRat& k_coeff, const BigRat& n_coeff,
                                                              const BigRat& constant, std::string_view shift) {
  for (const BigRat* x : {&k_coeff, &n_coeff, &constant}) {
    // Both tests must pass before get_si is called, since it would silently truncate a numerator
    // too large for a long.
    if (x->get_den() != 1 || !x->get_num().fits_slong_p()) {
      return qsq_fail(QK::Unsupported, "the quadratic exponent of q leaves Q(q)(q^n)(q^k) under the " +
                                           std::string(shift) + "-shift: its quotient exponent " +
                                           fmt_rational(k_coeff) + "·k + " + fmt_rational(n_coeff) + "·n + " +
                                           fmt_rational(constant) + " is not integral");
    }
  }
  const AffineForm out{n_coeff.get_num().get_si(), k_coeff.get_num().get_si(), constant.get_num().get_si()};
  if (!qsq_in_bound(out.n) || !qsq_in_bound(out.k) || !qsq_in_bound(out.c)) return qsq_overflow();
  return out;
}

Result<QzFrac, QHolonomicError> qpochhammer_shift_quotient(const QPochhammerFactor& factor, std::int64_t du,
                                                           std::int64_t dv) {
  const std::int64_t d = factor.d;
  // A positive d also makes the division below well defined: there is no zero divisor, and no
  // smallest int64 divided by −1.
  if (d <= 0) return qsq_fail(QK::InvalidInput, "the q-Pochhammer base step must be a positive integer");
  if (du % d != 0) {
    const std::string ds = std::to_string(d);
    return qsq_fail(QK::Unsupported, "(q^u; q^" + ds + ")_v shifts its first argument by " + std::to_string(du) +
                                         ", which q^" + ds +
                                         " does not divide: the quotient is an infinite product and is outside "
                                         "the class this module supports");
  }
  // Example: (q^k; q)_(n−k) covers the exponents k to n−1. Under k → k+1, du = 1 and dv = −1 give
  // f = 1 and h = 0: the upper end stays put, the lower end loses 1 − q^k, and the quotient is
  // 1/(1 − q^k).
  const std::int64_t f = du / d;
  std::int64_t h = 0;
  if (__builtin_add_overflow(dv, f, &h)) return qsq_fail(QK::Unsupported, "shift overflow");
  if (qsq_abs(h) > static_cast<std::uint64_t>(kMaxShiftFactors)) {
    return qsq_fail(QK::Unsupported, "a shift quotient would expand to " + std::to_string(qsq_abs(h)) +
                                         " explicit factors (limit " + std::to_string(kMaxShiftFactors) + ")");
  }
  const AffineForm& u = factor.u;
  const AffineForm& v = factor.v;
  // Builds t = u + d·v, the exponent just past the last factor of the unshifted symbol. Steps at
  // the upper end are counted from t.
  std::optional<std::int64_t> dvn = qsq_affine_step(0, d, v.n);
  std::optional<std::int64_t> dvk = qsq_affine_step(0, d, v.k);
  std::optional<std::int64_t> dvc = qsq_affine_step(0, d, v.c);
  if (!dvn || !dvk || !dvc) return qsq_overflow();
  std::optional<std::int64_t> tn = qsq_affine_step(u.n, 1, *dvn);
  std::optional<std::int64_t> tk = qsq_affine_step(u.k, 1, *dvk);
  std::optional<std::int64_t> tc = qsq_affine_step(u.c, 1, *dvc);
  if (!tn || !tk || !tc) return qsq_overflow();

  QzFrac upper = qz_frac_one();
  // The range is half-open. For h = 2 it visits i = 0, 1, the two factors gained after the old
  // end; for h = −2 it visits i = −2, −1, the last two factors of the old product, which are lost.
  const std::int64_t lo = h >= 0 ? 0 : h;
  const std::int64_t hi = h >= 0 ? h : 0;
  for (std::int64_t i = lo; i < hi; ++i) {
    std::optional<std::int64_t> c = qsq_affine_step(*tc, d, i);
    if (!c) return qsq_overflow();
    Result<QzFrac, QHolonomicError> x = one_minus_q_power(*tn, *tk, *c);
    if (!x.ok()) return x;
    upper = qz_frac_mul(upper, x.value());
  }
  // The loop multiplied the lost factors together, so their product belongs in the denominator.
  // For (q; q)_n under n → n−1, h = −1 and t = n+1, which gives 1/(1 − q^n).
  if (h < 0) {
    std::optional<QzFrac> inv = qz_frac_inv(upper);
    if (!inv) return qsq_identically_zero();
    upper = std::move(*inv);
  }

  QzFrac lower = qz_frac_one();
  // lower collects what the moved lower end removes, and the final division takes it out. With f =
  // 0 the first factor stays where it is and nothing is needed.
  if (f != 0) {
    if (qsq_abs(f) > static_cast<std::uint64_t>(kMaxShiftFactors)) {
      return qsq_fail(QK::Unsupported, "a q-Pochhammer of constant length " + std::to_string(f) +
                                           " exceeds the limit of " + std::to_string(kMaxShiftFactors) + " factors");
    }
    // The loops below step only the constant of u, so its n and k coefficients, passed on
    // unchanged, are checked here.
    if (!qsq_in_bound(u.n) || !qsq_in_bound(u.k)) return qsq_overflow();
    if (f > 0) {
      for (std::int64_t i = 0; i < f; ++i) {
        std::optional<std::int64_t> c = qsq_affine_step(u.c, d, i);
        if (!c) return qsq_overflow();
        Result<QzFrac, QHolonomicError> x = one_minus_q_power(u.n, u.k, *c);
        if (!x.ok()) return x;
        lower = qz_frac_mul(lower, x.value());
      }
    } else {
      // A negative f adds factors below the old start, at u − d, u − 2d and so on. For (q^(−n);
      // q)_n under n → n+1, f = −1 and h = 0, and the one new factor is 1 − q^(−n−1).
      for (std::int64_t i = 1; i <= -f; ++i) {
        std::optional<std::int64_t> c = qsq_affine_step(u.c, -d, i);
        if (!c) return qsq_overflow();
        Result<QzFrac, QHolonomicError> x = one_minus_q_power(u.n, u.k, *c);
        if (!x.ok()) return x;
        lower = qz_frac_mul(lower, x.value());
      }
      // These factors are gained, so they are inverted here and the division below turns them back
      // into multiplications.
      std::optional<QzFrac> inv = qz_frac_inv(lower);
      if (!inv) return qsq_identically_zero();
      lower = std::move(*inv);
    }
  }
  std::optional<QzFrac> out = qz_frac_div(upper, lower);
  if (!out) return qsq_identically_zero();
  return std::move(*out);
}

Result<QzFrac, QHolonomicError> q_term_k_quotient(const QHypergeometricTerm& term) {
  // A zero rational part leaves nothing to divide by, so the whole term is refused before its
  // other parts are examined.
  std::optional<QzFrac> rho = qz_frac_div(qz_frac_shift_k(term.rational, 1), term.rational);
  if (!rho) return qsq_fail(QK::NotQHypergeometric, "term vanishes identically");
  *rho = qz_frac_mul(*rho, qz_frac_from_coeff(qfield_frac_from_elem(term.z)));
  const QuadraticExponent& x = term.exponent;
  if (x.has_variable_part()) {
    // With exponent a·k² + b·n·k + d·k + …, the step to k+1 adds 2a·k + b·n + a + d. Half-integers
    // may cancel: k²/2 + k/2 gives k + 1, while k²/2 alone leaves the constant 1/2 and is refused.
    Result<AffineForm, QHolonomicError> m = quotient_exponent_to_ints(2 * x.a, x.b, x.a + x.d, "k");
    if (!m.ok()) return err(std::move(m).error());
    *rho = qz_frac_mul(*rho, qz_monomial(m->n, m->k, m->c));
  }
  for (const QPochhammerFactor& f : term.factors) {
    // A unit step in k moves u and v by exactly their k coefficients.
    Status<QHolonomicError> s = qsq_apply_factor(*rho, f, f.u.k, f.v.k);
    if (!s.ok()) return err(std::move(s).error());
  }
  return std::move(*rho);
}

Result<QzFrac, QHolonomicError> q_term_n_quotient(const QHypergeometricTerm& term, std::int64_t a) {
  // A zero shift returns 1 at once, without examining the term.
  if (a == 0) return qz_frac_one();
  const QzFrac shifted = qz_frac_reduce({qz_poly_shift_n(term.rational.num, a), qz_poly_shift_n(term.rational.den, a)});
  std::optional<QzFrac> rho = qz_frac_div(shifted, term.rational);
  if (!rho) return qsq_fail(QK::NotQHypergeometric, "term vanishes identically");
  std::optional<QFieldElem> wa = qfield_elem_pow(term.w, a);
  if (!wa) return qsq_fail(QK::NotQHypergeometric, "w^n has a zero base");
  *rho = qz_frac_mul(*rho, qz_frac_from_coeff(qfield_frac_from_elem(std::move(*wa))));
  const QuadraticExponent& x = term.exponent;
  if (x.has_variable_part()) {
    const BigRat ar(static_cast<long>(a));
    // The step n → n+a adds a·b·k + 2a·c·n + c·a² + e·a. Integrality can depend on a: n²/2 is
    // refused for a = 1, with constant 1/2, but a = 2 gives 2n + 2.
    Result<AffineForm, QHolonomicError> m =
        quotient_exponent_to_ints(ar * x.b, 2 * ar * x.c, x.c * ar * ar + x.e * ar, "n");
    if (!m.ok()) return err(std::move(m).error());
    *rho = qz_frac_mul(*rho, qz_monomial(m->n, m->k, m->c));
  }
  for (const QPochhammerFactor& f : term.factors) {
    std::int64_t du = 0;
    std::int64_t dv = 0;
    // Here the coefficients are scaled by the caller's a, so the products are checked before use,
    // unlike in the k quotient, where the step is 1.
    if (__builtin_mul_overflow(a, f.u.n, &du) || __builtin_mul_overflow(a, f.v.n, &dv)) {
      return qsq_fail(QK::Unsupported, "shift overflow");
    }
    Status<QHolonomicError> s = qsq_apply_factor(*rho, f, du, dv);
    if (!s.ok()) return err(std::move(s).error());
  }
  return std::move(*rho);
}

}  // namespace veltrane::qzeil
