#pragma once
// ∫ f dx for integrands whose radicals are all powers of one w^(1/n) with
// w = α + β·e^(c·x): the substitution u = w^(1/n) makes f·dx an algebraic
// function of u, which the driver integrates; the answer, written back in x,
// is accepted only after a numeric check of its derivative at 0.35, 0.7, 1.3
// and 2.1 (at least two finite points, relative tolerance 1e−6). Every
// failure declines; the route never proves anything.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/risch/risch_route.hpp"
#include "kernel/subs.hpp"

namespace veltrane {

void collect_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<std::pair<std::uint64_t, ExprId>>& out);
std::optional<BigRat> radicand_value_at(ExprId w, ExprId E, std::uint32_t k, ExprId x, ExprPool& pool);
void radical_power_map(ExprId e, ExprId w, std::uint64_t n, ExprId u, ExprPool& pool, SubsMapping& map);
std::optional<ExprId> rational_normal_form(ExprId g, ExprId u, ExprPool& pool);
// F′ against f at 0.35, 0.7, 1.3, 2.1 (eval_check_f64 values).
bool radical_subst_derivative_check(ExprId F, ExprId f, ExprId x, ExprPool& pool);

}  // namespace veltrane
