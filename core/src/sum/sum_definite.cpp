// sum_definite: the route order, the pole scan of the telescoping route and
// the geometric route.
#include "sum/sum_definite.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/display.hpp"
#include "kernel/occurs.hpp"
#include "kernel/subs.hpp"
#include "poly/factor_z.hpp"
#include "poly/uni_poly.hpp"
#include "sum/hypergeometric_term.hpp"
#include "sum/zeta_sums.hpp"
#include "sum/sum_indefinite.hpp"
#include "sum/term_helpers.hpp"

namespace veltrane {
namespace {

// Ranges shorter than this are scanned point by point when a denominator
// is not a polynomial in k.
constexpr std::int64_t kEnumeratedRange = 2048;

SumError bound_error(std::string message) { return SumError{SumError::Kind::BoundSubstitution, std::move(message)}; }

ExprId subs_one(ExprId e, ExprId from, ExprId to, ExprPool& pool) {
  SubsMapping m;
  m[from] = to;
  return subs(e, m, pool);
}

bool negative_number(const ExprPool& pool, ExprId e) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value < 0;
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value < 0;
  return false;
}

// Visits Add, Mul and Func arguments and both sides of a Pow; `at_pow` sees
// every Pow node first.
template <class AtPow>
void walk_pows(const ExprPool& pool, ExprId e, AtPow&& at_pow) {
  const ExprNode& n = pool.get(e);
  const auto each = [&](const IdList& args) {
    for (ExprId a : args) walk_pows(pool, a, at_pow);
  };
  if (const auto* a = std::get_if<node::Add>(&n)) each(a->args);
  if (const auto* m = std::get_if<node::Mul>(&n)) each(m->args);
  if (const auto* f = std::get_if<node::Func>(&n)) each(f->args);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    at_pow(*p);
    walk_pows(pool, p->base, at_pow);
    walk_pows(pool, p->exp, at_pow);
  }
}

std::vector<ExprId> collect_negative_power_bases(const ExprPool& pool, ExprId e) {
  std::vector<ExprId> out;
  walk_pows(pool, e, [&](const node::Pow& p) {
    if (negative_number(pool, p.exp)) out.push_back(p.base);
  });
  return out;
}

bool contains_zero_division(const ExprPool& pool, ExprId e) {
  bool found = false;
  walk_pows(pool, e, [&](const node::Pow& p) {
    const auto* b = std::get_if<node::Integer>(&pool.get(p.base));
    if (b != nullptr && b->value == 0 && negative_number(pool, p.exp)) found = true;
  });
  return found;
}

// The integer roots in [lo, hi] of the linear factors over ℤ of q; false
// when q is not a polynomial in k.
bool denominator_roots(const ExprPool& pool, ExprId q, ExprId k, std::int64_t lo, std::int64_t hi,
                       std::vector<std::int64_t>& out) {
  Result<UniPoly, ConversionError> p = int_poly_from_expr(q, k, pool);
  if (!p.ok()) return false;
  if (p->degree() < 1) return true;
  Result<UniPolyFactorization, FactorError> f = fmpz_poly_factor_z(p.value());
  if (!f.ok()) return true;
  const std::vector<std::int64_t> roots = linear_integer_roots(f.value(), lo, hi);
  out.insert(out.end(), roots.begin(), roots.end());
  return true;
}

// The smallest integer of [lo, hi] at which the summand divides by zero.
std::optional<std::int64_t> first_pole(ExprId term, ExprId k, std::int64_t lo, std::int64_t hi, ExprPool& pool) {
  const ExprId s = simplify_value(term, pool);
  std::vector<std::int64_t> cands;
  bool complete = true;
  for (ExprId q : collect_negative_power_bases(pool, s)) {
    if (!denominator_roots(pool, q, k, lo, hi, cands)) complete = false;
  }
  std::int64_t width = 0;
  if (!complete && !__builtin_sub_overflow(hi, lo, &width) && width < kEnumeratedRange) {
    for (std::int64_t v = lo; v <= hi; ++v) cands.push_back(v);
  }
  std::sort(cands.begin(), cands.end());
  cands.erase(std::unique(cands.begin(), cands.end()), cands.end());
  for (std::int64_t v : cands) {
    if (contains_zero_division(pool, simplify_value(subs_one(s, k, pool.integer_i64(v), pool), pool))) return v;
  }
  return std::nullopt;
}

