// Explicit roots of rational polynomials (see the header).

#include "integrate/algebraic/explicit_roots.hpp"

#include <utility>

#include "poly/rational_folds.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

// Splits a rational polynomial into exact factors by dividing out rational roots until a linear,
// quadratic or biquadratic remainder is left, and writes those factors as expressions.
// Coefficients are stored lowest degree first and made monic before the search, since
// er_rational_root and er_deflate both count on a leading 1. explicit_roots recurses on each
// quotient, while explicit_roots_exist walks the same chain in a loop without a pool. A change to
// what one accepts must be made in the other too, or the prediction no longer matches the result.
ExprId er_number(const BigRat& q, ExprPool& pool) {
  BigRat c = q;
  c.canonicalize();
  return rational_to_expr(pool, c);
}

BigRat er_horner(const std::vector<BigRat>& m, const BigRat& x) {
  BigRat v = 0;
  for (std::size_t i = m.size(); i-- > 0;) v = v * x + m[i];
  return v;
}

// mpz_sqrt rounds down, so squaring the result tells whether n was a perfect square. root is
// meaningful only when true is returned.
bool er_perfect_square(const BigInt& n, BigInt& root) {
  if (sgn(n) < 0) return false;
  mpz_sqrt(root.get_mpz_t(), n.get_mpz_t());
  return root * root == n;
}

ExprId er_simplified(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

// The first rational root of the monic m0 … mn (n ≥ 3) in the search order:
// 0 when m0 = 0, else ±p/q over the small divisors p of a0 and q of an.
std::optional<BigRat> er_rational_root(const std::vector<BigRat>& m) {
  // Multiplying by the common denominator L makes the coefficients integers, with L itself as the
  // leading one. For x³ − x²/2 − x + 1/2, L is 2 and a is {1, −2, −1, 2}, so p = 1 and q = 1 or 2
  // are tried, and 1 is found first.
  BigInt L = 1;
  for (const BigRat& v : m) mpz_lcm(L.get_mpz_t(), L.get_mpz_t(), v.get_den_mpz_t());
  const std::vector<BigRat> a = scale_rationals_by_integer_fold(m, L);
  // Zero needs its own case because small_divisors(0) is empty and the search would try nothing.
  if (sgn(a[0]) == 0) return BigRat(0);
  const std::vector<BigInt> ps = small_divisors(a[0].get_num());
  for (const BigInt& p : ps) {
    // When |a0| or L is above the divisor bound its list is empty, so a missing result does not
    // prove that no rational root exists.
    for (const BigInt& q : small_divisors(L)) {
      for (int sign : {1, -1}) {
        BigRat cand(BigInt(sign * p), q);
        cand.canonicalize();
        if (sgn(er_horner(m, cand)) == 0) return cand;
      }
    }
  }
  return std::nullopt;
}

// The monic quotient of m by (x − r).
std::vector<BigRat> er_deflate(const std::vector<BigRat>& m, const BigRat& r) {
  // Synthetic division from the top; the remainder is not computed because r is a root. Dividing
  // the cubic x³ − x²/2 − x + 1/2 by x − 1 gives x² + x/2 − 1/2. The loop stops at k = 1, which
  // keeps the unsigned index from wrapping.
  const std::size_t n = m.size() - 1;
  std::vector<BigRat> quo(n);
  quo[n - 1] = m[n];
  for (std::size_t k = n - 1; k >= 1; --k) quo[k - 1] = m[k] + r * quo[k];
  return quo;
}

}  // namespace

std::vector<BigInt> small_divisors(const BigInt& n) {
  std::vector<BigInt> out;
  BigInt a = abs(n);
  if (a < 1 || a > kExplicitRootsDivisorBound) return out;
  const long m = a.get_si();
  for (long i = 1; i <= m; ++i) {
    if (m % i == 0) out.emplace_back(i);
  }
  return out;
}

ExprId sqrt_rational_expr(const BigRat& q0, ExprPool& pool) {
  BigRat q = q0;
  q.canonicalize();
  const int s = sgn(q);
  if (s >= 0) {
    BigInt rn, rd;
    if (er_perfect_square(q.get_num(), rn) && er_perfect_square(q.get_den(), rd))
      return er_number(BigRat(rn, rd), pool);
  }
  if (s > 0) {
    // Uses √(n/d) = √(n·d)/d, so only an integer is left under the root. For 8/3, N is 24; taking
    // out 2² leaves 6 with k = 2, giving (2/3)·√6.
    BigInt N = q.get_num() * q.get_den();
    BigInt k = 1;
    for (long i = 2; i <= kExplicitRootsSquareBound; ++i) {
      const BigInt sq = BigInt(i) * i;
      if (sq > N) break;
      while (N % sq == 0) {
        N /= sq;
        k *= i;
      }
    }
    // With nothing to pull out, the fraction stays whole under the root: √(1/2) is not turned into
    // (1/2)·√2.
    if (k == 1) return pool.func("sqrt", {er_number(q, pool)});
    return pool.mul({er_number(BigRat(k, q.get_den()), pool), pool.func("sqrt", {pool.from_number(ExactNumber(N))})});
  }
  // Only negative q gets here; its root is left as it stands, with no square factor removed.
  return pool.func("sqrt", {er_number(q, pool)});
}

ExprId sqrt_expr(ExprId e, ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return sqrt_rational_expr(BigRat(i->value), pool);
  if (const auto* r = std::get_if<node::Rational>(&n)) return sqrt_rational_expr(r->value, pool);
  return pool.func("sqrt", {e});
}

