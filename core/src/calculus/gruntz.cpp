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
//
// Before the exponentials are collected, every growth the expression
// holds is made one: sinh, cosh and tanh become exponentials, a power
// with a varying exponent a^u becomes exp(u·log a), and a factor Γ(u),
// erfc(u), Ei(u), Shi(u) or Chi(u) with u → +∞ is replaced by an
// asymptotic equivalent built of exponentials (e^-x·Γ(x) → ∞). What is
// left beside ω must vary less rapidly than ω: a function whose growth
// cannot be told (one that hides an exponential in a sum, a Piecewise, an
// unknown function of an unbounded argument) makes the strategy decline,
// and an ω no faster than var itself moves the expression up the scale.
// Ratios k_i may be irrational (3^x against e^x: log 3); the leading term
// of an expression in such powers of ω is read term by term.

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "calculus/limit_internal.hpp"
#include "calculus/series.hpp"
#include "eval/eval_ball.hpp"
#include "kernel/dag.hpp"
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

// c·ω^k with a constant exponent k, not necessarily rational.
struct GeneralTerm {
  ExprId coefficient;
  ExprId exponent;
};

using GruntzMap = absl::flat_hash_map<ExprId, ExprId, KeyedIntHash>;

// The searches below go through sums, products, powers and functions, and
// look at each distinct node once (search_dag).
Search gz_descends(const ExprNode& n) {
  if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n) ||
      std::holds_alternative<node::Pow>(n) || std::holds_alternative<node::Func>(n)) {
    return Search::Descend;
  }
  return Search::Skip;
}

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
  const std::pair<ExprId, ExprId> key{e, var};
  if (auto it = run.gruntz_answers.find(key); it != run.gruntz_answers.end()) {
    if (const ExprId* v = std::get_if<ExprId>(&it->second)) return *v;
    const LimitRun::KeptRefusal& kept = std::get<LimitRun::KeptRefusal>(it->second);
    if (run.gruntz_depth >= kept.gruntz_depth) return limit_fail(kept.kind);
  }
  LimitResult r = limit_nested(run, e, var, pool.pos_infinity(), LimitDirection::TwoSided, pool);
  if (r.ok()) {
    run.gruntz_answers.insert_or_assign(key, r.value());
  } else if (r.error().kind == LimitError::Kind::NotComputable || r.error().kind == LimitError::Kind::TwoSidedPole) {
    run.gruntz_answers.insert_or_assign(key, LimitRun::KeptRefusal{r.error().kind, run.gruntz_depth});
  }
  return r;
}

ExprId gz_ratio(ExprId a, ExprId b, ExprPool& pool) {
  return gz_simplified(pool.mul({a, pool.pow(b, pool.integer(-1))}), pool);
}

bool gz_is_infinite(ExprId e, const ExprPool& pool) {
  return gz_counts_as_pos_infinity(e, pool) || gz_counts_as_neg_infinity(e, pool);
}

// The sign of a constant (free of var and of ω): exact for a number,
// otherwise from a ball that excludes 0, and 0 when it simplifies to 0;
// none when it cannot be told.
std::optional<int> gz_constant_sign(ExprId c, ExprPool& pool) {
  if (std::optional<BigRat> q = node_rational_value(pool, c)) return sgn(*q);
  const ExprId s = gz_simplified(c, pool);
  if (gz_is_zero(s, pool)) return 0;
  BallBindings ctx(128);
  std::optional<ArbBall> b = eval_ball(ctx, s, pool);
  if (!b || b->is_non_finite()) return std::nullopt;
  if (mpfr_sgn(b->lo().inner()) > 0) return 1;
  if (mpfr_sgn(b->hi().inner()) < 0) return -1;
  return std::nullopt;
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

// Appends the exponentials of x whose argument tends to ±∞. False when an
// argument that depends on var has no limit the engine can tell: its class
// is unknown (e^(b·x) with b of unknown sign, e^(x·sin x)), so it may stand
// neither in Ω nor in a coefficient.
bool gz_collect(LimitRun& run, ExprId x, ExprId var, ExprPool& pool, std::vector<ExpPair>& out) {
  // Each distinct node once, in the order of a walk through every path (a
  // shared chain is a tree of exponential size); a node met again adds
  // nothing new.
  bool unknown = false;
  search_dag(pool, x, [&](ExprId id, const ExprNode& n) {
    if (const auto* f = std::get_if<node::Func>(&n)) {
      if (f->name == "exp" && f->args.size() == 1) {
        const ExprId s = f->args[0];
        if (expr_contains(s, var, pool)) {
          LimitResult l = gz_limit(run, s, var, pool);
          if (!l.ok()) {
            unknown = true;
            return Search::Found;
          }
          if (gz_counts_as_pos_infinity(l.value(), pool) || gz_counts_as_neg_infinity(l.value(), pool)) {
            out.push_back({id, s});
          }
        }
      }
      return Search::Descend;
    }
    if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n) ||
        std::holds_alternative<node::Pow>(n)) {
      return Search::Descend;
    }
    return Search::Skip;
  });
  return !unknown;
}

ExprId gz_substitute_memo(ExprId e, const GruntzMap& map, ExprPool& pool, LimitRewriteMemo& memo);

