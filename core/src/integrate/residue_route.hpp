#pragma once
// ∫ from −∞ to ∞ of a rational function of one variable by the residue
// theorem, without an antiderivative.
//
// residue_theorem reduces the integrand, rejects what cannot converge (a
// decay slower than x⁻², a real pole), makes the denominator an even
// polynomial D(x) = P(x²) positive on the real line (multiplying numerator
// and denominator by den(−x) when den is not even), drops the odd part of the
// numerator, and gives the value as π times an algebraic number: in closed
// form for deg D = 2 and 4, and through a rational spectral factorisation of
// D(i·s) for deg D ≥ 6 (hurwitz_factor.hpp). Every closed form is compared
// with a rigorous enclosure of the same integral (verified_integral over
// [−1, 1] and the two tails mapped to [0, 1] by x = ±1/t); a value outside it
// is not returned. For a quadratic denominator the arctangent's own value of
// the integral, compared as balls, settles the value in place of the
// enclosure, which costs about five hundred times as much. All reductions
// are exact over ℚ; only those comparisons and the sign of S² on the
// irrational quartic path use floating point.
//
// The route never raises: it answers with a value, a proof of divergence or
// a reason why it does not apply.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "kernel/numbers.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

// The degree the reduced denominator may have at most.
inline constexpr std::int64_t kResidueDegreeCap = 24;

struct ResidueOutcome {
  enum class Kind : std::uint8_t { Value = 0, Divergent = 1, NotApplicable = 2 };
  Kind kind = Kind::NotApplicable;
  ExprId value = 0;  // Value
  std::string text;  // Divergent, NotApplicable: the reason

  static ResidueOutcome of_value(ExprId v) { return {Kind::Value, v, {}}; }
  static ResidueOutcome divergent(std::string t) { return {Kind::Divergent, 0, std::move(t)}; }
  static ResidueOutcome not_applicable(std::string t) { return {Kind::NotApplicable, 0, std::move(t)}; }
};

// A closed form, or the reason the closed form was not found.
struct ResidueValue {
  std::optional<ExprId> value;
  std::string reason;

  static ResidueValue of(ExprId v) { return {v, {}}; }
  static ResidueValue declined(std::string r) { return {std::nullopt, std::move(r)}; }
};

ResidueOutcome residue_theorem(ExprId expr, ExprId var, ExprPool& pool);

// E even of degree 0 (quadratic) or ≤ 2 (quartic), D even and positive on
// the real line of degree 2 or 4: π·e0/√(d0·d2), and
// π(e0 + e2√q)/(d4·√q·S) with q = d0/d4 and S = √(d2/d4 + 2√q).
ResidueValue residue_quadratic(const QPoly& E, const QPoly& D, ExprPool& pool);
ResidueValue residue_quartic(const QPoly& E, const QPoly& D, ExprPool& pool);

// √q as (out/d)·√t with the square factors k² (k ≤ 100000) of t = n·d
// pulled out: a number node when t becomes 1, else Pow(t, 1/2), times the
// rational when it is not 1; none for q ≤ 0.
std::optional<ExprId> rational_sqrt_expr(const BigRat& q, ExprPool& pool);
// simplify(π · x).
ExprId times_pi(ExprId x, ExprPool& pool);
// The finite f64 value of e with π bound; none otherwise.
std::optional<double> value_with_pi(ExprId e, const ExprPool& pool);
// A rigorous (lo, hi) around ∫_ℝ num/den (deg den ≥ deg num + 2), none when
// an enclosure fails or is not finite: the sum of the verified integrals of
// the three line_pieces.
std::optional<std::pair<double, double>> line_enclosure(const QPoly& num, const QPoly& den, ExprId var, ExprPool& pool);
// ∫_ℝ num/den as num/den over [−1, 1] and the two tails mapped to [0, 1] by
// x = ±1/t (deg den ≥ deg num + 2), and their enclosure.
struct LinePiece {
  ExprId f;
  double a;
  double b;
};
using LinePieces = std::array<LinePiece, 3>;
LinePieces line_pieces(const QPoly& num, const QPoly& den, ExprId var, ExprPool& pool);
std::optional<std::pair<double, double>> enclose_line_pieces(const LinePieces& pieces, ExprId var, ExprPool& pool);
// The check that stands in for the enclosure when den = c₀ + c₁x + c₂x² and
// num = k: ∫_ℝ k/den = 2πk·sgn(c₂)/√(4c₀c₂ − c₁²) (the arctangent's limits),
// and `value`, with π as π, must meet that number as balls of 128 bits, both
// narrow (radius at most 1e-20·(1 + |value|)). False for any other shape, a
// non-positive 4c₀c₂ − c₁², a value without such a ball, or one apart.
bool quadratic_line_value_holds(const QPoly& num, const QPoly& den, ExprId value, const ExprPool& pool);

// --- even and odd parts --------------------------------------------------------------

bool is_even_poly(const QPoly& p);
QPoly reflect_poly(const QPoly& p);                // p(−x)
QPoly even_part(const QPoly& p);                   // the odd-index coefficients made 0
QPoly shift_poly(const QPoly& p, std::int64_t k);  // x^k · p
// simplify(num · den⁻¹) in var, or num alone when den is the constant 1.
ExprId quotient_expr(const QPoly& num, const QPoly& den, ExprId var, ExprPool& pool);

}  // namespace veltrane