ExprId negate_expr(ExprId e, ExprPool& pool) {
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return pool.from_number(ExactNumber(BigInt(-i->value)));
  if (const auto* r = std::get_if<node::Rational>(&n)) return er_number(BigRat(-r->value), pool);
  if (const auto* a = std::get_if<node::Add>(&n)) {
    std::vector<ExprId> terms;
    terms.reserve(a->args.size());
    for (ExprId t : a->args) terms.push_back(negate_expr(t, pool));
    return pool.add(std::move(terms));
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    std::vector<ExprId> factors(m->args.begin(), m->args.end());
    for (ExprId& f : factors) {
      const NodeKind k = pool.kind(f);
      if (k == NodeKind::Integer || k == NodeKind::Rational) {
        // Exactly one numeric factor changes sign, since negating a second would undo the first.
        f = negate_expr(f, pool);
        return pool.mul(std::move(factors));
      }
    }
    factors.insert(factors.begin(), pool.integer(-1));
    return pool.mul(std::move(factors));
  }
  return pool.mul({pool.integer(-1), e});
}

std::optional<std::vector<RootFactor>> biquadratic_factors(const BigRat& p, const BigRat& q, ExprPool& pool) {
  const BigRat D = p * p - 4 * q;
  const ExprId minus_p = er_number(BigRat(-p), pool);
  const ExprId half = pool.rational_i32(1, 2);
  // With D ≥ 0, x² takes the real values P and S, so the factors are x² − P and x² − S with
  // discriminants 4P and 4S. For x⁴ − 5x² + 6, D is 1, P is 3 and S is 2.
  if (sgn(D) >= 0) {
    const ExprId s = sqrt_rational_expr(D, pool);
    const ExprId P = er_simplified(pool.mul({half, pool.add({minus_p, s})}), pool);
    const ExprId S = er_simplified(pool.mul({half, pool.add({minus_p, negate_expr(s, pool)})}), pool);
    return std::vector<RootFactor>{
        RootFactorQuadratic{pool.integer(0), pool.mul({pool.integer(-1), P}), pool.mul({pool.integer(4), P})},
        RootFactorQuadratic{pool.integer(0), pool.mul({pool.integer(-1), S}), pool.mul({pool.integer(4), S})}};
  }
  // D < 0 means 4q > p², so q is positive here. The quartic is then (x² + r)² − M·x² with r = √q
  // and M = 2r − p > 0, a difference of squares. For x⁴ + 1, r is 1 and M is 2, which gives x² ∓
  // √2·x + 1, each with discriminant −2.
  if (sgn(q) <= 0) return std::nullopt;
  const ExprId r = sqrt_rational_expr(q, pool);
  const ExprId M = er_simplified(pool.add({pool.mul({pool.integer(2), r}), minus_p}), pool);
  const ExprId s = sqrt_expr(M, pool);
  const ExprId A = er_simplified(pool.add({pool.mul({pool.integer(-2), r}), minus_p}), pool);
  return std::vector<RootFactor>{RootFactorQuadratic{negate_expr(s, pool), r, A}, RootFactorQuadratic{s, r, A}};
}

std::optional<std::vector<RootFactor>> explicit_roots(const std::vector<BigRat>& c, ExprPool& pool) {
  std::size_t last = c.size();
  while (last > 0 && sgn(c[last - 1]) == 0) --last;
  // Constants and the zero polynomial have no factors to list, and that counts as success.
  if (last <= 1) return std::vector<RootFactor>{};
  // A higher-degree polynomial padded with zero leading coefficients is declined, which also keeps
  // the division below from dividing by zero.
  if (sgn(c.back()) == 0) return std::nullopt;
  const std::vector<BigRat> m = divide_rationals_fold(c, c.back());
  const std::size_t n = m.size() - 1;
  if (n == 1) return std::vector<RootFactor>{RootFactorRoot{er_number(BigRat(-m[0]), pool)}};
  if (n == 2) {
    return std::vector<RootFactor>{
        RootFactorQuadratic{er_number(m[1], pool), er_number(m[0], pool), er_number(m[1] * m[1] - 4 * m[0], pool)}};
  }
  const std::optional<BigRat> root = er_rational_root(m);
  if (root) {
    // If the quotient cannot be finished, the root already found is dropped too; no partial list
    // is returned.
    auto rest = explicit_roots(er_deflate(m, *root), pool);
    if (!rest) return std::nullopt;
    rest->push_back(RootFactorRoot{er_number(*root, pool)});
    return rest;
  }
  // Reached only when no rational root was found, so x⁴ − 5x² + 4 comes out as x² − 4 and the
  // roots −1 and 1 instead.
  if (n == 4 && sgn(m[3]) == 0 && sgn(m[1]) == 0) return biquadratic_factors(m[2], m[0], pool);
  return std::nullopt;
}

bool explicit_roots_exist(const std::vector<BigRat>& c) {
  std::size_t last = c.size();
  while (last > 0 && sgn(c[last - 1]) == 0) --last;
  if (last <= 1) return true;
  if (sgn(c.back()) == 0) return false;
  std::vector<BigRat> m = divide_rationals_fold(c, c.back());
  while (m.size() > 3) {
    const std::optional<BigRat> root = er_rational_root(m);
    if (!root) {
      // x⁴ + p·x² + q always splits into two quadratic factors.
      return m.size() == 5 && sgn(m[3]) == 0 && sgn(m[1]) == 0;
    }
    m = er_deflate(m, *root);
  }
  return true;
}

}  // namespace veltrane
