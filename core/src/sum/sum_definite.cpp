// sum_definite: the route order, the pole scan of the telescoping route and
// the geometric route.
#include "sum/sum_definite.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "budget/budget.hpp"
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
// is not a polynomial in k; at most this many poles are taken from one
// family of gamma poles, and an antidifference that is undefined at a
// numeric bound is stepped at most this far into the range.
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

// Visits the gamma and factorial nodes that stand as factors rather than in
// a reciprocal (a negative power toggles; a gamma inside another function
// counts as a factor), with the offset that turns the argument into the
// gamma argument (1 for factorial).
template <class AtGamma>
void walk_gamma_factors(const ExprPool& pool, ExprId e, bool reciprocal, AtGamma&& at_gamma) {
  const ExprNode& n = pool.get(e);
  const auto each = [&](const IdList& args, bool flag) {
    for (ExprId a : args) walk_gamma_factors(pool, a, flag, at_gamma);
  };
  if (const auto* a = std::get_if<node::Add>(&n)) each(a->args, reciprocal);
  if (const auto* m = std::get_if<node::Mul>(&n)) each(m->args, reciprocal);
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (!reciprocal && f->args.size() == 1 && (f->name == "gamma" || f->name == "factorial")) {
      at_gamma(f->args[0], f->name == "factorial" ? 1 : 0);
    }
    each(f->args, false);
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    walk_gamma_factors(pool, p->base, negative_number(pool, p->exp) ? !reciprocal : reciprocal, at_gamma);
    walk_gamma_factors(pool, p->exp, false, at_gamma);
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

// How a value, as written, is undefined: a division by zero, or a gamma
// factor at a pole (a reciprocal gamma there is 0, not undefined).
enum class Undefined : std::uint8_t { ZeroDivision, GammaPole };

std::optional<Undefined> undefined_in(const ExprPool& pool, ExprId e) {
  if (contains_zero_division(pool, e)) return Undefined::ZeroDivision;
  bool pole = false;
  walk_gamma_factors(pool, e, false, [&](ExprId arg, int offset) {
    const auto* i = std::get_if<node::Integer>(&pool.get(arg));
    if (i != nullptr && i->value + offset <= 0) pole = true;
  });
  if (pole) return Undefined::GammaPole;
  return std::nullopt;
}

const char* undefined_text(Undefined u) {
  return u == Undefined::ZeroDivision ? "a division by zero" : "a pole of the gamma function";
}

// The integers of [lo, hi] (lo or hi may be the 64-bit limit of an open
// side) at which the simplified summand s may be undefined: the integer
// roots of the linear factors of its polynomial denominators, and the poles
// k ≤ −b/a of its gamma factors Γ(a·k + b), a ≥ 1, at most kEnumeratedRange
// of them per factor, taken from the end of the range that is a number
// (the low end when both are). `complete` is false when some denominator or
// gamma argument is not of these shapes or a family was cut short.
struct Candidates {
  std::vector<std::int64_t> points;
  bool complete = true;
};

Candidates candidate_points(const ExprPool& pool, ExprId s, ExprId k, std::int64_t lo, std::int64_t hi, bool from_top) {
  Candidates out;
  for (ExprId q : collect_negative_power_bases(pool, s)) {
    Result<UniPoly, ConversionError> p = int_poly_from_expr(q, k, pool);
    if (!p.ok()) {
      out.complete = false;
      continue;
    }
    if (p->degree() < 1) continue;
    Result<UniPolyFactorization, FactorError> f = fmpz_poly_factor_z(p.value());
    if (!f.ok()) continue;
    const std::vector<std::int64_t> roots = linear_integer_roots(f.value(), lo, hi);
    out.points.insert(out.points.end(), roots.begin(), roots.end());
  }
  walk_gamma_factors(pool, s, false, [&](ExprId arg, int offset) {
    Result<UniPoly, ConversionError> p = UniPoly::from_symbolic(arg, k, pool);
    if (!p.ok() || p->degree() > 1) {
      out.complete = false;
      return;
    }
    const std::vector<BigInt> c = fmpz_poly_coeffs_to_vec(p->poly);
    const BigInt b = (c.empty() ? BigInt(0) : c[0]) + offset;
    const BigInt a = c.size() >= 2 ? c[1] : BigInt(0);
    if (a == 0) {
      // A constant argument: at a pole every term is undefined.
      if (b <= 0) out.points.push_back(from_top ? hi : lo);
      return;
    }
    if (a < 0) {
      out.complete = false;
      return;
    }
    // a·k + b ≤ 0 for k ≤ ⌊−b/a⌋.
    BigInt top;
    const BigInt minus_b = -b;
    mpz_fdiv_q(top.get_mpz_t(), minus_b.get_mpz_t(), a.get_mpz_t());
    if (top < lo) return;
    const std::int64_t last = top > hi ? hi : top.get_si();
    std::int64_t span = 0;
    if (__builtin_sub_overflow(last, lo, &span) || span >= kEnumeratedRange) out.complete = false;
    for (std::int64_t n = 0; n < kEnumeratedRange && n <= span; ++n) out.points.push_back(from_top ? last - n : lo + n);
  });
  std::sort(out.points.begin(), out.points.end());
  out.points.erase(std::unique(out.points.begin(), out.points.end()), out.points.end());
  if (from_top) std::reverse(out.points.begin(), out.points.end());
  return out;
}

struct UndefinedTerm {
  std::int64_t at = 0;
  Undefined kind = Undefined::ZeroDivision;
};

// The first of the points, in their order, at which the simplified summand
// s is undefined.
Result<std::optional<UndefinedTerm>, SumError> first_undefined(ExprId s, ExprId k, const std::vector<std::int64_t>& at,
                                                               ExprPool& pool) {
  for (std::int64_t v : at) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(sum_budget_stop(*stop));
    if (std::optional<Undefined> u =
            undefined_in(pool, simplify_value(subs_one(s, k, pool.integer_i64(v), pool), pool))) {
      return std::optional<UndefinedTerm>(UndefinedTerm{v, *u});
    }
  }
  return std::optional<UndefinedTerm>();
}

