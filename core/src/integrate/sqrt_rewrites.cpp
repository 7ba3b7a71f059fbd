/*
 * Rewrites expressions that hold square roots into equivalent shapes that are easier to work with:
 * reduced root powers, merged or split roots, square factors pulled out, and root-free
 * denominators. The tree-wide rewrites work from the leaves up, handing themselves to
 * sqrtrw_rebuild as the callback for child nodes and applying their own rule to the result. They
 * share no state but the pool, where results are added as new nodes and compared by id. Splitting
 * a root of a quotient normalizes root powers first and is accepted only when the two sides agree
 * numerically at sample points; the other rewrites are purely symbolic.
 */
#include "integrate/sqrt_rewrites.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "eval/eval_f64.hpp"
#include "integrate/by_parts_walks.hpp"
#include "kernel/walk.hpp"
#include "poly/cancel.hpp"
#include "poly/factor_z.hpp"
#include "poly/uni_poly.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {

namespace {

// The argument of a square-root node.
std::optional<ExprId> sqrtrw_arg(ExprId e, const ExprPool& pool) {
  const auto* f = std::get_if<node::Func>(&pool.get(e));
  if (f == nullptr || f->name != "sqrt" || f->args.size() != 1) return std::nullopt;
  return f->args[0];
}

ExprId sqrtrw_root(ExprId a, ExprPool& pool) { return pool.func("sqrt", {a}); }

// An Integer exponent that fits 64 bits.
std::optional<std::int64_t> sqrtrw_small(ExprId e, const ExprPool& pool) {
  // The kind test comes first so that a fractional exponent such as 1/2 gives none.
  if (pool.kind(e) != NodeKind::Integer) return std::nullopt;
  return expr_as_small_int(pool, e, 1);
}

ExprId sqrtrw_simplify(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

// Rebuilds Add, Mul, Pow and Func from their rewritten children; every other
// node is returned as it is.
ExprId sqrtrw_rebuild(ExprId e, ExprPool& pool, const std::function<ExprId(ExprId)>& rw) {
  // Each case copies the children out before the first call of rw, because rw adds nodes to the
  // pool; n is not read again after that.
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Add: {
      std::vector<ExprId> args = std::get<node::Add>(n).args;
      for (ExprId& a : args) a = rw(a);
      return pool.add(std::move(args));
    }
    case NodeKind::Mul: {
      std::vector<ExprId> args = std::get<node::Mul>(n).args;
      for (ExprId& a : args) a = rw(a);
      return pool.mul(std::move(args));
    }
    case NodeKind::Pow: {
      const auto p = std::get<node::Pow>(n);
      const ExprId b = rw(p.base);
      const ExprId x = rw(p.exp);
      return pool.pow(b, x);
    }
    case NodeKind::Func: {
      const auto f = std::get<node::Func>(n);
      std::vector<ExprId> args = f.args;
      for (ExprId& a : args) a = rw(a);
      return pool.func(f.name, std::move(args));
    }
    default: return e;
  }
}

// Splits one level only: a sum gives its direct terms, anything else is a single term.
std::vector<ExprId> sqrtrw_terms(ExprId e, const ExprPool& pool) {
  if (const auto* a = std::get_if<node::Add>(&pool.get(e))) return a->args;
  return {e};
}

// A linear scan that keeps the order of first appearance; equal means the same id.
void sqrtrw_push_unique(std::vector<ExprId>& out, ExprId e) {
  if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
}

// The degree in var of one factor of a term: var 1, var^Z its Z, a factor
// free of var 0; none for anything else.
std::optional<std::int64_t> sqrtrw_factor_degree(ExprId f, ExprId var, const ExprPool& pool) {
  if (f == var) return 1;
  // A power of var is settled here, so var^(1/2) gives none, while var^-3 gives -3.
  if (const auto* p = std::get_if<node::Pow>(&pool.get(f)); p != nullptr && p->base == var) {
    return sqrtrw_small(p->exp, pool);
  }
  if (by_parts_free_of(f, var, pool)) return 0;
  return std::nullopt;
}

}  // namespace

