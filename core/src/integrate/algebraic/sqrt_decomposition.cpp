// The square-root decomposition and normal form (see the header).
//
// decompose_sqrt_integrand works on expressions: sums add the parts, products
// multiply pairs by (a + b·g)(c + d·g) = (ac + bdP) + (ad + bc)·g, and an
// integer power is taken by square and multiply, a negative one through the
// conjugate: (a + b·g)⁻¹ = (a − b·g)/(a² − b²P). Nothing is simplified here;
// the caller simplifies A and B.
//
// sqrt_normal_form works exactly instead: a convertible sub-expression
// becomes a triple (N0, N1, D) of QPoly kept in lowest terms, so that two
// forms of the same element of ℚ(x)[g] come out as the same expression.

#include "integrate/algebraic/sqrt_decomposition.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "integrate/integrate_rules.hpp"
#include "integrate/rational_integrate.hpp"
#include "kernel/walk.hpp"

namespace veltrane {
namespace {

// Interns the power as it stands, so exponents 0 and 1 also leave a Pow node for a later
// simplification to remove.
ExprId sd_raw_pow(ExprId base, std::int64_t n, ExprPool& pool) {
  return pool.intern(node::Pow{base, pool.integer_i64(n)});
}

bool sd_is_sqrt_call(const ExprNode& n) {
  const auto* f = std::get_if<node::Func>(&n);
  return f != nullptr && f->name == "sqrt" && f->args.size() == 1;
}

bool sd_is_half(ExprId e, const ExprPool& pool) {
  const auto* r = std::get_if<node::Rational>(&pool.get(e));
  return r != nullptr && r->value == BigRat(1, 2);
}

// The size measure for the degree limits below: the largest degree among both numerators and the
// denominator.
std::int64_t sd_fraction_degree(const SqrtFraction& t) {
  return std::max({qpoly_degree(t.num0), qpoly_degree(t.num1), qpoly_degree(t.den)});
}

// e rebuilt from its children mapped by `child`: Add and Mul through the
// pool's constructors, a Pow from its mapped base and its own exponent, a
// Func from its mapped arguments (both interned as they are); other kinds
// unchanged.
template <class Child>
ExprId sd_map_children(ExprId e, ExprPool& pool, const Child& child) {
  // The node is copied because child may intern new nodes while the argument lists are still being
  // read.
  const ExprNode n = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    std::vector<ExprId> args;
    for (ExprId c : a->args) args.push_back(child(c));
    return pool.add(std::move(args));
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    std::vector<ExprId> args;
    for (ExprId c : m->args) args.push_back(child(c));
    return pool.mul(std::move(args));
  }
  // The exponent is left alone, so a generator standing in an exponent is neither unified nor
  // rebuilt.
  if (const auto* p = std::get_if<node::Pow>(&n)) return pool.intern(node::Pow{child(p->base), p->exp});
  if (const auto* f = std::get_if<node::Func>(&n)) {
    IdList args;
    for (ExprId c : f->args) args.push_back(child(c));
    return pool.intern(node::Func{f->name, std::move(args)});
  }
  return e;
}

// The generator unified: every square root of P (a one-argument sqrt or a
// power to 1/2) becomes g; the argument of any other sqrt is not visited.
// `literal`, an expression known to equal P, is taken as P without a
// conversion.
ExprId sd_unify(ExprId e, ExprId g, const QPoly& P, ExprId var, ExprPool& pool, ExprId literal) {
  if (e == g) return g;
  auto is_P = [&](ExprId v) {
    // Comparing ids first spares the conversion and also accepts a radicand in a spelling that
    // expr_to_qpoly may not take.
    if (v == literal) return true;
    const std::optional<QPoly> q = expr_to_qpoly(v, var, pool);
    return q && qpoly_equals_trimmed(*q, P);
  };
  const ExprNode& n = pool.get(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    // A power that fails this test falls through to its children: in P^(3/2) the base is visited,
    // but the power itself does not become g.
    if (sd_is_half(p->exp, pool) && is_P(p->base)) return g;
  } else if (sd_is_sqrt_call(n)) {
    return is_P(std::get<node::Func>(n).args[0]) ? g : e;
  }
  return sd_map_children(e, pool, [&](ExprId c) { return sd_unify(c, g, P, var, pool, literal); });
}

// Works from the top down, so the largest sub-expression that converts is replaced as a whole by
// num0/den + (num1/den)·g. Where the conversion fails, as at a logarithm of something with g, the
// node is kept and its children are tried instead. Parts without g are returned untouched.
ExprId sd_rebuild(ExprId e, ExprId g, const QPoly& P, ExprId var, ExprPool& pool) {
  if (free_of_subterm(e, g, pool)) return e;
  if (std::optional<SqrtFraction> t = sqrt_fraction_of(e, g, P, var, pool)) {
    const ExprId inv = pool.intern(node::Pow{qpoly_to_expr(t->den, var, pool), pool.integer(-1)});
    const ExprId first = pool.mul({qpoly_to_expr(t->num0, var, pool), inv});
    // Only num1 is tested for zero; a zero num0 still gives a first term.
    if (t->num1.empty()) return first;
    return pool.add({first, pool.mul({qpoly_to_expr(t->num1, var, pool), inv, g})});
  }
  return sd_map_children(e, pool, [&](ExprId c) { return sd_rebuild(c, g, P, var, pool); });
}

}  // namespace