// The smallest integer of [lo, hi] at which the summand is undefined.
Result<std::optional<UndefinedTerm>, SumError> first_pole(ExprId s, ExprId k, std::int64_t lo, std::int64_t hi,
                                                          ExprPool& pool) {
  Candidates c = candidate_points(pool, s, k, lo, hi, false);
  std::int64_t width = 0;
  if (!c.complete && !__builtin_sub_overflow(hi, lo, &width) && width < kEnumeratedRange) {
    for (std::int64_t v = lo; v <= hi; ++v) c.points.push_back(v);
    std::sort(c.points.begin(), c.points.end());
    c.points.erase(std::unique(c.points.begin(), c.points.end()), c.points.end());
  }
  return first_undefined(s, k, c.points, pool);
}

std::string undefined_term_text(const UndefinedTerm& u, const std::string& where) {
  return "the summand is undefined at k = " + std::to_string(u.at) + ", which lies inside the summation range" + where +
         ": that term of the sum is " + undefined_text(u.kind) + ", so" + (where.empty() ? "" : " for those bounds") +
         " the sum has no value and the telescoped difference G(hi+1) - G(lo) is not it";
}

std::string antidifference_pole_text(ExprId value, Undefined kind, bool terms_defined, const ExprPool& pool) {
  const std::string what = kind == Undefined::ZeroDivision ? "a division by zero" : "a gamma function at a pole";
  if (terms_defined) {
    return "the antidifference is not finite at the bounds (telescoping gave " + display_plain(pool, value) +
           ", which contains " + what +
           ") although no term of the sum between the bounds was found undefined, so the telescoped difference "
           "G(hi+1) - G(lo) is not the sum";
  }
  return "the antidifference has a pole inside the summation range (telescoping gave " + display_plain(pool, value) +
         ", which contains " + what +
         ") — a term of the sum is undefined for some integer between the bounds, so the telescoped difference "
         "G(hi+1) - G(lo) is not the sum";
}

// G(v) for an antidifference G that is undefined at v as written: from the
// nearest point p where it is defined, G(v) = G(p) + Σ_{i=p}^{v−1} F(i) for
// p below v (down = true, p ≥ floor) or G(p) − Σ_{i=v}^{p−1} F(i) for p above
// v (p ≤ ceil). `through` is set when the steps reached the far bound
// (floor, or ceil) without such a p: the sum over the whole range is then
// `value` itself. None when a term on the way is undefined (`undefined_at`
// set) or no p is within reach.
struct Stepped {
  std::optional<ExprId> value;
  bool through = false;
  std::optional<UndefinedTerm> undefined_at;
};