// The tolerance is relative for large values and absolute near zero. For 1000 and 1000.0000005 the
// gap 5e-7 is under 1e-9 · 1001, so they agree; 0 and 5e-10 agree through the added 1. A NaN on
// either side compares false.
bool parts_values_agree(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * (1.0 + std::max(std::fabs(a), std::fabs(b)));
}

// Infinite and NaN results become none too, so a caller can skip a pole or a point outside the
// domain with one test.
std::optional<double> parts_eval_at(ExprId e, ExprId var, double at, const ExprPool& pool) {
  F64Bindings env;
  env[var] = at;
  auto v = eval_f64(e, env, pool);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// Looks for the very node x by id, e itself included. Only Add, Mul, Func and Pow are searched, so
// an x inside another kind of node is not found.
bool parts_contains(ExprId e, ExprId x, const ExprPool& pool) {
  if (e == x) return true;
  const ExprNode& n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Add:
      return std::any_of(std::get<node::Add>(n).args.begin(), std::get<node::Add>(n).args.end(),
                         [&](ExprId a) { return parts_contains(a, x, pool); });
    case NodeKind::Mul:
      return std::any_of(std::get<node::Mul>(n).args.begin(), std::get<node::Mul>(n).args.end(),
                         [&](ExprId a) { return parts_contains(a, x, pool); });
    case NodeKind::Func:
      return std::any_of(std::get<node::Func>(n).args.begin(), std::get<node::Func>(n).args.end(),
                         [&](ExprId a) { return parts_contains(a, x, pool); });
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      return parts_contains(p.base, x, pool) || parts_contains(p.exp, x, pool);
    }
    default: return false;
  }
}

// The empty product is 1 and a single factor is returned bare, so no Mul with fewer than two
// arguments is built.
ExprId product_of(const std::vector<ExprId>& factors, ExprPool& pool) {
  if (factors.empty()) return pool.integer(1);
  if (factors.size() == 1) return factors[0];
  return pool.mul(factors);
}

ExprId negate_simplified(ExprId e, ExprPool& pool) { return sqrtrw_simplify(pool.mul({pool.integer(-1), e}), pool); }

// Returns c and rest with e = c · rest. A plain number gives rest = 1, which lets all numeric
// terms of a sum fall into one group later; 3 · x · 1/2 gives (3/2, x).
std::pair<BigRat, ExprId> split_rational_coefficient(ExprId e, ExprPool& pool) {
  if (auto v = node_rational_value(pool, e)) return {*v, pool.integer(1)};
  if (const auto* m = std::get_if<node::Mul>(&pool.get(e))) {
    const std::vector<ExprId> args = m->args;
    BigRat c = 1;
    std::vector<ExprId> rest;
    for (ExprId f : args) {
      if (auto v = node_rational_value(pool, f)) {
        c *= *v;
      } else {
        rest.push_back(f);
      }
    }
    return {c, product_of(rest, pool)};
  }
  return {BigRat(1), e};
}

// Children are collected first, so terms that become equal only after an inner collection still
// meet. For 2x + 3 + x/2 − 3 the groups are x with 5/2 and 1 with 0; the second is dropped and 5/2
// · x is returned without a surrounding Add.
ExprId collect_rational_like_terms(ExprId e, ExprPool& pool) {
  const ExprId r = sqrtrw_rebuild(e, pool, [&](ExprId a) { return collect_rational_like_terms(a, pool); });
  const auto* add = std::get_if<node::Add>(&pool.get(r));
  if (add == nullptr) return r;
  const std::vector<ExprId> terms = add->args;
  // A vector rather than a map, so the output terms follow the order in which their groups first
  // appear.
  std::vector<std::pair<ExprId, BigRat>> groups;
  for (ExprId t : terms) {
    auto [c, rest] = split_rational_coefficient(t, pool);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == rest; });
    if (it == groups.end()) {
      groups.emplace_back(rest, c);
    } else {
      it->second += c;
    }
  }
  std::vector<ExprId> out;
  for (const auto& [rest, c] : groups) {
    if (sgn(c) == 0) continue;
    if (is_literal_one(rest, pool)) {
      out.push_back(rational_to_expr(pool, c));
    } else if (c == 1) {
      out.push_back(rest);
    } else {
      out.push_back(pool.mul({rational_to_expr(pool, c), rest}));
    }
  }
  if (out.empty()) return pool.integer(0);
  if (out.size() == 1) return out[0];
  return pool.add(std::move(out));
}

