// The connection constant, the record and the report of the asymptotics of a
// P-recursive sequence (see recurrence_asymptotics.hpp).

#include "sum/recurrence_asymptotics.hpp"

#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/error_table.hpp"
#include "integrate/definite_soundness.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// Turns a recurrence and its exact initial terms into the leading growth law C·ρⁿ·n^α, or into a
// logged reason why none is claimed. The entry point at the end takes ρ and α from the analysis,
// runs the recurrence forward in exact arithmetic, divides the predicted growth out of selected
// terms in logarithms and extrapolates the quotient to infinite N. Two index triples judge
// convergence, and a gate on separate indices must accept C before a leading term is built. The
// steps share one analysis record, whose log they extend, and the hypotheses are assembled once
// its verdict is final.
constexpr std::int64_t kRfSpan = 1024;
constexpr std::size_t kRfMaxBits = std::size_t{1} << 22;
constexpr mpfr_prec_t kRfPrecision = 192;
constexpr double kRfSpreadLimit = 0.25;
constexpr double kRfConvergence = 1e-3;
// The last offset equals kRfSpan, so a run that reaches base + kRfSpan holds each index sampled
// here and in the two lists below. An offset beyond the span would make rf_scaled_terms return
// none.
constexpr std::int64_t kRfFit[3] = {256, 512, 1024};
constexpr std::int64_t kRfRefit[3] = {128, 256, 512};
// These offsets are disjoint from those of the fit and the refit, so the gate compares C with
// terms that did not enter either extrapolation.
constexpr std::int64_t kRfGate[4] = {80, 160, 320, 640};
// Starts above this leave no room for the indices of the fit.
constexpr std::int64_t kRfLargestStart = std::numeric_limits<std::int64_t>::max() / 2;
// The run from a negative start computes every term up to base + 1024: a
// start further below 0 would hold an unbounded list of terms.
constexpr std::int64_t kRfLowestStart = -4096;

using AS = AsymptoticReport::Status;

// An MPFR number of the fit's precision.
class RfFloat {
 public:
  RfFloat() { mpfr_init2(v_, kRfPrecision); }
  ~RfFloat() { mpfr_clear(v_); }
  // An mpfr_t holds a pointer to its digits, so a member-wise copy would have two destructors
  // clear the same storage.
  RfFloat(const RfFloat&) = delete;
  RfFloat& operator=(const RfFloat&) = delete;
  mpfr_ptr get() { return v_; }
  mpfr_srcptr get() const { return v_; }

 private:
  mpfr_t v_;
};

// ln|q| for q ≠ 0.
void rf_log_abs(mpfr_ptr out, const BigRat& q) {
  // Numerator and denominator are logged separately, because the terms can be far beyond the range
  // of a double. The denominator of a canonical rational is positive and needs no absolute value.
  // For q = −3/4 the result is ln 3 − ln 4 ≈ −0.288.
  RfFloat den;
  mpfr_set_z(out, q.get_num_mpz_t(), MPFR_RNDN);
  mpfr_abs(out, out, MPFR_RNDN);
  mpfr_log(out, out, MPFR_RNDN);
  mpfr_set_z(den.get(), q.get_den_mpz_t(), MPFR_RNDN);
  mpfr_log(den.get(), den.get(), MPFR_RNDN);
  mpfr_sub(out, out, den.get(), MPFR_RNDN);
}

// An exact ρ keeps its logarithm accurate to the full 192 bits. Otherwise the accuracy is that of
// the double, and its error in ln|ρ| is multiplied by N in rf_log_scaled. ρ must be non-zero for
// the logarithm to be finite.
void rf_log_abs_growth(mpfr_ptr out, const std::optional<BigRat>& exact, double rho) {
  if (exact) {
    rf_log_abs(out, *exact);
    return;
  }
  mpfr_set_d(out, std::fabs(rho), MPFR_RNDN);
  mpfr_log(out, out, MPFR_RNDN);
}

std::string rf_index_list(std::int64_t base, const std::int64_t (&offsets)[3]) {
  return "[" + std::to_string(base + offsets[0]) + ", " + std::to_string(base + offsets[1]) + ", " +
         std::to_string(base + offsets[2]) + "]";
}

