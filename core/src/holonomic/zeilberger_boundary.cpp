// The verdict of a Zeilberger certificate for a sum over a range.
//
// Σ_i a_i(n)·S(n+i) equals G(n, k_hi+1) − G(n, k_lo) plus, for every
// shift i, the summands F(n+i, k) by which the range k_lo(n)..k_hi(n)
// differs from k_lo(n+i)..k_hi(n+i). The analysis parses the limits,
// records from which n the range stops running backwards, refuses ranges
// inside which G or F has a pole, collects the boundary values and the
// corrections as closed forms and lets boundary_canonical_form decide. Every
// obstacle ends it with an Unknown verdict and a sentence saying why.
#include <string>
#include <utility>

#include "base/panic.hpp"
#include "holonomic/boundary.hpp"
#include "kernel/display.hpp"

namespace veltrane {
namespace {

// The order times the sum of two magnitudes of at most 2^63 each stays below 2^128, so the count
// of corrections cannot wrap before it is compared with the limit.
__extension__ typedef unsigned __int128 ZbCount;

// Digits are peeled off from the least significant end and inserted at the front. Zero is answered
// first because the loop would leave the string empty.
std::string zb_count_text(ZbCount c) {
  if (c == 0) return "0";
  std::string s;
  while (c > 0) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(c % 10)));
    c /= 10;
  }
  return s;
}

// Adding 1 before negating keeps the smallest int64 in range: for -2^63 it negates -(2^63 - 1),
// which fits, and the last 1 is added in the unsigned type.
ZbCount zb_abs(std::int64_t v) { return v < 0 ? static_cast<ZbCount>(-(v + 1)) + 1 : static_cast<ZbCount>(v); }

// Without the second argument the result carries no starting n, which is what the refusals made
// before the backwards test has been settled need.
BoundaryAnalysis zb_unknown(std::string reason, std::optional<std::int64_t> valid_from = std::nullopt) {
  BoundaryAnalysis a;
  a.valid_from = valid_from;
  a.verdict = BoundaryUnknown{std::move(reason)};
  return a;
}

// A range with k_hi = k_lo - 1 is merely empty and does not count as backwards, so this text is
// used only from a width of -2 downwards.
constexpr const char* kZbBackwards =
    "the declared summation range runs backwards there (k_hi < k_lo - 1), where a sum over it is 0 under the "
    "empty-sum reading and a signed sum under the reversed-sum reading, so no recurrence for it is claimed";

constexpr const char* kZbTooLarge = "the summation limits are too large to compare";

}  // namespace

std::pair<ExprId, ExprId> zeilberger_zero_pair(ExprId n, ExprPool& pool) { return {pool.integer(0), n}; }

// Gives slope and constant of a limit, so 2n + 3 becomes {2, 3}, or else the reason for refusing
// it, worded so that the caller can put the name of the limit in front. A limit such as n + 1/2 is
// refused because its constant has a denominator other than 1.
std::variant<IntegerAffine, std::string> parse_summation_limit(ExprId limit, ExprId n, ExprId k, ExprPool& pool) {
  const std::string x = display_plain_excerpt(pool, limit);
  std::optional<AffineForm> f = parse_affine_form(limit, n, k, pool);
  if (!f) return "`" + x + "` is not an integer-affine function of n";
  if (f->b != 0) return "`" + x + "` depends on the summation index k";
  if (f->c.get_den() != 1) return "`" + x + "` has a non-integer constant part";
  // The fit is tested before get_si, which would silently drop the high bits of a larger integer.
  if (!f->c.get_num().fits_slong_p()) return std::string("the constant part is too large");
  return IntegerAffine{f->a, f->c.get_num().get_si()};
}

