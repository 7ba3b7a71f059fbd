#pragma once
// Exact values of q-hypergeometric summands at integer points, from the
// definition of the q-Pochhammer symbol.

#include <cstdint>
#include <optional>

#include "holonomic/qzeil/q_term.hpp"

namespace veltrane::qzeil {

// The bound on |v| of an evaluated q-Pochhammer factor and on an evaluated
// power.
inline constexpr std::int64_t kMaxEvaluatedPower = 4096;

// xᵐ: 1 for m = 0; none for a zero base or |m| > 4096.
std::optional<QFieldElem> q_value_pow(const QFieldElem& x, std::int64_t m);
// F(n0, k0) in ℚ(q); none when it is not finite or an exponent of q passes
// 2^20 (such a power is never formed).
std::optional<QFieldElem> q_summand_value(const QHypergeometricTerm& term, std::int64_t n0, std::int64_t k0);

}  // namespace veltrane::qzeil