// Reduces integer powers until no root carries an exponent beyond ±1 where the rules apply: the
// base is normalized first, then a root, a product or a nested power as base is handled in turn.
// An exponent that is not a small integer skips these rules.
ExprId normalize_sqrt_powers(ExprId e, ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId exp = p->exp;
    const ExprId G = normalize_sqrt_powers(p->base, pool);
    const auto k = sqrtrw_small(exp, pool);
    if (k) {
      // Exponents 1 and −1 are left out because they are already reduced; q would be 0 and the
      // same power would come back.
      if (auto a = sqrtrw_arg(G, pool); a && (*k >= 2 || *k <= -2)) {
        // Division truncates toward zero, so r takes the sign of k. For k = 5, q = 2 and r = 1
        // give a^2 · sqrt(a); for k = −3, q = −1 and r = −1 give a^-1 · sqrt(a)^-1.
        const std::int64_t q = *k / 2;
        const std::int64_t r = *k - 2 * q;
        std::vector<ExprId> factors = {pool.pow(*a, pool.integer_i64(q))};
        if (r != 0) factors.push_back(pool.pow(G, pool.integer_i64(r)));
        return pool.mul(std::move(factors));
      }
      if (const auto* m = std::get_if<node::Mul>(&pool.get(G))) {
        std::vector<ExprId> factors = m->args;
        // Spreading the exponent over the factors is valid because k is an integer. The product is
        // normalized again since a factor that is a root now has a power of its own to reduce.
        for (ExprId& f : factors) f = pool.pow(f, exp);
        return normalize_sqrt_powers(pool.mul(std::move(factors)), pool);
      }
      if (const auto* inner = std::get_if<node::Pow>(&pool.get(G))) {
        const ExprId b2 = inner->base;
        std::int64_t nm = 0;
        // (b^m)^k becomes b^(m·k) only for two integer exponents; if the product overflows 64 bits
        // the powers stay nested.
        if (auto m = sqrtrw_small(inner->exp, pool); m && !__builtin_mul_overflow(*k, *m, &nm)) {
          return normalize_sqrt_powers(pool.pow(b2, pool.integer_i64(nm)), pool);
        }
      }
    }
    return pool.pow(G, normalize_sqrt_powers(exp, pool));
  }
  const NodeKind kind = kind_of(n);
  if (kind == NodeKind::Add || kind == NodeKind::Mul || kind == NodeKind::Func) {
    return sqrtrw_rebuild(e, pool, [&](ExprId a) { return normalize_sqrt_powers(a, pool); });
  }
  return e;
}

// Stops at each root it meets, so only outermost roots are listed: sqrt(1 + sqrt(x)) adds one
// entry. out is appended to, not cleared, and holds no root twice.
void collect_sqrt_nodes(ExprId e, const ExprPool& pool, std::vector<ExprId>& out) {
  if (sqrtrw_arg(e, pool)) {
    sqrtrw_push_unique(out, e);
    return;
  }
  const ExprNode& n = pool.get(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    collect_sqrt_nodes(p->base, pool, out);
    collect_sqrt_nodes(p->exp, pool, out);
    return;
  }
  for (ExprId a : operands(pool, e)) collect_sqrt_nodes(a, pool, out);
}

// Unlike collect_sqrt_nodes this also looks inside each root, listing an outer root before the
// ones nested in it. Roots whose argument is free of var are passed over.
void collect_dependent_sqrt_nodes(ExprId e, ExprId var, const ExprPool& pool, std::vector<ExprId>& out) {
  if (auto a = sqrtrw_arg(e, pool)) {
    if (!by_parts_free_of(*a, var, pool)) sqrtrw_push_unique(out, e);
    collect_dependent_sqrt_nodes(*a, var, pool, out);
    return;
  }
  for (ExprId a : operands(pool, e)) collect_dependent_sqrt_nodes(a, var, pool, out);
}