// Works from cheap refusals to costly ones: inputs and limits first, then poles inside the range,
// then the boundary value itself, and last a check on the exact sums. Later steps rely on earlier
// ones, since the endpoint sums mean something only once no interior pole is left and the shift
// products fit only once the corrections are bounded.
BoundaryAnalysis zeilberger_boundary(const ZeilbergerRelation& relation, ExprId term, ExprId n, ExprId k,
                                     const std::optional<std::pair<ExprId, ExprId>>& range, ExprPool& pool) {
  if (!range) {
    return zb_unknown(
        "the summation limits were not supplied, so there is no range over which to evaluate the boundary; pass "
        "(k_lo, k_hi) \u2014 the usual choice is k = 0..n");
  }
  Result<HolonomicTerm, HolonomicError> parsed = parse_holonomic_term(term, n, k, pool);
  if (!parsed.ok()) return zb_unknown("the summand did not re-parse as a proper hypergeometric term");
  const HolonomicTerm f = std::move(parsed).value();
  std::optional<QFieldFrac> r = expr_to_qfield_frac(relation.certificate, n, k, pool);
  if (!r) return zb_unknown("the certificate did not re-parse as an element of Q(n)(k)");
  std::variant<IntegerAffine, std::string> lo_v = parse_summation_limit(range->first, n, k, pool);
  if (const auto* t = std::get_if<std::string>(&lo_v)) return zb_unknown("lower limit k_lo: " + *t);
  std::variant<IntegerAffine, std::string> hi_v = parse_summation_limit(range->second, n, k, pool);
  if (const auto* t = std::get_if<std::string>(&hi_v)) return zb_unknown("upper limit k_hi: " + *t);
  const IntegerAffine lo = std::get<IntegerAffine>(lo_v);
  const IntegerAffine hi = std::get<IntegerAffine>(hi_v);
  const std::uint64_t order = relation.order;
  // The largest shift, i = order, moves each end by order·|slope| points. Bounding that here also
  // bounds the products of shift and slope formed in the loop below.
  const ZbCount corrections = static_cast<ZbCount>(order) * (zb_abs(lo.slope) + zb_abs(hi.slope));
  if (corrections > kBoundaryMaxCorrections) {
    return zb_unknown("the summation limits move with n fast enough to need " + zb_count_text(corrections) +
                      " correction terms, past the supported limit of " + std::to_string(kBoundaryMaxCorrections));
  }
  // The range has k_hi - k_lo = s·n + d, and it does not run backwards exactly when that is at
  // least -1.
  std::int64_t s = 0, d = 0;
  if (__builtin_sub_overflow(hi.slope, lo.slope, &s) || __builtin_sub_overflow(hi.constant, lo.constant, &d)) {
    return zb_unknown(kZbTooLarge);
  }
  std::optional<std::int64_t> valid_from;
  // With a negative s the width falls below -1 for large n, so no starting n could be given.
  if (s < 0) return zb_unknown(std::string("the range is empty for every sufficiently large n: ") + kZbBackwards);
  // A constant width of -1 passes: both telescoped endpoints then coincide and the sum is empty,
  // which is consistent.
  if (s == 0 && d <= -2) return zb_unknown(std::string("the range is empty at every n: ") + kZbBackwards);
  if (s > 0) {
    // ⌈(−1 − D)/S⌉; −1 − D never overflows.
    const std::int64_t x = -1 - d;
    // Integer division truncates towards zero, which is already the ceiling for a negative x, so
    // only a positive x with a remainder is raised. For k = 0..2n-6, x is 5 and s is 2, giving q =
    // 2, raised to 3: at n = 3 the range is 0..0, at n = 2 it would be 0..-2. For k = 0..n the
    // result is -1.
    std::int64_t q = x / s;
    if (x % s != 0 && x > 0) ++q;
    valid_from = q;
  }
  // The correction loop indexes coeffs from 0 to order inclusive.
  if (relation.coeffs.size() < order + 1) panic("zeilberger_boundary: fewer coefficients than the order needs");

  // From here on every result lists the n at which the certificate is
  // undefined.
  const std::vector<std::int64_t> n_poles = certificate_undefined_n(*r);
  // Each such n is stored as the equation n = v, and zeilberger_side_conditions relies on that
  // shape to tell it from a point k of the range.
  const auto with_n_poles = [&](BoundaryAnalysis a) {
    for (std::int64_t v : n_poles) a.certificate_poles.push_back(pool.pred_eq(n, pool.integer_i64(v)));
    return a;
  };
  const auto unknown = [&](std::string reason) { return with_n_poles(zb_unknown(std::move(reason), valid_from)); };

  const QFieldFrac g_rational = qfield_frac_mul(*r, f.rational);
  InteriorPoles poles = find_interior_poles(f, *r, g_rational, lo, hi, n, k, pool);
  if (!poles.points.empty()) {
    std::string points;
    // The reason stays empty until the loop has gathered the points that the final sentence names.
    BoundaryAnalysis a = zb_unknown("", valid_from);
    for (const RationalAffine& p : poles.points) {
      if (!points.empty()) points += ", ";
      points += display_rational_affine(p);
      a.certificate_poles.push_back(affine_point_to_expr(p, n, pool));
    }
    a.verdict = BoundaryUnknown{
        "the telescoped G(n,k) = R(n,k)*F(n,k) was not shown to be finite at the interior "
        "point(s) k = " +
        points +
        ", which are integers inside the declared range for infinitely many n; the "
        "telescoping breaks there and not at an endpoint"};
    return with_n_poles(std::move(a));
  }
  // Asked only after the points found, so that a concrete pole is reported in preference to an
  // undecided search.
  if (poles.undecided) return unknown(*poles.undecided);
  // F needs its own test besides G, because the sum S(n) is made of values of F.
  if (std::optional<IntegerAffine> p = find_undefined_summand_point(f, lo, hi)) {
    BoundaryAnalysis a = zb_unknown(
        "the summand is undefined at k = " + display_integer_affine(*p) +
            ", which lies inside the summation range k = " + display_integer_affine(lo) + ".." +
            display_integer_affine(hi) +
            ": that term of S(n) is a division by zero, so the sum has no value and no recurrence for it follows from "
            "the certificate",
        valid_from);
    a.certificate_poles.push_back(affine_point_to_expr(
        {BigRat(BigInt(static_cast<long>(p->slope))), BigRat(BigInt(static_cast<long>(p->constant)))}, n, pool));
    return with_n_poles(std::move(a));
  }

  // Collects the summands of the whole boundary difference, each with its weight in ℚ(n); any
  // endpoint that cannot be evaluated ends the analysis.
  std::vector<BoundaryTerm> terms;
  std::int64_t hi_next = 0;
  // Telescoping over k_lo..k_hi leaves G one step past the upper limit, hence the constant plus 1.
  if (__builtin_add_overflow(hi.constant, 1, &hi_next)) return unknown(kZbTooLarge);
  if (std::optional<std::string> t =
          absorb_endpoint_value(terms, boundary_endpoint_value(*r, f, 0, hi.slope, hi_next), qfield_elem_one())) {
    return unknown("G(n, k_hi+1) could not be evaluated: " + *t);
  }
  if (std::optional<std::string> t = absorb_endpoint_value(
          terms, boundary_endpoint_value(*r, f, 0, lo.slope, lo.constant), qfield_elem_from_int(-1))) {
    return unknown("G(n, k_lo) could not be evaluated: " + *t);
  }
  // Passing 1 in place of R makes the endpoint evaluation return F itself, which is what the
  // corrections are made of.
  const QFieldFrac one = qfield_frac_one();
  std::vector<QFieldElem> a_values;
  for (std::uint64_t i = 0; i <= order; ++i) {
    std::optional<QFieldFrac> ai_frac = expr_to_qfield_frac(relation.coeffs[i], n, k, pool);
    std::optional<QFieldElem> ai;
    // A coefficient must be free of k: the numerator has degree at most 0 in k, which lets the
    // zero polynomial through, and the denominator is a constant in k.
    if (ai_frac && ai_frac->num.degree() <= 0 && ai_frac->den.degree() == 0) {
      ai = qfield_elem_div(qfield_poly_coeff(ai_frac->num, 0), ai_frac->den.coeffs[0]);
    }
    if (!ai) return unknown("recurrence coefficient a_" + std::to_string(i) + "(n) is not an element of Q(n)");
    // Stored before zero coefficients are skipped, so that a_values[i] still belongs to shift i in
    // the later check.
    a_values.push_back(*ai);
    if (ai->is_zero()) continue;
    const QFieldElem minus_ai = qfield_elem_neg(*ai);
    const auto shift = static_cast<std::int64_t>(i);
    // |i·a| ≤ 256 here, so the products and the constants fit.
    const std::int64_t m_hi = shift * hi.slope;
    const std::int64_t e_from = m_hi > 0 ? 1 : m_hi + 1;
    const std::int64_t e_to = m_hi > 0 ? m_hi : 0;
    for (std::int64_t e = e_from; e <= e_to; ++e) {
      std::int64_t c = 0;
      if (__builtin_add_overflow(hi.constant, e, &c)) return unknown(kZbTooLarge);
      if (std::optional<std::string> t = absorb_endpoint_value(
              terms, boundary_endpoint_value(one, f, shift, hi.slope, c), m_hi > 0 ? *ai : minus_ai)) {
        return unknown("the upper range-shift correction failed: " + *t);
      }
    }
    // The lower end mirrors this: moving down adds k_lo+m_lo..k_lo-1, moving up takes off
    // k_lo..k_lo+m_lo-1. For k_lo = n and i = 2, the points n and n+1 are subtracted.
    const std::int64_t m_lo = shift * lo.slope;
    const std::int64_t l_from = m_lo < 0 ? m_lo : 0;
    const std::int64_t l_to = m_lo < 0 ? -1 : m_lo - 1;
    for (std::int64_t e = l_from; e <= l_to; ++e) {
      std::int64_t c = 0;
      if (__builtin_add_overflow(lo.constant, e, &c)) return unknown(kZbTooLarge);
      if (std::optional<std::string> t = absorb_endpoint_value(
              terms, boundary_endpoint_value(one, f, shift, lo.slope, c), m_lo < 0 ? *ai : minus_ai)) {
        return unknown("the lower range-shift correction failed: " + *t);
      }
    }
  }
  BoundaryAnalysis a;
  a.valid_from = valid_from;
  // The canonical form is decided from n = 1 at the earliest, even where valid_from is zero,
  // negative or absent.
  const std::int64_t first = valid_from ? std::max<std::int64_t>(*valid_from, 1) : 1;
  a.verdict = boundary_canonical_form(terms, n, first, pool);
  // The verdict holds where the telescoping does: from the first n at which
  // the relation is checked on the exact sums, not merely where the range
  // stops running backwards.
  const bool nonzero = std::holds_alternative<BoundaryNonzero>(a.verdict);
  // Ranges of constant width have no valid_from and skip this check, as do undecided verdicts.
  if (valid_from && (nonzero || std::holds_alternative<BoundaryVanishes>(a.verdict))) {
    // The collected terms are the right-hand side b(n); a null pointer goes in when the difference
    // vanishes and the right-hand side is 0.
    const RecurrenceStart st =
        check_recurrence_start(f, a_values, lo, hi, *valid_from, n_poles, nonzero ? &terms : nullptr);
    if (!st.valid_from) {
      return unknown(
          "the boundary difference was decided, but where the relation starts to hold for the sum was not "
          "found: " +
          *st.failure);
    }
    // moved_start is set only when the start really moved, and its presence selects the wording in
    // zeilberger_side_conditions.
    if (*st.valid_from != *valid_from) {
      a.valid_from = st.valid_from;
      a.moved_start = BoundaryAnalysis::MovedStart{st.checked_to, st.below};
    }
  }
  return with_n_poles(std::move(a));
}

