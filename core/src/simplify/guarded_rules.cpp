// The guarded rule table of the assumption-guarded rebuild: identities that
// hold only for positive or non-zero sub-expressions. Each rule looks at one
// node and returns its result with the conditions it needs; the rebuild
// accepts it only when every condition is literally one of the facts.
//
// Results are built whether or not the conditions will hold (the rebuild
// decides afterwards), through the pool's constructors: sums and products
// by ExprPool::add / ExprPool::mul, logarithms interned as Func "log" [x]
// directly.

#include "simplify/colored_internal.hpp"
#include "simplify/rule_helpers.hpp"
#include "simplify/undefined_value.hpp"

namespace veltrane {

std::vector<ExprId> log_of_each_factor(ExprPool& pool, const std::vector<ExprId>& factors) {
  std::vector<ExprId> logs;
  logs.reserve(factors.size());
  for (ExprId f : factors) logs.push_back(pool.intern(node::Func{"log", {f}}));
  return logs;
}

namespace colored {
namespace {

ExprId log_of(ExprPool& pool, ExprId x) { return pool.intern(node::Func{"log", {x}}); }

// The argument of a one-argument application of `name`.
std::optional<ExprId> unary_func_arg(const ExprNode& n, std::string_view name) {
  const auto* f = std::get_if<node::Func>(&n);
  if (f == nullptr || f->name != name || f->args.size() != 1) return std::nullopt;
  return f->args[0];
}

std::optional<ExprId> unary_func_arg(const ExprPool& pool, ExprId id, std::string_view name) {
  return unary_func_arg(pool.get(id), name);
}

const node::Pow* as_pow(const ExprPool& pool, ExprId id) { return std::get_if<node::Pow>(&pool.get(id)); }

std::vector<SideCondition> positive_each(const std::vector<ExprId>& ids) {
  std::vector<SideCondition> out;
  out.reserve(ids.size());
  for (ExprId e : ids) out.push_back(SideCondition::positive(e));
  return out;
}

// sqrt(b²) = b for b > 0.
std::optional<GuardedRewrite> sqrt_of_square_positive(const ExprNode& n, ExprPool& pool) {
  auto arg = unary_func_arg(n, "sqrt");
  if (!arg) return std::nullopt;
  const node::Pow* p = as_pow(pool, *arg);
  if (p == nullptr || !is_integer_value(pool, p->exp, 2)) return std::nullopt;
  return GuardedRewrite{p->base, {SideCondition::positive(p->base)}};
}

// |x| = x for x > 0.
std::optional<GuardedRewrite> abs_of_positive(const ExprNode& n, ExprPool&) {
  auto arg = unary_func_arg(n, "abs");
  if (!arg) return std::nullopt;
  return GuardedRewrite{*arg, {SideCondition::positive(*arg)}};
}

// log(f₁⋯fₙ) = log f₁ + … + log fₙ for every fᵢ > 0.
std::optional<GuardedRewrite> log_of_product_positive(const ExprNode& n, ExprPool& pool) {
  auto arg = unary_func_arg(n, "log");
  if (!arg) return std::nullopt;
  const auto* m = std::get_if<node::Mul>(&pool.get(*arg));
  if (m == nullptr || m->args.size() < 2) return std::nullopt;
  std::vector<ExprId> factors = m->args;
  ExprId sum = pool.add(log_of_each_factor(pool, factors));
  return GuardedRewrite{sum, positive_each(factors)};
}

// exp(log x) = x for x > 0.
std::optional<GuardedRewrite> exp_of_log(const ExprNode& n, ExprPool& pool) {
  auto arg = unary_func_arg(n, "exp");
  if (!arg) return std::nullopt;
  auto x = unary_func_arg(pool, *arg, "log");
  if (!x) return std::nullopt;
  return GuardedRewrite{*x, {SideCondition::positive(*x)}};
}

// log x₁ + … + log xₙ = log(x₁⋯xₙ) for every xᵢ > 0.
std::optional<GuardedRewrite> sum_of_logs(const ExprNode& n, ExprPool& pool) {
  const auto* a = std::get_if<node::Add>(&n);
  if (a == nullptr || a->args.size() < 2) return std::nullopt;
  std::vector<ExprId> xs;
  xs.reserve(a->args.size());
  for (ExprId t : a->args) {
    auto x = unary_func_arg(pool, t, "log");
    if (!x) return std::nullopt;
    xs.push_back(*x);
  }
  std::vector<SideCondition> conditions = positive_each(xs);
  ExprId product = pool.mul(std::move(xs));
  return GuardedRewrite{log_of(pool, product), std::move(conditions)};
}

// A power b^e whose logarithm is e·log b once b > 0: log(bᵉ) = e·log b
// needs Im(e·log b) in (−π, π], which a real e guarantees and a complex one
// does not (log(2^(10i)) is not 10i·log 2). Exponents not known to be real
// give nothing.
const node::Pow* power_with_real_exponent(const ExprPool& pool, ExprId id) {
  const node::Pow* p = as_pow(pool, id);
  return p != nullptr && is_known_real(pool, p->exp) ? p : nullptr;
}

// log(bᵉ) = e·log b for b > 0 and a real e.
std::optional<GuardedRewrite> log_of_pow(const ExprNode& n, ExprPool& pool) {
  auto arg = unary_func_arg(n, "log");
  if (!arg) return std::nullopt;
  const node::Pow* p = power_with_real_exponent(pool, *arg);
  if (p == nullptr) return std::nullopt;
  ExprId base = p->base;
  ExprId exp = p->exp;
  return GuardedRewrite{pool.mul({exp, log_of(pool, base)}), {SideCondition::positive(base)}};
}

bool has_negative_integer_exponent(const ExprPool& pool, ExprId id) {
  const node::Pow* p = as_pow(pool, id);
  if (p == nullptr) return false;
  const auto* e = std::get_if<node::Integer>(&pool.get(p->exp));
  return e != nullptr && e->value < 0;
}

// log(f₁⋯fₙ) with a factor b^(−k): one term per factor, e·log b for a power
// b^e with a real exponent (b > 0), log f for any other factor (f > 0).
std::optional<GuardedRewrite> log_of_quotient(const ExprNode& n, ExprPool& pool) {
  auto arg = unary_func_arg(n, "log");
  if (!arg) return std::nullopt;
  const auto* m = std::get_if<node::Mul>(&pool.get(*arg));
  if (m == nullptr || m->args.size() < 2) return std::nullopt;
  std::vector<ExprId> factors = m->args;
  bool quotient = false;
  for (ExprId f : factors) quotient = quotient || has_negative_integer_exponent(pool, f);
  if (!quotient) return std::nullopt;
  std::vector<ExprId> terms;
  std::vector<SideCondition> conditions;
  for (ExprId f : factors) {
    if (const node::Pow* p = power_with_real_exponent(pool, f)) {
      ExprId base = p->base;
      ExprId exp = p->exp;
      terms.push_back(pool.mul({exp, log_of(pool, base)}));
      conditions.push_back(SideCondition::positive(base));
    } else {
      terms.push_back(log_of(pool, f));
      conditions.push_back(SideCondition::positive(f));
    }
  }
  return GuardedRewrite{pool.add(std::move(terms)), std::move(conditions)};
}

// b⁰ = 1 for b ≠ 0 (∞⁰ has no value: left alone).
std::optional<GuardedRewrite> pow_zero_nonzero(const ExprNode& n, ExprPool& pool) {
  const auto* p = std::get_if<node::Pow>(&n);
  if (p == nullptr || !is_integer_zero(pool, p->exp) || holds_non_finite(pool, p->base)) return std::nullopt;
  if (holds_undefined_value(p->base, pool)) return std::nullopt;  // nor has log(0)⁰
  return GuardedRewrite{pool.one(), {SideCondition::non_zero(p->base)}};
}

// c·c⁻¹ = c⁻¹·c = 1 for c ≠ 0 (∞/∞ has no value: left alone).
std::optional<GuardedRewrite> mul_inverse_nonzero(const ExprNode& n, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&n);
  if (m == nullptr || m->args.size() != 2 || holds_non_finite(pool, m->args[0]) || holds_non_finite(pool, m->args[1])) {
    return std::nullopt;
  }
  ExprId c = m->args[0];
  ExprId d = m->args[1];
  auto inverse_of = [&](ExprId power, ExprId base) {
    const node::Pow* p = as_pow(pool, power);
    return p != nullptr && p->base == base && is_integer_value(pool, p->exp, -1);
  };
  // log(0)·log(0)⁻¹ has no value either.
  if (inverse_of(d, c) && !holds_function_pole(c, pool))
    return GuardedRewrite{pool.one(), {SideCondition::non_zero(c)}};
  if (inverse_of(c, d) && !holds_function_pole(d, pool))
    return GuardedRewrite{pool.one(), {SideCondition::non_zero(d)}};
  return std::nullopt;
}

constexpr GuardedRule kTable[] = {
    {"sqrt_of_square_positive", sqrt_of_square_positive},
    {"abs_of_positive", abs_of_positive},
    {"log_of_product_positive", log_of_product_positive},
    {"exp_of_log", exp_of_log},
    {"sum_of_logs", sum_of_logs},
    {"log_of_pow", log_of_pow},
    {"log_of_quotient", log_of_quotient},
    {"pow_zero_nonzero", pow_zero_nonzero},
    {"mul_inverse_nonzero", mul_inverse_nonzero},
};

}  // namespace

std::span<const GuardedRule> guarded_rules() { return kTable; }

}  // namespace colored
}  // namespace veltrane
