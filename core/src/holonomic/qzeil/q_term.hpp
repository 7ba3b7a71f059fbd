#pragma once
// q-hypergeometric summands F(n, k) and their exact shift quotients:
//
//   F = R(q^n, q^k) · z^k · w^n · q^(A·k² + B·n·k + C·n² + D·k + E·n + c0)
//       · Π_j qpochhammer(u_j, d_j, v_j)^e_j
//
// with qpochhammer(u, d, v) = (q^u; q^d)_v = Π_{j=0}^{v−1} (1 − q^(u + d·j))
// and qbinomial(N, K) = (q; q)_N / ((q; q)_K · (q; q)_{N−K}).
//
// The parser enforces the class: whatever it does not recognise is refused
// with a QHolonomicError saying why, never read in a weaker way. The whole
// expression is offered to the rational-function reader first, so a
// rational function of q, q^n and q^k lands in R in one piece. Nesting is
// bounded at 64 levels per reader, integer powers at 32, symbolic-power
// bases at 1024 per coefficient and affine coefficients at 2^20, so no
// power of q, q^n or q^k larger than 2^20 is ever built.
//
// The quotients F(n, k+1)/F(n, k) and F(n+a, k)/F(n, k) expand every
// q-Pochhammer factor into at most 64 explicit factors 1 − q^(…) per end;
// a first argument that moves by a multiple of the base step not fitting it
// makes the quotient an infinite product, which is refused as unsupported.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "holonomic/qzeil/q_field.hpp"
#include "holonomic/qzeil/q_holonomic_error.hpp"
#include "kernel/pool.hpp"

namespace veltrane::qzeil {

// The bound on every affine coefficient the parser and the quotients build.
inline constexpr std::int64_t kQAffineBound = 1048576;  // 2^20
inline constexpr std::int32_t kQMaxIntegerPower = 32;
inline constexpr std::int64_t kQMaxBasePower = 1024;
inline constexpr int kQMaxNesting = 64;
inline constexpr std::int64_t kMaxShiftFactors = 64;
// Nested integer powers multiply: a factor's power stays within 1024 and a
// power of the rational part within x-degree 4096.
inline constexpr std::int32_t kQMaxFactorPower = 1024;
inline constexpr std::uint64_t kQMaxPowerDegree = 4096;

// a·n + b·k + c.
struct AffineForm {
  std::int64_t n = 0;
  std::int64_t k = 0;
  std::int64_t c = 0;

  bool operator==(const AffineForm&) const = default;
};

// ((q^u; q^d)_v)^power.
struct QPochhammerFactor {
  AffineForm u;
  std::int64_t d = 1;
  AffineForm v;
  std::int32_t power = 1;

  bool operator==(const QPochhammerFactor&) const = default;
};

// The exponent of q: a·k² + b·n·k + c·n² + d·k + e·n + c0.
struct QuadraticExponent {
  BigRat a, b, c, d, e, c0;

  bool operator==(const QuadraticExponent&) const = default;
  // Whether a, b, c, d or e is non-zero (c0 never enters a quotient).
  bool has_variable_part() const;
};

struct QHypergeometricTerm {
  QzFrac rational = qz_frac_one();
  QFieldElem z = qfield_elem_one();  // base of z^k
  QFieldElem w = qfield_elem_one();  // base of w^n
  QuadraticExponent exponent;
  std::vector<QPochhammerFactor> factors;

  bool operator==(const QHypergeometricTerm&) const = default;
};

QHypergeometricTerm q_term_one();

// The pool and the symbols q, n and k of one parse.
struct QParseContext {
  const ExprPool& pool;
  ExprId q;
  ExprId n;
  ExprId k;
};

Result<QHypergeometricTerm, QHolonomicError> parse_q_hypergeometric_term(ExprId expr, const QParseContext& ctx,
                                                                         int depth);

// The readers behind it: a value or nothing, never an error.
std::optional<QzFrac> parse_q_rational_part(ExprId expr, const QParseContext& ctx, int depth);
std::optional<QFieldElem> parse_q_base(ExprId expr, const QParseContext& ctx, int depth);
std::optional<QuadraticExponent> parse_quadratic_exponent(ExprId expr, const QParseContext& ctx, int depth);
std::optional<AffineForm> parse_affine_exponent(ExprId expr, const QParseContext& ctx);
std::optional<std::int32_t> small_power_exponent(const ExprPool& pool, ExprId expr);

// βᵉ: 1 for e = 0 (also for β = 0); none for another power of zero or
// |e| > 1024.
std::optional<QFieldElem> qfield_elem_pow(const QFieldElem& base, std::int64_t e);

// --- shift quotients ------------------------------------------------------------------

// F(n, k+1)/F(n, k).
Result<QzFrac, QHolonomicError> q_term_k_quotient(const QHypergeometricTerm& term);
// F(n+a, k)/F(n, k).
Result<QzFrac, QHolonomicError> q_term_n_quotient(const QHypergeometricTerm& term, std::int64_t a);
// (q^(u+Δu); q^d)_(v+Δv) / (q^u; q^d)_v, the factor's power not applied.
Result<QzFrac, QHolonomicError> qpochhammer_shift_quotient(const QPochhammerFactor& factor, std::int64_t du,
                                                           std::int64_t dv);
// 1 − q^(a·n + b·k + c); refused for a = b = c = 0.
Result<QzFrac, QHolonomicError> one_minus_q_power(std::int64_t a, std::int64_t b, std::int64_t c);
// (κ·k + ν·n + γ) as an integral AffineForm (ν, κ, γ).
Result<AffineForm, QHolonomicError> quotient_exponent_to_ints(const BigRat& k_coeff, const BigRat& n_coeff,
                                                              const BigRat& constant, std::string_view shift);

}  // namespace veltrane::qzeil
