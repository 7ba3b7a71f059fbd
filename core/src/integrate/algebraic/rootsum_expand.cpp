// Root-sum expansion (see the header).

#include "integrate/algebraic/rootsum_expand.hpp"

#include <absl/container/flat_hash_set.h>

#include <string>

#include "assume/assume.hpp"
#include "base/siphash.hpp"
#include "eval/eval_ball.hpp"
#include "integrate/algebraic/explicit_roots.hpp"
#include "integrate/algebraic/radical_rewrite.hpp"
#include "integrate/algebraic/sqrt_decomposition.hpp"
#include "integrate/algebraic/sqrt_power_gather.hpp"
#include "poly/qpoly.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// Working precision of the ball that decides a discriminant's sign.
constexpr std::uint32_t kRxSignPrec = 160;

using RxSeen = absl::flat_hash_set<ExprId, KeyedIntHash>;

ExprId rx_simp(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

// Depth-first search for a RootSum (temp false) or for an auxiliary symbol (temp true). A hit ends
// the whole walk, so a node met again through sharing has given nothing so far and false is the
// right answer for it; this holds only if seen starts empty for each search. Kinds not named here
// count as leaves.
bool rx_walk(ExprId e, const ExprPool& pool, RxSeen& seen, bool temp) {
  if (!seen.insert(e).second) return false;
  const ExprNode& n = pool.get(e);
  if (const auto* r = std::get_if<node::RootSum>(&n)) {
    // Without temp the node itself is the answer. With temp the search goes on into its
    // polynomial, variable and body, since a symbol can sit in each of them.
    if (!temp) return true;
    return rx_walk(r->poly, pool, seen, temp) || rx_walk(r->var, pool, seen, temp) ||
           rx_walk(r->body, pool, seen, temp);
  }
  if (temp) {
    if (const auto* s = std::get_if<node::Symbol>(&n)) {
      const std::string_view name = s->name.view();
      // Both prefixes are six characters long, so a bare "$euler" counts as well as "$euler1".
      return name.size() >= 6 && (name.starts_with("$euler") || name.starts_with("$param"));
    }
  }
  const IdList* kids = nullptr;
  if (const auto* a = std::get_if<node::Add>(&n)) kids = &a->args;
  if (const auto* m = std::get_if<node::Mul>(&n)) kids = &m->args;
  if (const auto* f = std::get_if<node::Func>(&n)) kids = &f->args;
  if (kids != nullptr) {
    for (ExprId c : *kids) {
      if (rx_walk(c, pool, seen, temp)) return true;
    }
    return false;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    return rx_walk(p->base, pool, seen, temp) || rx_walk(p->exp, pool, seen, temp);
  }
  return false;
}

// −1, 0 or +1 for a discriminant; none when its sign cannot be decided.
std::optional<int> rx_disc_sign(ExprId disc, ExprPool& pool) {
  const ExprNode& n = pool.get(disc);
  if (const auto* i = std::get_if<node::Integer>(&n)) return sgn(i->value);
  if (const auto* r = std::get_if<node::Rational>(&n)) return sgn(r->value);
  // Simplifying first lets a discriminant that cancels to 0 be seen as 0. A ball around an exact
  // zero contains zero at every precision, so the numeric test below could not settle that case.
  const ExprId s = rx_simp(disc, pool);
  if (is_zero_number(s, pool)) return 0;
  const BallBindings ctx(kRxSignPrec);
  std::optional<ArbBall> b = eval_ball(ctx, s, pool);
  if (!b || b->is_non_finite() || b->contains_zero()) return std::nullopt;
  if (b->lo_f64() > 0.0) return 1;
  if (b->hi_f64() < 0.0) return -1;
  return std::nullopt;
}

// Sums the body over the roots of one RootSum, adding one term per factor of P. The result is none
// as soon as a step fails: a nested RootSum, a P that does not convert to a polynomial in t, no
// explicit roots, an undecided discriminant, or a body that complex_parts cannot split.
std::optional<ExprId> rx_expand_one(const node::RootSum& rs, ExprPool& pool) {
  const ExprId P = rs.poly, t = rs.var, body = rs.body;
  // free_of_subterm does not look inside a RootSum, so complex_parts would take a nested one for a
  // constant in t. Such a body is refused before any work is done.
  if (contains_rootsum(body, pool)) return std::nullopt;
  std::optional<QPoly> q = expr_to_qpoly(P, t, pool);
  if (!q) return std::nullopt;
  qpoly_trim(*q);
  auto factors = explicit_roots(*q, pool);
  if (!factors) return std::nullopt;
  const ExprId half = pool.rational_i32(1, 2);
  auto at = [&](ExprId r) { return substitute_and_simplify(body, t, r, pool); };
  std::vector<ExprId> terms;
  for (const RootFactor& f : *factors) {
    if (const auto* r = std::get_if<RootFactorRoot>(&f)) {
      terms.push_back(at(r->r));
      continue;
    }
    // The factor is read as monic with linear coefficient b, so its roots are (−b ± √disc)/2. For
    // t² − 2, b = 0 and disc = 8 give ±√8/2.
    const auto& qd = std::get<RootFactorQuadratic>(f);
    const std::optional<int> sign = rx_disc_sign(qd.disc, pool);
    if (!sign) return std::nullopt;
    const ExprId nb = negate_expr(qd.b, pool);
    if (*sign > 0) {
      const ExprId s = sqrt_expr(qd.disc, pool);
      const ExprId r1 = pool.mul({half, pool.add({nb, s})});
      const ExprId r2 = pool.mul({half, pool.add({nb, negate_expr(s, pool)})});
      terms.push_back(pool.add({at(r1), at(r2)}));
    } else if (*sign == 0) {
      // A zero discriminant means the double root −b/2, which counts twice in the sum.
      terms.push_back(pool.mul({pool.integer(2), at(pool.mul({half, nb}))}));
    } else {
      const ExprId re = rx_simp(pool.mul({half, nb}), pool);
      // The discriminant is negative here, so its negation goes under the root and im is real. For
      // t² + 1, b = 0 and disc = −4 give re = 0 and im = ½·√4 = 1.
      const ExprId im = rx_simp(pool.mul({half, sqrt_expr(rx_simp(negate_expr(qd.disc, pool), pool), pool)}), pool);
      std::optional<ComplexParts> parts = complex_parts(body, t, re, im, pool);
      if (!parts) return std::nullopt;
      // With everything but t real, the body takes conjugate values at conjugate roots, so the
      // pair adds up to twice the real part and the imaginary part cancels. For the body t·log(x +
      // t) at t = i the real part is −atan(1/x), and the term is −2·atan(1/x).
      terms.push_back(pool.mul({pool.integer(2), parts->first}));
    }
  }
  return pool.add(std::move(terms));
}

// One argument that cannot be expanded fails the whole list, so a parent is never rebuilt from a
// mix of expanded and unexpanded children.
std::optional<std::vector<ExprId>> rx_children(const IdList& args, ExprPool& pool) {
  std::vector<ExprId> out;
  out.reserve(args.size());
  for (ExprId a : args) {
    std::optional<ExprId> c = expand_rootsum_nodes(a, pool);
    if (!c) return std::nullopt;
    out.push_back(*c);
  }
  return out;
}

}  // namespace

