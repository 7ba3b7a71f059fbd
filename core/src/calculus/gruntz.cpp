// Limits at +∞ decided by exponentials, in the manner of Gruntz's
// algorithm: collect the exponentials exp(s) with s → ±∞, keep the most
// rapidly varying ones (Ω), choose a representative ω → 0 of their class,
// rewrite every member as exp(s_i) = ω^(k_i) · exp(s_i − k_i·s_ω) with the
// rational k_i = lim s_i/s_ω, expand in ω and read the limit off the
// leading term. Every comparison, ratio and leading coefficient is itself a
// nested limit of the same computation. Keeping the residual factor
// exp(s_i − k_i·s_ω) matters: dropping it makes e^(x + e^(-x)) − e^x + 1
// tend to 1 instead of 2. Logarithms are moved up the scale first
// (var = exp(u)), so log(x)^2/x is decided by the exponentials of u.

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "calculus/limit_internal.hpp"
#include "calculus/series.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "poly/cancel.hpp"
#include "base/siphash.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

constexpr std::uint32_t kMaxGruntzDepth = 8;
constexpr std::uint32_t kGruntzSeriesOrder = 8;

struct ExpPair {
  ExprId e;
  ExprId s;
};

using GruntzMap = absl::flat_hash_map<ExprId, ExprId, KeyedIntHash>;

ExprId gz_simplified(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

bool gz_counts_as_pos_infinity(ExprId e, const ExprPool& pool) {
  const auto* s = std::get_if<node::Symbol>(&pool.get(e));
  return s != nullptr && s->name == "\u221E";
}

bool gz_counts_as_neg_infinity(ExprId e, const ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.get(e));
  if (m == nullptr || m->args.size() != 2) return false;
  auto minus_one = [&](ExprId id) {
    const auto* i = std::get_if<node::Integer>(&pool.get(id));
    return i != nullptr && i->value == -1;
  };
  return (minus_one(m->args[0]) && gz_counts_as_pos_infinity(m->args[1], pool)) ||
         (minus_one(m->args[1]) && gz_counts_as_pos_infinity(m->args[0], pool));
}

bool gz_is_zero(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return i->value == 0;
  if (const auto* r = std::get_if<node::Rational>(&n)) return r->value == 0;
  return false;
}

LimitResult gz_limit(LimitRun& run, ExprId e, ExprId var, ExprPool& pool) {
  return limit_nested(run, e, var, pool.pos_infinity(), LimitDirection::TwoSided, pool);
}

ExprId gz_ratio(ExprId a, ExprId b, ExprPool& pool) {
  return gz_simplified(pool.mul({a, pool.pow(b, pool.integer(-1))}), pool);
}

// Restores the run's Gruntz depth on every exit.
class GruntzDepthScope {
 public:
  explicit GruntzDepthScope(LimitRun& run) : run_(run), saved_(run.gruntz_depth) { ++run_.gruntz_depth; }
  ~GruntzDepthScope() { run_.gruntz_depth = saved_; }
  GruntzDepthScope(const GruntzDepthScope&) = delete;
  GruntzDepthScope& operator=(const GruntzDepthScope&) = delete;

 private:
  LimitRun& run_;
  std::uint32_t saved_;
};

void gz_collect(LimitRun& run, ExprId x, ExprId var, ExprPool& pool, std::vector<ExpPair>& out) {
  const ExprNode& n = pool.get(x);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    const std::vector<ExprId> args = a->args;
    for (ExprId c : args) gz_collect(run, c, var, pool, out);
  } else if (const auto* m = std::get_if<node::Mul>(&n)) {
    const std::vector<ExprId> args = m->args;
    for (ExprId c : args) gz_collect(run, c, var, pool, out);
  } else if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId base = p->base, exp = p->exp;
    gz_collect(run, base, var, pool, out);
    gz_collect(run, exp, var, pool, out);
  } else if (const auto* f = std::get_if<node::Func>(&n)) {
    const std::string name = f->name;
    const std::vector<ExprId> args = f->args;
    if (name == "exp" && args.size() == 1) {
      const ExprId s = args[0];
      if (expr_contains(s, var, pool)) {
        LimitResult l = gz_limit(run, s, var, pool);
        if (l.ok() && (gz_counts_as_pos_infinity(l.value(), pool) || gz_counts_as_neg_infinity(l.value(), pool))) {
          out.push_back({x, s});
        }
      }
    }
    for (ExprId c : args) gz_collect(run, c, var, pool, out);
  }
}