// Gathers the root factors of a product under one root, cancels the joint radicand, and moves even
// powers of var in front. None means that e is no product, has fewer than two root factors, or
// could not be cancelled.
std::optional<ExprId> merge_sqrt_factors(ExprId e, ExprId var, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.get(e));
  if (m == nullptr) return std::nullopt;
  const std::vector<ExprId> factors = m->args;
  std::vector<ExprId> radicands;
  std::vector<ExprId> others;
  for (ExprId f : factors) {
    if (auto a = sqrtrw_arg(f, pool)) {
      radicands.push_back(*a);
      continue;
    }
    if (const auto* p = std::get_if<node::Pow>(&pool.get(f))) {
      const ExprId base = p->base;
      const ExprId exp = p->exp;
      auto a = sqrtrw_arg(base, pool);
      auto k = sqrtrw_small(exp, pool);
      if (a && k) {
        // sqrt(a)^k enters as a^k, so a root in the denominator joins too: sqrt(x·(x+1)) ·
        // sqrt(x+1)^-1 has the radicands x·(x+1) and (x+1)^-1, which cancel to x.
        radicands.push_back(pool.pow(*a, pool.integer_i64(*k)));
        continue;
      }
    }
    others.push_back(f);
  }
  if (radicands.size() < 2) return std::nullopt;
  auto R = cancel(pool.mul(radicands), {var}, pool);
  if (!R.ok()) return std::nullopt;
  ExprId t = sqrtrw_simplify(R.value(), pool);
  ExprId w = pool.integer(1);
  if (pool.kind(t) == NodeKind::Add) {
    const std::vector<ExprId> terms = sqrtrw_terms(t, pool);
    // The lowest degree of var over all terms. One factor of unknown degree, or an overflowing sum
    // of degrees, clears known and nothing is moved out.
    std::optional<std::int64_t> lowest;
    bool known = true;
    for (ExprId term : terms) {
      std::int64_t degree = 0;
      for (ExprId f : mul_factors(pool, term)) {
        auto d = sqrtrw_factor_degree(f, var, pool);
        if (!d || __builtin_add_overflow(degree, *d, &degree)) {
          known = false;
          break;
        }
      }
      if (!known) break;
      lowest = lowest ? std::min(*lowest, degree) : degree;
    }
    // Half the lowest degree, rounded down; a lowest degree below 2, negative ones included, gives
    // 0. For x^3 + x^2 the lowest is 2, so L = 1: each term is multiplied by x^-2, leaving x + 1
    // under the root and w = x.
    const std::int64_t L = known && lowest && *lowest >= 2 ? *lowest / 2 : 0;
    if (L > 0) {
      std::vector<ExprId> reduced;
      for (ExprId term : terms) {
        reduced.push_back(sqrtrw_simplify(pool.mul({term, pool.pow(var, pool.integer_i64(-2 * L))}), pool));
      }
      t = sqrtrw_simplify(pool.add(std::move(reduced)), pool);
      w = L == 1 ? var : pool.pow(var, pool.integer_i64(L));
    }
  }
  std::vector<ExprId> out = others;
  if (!is_literal_one(w, pool)) out.push_back(w);
  out.push_back(sqrtrw_root(t, pool));
  return sqrtrw_simplify(product_of(out, pool), pool);
}

ExprId merge_sqrt_products(ExprId e, ExprId var, ExprPool& pool) {
  const NodeKind kind = pool.kind(e);
  if (kind != NodeKind::Add && kind != NodeKind::Mul && kind != NodeKind::Pow && kind != NodeKind::Func) return e;
  // The children are merged first, so a product sees the single roots its inner products have
  // become.
  const ExprId rebuilt = sqrtrw_rebuild(e, pool, [&](ExprId a) { return merge_sqrt_products(a, var, pool); });
  if (auto merged = merge_sqrt_factors(rebuilt, var, pool)) return *merged;
  return rebuilt;
}