// terms[i] is u(start + i), while base is the origin of the offsets. With start = −5 and base = 0,
// u(256) sits at position 261. The view holds a reference, so the vector must outlive it and must
// not be replaced meanwhile.
struct RfTermsView {
  const std::vector<BigRat>& terms;
  std::int64_t start;
  std::int64_t base;
};

// ln|u(N)| − N·ln|ρ| − α·ln N in 192-bit arithmetic, rounded to a double.
double rf_log_scaled(const BigRat& u, std::int64_t big_n, const RfFloat& log_rho, double alpha) {
  RfFloat acc;
  RfFloat t;
  rf_log_abs(acc.get(), u);
  // Large quantities nearly cancel here, which is why the difference is formed at 192 bits and
  // rounded to a double at the end. For u(N) = 3·2^N·N with α = 1 and N = 1024, about 717.8 minus
  // 709.8 minus 6.9 leaves ln 3 ≈ 1.099, although 2^1024 itself overflows a double.
  mpfr_mul_si(t.get(), log_rho.get(), static_cast<long>(big_n), MPFR_RNDN);
  mpfr_sub(acc.get(), acc.get(), t.get(), MPFR_RNDN);
  mpfr_set_si(t.get(), static_cast<long>(big_n), MPFR_RNDN);
  mpfr_log(t.get(), t.get(), MPFR_RNDN);
  mpfr_mul_d(t.get(), t.get(), alpha, MPFR_RNDN);
  mpfr_sub(acc.get(), acc.get(), t.get(), MPFR_RNDN);
  return mpfr_get_d(acc.get(), MPFR_RNDN);
}

// (N, v(N)) at base + each offset, v(N) = u(N)/(|ρ|^N·N^α), or none when a
// term is missing or zero, the signs differ or the log-scaled terms spread
// more than 0.25.
template <std::size_t K>
std::optional<std::array<std::pair<double, double>, K>> rf_scaled_terms(const RfTermsView& v,
                                                                        const std::int64_t (&offsets)[K],
                                                                        const std::optional<BigRat>& rho_exact,
                                                                        double rho, double alpha) {
  RfFloat log_rho;
  rf_log_abs_growth(log_rho.get(), rho_exact, rho);
  std::array<std::pair<double, double>, K> out{};
  std::array<double, K> s{};
  int sign = 0;
  for (std::size_t i = 0; i < K; ++i) {
    const std::int64_t big_n = v.base + offsets[i];
    const std::int64_t idx = big_n - v.start;
    // The negative test has to come first: the cast would turn a negative position into a huge
    // unsigned number. The upper bound catches a run that ended before this index.
    if (idx < 0 || static_cast<std::uint64_t>(idx) >= v.terms.size()) return std::nullopt;
    const BigRat& u = v.terms[static_cast<std::size_t>(idx)];
    const int sg = sgn(u);
    if (sg == 0) return std::nullopt;
    // sign is 0 until the first term has been seen, so the first term sets the sign that the later
    // ones must share. A sign change would leave no single non-zero limit to extrapolate.
    if (sign != 0 && sg != sign) return std::nullopt;
    sign = sg;
    s[i] = rf_log_scaled(u, big_n, log_rho, alpha);
    if (!std::isfinite(s[i])) return std::nullopt;
    out[i].first = static_cast<double>(big_n);
  }
  const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
  // A difference of logarithms is a ratio of sizes: 0.25 allows the largest |v(N)| to be about
  // 1.28 times the smallest. Values 2.0 and 2.2 differ by 0.095 and pass; 2.0 and 2.7 differ by
  // 0.30 and are refused.
  if (*hi - *lo > kRfSpreadLimit) return std::nullopt;
  // The logarithms dropped the sign, so it is put back here; the fitted constant can therefore be
  // negative.
  for (std::size_t i = 0; i < K; ++i) out[i].second = sign * std::exp(s[i]);
  return out;
}