ExprId gz_substitute(ExprId e, const GruntzMap& map, ExprPool& pool) {
  if (auto it = map.find(e); it != map.end()) return it->second;
  const ExprNode& n = pool.get(e);
  auto each = [&](const std::vector<ExprId>& args) {
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) out.push_back(gz_substitute(a, map, pool));
    return out;
  };
  if (const auto* a = std::get_if<node::Add>(&n)) {
    const std::vector<ExprId> args = a->args;
    return gz_simplified(pool.add(each(args)), pool);
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    const std::vector<ExprId> args = m->args;
    return gz_simplified(pool.mul(each(args)), pool);
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId base0 = p->base, exp0 = p->exp;
    const ExprId base = gz_substitute(base0, map, pool);
    const ExprId exp = gz_substitute(exp0, map, pool);
    if (const auto* inner = std::get_if<node::Pow>(&pool.get(base))) {
      const ExprId bb = inner->base, be = inner->exp;
      return gz_simplified(pool.pow(bb, gz_simplified(pool.mul({be, exp}), pool)), pool);
    }
    return gz_simplified(pool.pow(base, exp), pool);
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    const std::string name = f->name;
    const std::vector<ExprId> args = f->args;
    return gz_simplified(pool.func(name, each(args)), pool);
  }
  return e;
}

struct Monomial {
  ExprId coefficient;
  BigRat exponent;
};

// Y = coefficient · ω^exponent with a coefficient free of ω.
std::optional<Monomial> gz_monomial(ExprId y, ExprId omega, ExprPool& pool) {
  if (y == omega) return Monomial{pool.integer(1), BigRat(1)};
  const ExprNode& n = pool.get(y);
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    const std::vector<ExprId> args = m->args;
    std::vector<ExprId> coefficient;
    BigRat exponent(0);
    bool any = false;
    for (ExprId a : args) {
      if (std::optional<Monomial> part = gz_monomial(a, omega, pool)) {
        any = true;
        exponent += part->exponent;
        const auto* one = std::get_if<node::Integer>(&pool.get(part->coefficient));
        if (one == nullptr || one->value != 1) coefficient.push_back(part->coefficient);
      } else {
        if (expr_contains(a, omega, pool)) return std::nullopt;
        coefficient.push_back(a);
      }
    }
    if (!any) return std::nullopt;
    ExprId c = pool.integer(1);
    if (coefficient.size() == 1) c = coefficient[0];
    if (coefficient.size() > 1) c = gz_simplified(pool.mul(std::move(coefficient)), pool);
    return Monomial{c, exponent};
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId base = p->base, exp = p->exp;
    const std::optional<BigRat> q = node_rational_value(pool, exp);
    if (!q) return std::nullopt;
    if (base == omega) return Monomial{pool.integer(1), *q};
    if (std::optional<Monomial> inner = gz_monomial(base, omega, pool)) {
      return Monomial{gz_simplified(pool.pow(inner->coefficient, exp), pool), inner->exponent * *q};
    }
  }
  return std::nullopt;
}

struct LeadingTerm {
  ExprId coefficient;
  int exponent_sign;
};

