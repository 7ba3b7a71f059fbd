// Constants in the limit engine: whether a constant is 0, and whether a
// value is a number at all.
//
// The simplifier keeps (5/3)² and ((2π)^(1/3))³ as they stand, so a value
// substituted at a rational or transcendental point may be 0 without
// simplifying to 0: (5/3)² − 25/9, (1/4)^(1/6) − 2^(2/3)/2, sin(√π²). A
// constant whose only symbol is pi is proved 0 here by exact rational
// arithmetic, by merging powers of positive constant bases before
// simplifying (((2π)^(1/3))³ = 2π, √π² = π) and cancelling arguments that
// are rational functions of π, or by the normal form of a
// sum of radicals: each term q·Π bᵢ^(rᵢ) with positive rationals bᵢ and
// rational rᵢ; terms whose radicals have a rational ratio are collected,
// and since radicals with pairwise irrational ratios are linearly
// independent over ℚ, the sum is 0 exactly when every collected
// coefficient is. A ball that excludes 0 proves the opposite at once.

#include <mpfr.h>

#include <cmath>
#include <set>

#include "calculus/limit_internal.hpp"
#include "eval/backends.hpp"
#include "eval/eval_ball.hpp"
#include "kernel/walk.hpp"
#include "poly/cancel.hpp"
#include "simplify/simplify.hpp"
#include "kernel/dag.hpp"

namespace veltrane {

namespace {

constexpr std::uint32_t kConstantBits = 128;
// The radicals of one sum share a root index D (the lcm of the exponents'
// denominators) no larger than this, and Π bᵢ^(D·rᵢ) no wider than this
// many bits.
constexpr long kMaxRootIndex = 64;
constexpr std::size_t kMaxRadicalBits = 4096;

bool lcs_only_pi(ExprId e, const ExprPool& pool) {
  std::set<ExprId> symbols;
  collect_symbols(pool, e, symbols);
  for (ExprId s : symbols) {
    const auto* sym = std::get_if<node::Symbol>(&pool.get(s));
    if (sym == nullptr || sym->name != "pi") return false;
  }
  return true;
}

// Whether e holds a RootSum; its bound variables are added to `bound`.
bool lcs_root_sum_vars(ExprId e, const ExprPool& pool, std::set<ExprId>& bound) {
  // Each distinct node once: a shared chain is a tree of exponential size.
  bool found = false;
  SeenNodes seen;
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id)) continue;
    if (const auto* r = std::get_if<node::RootSum>(&pool.get(id))) {
      bound.insert(r->var);
      found = true;
    }
    std::set<ExprId> ignored;
    for (ExprId c : collect_symbols_children(pool, id, ignored)) stack.push_back(c);
  }
  return found;
}

std::optional<ArbBall> lcs_ball(ExprId e, const ExprPool& pool, std::uint32_t bits) {
  BallBindings ctx(bits);
  std::optional<ArbBall> b = eval_ball(ctx, e, pool);
  if (!b || b->is_non_finite()) return std::nullopt;
  return b;
}

std::optional<BigRat> lcs_positive_rational(ExprId e, const ExprPool& pool) {
  std::optional<BigRat> q = node_rational_value(pool, e);
  if (!q || *q <= 0) return std::nullopt;
  return q;
}

// A product q·Π bᵢ^(rᵢ): the rational q and the (bᵢ, rᵢ).
struct RadicalTerm {
  BigRat coefficient{1};
  std::vector<std::pair<BigRat, BigRat>> powers;
};

bool lcs_read_factor(ExprId f, const ExprPool& pool, RadicalTerm& t) {
  const ExprNode& n = pool.get(f);
  if (std::optional<BigRat> q = node_rational_value(pool, f)) {
    t.coefficient *= *q;
    return true;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    for (ExprId a : m->args) {
      if (!lcs_read_factor(a, pool, t)) return false;
    }
    return true;
  }
  if (const auto* fn = std::get_if<node::Func>(&n)) {
    if (fn->args.size() != 1 || (fn->name != "sqrt" && fn->name != "cbrt")) return false;
    std::optional<BigRat> b = lcs_positive_rational(fn->args[0], pool);
    if (!b) return false;
    t.powers.emplace_back(*b, BigRat(1, fn->name == "sqrt" ? 2 : 3));
    return true;
  }
  const auto* p = std::get_if<node::Pow>(&n);
  if (p == nullptr) return false;
  std::optional<BigRat> r = node_rational_value(pool, p->exp);
  if (!r) return false;
  RadicalTerm inner;
  if (!lcs_read_factor(p->base, pool, inner) || inner.coefficient <= 0) return false;
  if (inner.coefficient != 1) inner.powers.emplace_back(inner.coefficient, BigRat(1));
  for (auto& [b, e] : inner.powers) t.powers.emplace_back(b, e * *r);
  return true;
}

