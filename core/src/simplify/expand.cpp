// Expansion: a product distributed over its first sum factor, and an integer
// power of a sum multiplied out.
//
// Neither rule combines equal products; that is term collection's work on
// the sum they build. Both are bounded before anything is built, so that a
// few shared nodes (e_{k+1} = e_k·(e_k + 1), thirty levels deep) cannot turn
// into an unbounded sum:
// - a power of a sum of f terms has f^n products, computed in 64-bit
//   arithmetic first; exponents up to 4 get a larger limit than higher ones,
//   so that squares and cubes of wide sums still expand;
// - a product is distributed only while the full expansion of all its sum
//   factors (the product of their term counts) stays within that larger
//   limit; one application distributes only the first sum, but the engine
//   goes on with the others, so the whole count is what it would build.
// A power or product above its limit stays as it is and leaves an
// expansion-limit record in the engine call's list (for a product, with
// exponent 1 and the number of products), which the engine reports as a step.
// So does one that would take the call past its allowance of products
// (expand_limit.hpp).

#include <algorithm>

#include "budget/budget.hpp"
#include "simplify/rule_helpers.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// Products an expansion with exponent 5 or more may build.
constexpr std::uint64_t kMaxProducts = MAX_EXPANSION_TERMS;
// Products an expansion with exponent 2 to 4, or of a product of sums, may
// build.
constexpr std::uint64_t kMaxProductsLowExponent = std::uint64_t{1} << 18;
constexpr std::uint64_t kMaxExponent = std::uint64_t{1} << 32;

// f^n by square-and-multiply; nothing at the first overflow.
std::optional<std::uint64_t> checked_power(std::uint64_t f, std::uint64_t n) {
  std::uint64_t result = 1;
  std::uint64_t base = f;
  while (true) {
    if ((n & 1) != 0 && __builtin_mul_overflow(result, base, &result)) return std::nullopt;
    n >>= 1;
    if (n == 0) return result;
    if (__builtin_mul_overflow(base, base, &base)) return std::nullopt;
  }
}

// The number of products the full expansion of a product builds: the
// product of the term counts of its sum factors; nothing on overflow.
std::optional<std::uint64_t> expanded_product_count(const ExprPool& pool, const std::vector<ExprId>& factors) {
  std::uint64_t count = 1;
  for (ExprId f : factors) {
    if (const auto* sum = std::get_if<node::Add>(&pool.get(f))) {
      if (__builtin_mul_overflow(count, std::uint64_t{sum->args.size()}, &count)) return std::nullopt;
    }
  }
  return count;
}

}  // namespace

namespace rule {

std::optional<Rewrite> expand_mul::apply(ExprId expr, ExprPool& pool) const {
  ExpansionLimits dropped;
  return apply_recording(expr, pool, dropped);
}

std::optional<Rewrite> expand_mul::apply_recording(ExprId expr, ExprPool& pool, ExpansionLimits& limits) const {
  const auto* m = std::get_if<node::Mul>(&pool.get(expr));
  if (m == nullptr) return std::nullopt;
  const auto& factors = m->args;
  auto sum_at = std::find_if(factors.begin(), factors.end(), [&](ExprId f) { return pool.kind(f) == NodeKind::Add; });
  if (sum_at == factors.end()) return std::nullopt;
  const auto& terms = std::get<node::Add>(pool.get(*sum_at)).args;
  std::optional<std::uint64_t> count = expanded_product_count(pool, factors);
  if (!count || *count > kMaxProductsLowExponent || !limits.charge_products(terms.size())) {
    limits.record(expr, 1, count.value_or(UINT64_MAX));
    return std::nullopt;
  }

  // Each term takes the sum's place among the other factors: the factors
  // before it, the term, the factors after it. For commuting factors the
  // constructor sorts anyway; for non-commuting ones this keeps
  // A·(B + C) = A·B + A·C.
  const bool alone = factors.size() == 1;
  std::vector<ExprId> products;
  products.reserve(terms.size());
  for (ExprId t : terms) {
    if (alone) {
      products.push_back(t);
      continue;
    }
    std::vector<ExprId> product;
    product.reserve(factors.size());
    product.insert(product.end(), factors.begin(), sum_at);
    product.push_back(t);
    product.insert(product.end(), sum_at + 1, factors.end());
    products.push_back(pool.mul(std::move(product)));
  }
  ExprId result;
  if (products.empty()) {
    result = pool.integer(0);
  } else if (products.size() == 1) {
    result = products[0];
  } else {
    result = pool.add(std::move(products));
  }
  if (result == expr) return std::nullopt;
  return single_step_rewrite(name(), expr, result);
}

std::optional<Rewrite> expand_pow::apply(ExprId expr, ExprPool& pool) const {
  ExpansionLimits dropped;
  return apply_recording(expr, pool, dropped);
}

std::optional<Rewrite> expand_pow::apply_recording(ExprId expr, ExprPool& pool, ExpansionLimits& limits) const {
  const auto* p = std::get_if<node::Pow>(&pool.get(expr));
  if (p == nullptr) return std::nullopt;
  const auto* sum = std::get_if<node::Add>(&pool.get(p->base));
  const auto* e = std::get_if<node::Integer>(&pool.get(p->exp));
  if (sum == nullptr || e == nullptr || e->value < 2 || !e->value.fits_ulong_p()) return std::nullopt;
  const std::uint64_t n = e->value.get_ui();
  if (n >= kMaxExponent) return std::nullopt;

  const auto& terms = sum->args;
  const std::uint64_t f = terms.size();
  const std::uint64_t limit = n <= 4 ? kMaxProductsLowExponent : kMaxProducts;
  std::optional<std::uint64_t> count = checked_power(f, n);
  if (!count || *count > limit || !limits.charge_products(*count)) {
    limits.record(expr, static_cast<std::uint32_t>(n), f);
    return std::nullopt;
  }

  // A stop heard while the products are built leaves the power as it is;
  // the engine's own poll then ends the call.
  std::vector<ExprId> products = terms;
  std::uint64_t built = 0;
  for (std::uint64_t round = 1; round < n; ++round) {
    std::vector<ExprId> next;
    next.reserve(products.size() * terms.size());
    for (ExprId x : products) {
      for (ExprId t : terms) {
        if ((++built & 4095) == 0 && poll_budget()) return std::nullopt;
        next.push_back(pool.mul({x, t}));
      }
    }
    products = std::move(next);
  }
  ExprId result = pool.add(std::move(products));
  if (result == expr) return std::nullopt;
  return single_step_rewrite(name(), expr, result);
}

}  // namespace rule
}  // namespace veltrane