// The lowest power of the first variable of p and the polynomial of its
// terms with that power removed.
std::pair<std::uint32_t, MultiPoly> gz_lowest_part(const MultiPoly& p) {
  std::uint32_t low = UINT32_MAX;
  for (const auto& [e, c] : p.terms) low = std::min(low, e.empty() ? 0u : e[0]);
  MultiPoly part{p.vars, {}};
  for (const auto& [e, c] : p.terms) {
    if ((e.empty() ? 0u : e[0]) != low) continue;
    ExpVec rest = e;
    if (!rest.empty()) rest[0] = 0;
    while (!rest.empty() && rest.back() == 0) rest.pop_back();
    part.terms.emplace(std::move(rest), c);
  }
  return {low, std::move(part)};
}

// The leading term of a rational function of ω whose other generators are
// free of ω: the quotient of the lowest parts of numerator and denominator.
// The series engine cannot expand such a quotient when another symbol
// occurs (ω⁻¹·(ω⁻¹ + x)⁻¹ of e^x/(e^x + x)).
std::optional<LeadingTerm> gz_rational_leading_term(ExprId y, ExprId omega, ExprPool& pool) {
  const ExprId w = pool.symbol("__lt_omega", Domain::Positive);
  SubsMapping m;
  m.emplace(omega, w);
  const ExprId yw = subs(y, m, pool);
  auto over = rational_function_over_generators(yw, {w}, pool);
  if (!over.ok()) return std::nullopt;
  const auto& [rf, generators] = over.value();
  for (std::size_t i = 1; i < generators.size(); ++i) {
    if (!is_free_of(pool, generators[i], w)) return std::nullopt;
  }
  if (rf.numer.is_zero()) return std::nullopt;
  const auto [vn, pn] = gz_lowest_part(rf.numer);
  const auto [vd, pd] = gz_lowest_part(rf.denom);
  const ExprId c = gz_ratio(pn.to_expr(pool), pd.to_expr(pool), pool);
  if (!is_free_of(pool, c, w)) return std::nullopt;
  const std::int64_t k = std::int64_t{vn} - std::int64_t{vd};
  return LeadingTerm{c, k > 0 ? 1 : (k < 0 ? -1 : 0)};
}

std::optional<LeadingTerm> gz_leading_term(ExprId y, ExprId omega, ExprPool& pool) {
  if (std::optional<Monomial> m = gz_monomial(y, omega, pool)) {
    return LeadingTerm{m->coefficient, sgn(m->exponent)};
  }
  if (std::optional<LeadingTerm> r = gz_rational_leading_term(y, omega, pool)) return r;
  Result<SeriesData, TaylorError> s = series_expand(y, omega, pool.integer(0), kGruntzSeriesOrder, pool);
  if (!s.ok()) return std::nullopt;
  const std::vector<ExprId> coeffs = s->coeffs;
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    if (has_division_by_zero(coeffs[i], pool) || has_non_finite_value(coeffs[i], pool)) return std::nullopt;
    const ExprId c = gz_simplified(coeffs[i], pool);
    if (gz_is_zero(c, pool)) continue;
    const std::int64_t k = std::int64_t{s->valuation} + static_cast<std::int64_t>(i);
    return LeadingTerm{c, k > 0 ? 1 : (k < 0 ? -1 : 0)};
  }
  return std::nullopt;
}

// The sign of a leading coefficient: +1, -1, or none when unknown.
std::optional<int> gz_sign(LimitRun& run, ExprId c, ExprId var, ExprPool& pool) {
  LimitResult l = gz_limit(run, c, var, pool);
  if (l.ok()) {
    const Sign s = coefficient_sign(l.value(), pool);
    if (s == Sign::Positive) return 1;
    if (s == Sign::Negative) return -1;
    if (gz_is_zero(l.value(), pool)) {
      LimitResult l2 = gz_limit(run, gz_simplified(pool.pow(c, pool.integer(-1)), pool), var, pool);
      if (l2.ok() && gz_counts_as_pos_infinity(l2.value(), pool)) return 1;
      if (l2.ok() && gz_counts_as_neg_infinity(l2.value(), pool)) return -1;
    }
  }
  const Sign s = coefficient_sign(c, pool);
  if (s == Sign::Positive) return 1;
  if (s == Sign::Negative) return -1;
  return std::nullopt;
}

