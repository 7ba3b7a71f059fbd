// The Diophantine entry: converts e = 0 to a polynomial over the two
// variables, reads its integer coefficients and sends each recognised shape
// to its solver (the linear family here, the circle through the sums of two
// squares, the Pell type through pell.cpp); other shapes are refused.
#include <string>
#include <utility>
#include <vector>

#include "base/panic.hpp"
#include "poly/groebner/gbpoly_expr.hpp"
#include "solver/diophantine.hpp"

namespace veltrane {
namespace {

using DK = DiophantineError::Kind;
using SK = DiophantineSolution::Kind;

DiophantineError dioph_unsupported(std::string text) { return {DK::Unsupported, std::move(text), {}}; }

ExprId dioph_int(ExprPool& pool, const BigInt& v) { return pool.from_number(ExactNumber{v}); }

// The parameter of every family: _t, an integer, one per pool.
ExprId family_parameter(ExprPool& pool) { return pool.symbol("_t", Domain::Integer); }

BigInt gcd_of(const BigInt& a, const BigInt& b) {
  BigInt g;
  mpz_gcd(g.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
  return g;
}

bool divides(const BigInt& g, const BigInt& c) { return mpz_divisible_p(c.get_mpz_t(), g.get_mpz_t()) != 0; }

// The integer coefficients of x^i·y^j, i + j ≤ 2.
struct Quadratic {
  BigInt c[3][3];  // c[i][j]: the coefficient of x^i·y^j
  unsigned degree = 0;
};

// a·x + b·y = c: x = x0 + b′·t, y = y0 − a′·t (g = gcd(a, b) ≠ 0, g | c).
Result<DiophantineSolution, DiophantineError> linear_family(ExprPool& pool, const BigInt& a, const BigInt& b,
                                                            const BigInt& c0) {
  DiophantineSolution out;
  const BigInt c = -c0;
  const BigInt g = gcd_of(a, b);
  if (sgn(g) == 0) {
    if (sgn(c) != 0) return out;  // a non-zero constant has no zero
    return err(dioph_unsupported("zero polynomial"));
  }
  if (!divides(g, c)) return out;
  // Extended Euclid with truncating division: a·s0 + b·u0 = r0 = ±g.
  BigInt r0 = a, r1 = b, s0 = 1, s1 = 0, u0 = 0, u1 = 1, q, t;
  while (sgn(r1) != 0) {
    mpz_tdiv_q(q.get_mpz_t(), r0.get_mpz_t(), r1.get_mpz_t());
    t = r0 - q * r1;
    r0 = std::move(r1);
    r1 = std::move(t);
    t = s0 - q * s1;
    s0 = std::move(s1);
    s1 = std::move(t);
    t = u0 - q * u1;
    u0 = std::move(u1);
    u1 = std::move(t);
  }
  if (r0 == -g) {
    s0 = -s0;
    u0 = -u0;
  }
  const BigInt ap = a / g, bp = b / g, cp = c / g;
  const BigInt x0 = s0 * cp, y0 = u0 * cp;
  const ExprId tp = family_parameter(pool);
  const ExprId xt = pool.add({dioph_int(pool, x0), pool.mul({dioph_int(pool, bp), tp})});
  const ExprId yt = pool.add({dioph_int(pool, y0), pool.mul({pool.integer(-1), dioph_int(pool, ap), tp})});
  out.kind = SK::ParametricLinear;
  out.parametric = {xt, yt};
  out.families = {{xt, yt}};
  out.parameter = tp;
  return out;
}

// The points (±a, ±b) of each non-negative pair, without repeats at zero.
std::vector<DiophantineSolution::Pair> signed_points(ExprPool& pool, const std::vector<BigPair>& pairs) {
  std::vector<DiophantineSolution::Pair> out;
  for (const auto& [a, b] : pairs) {
    const bool az = sgn(a) == 0, bz = sgn(b) == 0;
    const ExprId pa = dioph_int(pool, a), pb = dioph_int(pool, b);
    const ExprId na = az ? pa : dioph_int(pool, -a), nb = bz ? pb : dioph_int(pool, -b);
    out.push_back({pa, pb});
    if (!az) out.push_back({na, pb});
    if (!bz) out.push_back({pa, nb});
    if (!az && !bz) out.push_back({na, nb});
  }
  return out;
}

// p·X² = q·Y² (p, q > 0): with g = gcd(p, q), p/g = α² and q/g = β² give the
// lines X = β·t, Y = ±α·t; otherwise only (0, 0). `x_is_X` says which of
// the caller's variables is X.
DiophantineSolution pell_zero(ExprPool& pool, const BigInt& p, const BigInt& q, bool x_is_X) {
  DiophantineSolution out;
  const BigInt g = gcd_of(p, q);
  const BigInt pg = p / g, qg = q / g;
  if (!is_perfect_square(pg) || !is_perfect_square(qg)) {
    out.kind = SK::Finite;
    out.points = {{pool.integer(0), pool.integer(0)}};
    return out;
  }
  const BigInt alpha = sqrt(pg), beta = sqrt(qg);
  const ExprId tp = family_parameter(pool);
  // r·t, or t itself for r = 1.
  auto times_t = [&](const BigInt& r) { return r == 1 ? tp : pool.mul({dioph_int(pool, r), tp}); };
  const ExprId big_x = times_t(beta);
  for (const BigInt& s : {alpha, BigInt(-alpha)}) {
    const ExprId big_y = times_t(s);
    out.families.push_back(x_is_X ? DiophantineSolution::Pair{big_x, big_y} : DiophantineSolution::Pair{big_y, big_x});
  }
  out.kind = SK::ParametricLinear;
  out.parametric = {out.families[0][0], out.families[0][1]};
  out.parameter = tp;
  return out;
}

Result<DiophantineSolution, DiophantineError> quadratic(ExprPool& pool, const Quadratic& e) {
  if (sgn(e.c[1][1]) != 0 || sgn(e.c[1][0]) != 0 || sgn(e.c[0][1]) != 0) {
    return err(dioph_unsupported("quadratic with linear or xy terms is not implemented"));
  }
  const BigInt& A = e.c[2][0];
  const BigInt& C = e.c[0][2];
  const BigInt& F = e.c[0][0];
  const BigInt g = gcd_of(gcd_of(A, C), F);
  if (sgn(g) == 0) return err(dioph_unsupported("zero polynomial"));
  const BigInt a = A / g, c = C / g, f = F / g;
  if ((sgn(a) == 0) != (sgn(c) == 0)) return err(dioph_unsupported("unrecognized binary quadratic shape"));
  DiophantineSolution out;
  if (sgn(a) == sgn(c)) {
    if (a != c) return err(dioph_unsupported("x² and y² must have equal coefficients for the ellipse case"));
    if (!divides(a, f)) return out;
    const BigInt n = -f / a;
    auto pairs = sum_of_two_squares(n);
    if (!pairs.ok()) return err(std::move(pairs.error()));
    if (pairs.value().empty()) return out;
    out.kind = SK::Finite;
    out.points = signed_points(pool, pairs.value());
    return out;
  }
  const bool x_is_X = sgn(a) > 0;
  const BigInt p = x_is_X ? a : c;
  const BigInt q = x_is_X ? BigInt(-c) : BigInt(-a);
  const BigInt n = -f;
  if (sgn(n) == 0) return pell_zero(pool, p, q, x_is_X);
  return pell_equation(pool, p, q, n);
}

}  // namespace

Result<DiophantineSolution, DiophantineError> diophantine(ExprPool& pool, ExprId equation,
                                                          std::span<const ExprId> vars) {
  if (vars.size() != 2 || vars[0] == vars[1]) return err(dioph_unsupported("exactly two variables are required"));
  auto poly = expr_to_gbpoly(equation, vars, pool);
  if (!poly.ok()) {
    if (std::optional<BudgetExceeded> stop = poly.error().budget_stop())
      return err(DiophantineError{DK::Budget, {}, *stop});
    return err(DiophantineError{DK::Message, poly.error().display(), {}});
  }
  const GbPoly& gp = poly.value();
  Quadratic q;
  for (std::size_t k = 0; k < gp.size(); ++k) {
    if (gp.coeff(k).get_den() != 1) return err(DiophantineError{DK::NonIntegerCoefficients, {}, {}});
  }
  for (std::size_t k = 0; k < gp.size(); ++k) {
    const auto e = gp.exponents(k);
    const std::uint64_t deg = std::uint64_t{e[0]} + e[1];
    if (deg > 2) return err(dioph_unsupported("degree > 2 is not supported"));
    q.degree = std::max<unsigned>(q.degree, static_cast<unsigned>(deg));
    q.c[e[0]][e[1]] = gp.coeff(k).get_num();
  }
  if (q.degree == 2) return quadratic(pool, q);
  return linear_family(pool, q.c[1][0], q.c[0][1], q.c[0][0]);
}

}  // namespace veltrane