// Splits P into S and R with P = S² · R by factoring over the integers. None when P is not read as
// a polynomial in var, has degree below 2, or has no repeated factor, so callers keep the root as
// it was.
std::optional<std::pair<ExprId, ExprId>> split_square_part(ExprId P, ExprId var, ExprPool& pool) {
  auto up = UniPoly::from_symbolic(P, var, pool);
  if (!up.ok() || up.value().degree() < 2) return std::nullopt;
  auto fac = fmpz_poly_factor_z(up.value());
  if (!fac.ok()) return std::nullopt;
  const auto& factors = fac.value().factors;
  if (std::none_of(factors.begin(), factors.end(), [](const auto& f) { return f.second >= 2; })) return std::nullopt;
  std::vector<ExprId> S;
  // The unit goes to R whole, even when it is a perfect square.
  std::vector<ExprId> R = {pool.from_number(ExactNumber(fac.value().unit))};
  for (const auto& [f, m] : factors) {
    const ExprId fe = int_poly_to_expr(f, pool);
    // Multiplicity m puts m/2 copies in S and the odd one in R: m = 5 gives f^2 in S and f in R.
    if (m >= 2) S.push_back(pool.pow(fe, pool.integer_i64(m / 2)));
    if (m % 2 == 1) R.push_back(fe);
  }
  return std::pair{sqrtrw_simplify(product_of(S, pool), pool), sqrtrw_simplify(product_of(R, pool), pool)};
}

ExprId extract_square_factors(ExprId e, ExprId var, ExprPool& pool) {
  if (auto a = sqrtrw_arg(e, pool)) {
    // The radicand is treated first, so square factors of nested roots are out before it is read
    // as a polynomial.
    const ExprId inner = extract_square_factors(*a, var, pool);
    if (auto sr = split_square_part(inner, var, pool)) return pool.mul({sr->first, sqrtrw_root(sr->second, pool)});
    return sqrtrw_root(inner, pool);
  }
  return sqrtrw_rebuild(e, pool, [&](ExprId a) { return extract_square_factors(a, var, pool); });
}

// Compares sqrt(r) with sqrt(n) · sqrt(d)^-1 at fixed points, skipping those where either side has
// no finite value. The first mismatch ends the test. A result of true with count 0 means that
// nothing was compared, so the caller must look at the count as well.
std::pair<bool, std::size_t> sqrt_quotient_agrees(ExprId r, ExprId n, ExprId d, ExprId var, ExprPool& pool) {
  const ExprId lhs = sqrtrw_root(r, pool);
  const ExprId rhs = pool.mul({sqrtrw_root(n, pool), pool.pow(sqrtrw_root(d, pool), pool.integer(-1))});
  std::size_t compared = 0;
  for (double at : kPartsCheckPoints) {
    auto a = parts_eval_at(lhs, var, at, pool);
    auto b = parts_eval_at(rhs, var, at, pool);
    if (!a || !b) continue;
    if (!parts_values_agree(*a, *b)) return {false, compared};
    ++compared;
  }
  return {true, compared};
}

ExprId split_sqrt_quotients(ExprId e, ExprId var, ExprPool& pool) {
  if (auto a = sqrtrw_arg(e, pool)) {
    const ExprId R = sqrtrw_simplify(normalize_sqrt_powers(split_sqrt_quotients(*a, var, pool), pool), pool);
    auto nd = cancel_to_fraction(R, {var}, pool);
    if (!nd.ok()) return sqrtrw_root(R, pool);
    const ExprId d = sqrtrw_simplify(nd.value().second, pool);
    // With denominator 1 there is nothing to split, and a zero denominator must not be inverted.
    if (is_literal_one(d, pool) || is_exact_zero(d, pool)) return sqrtrw_root(R, pool);
    const ExprId n = sqrtrw_simplify(nd.value().first, pool);
    // Both signs are tried because n and d may be negative together. For (x−2)/(x−3) at x = 1,
    // sqrt(−1) and sqrt(−2) have no real value, while the negated pair gives sqrt(1) · sqrt(2)^-1
    // = sqrt(1/2).
    const std::array<std::pair<ExprId, ExprId>, 2> splits = {
        std::pair{n, d}, std::pair{negate_simplified(n, pool), negate_simplified(d, pool)}};
    std::optional<std::pair<ExprId, ExprId>> chosen;
    std::size_t best = 0;
    for (const auto& s : splits) {
      auto [agreed, count] = sqrt_quotient_agrees(R, s.first, s.second, var, pool);
      // The pair confirmed at more points wins; on a tie the later, negated pair replaces the
      // first.
      if (!agreed || count == 0 || count < best) continue;
      chosen = s;
      best = count;
    }
    if (!chosen) return sqrtrw_root(R, pool);
    return pool.mul({sqrtrw_root(chosen->first, pool), pool.pow(sqrtrw_root(chosen->second, pool), pool.integer(-1))});
  }
  return sqrtrw_rebuild(e, pool, [&](ExprId a) { return split_sqrt_quotients(a, var, pool); });
}