// Whether u(N)/(|ρ|^N·N^α) falls towards 0 at base + 256, 512 and 1024: it
// falls at each step and by more than a factor e over the last (a zero term
// counts as fallen). A sequence along a smaller root falls so; one that only
// spreads (a large correction a/N beside a large |α|) does not, and is not
// said to miss the dominant root.
bool rf_scaled_terms_vanish(const RfTermsView& v, const std::optional<BigRat>& rho_exact, double rho, double alpha) {
  RfFloat log_rho;
  rf_log_abs_growth(log_rho.get(), rho_exact, rho);
  std::array<double, 3> s{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::int64_t big_n = v.base + kRfFit[i];
    const std::int64_t idx = big_n - v.start;
    if (idx < 0 || static_cast<std::uint64_t>(idx) >= v.terms.size()) return false;
    const BigRat& u = v.terms[static_cast<std::size_t>(idx)];
    if (sgn(u) == 0) {
      // Minus infinity stands for ln 0 and orders correctly in the comparisons below. If an
      // earlier index holds a zero and a later one does not, the strict comparison fails and the
      // sequence is not reported as falling.
      s[i] = -std::numeric_limits<double>::infinity();
      continue;
    }
    s[i] = rf_log_scaled(u, big_n, log_rho, alpha);
    if (std::isnan(s[i])) return false;
  }
  // A zero at the last index decides on its own. The subtraction test could not handle it when
  // s[1] is minus infinity as well, since equal infinities do not compare as less.
  if (s[2] == -std::numeric_limits<double>::infinity()) return true;
  // For u(n) = 1 against ρ = 2 and α = 0 with base 0, s is about −177, −355 and −710, so the
  // result is true. Values 0, −0.3 and −0.5 fall as well, but the last drop of 0.2 is below 1 and
  // the result is false.
  return s[1] < s[0] && s[2] < s[1] - 1.0;
}

// Extrapolates C from two triples, the second at half the offsets of the first, and measures how
// far the answer moved. None means that a triple could not be scaled or extrapolated; a fit that
// merely moved too far is still returned, with converged false, so that the report can state the
// disagreement.
std::optional<ConnectionFit> rf_fit(const RfTermsView& v, const std::optional<BigRat>& rho_exact, double rho,
                                    double alpha, std::vector<std::string>& log) {
  auto first = rf_scaled_terms(v, kRfFit, rho_exact, rho, alpha);
  auto second = rf_scaled_terms(v, kRfRefit, rho_exact, rho, alpha);
  if (!first || !second) return std::nullopt;
  std::optional<double> c = extrapolate_three_point(*first);
  std::optional<double> c2 = extrapolate_three_point(*second);
  if (!c || !c2) return std::nullopt;
  ConnectionFit fit;
  fit.constant = *c;
  fit.fitted_at = static_cast<std::uint64_t>(v.base + kRfFit[2]);
  fit.refit_constant = *c2;
  fit.refit_at = static_cast<std::uint64_t>(v.base + kRfRefit[2]);
  // Dividing by the larger magnitude makes the drift symmetric in the two constants, and the test
  // for 0 avoids 0/0 when both vanish. For C = 2.000 and a refit of 2.001 the drift is about
  // 5.0e-4, which is within the 1e-3 limit.
  const double scale = std::max(std::fabs(*c), std::fabs(*c2));
  fit.relative_drift = scale > 0 ? std::fabs(*c - *c2) / scale : 0.0;
  fit.converged = fit.relative_drift <= kRfConvergence;
  log.push_back("connection constant fitted from the exact terms at N = " + rf_index_list(v.base, kRfFit) +
                ": C = " + shortest_decimal(*c) + " (refit at N = " + rf_index_list(v.base, kRfRefit) + " gave " +
                shortest_decimal(*c2) + ", a relative move of " + three_digit_exponent_form(fit.relative_drift) + ")");
  return fit;
}