// The images of the members of Ω: ω^(k_i) · exp(r_i) with the residual
// r_i = s_i − k_i·s_ω, whose exponentials are mapped the same way. Members
// are mapped smallest first, so a residual only meets members mapped
// already. None when a ratio has no rational limit.
std::optional<GruntzMap> gz_rewrite_map(LimitRun& run, const std::vector<ExpPair>& omega_set, ExprId omega,
                                        ExprId s_omega, ExprId var, ExprPool& pool) {
  std::vector<ExpPair> order = omega_set;
  std::stable_sort(order.begin(), order.end(),
                   [&](const ExpPair& a, const ExpPair& b) { return expr_size(pool, a.e) < expr_size(pool, b.e); });
  GruntzMap map;
  map.emplace(omega, omega);
  for (const ExpPair& p : order) {
    if (p.e == omega) continue;
    if (p.s == s_omega) {
      map.insert_or_assign(p.e, gz_simplified(pool.pow(omega, pool.integer(1)), pool));
      continue;
    }
    LimitResult k = gz_limit(run, gz_ratio(p.s, s_omega, pool), var, pool);
    if (!k.ok()) return std::nullopt;
    const std::optional<BigRat> kv = node_rational_value(pool, k.value());
    if (!kv) return std::nullopt;
    const ExprId residual = gz_simplified(pool.add({p.s, pool.mul({pool.integer(-1), k.value(), s_omega})}), pool);
    ExprId image = gz_simplified(pool.pow(omega, k.value()), pool);
    if (!gz_is_zero(residual, pool)) {
      const ExprId mapped = gz_substitute(residual, map, pool);
      image = gz_simplified(pool.mul({image, pool.func("exp", {mapped})}), pool);
    }
    map.insert_or_assign(p.e, image);
  }
  return map;
}

bool gz_has_log_of(ExprId e, ExprId var, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  auto any = [&](const auto& args) {
    return std::any_of(args.begin(), args.end(), [&](ExprId c) { return gz_has_log_of(c, var, pool); });
  };
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->name == "log" && f->args.size() == 1 && expr_contains(f->args[0], var, pool)) return true;
    return any(f->args);
  }
  if (const auto* a = std::get_if<node::Add>(&n)) return any(a->args);
  if (const auto* m = std::get_if<node::Mul>(&n)) return any(m->args);
  if (const auto* p = std::get_if<node::Pow>(&n))
    return gz_has_log_of(p->base, var, pool) || gz_has_log_of(p->exp, var, pool);
  return false;
}

// Logarithms without exponentials: var = exp(u) moves the expression up one
// level of the exponential scale (log(var) becomes u, var becomes exp(u)),
// where the exponentials decide; the limit as u → +∞ is the same. A move
// that decides nothing gives nothing; a stop is returned.
LimitTry gz_move_up(LimitRun& run, ExprId x, ExprId var, ExprPool& pool) {
  if (!gz_has_log_of(x, var, pool)) return std::nullopt;
  const ExprId u = pool.symbol("__lt_up", Domain::Real);
  SubsMapping m;
  m.emplace(var, pool.func("exp", {u}));
  const ExprId g = simplify_log_exp(subs(x, m, pool), pool, {}).value;
  LimitResult r = gz_limit(run, g, u, pool);
  if (r.ok() || r.error().kind == LimitError::Kind::DepthExceeded) return r;
  return std::nullopt;
}

RuleList gz_rules() {
  RuleList rules = default_rules(SimplifyConfig{});
  rules.push_back(std::make_unique<rule::exp_pow>());
  rules.push_back(std::make_unique<rule::collect_exp>());
  return rules;
}

}  // namespace