std::optional<RadicalTerm> lcs_read_term(ExprId e, const ExprPool& pool) {
  RadicalTerm t;
  if (!lcs_read_factor(e, pool, t)) return std::nullopt;
  return t;
}

// b^k exactly for a small integer k, none past the size bound.
std::optional<BigRat> lcs_power(const BigRat& b, const BigInt& k) {
  if (!k.fits_slong_p()) return std::nullopt;
  const long e = k.get_si();
  const std::size_t bits = mpz_sizeinbase(b.get_num_mpz_t(), 2) + mpz_sizeinbase(b.get_den_mpz_t(), 2);
  if (bits * static_cast<std::size_t>(std::labs(e)) > kMaxRadicalBits) return std::nullopt;
  BigInt num, den;
  mpz_pow_ui(num.get_mpz_t(), b.get_num_mpz_t(), static_cast<unsigned long>(std::labs(e)));
  mpz_pow_ui(den.get_mpz_t(), b.get_den_mpz_t(), static_cast<unsigned long>(std::labs(e)));
  BigRat r = e >= 0 ? BigRat(num, den) : BigRat(den, num);
  r.canonicalize();
  return r;
}

// The positive D-th root of a positive rational when it is rational.
std::optional<BigRat> lcs_root(const BigRat& v, long d) {
  BigInt num, den;
  if (mpz_root(num.get_mpz_t(), v.get_num_mpz_t(), static_cast<unsigned long>(d)) == 0) return std::nullopt;
  if (mpz_root(den.get_mpz_t(), v.get_den_mpz_t(), static_cast<unsigned long>(d)) == 0) return std::nullopt;
  BigRat r(num, den);
  r.canonicalize();
  return r;
}

// True when the sum of terms is proved 0 by the radical normal form.
bool lcs_radical_sum_is_zero(ExprId e, const ExprPool& pool) {
  std::vector<ExprId> items;
  if (const auto* a = std::get_if<node::Add>(&pool.get(e))) {
    items.assign(a->args.begin(), a->args.end());
  } else {
    items.push_back(e);
  }
  std::vector<RadicalTerm> terms;
  long d = 1;
  for (ExprId i : items) {
    std::optional<RadicalTerm> t = lcs_read_term(i, pool);
    if (!t) return false;
    for (const auto& [b, r] : t->powers) {
      const BigInt den = r.get_den();
      if (!den.fits_slong_p()) return false;
      const long q = den.get_si();
      d = std::lcm(d, q);
      if (d > kMaxRootIndex) return false;
    }
    terms.push_back(std::move(*t));
  }
  // Each radical R as its D-th power, a positive rational.
  struct Group {
    BigRat power;  // R_g^D
    BigRat sum;    // the collected coefficient
  };
  std::vector<Group> groups;
  for (const RadicalTerm& t : terms) {
    BigRat v(1);
    for (const auto& [b, r] : t.powers) {
      const BigRat k = r * d;
      std::optional<BigRat> p = lcs_power(b, k.get_num());
      if (!p) return false;
      v *= *p;
    }
    bool placed = false;
    for (Group& g : groups) {
      if (std::optional<BigRat> ratio = lcs_root(v / g.power, d)) {
        g.sum += t.coefficient * *ratio;  // R = ratio·R_g
        placed = true;
        break;
      }
    }
    if (!placed) groups.push_back({v, t.coefficient});
  }
  for (const Group& g : groups) {
    if (g.sum != 0) return false;
  }
  return true;
}

}  // namespace

ExprId fold_constant_powers_memo(ExprId e, ExprPool& pool, LimitRewriteMemo& memo);