// Compares ids, so t is found only as the same interned node. It looks through sums, products,
// functions and powers; every other kind counts as free of t unless it is t itself, even a RootSum
// whose body contains t.
bool free_of_subterm(ExprId e, ExprId t, const ExprPool& pool) {
  if (e == t) return false;
  const ExprNode& n = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    return std::all_of(a->args.begin(), a->args.end(), [&](ExprId c) { return free_of_subterm(c, t, pool); });
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    return std::all_of(m->args.begin(), m->args.end(), [&](ExprId c) { return free_of_subterm(c, t, pool); });
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    return std::all_of(f->args.begin(), f->args.end(), [&](ExprId c) { return free_of_subterm(c, t, pool); });
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    return free_of_subterm(p->base, t, pool) && free_of_subterm(p->exp, t, pool);
  }
  return true;
}

// The g² that arises from b·d is replaced by the radicand, so the product is again a pair without
// higher powers of g.
SqrtPair sqrt_pair_mul(const SqrtPair& x, const SqrtPair& y, ExprId radicand, ExprPool& pool) {
  const ExprId a = pool.add({pool.mul({x.a, y.a}), pool.mul({x.b, y.b, radicand})});
  const ExprId b = pool.add({pool.mul({x.a, y.b}), pool.mul({x.b, y.a})});
  return {a, b};
}

// Halves the exponent at each step: for n = 5 it computes x², squares it to x⁴ and multiplies by x
// once more. None means that the exponent is out of range, or that the integration budget check
// stopped the work.
std::optional<SqrtPair> sqrt_pair_pow(const SqrtPair& x, std::int64_t n, ExprId radicand, ExprPool& pool) {
  if (n > kSqrtPairMaxExponent || n < -kSqrtPairMaxExponent) return std::nullopt;
  if (integrate_budget_check()) return std::nullopt;
  if (n == 0) return SqrtPair{pool.integer(1), pool.integer(0)};
  if (n == 1) return x;
  if (n < 0) {
    // (b·g)⁻¹ = g/(b·P), since g² = P. This gives the pair (0, 1/(b·P)) directly, without the
    // larger norm −b²P that the general formula would build.
    if (is_zero_number(x.a, pool)) {
      const ExprId inv = pool.intern(node::Pow{pool.mul({x.b, radicand}), pool.integer(-1)});
      return sqrt_pair_pow(SqrtPair{pool.integer(0), inv}, -n, radicand, pool);
    }
    const ExprId minus_one = pool.integer(-1);
    // The norm a² − b²P, by which the conjugate a − b·g is divided. It is not tested for zero
    // here, as it is still an unsimplified expression.
    const ExprId D =
        pool.add({sd_raw_pow(x.a, 2, pool), pool.mul({minus_one, pool.mul({sd_raw_pow(x.b, 2, pool), radicand})})});
    const ExprId Dinv = pool.intern(node::Pow{D, minus_one});
    return sqrt_pair_pow(SqrtPair{pool.mul({x.a, Dinv}), pool.mul({minus_one, x.b, Dinv})}, -n, radicand, pool);
  }
  std::optional<SqrtPair> h = sqrt_pair_pow(x, n / 2, radicand, pool);
  if (!h) return std::nullopt;
  const SqrtPair s = sqrt_pair_mul(*h, *h, radicand, pool);
  if (n % 2 == 0) return s;
  return sqrt_pair_mul(s, x, radicand, pool);
}