// Offers numeric_o_gate the constant C as a one-term expansion of v(N) and gives none when no term
// is accepted. On success the returned rows become the record's checks, whose fourth column
// max_relative_error reads.
std::optional<std::vector<std::array<double, 4>>> rf_gate(const RfTermsView& v, const std::optional<BigRat>& rho_exact,
                                                          double rho, double alpha, double c) {
  auto scaled = rf_scaled_terms(v, kRfGate, rho_exact, rho, alpha);
  if (!scaled) return std::nullopt;
  std::vector<double> points;
  std::vector<double> reference;
  for (const auto& [at, value] : *scaled) {
    points.push_back(at);
    reference.push_back(value);
  }
  // One row per expansion term and one entry per point: the only term is C, which has the same
  // value at each N.
  const std::vector<std::vector<double>> rows{std::vector<double>(points.size(), c)};
  const std::size_t accepted = numeric_o_gate(reference, rows);
  if (accepted == 0) return std::nullopt;
  return expansion_term_values(points, reference, rows, accepted);
}

// C·ρⁿ·n^α with the fitted C and the derived ρ and α; none when one of the
// floats among them is a NaN or an infinity, which no exact term stands for.
std::optional<ExprId> rf_leading_term(ExprPool& pool, const RecurrenceAnalysis& a, ExprId n, double c) {
  // The caller must have a growth rate and a polynomial exponent set, since both are dereferenced
  // when no exact form exists. Exact values are preferred, so a rational ρ or α enters the
  // expression without passing through a double.
  const std::optional<ExprId> constant = float_to_rational_expr(pool, c);
  const std::optional<ExprId> base =
      a.growth_rate_exact ? rational_to_expr(pool, *a.growth_rate_exact) : float_to_rational_expr(pool, *a.growth_rate);
  if (!constant || !base) return std::nullopt;
  std::vector<ExprId> factors{*constant, pool.pow(*base, n)};
  if (a.polynomial_exponent_exact) {
    // A zero exponent adds no factor, so ρ = 2 with α = 0 gives C·2ⁿ rather than a product with
    // n⁰.
    if (*a.polynomial_exponent_exact != 0) {
      factors.push_back(pool.pow(n, rational_to_expr(pool, *a.polynomial_exponent_exact)));
    }
  } else if (*a.polynomial_exponent != 0) {
    const std::optional<ExprId> alpha = float_to_rational_expr(pool, *a.polynomial_exponent);
    if (!alpha) return std::nullopt;
    factors.push_back(pool.pow(n, *alpha));
  }
  return simplify(pool.mul(std::move(factors)), pool).value;
}

std::string rf_int_list(const std::vector<std::int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) s += ", ";
    s += std::to_string(v[i]);
  }
  return s + "]";
}

