/*
 * Integrates a product of a coefficient and a power of an inverse trigonometric or hyperbolic
 * function by parts, one power at a time. The rule at the end splits the expression into the
 * coefficient c and the pair (name, k), then the recursion lowers k to 0, integrating a new
 * coefficient at each level. Those integrals go back through integrate, so a thread-local count
 * stops the rule from starting again inside its own attempt. A failure at any level drops the
 * whole result.
 */
#include "integrate/inverse_trig_ibp.hpp"

#include <vector>

#include "integrate/integrand_tests.hpp"
#include "integrate/integrate_driver.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

thread_local unsigned inverse_trig_attempts = 0;

// Marks an attempt for its lifetime; the count never drops below 0.
class InverseTrigAttempt {
 public:
  InverseTrigAttempt() { inverse_trig_attempts = 1; }
  ~InverseTrigAttempt() {
    if (inverse_trig_attempts > 0) --inverse_trig_attempts;
  }
  InverseTrigAttempt(const InverseTrigAttempt&) = delete;
  InverseTrigAttempt& operator=(const InverseTrigAttempt&) = delete;
};

}  // namespace

unsigned inverse_trig_ibp_depth() { return inverse_trig_attempts; }

std::optional<std::pair<std::string, std::int64_t>> inverse_trig_power(ExprId e, ExprId var, const ExprPool& pool) {
  std::int64_t k = 1;
  ExprId g = e;
  if (const auto* p = std::get_if<node::Pow>(&pool.get(e))) {
    if (pool.kind(p->exp) != NodeKind::Integer) return std::nullopt;
    auto n = expr_as_small_int(pool, p->exp, 1);
    // Exponents such as 1/2 or -1 are declined; a bare function keeps k = 1.
    if (!n || *n < 1) return std::nullopt;
    k = *n;
    g = p->base;
  }
  const auto* f = std::get_if<node::Func>(&pool.get(g));
  if (f == nullptr || f->args.size() != 1 || f->args[0] != var || !is_inverse_trig_name(f->name)) return std::nullopt;
  return std::pair{f->name, k};
}

std::optional<ExprId> inverse_trig_derivative(std::string_view name, ExprId var, ExprPool& pool) {
  const ExprId neg = pool.integer(-1);
  const ExprId x2 = pool.pow(var, pool.integer(2));
  const auto inv = [&](ExprId e) { return pool.pow(e, neg); };
  const auto sqrt = [&](ExprId e) { return pool.func("sqrt", {e}); };
  if (name == "atan") return inv(pool.add({pool.one(), x2}));
  if (name == "asin") return inv(sqrt(pool.add({pool.one(), pool.mul({neg, x2})})));
  if (name == "acos") return pool.mul({neg, inv(sqrt(pool.add({pool.one(), pool.mul({neg, x2})})))});
  if (name == "atanh") return inv(pool.add({pool.one(), pool.mul({neg, x2})}));
  if (name == "asinh") return inv(sqrt(pool.add({x2, pool.one()})));
  if (name == "acosh") return inv(sqrt(pool.add({x2, neg})));
  return std::nullopt;
}

std::optional<ExprId> integrate_termwise(ExprId e, ExprId var, ExprPool& pool) {
  if (const auto* a = std::get_if<node::Add>(&pool.get(e))) {
    // The argument list is copied because the recursive calls take the pool mutably and may add
    // nodes to it.
    const std::vector<ExprId> terms = a->args;
    std::vector<ExprId> out;
    out.reserve(terms.size());
    for (ExprId t : terms) {
      auto F = integrate_termwise(t, var, pool);
      if (!F) return std::nullopt;
      out.push_back(*F);
    }
    return pool.add(std::move(out));
  }
  auto r = integrate(e, var, pool);
  if (!r.ok()) return std::nullopt;
  return r.value().value;
}

std::optional<ExprId> ibp_inverse_trig(ExprId c, std::string_view name, std::int64_t k, ExprId var, ExprPool& pool) {
  // With no power left, the remaining coefficient is the whole integrand, which ends the
  // recursion.
  if (k <= 0) return integrate_termwise(c, var, pool);
  auto dg = inverse_trig_derivative(name, var, pool);
  if (!dg) return std::nullopt;
  auto C = integrate_termwise(c, var, pool);
  if (!C) return std::nullopt;
  const ExprId Cs = simplify(*C, pool).value;
  ExprId G = pool.func(name, {var});
  if (k != 1) G = pool.pow(G, pool.integer_i64(k));
  const ExprId T = pool.mul({Cs, G});
  // C·g' becomes the coefficient of the next level, so it is simplified before being integrated
  // there.
  const ExprId I2 = simplify_expanded(pool.mul({Cs, *dg}), pool).value;
  auto R = ibp_inverse_trig(I2, name, k - 1, var, pool);
  if (!R) return std::nullopt;
  // For atan(x), c = 1 and k = 1 give C = x and I2 = x/(1 + x²), so the result is x·atan(x) - R
  // with R the integral of I2. For k = 2 the factors -2 and -1 multiply up through the levels.
  return pool.add({T, pool.mul({pool.integer_i64(-k), *R})});
}

std::optional<ExprId> rule_inverse_trig_ibp(ExprId expr, ExprId var, ExprPool& pool) {
  std::optional<std::pair<std::string, std::int64_t>> hit;
  ExprId c = pool.one();
  const NodeKind kind = pool.kind(expr);
  if (kind == NodeKind::Pow || kind == NodeKind::Func) {
    hit = inverse_trig_power(expr, var, pool);
  } else if (kind == NodeKind::Mul) {
    const std::vector<ExprId> factors = std::get<node::Mul>(pool.get(expr)).args;
    std::vector<ExprId> rest;
    for (ExprId f : factors) {
      if (auto h = inverse_trig_power(f, var, pool)) {
        // Two matching factors, as in atan(x)·asin(x), leave no single g to lower.
        if (hit) return std::nullopt;
        hit = std::move(h);
      } else {
        rest.push_back(f);
      }
    }
    if (rest.size() == 1) c = rest[0];
    if (rest.size() > 1) c = pool.mul(std::move(rest));
    // A factor like atan(2·x) fails the match above, since its argument is not var, and so lands
    // in c.
    if (hit && contains_inverse_trig(c, pool)) return std::nullopt;
  }
  if (!hit || hit->second > kInverseTrigMaxPower || inverse_trig_attempts != 0) return std::nullopt;
  // Constructed only after the zero test, and alive until the recursion returns, so nested calls
  // on this thread see the mark.
  InverseTrigAttempt attempt;
  return ibp_inverse_trig(c, hit->first, hit->second, var, pool);
}

}  // namespace veltrane