// Returns the pair (A, B) with e = A + B·g, or none when g stands where this form cannot reach it,
// such as inside another function or under an exponent that is not a small integer. The generator
// is matched by id, so other spellings of the same root are not recognised.
std::optional<SqrtPair> decompose_sqrt_integrand(ExprId e, ExprId g, ExprId radicand, ExprPool& pool) {
  if (e == g) return SqrtPair{pool.integer(0), pool.integer(1)};
  if (free_of_subterm(e, g, pool)) return SqrtPair{e, pool.integer(0)};
  const ExprNode n = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    SqrtPair acc{pool.integer(0), pool.integer(0)};
    for (ExprId c : a->args) {
      std::optional<SqrtPair> t = decompose_sqrt_integrand(c, g, radicand, pool);
      if (!t) return std::nullopt;
      acc = SqrtPair{pool.add({acc.a, t->a}), pool.add({acc.b, t->b})};
    }
    return acc;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    SqrtPair acc{pool.integer(1), pool.integer(0)};
    for (ExprId c : m->args) {
      std::optional<SqrtPair> t = decompose_sqrt_integrand(c, g, radicand, pool);
      if (!t) return std::nullopt;
      acc = sqrt_pair_mul(acc, *t, radicand, pool);
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const std::optional<std::int64_t> k = expr_as_small_int(pool, p->exp, 8);
    if (!k) return std::nullopt;
    if (p->base == g) {
      if (*k == 0) return SqrtPair{pool.integer(1), pool.integer(0)};
      // Powers of g itself need no multiplication: g⁴ gives (P², 0) and g⁵ gives (0, P²). Negative
      // powers go through the inverse in sqrt_pair_pow.
      if (*k > 0 && *k % 2 == 0) return SqrtPair{sd_raw_pow(radicand, *k / 2, pool), pool.integer(0)};
      if (*k > 0) return SqrtPair{pool.integer(0), sd_raw_pow(radicand, (*k - 1) / 2, pool)};
      return sqrt_pair_pow(SqrtPair{pool.integer(0), pool.integer(1)}, *k, radicand, pool);
    }
    std::optional<SqrtPair> base = decompose_sqrt_integrand(p->base, g, radicand, pool);
    if (!base) return std::nullopt;
    return sqrt_pair_pow(*base, *k, radicand, pool);
  }
  return std::nullopt;
}

// --- exact normal form ---------------------------------------------------------------

bool qpoly_equals_trimmed(const QPoly& coeffs, const QPoly& p) {
  // Only p is trimmed. Coefficients passed with trailing zeros compare unequal, so the caller must
  // hand them over trimmed.
  QPoly t = p;
  qpoly_trim(t);
  return t == coeffs;
}

// The element 1 is (1 + 0·g)/1; an empty QPoly stands for the zero polynomial.
SqrtFraction sqrt_fraction_one() { return {QPoly{BigRat(1)}, {}, QPoly{BigRat(1)}}; }

// Brings (num0 + num1·g)/den to lowest terms with a monic denominator, which makes equal elements
// equal triples. For (2x + 4x·g)/(2x²) the gcd is x, leaving 2, 4 and 2x; scaling by ½ then gives
// (1 + 2g)/x.
SqrtFraction sqrt_fraction_normalize(SqrtFraction t) {
  qpoly_trim(t.num0);
  qpoly_trim(t.num1);
  qpoly_trim(t.den);
  // The monic gcd of the three, taken from the denominator first: a
  // constant denominator, or one coprime to num0, leaves nothing to cancel
  // without the gcd of the numerators.
  QPoly G;
  if (t.den.empty()) {
    G = qpoly_gcd(qpoly_gcd(t.num0, t.num1), t.den);
  } else if (qpoly_degree(t.den) >= 1) {
    G = qpoly_gcd(t.den, t.num0);
    // The second gcd is needed because a factor may be cancelled only if it divides both
    // numerators as well as the denominator.
    if (qpoly_degree(G) >= 1) G = qpoly_gcd(G, t.num1);
  }
  if (qpoly_degree(G) >= 1) {
    t.num0 = qpoly_quo(t.num0, G);
    t.num1 = qpoly_quo(t.num1, G);
    t.den = qpoly_quo(t.den, G);
  }
  // The emptiness test protects back(), which must not be called on a zero denominator.
  if (!t.den.empty() && t.den.back() != 1) {
    const BigRat inv = 1 / t.den.back();
    t.num0 = qpoly_scale(t.num0, inv);
    t.num1 = qpoly_scale(t.num1, inv);
    t.den = qpoly_scale(t.den, inv);
  }
  return t;
}