// Pairs each statement of the report with whether it was checked or merely assumed. It reads the
// verdict, the fit and the follows flag as they stand, so it has to be called after the last
// change to them.
std::vector<std::pair<std::string, AS>> rf_hypotheses(const RecurrenceAnalysis& a,
                                                      const std::optional<ConnectionFit>& fit,
                                                      std::optional<bool> follows, std::int64_t start) {
  std::vector<std::pair<std::string, AS>> h;
  const std::string js = std::to_string(a.order);
  h.emplace_back(
      "every coefficient of the recurrence is a polynomial in n with rational coefficients, so the characteristic "
      "polynomial is exact",
      AS::Checked);
  if (!a.singular_indices_complete) {
    h.emplace_back("the leading coefficient p_" + js +
                       "(n) was not proved free of integer zeros: its coefficients were too large to factor within "
                       "the search cap",
                   AS::Assumed);
  } else if (!a.singular_indices.empty()) {
    // The last entry is taken as the largest zero, so singular_indices must be in ascending order.
    h.emplace_back("the leading coefficient p_" + js + "(n) is non-zero for every integer n > " +
                       std::to_string(a.singular_indices.back()) +
                       "; its integer zeros were enumerated exactly and are " + rf_int_list(a.singular_indices),
                   AS::Checked);
  } else {
    h.emplace_back("the leading coefficient p_" + js + "(n) is non-zero for every integer n \u2265 " +
                       std::to_string(start) + "; its integer zeros were enumerated exactly and there are none",
                   AS::Checked);
  }
  h.emplace_back(
      "the multiplicity of every characteristic root is exact \u2014 it is read off the squarefree decomposition of "
      "\u03C7 over \u211A, not from clustering numeric roots",
      AS::Checked);
  h.emplace_back(
      "the roots of \u03C7 were located numerically, so the separation of their moduli \u2014 which is what decides "
      "whether Poincar\u00E9\u2013Perron applies \u2014 is judged against a relative tolerance of 1e-6 rather than "
      "proved",
      AS::Assumed);
  if (a.verdict.kind == RecurrenceVerdict::Kind::SingleDominantRoot) {
    h.emplace_back(
        "the growth rate \u03C1 and the polynomial exponent \u03B1 are derived from the recurrence by "
        "Poincar\u00E9\u2013Perron; neither of them was fitted",
        AS::Checked);
  } else {
    h.emplace_back(poincare_perron_reason(a.verdict), AS::Checked);
  }
  // follows has three states: false means that the scaled terms were seen to vanish, true that a
  // fit was obtained, and unset that the question stayed open. The unset case must not be
  // dereferenced, hence the order of these tests.
  if (follows && !*follows) {
    h.emplace_back(
        "the sequence's component along the dominant characteristic root is zero \u2014 it grows more slowly than "
        "the recurrence's generic solution, so \u03C1 is not its growth rate",
        AS::Checked);
  } else if (!follows) {
    h.emplace_back(
        "the sequence's component along the dominant characteristic root is non-zero; Poincar\u00E9's conclusion is "
        "only that u(n+1)/u(n) tends to *some* root, and this was not checked \u2014 no terms were supplied, or the "
        "verdict left no dominant root to check against",
        AS::Assumed);
  } else {
    h.emplace_back(
        "the sequence's component along the dominant characteristic root is non-zero: u(N)/(\u03C1^N\u00B7N^\u03B1) "
        "was computed from the exact terms and settles",
        AS::Checked);
  }
  if (fit && fit->converged) {
    h.emplace_back(
        "the connection constant was fitted numerically from the exact terms, not derived; extrapolating again from "
        "a smaller triple of indices moved it by " +
            three_digit_exponent_form(fit->relative_drift) + " relative, within the 1e-3 required",
        AS::Assumed);
  } else if (fit) {
    // This entry counts as checked although the fit failed, because it asserts no constant, only
    // the measured disagreement.
    h.emplace_back("no connection constant is claimed: the two extrapolations disagree by " +
                       three_digit_exponent_form(fit->relative_drift) + " relative, so the fit has not converged",
                   AS::Checked);
  } else {
    h.emplace_back("no numerically fitted connection constant is part of this result", AS::Checked);
  }
  return h;
}

}  // namespace