// Turns (a + b·P)^k with k < 0 and P = sqrt(R) into ((a − b·P) / (a² − b²·R))^-k. For (1 +
// sqrt(x))^-2 this gives ((1 − sqrt(x)) · (1 − x)^-1)^2. Powers that do not fit are rebuilt with
// rewritten base and exponent.
ExprId rationalize_sqrt_denominators(ExprId e, ExprPool& pool) {
  const ExprNode& node = pool.get(e);
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    const ExprId exp = p->exp;
    const ExprId L = rationalize_sqrt_denominators(p->base, pool);
    const auto k = sqrtrw_small(exp, pool);
    std::vector<ExprId> roots;
    collect_sqrt_nodes(L, pool, roots);
    // INT64_MIN is excluded because its negation below would overflow. Exactly one distinct
    // outermost root is required, since one conjugate removes only one root.
    if (k && *k < 0 && *k != INT64_MIN && roots.size() == 1) {
      const ExprId P = roots[0];
      const ExprId R = *sqrtrw_arg(P, pool);
      std::vector<ExprId> A;
      std::vector<ExprId> B;
      bool applies = true;
      // Sorts the terms into A, free of P, and B, the cofactors of P. A term must hold P exactly
      // once as a plain factor; a power of P, or P inside another function, makes the conjugate
      // form inapplicable.
      for (ExprId term : sqrtrw_terms(L, pool)) {
        if (!parts_contains(term, P, pool)) {
          A.push_back(term);
          continue;
        }
        const std::vector<ExprId> fs = mul_factors(pool, term);
        std::size_t equal = 0;
        std::vector<ExprId> rest;
        for (ExprId f : fs) {
          if (f == P) {
            ++equal;
          } else {
            if (parts_contains(f, P, pool)) applies = false;
            rest.push_back(f);
          }
        }
        if (equal != 1) applies = false;
        if (!applies) break;
        B.push_back(product_of(rest, pool));
      }
      if (applies && !B.empty()) {
        const ExprId a = A.empty() ? pool.integer(0) : A.size() == 1 ? A[0] : pool.add(A);
        const ExprId b = B.size() == 1 ? B[0] : pool.add(B);
        const ExprId conjugate = pool.add({a, pool.mul({pool.integer(-1), b, P})});
        const ExprId norm = sqrtrw_simplify(
            normalize_sqrt_powers(
                pool.add({pool.pow(a, pool.integer(2)), pool.mul({pool.integer(-1), pool.pow(b, pool.integer(2)), R})}),
                pool),
            pool);
        // A zero norm cannot be inverted, as for x + sqrt(x^2), where x^2 − x^2 = 0. If P were
        // still in the norm, the denominator would keep its root and nothing would be gained.
        if (!is_exact_zero(norm, pool) && !parts_contains(norm, P, pool)) {
          return pool.pow(pool.mul({conjugate, pool.pow(norm, pool.integer(-1))}), pool.integer_i64(-*k));
        }
      }
    }
    return pool.pow(L, rationalize_sqrt_denominators(exp, pool));
  }
  const NodeKind kind = kind_of(node);
  if (kind == NodeKind::Add || kind == NodeKind::Mul || kind == NodeKind::Func) {
    return sqrtrw_rebuild(e, pool, [&](ExprId a) { return rationalize_sqrt_denominators(a, pool); });
  }
  return e;
}

}  // namespace veltrane
