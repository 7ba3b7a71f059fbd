#pragma once
// The one radical a^(1/n) of an expression, a ∈ ℚ[x] of degree ≥ 1, and the
// expression as an element of ℚ(x)(α), αⁿ = a.
//
// Radicals are Pow(b, p/q) with q > 1 and b a polynomial of degree ≥ 1
// (index q), sqrt and cbrt of such a polynomial (index 2 and 3); the same
// index with an equal polynomial is one radical. Everything free of radicals
// goes through expr_to_ratfn. A radical is a power of α when its index
// divides n and its polynomial equals a; powers are capped at
// kMaxRischExponent.
#include <cstdint>
#include <optional>

#include "integrate/risch/alg_field.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

struct PolyRadical {
  std::uint64_t n = 0;
  QPoly a;
};

// The largest radical index these routes take: a larger one declines.
inline constexpr std::uint64_t kPolyRadicalMaxIndex = 64;

std::optional<PolyRadical> find_polynomial_radical(ExprId e, ExprId x, const ExprPool& pool);
std::optional<AlgElem> expr_to_alg_radical(ExprId e, const PolyRadical& rad, const AlgField& field, ExprId x,
                                           const ExprPool& pool);

}  // namespace veltrane
