// The forward Z transform: a recursion over the sequence expression that
// ends in the table of n⁰, n, n², bⁿ, sin(ωn) and cos(ωn). A product is split
// into its n-free factors and the rest; the rest is scaled by its first
// factor bⁿ (G(z/b)) or, failing that, differentiated for its first factor
// n^k (k times G ↦ −z·dG/dz). Every nested sub-transform adds one level of
// depth, at most kTransformMaxDepth.
#include <string>
#include <vector>

#include "kernel/display.hpp"
#include "kernel/walk.hpp"
#include "transform/side_conditions.hpp"
#include "transform/transform_shapes.hpp"
#include "transform/ztransform.hpp"

namespace veltrane {
namespace {

// Builds the image of a sequence in n as an expression in z. z_transform screens the input, starts
// a ZForward at depth 0 and simplifies the raw image that comes back. Inside, rec_transform
// chooses a rule by node kind and hands the n-dependent part of a Mul to product, which takes out
// one factor, transforms what is left through rec_transform and reworks that image in z. The calls
// share n, z and the pool, and a refusal at any depth is passed up as the result of the whole
// transform.
TransformError z_no_rule(std::string detail) {
  return TransformError::of(TransformError::Kind::ZNoRule, std::move(detail));
}

struct ZForward {
  ExprId n, z;
  ExprPool& pool;

  Result<ExprId, TransformError> rec_transform(ExprId e, std::uint32_t depth);
  Result<ExprId, TransformError> product(ExprId d, std::uint32_t depth);
  Result<ExprId, TransformError> trig(const std::string& name, ExprId u);
  // z − c, built as z + (−1)·c.
  ExprId z_minus(ExprId c) { return pool.add({z, transform_negate(c, pool)}); }
};

Result<ExprId, TransformError> ZForward::rec_transform(ExprId e, std::uint32_t depth) {
  if (depth > kTransformMaxDepth) return err(z_no_rule("recursion depth exceeded"));
  if (std::optional<TransformError> stop = transform_budget_stop()) return err(std::move(*stop));
  const ExprId one = pool.integer(1);
  if (is_free_of(pool, e, n)) return pool.mul({e, pool.mul({z, transform_reciprocal(z_minus(one), pool)})});
  if (e == n)
    return pool.mul({z, transform_reciprocal(pool.pow(pool.add({z, pool.integer(-1)}), pool.integer(2)), pool)});
  const ExprNode& node = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&node)) {
    const std::vector<ExprId> terms = a->args;
    // The terms were copied first because the recursion adds nodes to the pool while the list is
    // still being walked.
    return transform_sum_of_images(terms, pool, [&](ExprId t) { return rec_transform(t, depth + 1); });
  }
  if (const auto* m = std::get_if<node::Mul>(&node)) {
    const std::vector<ExprId> args = m->args;
    std::vector<ExprId> constants, dependent;
    for (ExprId a : args) (is_free_of(pool, a, n) ? constants : dependent).push_back(a);
    // The dependent list cannot be empty here, since an e free of n has already returned above.
    Result<ExprId, TransformError> g = product(transform_product(dependent, pool), depth);
    if (!g.ok() || constants.empty()) return g;
    return pool.mul({transform_product(constants, pool), g.value()});
  }
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    const ExprId base = p->base, exp = p->exp;
    if (base == n) {
      if (!transform_is_integer(pool, exp, 2)) {
        return err(z_no_rule("n^e (only n and n^2 are tabulated): " + display_plain_excerpt(pool, e)));
      }
      const ExprId den = pool.pow(z_minus(one), pool.integer(3));
      return pool.mul({z, pool.add({z, one}), transform_reciprocal(den, pool)});
    }
    if (exp == n) {
      if (!is_free_of(pool, base, n)) {
        return err(z_no_rule("base^n with base depending on n: " + display_plain_excerpt(pool, e)));
      }
      // This is the geometric series ∑ (b/z)ⁿ = z/(z − b), so 3ⁿ gives z/(z − 3).
      return pool.mul({z, transform_reciprocal(z_minus(base), pool)});
    }
  }
  if (const auto* fn = std::get_if<node::Func>(&node); fn != nullptr && fn->args.size() == 1) {
    const std::string name = fn->name;
    return trig(name, fn->args[0]);
  }
  return err(z_no_rule(display_plain_excerpt(pool, e)));
}

