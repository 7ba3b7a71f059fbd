// The residue-theorem route of definite integration (see the header).

#include "integrate/residue_route.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/error_table.hpp"
#include "eval/backends.hpp"
#include "eval/eval_ball.hpp"
#include "integrate/integrand_tests.hpp"
#include "integrate/hurwitz_factor.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "poly/real_roots.hpp"
#include "simplify/simplify.hpp"
#include "validated/verified_integral.hpp"

namespace veltrane {
namespace {

// Largest k whose square rational_sqrt_expr tries to pull out of a radicand. A square factor
// beyond it stays under the root, which leaves the value exact but less simplified.
constexpr std::uint64_t kRrSquareSearchLimit = 100000;

// Reads a missing coefficient as zero, because trimmed polynomials store nothing above their
// degree: a constant E has no entry 2 to index.
BigRat rr_coeff(const QPoly& p, std::size_t i) { return i < p.size() ? p[i] : BigRat(0); }

// p's coefficients reversed over its own degree: t^deg p · p(1/t).
QPoly rr_reverse(const QPoly& p) {
  // Zero low coefficients of p become leading zeros here, so the trim is needed to keep degrees
  // right: t² + t, stored as 0, 1, 1, reverses to 1, 1, 0 and is cut to 1 + t.
  QPoly r(p.rbegin(), p.rend());
  qpoly_trim(r);
  return r;
}

bool rr_is_square(const BigInt& v) { return v >= 0 && mpz_perfect_square_p(v.get_mpz_t()) != 0; }

// Requires numerator and denominator to be perfect squares, as the caller tests with rr_is_square;
// mpz_sqrt truncates, so other input would silently give a wrong root. 9/4 gives 3/2.
BigRat rr_exact_sqrt(const BigRat& q) {
  BigInt n;
  BigInt d;
  mpz_sqrt(n.get_mpz_t(), q.get_num_mpz_t());
  mpz_sqrt(d.get_mpz_t(), q.get_den_mpz_t());
  BigRat r(n, d);
  r.canonicalize();
  return r;
}

// The closed form of the integral of N/D over ℝ for a normalised even D.
ResidueValue rr_closed_form(const QPoly& E, const QPoly& D, ExprId var, ExprPool& pool) {
  // The checks restate what residue_theorem has arranged: a positive even degree 2m and a
  // numerator of degree at most 2m - 2. Half the degree picks the formula: explicit ones for m = 1
  // and 2, the general spectral routine above that.
  const std::int64_t dd = qpoly_degree(D);
  if (dd % 2 != 0) return ResidueValue::declined("internal: the normalised denominator is not of even degree");
  if (qpoly_degree(E) > dd - 2) {
    return ResidueValue::declined("internal: the normalised numerator degree exceeds deg(denominator) - 2");
  }
  const std::int64_t m = dd / 2;
  if (m == 0) return ResidueValue::declined("internal: normalised denominator is constant");
  if (m == 1) return residue_quadratic(E, D, pool);
  if (m == 2) return residue_quartic(E, D, pool);
  return residue_spectral(E, D, m, var, pool);
}

}  // namespace

// Tests the odd-indexed coefficients; the zero polynomial, having none, counts as even.
bool is_even_poly(const QPoly& p) {
  for (std::size_t i = 1; i < p.size(); i += 2)
    if (p[i] != 0) return false;
  return true;
}

// Computes p(-t) by negating odd coefficients. Multiplying p by this reflection gives an even
// polynomial, which is how residue_theorem symmetrises a denominator.
QPoly reflect_poly(const QPoly& p) {
  QPoly r = p;
  for (std::size_t i = 1; i < r.size(); i += 2) r[i] = -r[i];
  qpoly_trim(r);
  return r;
}

// Over an even denominator the odd part of a numerator integrates to zero on the whole line, so
// dropping it keeps the integral. The trim matters when the leading term was odd: t³ + 2 becomes
// the constant 2.
QPoly even_part(const QPoly& p) {
  QPoly r = p;
  for (std::size_t i = 1; i < r.size(); i += 2) r[i] = 0;
  qpoly_trim(r);
  return r;
}

// Multiplies by t^k. Zero must stay the empty vector, hence the early return; a negative k also
// returns p unchanged, so callers have to rule that case out themselves.
QPoly shift_poly(const QPoly& p, std::int64_t k) {
  if (k <= 0 || p.empty()) return p;
  QPoly r(static_cast<std::size_t>(k), BigRat(0));
  r.insert(r.end(), p.begin(), p.end());
  return r;
}

ExprId quotient_expr(const QPoly& num, const QPoly& den, ExprId var, ExprPool& pool) {
  const ExprId n = qpoly_to_expr(num, var, pool);
  if (den.size() == 1 && den[0] == 1) return n;
  const ExprId d = qpoly_to_expr(den, var, pool);
  return simplify(pool.mul({n, pool.pow(d, pool.integer(-1))}), pool).value;
}

// Uses √(n/d) = √(n·d)/d, so that one integer is left under the root. For 8/9, t = 72 loses 2² and
// then 3², leaving t = 2 and out = 6, and the result is (6/9)·√2 = (2/3)·√2.
std::optional<ExprId> rational_sqrt_expr(const BigRat& q, ExprPool& pool) {
  if (q <= 0) return std::nullopt;
  BigInt t = q.get_num() * q.get_den();
  BigInt out = 1;
  for (std::uint64_t k = 2; k <= kRrSquareSearchLimit; ++k) {
    const BigInt k2 = BigInt(static_cast<unsigned long>(k)) * BigInt(static_cast<unsigned long>(k));
    // Once k² exceeds t, no larger square can divide it either, so small radicands finish long
    // before the search limit.
    if (k2 > t) break;
    while (t % k2 == 0) {
      t /= k2;
      out *= static_cast<unsigned long>(k);
    }
  }
  BigRat c(out, q.get_den());
  c.canonicalize();
  if (t == 1) return rational_to_expr(pool, c);
  const ExprId root = pool.pow(pool.from_number(ExactNumber(t)), pool.rational_i32(1, 2));
  if (c == 1) return root;
  return pool.mul({rational_to_expr(pool, c), root});
}

ExprId times_pi(ExprId x, ExprPool& pool) { return simplify(pool.mul({pool.pi_symbol(), x}), pool).value; }

std::optional<double> value_with_pi(ExprId e, const ExprPool& pool) {
  F64Bindings env;
  bind_pi_by_name(e, pool, env);
  const Result<double, EvalError> r = interpret_f64(e, pool, env);
  if (!r.ok() || !std::isfinite(r.value())) return std::nullopt;
  return r.value();
}

// The integral of e0/(d0 + d2·t²) over the line is π·e0/√(d0·d2). The product test proves only
// that both coefficients share a sign; the caller has already made the leading one positive. For
// 3/(1 + 4t²), p = 4 and the value is 3π/2.
ResidueValue residue_quadratic(const QPoly& E, const QPoly& D, ExprPool& pool) {
  const BigRat d0 = rr_coeff(D, 0);
  const BigRat d2 = rr_coeff(D, 2);
  const BigRat e0 = rr_coeff(E, 0);
  const BigRat p = d0 * d2;
  if (p <= 0) return ResidueValue::declined("internal: the normalised quadratic denominator is not positive definite");
  const std::optional<ExprId> s = rational_sqrt_expr(p, pool);
  if (!s) return ResidueValue::declined("internal: non-positive radicand");
  return ResidueValue::of(times_pi(pool.mul({rational_to_expr(pool, e0), pool.pow(*s, pool.integer(-1))}), pool));
}

// With r = √(d0/d4) and S² = d2/d4 + 2r, the monic denominator is (r - t²)² + S²t², and the
// integral is π(e0 + e2·r)/(d4·r·S). For 1/(t⁴ + 1), r = 1, S² = 2 and c = 1, which gives π/√2.
ResidueValue residue_quartic(const QPoly& E, const QPoly& D, ExprPool& pool) {
  const BigRat d0 = rr_coeff(D, 0);
  const BigRat d2 = rr_coeff(D, 2);
  const BigRat d4 = rr_coeff(D, 4);
  const BigRat e0 = rr_coeff(E, 0);
  const BigRat e2 = rr_coeff(E, 2);
  if (d4 <= 0 || d0 <= 0) {
    return ResidueValue::declined("internal: the normalised quartic denominator is not positive definite");
  }
  const BigRat q = d0 / d4;
  // A fraction in lowest terms is a rational square exactly when both its parts are. In that case
  // r and S² stay rational, so the sign of S² is decided exactly and the answer has at most one
  // radical.
  if (rr_is_square(q.get_num()) && rr_is_square(q.get_den())) {
    const BigRat r = rr_exact_sqrt(q);
    const BigRat s2 = d2 / d4 + 2 * r;
    if (s2 <= 0) {
      return ResidueValue::declined("internal: S\u00B2 = " + fmt_rational(s2) +
                                    " is not positive, so the quartic spectral factor does not exist as expected");
    }
    const std::optional<ExprId> S = rational_sqrt_expr(s2, pool);
    if (!S) return ResidueValue::declined("internal: non-positive S\u00B2");
    const BigRat c = (e0 + e2 * r) / (d4 * r);
    return ResidueValue::of(times_pi(pool.mul({rational_to_expr(pool, c), pool.pow(*S, pool.integer(-1))}), pool));
  }
  // Here r is irrational and is kept as the expression W, so S is a nested root and the sign of S²
  // is judged from its double value. For 1/(t⁴ + 2), W = √2 and S = √(2√2), giving π/(S·W).
  const std::optional<ExprId> W = rational_sqrt_expr(q, pool);
  if (!W) return ResidueValue::declined("internal: non-positive W\u00B2");
  const ExprId s2 = pool.add({rational_to_expr(pool, d2 / d4), pool.mul({pool.integer(2), *W})});
  const std::optional<double> s2v = value_with_pi(s2, pool);
  if (!s2v) return ResidueValue::declined("internal: S\u00B2 is not numerically evaluable");
  if (*s2v <= 0) {
    return ResidueValue::declined("internal: S\u00B2 = " + shortest_decimal(*s2v) +
                                  " is not positive, so the quartic spectral factor does not exist as expected");
  }
  const ExprId S = pool.pow(s2, pool.rational_i32(1, 2));
  const ExprId top = pool.add({rational_to_expr(pool, e0), pool.mul({rational_to_expr(pool, e2), *W})});
  const ExprId bottom = pool.mul({rational_to_expr(pool, d4), S, *W});
  return ResidueValue::of(times_pi(pool.mul({top, pool.pow(bottom, pool.integer(-1))}), pool));
}

// Splits the line at -1 and 1 and maps each tail onto [0, 1] by x = 1/u, the left one after
// reflecting x to -x. The factor 1/u² and the reversed polynomials leave u^(dd - dn - 2) in the
// numerator, so the degree gap must be at least 2. Each reversed denominator is nonzero at u = 0,
// where its value is plus or minus the leading coefficient. For 1/(x² + 1) each tail becomes 1/(1
// + u²).
LinePieces line_pieces(const QPoly& num, const QPoly& den, ExprId var, ExprPool& pool) {
  const std::int64_t dn = qpoly_degree(num);
  const std::int64_t dd = qpoly_degree(den);
  return LinePieces{{
      {quotient_expr(num, den, var, pool), -1.0, 1.0},
      {quotient_expr(shift_poly(rr_reverse(num), dd - dn - 2), rr_reverse(den), var, pool), 0.0, 1.0},
      {quotient_expr(shift_poly(rr_reverse(reflect_poly(num)), dd - dn - 2), rr_reverse(reflect_poly(den)), var, pool),
       0.0, 1.0},
  }};
}

// Adds the lower and upper ends of the three pieces' enclosures. One piece that cannot be enclosed
// voids the whole result, since a partial sum bounds nothing useful.
std::optional<std::pair<double, double>> enclose_line_pieces(const LinePieces& pieces, ExprId var, ExprPool& pool) {
  BoundOptions opts;
  opts.order = 8;
  opts.tol = 1e-10;
  opts.max_subdivisions = 4096;
  opts.prec = 128;
  double lo = 0.0;
  double hi = 0.0;
  for (const LinePiece& piece : pieces) {
    const Result<Enclosure, ValidatedError> r = verified_integral(piece.f, pool, var, opts, piece.a, piece.b);
    if (!r.ok()) return std::nullopt;
    lo += r.value().ball.lo_f64();
    hi += r.value().ball.hi_f64();
  }
  // Written as a negated comparison so that NaN ends are rejected too.
  if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
  return std::pair{lo, hi};
}

std::optional<std::pair<double, double>> line_enclosure(const QPoly& num, const QPoly& den, ExprId var,
                                                        ExprPool& pool) {
  // With a smaller gap the tail substitution would need a negative power of u, which shift_poly
  // would ignore without notice.
  if (qpoly_degree(den) - qpoly_degree(num) < 2) return std::nullopt;
  return enclose_line_pieces(line_pieces(num, den, var, pool), var, pool);
}

// Compares the value with 2π·n/√(4·c0·c2 - c1²), taken from the unsymmetrised quadratic, so it
// does not repeat the route that produced the value. For 1/(x² + x + 1) the discriminant term is 3
// and the expected value 2π/√3. False means either a mismatch or an inconclusive test, and the
// caller then falls back to the enclosure.
bool quadratic_line_value_holds(const QPoly& num, const QPoly& den, ExprId value, const ExprPool& pool) {
  if (qpoly_degree(den) != 2 || qpoly_degree(num) != 0) return false;
  const BigRat& c0 = den[0];
  const BigRat& c1 = den[1];
  const BigRat& c2 = den[2];
  const BigRat delta = 4 * c0 * c2 - c1 * c1;
  if (delta <= 0) return false;
  constexpr std::uint32_t kPrecision = 128;
  // The root is positive, so the sign of the denominator has to be carried here: 1/(-x² - 1) has
  // twice_k = -2 and root 2, which gives -π.
  const BigRat twice_k = (c2 > 0 ? 2 : -2) * num[0];
  const std::optional<ArbBall> root = ArbBall::sqrt(ArbBall::from_rational(delta, kPrecision));
  if (!root) return false;
  const std::optional<ArbBall> expected =
      ArbBall::div(ArbBall::mul(ArbBall::pi(kPrecision), ArbBall::from_rational(twice_k, kPrecision)), *root);
  const std::optional<ArbBall> got = eval_ball(BallBindings(kPrecision), value, pool);
  if (!expected || !got || expected->is_non_finite() || got->is_non_finite()) return false;
  // Overlap proves little when a ball is wide, so both radii must be tiny relative to the expected
  // value before the difference test counts.
  const double narrow = 1e-20 * (1.0 + std::fabs(expected->mid_f64()));
  if (!(expected->rad_f64() <= narrow) || !(got->rad_f64() <= narrow)) return false;
  return ArbBall::sub(*got, *expected).contains_zero();
}

// Reduces the integrand to a quotient in lowest terms, rules out slow decay and real poles, makes
// the denominator positive and even, and asks rr_closed_form for a value. That value is returned
// only after an independent numeric check agrees; otherwise the outcome is not applicable. The
// order matters, since the closed forms rely on the earlier exclusions.
ResidueOutcome residue_theorem(ExprId expr, ExprId var, ExprPool& pool) {
  std::optional<std::pair<QPoly, QPoly>> form = expr_to_ratfn(expr, var, pool);
  if (!form) {
    const ExprId s = simplify(expr, pool).value;
    if (s != expr) form = expr_to_ratfn(s, var, pool);
  }
  if (!form)
    return ResidueOutcome::not_applicable("the integrand is not a rational function of the integration variable");
  QPoly num = std::move(form->first);
  QPoly den = std::move(form->second);
  qpoly_trim(num);
  qpoly_trim(den);
  if (den.empty()) return ResidueOutcome::not_applicable("the denominator is identically zero");
  // A zero numerator is settled before the degree and pole tests, which would otherwise report
  // divergence for an integral that is 0.
  if (num.empty()) return ResidueOutcome::of_value(pool.integer(0));

  // Common factors must go before the pole test: in (x - 1)/((x - 1)(x² + 1)) the root at 1 is
  // removable and would be reported as a pole.
  const QPoly g = qpoly_gcd(num, den);
  if (qpoly_degree(g) >= 1) {
    num = qpoly_divrem(num, g).first;
    den = qpoly_divrem(den, g).first;
  }
  const std::int64_t dn = qpoly_degree(num);
  const std::int64_t dd = qpoly_degree(den);
  // Checked before root isolation and before symmetrising, which can double the degree.
  if (dd > kResidueDegreeCap) {
    return ResidueOutcome::not_applicable("denominator degree " + std::to_string(dd) +
                                          " exceeds the residue route's cap of " + std::to_string(kResidueDegreeCap));
  }
  if (dd - dn < 2) {
    return ResidueOutcome::divergent(
        "\u222B_{-\u221E}^{\u221E} of a rational function converges only when deg(denominator) \u2265 "
        "deg(numerator) + 2, but here deg = " +
        std::to_string(dd) + " and " + std::to_string(dn) + ": the integrand decays like x^(" +
        std::to_string(dn - dd) +
        ") at infinity, so the integral diverges (a Cauchy principal value may still exist, but it is not the "
        "integral)");
  }

  // Past this test the denominator has no real root, so its degree is even and its sign constant.
  const Result<std::vector<RootInterval>, RealRootError> roots = isolate_real_roots(qpoly_to_fmpz_poly(den));
  if (!roots.ok()) return ResidueOutcome::not_applicable("real-root isolation of the denominator failed");
  if (!roots.value().empty()) {
    const RootInterval& first = roots.value().front();
    const std::size_t k = roots.value().size();
    return ResidueOutcome::divergent(
        "the denominator has a real root (isolated in [" + shortest_decimal(rational_to_f64(first.lo)) + ", " +
        shortest_decimal(rational_to_f64(first.hi)) + "]" +
        (k > 1 ? " and " + std::to_string(k - 1) + " more" : std::string()) +
        "), so the integrand has a pole on the integration contour: the integral diverges, or exists only as a "
        "Cauchy principal value, which is not the same number");
  }

  // Negating both parts keeps the quotient and makes the denominator positive everywhere, as the
  // quadratic and quartic formulas need.
  if (den.back() < 0) {
    num = qpoly_scale(num, BigRat(-1));
    den = qpoly_scale(den, BigRat(-1));
  }
  QPoly N = num;
  QPoly D = den;
  // Multiplying both parts by den(-x) leaves the integrand unchanged. For 1/(x² + x + 1), D = x⁴ +
  // x² + 1 and the even part of N is x² + 1, so residue_quartic finds r = 1, S² = 3 and 2π/√3. An
  // even denominator is left alone to avoid doubling its degree.
  if (!is_even_poly(den)) {
    const QPoly R = reflect_poly(den);
    N = qpoly_mul(num, R);
    D = qpoly_mul(den, R);
  }
  const ResidueValue closed = rr_closed_form(even_part(N), D, var, pool);
  if (!closed.value) return ResidueOutcome::not_applicable(closed.reason);

  // The pieces are made in every case, so that the nodes made afterwards get
  // the same ids whichever check settles the value.
  const LinePieces pieces = line_pieces(num, den, var, pool);
  // Agreement here spares the subdivision work of the enclosure, but the value must still evaluate
  // to a finite double, as on the other path.
  if (quadratic_line_value_holds(num, den, *closed.value, pool)) {
    if (!value_with_pi(*closed.value, pool)) {
      return ResidueOutcome::not_applicable(
          "the residue-theorem value could not be evaluated numerically for cross-checking");
    }
    return ResidueOutcome::of_value(*closed.value);
  }
  const std::optional<std::pair<double, double>> enclosure = enclose_line_pieces(pieces, var, pool);
  if (!enclosure) {
    return ResidueOutcome::not_applicable(
        "the residue-theorem value could not be cross-checked against a rigorous numeric enclosure of the integral, "
        "so it is not returned");
  }
  const std::optional<double> v = value_with_pi(*closed.value, pool);
  if (!v)
    return ResidueOutcome::not_applicable(
        "the residue-theorem value could not be evaluated numerically for cross-checking");
  // Slack for rounding in the double evaluation, with the added 1 keeping it nonzero for values
  // near 0: for v = π it is about 4.1e-9.
  const double tol = (std::fabs(*v) + 1.0) * 1e-9;
  const auto [lo, hi] = *enclosure;
  if (lo - tol <= *v && *v <= hi + tol) return ResidueOutcome::of_value(*closed.value);
  return ResidueOutcome::not_applicable("the residue-theorem value " + display_plain(pool, *closed.value) + " \u2248 " +
                                        shortest_decimal(*v) + " disagrees with the rigorous enclosure [" +
                                        shortest_decimal(lo) + ", " + shortest_decimal(hi) +
                                        "] of the same integral. That is a bug in the residue route, not a rounding "
                                        "artefact; declining rather than returning either number");
}

}  // namespace veltrane