Result<std::optional<std::vector<BigRat>>, BudgetExceeded> run_recurrence_forward(
    const std::vector<std::vector<BigRat>>& polys, const std::vector<BigRat>& terms, std::int64_t start,
    std::int64_t limit) {
  // j is the order J, the number of earlier terms each step needs. polys must not be empty, or the
  // unsigned subtraction wraps.
  const std::size_t j = polys.size() - 1;
  if (terms.size() < j) return std::optional<std::vector<BigRat>>{};
  std::vector<BigRat> out = terms;
  // The coefficients scaled by one common denominator: integer polynomials
  // of the same recurrence, so that a window of integer terms is stepped in
  // integer arithmetic (one divisibility test instead of rational gcds).
  BigInt l = 1;
  for (const auto& p : polys) {
    for (const BigRat& c : p) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  }
  std::vector<std::vector<BigInt>> ints(polys.size());
  for (std::size_t i = 0; i < polys.size(); ++i) {
    // l is a multiple of each denominator, so the integer division is exact. For the polynomial
    // 1/3 + n/2, l is 6 if no other coefficient enlarges it, and the stored coefficients are 2 and
    // 3.
    for (const BigRat& c : polys[i]) ints[i].push_back(c.get_num() * (l / c.get_den()));
  }
  auto eval_int = [](const std::vector<BigInt>& p, const BigInt& x) {
    BigInt acc = 0;
    // Horner's scheme from the highest power down; coefficients are stored in ascending order. For
    // {2, 3} at x = 5 the accumulator goes 0, 3, 17. An empty polynomial evaluates to 0.
    for (auto it = p.rbegin(); it != p.rend(); ++it) acc = acc * x + *it;
    return acc;
  };
  BigInt sum;
  BigInt value;
  // Index arithmetic stays within range: the caller bounds start and limit.
  while (start + static_cast<std::int64_t>(out.size()) <= limit) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
    // The unknown is u(n + J), so n lies J below the next index. With start = 0, J = 2 and two
    // terms held, n is 0 and the step yields u(2).
    const std::int64_t n = start + static_cast<std::int64_t>(out.size()) - static_cast<std::int64_t>(j);
    const BigInt nz(static_cast<long>(n));
    const BigInt lead = eval_int(ints[j], nz);
    // The recurrence does not determine the next term when its leading coefficient is 0. The
    // shorter result is returned as a success, and the caller recognises it by its length.
    if (lead == 0) break;
    const std::size_t first = out.size() - j;
    bool integral = true;
    // The last J terms alone enter this step, so the run returns to integer arithmetic once a
    // fraction has left the window.
    for (std::size_t i = 0; i < j && integral; ++i) integral = out[first + i].get_den() == 1;
    BigRat next;
    if (integral) {
      sum = 0;
      for (std::size_t i = 0; i < j; ++i) {
        const BigInt& u = out[first + i].get_num();
        if (u == 0) continue;
        value = eval_int(ints[i], nz);
        sum += value * u;
      }
      sum = -sum;
      // mpz_divexact is valid only for an exact division, so divisibility is tested first. A sum
      // of 6 over a lead of 4 takes the other branch and becomes 3/2.
      if (mpz_divisible_p(sum.get_mpz_t(), lead.get_mpz_t()) != 0) {
        mpz_divexact(sum.get_mpz_t(), sum.get_mpz_t(), lead.get_mpz_t());
        next = BigRat(sum);
      } else {
        next = BigRat(sum, lead);
        // GMP expects rationals in lowest terms with a positive denominator. Canonicalizing also
        // matters to the window test above, which recognises an integer by its denominator being
        // 1.
        next.canonicalize();
      }
    } else {
      BigRat rsum = 0;
      for (std::size_t i = 0; i < j; ++i) {
        const BigRat& u = out[first + i];
        if (u == 0) continue;
        rsum += BigRat(eval_int(ints[i], nz)) * u;
      }
      next = -rsum / BigRat(lead);
      next.canonicalize();
    }
    // Numerator and denominator are each held to the cap. The oversized term is dropped, so the
    // result ends with the last term that fits.
    if (mpz_sizeinbase(next.get_num_mpz_t(), 2) > kRfMaxBits || mpz_sizeinbase(next.get_den_mpz_t(), 2) > kRfMaxBits) {
      break;
    }
    out.push_back(std::move(next));
  }
  return std::optional<std::vector<BigRat>>{std::move(out)};
}

std::optional<std::int64_t> eventually_zero_index(const std::vector<BigRat>& computed, std::int64_t start,
                                                  std::uint64_t order) {
  if (computed.size() < order + 1) return std::nullopt;
  for (std::size_t i = computed.size() - order - 1; i < computed.size(); ++i) {
    if (computed[i] != 0) return std::nullopt;
  }
  // Walks back over the whole run of zeros, which may be longer than J + 1. For start = 0, J = 2
  // and terms 5, 3, 0, 0, 0 it stops at 2 and returns index 2; if each term is zero it returns
  // start.
  std::size_t last = computed.size();
  while (last > 0 && computed[last - 1] == 0) --last;
  return start + static_cast<std::int64_t>(last);
}

