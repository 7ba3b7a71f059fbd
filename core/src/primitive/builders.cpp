// Expression builders shared by the special-function members.
#include "primitive/builders.hpp"

#include "primitive/members.hpp"

namespace veltrane {

std::optional<ExprId> expint_derivative_forward(std::span<const ExprId> args, ArgumentDerivative darg, ExprPool& pool,
                                                std::string_view companion) {
  if (args.empty()) return std::nullopt;
  const ExprId u = args[0];
  const std::optional<ExprId> du = darg(u);
  if (!du) return std::nullopt;
  return pool.mul({pool.func(companion, {u}), pool.pow(u, pool.integer(-1)), *du});
}

std::optional<std::vector<ExprId>> expint_derivative_reverse(std::span<const ExprId> args, ExprId seed, ExprPool& pool,
                                                             std::string_view companion) {
  if (args.empty()) return std::nullopt;
  const ExprId u = args[0];
  return std::vector<ExprId>{pool.mul({seed, pool.func(companion, {u}), pool.pow(u, pool.integer(-1))})};
}

ExprId fresnel_derivative_core(std::string_view name, ExprId u, ExprPool& pool) {
  // π/2 rounded to double, a 53-bit Float by design: this is the fixed form
  // of the Fresnel derivatives, and an exact (1/2)·pi would leave the f64
  // and ball evaluators (which bind no symbol pi) without a value.
  const ExprId half_pi = pool.float_(53, kFresnelDerivativeFactor);
  return pool.func(name, {pool.mul({half_pi, pool.pow(u, pool.integer(2))})});
}

ExprId dilog_derivative_core(ExprId u, ExprPool& pool) {
  const ExprId neg_one = pool.integer(-1);
  const ExprId one_minus_u = pool.add({pool.one(), pool.mul({neg_one, u})});
  return pool.mul({neg_one, pool.func("log", {one_minus_u}), pool.pow(u, neg_one)});
}

std::optional<std::int64_t> integer_node_to_i64(ExprId id, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.get(id));
  if (i == nullptr || !i->value.fits_slong_p() || sgn(i->value) <= 0) return std::nullopt;
  return static_cast<std::int64_t>(i->value.get_si());
}

}  // namespace veltrane
