// The arcsine route for quadratics (see the header).

#include "integrate/algebraic/arcsin_quadratic.hpp"

#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/algebraic/genus0_check.hpp"
#include "integrate/algebraic/quadratic_radical_shape.hpp"
#include "kernel/subs.hpp"
#include "kernel/walk.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// GMP rationals must be in lowest terms with a positive denominator before they are compared or
// stored, and the callers pass raw quotients; the copy is reduced so that the argument stays
// untouched.
ExprId aq_num(const BigRat& q, ExprPool& pool) {
  BigRat c = q;
  c.canonicalize();
  return rational_to_expr(pool, c);
}

// The map is ordered, so the last key is the highest degree. A coefficient that cancelled to zero
// keeps its key, which makes this an upper bound on the true degree; an empty map gives 0.
std::uint64_t aq_degree(const CoefficientMap& m) { return m.empty() ? 0 : m.rbegin()->first; }

// The exact value of an Integer or Rational node.
std::optional<BigRat> aq_number(ExprId e, const ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return BigRat(i->value);
  if (const auto* r = std::get_if<node::Rational>(&n)) return r->value;
  return std::nullopt;
}

// The sum and the product of two coefficients: the number itself when both
// are numbers, otherwise the pool's Add or Mul. Folding the numbers keeps
// a power's expansion a flat map of numbers: built from nested sums, the
// coefficients of (w + c)^n would share subterms along every path of
// Pascal's triangle, and every walk of them without memoisation would take
// exponential time.
ExprId aq_add(ExprId a, ExprId b, ExprPool& pool) {
  // b is looked at only when a is a number, so a filled q means that both are.
  const std::optional<BigRat> p = aq_number(a, pool), q = p ? aq_number(b, pool) : std::nullopt;
  if (q) return aq_num(*p + *q, pool);
  return pool.add({a, b});
}
ExprId aq_mul(ExprId a, ExprId b, ExprPool& pool) {
  const std::optional<BigRat> p = aq_number(a, pool), q = p ? aq_number(b, pool) : std::nullopt;
  if (q) return aq_num(*p * *q, pool);
  return pool.mul({a, b});
}

// emplace leaves an existing entry alone and reports it, so the term is added to the old
// coefficient instead of replacing it.
void aq_accumulate(CoefficientMap& m, std::uint64_t k, ExprId term, ExprPool& pool) {
  auto [it, fresh] = m.emplace(k, term);
  if (!fresh) it->second = aq_add(it->second, term, pool);
}

// The fits_slong_p test has to come first, since get_si on a larger integer would silently keep
// only its low bits.
std::optional<std::int64_t> aq_small_integer(ExprId e, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.get(e));
  if (i == nullptr || !i->value.fits_slong_p()) return std::nullopt;
  return i->value.get_si();
}

}  // namespace

// Rebuilds e bottom up with s² replaced by X: s^4 becomes X^2 and s^(-2) becomes X^(-1), while s^3
// and a bare s stay. The caller detects such leftovers with is_free_of. Exponents are kept as they
// are, and only bases and arguments are rewritten.
ExprId reduce_even_powers(ExprId e, ExprId s, ExprId X, ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  auto map = [&](const IdList& args) {
    std::vector<ExprId> out;
    out.reserve(args.size());
    for (ExprId a : args) out.push_back(reduce_even_powers(a, s, X, pool));
    return out;
  };
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId base = p->base, exp = p->exp;
    if (base == s) {
      const std::optional<std::int64_t> k = aq_small_integer(exp, pool);
      // The test also holds for negative k: -3 % 2 is -1, not 0, and for even k the division by 2
      // is exact.
      if (k && *k % 2 == 0) return pool.pow(X, pool.integer_i64(*k / 2));
      return e;
    }
    return pool.pow(reduce_even_powers(base, s, X, pool), exp);
  }
  if (const auto* a = std::get_if<node::Add>(&n)) return pool.add(map(a->args));
  if (const auto* m = std::get_if<node::Mul>(&n)) return pool.mul(map(m->args));
  if (const auto* f = std::get_if<node::Func>(&n)) {
    std::string name = f->name.str();
    return pool.func(name, map(f->args));
  }
  return e;
}