// Multiplies out with g² = P and normalises at once, so common factors do not pile up over
// repeated products.
SqrtFraction sqrt_fraction_mul(const SqrtFraction& x, const SqrtFraction& y, const QPoly& P) {
  return sqrt_fraction_normalize({qpoly_add(qpoly_mul(x.num0, y.num0), qpoly_mul(qpoly_mul(x.num1, y.num1), P)),
                                  qpoly_add(qpoly_mul(x.num0, y.num1), qpoly_mul(x.num1, y.num0)),
                                  qpoly_mul(x.den, y.den)});
}

std::optional<SqrtFraction> sqrt_fraction_pow(const SqrtFraction& t, std::int64_t n, const QPoly& P) {
  if (n > kSqrtFractionMaxExponent || n < -kSqrtFractionMaxExponent) return std::nullopt;
  if (n < 0) {
    // Inverts through the conjugate: den·(num0 − num1·g)/(num0² − num1²·P). For x + g with P = x²
    // + 1 the norm is −1, and the inverse comes out as −x + g over 1.
    const QPoly norm = qpoly_sub(qpoly_mul(t.num0, t.num0), qpoly_mul(qpoly_mul(t.num1, t.num1), P));
    // A zero norm means there is no inverse this way. Besides the zero element this happens when P
    // is a square: with P = x², the element x + g has norm x² − x² = 0.
    if (norm.empty()) return std::nullopt;
    const SqrtFraction inv =
        sqrt_fraction_normalize({qpoly_mul(t.den, t.num0), qpoly_scale(qpoly_mul(t.den, t.num1), BigRat(-1)), norm});
    return sqrt_fraction_pow(inv, -n, P);
  }
  if (n == 0) return sqrt_fraction_one();
  // 1·t is t in lowest terms; the other factors are multiplied in one by one.
  SqrtFraction acc = sqrt_fraction_normalize(t);
  for (std::int64_t i = 0;;) {
    // The degree is checked before each further multiplication and on the final result, so a power
    // that grows too large is given up early.
    if (sd_fraction_degree(acc) > kSqrtFractionMaxDegree) return std::nullopt;
    if (++i == n) break;
    acc = sqrt_fraction_mul(acc, t, P);
  }
  return acc;
}

