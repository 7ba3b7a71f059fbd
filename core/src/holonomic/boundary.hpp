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

// --- the verdict for a range ----------------------------------------------------------------

struct BoundaryAnalysis {
  std::optional<std::int64_t> valid_from;
  std::vector<ExprId> certificate_poles;
  BoundaryVerdict verdict = BoundaryUnknown{};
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
