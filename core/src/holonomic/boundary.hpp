#pragma once
// What a Zeilberger certificate says about a sum over a range.
//
// Summing Σ_i a_i(n)·F(n+i, k) = G(n, k+1) − G(n, k), G = R·F, over
// k = k_lo..k_hi gives Σ_i a_i(n)·S(n+i) = b(n), the boundary difference:
// G at k_hi + 1 minus G at k_lo plus the terms of F(n+i, ·) that the range
// at n does not cover. This header holds the exact tools of that analysis
//
//   boundary_endpoint_value   R·F(n + s, k) at k = d·n + e as a closed form
//   boundary_canonical_form   whether a sum of such closed forms vanishes
//   find_interior_poles       points inside the range where G or F is infinite
//   zeilberger_boundary       the verdict for a range, with its side conditions
//   verify_wz_pair            the check of a Wilf–Zeilberger pair
//
// None of them raises: every obstacle is an Unknown verdict with a reason.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "holonomic/holonomic_term.hpp"
#include "holonomic/qfield.hpp"
#include "holonomic/zeilberger.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// --- closed-form boundary terms ---------------------------------------------------------

// Γ(a·n + c)^e.
struct BoundaryGamma {
  std::int64_t a = 0;
  BigRat c;
  std::int32_t e = 1;

  bool operator==(const BoundaryGamma&) const = default;
};

// coeff(n) · base^n · Π Γ(a_j·n + c_j)^(e_j).
struct BoundaryTerm {
  QFieldElem coeff;
  BigRat base = 1;
  std::vector<BoundaryGamma> gammas;

  bool operator==(const BoundaryTerm&) const = default;
};

struct EndpointZero {
  bool operator==(const EndpointZero&) const = default;
};
struct EndpointPole {
  std::uint64_t order = 0;
  bool operator==(const EndpointPole&) const = default;
};
struct EndpointFailed {
  std::string text;
  bool operator==(const EndpointFailed&) const = default;
};
using EndpointValue = std::variant<EndpointZero, BoundaryTerm, EndpointPole, EndpointFailed>;

struct BoundaryVanishes {
  bool operator==(const BoundaryVanishes&) const = default;
};
struct BoundaryNonzero {
  std::int64_t witness = 0;
  ExprId rhs = 0;
  bool operator==(const BoundaryNonzero&) const = default;
};
struct BoundaryUnknown {
  std::string reason;
  bool operator==(const BoundaryUnknown&) const = default;
};
using BoundaryVerdict = std::variant<BoundaryVanishes, BoundaryNonzero, BoundaryUnknown>;

// "vanishes", "nonzero" or "unknown".
const char* boundary_verdict_word(const BoundaryVerdict& v);

inline constexpr std::int64_t kBoundaryMaxGammaExponent = 64;
inline constexpr std::uint64_t kBoundaryMaxPoleIndex = 4096;
inline constexpr std::int64_t kBoundaryMaxPower = 4096;
inline constexpr std::int64_t kBoundaryMaxShift = 512;
inline constexpr std::int64_t kBoundarySamples = 16;
inline constexpr std::int64_t kBoundaryMaxFactorial = 4096;
inline constexpr std::uint64_t kBoundaryMaxCorrections = 256;

// The leading term of R(n, k)·F(n + s, k) at k = d·n + e.
EndpointValue boundary_endpoint_value(const QFieldFrac& multiplier, const HolonomicTerm& term, std::int64_t shift,
                                      std::int64_t slope, std::int64_t constant);
// Appends factor × value to terms; the failure text otherwise.
std::optional<std::string> absorb_endpoint_value(std::vector<BoundaryTerm>& terms, EndpointValue value,
                                                 const QFieldElem& factor);
// Whether the sum of the terms vanishes identically, is non-zero at one of
// 16 integers from first_sample on (b(n) built in the pool), or neither.
BoundaryVerdict boundary_canonical_form(const std::vector<BoundaryTerm>& terms, ExprId n, std::int64_t first_sample,
                                        ExprPool& pool);
// (m, p/(k − x)^m) for the largest m.
std::pair<std::uint64_t, QFieldPoly> divide_out_root(QFieldPoly p, const QFieldElem& x);
// p(x) by Horner's rule; 0 for the zero polynomial.
QFieldElem qfield_poly_eval(const QFieldPoly& p, const QFieldElem& x);
// base^e for |e| ≤ 4096; nothing past that or for 0 to a negative power.
std::optional<BigRat> rational_pow_bounded(const BigRat& base, std::int64_t e);

// --- points of the range ------------------------------------------------------------------

// slope·n + constant.
struct IntegerAffine {
  std::int64_t slope = 0;
  std::int64_t constant = 0;
  bool operator==(const IntegerAffine&) const = default;
};
// s·n + c.
struct RationalAffine {
  BigRat slope;
  BigRat constant;
  bool operator==(const RationalAffine&) const = default;
};

// The points where a denominator of F or of G vanishes inside the range,
// from the factors of the denominators over ℤ[n, k]. A factor whose zero
// set is not an affine line k = s·n + c (degree 2 or more in k, or degree 1
// with a non-affine root) cannot be located: `undecided` holds its text.
struct InteriorPoles {
  std::vector<RationalAffine> points;
  std::optional<std::string> undecided;
};
InteriorPoles find_interior_poles(const HolonomicTerm& term, const QFieldFrac& certificate,
                                  const QFieldFrac& telescoped, const IntegerAffine& k_lo, const IntegerAffine& k_hi,
                                  ExprId n, ExprId k, ExprPool& pool);