bool expr_contains(ExprId a, ExprId b, const ExprPool& pool) {
  if (a == b) return true;
  const ExprNode& n = pool.get(a);
  auto any = [&](const auto& args) {
    return std::any_of(args.begin(), args.end(), [&](ExprId c) { return expr_contains(c, b, pool); });
  };
  if (const auto* x = std::get_if<node::Add>(&n)) return any(x->args);
  if (const auto* x = std::get_if<node::Mul>(&n)) return any(x->args);
  if (const auto* x = std::get_if<node::Func>(&n)) return any(x->args);
  if (const auto* x = std::get_if<node::Pow>(&n))
    return expr_contains(x->base, b, pool) || expr_contains(x->exp, b, pool);
  return false;
}

LimitTry gruntz_limit(LimitRun& run, ExprId expr, ExprId var, ExprPool& pool) {
  if (run.gruntz_depth >= kMaxGruntzDepth) return std::nullopt;
  if (std::optional<LimitError> stop = limit_stop_check(run, pool)) return LimitResult(err(std::move(*stop)));
  const GruntzDepthScope depth(run);

  static const RuleList kRules = gz_rules();
  const ExprId x = simplify_with_rules(expr, pool, kRules, SimplifyConfig{}).value;

  std::vector<ExpPair> pairs;
  gz_collect(run, x, var, pool, pairs);
  if (pairs.empty()) {
    if (LimitTry up = gz_move_up(run, x, var, pool)) return up;
    if (x == expr) return std::nullopt;
    return gz_limit(run, x, var, pool);
  }
  std::vector<ExpPair> unique;
  for (const ExpPair& p : pairs) {
    if (std::none_of(unique.begin(), unique.end(), [&](const ExpPair& u) { return u.e == p.e; })) unique.push_back(p);
  }

  std::vector<bool> dropped(unique.size(), false);
  if (unique.size() > 1) {
    for (std::size_t j = 0; j < unique.size(); ++j) {
      for (std::size_t k = 0; k < unique.size() && !dropped[j]; ++k) {
        if (k == j) continue;
        if (std::optional<LimitError> stop = limit_stop_check(run, pool)) return LimitResult(err(std::move(*stop)));
        if (unique[j].s == unique[k].s) continue;
        LimitResult l = gz_limit(run, gz_ratio(unique[j].s, unique[k].s, pool), var, pool);
        if (l.ok() && gz_is_zero(l.value(), pool)) dropped[j] = true;
      }
    }
  }
  std::vector<ExpPair> omega_set;
  for (std::size_t j = 0; j < unique.size(); ++j) {
    if (!dropped[j]) omega_set.push_back(unique[j]);
  }
  if (omega_set.empty()) return std::nullopt;

  std::optional<ExpPair> rep;
  for (const ExpPair& p : omega_set) {
    LimitResult l = gz_limit(run, p.s, var, pool);
    if (!l.ok()) return LimitResult(std::move(l));
    if (gz_counts_as_neg_infinity(l.value(), pool)) {
      rep = p;
      break;
    }
  }
  if (!rep) {
    const ExprId s = gz_simplified(pool.mul({pool.integer(-1), omega_set[0].s}), pool);
    rep = ExpPair{gz_simplified(pool.func("exp", {s}), pool), s};
  }

  const std::optional<GruntzMap> map = gz_rewrite_map(run, omega_set, rep->e, rep->s, var, pool);
  if (!map) return std::nullopt;
  const ExprId y = gz_substitute(x, *map, pool);
  const std::optional<LeadingTerm> lead = gz_leading_term(y, rep->e, pool);
  if (!lead) return std::nullopt;
  if (lead->exponent_sign > 0) return LimitResult(pool.integer(0));
  if (lead->exponent_sign == 0) return gz_limit(run, lead->coefficient, var, pool);
  if (std::optional<int> s = gz_sign(run, lead->coefficient, var, pool)) {
    return LimitResult(*s > 0 ? pool.pos_infinity() : neg_infinity(pool));
  }
  record_limit_sign_note(run, lead->coefficient, var, pool);
  return std::nullopt;
}

}  // namespace veltrane