std::string boundary_verdict_text(const BoundaryVerdict& verdict, const std::string& range) {
  if (std::holds_alternative<BoundaryVanishes>(verdict)) {
    return "the boundary difference for " + range +
           " was proved to vanish in exact arithmetic, so the homogeneous recurrence sum_i a_i(n)*S(n+i) = 0 holds "
           "for the sum; it is a statement about the integers n at which the summand, the certificate and the sum "
           "are all defined";
  }
  if (const auto* nz = std::get_if<BoundaryNonzero>(&verdict)) {
    return "the boundary difference for " + range +
           " does not vanish, so the recurrence for the sum is the inhomogeneous sum_i a_i(n)*S(n+i) = b(n) with "
           "b(n) returned explicitly (b(" +
           std::to_string(nz->witness) +
           ") != 0 in exact arithmetic); the HOMOGENEOUS recurrence is FALSE for this sum";
  }
  // Both other alternatives have returned by now, so std::get cannot throw here; a new alternative
  // in the variant would need its own branch above.
  return "the boundary difference for " + range + " could not be decided (" +
         std::get<BoundaryUnknown>(verdict).reason +
         "); the certificate proves the telescoping identity in k and NOTHING follows about sum_k F(n,k) until this "
         "is discharged independently";
}

// The verdict sentence always comes first, followed by those that apply: the starting n, the
// interior points, and the n where the certificate is undefined.
std::vector<std::string> zeilberger_side_conditions(const BoundaryAnalysis& analysis, const std::string& range,
                                                    const ExprPool& pool) {
  std::vector<std::string> out{boundary_verdict_text(analysis.verdict, range)};
  // With a moved start, the n just below it is cited as the failing one, with its cause; otherwise
  // the bound comes from the range running backwards.
  if (analysis.valid_from && analysis.moved_start) {
    const std::int64_t v = *analysis.valid_from;
    const char* below = analysis.moved_start->below == RecurrenceStart::Below::Unequal ? "its two sides differ"
                        : analysis.moved_start->below == RecurrenceStart::Below::Undefined
                            ? "a term of the sums, the certificate or b(n) is undefined"
                            : "the certificate is undefined";
    out.push_back("this verdict is claimed for integers n >= " + std::to_string(v) +
                  " only: evaluated on the exact sums over " + range + ", the relation above holds at n = " +
                  std::to_string(v) + ".." + std::to_string(analysis.moved_start->checked_to) +
                  " but not at n = " + std::to_string(v - 1) + ", where " + below);
  } else if (analysis.valid_from) {
    out.push_back("this verdict is claimed for integers n >= " + std::to_string(*analysis.valid_from) +
                  " only: the range " + range +
                  " runs backwards below that, where a sum over it is 0 under one reading and a signed sum under the "
                  "other, and the relation above is FALSE");
  }
  // The points k of the range, then the n at which the certificate is
  // undefined (n = v).
  std::string points;
  std::string at_n;
  for (ExprId p : analysis.certificate_poles) {
    // An equation n = v goes to the list of n and shows only its right side v; any other
    // expression is a point k and is shown whole.
    const auto* eq = std::get_if<node::Predicate>(&pool.get(p));
    std::string& list = eq != nullptr ? at_n : points;
    if (!list.empty()) list += ", ";
    list += display_plain_excerpt(pool, eq != nullptr ? eq->args[1] : p);
  }
  if (!points.empty()) {
    out.push_back("the telescoped G(n,k) = R(n,k)*F(n,k) was not shown to be finite at the interior point(s) k = " +
                  points + " of " + range + ", so the telescoping breaks inside the range and not at an endpoint");
  }
  if (!at_n.empty()) {
    out.push_back("the certificate R(n,k) is undefined at n = " + at_n +
                  ", where a denominator of its coefficients vanishes, so the telescoping identity says nothing about "
                  "the sum at those n");
  }
  return out;
}

}  // namespace veltrane
