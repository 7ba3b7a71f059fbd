#pragma once
// ∫ g·exp(β) for β and g in ℚ(x)(α), αⁿ = a ∈ ℚ[x]: the only candidates are
// v·exp(β) with v ∈ ℚ(x)(α), so the route solves D(v) + D(β)·v = R,
// R = f·exp(−β), over ℚ(x)(α) (solve_alg_rde). No solution is a proof of
// non-elementarity; an undecided equation a coded refusal; an answer is kept
// only after a numeric check that needs two agreeing points among 0.55, 1.3,
// 2.1, 3.4 and rejects an infinite derivative where f is finite.
#include <vector>

#include "integrate/risch/risch_route.hpp"

namespace veltrane {

// The nodes exp(β) of e, without repeats, whose β depends on x, holds no
// exp or log generator and has one polynomial radical.
void collect_algebraic_exponentials(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExprId>& list);
bool is_algebraic_exponent(ExprId beta, ExprId x, const ExprPool& pool);
bool counted_derivative_check(ExprId F, ExprId f, ExprId x, ExprPool& pool);

}  // namespace veltrane