bool contains_rootsum(ExprId e, const ExprPool& pool) {
  RxSeen seen;
  return rx_walk(e, pool, seen, false);
}

bool contains_temp_symbol(ExprId e, const ExprPool& pool) {
  RxSeen seen;
  return rx_walk(e, pool, seen, true);
}

// Works on a trimmed copy of the coefficients and builds no roots; the pool is not used.
bool rootsum_splits(const std::vector<BigRat>& coefficients, ExprPool&) {
  QPoly c = coefficients;
  qpoly_trim(c);
  return explicit_roots_exist(c);
}

std::optional<ExprId> expand_rootsum_nodes(ExprId e, ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    auto c = rx_children(a->args, pool);
    if (!c) return std::nullopt;
    return pool.add(std::move(*c));
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    auto c = rx_children(m->args, pool);
    if (!c) return std::nullopt;
    return pool.mul(std::move(*c));
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    // The exponent's id is read before the base is expanded, because that expansion can intern new
    // nodes.
    const ExprId exp = p->exp;
    std::optional<ExprId> b = expand_rootsum_nodes(p->base, pool);
    if (!b) return std::nullopt;
    std::optional<ExprId> k = expand_rootsum_nodes(exp, pool);
    if (!k) return std::nullopt;
    return pool.pow(*b, *k);
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    std::string name = f->name.str();
    auto c = rx_children(f->args, pool);
    if (!c) return std::nullopt;
    return pool.func(name, std::move(*c));
  }
  if (const auto* r = std::get_if<node::RootSum>(&n)) {
    // The expansion interns nodes while it works, so it is given a copy and not a reference into
    // the pool.
    const node::RootSum copy = *r;
    return rx_expand_one(copy, pool);
  }
  return e;
}

// An expression without RootSum comes back as it is, not even simplified. Otherwise the simplifier
// runs after each rewriting pass, so the next pass sees simplified terms.
std::optional<ExprId> rootsum_expand(ExprId e, ExprPool& pool) {
  if (!contains_rootsum(e, pool)) return e;
  std::optional<ExprId> x1 = expand_rootsum_nodes(e, pool);
  if (!x1) return std::nullopt;
  const ExprId x2 = rx_simp(*x1, pool);
  const ExprId x3 = rx_simp(rewrite_sqrt_powers(x2, pool), pool);
  return rx_simp(gather_like_terms(x3, pool), pool);
}

