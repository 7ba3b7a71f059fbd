// Rules whose bodies are not built yet. Each already has its final name and
// kind mask, so the rule lists keep their order and their step tags; until a
// rule's own file lands, its apply declines at every node. Moving a rule out
// of this file means defining its apply in that rule's own file and deleting
// the line here.

#include "simplify/rule.hpp"

namespace veltrane::rule {

// Registry simplification.
std::optional<Rewrite> primitive_simplify::apply(ExprId, ExprPool&) const { return std::nullopt; }

// Term collection.
std::optional<Rewrite> collect_add_terms::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> collect_mul_factors::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> exp_pow::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> collect_exp::apply(ExprId, ExprPool&) const { return std::nullopt; }

// Expansion and radicals.
std::optional<Rewrite> sqrt_integer::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> sqrt_of_even_power::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> expand_pow::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> expand_mul::apply(ExprId, ExprPool&) const { return std::nullopt; }

// Pauli and Clifford algebras.
std::optional<Rewrite> pauli_algebra::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> clifford_orthogonal::apply(ExprId, ExprPool&) const { return std::nullopt; }

// Trigonometric, hyperbolic and exponential identities.
std::optional<Rewrite> sin_neg::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> cos_neg::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> tan_expand::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> sin_sq_plus_cos_sq::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> cosh_sq_minus_sinh_sq::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> pythagorean_multi_angle::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> sin_double_angle::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> cos_double_angle::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> sin_angle_sub::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> cos_angle_sub::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> log_of_exp::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> product_of_exps::apply(ExprId, ExprPool&) const { return std::nullopt; }
std::optional<Rewrite> pow_of_exp::apply(ExprId, ExprPool&) const { return std::nullopt; }

}  // namespace veltrane::rule