// The first point near the ends of the range, or along a slope inside it,
// where F is a pole.
std::optional<IntegerAffine> find_undefined_summand_point(const HolonomicTerm& term, const IntegerAffine& k_lo,
                                                          const IntegerAffine& k_hi);
// Every coefficient of p at n (lowest degree first, untrimmed); nothing for
// zero, a vanishing coefficient denominator, or all coefficients 0.
std::optional<std::vector<BigRat>> qfield_poly_at_integer_n(const QFieldPoly& p, std::uint64_t n);
BigRat rational_poly_eval(const std::vector<BigRat>& coeffs, const BigRat& x);
QFieldElem qfield_elem_affine(const RationalAffine& point);
ExprId affine_point_to_expr(const RationalAffine& point, ExprId n, ExprPool& pool);
std::string display_integer_affine(const IntegerAffine& point);
std::string display_rational_affine(const RationalAffine& point);

// --- where the recurrence starts to hold -------------------------------------------------

// An exact value at integer points. A gamma factor whose argument x has the
// fractional part φ ≠ 0 counts as Γ(x)/Γ(φ): the terms of one sum and of its
// b(n) all carry the same powers of those Γ(φ). Undefined where the value as
// written is not a number (a pole, 0/0, gamma poles that a count of
// reciprocal ones does not outweigh); TooLarge past the bounds of the check.
struct PointValue {
  enum class Kind : std::uint8_t { Value, Undefined, TooLarge };
  Kind kind = Kind::Value;
  BigRat value;
};
// Γ(x) so counted: (x − 1)! for an integer x ≥ 1, Undefined for an integer
// x ≤ 0, TooLarge past 4096 (or |⌊x⌋| past 4096).
PointValue reduced_gamma(const BigRat& x);
// F(n, k) at integers.
PointValue holonomic_term_at(const HolonomicTerm& term, std::int64_t n, std::int64_t k);
// b(n) at an integer as boundary_canonical_form writes it (its canonical
// terms): Undefined where a coefficient or a gamma of it is.
PointValue boundary_value_at(const std::vector<BoundaryTerm>& terms, std::int64_t n);
// The integers n at which the denominator of a coefficient of R vanishes,
// ascending.
std::vector<std::int64_t> certificate_undefined_n(const QFieldFrac& certificate);

// The first n from which Σ a_i(n)·S(n+i) = b(n) was checked to hold on the
// exact sums S over k_lo..k_hi: the relation is evaluated at n = from,
// from + 1, … until it has held at J + 2 consecutive n past the largest
// pole of the certificate (at most 64 n); the start is the first n of that
// run where the certificate is defined. b is 0 without boundary terms.
struct RecurrenceStart {
  // What is wrong at valid_from − 1 when valid_from > from.
  enum class Below : std::uint8_t { Unequal, Undefined, CertificateUndefined };
  std::optional<std::int64_t> valid_from;  // none: failure says why
  std::int64_t checked_to = 0;
  Below below = Below::Unequal;
  std::optional<std::string> failure;
};
RecurrenceStart check_recurrence_start(const HolonomicTerm& term, const std::vector<QFieldElem>& coeffs,
                                       const IntegerAffine& k_lo, const IntegerAffine& k_hi, std::int64_t from,
                                       const std::vector<std::int64_t>& certificate_poles,
                                       const std::vector<BoundaryTerm>* boundary);

// --- the verdict for a range ----------------------------------------------------------------

struct BoundaryAnalysis {
  std::optional<std::int64_t> valid_from;
  // Integer points k of the range (expressions in n) where G or F is not
  // finite, then n = v (Eq predicates) for every integer v at which the
  // certificate is undefined.
  std::vector<ExprId> certificate_poles;
  BoundaryVerdict verdict = BoundaryUnknown{};
  // Set when valid_from lies above the first n at which the range does not
  // run backwards: how far the relation was checked and what is wrong at
  // valid_from − 1.
  struct MovedStart {
    std::int64_t checked_to = 0;
    RecurrenceStart::Below below = RecurrenceStart::Below::Unequal;
  };
  std::optional<MovedStart> moved_start;
};

BoundaryAnalysis zeilberger_boundary(const ZeilbergerRelation& relation, ExprId term, ExprId n, ExprId k,
                                     const std::optional<std::pair<ExprId, ExprId>>& range, ExprPool& pool);
// k = a·n + b with integers a, b, or the text of the refusal.
std::variant<IntegerAffine, std::string> parse_summation_limit(ExprId limit, ExprId n, ExprId k, ExprPool& pool);
// (0, n): the default range.
std::pair<ExprId, ExprId> zeilberger_zero_pair(ExprId n, ExprPool& pool);

// The sentences of what the certificate does and does not establish about
// the sum over `range` (the text "k = lo..hi"); never empty.
std::vector<std::string> zeilberger_side_conditions(const BoundaryAnalysis& analysis, const std::string& range,
                                                    const ExprPool& pool);
std::string boundary_verdict_text(const BoundaryVerdict& verdict, const std::string& range);

// --- Wilf–Zeilberger pairs ----------------------------------------------------------------

// F(n+1, k) − F(n, k) = G(n, k+1) − G(n, k) for F = f, G = g, checked
// exactly; false whenever it could not be shown.
bool verify_wz_pair(ExprId f, ExprId g, ExprId n, ExprId k, ExprPool& pool);

}  // namespace veltrane
