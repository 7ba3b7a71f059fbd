#include "integrate/liouville_tests.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

#include "assume/assume.hpp"
#include "integrate/integrand_tests.hpp"
#include "integrate/tower_generators.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "poly/qpoly.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

// The value of an Integer node that is negative and fits 64 bits.
std::optional<std::int64_t> liouville_negative_integer(ExprId e, const ExprPool& pool) {
  if (pool.kind(e) != NodeKind::Integer) return std::nullopt;
  auto v = expr_as_small_int(pool, e, 1);
  if (!v || *v >= 0) return std::nullopt;
  return v;
}

// The slope of a linear argument when it is proven non-zero.
bool liouville_linear_proven(ExprId arg, ExprId var, ExprPool& pool) {
  auto lc = linear_coefficients(arg, var, pool);
  return lc && slope_proven_nonzero(lc->first, pool);
}

bool liouville_is_special_kernel(std::string_view name) {
  return name == "exp" || name == "sin" || name == "cos" || name == "sinh" || name == "cosh";
}

// A polynomial of degree at least 1 whatever its parameters: exact rational
// coefficients after expansion with a non-constant part, or a linear form
// with a proven slope.
bool liouville_degree_proven(ExprId base, ExprId var, ExprPool& pool) {
  const ExprId expanded = simplify_expanded(base, pool).value;
  if (auto q = expr_to_qpoly(expanded, var, pool)) return qpoly_degree(*q) >= 1;
  return liouville_linear_proven(expanded, var, pool);
}

}  // namespace

bool slope_proven_nonzero(ExprId slope, ExprPool& pool) {
  const ExprId s = simplify(slope, pool).value;
  if (auto q = node_rational_value(pool, s)) return sgn(*q) != 0;
  if (pool.kind(s) == NodeKind::Float) return const_to_f64(s, pool).value_or(0.0) != 0.0;
  const Sign sign = sign_under_assumptions(s, pool);
  return sign == Sign::Positive || sign == Sign::Negative;
}

std::optional<std::pair<std::string, ExprId>> li_not_elementary(ExprId e, ExprId var, ExprPool& pool) {
  const auto* p = std::get_if<node::Pow>(&pool.get(e));
  if (p == nullptr) return std::nullopt;
  const ExprId L = p->base;
  if (!liouville_negative_integer(p->exp, pool)) return std::nullopt;
  const auto* f = std::get_if<node::Func>(&pool.get(L));
  if (f == nullptr || f->name != "log" || f->args.size() != 1) return std::nullopt;
  const ExprId a = f->args[0];
  if (!liouville_linear_proven(a, var, pool)) return std::nullopt;
  return std::pair{"1/" + display_plain(pool, L) +
                       " is the logarithmic integral li, which is not elementary "
                       "(Liouville's theorem)",
                   a};
}

std::optional<std::string> liouville_product_test(ExprId e, ExprId var, ExprPool& pool) {
  // A power of a product with an integer exponent counts as the product of
  // the powers of its factors, here and for every factor of a product.
  std::vector<ExprId> factors;
  if (const auto* m = std::get_if<node::Mul>(&pool.get(e))) {
    const std::vector<ExprId> args = m->args;
    for (ExprId f : args) {
      auto spread = distribute_pow_over_mul(f, pool);
      if (spread) {
        factors.insert(factors.end(), spread->begin(), spread->end());
      } else {
        factors.push_back(f);
      }
    }
  } else if (auto spread = distribute_pow_over_mul(e, pool)) {
    factors = std::move(*spread);
  } else {
    return std::nullopt;
  }
  std::optional<std::string> special;
  std::optional<std::pair<std::string, ExprId>> li;
  std::vector<ExprId> denominators;
  bool polynomial_denominator = false;
  for (ExprId f : factors) {
    if (independent_of(f, var, pool)) continue;
    if (const auto* fn = std::get_if<node::Func>(&pool.get(f));
        fn != nullptr && fn->args.size() == 1 && liouville_is_special_kernel(fn->name)) {
      const ExprId arg = fn->args[0];
      if (!linear_coefficients(arg, var, pool)) return std::nullopt;
      // A slope that could be zero makes the factor a constant for that
      // value: no finding can be proven.
      if (!liouville_linear_proven(arg, var, pool)) return std::nullopt;
      if (special) return std::nullopt;
      special = display_plain(pool, f);
      continue;
    }
    const auto* p = std::get_if<node::Pow>(&pool.get(f));
    if (p == nullptr) return std::nullopt;
    auto n = liouville_negative_integer(p->exp, pool);
    if (!n || *n == INT64_MIN) return std::nullopt;
    const ExprId base = p->base;
    if (auto msg = li_not_elementary(f, var, pool)) {
      if (li) return std::nullopt;
      li = std::move(msg);
      continue;
    }
    if (!is_polynomial_in_var(base, var, pool)) return std::nullopt;
    if (!liouville_degree_proven(base, var, pool)) return std::nullopt;
    denominators.push_back(*n == -1 ? base : pool.pow(base, pool.integer_i64(-*n)));
    polynomial_denominator = true;
  }
  if (special && polynomial_denominator) {
    return *special +
           " divided by a polynomial gives a special-function integral (Ei/Si/Ci/Shi/Chi), which is not elementary "
           "(Liouville's theorem)";
  }
  if (!li) return std::nullopt;
  if (denominators.empty()) return li->first;
  const ExprId D = denominators.size() == 1 ? denominators[0] : pool.mul(denominators);
  const ExprId ratio = simplify(pool.mul({D, pool.pow(li->second, pool.integer(-1))}), pool).value;
  if (independent_of(ratio, var, pool)) return std::nullopt;
  return li->first;
}

}  // namespace veltrane