ExprId gz_substitute_node(ExprId e, const GruntzMap& map, ExprPool& pool, LimitRewriteMemo& memo) {
  if (auto it = map.find(e); it != map.end()) return it->second;
  const ExprNode& n = pool.get(e);
  auto each = [&](const std::vector<ExprId>& args) {
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) out.push_back(gz_substitute_memo(a, map, pool, memo));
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
    const ExprId base = gz_substitute_memo(base0, map, pool, memo);
    const ExprId exp = gz_substitute_memo(exp0, map, pool, memo);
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

ExprId gz_substitute_memo(ExprId e, const GruntzMap& map, ExprPool& pool, LimitRewriteMemo& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const ExprId r = gz_substitute_node(e, map, pool, memo);
  memo.emplace(e, r);
  return r;
}

// Each distinct node is rewritten once (a shared chain is a tree of
// exponential size).
ExprId gz_substitute(ExprId e, const GruntzMap& map, ExprPool& pool) {
  LimitRewriteMemo memo;
  return gz_substitute_memo(e, map, pool, memo);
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

std::optional<GeneralTerm> gz_general_lead(ExprId y, ExprId omega, ExprId s_omega, ExprId var, ExprPool& pool);
bool gz_has_symbolic_power(ExprId e, ExprId omega, const ExprPool& pool);

std::optional<LeadingTerm> gz_leading_term(ExprId y, ExprId omega, ExprId s_omega, ExprId var, ExprPool& pool) {
  if (gz_has_symbolic_power(y, omega, pool)) {
    const std::optional<GeneralTerm> g = gz_general_lead(y, omega, s_omega, var, pool);
    if (!g) return std::nullopt;
    const std::optional<int> k = gz_constant_sign(g->exponent, pool);
    if (!k) return std::nullopt;
    return LeadingTerm{g->coefficient, *k};
  }
  if (std::optional<Monomial> m = gz_monomial(y, omega, pool)) {
    return LeadingTerm{m->coefficient, sgn(m->exponent)};
  }
  if (std::optional<LeadingTerm> r = gz_rational_leading_term(y, omega, pool)) return r;
  Result<SeriesData, TaylorError> s = series_expand(y, omega, pool.integer(0), kGruntzSeriesOrder, pool);
  if (s.ok()) {
    const std::vector<ExprId> coeffs = s->coeffs;
    for (std::size_t i = 0; i < coeffs.size(); ++i) {
      if (has_division_by_zero(coeffs[i], pool) || has_non_finite_value(coeffs[i], pool)) break;
      const ExprId c = gz_simplified(coeffs[i], pool);
      if (gz_is_zero(c, pool)) continue;
      const std::int64_t k = std::int64_t{s->valuation} + static_cast<std::int64_t>(i);
      return LeadingTerm{c, k > 0 ? 1 : (k < 0 ? -1 : 0)};
    }
  }
  // Fractional powers of ω (e^x against ω = e^(-2x)), or logarithms of
  // expressions in ω, which the series does not expand.
  const std::optional<GeneralTerm> g = gz_general_lead(y, omega, s_omega, var, pool);
  if (!g) return std::nullopt;
  const std::optional<int> k = gz_constant_sign(g->exponent, pool);
  if (!k) return std::nullopt;
  return LeadingTerm{g->coefficient, *k};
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
// r_i = s_i − k_i·s_ω, whose exponentials are mapped the same way. A
// member is mapped once every member its residual holds is mapped (the
// argument of e^u with u = −x/(1 + e^-x) holds e^-x), so a residual only
// meets members mapped already; none when they wait on each other, or when
// a ratio k_i has no constant limit.
std::optional<GruntzMap> gz_rewrite_map(LimitRun& run, const std::vector<ExpPair>& omega_set, ExprId omega,
                                        ExprId s_omega, ExprId var, ExprPool& pool) {
  struct Pending {
    ExprId e;
    ExprId power;     // ω^k
    ExprId residual;  // s − k·s_ω, or 0
  };
  std::vector<Pending> pending;
  for (const ExpPair& p : omega_set) {
    if (p.e == omega) continue;
    if (p.s == s_omega) {
      pending.push_back({p.e, gz_simplified(pool.pow(omega, pool.integer(1)), pool), pool.integer(0)});
      continue;
    }
    LimitResult k = gz_limit(run, gz_ratio(p.s, s_omega, pool), var, pool);
    if (!k.ok()) return std::nullopt;
    // k is a non-zero constant: rational, or irrational (the ratio log 3
    // of 3^x to e^x), whose power of ω the general leading term reads.
    if (!node_rational_value(pool, k.value())) {
      if (!is_free_of(pool, k.value(), var) || gz_is_infinite(k.value(), pool) ||
          !free_of_infinity_and_markers(k.value(), pool) || gz_constant_sign(k.value(), pool).value_or(0) == 0) {
        return std::nullopt;
      }
    }
    const ExprId residual = gz_simplified(pool.add({p.s, pool.mul({pool.integer(-1), k.value(), s_omega})}), pool);
    pending.push_back({p.e, gz_simplified(pool.pow(omega, k.value()), pool), residual});
  }
  GruntzMap map;
  map.emplace(omega, omega);
  std::vector<bool> done(pending.size(), false);
  for (std::size_t mapped = 0; mapped < pending.size();) {
    const std::size_t before = mapped;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (done[i]) continue;
      bool ready = true;
      for (std::size_t j = 0; j < pending.size() && ready; ++j) {
        if (!done[j] && expr_contains(pending[i].residual, pending[j].e, pool)) ready = false;
      }
      if (!ready) continue;
      ExprId image = pending[i].power;
      if (!gz_is_zero(pending[i].residual, pool)) {
        const ExprId residual = gz_substitute(pending[i].residual, map, pool);
        image = gz_simplified(pool.mul({image, pool.func("exp", {residual})}), pool);
      }
      map.insert_or_assign(pending[i].e, image);
      done[i] = true;
      ++mapped;
    }
    if (mapped == before) return std::nullopt;
  }
  return map;
}

bool gz_has_log_of(ExprId e, ExprId var, const ExprPool& pool) {
  return search_dag(pool, e, [&](ExprId /*id*/, const ExprNode& n) {
    if (const auto* f = std::get_if<node::Func>(&n)) {
      if (f->name == "log" && f->args.size() == 1 && expr_contains(f->args[0], var, pool)) return Search::Found;
      return Search::Descend;
    }
    return gz_descends(n);
  });
}

// Logarithms without exponentials, or exponentials no faster than var
// itself: var = exp(u) moves the expression up one level of the
// exponential scale (log(var) becomes u, var becomes exp(u)), where the
// exponentials decide; the limit as u → +∞ is the same. A move that
// decides nothing gives nothing; a stop is returned.
LimitTry gz_move_up(LimitRun& run, ExprId x, ExprId var, ExprPool& pool) {
  const ExprId u = pool.symbol("__lt_up", Domain::Real);
  SubsMapping m;
  m.emplace(var, pool.func("exp", {u}));
  const ExprId g = simplify_log_exp(subs(x, m, pool), pool, {}).value;
  LimitResult r = gz_limit(run, g, u, pool);
  if (r.ok() || r.error().kind == LimitError::Kind::DepthExceeded) return r;
  return std::nullopt;
}

// True when y holds var elsewhere than in ω.
bool gz_holds_var_beside(ExprId y, ExprId omega, ExprId var, ExprPool& pool) {
  SubsMapping m;
  m.emplace(omega, pool.symbol("__lt_omega", Domain::Positive));
  return !is_free_of(pool, subs(y, m, pool), var);
}

// True when the representative exp(s) of the most rapidly varying set
// varies more rapidly than var, that is s/log(var) → ±∞. It does when
// one of the exponentials met (`pairs`, whose classes are at most ω's) has
// a polynomial argument of positive degree, as e^x does; otherwise the
// question moves up the scale, var = e^u: s(e^u)/u → ±∞. (Asked directly
// as s/log(var), it would ask itself again one level up without end:
// −x/log x moves up to −e^u/u, whose coefficient 1/u raises the same
// question of −u.)
bool gz_faster_than_var(LimitRun& run, ExprId s, const std::vector<ExpPair>& pairs, ExprId var, ExprPool& pool) {
  if (is_polynomial_in(s, var, pool)) return true;
  if (std::any_of(pairs.begin(), pairs.end(), [&](const ExpPair& p) { return is_polynomial_in(p.s, var, pool); })) {
    return true;
  }
  const ExprId u = pool.symbol("__lt_up", Domain::Real);
  SubsMapping m;
  m.emplace(var, pool.func("exp", {u}));
  const ExprId up = simplify_log_exp(subs(s, m, pool), pool, {}).value;
  LimitResult r = gz_limit(run, gz_ratio(up, u, pool), u, pool);
  return r.ok() && gz_is_infinite(r.value(), pool);
}

}  // namespace

// Hyperbolic functions and powers with a varying exponent as the
// exponentials they are, so that the most rapidly varying set sees them:
// sinh u = (e^u − e^-u)/2, cosh u = (e^u + e^-u)/2, tanh u =
// (e^(2u) − 1)/(e^(2u) + 1), and a^u = exp(u·log a) when u depends on var
// (3^x is in the class of e^x, x^x and log(x)^log(x) above every power of
// x), and so is a power of a varying base to a symbolic constant exponent
// (x^c). A power of a negative constant base is left alone: it has no real
// logarithm. Only arguments that depend on var are rewritten.
ExprId exponential_form_memo(ExprId e, ExprId var, ExprPool& pool, LimitRewriteMemo& memo);

ExprId exponential_form_node(ExprId e, ExprId var, ExprPool& pool, LimitRewriteMemo& memo) {
  if (is_free_of(pool, e, var)) return e;
  const ExprNode& n = pool.get(e);
  auto each = [&](const std::vector<ExprId>& args) {
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) out.push_back(exponential_form_memo(a, var, pool, memo));
    return out;
  };
  if (const auto* a = std::get_if<node::Add>(&n)) {
    const std::vector<ExprId> args = a->args;
    return pool.add(each(args));
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    const std::vector<ExprId> args = m->args;
    return pool.mul(each(args));
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId base0 = p->base, exp0 = p->exp;
    const ExprId base = exponential_form_memo(base0, var, pool, memo);
    const ExprId exp = exponential_form_memo(exp0, var, pool, memo);
    if (!is_free_of(pool, exp, var)) {
      const bool positive_constant = is_free_of(pool, base, var) && (gz_constant_sign(base, pool) == 1 ||
                                                                     coefficient_sign(base, pool) == Sign::Positive);
      if (positive_constant || !is_free_of(pool, base, var)) {
        return pool.func("exp", {pool.mul({exp, pool.func("log", {base})})});
      }
    } else if (!is_free_of(pool, base, var) && !node_rational_value(pool, exp)) {
      // A symbolic constant exponent: x^c is exp(c·log x), in the class
      // that the sign of c decides.
      return pool.func("exp", {pool.mul({exp, pool.func("log", {base})})});
    }
    return pool.pow(base, exp);
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    const std::string name = f->name;
    const std::vector<ExprId> fargs = f->args;
    std::vector<ExprId> args = each(fargs);
    if (args.size() == 1 && (name == "sinh" || name == "cosh" || name == "tanh")) {
      const ExprId u = args[0];
      const ExprId half = pool.rational_i32(1, 2);
      const ExprId minus_one = pool.integer(-1);
      if (name == "tanh") {
        const ExprId e2 = pool.func("exp", {pool.mul({pool.integer(2), u})});
        return pool.mul({pool.add({e2, minus_one}), pool.pow(pool.add({e2, pool.integer(1)}), minus_one)});
      }
      const ExprId up = pool.func("exp", {u});
      ExprId down = pool.func("exp", {pool.mul({minus_one, u})});
      if (name == "sinh") down = pool.mul({minus_one, down});
      return pool.mul({half, pool.add({up, down})});
    }
    return pool.func(name, std::move(args));
  }
  return e;
}

