// The fixed constructors of the limit engine: infinities, π/2, quotients,
// point substitution, the numerator/denominator split of a product and the
// tidying of a limit value (which also makes 0 of a positive power of 0 and
// of sqrt or cbrt of a zero value, left alone by the simplifier). Nothing here fails; every node made stays in
// the pool.

#include <limits>

#include "budget/budget.hpp"
#include "calculus/limit_helpers.hpp"
#include "calculus/limit_internal.hpp"
#include "kernel/subs.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

// Nested products are flattened depth first, so (x·y)·z gives x, y, z in order. Anything that is
// not a Mul is one factor, including a power whose base is a product: (x·y)^2 stays whole.
void lb_collect_factors(ExprId e, const ExprPool& pool, std::vector<ExprId>& out) {
  if (const auto* m = std::get_if<node::Mul>(&pool.get(e))) {
    for (ExprId c : m->args) lb_collect_factors(c, pool, out);
  } else {
    out.push_back(e);
  }
}

// An empty list is the empty product 1, which is how numerator_denominator returns denominator 1
// for an expression without negative powers.
ExprId lb_join_product(std::vector<ExprId> list, ExprPool& pool) {
  if (list.empty()) return pool.integer(1);
  if (list.size() == 1) return list[0];
  return pool.mul(std::move(list));
}

ExprId lb_simplified(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

bool lb_is_integer_zero(ExprId e, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  return i != nullptr && i->value == 0;
}

// Only exact Integer and Rational nodes count. For any other exponent the answer is false, and
// lb_tidy_node then asks sign_under_assumptions.
bool lb_is_positive_number(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value > 0;
  if (const auto* r = std::get_if<node::Rational>(&n)) return r->value > 0;
  return false;
}

}  // namespace

ExprId neg_infinity(ExprPool& pool) {
  const ExprId minus_one = pool.integer(-1);
  const ExprId inf = pool.pos_infinity();
  return pool.mul({minus_one, inf});
}

// Only the top bit of sign is read: 0x80 gives −∞, while 0x00 and 0x01 both give +∞.
ExprId signed_infinity(ExprPool& pool, std::uint8_t sign) {
  return (sign & 0x80u) != 0 ? neg_infinity(pool) : pool.pos_infinity();
}

ExprId half_pi(ExprPool& pool) {
  const ExprId pi = pool.pi_symbol();
  const ExprId half = pool.rational_i32(1, 2);
  return pool.mul({pi, half});
}

// Built as a·b^(−1) and then simplified. b is not tested for 0 here, so a caller that needs a
// nonzero divisor must check it first.
ExprId quotient(ExprId a, ExprId b, ExprPool& pool) {
  const ExprId inv = pool.pow(b, pool.integer(-1));
  return lb_simplified(pool.mul({a, inv}), pool);
}

// Stops at the simplifier's result, so forms such as a positive power of 0 may remain;
// substitute_point adds the tidying pass.
ExprId substitute_and_simplify(ExprId expr, ExprId var, ExprId value, ExprPool& pool) {
  SubsMapping m;
  m.emplace(var, value);
  return lb_simplified(subs(expr, m, pool), pool);
}

ExprId substitute_point(ExprId e, ExprId var, ExprId point, ExprPool& pool) {
  return tidy_limit_value(substitute_and_simplify(e, var, point, pool), pool);
}

std::vector<ExprId> product_factors(ExprId e, const ExprPool& pool) {
  std::vector<ExprId> out;
  lb_collect_factors(e, pool, out);
  return out;
}

// Only integer exponents decide the side: x·y^(−2)·3 gives (x·3, y^2), while x^(−1/2) stays in the
// numerator. Neither part is simplified.
std::pair<ExprId, ExprId> numerator_denominator(ExprId e, ExprPool& pool) {
  std::vector<ExprId> num, den;
  for (ExprId f : product_factors(e, pool)) {
    const auto* p = std::get_if<node::Pow>(&pool.get(f));
    const auto* k = p != nullptr ? std::get_if<node::Integer>(&pool.get(p->exp)) : nullptr;
    if (k == nullptr) {
      num.push_back(f);
      continue;
    }
    if (k->value < 0) {
      const BigInt magnitude = -k->value;
      // Magnitudes up to 2^32 − 1 move to the denominator. A larger one stays above as the
      // original negative power, so the quotient of the two parts still equals e.
      if (magnitude < BigInt(std::numeric_limits<std::uint32_t>::max()) + 1) {
        const ExprId base = p->base;
        den.push_back(pool.pow(base, pool.intern(node::Integer{magnitude})));
      } else {
        num.push_back(f);
      }
    } else if (k->value == 0) {
      // A literal exponent 0 contributes 1 whatever the base, even a base that is itself 0.
      num.push_back(pool.integer(1));
    } else {
      num.push_back(f);
    }
  }
  return {lb_join_product(std::move(num), pool), lb_join_product(std::move(den), pool)};
}