std::optional<double> extrapolate_three_point(const std::array<std::pair<double, double>, 3>& points) {
  double m[3][4];
  for (int i = 0; i < 3; ++i) {
    const double inv = 1.0 / points[static_cast<std::size_t>(i)].first;
    m[i][0] = 1.0;
    m[i][1] = inv;
    m[i][2] = inv * inv;
    m[i][3] = points[static_cast<std::size_t>(i)].second;
  }
  for (int c = 0; c < 3; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 3; ++r) {
      // Ties go to the later row. The first column is all ones, so the first pivot is the last
      // point, which affects rounding but not the exact solution.
      if (std::fabs(m[r][c]) >= std::fabs(m[pivot][c])) pivot = r;
    }
    if (std::fabs(m[pivot][c]) < 1e-300) return std::nullopt;
    if (pivot != c) {
      for (int k = 0; k < 4; ++k) std::swap(m[pivot][k], m[c][k]);
    }
    // The pivot is copied because the loop overwrites m[c][c] with 1 while later entries still
    // need the old value; f below is copied for the same reason.
    const double p = m[c][c];
    for (int k = 0; k < 4; ++k) m[c][k] /= p;
    // Clearing the rows above the pivot as well as those below makes back substitution
    // unnecessary: at the end the last column holds C, a and b.
    for (int r = 0; r < 3; ++r) {
      if (r == c) continue;
      const double f = m[r][c];
      for (int k = 0; k < 4; ++k) m[r][k] -= f * m[c][k];
    }
  }
  if (!std::isfinite(m[0][3])) return std::nullopt;
  return m[0][3];
}

// Copies the record into the common report form without recomputing anything. The term list stays
// empty when no leading term was emitted, while the hypotheses and the log still explain the
// outcome.
AsymptoticReport RecurrenceAsymptotics::report() const {
  AsymptoticReport r;
  r.method = "poincare-perron";
  if (leading_term) r.terms.push_back(*leading_term);
  r.rigor = AsymptoticReport::Rigor::NumericallyConsistent;
  r.hypotheses = hypotheses;
  r.verification = checks;
  r.derivation = analysis.log;
  r.variable = variable;
  return r;
}

std::optional<double> RecurrenceAsymptotics::max_relative_error() const {
  if (checks.empty()) return std::nullopt;
  // NaN marks that no usable row has been seen, so the first number replaces it. Errors 0.02, NaN
  // and 0.005 give 0.02; if each row is NaN, the result holds a NaN rather than being none.
  double best = std::numeric_limits<double>::quiet_NaN();
  for (const auto& row : checks) {
    if (std::isnan(row[3])) continue;
    if (std::isnan(best) || row[3] > best) best = row[3];
  }
  return best;
}