Result<ExprId, TransformError> ZForward::product(ExprId d, std::uint32_t depth) {
  const std::vector<ExprId> factors = mul_factors(pool, d);
  // Scaling: bⁿ·g[n] ↦ G(z/b).
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const auto* p = std::get_if<node::Pow>(&pool.get(factors[i]));
    if (p == nullptr || p->exp != n || !is_free_of(pool, p->base, n)) continue;
    const ExprId b = p->base;
    // G(z/b) needs b ≠ 0: 0ⁿ·g[n] is g[0] at n = 0 alone, no scaled image.
    if (literal_number_sign(pool, b) == 0) return err(z_no_rule(display_plain_excerpt(pool, d)));
    // For n·2ⁿ the rest is n with image z/(z − 1)²; putting z/2 for z then gives (z/2)/(z/2 − 1)²,
    // which equals 2z/(z − 2)².
    Result<ExprId, TransformError> g = rec_transform(transform_product_without(factors, i, pool), depth + 1);
    if (!g.ok()) return g;
    return transform_substitute(g.value(), z, transform_simplify(pool.mul({z, transform_reciprocal(b, pool)}), pool),
                                pool);
  }
  // Differentiation: n^k·g[n] ↦ (−z·d/dz)^k G.
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const std::optional<std::uint64_t> k = variable_power(pool, factors[i], n);
    if (!k) continue;
    if (*k > kTransformMaxOrder) return err(z_no_rule("n^k with k too large: " + std::to_string(*k)));
    Result<ExprId, TransformError> g = rec_transform(transform_product_without(factors, i, pool), depth + 1);
    if (!g.ok()) return g;
    // The flag multiplies each derivative by −z before the next one is taken. With k = 2 and G =
    // z/(z − 1) the steps are z/(z − 1)² and then z(z + 1)/(z − 1)³, the same as the table image
    // of n².
    return repeated_derivative(g.value(), z, *k, true, z_no_rule("differentiation theorem failed"), pool);
  }
  // A Mul that neither rule could reduce, such as sin(n)·cos(n), must stop here: rec_transform
  // would only hand the same product back until the depth limit. A lone factor such as sin(ωn) can
  // still match a table entry or be split as a sum.
  if (std::holds_alternative<node::Mul>(pool.get(d))) return err(z_no_rule(display_plain_excerpt(pool, d)));
  return rec_transform(d, depth + 1);
}

Result<ExprId, TransformError> ZForward::trig(const std::string& name, ExprId u) {
  if (name != "sin" && name != "cos") return err(z_no_rule(name + "(...)"));
  std::optional<std::pair<ExprId, ExprId>> split = affine_split(u, n, pool);
  if (!split) return err(z_no_rule(name + " of non-affine argument: " + display_plain_excerpt(pool, u)));
  // The tests compare ids, so an offset that becomes 0 only after simplification still counts as
  // nonzero and is refused.
  if (split->second != pool.integer(0) || split->first == pool.integer(0)) {
    return err(z_no_rule(name + "(ω n): argument must be a nonzero multiple of n"));
  }
  const ExprId cos_w = pool.func("cos", {split->first});
  const ExprId den = pool.add(
      {pool.pow(z, pool.integer(2)), transform_negate(pool.mul({pool.integer(2), z, cos_w}), pool), pool.integer(1)});
  // For ω = π/2 the cosine image z(z − cos ω)/(z² − 2z·cos ω + 1) reduces to z²/(z² + 1), the
  // series 1 − z⁻² + z⁻⁴ − ….
  const ExprId numer = name == "sin" ? pool.mul({z, pool.func("sin", {split->first})}) : pool.mul({z, z_minus(cos_w)});
  return pool.mul({numer, transform_reciprocal(den, pool)});
}

}  // namespace

Result<ExprId, TransformError> z_transform(ExprId a, ExprId n, ExprId z, ExprPool& pool) {
  if (z == n) return err(TransformError::of(TransformError::Kind::ZSameVariables));
  // The sequence must not hold z, because the scaling rule substitutes for z and the
  // differentiation rule derives in z over the whole image, coefficients included.
  if (std::optional<std::string> refusal = transform_input_refusal(a, z, "frequency", pool)) {
    return err(z_no_rule(std::move(*refusal)));
  }
  ZForward forward{n, z, pool};
  Result<ExprId, TransformError> image = forward.rec_transform(a, 0);
  if (!image.ok()) return image;
  return transform_simplify(image.value(), pool);
}

}  // namespace veltrane