Result<Stepped, SumError> step_into_range(ExprId s, ExprId g, ExprId k, std::int64_t v, bool down, std::int64_t bound,
                                          ExprPool& pool) {
  Stepped out;
  std::vector<ExprId> terms;
  for (std::int64_t n = 0; n < kEnumeratedRange; ++n) {
    if (std::optional<BudgetExceeded> stop = poll_budget()) return err(sum_budget_stop(*stop));
    // The next term crossed: F(v − 1 − n) going down, F(v + n) going up.
    std::int64_t i = 0;
    if (down ? __builtin_sub_overflow(v, n + 1, &i) : __builtin_add_overflow(v, n, &i)) return out;
    if (down ? i < bound : i >= bound) return out;
    const ExprId fi = simplify_value(subs_one(s, k, pool.integer_i64(i), pool), pool);
    if (std::optional<Undefined> u = undefined_in(pool, fi)) {
      out.undefined_at = UndefinedTerm{i, *u};
      return out;
    }
    terms.push_back(down ? fi : pool.mul({pool.integer(-1), fi}));
    const std::int64_t p = down ? i : i + 1;
    if (p == bound) {
      // Every term of the range has been crossed: G cancels.
      out.value = simplify_value(pool.add(terms), pool);
      out.through = true;
      return out;
    }
    const ExprId gp = simplify_value(subs_one(g, k, pool.integer_i64(p), pool), pool);
    if (!undefined_in(pool, gp)) {
      terms.push_back(gp);
      out.value = simplify_value(pool.add(terms), pool);
      return out;
    }
  }
  return out;
}

Result<DerivationLog, SumError> telescope(ExprId term, ExprId k, ExprId lo, ExprId hi, ExprId g, ExprPool& pool) {
  const ExprId s = simplify_value(term, pool);
  const ExprId hi1 = simplify_value(pool.add({hi, pool.integer(1)}), pool);
  ExprId g_hi = simplify_value(subs_one(g, k, hi1, pool), pool);
  ExprId g_lo = simplify_value(subs_one(g, k, lo, pool), pool);
  const std::optional<std::int64_t> a = integer_node_i64(pool, lo);
  const std::optional<std::int64_t> b = integer_node_i64(pool, hi);
  const bool numeric_range = a && b && *b >= *a;
  if (numeric_range) {
    Result<std::optional<UndefinedTerm>, SumError> p = first_pole(s, k, *a, *b, pool);
    if (!p.ok()) return err(std::move(p.error()));
    if (p.value()) return err(bound_error(undefined_term_text(*p.value(), "")));
  }
  std::optional<ExprId> whole;  // the sum term by term, when the steps crossed the range
  if (undefined_in(pool, g_hi) && b && (!a || *b >= *a)) {
    const std::int64_t floor = a ? *a : std::numeric_limits<std::int64_t>::min();
    Result<Stepped, SumError> st = step_into_range(s, g, k, *b + 1, true, floor, pool);
    if (!st.ok()) return err(std::move(st.error()));
    if (st->undefined_at && numeric_range) return err(bound_error(undefined_term_text(*st->undefined_at, "")));
    if (st->value && st->through) whole = st->value;
    if (st->value && !st->through) g_hi = *st->value;
  }
  if (!whole && undefined_in(pool, g_lo) && a && (!b || *b >= *a)) {
    const std::int64_t ceil = b ? *b + 1 : std::numeric_limits<std::int64_t>::max();
    Result<Stepped, SumError> st = step_into_range(s, g, k, *a, false, ceil, pool);
    if (!st.ok()) return err(std::move(st.error()));
    if (st->undefined_at && numeric_range) return err(bound_error(undefined_term_text(*st->undefined_at, "")));
    if (st->value && st->through) whole = simplify_value(pool.mul({pool.integer(-1), *st->value}), pool);
    if (st->value && !st->through) g_lo = *st->value;
  }
  const ExprId value = whole ? *whole : simplify_value(pool.add({g_hi, pool.mul({g_lo, pool.integer(-1)})}), pool);
  if (std::optional<Undefined> u = undefined_in(pool, value)) {
    return err(bound_error(antidifference_pole_text(value, *u, numeric_range, pool)));
  }
  // One bound a number, the other not: the terms from that bound on (or up
  // to it) lie inside the range once the other bound passes them.
  if (a.has_value() != b.has_value()) {
    const bool from_lo = a.has_value();
    const std::int64_t lo_v = from_lo ? *a : std::numeric_limits<std::int64_t>::min();
    const std::int64_t hi_v = from_lo ? std::numeric_limits<std::int64_t>::max() : *b;
    const Candidates c = candidate_points(pool, s, k, lo_v, hi_v, !from_lo);
    Result<std::optional<UndefinedTerm>, SumError> p = first_undefined(s, k, c.points, pool);
    if (!p.ok()) return err(std::move(p.error()));
    if (p.value()) {
      const std::string v = std::to_string(p.value()->at);
      return err(bound_error(undefined_term_text(*p.value(), from_lo ? " whenever the upper bound is at least " + v
                                                                     : " whenever the lower bound is at most " + v)));
    }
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