Result<RecurrenceAsymptotics, RecurrenceAsymptoticsError> asymptotics_from_recurrence(
    const std::vector<ExprId>& coeffs, ExprId n, const std::vector<BigRat>& terms, std::int64_t start, ExprPool& pool) {
  Result<RecurrenceAnalysis, AsymptoticError> analysed = analyse_recurrence(coeffs, n, start, pool);
  if (!analysed.ok()) {
    // The root finder gives up when the budget stops it: report the stop.
    if (std::optional<BudgetExceeded> stop = budget_stop_reached()) return err(RecurrenceAsymptoticsError{*stop});
    return err(RecurrenceAsymptoticsError{analysed.error()});
  }
  RecurrenceAsymptotics out;
  out.analysis = std::move(analysed.value());
  out.variable = n;
  // A reference, not a copy: verdict changes and log lines made through it below end up in the
  // returned record.
  RecurrenceAnalysis& a = out.analysis;
  if (a.verdict.kind != RecurrenceVerdict::Kind::SingleDominantRoot) {
    out.hypotheses = rf_hypotheses(a, std::nullopt, std::nullopt, start);
    return out;
  }
  // Offsets count from 0 when the start is negative, so each sampled N is positive and both ln N
  // and 1/N are defined.
  const std::int64_t base = std::max<std::int64_t>(start, 0);
  const std::int64_t j = static_cast<std::int64_t>(a.order);
  std::optional<std::vector<BigRat>> computed;
  if (start < kRfLowestStart) {
    a.log.push_back("no connection constant: the recurrence is not run forward from n = " + std::to_string(start) +
                    ", more than " + std::to_string(-kRfLowestStart) + " indices below 0");
  } else if (start <= kRfLargestStart) {
    const std::int64_t limit = base + kRfSpan;
    Result<std::optional<std::vector<BigRat>>, BudgetExceeded> run =
        run_recurrence_forward(a.polys, terms, start, limit);
    if (!run.ok()) return err(RecurrenceAsymptoticsError{run.error()});
    computed = std::move(run.value());
    if (computed) {
      // Tested before the length check and the fit, because a sequence ending in zeros has no
      // logarithms to fit. It also settles the verdict when the run stopped early.
      if (std::optional<std::int64_t> from = eventually_zero_index(*computed, start, a.order)) {
        a.verdict = RecurrenceVerdict{};
        a.verdict.kind = RecurrenceVerdict::Kind::EventuallyZero;
        a.verdict.from = *from;
        // ρ and α describe the recurrence's dominant solution, not a sequence that ends in zeros,
        // so the four growth fields are cleared together with the change of verdict.
        a.growth_rate.reset();
        a.polynomial_exponent.reset();
        a.growth_rate_exact.reset();
        a.polynomial_exponent_exact.reset();
        a.log.push_back(poincare_perron_reason(a.verdict));
        out.hypotheses = rf_hypotheses(a, std::nullopt, std::nullopt, start);
        return out;
      }
    }
    if (!computed) {
      a.log.push_back("no connection constant: " + std::to_string(terms.size()) + " initial terms were supplied and " +
                      std::to_string(j) + " are needed to run the recurrence forward");
    } else if (start + static_cast<std::int64_t>(computed->size()) <= limit) {
      a.log.push_back("no connection constant: the recurrence could only be run forward to n = " +
                      std::to_string(start + static_cast<std::int64_t>(computed->size()) - 1) +
                      ", short of the n = " + std::to_string(limit) +
                      " the fit needs \u2014 the leading coefficient vanishes at an integer in range, or the terms "
                      "outgrew the size cap");
    } else {
      const RfTermsView view{*computed, start, base};
      // The dereferences rely on the single-dominant-root verdict that was required above; the
      // analysis must set both values with that verdict.
      out.fit = rf_fit(view, a.growth_rate_exact, *a.growth_rate, *a.polynomial_exponent, a.log);
      if (!out.fit && rf_scaled_terms_vanish(view, a.growth_rate_exact, *a.growth_rate, *a.polynomial_exponent)) {
        a.log.push_back(
            "the sequence does not follow the dominant characteristic root: u(N)/(\u03C1^N\u00B7N^\u03B1) does not "
            "settle, so its dominant component is zero and no connection constant is claimed");
        out.follows_dominant_root = false;
      } else if (!out.fit) {
        // Neither settled nor falling: whether the sequence follows the
        // dominant root is left open, not claimed either way.
        a.log.push_back(
            "no connection constant: u(N)/(\u03C1^N\u00B7N^\u03B1) at N = " + std::to_string(base + kRfFit[0]) + ", " +
            std::to_string(base + kRfFit[1]) + " and " + std::to_string(base + kRfFit[2]) +
            " neither settles within the fit's spread nor falls towards 0");
      } else {
        // Obtaining a fit is enough to set this, converged or not: both triples stayed within the
        // spread limit with a constant sign. Convergence decides separately whether C is used.
        out.follows_dominant_root = true;
        if (out.fit->converged) {
          auto rows = rf_gate(view, a.growth_rate_exact, *a.growth_rate, *a.polynomial_exponent, out.fit->constant);
          std::optional<ExprId> term;
          if (rows) term = rf_leading_term(pool, a, n, out.fit->constant);
          if (term) {
            // The rows are moved and the leading term set together, so a record has check rows
            // only when it also carries a leading term.
            out.checks = std::move(*rows);
            out.leading_term = *term;
            a.log.push_back(
                "u(n) ~ C\u00B7\u03C1\u207F\u00B7n^\u03B1 with the derived \u03C1, \u03B1 and the fitted C = " +
                shortest_decimal(out.fit->constant));
          } else if (rows) {
            a.log.emplace_back(
                "the fitted constant or the growth law is not a finite number, so no leading term is "
                "emitted");
          } else {
            a.log.emplace_back("the fitted constant did not survive the numeric gate, so no leading term is emitted");
          }
        }
      }
    }
  } else {
    a.log.emplace_back("no connection constant: the start index leaves no room for the indices of the fit");
  }
  // Reached by each path that kept the single dominant root, including those with no fit, where
  // the empty fit and the flag select the matching statements.
  out.hypotheses = rf_hypotheses(a, out.fit, out.follows_dominant_root, start);
  return out;
}

}  // namespace veltrane
