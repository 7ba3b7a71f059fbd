// The support analysis of a q-hypergeometric summand, the boundary verdict,
// the evaluated window and exact sums, and the side conditions of a
// certificate.
//
// A factor (q^u; q^d)_v^e makes the summand zero where it has the factor
// 1 − q^0 (e ≥ 1) or a pole (e ≤ 0), and infinite the other way round; the
// regions are affine in (n, k) and are intersected with n ≥ n_min by
// Fourier–Motzkin elimination. A threshold whose k coefficient is not ±1 is
// rational: the window ends are then ⌊T′(n₀)⌋ + 1 and ⌈T(n₀)⌉ − 1, so the
// window keeps every integer k at which the summand is not proved to vanish.

#include <string>
#include <utility>

#include "holonomic/qzeil/q_certificate.hpp"
#include "holonomic/qzeil/q_sum.hpp"

namespace veltrane::qzeil {

namespace {

using QSK = QHolonomicError::Kind;

// Canonicalises a copy, because get_str prints the stored numerator and denominator as they are;
// 2/4 then reads 1/2.
std::string qsp_rat(const BigRat& r) {
  BigRat c = r;
  c.canonicalize();
  return c.get_str();
}

// A test of form alone: the denominator must have a single non-zero coefficient as a polynomial in
// q^k, and the non-zero coefficients of numerator and denominator must themselves have a
// single-term denominator in q^n. A false result means "not proved", and the caller then reports
// the summand as possibly singular.
bool qsp_rational_prefactor_finite(const QzFrac& r) {
  auto monomial_in_y = [](const QFieldFrac& c) {
    std::size_t nz = 0;
    for (const QFieldElem& e : c.den.coeffs) nz += e.is_zero() ? 0 : 1;
    return nz == 1;
  };
  // 1/(1 − q^k) stops here: its denominator has two terms, and it is infinite at k = 0.
  if (r.den.num_nonzero() != 1) return false;
  for (const QzPoly* p : {&r.num, &r.den}) {
    for (const QFieldFrac& c : p->coeffs) {
      if (!c.is_zero() && !monomial_in_y(c)) return false;
    }
  }
  return true;
}

// The factor with n replaced by n + c; none on overflow or a coefficient
// past 2^20.
std::optional<QPochhammerFactor> qsp_shift_factor(const QPochhammerFactor& f, std::int64_t c) {
  // The step d and the power do not depend on n, so the copy keeps them and just the constants of
  // u and v change.
  QPochhammerFactor g = f;
  std::int64_t du = 0;
  std::int64_t dv = 0;
  // Replacing n by n + c adds c times the n coefficient to the constant: v = 2n − k + 1 with c = 3
  // becomes 2n − k + 7.
  if (__builtin_mul_overflow(c, f.u.n, &du) || __builtin_add_overflow(f.u.c, du, &g.u.c) ||
      __builtin_mul_overflow(c, f.v.n, &dv) || __builtin_add_overflow(f.v.c, dv, &g.v.c))
    return std::nullopt;
  // The unchanged n and k coefficients are tested too, so a returned factor has all six within the
  // limit.
  for (std::int64_t x : {g.u.n, g.u.k, g.u.c, g.v.n, g.v.k, g.v.c}) {
    if (x > kMaxShiftedFactorCoefficient || x < -kMaxShiftedFactorCoefficient) return std::nullopt;
  }
  return g;
}

// Whether the region is certainly empty for n ≥ n_min.
bool qsp_region_empty(std::vector<RationalAffineForm> constraints, std::int64_t n_min) {
  // A constraint means form ≤ 0, so n ≥ n_min is written −n + n_min ≤ 0.
  constraints.push_back({BigRat(-1), BigRat(0), BigRat(static_cast<long>(n_min))});
  auto without_k = fourier_motzkin_step(std::move(constraints), AffineVariable::K);
  // An elimination that gives no result proves nothing, so the region counts as possibly
  // non-empty. The caller then reports a possible infinity rather than missing one.
  if (!without_k) return false;
  auto without_n = fourier_motzkin_step(std::move(*without_k), AffineVariable::N);
  if (!without_n) return false;
  for (const RationalAffineForm& c : *without_n) {
    // With n and k gone, a positive constant claims c ≤ 0 for some c > 0, a contradiction, so the
    // region has no rational point and hence no integer one. The converse does not hold: a region
    // with rational but no integer points is still reported as non-empty.
    if (c.n == 0 && c.k == 0 && c.c > 0) return true;
  }
  return false;
}

// A k-free constraint that holds for every n ≥ n_min.
bool qsp_holds_for_all_n(const RationalAffineForm& c, std::int64_t n_min) {
  // With a coefficient ≤ 0 the form does not grow with n, so its largest value is the one at
  // n_min. For n_min = 2, −n + 2 passes with value 0 and −n + 3 fails with value 1.
  return c.n <= 0 && c.n * BigRat(static_cast<long>(n_min)) + c.c <= 0;
}

std::string qsp_factor_text(const QPochhammerFactor& f) {
  auto i = [](std::int64_t x) { return std::to_string(x); };
  return "the factor (q^(" + i(f.u.n) + "n+" + i(f.u.k) + "k+" + i(f.u.c) + "); q^" + i(f.d) + ")_(" + i(f.v.n) + "n+" +
         i(f.v.k) + "k+" + i(f.v.c) + ")^" + std::to_string(f.power) +
         " may be infinite at an integer k, so the summand is not everywhere finite";
}

// Rounds towards minus infinity, so −3/2 gives −2; truncation would give −1 and move a negative
// window end.
BigRat qsp_floor(const BigRat& x) {
  BigInt f;
  mpz_fdiv_q(f.get_mpz_t(), x.get_num_mpz_t(), x.get_den_mpz_t());
  return BigRat(f);
}

// Rounds towards plus infinity, so −3/2 gives −1 and 3/2 gives 2.
BigRat qsp_ceil(const BigRat& x) {
  BigInt f;
  mpz_cdiv_q(f.get_mpz_t(), x.get_num_mpz_t(), x.get_den_mpz_t());
  return BigRat(f);
}

Err<QHolonomicError> qsp_unsupported(std::string text) {
  return err(QHolonomicError{QSK::Unsupported, std::move(text)});
}

}  // namespace

// Works on F(n + shift, k) in two passes over the factors. The first tries to rule out an infinite
// factor at n ≥ n_min and sets finite; the second looks for factors that force zero for large or
// for very negative k and collects the bounds. The reason stays empty exactly when finiteness and
// both sides were established.
SummandSupport q_summand_support_checks(const QHypergeometricTerm& term, std::int64_t shift, std::int64_t n_min) {
  SummandSupport s;
  bool prefactor_finite = qsp_rational_prefactor_finite(term.rational);
  if (!prefactor_finite) {
    s.reason = "the rational prefactor may be singular at an integer k (its denominator is not a monomial in q^n, q^k)";
    // Bounds come from factors alone, so without them there is nothing more to find. With factors
    // the second pass still runs, but finite stays false and this reason is kept.
    if (term.factors.empty()) return s;
  } else {
    s.finite = true;
    for (const QPochhammerFactor& f0 : term.factors) {
      auto f = qsp_shift_factor(f0, shift);
      if (!f) {
        s.reason = "a q-Pochhammer factor overflowed under the n-shift";
        s.finite = false;
        break;
      }
      // A positive power is infinite where the symbol has a pole, a negative one where the symbol
      // is zero. The second pass makes the opposite choice.
      const AffineRegion region = f->power >= 1 ? qpochhammer_pole_region(*f) : qpochhammer_zero_region(*f);
      if (region.kind == AffineRegion::Kind::Never) continue;
      if (region.kind == AffineRegion::Kind::Constraints && qsp_region_empty(region.constraints, n_min)) continue;
      s.reason = qsp_factor_text(*f);
      s.finite = false;
      break;
    }
  }
  for (const QPochhammerFactor& f0 : term.factors) {
    auto f = qsp_shift_factor(f0, shift);
    // Skipping a factor here loses at most a bound; the first pass deals with the overflow itself.
    if (!f) continue;
    const AffineRegion region = f->power >= 1 ? qpochhammer_zero_region(*f) : qpochhammer_pole_region(*f);
    if (region.kind != AffineRegion::Kind::Constraints) continue;
    // Upper side: every constraint holds for all large k.
    bool usable = true;
    std::vector<AffineBound> thresholds;
    for (const RationalAffineForm& c : region.constraints) {
      // Dividing by −c.k > 0 keeps the direction: n − k + 1 ≤ 0, from 1/(q; q)_(n−k), becomes k ≥
      // n + 1, threshold slope 1 and intercept 1.
      if (c.k < 0) {
        thresholds.push_back({c.n / -c.k, c.c / -c.k});
      } else if (c.k > 0 || !qsp_holds_for_all_n(c, n_min)) {
        usable = false;
        break;
      }
    }
    // The side can be established without a bound being stored: when no constraint involves k, or
    // when tightest_bound yields no single affine form.
    if (usable) {
      s.upper_established = true;
      if (auto t = tightest_bound(thresholds, true)) {
        // The factor vanishes from the threshold T on, so T − 1 is stored: the threshold n + 1
        // gives the upper end n.
        s.upper = merge_bound(s.upper, AffineBound{t->slope, t->intercept - 1}, false);
      }
    }
    // Lower side: every constraint holds for all sufficiently negative k.
    usable = true;
    thresholds.clear();
    for (const RationalAffineForm& c : region.constraints) {
      // For c.k > 0 the constraint reads k ≤ −(c.n·n + c.c)/c.k. From 1/(q; q)_k comes k + 1 ≤ 0,
      // so the threshold is −1 and the stored lower end is 0.
      if (c.k > 0) {
        thresholds.push_back({-c.n / c.k, -c.c / c.k});
      } else if (c.k < 0 || !qsp_holds_for_all_n(c, n_min)) {
        usable = false;
        break;
      }
    }
    if (usable) {
      s.lower_established = true;
      if (auto t = tightest_bound(thresholds, false)) {
        s.lower = merge_bound(s.lower, AffineBound{t->slope, t->intercept + 1}, true);
      }
    }
  }
  // A reason from the finiteness pass comes first and is not replaced by one about the support.
  if (s.reason.empty()) {
    if (!s.upper_established) {
      s.reason = "no factor forces the summand to vanish for all large k, so its support in k was not established";
    } else if (!s.lower_established) {
      s.reason =
          "no factor forces the summand to vanish for all sufficiently negative k, so its support in k was not "
          "established";
    }
  }
  return s;
}

// The recurrence combines S(n) to S(n + order), so finiteness and both sides of the support are
// needed for every shift from 0 to order. The first shift that fails ends the loop with its
// reason.
QSupportVerdict q_support_verdict(const QHypergeometricTerm& term, std::uint64_t order, std::int64_t n_min) {
  QSupportVerdict v;
  for (std::uint64_t c = 0; c <= order; ++c) {
    const SummandSupport s = q_summand_support_checks(term, static_cast<std::int64_t>(c), n_min);
    if (!s.finite) {
      v.reason =
          "at the n-shift " + std::to_string(c) + ", " +
          (s.reason.empty() ? std::string("the summand could not be proved finite at every integer k") : s.reason);
      return v;
    }
    if (!s.upper_established || !s.lower_established) {
      v.reason =
          "at the n-shift " + std::to_string(c) + ", " +
          (s.reason.empty() ? std::string("the summand's support in k could not be bounded on both sides") : s.reason);
      return v;
    }
    // The window describes S(n) itself, hence shift 0 alone. It stays unset if a side has no
    // single affine bound, and the verdict can still be Vanishes.
    if (c == 0 && s.lower && s.upper) {
      v.window = std::pair{affine_in_n_to_string(s.lower->slope, s.lower->intercept),
                           affine_in_n_to_string(s.upper->slope, s.upper->intercept)};
    }
  }
  v.kind = QSupportVerdict::Kind::Vanishes;
  return v;
}

// Slope 1/2 with intercept −3 gives "1/2*n - 3", slope −1 with intercept 0 gives "-n", and slope 0
// gives the intercept alone.
std::string affine_in_n_to_string(const BigRat& slope, const BigRat& intercept) {
  std::string n_part;
  if (slope == 1) {
    n_part = "n";
  } else if (slope == -1) {
    n_part = "-n";
  } else if (slope != 0) {
    n_part = qsp_rat(slope) + "*n";
  }
  if (slope == 0) return qsp_rat(intercept);
  if (intercept > 0) return n_part + " + " + qsp_rat(intercept);
  if (intercept < 0) return n_part + " - " + qsp_rat(-intercept);
  return n_part;
}

// The bounds are proved for n ≥ n_min, so n0 must lie in that range for the window to hold.
Result<std::pair<std::int64_t, std::int64_t>, QHolonomicError> q_support_window(const QHypergeometricTerm& term,
                                                                                std::int64_t n0, std::int64_t n_min) {
  const SummandSupport s = q_summand_support_checks(term, 0, n_min);
  if (!s.finite || !s.upper_established || !s.lower_established) {
    return qsp_unsupported(
        "the summand's support in k was not established, so its sum is not a finite sum this module can evaluate: " +
        s.reason);
  }
  if (!s.lower || !s.upper) return qsp_unsupported("the support window is not a single affine bound on each side");
  const BigRat nv(static_cast<long>(n0));
  // lower = T′ + 1 and upper = T − 1: lo = ⌊T′⌋ + 1 = ⌊lower⌋, hi = ⌈T⌉ − 1 = ⌈upper⌉.
  const BigRat lo = qsp_floor(s.lower->slope * nv + s.lower->intercept);
  const BigRat hi = qsp_ceil(s.upper->slope * nv + s.upper->intercept);
  const BigRat span = hi - lo;
  // The span is compared as an exact rational, before narrowing to 64 bits. It is hi − lo, one
  // less than the number of terms, and a span equal to the limit is accepted.
  if (span > kMaxSupportWindowSpan) {
    return qsp_unsupported("the support window at n = " + std::to_string(n0) + " spans " + qsp_rat(span) +
                           " terms (limit " + std::to_string(kMaxSupportWindowSpan) + ")");
  }
  // The pair (0, −1) stands for an empty window and makes the summing loop run zero times. It is
  // returned before the range test, since the ends of an empty window do not matter.
  if (span < 0) return std::pair<std::int64_t, std::int64_t>{0, -1};
  if (!lo.get_num().fits_slong_p() || !hi.get_num().fits_slong_p()) {
    return qsp_unsupported("the support window at n = " + std::to_string(n0) + " lies outside the 64-bit range");
  }
  return std::pair<std::int64_t, std::int64_t>{lo.get_num().get_si(), hi.get_num().get_si()};
}

Result<QShiftedElem, QHolonomicError> q_sum_term_shifted(const QHypergeometricTerm& term, std::int64_t n0,
                                                         std::int64_t n_min) {
  auto window = q_support_window(term, n0, n_min);
  if (!window) return err(std::move(window).error());
  const auto [lo, hi] = *window;
  const QValueSite sum_site{n0, std::nullopt};
  QShiftedElem total;
  for (std::int64_t k0 = lo; k0 <= hi; ++k0) {
    // The budget is tested before each term is evaluated. The error is also stored in
    // q_last_budget_exceeded, because the returned error carries it just as text.
    if (auto e = check_budget()) {
      q_last_budget_exceeded() = *e;
      return err(QHolonomicError{QSK::SearchExhausted, "the exact sum was stopped before it finished: " + e->display() +
                                                           " [" + std::string(e->code()) + "]"});
    }
    auto v = q_summand_value(term, n0, k0);
    if (!v) return err(std::move(v).error());
    // A value that is present but empty means the summand is infinite at this point, which is
    // different from a failed evaluation.
    if (!*v) {
      return qsp_unsupported("the summand is not finite at (n, k) = (" + std::to_string(n0) + ", " +
                             std::to_string(k0) + ")");
    }
    auto sum = q_shifted_add(total, **v, sum_site);
    if (!sum) return err(std::move(sum).error());
    total = std::move(sum).value();
    // Leaves before ++k0, which would overflow if hi were the largest 64-bit integer.
    if (k0 == hi) break;
  }
  return total;
}

// The terms are added in shifted form, and the total is expanded once at the end.
Result<QFieldElem, QHolonomicError> q_sum_term(const QHypergeometricTerm& term, std::int64_t n0, std::int64_t n_min) {
  auto s = q_sum_term_shifted(term, n0, n_min);
  if (!s) return err(std::move(s).error());
  return q_shifted_expand(*s, QValueSite{n0, std::nullopt});
}

// An Unknown verdict limits the claim to the telescoping identity and quotes the reason. Otherwise
// the recurrence for S(n) is stated from n_min on, with the window added if one was recorded.
std::vector<std::string> QZeilbergerCertificate::side_conditions() const {
  if (verdict.kind == QSupportVerdict::Kind::Unknown) {
    return {"no recurrence for the sum follows from this certificate: " + verdict.reason +
                ". The verified statement is the telescoping identity in k for the summand, and nothing more",
            "q is treated as transcendental: every identity here is an identity in Q(q)"};
  }
  std::vector<std::string> out = {
      "the summand was proved to have finite support in k and to be finite at every integer k, so the homogeneous "
      "recurrence sum_i a_i(q**n)*S(n+i) = 0 holds for S(n) = sum over all integer k of F(n,k), for every integer "
      "n >= " +
          std::to_string(n_min) + " at which the coefficients a_i(q**n) are defined",
      "q is treated as transcendental: this is an identity in Q(q) and does not by itself license specialising q to "
      "a root of unity"};
  if (verdict.window) {
    out.push_back("the sum over all integer k is the finite sum over " + verdict.window->first + " <= k <= " +
                  verdict.window->second + ", where the summand was proved to vanish outside that window");
  }
  return out;
}

}  // namespace veltrane::qzeil
