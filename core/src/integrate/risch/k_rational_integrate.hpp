#pragma once
// ∫ A/D dx for A, D polynomials over a number field K = ℚ(α): the rational
// part N/M (M the unreduced product of the Hermite denominators) and the
// logarithmic terms c·log(x − a) with c, a ∈ K.
//
// Only denominators whose squarefree part left after Hermite reduction (and
// cancellation against its numerator) has degree ≤ 2 and splits over K are
// integrated; a quadratic is split only over ℚ(√d). Every other case, and
// every failure of the K arithmetic (a zero divisor, a budget stop in a
// gcd), answers nothing: the caller tries its next method.
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "integrate/risch/constant_field.hpp"
#include "integrate/risch/number_field.hpp"

namespace veltrane {

struct KRationalPiece {
  KPoly numerator;    // B
  KPoly denominator;  // V^k
  std::uint32_t k = 1;
};

struct KLogTerm {
  QPoly coefficient;  // c
  QPoly root;         // a: the term is c·log(x − a)
};

struct KRationalIntegral {
  KPoly numerator;
  KPoly denominator;
  std::vector<KLogTerm> logs;
};

std::optional<KRationalIntegral> k_rational_integrate(const NumberField& k, const AlgebraicConstants& constants,
                                                      const KPoly& a, const KPoly& d);
// R/D = Σ (Bᵢ/Vᵢ^kᵢ)′ + G/L with L monic squarefree.
std::optional<std::tuple<std::vector<KRationalPiece>, KPoly, KPoly>> k_hermite_reduce(const NumberField& k,
                                                                                      const KPoly& r, const KPoly& d);
// The roots in K of a monic p of degree 1 or 2.
std::optional<std::vector<QPoly>> k_roots_low_degree(const NumberField& k, const KPoly& p,
                                                     const AlgebraicConstants& constants);
QPoly kpoly_eval(const NumberField& k, const KPoly& p, const QPoly& a);

}  // namespace veltrane