Result<DerivationLog, SumError> telescope(ExprId term, ExprId k, ExprId lo, ExprId hi, ExprId g, ExprPool& pool) {
  const ExprId hi1 = simplify_value(pool.add({hi, pool.integer(1)}), pool);
  const ExprId g_hi = simplify_value(subs_one(g, k, hi1, pool), pool);
  const ExprId g_lo = simplify_value(subs_one(g, k, lo, pool), pool);
  const std::optional<std::int64_t> a = integer_node_i64(pool, lo);
  const std::optional<std::int64_t> b = integer_node_i64(pool, hi);
  if (a && b && *b >= *a) {
    if (std::optional<std::int64_t> v = first_pole(term, k, *a, *b, pool)) {
      return err(bound_error("the summand is undefined at k = " + std::to_string(*v) +
                             ", which lies inside the summation range: that term of the sum is a division by zero, "
                             "so the sum has no value and the telescoped difference G(hi+1) - G(lo) is not it"));
    }
  }
  const ExprId value = simplify_value(pool.add({g_hi, pool.mul({g_lo, pool.integer(-1)})}), pool);
  if (contains_zero_division(pool, value)) {
    return err(bound_error("the antidifference has a pole inside the summation range (telescoping gave " +
                           display_plain(pool, value) +
                           ", which contains a division by zero) — a term of the sum is undefined for some integer "
                           "between the bounds, so the telescoped difference G(hi+1) - G(lo) is not the sum"));
  }
  DerivationLog log{value, {}};
  log.push(DerivationStep{"gosper_definite_telescope", term, value, {}});
  return log;
}

// C·(r^(hi+1) − r^lo)/(r − 1) for a summand C·b^e with a symbolic base b
// and an exponent e affine in k; none when the summand has another shape.
std::optional<DerivationLog> geometric(ExprId term, ExprId k, ExprId lo, ExprId hi, ExprPool& pool) {
  if (lo == pool.pos_infinity()) return std::nullopt;
  std::vector<ExprId> factors;
  if (const auto* m = std::get_if<node::Mul>(&pool.get(term))) {
    factors.assign(m->args.begin(), m->args.end());
  } else {
    factors.push_back(term);
  }
  std::vector<ExprId> constants;
  std::optional<node::Pow> power;
  for (ExprId f : factors) {
    if (term_is_free_of(pool, f, k)) {
      constants.push_back(f);
      continue;
    }
    if (power) return std::nullopt;
    const auto* p = std::get_if<node::Pow>(&pool.get(f));
    if (p == nullptr || !term_is_free_of(pool, p->base, k) || term_is_free_of(pool, p->exp, k)) return std::nullopt;
    power = *p;
  }
  if (!power) return std::nullopt;
  const NodeKind base_kind = kind_of(pool.get(power->base));
  if (base_kind == NodeKind::Integer || base_kind == NodeKind::Rational) return std::nullopt;
  Result<std::int64_t, SumError> slope = affine_slope(pool, power->exp, k);
  if (!slope.ok() || slope.value() == 0 || slope.value() == INT64_MIN) return std::nullopt;
  const std::int64_t a = slope.value();
  const ExprId c0 = simplify_value(pool.add({power->exp, pool.mul({pool.integer_i64(-a), k})}), pool);
  if (!term_is_free_of(pool, c0, k)) return std::nullopt;
  const ExprId r = simplify_value(pool.pow(power->base, pool.integer_i64(a)), pool);
  constants.push_back(pool.pow(power->base, c0));
  const ExprId c = simplify_value(pool.mul(constants), pool);
  const ExprId hi1 = simplify_value(pool.add({hi, pool.integer(1)}), pool);
  const ExprId minus_one = pool.integer(-1);
  const ExprId diff = pool.add({pool.pow(r, hi1), pool.mul({minus_one, pool.pow(r, lo)})});
  const ExprId value = simplify_value(pool.mul({c, diff, pool.pow(pool.add({r, minus_one}), pool.integer(-1))}), pool);
  DerivationLog log{value, {}};
  log.push(DerivationStep{"geometric_symbolic_ratio",
                          term,
                          value,
                          {SideCondition::non_zero(simplify_value(pool.add({r, minus_one}), pool))}});
  return log;
}

}  // namespace

Result<DerivationLog, SumError> sum_definite(ExprId term, ExprId k, ExprId lo, ExprId hi, ExprPool& pool) {
  const ExprId inf = pool.pos_infinity();
  const SumError not_summable{SumError::Kind::NotGosperSummable, {}};
  if (hi == inf) {
    if (occurs_in(pool, lo, inf)) return err(not_summable);
    std::optional<ExprId> v = sum_special(term, k, lo, hi, pool);
    if (!v) return err(not_summable);
    DerivationLog log{*v, {}};
    log.push(DerivationStep{"basel_zeta_even", term, *v, {}});
    return log;
  }
  if (occurs_in(pool, lo, inf) || occurs_in(pool, hi, inf)) return err(not_summable);
  Result<DerivationLog, SumError> indefinite = sum_indefinite(term, k, pool);
  if (indefinite.ok()) return telescope(term, k, lo, hi, indefinite->value, pool);
  if (indefinite.error().budget) return indefinite;
  if (std::optional<DerivationLog> g = geometric(term, k, lo, hi, pool)) return std::move(*g);
  return indefinite;
}

}  // namespace veltrane