// Plain convolution: each pair of terms adds its degrees and multiplies its coefficients.
// coefficient_map bounds the degree of the product before it calls this, so i + j stays small.
CoefficientMap coefficient_map_mul(const CoefficientMap& A, const CoefficientMap& B, ExprPool& pool) {
  CoefficientMap out;
  for (const auto& [i, alpha] : A) {
    for (const auto& [j, beta] : B) aq_accumulate(out, i + j, aq_mul(alpha, beta, pool), pool);
  }
  return out;
}

// The order of the tests matters: w itself gives degree 1, and anything free of w, however
// complicated, becomes one constant coefficient. Only then are sums, products and powers opened.
// For (w + 3)·w the maps {0: 3, 1: 1} and {1: 1} multiply to {1: 3, 2: 1}. Other nodes containing
// w, such as sin(w), give none.
std::optional<CoefficientMap> coefficient_map(ExprId e, ExprId w, ExprPool& pool) {
  if (e == w) return CoefficientMap{{1, pool.integer(1)}};
  if (is_free_of(pool, e, w)) return CoefficientMap{{0, e}};
  const ExprNode& n = pool.get(e);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    // A copy of the argument list, so the loop holds no reference into the pool while the
    // recursive calls add nodes to it.
    const IdList args = a->args;
    CoefficientMap out;
    for (ExprId c : args) {
      std::optional<CoefficientMap> m = coefficient_map(c, w, pool);
      if (!m) return std::nullopt;
      for (const auto& [k, v] : *m) aq_accumulate(out, k, v, pool);
    }
    return out;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    const IdList args = m->args;
    CoefficientMap acc{{0, pool.integer(1)}};
    for (ExprId f : args) {
      std::optional<CoefficientMap> fm = coefficient_map(f, w, pool);
      // The degrees are added before the multiplication, so a product beyond the bound costs no
      // work.
      if (!fm || aq_degree(acc) + aq_degree(*fm) > kArcsinMaxDegree) return std::nullopt;
      acc = coefficient_map_mul(acc, *fm, pool);
    }
    return acc;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const ExprId base = p->base;
    const std::optional<std::int64_t> k = aq_small_integer(p->exp, pool);
    // A negative power of w is not a polynomial, and neither is a fractional or symbolic one.
    // Exponent 0 passes and gives the constant 1, because the loop below does not run.
    if (!k || *k < 0) return std::nullopt;
    std::optional<CoefficientMap> bm = coefficient_map(base, w, pool);
    if (!bm) return std::nullopt;
    // The product's degree is k times the base's: a power beyond the
    // route's degree bound declines before anything is multiplied.
    const std::uint64_t d = aq_degree(*bm);
    // Dividing the bound avoids overflow in k·d. For d = 3 the limit is 1024 / 3 = 341, so k = 341
    // (degree 1023) passes and k = 342 (degree 1026) declines. The d != 0 test guards the
    // division.
    if (d != 0 && static_cast<std::uint64_t>(*k) > kArcsinMaxDegree / d) return std::nullopt;
    CoefficientMap acc{{0, pool.integer(1)}};
    for (std::int64_t i = 0; i < *k; ++i) {
      // A stop (cancel, clock, memory) ends the expansion; the route
      // declines and the driver's next check reports it.
      if (poll_budget()) return std::nullopt;
      acc = coefficient_map_mul(acc, *bm, pool);
    }
    return acc;
  }
  return std::nullopt;
}