ExprId fold_constant_powers_node(ExprId e, ExprPool& pool, LimitRewriteMemo& memo) {
  const ExprNode& n = pool.get(e);
  auto each = [&](const std::vector<ExprId>& args) {
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) out.push_back(fold_constant_powers_memo(a, pool, memo));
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
  if (const auto* f = std::get_if<node::Func>(&n)) {
    const std::string name = f->name;
    const std::vector<ExprId> args = f->args;
    std::vector<ExprId> folded = each(args);
    // An argument that is a rational function of π is cancelled, so that
    // cos((12π² − π)/(24π − 2)) is seen to be cos(π/2).
    const ExprId pi = pool.pi_symbol();
    for (ExprId& a : folded) {
      if (is_free_of(pool, a, pi) || !lcs_only_pi(a, pool)) continue;
      if (Result<ExprId, ConversionError> c = cancel(a, {pi}, pool); c.ok()) a = c.value();
    }
    return pool.func(name, std::move(folded));
  }
  const auto* p = std::get_if<node::Pow>(&n);
  if (p == nullptr) return e;
  const ExprId exp = p->exp;
  const ExprId base = fold_constant_powers_memo(p->base, pool, memo);
  const std::optional<BigRat> outer = node_rational_value(pool, exp);
  // (b^r)^q = b^(r·q) and (√b)^q = b^(q/2) for a positive constant b.
  std::optional<std::pair<ExprId, BigRat>> inner;
  if (const auto* ip = std::get_if<node::Pow>(&pool.get(base))) {
    if (std::optional<BigRat> r = node_rational_value(pool, ip->exp)) inner.emplace(ip->base, *r);
  } else if (const auto* fn = std::get_if<node::Func>(&pool.get(base));
             fn != nullptr && fn->args.size() == 1 && (fn->name == "sqrt" || fn->name == "cbrt")) {
    inner.emplace(fn->args[0], BigRat(1, fn->name == "sqrt" ? 2 : 3));
  }
  if (outer && inner && lcs_only_pi(inner->first, pool)) {
    if (std::optional<ArbBall> b = lcs_ball(inner->first, pool, kConstantBits); b && mpfr_sgn(b->lo().inner()) > 0) {
      const BigRat k = inner->second * *outer;
      if (k == 1) return inner->first;
      return pool.pow(inner->first, rational_to_expr(pool, k));
    }
  }
  return pool.pow(base, exp);
}

// Each distinct node once: a shared chain is a tree of exponential size.
ExprId fold_constant_powers_memo(ExprId e, ExprPool& pool, LimitRewriteMemo& memo) {
  return memoised_rewrite(e, pool, memo, fold_constant_powers_node);
}

ExprId fold_constant_powers(ExprId e, ExprPool& pool) {
  LimitRewriteMemo memo;
  return fold_constant_powers_memo(e, pool, memo);
}

bool is_zero_constant(ExprId e, ExprPool& pool) {
  if (!lcs_only_pi(e, pool)) return false;
  if (std::optional<ArbBall> b = lcs_ball(e, pool, kConstantBits); b && !b->contains_zero()) return false;
  if (Result<BigRat, EvalError> q = evaluate_exact(e, pool, RationalBindings{}); q.ok()) return q.value() == 0;
  const ExprId folded = simplify(fold_constant_powers(e, pool), pool).value;
  if (const std::optional<BigRat> q = node_rational_value(pool, folded)) return *q == 0;
  return lcs_radical_sum_is_zero(folded, pool) || lcs_radical_sum_is_zero(e, pool);
}

bool limit_value_is_number(ExprId w, const ExprPool& pool) {
  if (is_pos_infinity(w, pool) || is_neg_infinity(w, pool)) return true;
  // A RootSum has no ball: with no free symbol but pi, its sum over the
  // roots must be a finite number (log(4ρ + 0⁻¹) summed is none).
  if (std::set<ExprId> bound; lcs_root_sum_vars(w, pool, bound)) {
    std::set<ExprId> symbols;
    collect_symbols(pool, w, symbols);
    for (ExprId s : symbols) {
      const auto* sym = std::get_if<node::Symbol>(&pool.get(s));
      if (bound.count(s) == 0 && (sym == nullptr || sym->name != "pi")) return true;
    }
    const std::optional<double> v = eval_f64(w, F64Bindings{}, pool);
    return v && std::isfinite(*v);
  }
  if (!lcs_only_pi(w, pool)) return true;
  for (std::uint32_t bits : {kConstantBits, 4 * kConstantBits}) {
    if (lcs_ball(w, pool, bits)) return true;
  }
  return false;
}

std::optional<int> constant_sign(ExprId c, const ExprPool& pool) {
  if (!lcs_only_pi(c, pool)) return std::nullopt;
  for (std::uint32_t bits : {kConstantBits, 4 * kConstantBits}) {
    std::optional<ArbBall> b = lcs_ball(c, pool, bits);
    if (!b) return std::nullopt;
    if (mpfr_sgn(b->lo().inner()) > 0) return 1;
    if (mpfr_sgn(b->hi().inner()) < 0) return -1;
  }
  return std::nullopt;
}

}  // namespace veltrane
