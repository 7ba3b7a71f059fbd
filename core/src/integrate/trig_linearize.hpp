#pragma once
// Integration of trigonometric products with linear arguments.
//
// Two families:
//   cos(L)^(-2), sin(L)^(-2), tan(L)^2     by their known antiderivatives
//                                          (step "int_trig_reciprocal_sq")
//   c·f₁(L₁)⋯fₖ(Lₖ), 2 ≤ k ≤ 8, fᵢ sin/cos rewritten by the product-to-sum
//                                          identities into 2ᵏ single sines
//                                          and cosines, integrated term by
//                                          term (step "int_trig_linearize")
// A power sin(L)ⁿ or cos(L)ⁿ counts as n factors. Each identity halves the
// coefficient and adds or subtracts two angles; only the new angles are
// simplified, and the antiderivative is returned unsimplified, after
// check_antiderivative has accepted it (or, inside a deferring
// RuleCheckDeferral, to be checked by the caller in the answer it ends in).

#include <cstddef>
#include <optional>
#include <vector>

#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// The most sine and cosine factors a product may have (2⁸ terms at most).
inline constexpr std::size_t kTrigLinearizeMaxFactors = 8;

// coefficient·sin(angle) when is_sin, else coefficient·cos(angle).
struct TrigTerm {
  ExprId coefficient;
  ExprId angle;
  bool is_sin;
};

// The antiderivative and its step (appended to log), or none.
std::optional<ExprId> int_trig_linearize(ExprId expr, ExprId var, ExprPool& pool, DerivationLog& log);

// ∫ term d(var): by the slope a of a linear angle, otherwise (a constant
// angle) coefficient·f(angle)·var. The slope used is appended to `slopes`
// unless it is there already.
ExprId trig_term_antiderivative(const TrigTerm& term, ExprId var, ExprPool& pool, std::vector<ExprId>& slopes);

}  // namespace veltrane