// Each distinct node once: a shared chain is a tree of exponential size.
ExprId exponential_form_memo(ExprId e, ExprId var, ExprPool& pool, LimitRewriteMemo& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const ExprId r = exponential_form_node(e, var, pool, memo);
  memo.emplace(e, r);
  return r;
}

ExprId exponential_form(ExprId e, ExprId var, ExprPool& pool) {
  LimitRewriteMemo memo;
  return exponential_form_memo(e, var, pool, memo);
}

namespace {

// The functions whose growth as their argument tends to ±∞ is exponential
// or faster: as a factor they hide an exponential of a higher class than
// the ones the expression shows (e^-x·Γ(x) → ∞, e^(x²)·erfc(x) → 0).
bool gz_is_growth_function(std::string_view name) {
  return name == "gamma" || name == "erf" || name == "erfc" || name == "Ei" || name == "Shi" || name == "Chi";
}

// The functions that may stand in a coefficient of the rewritten
// expression whatever their argument does: bounded on every bounded set,
// or growing no faster than a power of their argument (the coefficient's
// own limit decides the rest). Every other function of var (the growth
// functions above, a function the registry does not know) is safe only
// with an argument that has a finite limit.
bool gz_is_tame_function(std::string_view name) {
  static constexpr std::string_view kNames[] = {"exp",       "sin",   "cos",      "atan",     "asinh",    "abs",
                                                "sign",      "floor", "ceil",     "round",    "atan2",    "bessel_j0",
                                                "bessel_j1", "Si",    "fresnels", "fresnelc", "heaviside"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// The functions that grow no faster than a power of their argument as it
// tends to ±∞ but have a pole, a logarithmic singularity or a branch point
// at a finite point: tame only where their argument has a limit, since an
// oscillating argument meets the singularity again and again (log(1 + sin x)
// is unbounded below on every half-line).
bool gz_is_tame_with_settled_argument(std::string_view name) {
  static constexpr std::string_view kNames[] = {"log",       "sqrt",      "asin",      "acos",      "acosh", "atanh",
                                                "lambert_w", "digamma",   "trigamma",  "Ci",        "li",    "dilog",
                                                "EllipticK", "EllipticE", "EllipticF", "EllipticPi"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

bool gz_has_growth_function(ExprId e, ExprId var, const ExprPool& pool) {
  return search_dag(pool, e, [&](ExprId id, const ExprNode& n) {
    if (const auto* f = std::get_if<node::Func>(&n)) {
      if (gz_is_growth_function(f->name) && !is_free_of(pool, id, var)) return Search::Found;
      return Search::Descend;
    }
    return gz_descends(n);
  });
}

// log Γ(u) as u → +∞ without its vanishing rest: (u − 1/2)·log u − u +
// log(2π)/2 (Stirling).
ExprId gz_stirling(ExprId u, ExprPool& pool) {
  const ExprId log_u = pool.func("log", {u});
  const ExprId two_pi = pool.mul({pool.integer(2), pool.pi_symbol()});
  return pool.add({pool.mul({pool.add({u, pool.rational_i32(-1, 2)}), log_u}), pool.mul({pool.integer(-1), u}),
                   pool.mul({pool.rational_i32(1, 2), pool.func("log", {two_pi})})});
}

// log w for an equivalent w′ of w: the logarithm of an exponential is its
// argument.
ExprId gz_log_of(ExprId w, ExprPool& pool) {
  if (const auto* f = std::get_if<node::Func>(&pool.get(w)); f != nullptr && f->name == "exp" && f->args.size() == 1) {
    return f->args[0];
  }
  return pool.func("log", {w});
}

// An expression e′ with e/e′ → 1 as var → +∞ in which no growth function
// is left, or none. Equivalents may be taken factor by factor: a factor
// that tends to 1 does not change a limit, so Γ(u) may be replaced by
// exp(S(u)) (S of gz_stirling), erfc(u) by e^(-u²)/(u√π), Ei(u) by e^u/u,
// Shi(u) and Chi(u) by e^u/(2u) and erf(u) by ±1 where u → +∞ (Ei and
// erf also where u → −∞), and a power with a constant exponent or a
// logarithm that tends to ±∞ by the same of an equivalent (log Γ(v) by
// v′·log v′, for v′ an equivalent of v). A sum is not a product of
// factors: one holding a growth function has no equivalent here, since its
// terms may cancel (Γ(x + 1) − x·Γ(x) = 0).
using EquivalentMemo = NodeMemo<std::optional<ExprId>>;

std::optional<ExprId> gz_equivalent_memo(LimitRun& run, ExprId e, ExprId var, ExprPool& pool, EquivalentMemo& memo);

std::optional<ExprId> gz_equivalent_node(LimitRun& run, ExprId e, ExprId var, ExprPool& pool, EquivalentMemo& memo) {
  if (!gz_has_growth_function(e, var, pool)) return e;
  const ExprNode& n = pool.get(e);
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    const std::vector<ExprId> args = m->args;
    std::vector<ExprId> out;
    for (ExprId a : args) {
      std::optional<ExprId> q = gz_equivalent_memo(run, a, var, pool, memo);
      if (!q) return std::nullopt;
      out.push_back(*q);
    }
    return pool.mul(std::move(out));
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId base = p->base, exp = p->exp;
    if (!is_free_of(pool, exp, var)) return std::nullopt;
    std::optional<ExprId> q = gz_equivalent_memo(run, base, var, pool, memo);
    if (!q) return std::nullopt;
    return pool.pow(*q, exp);
  }
  const auto* f = std::get_if<node::Func>(&n);
  if (f == nullptr || f->args.size() != 1) return std::nullopt;
  const std::string name = f->name;
  const ExprId u = f->args[0];
  auto tends_to = [&](ExprId w) -> int {
    LimitResult l = gz_limit(run, w, var, pool);
    if (!l.ok()) return 0;
    if (gz_counts_as_pos_infinity(l.value(), pool)) return 1;
    if (gz_counts_as_neg_infinity(l.value(), pool)) return -1;
    return gz_is_zero(l.value(), pool) ? 2 : 0;
  };
  if (name == "log") {
    if (const auto* g = std::get_if<node::Func>(&pool.get(u));
        g != nullptr && g->name == "gamma" && g->args.size() == 1) {
      const ExprId v = g->args[0];
      if (tends_to(v) != 1) return std::nullopt;
      std::optional<ExprId> q = gz_equivalent_memo(run, v, var, pool, memo);
      if (!q) return std::nullopt;
      return pool.mul({*q, gz_log_of(*q, pool)});
    }
    const int to = tends_to(u);
    if (to != 1 && to != 2) return std::nullopt;
    std::optional<ExprId> q = gz_equivalent_memo(run, u, var, pool, memo);
    if (!q) return std::nullopt;
    return gz_log_of(*q, pool);
  }
  if (!gz_is_growth_function(name) || gz_has_growth_function(u, var, pool)) return std::nullopt;
  const int to = tends_to(u);
  if (to != 1 && to != -1) return e;  // the argument need not run away: a finite limit leaves e as it is
  const ExprId minus_one = pool.integer(-1);
  if (name == "erf") return pool.integer(to);
  if (name == "Ei") return pool.mul({pool.func("exp", {u}), pool.pow(u, minus_one)});
  if (to != 1) return name == "erfc" ? std::optional<ExprId>(pool.integer(2)) : std::nullopt;
  if (name == "gamma") return pool.func("exp", {gz_stirling(u, pool)});
  if (name == "erfc") {
    const ExprId gauss = pool.func("exp", {pool.mul({minus_one, pool.pow(u, pool.integer(2))})});
    return pool.mul({gauss, pool.pow(pool.mul({u, pool.func("sqrt", {pool.pi_symbol()})}), minus_one)});
  }
  return pool.mul({pool.func("exp", {u}), pool.pow(pool.mul({pool.integer(2), u}), minus_one)});
}

std::optional<ExprId> gz_equivalent_memo(LimitRun& run, ExprId e, ExprId var, ExprPool& pool, EquivalentMemo& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const std::optional<ExprId> r = gz_equivalent_node(run, e, var, pool, memo);
  memo.emplace(e, r);
  return r;
}

// Each distinct node is replaced once (a shared chain is a tree of
// exponential size).
std::optional<ExprId> gz_equivalent(LimitRun& run, ExprId e, ExprId var, ExprPool& pool) {
  EquivalentMemo memo;
  return gz_equivalent_memo(run, e, var, pool, memo);
}

// True when e holds a function node that depends on var.
bool gz_holds_function_of(ExprId e, ExprId var, const ExprPool& pool) {
  return search_dag(pool, e, [&](ExprId id, const ExprNode& n) {
    if (std::holds_alternative<node::Func>(n) && !is_free_of(pool, id, var)) return Search::Found;
    return gz_descends(n);
  });
}

// Every node of e that depends on var is one Gruntz's rewriting can
// treat: numbers, symbols, sums, products, powers, and functions that are
// tame or have an argument with a finite limit. A Piecewise, a RootSum or
// a function hiding an exponential makes the strategy decline.
// The memos of one tameness judgement: tame nodes, and nodes that settle
// without oscillating.
struct TameMemos {
  NodeMemo<bool> tame;
  NodeMemo<bool> steady;
};

// The functions that are monotone where their argument runs away, so that
// they follow it to its limit without oscillating.
bool gz_is_monotone_at_infinity(std::string_view name) {
  static constexpr std::string_view kNames[] = {"exp",   "log",  "sqrt", "atan",     "asinh",
                                                "acosh", "tanh", "erf",  "lambert_w"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Whether u tends to a constant (or, unless finite_only, to ±∞).
bool gz_settles(LimitRun& run, ExprId u, ExprId var, ExprPool& pool, bool finite_only) {
  LimitResult l = gz_limit(run, u, var, pool);
  if (!l.ok()) return false;
  if (gz_is_infinite(l.value(), pool)) return !finite_only;
  return is_admissible_limit_value(l.value(), pool);
}

// True when e does not oscillate: every function of var in it has
// arguments that do not oscillate and tend to a constant, or is monotone
// where its argument runs away. A base tending to 0 that oscillates
// (e^-x·(1 + 2 sin x)) vanishes at points of every half-line, so its
// reciprocal and its logarithm have poles there.
bool gz_steady(LimitRun& run, ExprId e, ExprId var, ExprPool& pool, TameMemos& memos) {
  if (is_free_of(pool, e, var)) return true;
  if (auto it = memos.steady.find(e); it != memos.steady.end()) return it->second;
  const ExprNode& n = pool.get(e);
  bool r = false;
  auto all = [&](const std::vector<ExprId>& args) {
    return std::all_of(args.begin(), args.end(), [&](ExprId c) { return gz_steady(run, c, var, pool, memos); });
  };
  if (std::holds_alternative<node::Symbol>(n)) {
    r = true;
  } else if (const auto* a = std::get_if<node::Add>(&n)) {
    r = all(std::vector<ExprId>(a->args));
  } else if (const auto* m = std::get_if<node::Mul>(&n)) {
    r = all(std::vector<ExprId>(m->args));
  } else if (const auto* p = std::get_if<node::Pow>(&n)) {
    r = is_free_of(pool, p->exp, var) && gz_steady(run, p->base, var, pool, memos);
  } else if (const auto* f = std::get_if<node::Func>(&n)) {
    const std::string name = f->name;
    const std::vector<ExprId> args = f->args;
    const bool finite_only = !gz_is_monotone_at_infinity(name);
    r = all(args) &&
        std::all_of(args.begin(), args.end(), [&](ExprId c) { return gz_settles(run, c, var, pool, finite_only); });
  }
  memos.steady.emplace(e, r);
  return r;
}

bool gz_tame_memo(LimitRun& run, ExprId e, ExprId var, ExprPool& pool, TameMemos& memos);

bool gz_tame_node(LimitRun& run, ExprId e, ExprId var, ExprPool& pool, TameMemos& memos) {
  if (is_free_of(pool, e, var)) return true;
  const ExprNode& n = pool.get(e);
  auto all = [&](const std::vector<ExprId>& args) {
    return std::all_of(args.begin(), args.end(), [&](ExprId c) { return gz_tame_memo(run, c, var, pool, memos); });
  };
  if (std::holds_alternative<node::Symbol>(n)) return true;
  if (const auto* a = std::get_if<node::Add>(&n)) return all(std::vector<ExprId>(a->args));
  if (const auto* m = std::get_if<node::Mul>(&n)) return all(std::vector<ExprId>(m->args));
  // A power with a varying exponent left as a power (a base of unknown
  // sign, b^x) is an exponential of unknown class. A base with a function
  // of var that oscillates (sin x, 1 + sin x, e^-x·sin x) stays bounded
  // under a positive integer power only, unless it tends to a constant
  // other than 0 or to ±∞: 1/sin(x) and sqrt(sin x) are unbounded or
  // undefined near points of every half-line, so exp(-x)/sin(x) has no
  // limit.
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    if (!is_free_of(pool, p->exp, var)) return false;
    const ExprId base = p->base, exp = p->exp;
    if (!all(std::vector<ExprId>{base, exp})) return false;
    const auto* k = std::get_if<node::Integer>(&pool.get(exp));
    if ((k != nullptr && k->value > 0) || !gz_holds_function_of(base, var, pool)) return true;
    if (gz_steady(run, base, var, pool, memos)) return true;
    LimitResult l = gz_limit(run, base, var, pool);
    return l.ok() && (gz_is_infinite(l.value(), pool) ||
                      (is_admissible_limit_value(l.value(), pool) && !gz_is_zero(l.value(), pool)));
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    const std::string name = f->name;
    const std::vector<ExprId> args = f->args;
    if (!all(args)) return false;
    if (gz_is_tame_function(name)) return true;
    if (args.size() != 1) return false;
    // The argument must not oscillate about a singular point either:
    // tan(π/2 + e^-x·sin x) has poles on every half-line.
    return gz_settles(run, args[0], var, pool, !gz_is_tame_with_settled_argument(name)) &&
           gz_steady(run, args[0], var, pool, memos);
  }
  return false;
}

bool gz_tame_memo(LimitRun& run, ExprId e, ExprId var, ExprPool& pool, TameMemos& memos) {
  if (auto it = memos.tame.find(e); it != memos.tame.end()) return it->second;
  const bool r = gz_tame_node(run, e, var, pool, memos);
  memos.tame.emplace(e, r);
  return r;
}

// Each distinct node is judged once (a shared chain is a tree of
// exponential size).
bool gz_coefficients_tame(LimitRun& run, ExprId e, ExprId var, ExprPool& pool) {
  TameMemos memos;
  return gz_tame_memo(run, e, var, pool, memos);
}

// True when e holds a power of ω (or of an expression holding ω) whose
// exponent is not a number: the image ω^k of an exponential whose ratio k
// to the representative is irrational (3^x = e^(x·log 3) against e^x).
bool gz_has_symbolic_power(ExprId e, ExprId omega, const ExprPool& pool) {
  return search_dag(pool, e, [&](ExprId /*id*/, const ExprNode& n) {
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      if (!node_rational_value(pool, p->exp) && expr_contains(p->base, omega, pool)) return Search::Found;
    }
    return gz_descends(n);
  });
}

// The leading term c·ω^k of y with a constant exponent k that need not be
// rational (a power of ω with an irrational exponent has no series here).
// Products multiply their leading terms; a constant power raises it; a sum
// keeps the terms of the smallest exponent (exponents told apart by a ball,
// equal ones only when their difference simplifies to 0) and fails when
// their coefficients cancel; exp(g) is 1 or exp(c) for g that vanishes or
// tends to c; log(g) is log c + k·s_ω; √g and ∛g take the root of the
// coefficient and a half or a third of the exponent. Anything else (a function of ω, a
// power with a varying exponent) has no leading term here.
// b^k simplified, with a rational b to a small integer k worked out (the
// simplifier keeps (1/2)^2).
ExprId gz_power(ExprId b, ExprId k, ExprPool& pool) {
  const std::optional<BigRat> q = node_rational_value(pool, b);
  const std::optional<BigRat> n = node_rational_value(pool, k);
  if (q && n && n->get_den() == 1 && abs(n->get_num()) <= 64 && (*q != 0 || *n > 0)) {
    const long e = n->get_num().get_si();
    BigRat r(1);
    for (long i = 0; i < std::labs(e); ++i) r *= *q;
    if (e < 0) r = 1 / r;
    return rational_to_expr(pool, r);
  }
  return gz_simplified(pool.pow(b, k), pool);
}

// The sum (or product) of a list: its one element alone, since a sum of one
// operand stays a node of its own.
ExprId gz_joined(ExprPool& pool, std::vector<ExprId> items, bool sum) {
  if (items.size() == 1) return items[0];
  return sum ? pool.add(std::move(items)) : pool.mul(std::move(items));
}

using LeadMemo = NodeMemo<std::optional<GeneralTerm>>;

std::optional<GeneralTerm> gz_general_lead_memo(ExprId y, ExprId omega, ExprId s_omega, ExprId var, ExprPool& pool,
                                                LeadMemo& memo);

std::optional<GeneralTerm> gz_general_lead_node(ExprId y, ExprId omega, ExprId s_omega, ExprId var, ExprPool& pool,
                                                LeadMemo& memo) {
  const ExprId zero = pool.integer(0);
  if (y == omega) return GeneralTerm{pool.integer(1), pool.integer(1)};
  if (!expr_contains(y, omega, pool)) return GeneralTerm{y, zero};
  const ExprNode& n = pool.get(y);
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    const std::vector<ExprId> args = m->args;
    std::vector<ExprId> coefficients, exponents;
    for (ExprId a : args) {
      std::optional<GeneralTerm> t = gz_general_lead_memo(a, omega, s_omega, var, pool, memo);
      if (!t) return std::nullopt;
      coefficients.push_back(t->coefficient);
      exponents.push_back(t->exponent);
    }
    return GeneralTerm{gz_simplified(gz_joined(pool, std::move(coefficients), false), pool),
                       gz_simplified(gz_joined(pool, std::move(exponents), true), pool)};
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId base = p->base, exp = p->exp;
    if (expr_contains(exp, omega, pool) || !is_free_of(pool, exp, var)) return std::nullopt;
    std::optional<GeneralTerm> t = gz_general_lead_memo(base, omega, s_omega, var, pool, memo);
    if (!t) return std::nullopt;
    return GeneralTerm{gz_power(t->coefficient, exp, pool), gz_simplified(pool.mul({t->exponent, exp}), pool)};
  }
  if (const auto* a = std::get_if<node::Add>(&n)) {
    const std::vector<ExprId> args = a->args;
    std::vector<GeneralTerm> terms;
    for (ExprId t : args) {
      std::optional<GeneralTerm> g = gz_general_lead_memo(t, omega, s_omega, var, pool, memo);
      if (!g) return std::nullopt;
      terms.push_back(*g);
    }
    // The smallest exponent, and the terms that share it.
    ExprId low = terms[0].exponent;
    for (const GeneralTerm& t : terms) {
      std::optional<int> d = gz_constant_sign(pool.add({t.exponent, pool.mul({pool.integer(-1), low})}), pool);
      if (!d) return std::nullopt;
      if (*d < 0) low = t.exponent;
    }
    std::vector<ExprId> coefficients;
    for (const GeneralTerm& t : terms) {
      std::optional<int> d = gz_constant_sign(pool.add({t.exponent, pool.mul({pool.integer(-1), low})}), pool);
      if (!d) return std::nullopt;
      if (*d == 0) coefficients.push_back(t.coefficient);
    }
    const ExprId c = gz_simplified(gz_joined(pool, std::move(coefficients), true), pool);
    if (gz_is_zero(c, pool)) return std::nullopt;
    return GeneralTerm{c, low};
  }
  if (const auto* f = std::get_if<node::Func>(&n); f != nullptr && f->args.size() == 1) {
    const std::string name = f->name;
    std::optional<GeneralTerm> g = gz_general_lead_memo(f->args[0], omega, s_omega, var, pool, memo);
    if (!g) return std::nullopt;
    const std::optional<int> k = gz_constant_sign(g->exponent, pool);
    if (!k) return std::nullopt;
    if (name == "exp") {
      if (*k > 0) return GeneralTerm{pool.integer(1), zero};
      if (*k == 0) return GeneralTerm{gz_simplified(pool.func("exp", {g->coefficient}), pool), zero};
      return std::nullopt;
    }
    if (name == "sqrt" || name == "cbrt") {
      const ExprId root = pool.rational_i32(1, name == "sqrt" ? 2 : 3);
      return GeneralTerm{gz_simplified(pool.func(name, {g->coefficient}), pool),
                         gz_simplified(pool.mul({g->exponent, root}), pool)};
    }
    if (name == "log") {
      if (*k == 0 && simplifies_to_one(g->coefficient, pool)) return std::nullopt;
      const ExprId c =
          gz_simplified(pool.add({pool.func("log", {g->coefficient}), pool.mul({g->exponent, s_omega})}), pool);
      if (gz_is_zero(c, pool)) return std::nullopt;
      return GeneralTerm{c, zero};
    }
  }
  return std::nullopt;
}

std::optional<GeneralTerm> gz_general_lead_memo(ExprId y, ExprId omega, ExprId s_omega, ExprId var, ExprPool& pool,
                                                LeadMemo& memo) {
  if (auto it = memo.find(y); it != memo.end()) return it->second;
  const std::optional<GeneralTerm> r = gz_general_lead_node(y, omega, s_omega, var, pool, memo);
  memo.emplace(y, r);
  return r;
}

// Each distinct node is read once (a shared chain is a tree of exponential
// size).
std::optional<GeneralTerm> gz_general_lead(ExprId y, ExprId omega, ExprId s_omega, ExprId var, ExprPool& pool) {
  LeadMemo memo;
  return gz_general_lead_memo(y, omega, s_omega, var, pool, memo);
}

RuleList gz_rules() {
  RuleList rules = default_rules(SimplifyConfig{});
  rules.push_back(std::make_unique<rule::exp_pow>());
  rules.push_back(std::make_unique<rule::collect_exp>());
  return rules;
}

}  // namespace

bool expr_contains(ExprId a, ExprId b, const ExprPool& pool) {
  // Each distinct node once: a shared chain is a tree of exponential size.
  return search_dag(pool, a, [&](ExprId id, const ExprNode& n) { return id == b ? Search::Found : gz_descends(n); });
}

LimitTry gruntz_limit(LimitRun& run, ExprId expr, ExprId var, ExprPool& pool) {
  if (run.gruntz_depth >= kMaxGruntzDepth) return std::nullopt;
  if (std::optional<LimitError> stop = limit_stop_check(run, pool)) return LimitResult(err(std::move(*stop)));
  const GruntzDepthScope depth(run);

  static const RuleList kRules = gz_rules();
  auto simplified = [&](ExprId e) { return simplify_with_rules(e, pool, kRules, SimplifyConfig{}).value; };
  ExprId x = simplified(expr);
  if (gz_has_growth_function(x, var, pool)) {
    const std::optional<ExprId> equivalent = gz_equivalent(run, x, var, pool);
    if (!equivalent) return std::nullopt;
    x = simplified(*equivalent);
  }
  if (const ExprId formed = exponential_form(x, var, pool); formed != x) x = simplified(formed);
  if (!gz_coefficients_tame(run, x, var, pool)) return std::nullopt;

  std::vector<ExpPair> pairs;
  if (!gz_collect(run, x, var, pool, pairs)) return std::nullopt;
  if (pairs.empty()) {
    if (gz_has_log_of(x, var, pool)) {
      if (LimitTry up = gz_move_up(run, x, var, pool)) return up;
    }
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

  // The representative's argument must hold no other member of Ω: ω is
  // the variable of the expansion, and s_ω = log ω stands beside it.
  auto holds_member = [&](const ExpPair& p) {
    return std::any_of(omega_set.begin(), omega_set.end(),
                       [&](const ExpPair& q) { return q.e != p.e && expr_contains(p.s, q.e, pool); });
  };
  std::optional<ExpPair> rep;
  for (const ExpPair& p : omega_set) {
    if (holds_member(p)) continue;
    LimitResult l = gz_limit(run, p.s, var, pool);
    if (!l.ok()) return LimitResult(std::move(l));
    if (gz_counts_as_neg_infinity(l.value(), pool)) {
      rep = p;
      break;
    }
  }
  if (!rep) {
    const auto simplest = std::find_if_not(omega_set.begin(), omega_set.end(), holds_member);
    if (simplest == omega_set.end()) return std::nullopt;
    const ExprId s = gz_simplified(pool.mul({pool.integer(-1), simplest->s}), pool);
    rep = ExpPair{gz_simplified(pool.func("exp", {s}), pool), s};
  }

  const std::optional<GruntzMap> map = gz_rewrite_map(run, omega_set, rep->e, rep->s, var, pool);
  if (!map) return std::nullopt;
  const ExprId y = gz_substitute(x, *map, pool);
  // What is left of var in y stands in the coefficients, which must vary
  // less rapidly than ω: when ω is no faster than var itself (exp(2·log x)
  // against x³), the expression moves up the scale first.
  if (gz_holds_var_beside(y, rep->e, var, pool) && !gz_faster_than_var(run, rep->s, unique, var, pool)) {
    return gz_move_up(run, x, var, pool);
  }
  const std::optional<LeadingTerm> lead = gz_leading_term(y, rep->e, rep->s, var, pool);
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
