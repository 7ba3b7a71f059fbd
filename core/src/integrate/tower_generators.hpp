#pragma once
// The generators of a transcendental tower read off an integrand, and the
// rewriting of an expression in one of them.
//
//   collect_exp_log_generators, exp_log_generators, has_transcendental_generator
//       every one-argument exp/log node whose argument depends on the
//       variable, once each, in pre-order (an outer generator before those
//       inside its argument)
//   build_tower, risch_context_take
//       an expression as a polynomial in one generator node t
//   split_exponent_sum, split_monomial
//       an expression as Laurent monomials c·tⁿ plus a rest
//   pow_scale_exponent, distribute_pow_over_mul
//       integer powers with exponents multiplied where that is safe
//
// Nodes are built through the pool's constructors without simplification.
// The only state is the calling thread's risch_context slot, which tells the
// caller of a failed build_tower whether the budget stopped it.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

struct TowerGenerator {
  enum Kind : std::uint32_t { Exp = 0, Log = 1 };
  std::uint32_t kind = Exp;
  ExprId argument = 0;  // the single argument u
  ExprId node = 0;      // exp(u) or log(u)
  bool operator==(const TowerGenerator&) const = default;
};

// The largest number of coefficients build_tower makes, whatever the budget:
// a higher power of t is "not a polynomial in t".
inline constexpr std::uint64_t kTowerMaxEntries = std::uint64_t{1} << 20;

// Appends the generators of expr not yet in `list` (compared by node id).
// Sums and products are walked in stored order, a power's base then its
// exponent, a one-argument function's argument after the function itself;
// every other node (two-argument functions included) is a leaf.
void collect_exp_log_generators(ExprId expr, ExprId var, const ExprPool& pool, std::vector<TowerGenerator>& list);
std::vector<TowerGenerator> exp_log_generators(ExprId expr, ExprId var, const ExprPool& pool);
// Note the order: the variable first.
bool has_transcendental_generator(ExprId var, ExprId expr, const ExprPool& pool);

// Entry i is the coefficient of tⁱ: the Integer 0 with every contribution
// added through pool.add (so not simplified; trailing entries may be an
// untouched 0). A product with no net power of t lands whole in entry 0,
// even when t occurs inside one of its factors; callers that need a clean
// polynomial check the coefficients. A function of t, a power of a sum
// holding t, a negative power of t, nesting of more than 20 sums, and a
// power of t at or beyond kTowerMaxEntries give none; so does a refusal of
// the budget to grow the list, which is left in risch_context.
std::optional<std::vector<ExprId>> build_tower(ExprId expr, ExprId t, ExprPool& pool);
// The recursive step of build_tower.
bool build_tower_rec(ExprId term, ExprId t, ExprPool& pool, std::vector<ExprId>& coefficients, unsigned depth);
// The budget failure that stopped the last build_tower of this thread, once;
// none when it failed for its shape (or succeeded).
std::optional<BudgetExceeded> risch_context_take();

struct LaurentSplit {
  ExprId rest = 0;
  std::vector<std::pair<ExprId, std::int64_t>> terms;  // (coefficient, power), powers ascending and distinct
};
// The terms of a sum that are monomials c·tⁿ, grouped by n (the coefficients
// of one power added in the order met); the others summed into the rest
// (the Integer 0 when there are none).
LaurentSplit split_exponent_sum(ExprId expr, ExprId t, ExprPool& pool);
// (c, n) for t, a power of t (any small-integer n, 0 and negative too), a
// power of a monomial product or power, or a product whose powers of t sum
// to a non-zero n; none otherwise.
std::optional<std::pair<ExprId, std::int64_t>> split_monomial(ExprId term, ExprId t, ExprPool& pool);

// e^k: e for k = 1; B^(n·k) for e = B^n with n a small integer (B itself
// when n·k = 1); 1 for k = 0; else e^k.
ExprId pow_scale_exponent(ExprId e, std::int64_t k, ExprPool& pool);
// (f₁⋯fₘ)^k as [pow_scale_exponent(f₁, k), …] for a small-integer k; none
// for any other node.
std::optional<std::vector<ExprId>> distribute_pow_over_mul(ExprId e, ExprPool& pool);

}  // namespace veltrane