// Converts e exactly into a triple, or gives none when some part does not fit. Every square root
// of P must already be the node g, which is why sd_unify runs before this in both normal forms.
std::optional<SqrtFraction> sqrt_fraction_of(ExprId e, ExprId g, const QPoly& P, ExprId var, const ExprPool& pool) {
  if (e == g) return SqrtFraction{{}, QPoly{BigRat(1)}, QPoly{BigRat(1)}};
  const ExprNode& n = pool.get(e);
  if (free_of_subterm(e, g, pool)) {
    const NodeKind k = kind_of(n);
    // A part without g and without var is accepted only as a plain integer or rational. Symbolic
    // constants such as a parameter are refused here, before a conversion is tried.
    if (k != NodeKind::Integer && k != NodeKind::Rational && free_of_subterm(e, var, pool)) return std::nullopt;
    std::optional<std::pair<QPoly, QPoly>> r = expr_to_ratfn(e, var, pool);
    // A negative degree marks a zero denominator, which no triple may carry.
    if (!r || qpoly_degree(r->second) < 0) return std::nullopt;
    return sqrt_fraction_normalize({std::move(r->first), {}, std::move(r->second)});
  }
  if (const auto* a = std::get_if<node::Add>(&n)) {
    SqrtFraction acc{{}, {}, QPoly{BigRat(1)}};
    for (ExprId c : a->args) {
      std::optional<SqrtFraction> t = sqrt_fraction_of(c, g, P, var, pool);
      if (!t) return std::nullopt;
      // Adds over the product of the two denominators; normalising after each term cancels what
      // they share, so the degree test below measures the reduced sum.
      acc = sqrt_fraction_normalize({qpoly_add(qpoly_mul(acc.num0, t->den), qpoly_mul(t->num0, acc.den)),
                                     qpoly_add(qpoly_mul(acc.num1, t->den), qpoly_mul(t->num1, acc.den)),
                                     qpoly_mul(acc.den, t->den)});
      if (sd_fraction_degree(acc) > kSqrtFractionMaxDegree) return std::nullopt;
    }
    return acc;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    SqrtFraction acc = sqrt_fraction_one();
    for (ExprId c : m->args) {
      std::optional<SqrtFraction> t = sqrt_fraction_of(c, g, P, var, pool);
      if (!t) return std::nullopt;
      acc = sqrt_fraction_mul(acc, *t, P);
      if (sd_fraction_degree(acc) > kSqrtFractionMaxDegree) return std::nullopt;
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const std::optional<std::int64_t> k = expr_as_small_int(pool, p->exp, 8);
    if (!k) return std::nullopt;
    std::optional<SqrtFraction> base = sqrt_fraction_of(p->base, g, P, var, pool);
    if (!base) return std::nullopt;
    return sqrt_fraction_pow(*base, *k, P);
  }
  return std::nullopt;
}

// Returns e unchanged when the radicand is not a polynomial of degree at least 1 in var. Otherwise
// the parts of e that convert are rewritten over one common generator, and the rest is kept.
ExprId sqrt_normal_form(ExprId e, ExprId radicand, ExprId var, ExprPool& pool) {
  std::optional<QPoly> P = expr_to_qpoly(radicand, var, pool);
  if (!P) return e;
  qpoly_trim(*P);
  if (qpoly_degree(*P) < 1) return e;
  // The generator is built from the converted polynomial and not from the caller's expression, so
  // different spellings of the same radicand lead to the same node.
  const ExprId g = pool.intern(node::Func{"sqrt", IdList{qpoly_to_expr(*P, var, pool)}});
  // Unifying has to come first: sd_rebuild knows the generator only by its id and would leave
  // other spellings of the root untouched.
  const ExprId unified = sd_unify(e, g, *P, var, pool, radicand);
  return sd_rebuild(unified, g, *P, var, pool);
}

// Unlike sqrt_normal_form this is all or nothing: e must convert as a whole, and the denominator
// is written as powers of its squarefree factors, not multiplied out.
std::optional<ExprId> sqrt_factored_form(ExprId e, ExprId radicand, ExprId var, ExprPool& pool) {
  // The radicand may stand unexpanded, as 2 + (1 − t²)⁵.
  std::optional<std::pair<QPoly, QPoly>> nd = expr_to_ratfn(radicand, var, pool);
  if (!nd) return std::nullopt;
  qpoly_trim(nd->first);
  qpoly_trim(nd->second);
  // The radicand must be a polynomial once its constant denominator is divided out; a denominator
  // that contains var, or a constant radicand, gives none. Degree 0 also makes the division by
  // second[0] below valid.
  if (qpoly_degree(nd->second) != 0 || qpoly_degree(nd->first) < 1) return std::nullopt;
  const BigRat inv = 1 / nd->second[0];
  QPoly P = std::move(nd->first);
  for (BigRat& c : P) c *= inv;
  const ExprId g = pool.intern(node::Func{"sqrt", IdList{qpoly_to_expr(P, var, pool)}});
  // Passing the radicand as literal lets the caller's unexpanded spelling under a root match by
  // id.
  const ExprId unified = sd_unify(e, g, P, var, pool, radicand);
  std::optional<SqrtFraction> t = sqrt_fraction_of(unified, g, P, var, pool);
  if (!t) return std::nullopt;
  std::vector<ExprId> den_powers;
  if (qpoly_degree(t->den) >= 1) {
    std::optional<SquarefreeDecomposition> sq = qpoly_squarefree(t->den);
    if (!sq) return std::nullopt;
    for (const auto& [s, m] : *sq) {
      // A denominator x³ + x² = x²·(x + 1) becomes the factors x⁻² and (x + 1)⁻¹. The denominator
      // is monic after normalisation, so no constant is carried beside them.
      den_powers.push_back(sd_raw_pow(qpoly_to_expr(s, var, pool), -static_cast<std::int64_t>(m), pool));
    }
  }
  // No unit factor and no sum of one term: the pool's constructors keep
  // them, and the stages after would see an extra node.
  const auto term = [&](const QPoly& num, std::optional<ExprId> gen) {
    std::vector<ExprId> f;
    if (!(num.size() == 1 && num[0] == 1)) f.push_back(qpoly_to_expr(num, var, pool));
    if (gen) f.push_back(*gen);
    f.insert(f.end(), den_powers.begin(), den_powers.end());
    // Nothing is left when the numerator is 1, the denominator is constant and there is no
    // generator; the term is then the number 1.
    if (f.empty()) return pool.integer(1);
    return f.size() == 1 ? f[0] : pool.mul(std::move(f));
  };
  std::vector<ExprId> terms;
  // Zero parts are left out, and when both numerators vanish the whole expression is 0.
  if (!t->num0.empty()) terms.push_back(term(t->num0, std::nullopt));
  if (!t->num1.empty()) terms.push_back(term(t->num1, g));
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

}  // namespace veltrane
