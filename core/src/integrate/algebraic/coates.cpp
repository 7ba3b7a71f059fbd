// Coates' construction of a function with a given divisor on an odd-degree
// hyperelliptic curve, by Mumford composition and reduction one point at a
// time.
#include "integrate/algebraic/coates.hpp"

#include "budget/budget.hpp"
#include "integrate/algebraic/mumford_divisor.hpp"
#include "integrate/risch/alg_rde.hpp"
#include "poly/partial_fractions.hpp"

namespace veltrane {

namespace {

bool coates_is_one(const QPoly& p) { return p.size() == 1 && p[0] == 1; }

// v reduced modulo u when u has positive degree, else the zero polynomial.
QPoly coates_rem_or_zero(const QPoly& v, const QPoly& u) {
  if (qpoly_degree(u) < 1) return {};
  return qpoly_rem(v, u);
}

// The factor Y − v(X) as an expression: Y_e − v(lc·x).
ExprId coates_y_factor(ExprId y_e, const QPoly& v, const BigRat& lc, ExprId x, ExprPool& pool) {
  const ExprId vx = qpoly_to_expr(qpoly_scale_variable(v, lc), x, pool);
  return pool.add({y_e, pool.mul({pool.integer(-1), vx})});
}

}  // namespace

QPoly linear_factor(const BigRat& X) { return QPoly{BigRat(-X), BigRat(1)}; }

QPoly qpoly_scale_variable(const QPoly& p, const BigRat& c) {
  QPoly out;
  out.reserve(p.size());
  BigRat scale = 1;
  for (const BigRat& coefficient : p) {
    out.push_back(coefficient * scale);
    scale *= c;
  }
  qpoly_trim(out);
  return out;
}

void mumford_remove_point(CoatesState& state, const BigRat& X) {
  QPoly u = qpoly_monic(qpoly_quo(state.u, linear_factor(X)));
  qpoly_trim(u);
  state.v = coates_rem_or_zero(state.v, u);
  state.u = std::move(u);
}

bool mumford_compose_point(CoatesState& state, const BigRat& X, const BigRat& Y) {
  const BigRat e = qpoly_eval(state.u, X);
  BigRat lambda;
  if (e != 0) {
    lambda = (Y - qpoly_eval(state.v, X)) / e;
  } else {
    if (Y == 0) return false;
    // v² − F = q·u; the new v = v + λ·u needs q(X) + 2λ·v(X) = 0, v(X) = Y.
    auto [q, r] = qpoly_divrem(qpoly_sub(qpoly_mul(state.v, state.v), *state.radicand), state.u);
    if (!r.empty()) return false;
    lambda = -qpoly_eval(q, X) / (BigRat(2) * Y);
  }
  state.v = qpoly_add(state.v, qpoly_scale(state.u, lambda));
  state.u = qpoly_mul(state.u, linear_factor(X));
  return true;
}

bool mumford_reduce(CoatesState& state) {
  while (qpoly_degree(state.u) > static_cast<std::int64_t>(state.genus)) {
    auto [q, r] = qpoly_divrem(qpoly_sub(*state.radicand, qpoly_mul(state.v, state.v)), state.u);
    if (!r.empty()) return false;
    QPoly u_next = qpoly_monic(q);
    state.factors.push_back(state.v);
    state.den_poly = qpoly_mul(state.den_poly, u_next);
    state.v = coates_rem_or_zero(qpoly_scale(state.v, BigRat(-1)), u_next);
    state.u = std::move(u_next);
  }
  return true;
}

bool mumford_add_point(CoatesState& state, const BigRat& X, const BigRat& Y) {
  if (!state.u.empty() && qpoly_eval(state.u, X) == 0 && (Y == 0 || qpoly_eval(state.v, X) != Y)) {
    // The opposite point is in the divisor (or the point is its own
    // opposite): the two make the divisor of X − X₀.
    mumford_remove_point(state, X);
    state.num_poly = qpoly_mul(state.num_poly, linear_factor(X));
    return true;
  }
  return mumford_compose_point(state, X, Y) && mumford_reduce(state);
}

std::optional<ExprId> coates(const QPoly& p_in, const std::vector<DivisorPoint>& points, ExprId x, ExprPool& pool) {
  QPoly p = p_in;
  qpoly_trim(p);
  const std::int64_t d = qpoly_degree(p);
  if (d < 3 || d % 2 == 0) return std::nullopt;
  // The construction does one step per unit of multiplicity.
  BigInt total = 0;
  for (const DivisorPoint& pt : points) {
    total += BigInt(abs(pt.multiplicity));
    if (total > kCoatesMaxMultiplicity) return std::nullopt;
  }
  const BigRat lc = p.back();
  const CurveQ model = monic_odd_model(p);
  const BigRat s = rational_pow_exact(lc, static_cast<std::int64_t>(model.genus));

  CoatesState state;
  state.radicand = &model.f;
  state.genus = model.genus;
  for (const DivisorPoint& pt : points) {
    if (pt.multiplicity == 0) continue;
    const BigRat X = lc * pt.x;
    const BigRat Y = s * pt.y;
    if (Y * Y != qpoly_eval(model.f, X)) return std::nullopt;
    const std::uint64_t m = BigInt(abs(pt.multiplicity)).get_ui();
    const bool negative = pt.multiplicity < 0;
    for (std::uint64_t i = 0; i < m; ++i) {
      if (poll_budget()) return std::nullopt;
      if (!negative) {
        if (!mumford_add_point(state, X, Y)) return std::nullopt;
      } else if (!state.u.empty() && qpoly_eval(state.u, X) == 0 && qpoly_eval(state.v, X) == Y) {
        mumford_remove_point(state, X);
      } else {
        // −(X, Y) = (X, −Y) − div(T − X) + 2∞.
        if (!mumford_add_point(state, X, BigRat(-Y))) return std::nullopt;
        state.den_poly = qpoly_mul(state.den_poly, linear_factor(X));
      }
    }
  }
  if (qpoly_degree(state.u) != 0) return std::nullopt;

  const ExprId y = pool.func("sqrt", {qpoly_to_expr(p, x, pool)});
  const ExprId y_e = s == 1 ? y : pool.mul({rational_to_expr(pool, s), y});
  std::vector<ExprId> numerator;
  const QPoly num_x = qpoly_scale_variable(state.num_poly, lc);
  if (!coates_is_one(num_x)) numerator.push_back(qpoly_to_expr(num_x, x, pool));
  for (const QPoly& v : state.factors) numerator.push_back(coates_y_factor(y_e, v, lc, x, pool));
  ExprId n = pool.integer(1);
  if (numerator.size() == 1) n = numerator[0];
  if (numerator.size() > 1) n = pool.mul(std::move(numerator));
  const QPoly den_x = qpoly_scale_variable(state.den_poly, lc);
  if (coates_is_one(den_x)) return n;
  return pool.mul({n, pool.pow(qpoly_to_expr(den_x, x, pool), pool.integer(-1))});
}

}  // namespace veltrane