ComplexParts complex_mul_parts(const ComplexParts& x, const ComplexParts& y, ExprPool& pool) {
  const auto [a, b] = x;
  const auto [c, d] = y;
  return {pool.add({pool.mul({a, c}), pool.mul({pool.integer(-1), b, d})}),
          pool.add({pool.mul({a, d}), pool.mul({b, c})})};
}

std::optional<ComplexParts> complex_pow_parts(const ComplexParts& x, std::int64_t n, ExprPool& pool) {
  if (n < -kComplexPowMax || n > kComplexPowMax) return std::nullopt;
  ComplexParts base = x;
  // 1/(a + ib) = (a − ib)/(a² + b²), so a negative power becomes a positive power of the inverse.
  // For (0, 1) and n = −1, w stands for 1 and the base becomes (0, −1), which is −i. The range
  // check above also keeps −n from overflowing.
  if (n < 0) {
    const auto [a, b] = x;
    const ExprId w = pool.pow(pool.add({pool.pow(a, pool.integer(2)), pool.pow(b, pool.integer(2))}), pool.integer(-1));
    base = {pool.mul({a, w}), pool.mul({pool.integer(-1), b, w})};
    n = -n;
  }
  ComplexParts acc{pool.integer(1), pool.integer(0)};
  for (std::int64_t i = 0; i < n; ++i) acc = complex_mul_parts(acc, base, pool);
  return acc;
}

ComplexParts log_parts(ExprId X, ExprId Y, ExprPool& pool) {
  // Y is simplified before the zero test so that a hidden zero is found; the logarithm then stays
  // log X and does not turn into ½·log(X²) plus an arctangent.
  const ExprId Ys = rx_simp(Y, pool);
  if (is_zero_number(Ys, pool)) return {pool.func("log", {X}), pool.integer(0)};
  const ExprId modulus = pool.add({pool.pow(X, pool.integer(2)), pool.pow(Ys, pool.integer(2))});
  // ½·log(X² + Y²) is the log of the modulus: for (3, 4) it is ½·log 25 = log 5. The imaginary
  // part atan(Y/X) is the argument for X > 0 and differs from it by a multiple of π where X < 0.
  return {pool.mul({pool.func("log", {modulus}), pool.rational_i32(1, 2)}),
          pool.func("atan", {pool.mul({pool.pow(X, pool.integer(-1)), Ys})})};
}

std::optional<ComplexParts> complex_parts(ExprId e, ExprId t, ExprId re, ExprId im, ExprPool& pool) {
  if (e == t) return ComplexParts{re, im};
  // Whatever does not contain t is taken as real, and this is also what lets other functions, such
  // as a square root free of t, pass through.
  if (free_of_subterm(e, t, pool)) return ComplexParts{e, pool.integer(0)};
  const ExprNode& n = pool.get(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId base = p->base, exp = p->exp;
    if (!free_of_subterm(exp, t, pool)) return std::nullopt;
    const auto* k = std::get_if<node::Integer>(&pool.get(exp));
    // The exponent must fit a machine integer before get_si reads it; complex_pow_parts then
    // applies its own, tighter bound.
    if (k == nullptr || !k->value.fits_slong_p()) return std::nullopt;
    const std::int64_t kv = k->value.get_si();
    std::optional<ComplexParts> b = complex_parts(base, t, re, im, pool);
    if (!b) return std::nullopt;
    return complex_pow_parts(*b, kv, pool);
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->name != "log" || f->args.size() != 1) return std::nullopt;
    std::optional<ComplexParts> a = complex_parts(f->args[0], t, re, im, pool);
    if (!a) return std::nullopt;
    return log_parts(a->first, a->second, pool);
  }
  if (const auto* a = std::get_if<node::Add>(&n)) {
    ComplexParts acc{pool.integer(0), pool.integer(0)};
    for (ExprId c : a->args) {
      std::optional<ComplexParts> cp = complex_parts(c, t, re, im, pool);
      if (!cp) return std::nullopt;
      acc = {pool.add({acc.first, cp->first}), pool.add({acc.second, cp->second})};
    }
    return acc;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    ComplexParts acc{pool.integer(1), pool.integer(0)};
    for (ExprId c : m->args) {
      std::optional<ComplexParts> cp = complex_parts(c, t, re, im, pool);
      if (!cp) return std::nullopt;
      acc = complex_mul_parts(acc, *cp, pool);
    }
    return acc;
  }
  return std::nullopt;
}

}  // namespace veltrane