namespace {

ExprId lb_tidy(ExprId e, ExprPool& pool, LimitRewriteMemo& memo);

// Works bottom up: simplify, tidy the children, rebuild the node from them, then simplify again,
// since tidied children can allow new folding. In 3 + 0^(1/2) the power becomes 0 first, and the
// sum can then fold to 3.
ExprId lb_tidy_node(ExprId e, ExprPool& pool, LimitRewriteMemo& memo) {
  const ExprId s = lb_simplified(e, pool);
  // Stopped by the budget: the value as it is, which the engine's poll
  // does not let through.
  if (poll_budget()) return s;
  const ExprNode& n = pool.get(s);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId base = lb_tidy(p->base, pool, memo);
    const ExprId exp = lb_tidy(p->exp, pool, memo);
    const ExprId power = pool.pow(base, exp);
    // The exponent must be known to be positive. 0^0, 0^(−1) and 0^x with x of unknown sign fall
    // through to the simplifier instead of becoming 0.
    if (lb_is_integer_zero(base, pool) &&
        (lb_is_positive_number(exp, pool) || sign_under_assumptions(exp, pool) == Sign::Positive)) {
      return pool.integer(0);
    }
    if (!simplifies_to_one(base, pool)) return lb_simplified(power, pool);
    // 1^∞ is indeterminate, so a base that simplifies to 1 gives 1 only when the exponent is
    // neither infinite nor has a pole.
    if (has_pole_after_simplify(exp, pool) || is_pos_infinity(exp, pool) || is_neg_infinity(exp, pool)) {
      return lb_simplified(power, pool);
    }
    return pool.integer(1);
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    const std::string name = f->name;
    std::vector<ExprId> args;
    args.reserve(f->args.size());
    for (ExprId a : f->args) args.push_back(lb_tidy(a, pool, memo));
    // Values at 0 are filled in only for the functions named here; another function, such as log,
    // is rebuilt and left to the simplifier.
    if (args.size() == 1 && is_zero_value(args[0], pool)) {
      if (name == "sin" || name == "sinh" || name == "tan") return pool.integer(0);
      if (name == "cos" || name == "cosh" || name == "exp") return pool.integer(1);
      if (name == "sqrt" || name == "cbrt") return pool.integer(0);
    }
    return lb_simplified(pool.func(name, std::move(args)), pool);
  }
  if (const auto* a = std::get_if<node::Add>(&n)) {
    std::vector<ExprId> args;
    args.reserve(a->args.size());
    for (ExprId c : a->args) args.push_back(lb_tidy(c, pool, memo));
    return lb_simplified(pool.add(std::move(args)), pool);
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    std::vector<ExprId> args;
    args.reserve(m->args.size());
    for (ExprId c : m->args) args.push_back(lb_tidy(c, pool, memo));
    return lb_simplified(pool.mul(std::move(args)), pool);
  }
  // Symbols, numbers and the node kinds not handled above are returned simplified, without a visit
  // to their children.
  return s;
}

// The recursion in lb_tidy_node must come back through here rather than call itself, or shared
// nodes would bypass the memo.
ExprId lb_tidy(ExprId e, ExprPool& pool, LimitRewriteMemo& memo) {
  return memoised_rewrite(e, pool, memo, lb_tidy_node);
}

}  // namespace

// Each distinct node is tidied once (a shared chain is a tree of
// exponential size).
ExprId tidy_limit_value(ExprId e, ExprPool& pool) {
  LimitRewriteMemo memo;
  return lb_tidy(e, pool, memo);
}

}  // namespace veltrane
