#pragma once
// Expressions in x and the constants of a ConstantField as polynomials and
// fractions over K, and back. Fractions are not reduced: a sum
// cross-multiplies, a product multiplies, nothing cancels.
//
// The general family finds constants through the image list; the square-root
// family knows one node s standing for the generator y of ℚ(√n).
#include <optional>
#include <utility>
#include <vector>

#include "integrate/risch/constant_field.hpp"

namespace veltrane {

using KFraction = std::pair<KPoly, KPoly>;
using ConstantImages = std::vector<std::pair<ExprId, QPoly>>;

std::optional<KPoly> expr_to_kpoly(ExprId e, ExprId x, const ConstantImages& images, const NumberField& k,
                                   const ExprPool& pool);
std::optional<KPoly> expr_to_sqrt_kpoly(ExprId e, ExprId x, ExprId s, const NumberField& k, const ExprPool& pool);
std::optional<KFraction> expr_to_kratfn(ExprId e, ExprId x, const ConstantImages& images, const NumberField& k,
                                        const ExprPool& pool);
std::optional<KFraction> expr_to_sqrt_kratfn(ExprId e, ExprId x, ExprId s, const NumberField& k, const ExprPool& pool);
KFraction kratfn_add(const KFraction& a, const KFraction& b, const NumberField& k);
ExprId kpoly_to_expr(const KPoly& p, ExprId x, const AlgebraicConstants& c, ExprPool& pool);
ExprId sqrt_kpoly_to_expr(const KPoly& p, ExprId x, ExprId s, ExprPool& pool);
ExprId kratfn_to_expr(const KPoly& num, const KPoly& den, ExprId x, const AlgebraicConstants& c, ExprPool& pool);
ExprId sqrt_kratfn_to_expr(const KPoly& num, const KPoly& den, ExprId x, ExprId s, ExprPool& pool);

}  // namespace veltrane
