#pragma once
// Proper hypergeometric terms in two indices: the parser and the exact
// shift quotients of creative telescoping.
//
// The class accepted is F(n, k) = R(n, k) · z^k · w^n · Π Γ(a·n + b·k + c)^e
// with R a rational function over ℚ, z and w rational constants, integers
// a, b, e and rational c. The four heads gamma, factorial, binomial and
// pochhammer are read as their gamma factors; everything outside the class
// is refused with a HolonomicError naming what was refused, nothing is
// approximated. n is the outer (recurrence) index, k the summation index;
// both are symbols of the pool and distinct (the callers check that).
//
// Fixed ceilings bound the work of one parse or quotient: nesting depth 64,
// integer powers |e| ≤ 32, exponential exponents |e| ≤ 1024, gamma shifts
// |m| ≤ 512, rational constants of 4096 bits. Powers of powers are bounded
// too: a power whose result could exceed kHolonomicPowerSize coefficient
// bits is refused (exponent_too_large where the parser reports it), so no
// nesting of small exponents can build a term or a quotient of unbounded
// size.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "holonomic/holonomic_errors.hpp"
#include "holonomic/qfield.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// a·n + b·k + c.
struct AffineForm {
  std::int64_t a = 0;
  std::int64_t b = 0;
  BigRat c;

  bool operator==(const AffineForm&) const = default;
};

// Γ(a·n + b·k + c)^e.
struct GammaFactor {
  std::int64_t a = 0;
  std::int64_t b = 0;
  BigRat c;
  std::int32_t e = 1;

  bool operator==(const GammaFactor&) const = default;
};

// R · z^k · w^n · Π Γ(…)^e; the gamma factors in the order the parser met
// them, never merged or cancelled against each other.
struct HolonomicTerm {
  QFieldFrac rational = qfield_frac_one();
  std::vector<GammaFactor> gammas;
  BigRat z = 1;
  BigRat w = 1;

  bool operator==(const HolonomicTerm&) const = default;
};

inline constexpr int kHolonomicMaxDepth = 64;
inline constexpr std::int32_t kHolonomicMaxPower = 32;
inline constexpr std::int64_t kHolonomicMaxExponential = 1024;
inline constexpr std::int64_t kHolonomicMaxGammaShift = 512;
inline constexpr std::size_t kHolonomicConstantBits = 4096;
// The most coefficient bits a power may have, estimated from above from its
// base and exponent (a power of R, of z or w, or of a gamma quotient).
inline constexpr std::uint64_t kHolonomicPowerSize = std::uint64_t{1} << 26;

Result<HolonomicTerm, HolonomicError> parse_holonomic_term(ExprId expr, ExprId n, ExprId k, ExprPool& pool);
// The function-head branch of the parser: R = 1, z = w = 1 and the gamma
// factors the head stands for.
Result<HolonomicTerm, HolonomicError> proper_hypergeometric_check(std::string_view name,
                                                                  const std::vector<ExprId>& args, ExprId n, ExprId k,
                                                                  ExprPool& pool);
// The expression as a rational function of k over ℚ(n): n, k, numbers,
// sums, products and integer powers |e| ≤ 32; nothing otherwise. Nothing as
// well when its expansion, estimated from the expression's DAG, would exceed
// kHolonomicPowerSize coefficient bits, or when the budget refuses that
// expansion or stops it; then `*why` (when the caller asks) says so: a
// search-exhausted error, carrying the budget's stop if that was the cause.
std::optional<QFieldFrac> expr_to_qfield_frac(ExprId expr, ExprId n, ExprId k, const ExprPool& pool,
                                              std::optional<HolonomicError>* why = nullptr);
// a·n + b·k + c with integers a, b fitting 64 bits and rational c.
std::optional<AffineForm> parse_affine_form(ExprId expr, ExprId n, ExprId k, const ExprPool& pool);
// The exact value of a constant under the size ceilings.
std::optional<BigRat> expr_to_rational_constant(ExprId expr, const ExprPool& pool);
// baseᵉ for |e| ≤ 1024 (1 for e = 0, also for base 0).
Result<BigRat, HolonomicError> rational_pow(const BigRat& base, std::int64_t e);
// The term to the power d; nothing when |d| > 32, a gamma exponent
// overflows 32 bits, R is zero and d negative, or a power of z or w fails.
std::optional<HolonomicTerm> holonomic_term_pow(const HolonomicTerm& term, std::int32_t d);
// F(n, k+1)/F(n, k).
Result<QFieldFrac, HolonomicError> k_shift_ratio(const HolonomicTerm& term);
// F(n+s, k)/F(n, k).
Result<QFieldFrac, HolonomicError> n_shift_ratio(const HolonomicTerm& term, std::int64_t s);
// Γ(x+m)/Γ(x) for an argument x linear in k.
Result<QFieldFrac, HolonomicError> gamma_shift_ratio(const QFieldPoly& x, std::int64_t m);
// (a·n + c) + b·k as a polynomial in k.
QFieldPoly affine_form_to_poly(const AffineForm& form);
// Conversions back to expressions; nothing is simplified.
ExprId qfield_poly_to_expr(const QFieldPoly& p, ExprId n, ExprId k, ExprPool& pool);
ExprId qfield_frac_to_expr(const QFieldFrac& f, ExprId n, ExprId k, ExprPool& pool);
// Numerator (if non-zero) and denominator each of at most 4096 bits.
bool rational_within_bits(const BigRat& q);

}  // namespace veltrane
