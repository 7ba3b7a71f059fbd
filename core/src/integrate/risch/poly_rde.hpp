#pragma once
// The polynomial Risch differential equation y′ + k·f·y = g of the
// exponential case: f, g polynomials in x, k a nonzero integer, y sought as
// a polynomial, over ℚ and over a number field K.
//
// With f ≠ 0 and k ≠ 0 the term k·f·y has degree deg y + deg f > deg y′,
// so deg y = deg g − deg f exactly and the coefficients of y follow from
// the top down; the exact check against g decides. An absent result is a
// proof that no polynomial solution exists. Over K a leading coefficient
// k·f_W without inverse (a zero divisor of a reducible minimal polynomial)
// is an undecided KAbsent, not a proof.
//
// k = 0 with f and g nonzero is a caller bug and panics: the caller
// integrates the coefficient of t⁰ by other means.
//
// split_constant_factor separates the factors of a product that do not
// depend on the variable (constant part, variable part).
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "integrate/risch/number_field.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

std::optional<QPoly> solve_poly_rde(std::int64_t k, std::span<const BigRat> f, std::span<const BigRat> g);
KResult<std::optional<KPoly>> solve_poly_rde_k(const NumberField& field, std::int64_t k, const KPoly& f,
                                               const KPoly& g);
std::pair<ExprId, ExprId> split_constant_factor(ExprId e, ExprId var, ExprPool& pool);

}  // namespace veltrane