// Builds the table I[k] = ∫ w^k/s dw for k = 0 … d and sums c_k·I[k]. This relies on s standing
// for √(A2 − w²) with A2 > 0 and on coefficients free of w. Even k lead back to the arcsine I[0],
// odd k to I[1] = −s.
ExprId integrate_poly_over_sqrt(const CoefficientMap& map, ExprId w, ExprId s, const BigRat& A2, ExprPool& pool) {
  const std::uint64_t d = aq_degree(map);
  std::vector<ExprId> I;
  I.reserve(d + 1);
  const ExprId radius = pool.func("sqrt", {aq_num(A2, pool)});
  I.push_back(pool.func("asin", {pool.mul({w, pool.pow(radius, pool.integer(-1))})}));
  if (d >= 1) I.push_back(pool.mul({pool.integer(-1), s}));
  // The reduction formula I[P] = −w^(P−1)·s/P + (P−1)·A2/P · I[P−2] needs the entry two places
  // back, so the table is filled in rising order. With A2 = 4 and P = 2 it gives −w·s/2 +
  // 2·asin(w/2), whose derivative is w²/s.
  for (std::uint64_t P = 2; P <= d; ++P) {
    const BigRat Pq(static_cast<unsigned long>(P));
    const ExprId first =
        pool.mul({aq_num(BigRat(-1) / Pq, pool),
                  pool.pow(w, pool.from_number(ExactNumber(BigInt(static_cast<unsigned long>(P - 1))))), s});
    const ExprId second = pool.mul({aq_num((Pq - 1) * A2 / Pq, pool), I[P - 2]});
    I.push_back(pool.add({first, second}));
  }
  std::vector<ExprId> terms;
  for (const auto& [k, c] : map) terms.push_back(pool.mul({c, I[k]}));
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

RouteResult algebraic_arcsin_quadratic(ExprId expr, ExprId x, ExprPool& pool) {
  const std::optional<QuadraticRadical> q = single_quadratic_radical(expr, x, pool);
  if (!q || sgn(q->a) >= 0) return RouteDeclined{};
  const BigRat& a = q->a;
  const BigRat& b = q->b;
  const BigRat& c = q->c;
  // Completing the square gives P = −a·(A2 − (x − x0)²). For P = −x² + 2x + 3, x0 = −2/−2 = 1 and
  // A2 = (3 + 1)/1 = 4, which matches the roots −1 and 3.
  BigRat x0 = BigRat(-b) / (2 * a);
  x0.canonicalize();
  BigRat A2 = (c - (b * b) / (4 * a)) / BigRat(-a);
  A2.canonicalize();
  // A2 is the squared half distance of the roots: zero means a double root and a negative value no
  // real root, and in both cases there is no interval on which the arcsine form holds.
  if (sgn(A2) <= 0) return RouteDeclined{};

  // Working symbols for this route alone. All three must be gone from the answer, which is tested
  // after the back substitution.
  const ExprId w = pool.symbol("$arcsin_w$", Domain::Real, true);
  const ExprId s = pool.symbol("$arcsin_s$", Domain::Real, true);
  const ExprId kappa = pool.symbol("$arcsin_amp$", Domain::Real, true);
  const std::optional<ExprId> g =
      rewrite_with_split_radical(expr, x, q->N, kappa, s, pool.add({w, aq_num(x0, pool)}), pool);
  if (!g) return RouteDeclined{};
  // Since dx = dw, the integral of g is that of (g·s)/s, so h is the numerator
  // integrate_poly_over_sqrt expects. For √P itself, g = κ·s and h = κ·s², which the next steps
  // turn into κ·(A2 − w²); with A2 = 4 the map is {0: 4κ, 2: −κ}.
  const ExprId h = simplify(pool.mul({*g, s}), pool).value;
  const ExprId X = pool.add({aq_num(A2, pool), pool.mul({pool.integer(-1), pool.pow(w, pool.integer(2))})});
  const ExprId Y = reduce_even_powers(h, s, X, pool);
  // An s that survives comes from an odd power or a bare s, and then Y is no polynomial in w
  // alone.
  if (!is_free_of(pool, Y, s)) return RouteDeclined{};
  const std::optional<CoefficientMap> map = coefficient_map(Y, w, pool);
  if (!map) return RouteDeclined{};
  const ExprId F = integrate_poly_over_sqrt(*map, w, s, A2, pool);

  const ExprId amp = pool.func("sqrt", {aq_num(BigRat(-a), pool)});
  const ExprId sqrtP = pool.func("sqrt", {q->radical.radicand});
  // s goes back to √P/√(−a) because P = −a·(A2 − w²), and w to x − x0. In the example above the
  // answer becomes (x − 1)·√P/2 + 2·asin((x − 1)/2).
  SubsMapping back;
  back[w] = pool.add({x, aq_num(BigRat(-x0), pool)});
  back[kappa] = amp;
  back[s] = pool.mul({sqrtP, pool.pow(amp, pool.integer(-1))});
  const ExprId candidate = simplify(subs(F, back, pool), pool).value;
  if (!is_free_of(pool, candidate, w) || !is_free_of(pool, candidate, s) || !is_free_of(pool, candidate, kappa)) {
    return RouteDeclined{};
  }
  // The candidate is checked against the original integrand, not the rewritten one, so a slip in
  // any step above ends in a decline. The log is built only after this passes.
  if (!check_genus0_antiderivative(candidate, expr, q->radical.radicand, x, pool)) return RouteDeclined{};
  DerivationLog log{candidate, {}};
  log.push(DerivationStep{"algebraic_arcsin_quadratic", expr, candidate, {}});
  return log;
}

}  // namespace veltrane
