// Weierstrass models of genus-one curves (see the header).

#include "integrate/algebraic/weierstrass_model.hpp"

namespace veltrane {
namespace {

// Drops leading zeros so that size() − 1 is the true degree, which the size checks for cubics and
// quartics rely on; the zero polynomial becomes empty.
RationalCoefficients wm_trimmed(RationalCoefficients p) {
  while (!p.empty() && p.back() == 0) p.pop_back();
  return p;
}

// Σ pᵢ·(s + t)^i in t, truncated to n coefficients.
RationalCoefficients wm_taylor_shift(const RationalCoefficients& p, const BigRat& s, std::size_t n) {
  // power holds (s + t)^i at the start of round i. Cutting it to n terms loses nothing, since
  // multiplying by s + t never carries a higher coefficient down to a lower one. For p = x², s = 3
  // the result starts 9, 6, 1.
  RationalCoefficients out(n, BigRat(0));
  RationalCoefficients power{BigRat(1)};
  const RationalCoefficients lin{s, BigRat(1)};
  for (std::size_t i = 0; i < p.size(); ++i) {
    for (std::size_t j = 0; j < power.size() && j < n; ++j) out[j] += p[i] * power[j];
    power = poly_mul_coeffs(power, lin);
    if (power.size() > n) power.resize(n);
  }
  return out;
}

ExprId wm_num(ExprPool& pool, const BigRat& q) { return rational_to_expr(pool, q); }

}  // namespace

RationalCoefficients poly_mul_coeffs(const RationalCoefficients& p, const RationalCoefficients& q) {
  // An empty list is the zero polynomial; without this exit the size p.size() + q.size() − 1 would
  // wrap around for two empty lists.
  if (p.empty() || q.empty()) return {};
  RationalCoefficients out(p.size() + q.size() - 1, BigRat(0));
  for (std::size_t i = 0; i < p.size(); ++i) {
    for (std::size_t j = 0; j < q.size(); ++j) out[i + j] += p[i] * q[j];
  }
  return out;
}

// Multiplying y² = P by a² gives (ay)² = (ax)³ + b·(ax)² + ac·(ax) + a²d, and the shift by b/3
// removes the square term. For x³ + 3x² + 2x this yields A = 2 − 3 = −1 and B = −2 + 2 = 0, so Y²
// = X³ − X with X = x + 1.
std::optional<ShortWeierstrass> short_weierstrass_from_cubic(const RationalCoefficients& P) {
  const RationalCoefficients p = wm_trimmed(P);
  if (p.size() != 4) return std::nullopt;
  const BigRat& d = p[0];
  const BigRat& c = p[1];
  const BigRat& b = p[2];
  const BigRat& a = p[3];
  BigRat A = a * c - b * b / 3;
  BigRat B = a * a * d - a * b * c / 3 + 2 * b * b * b / 27;
  // A zero discriminant means a repeated root, so the curve is singular and has no group law to
  // work with.
  if (weierstrass_discriminant(A, B) == 0) return std::nullopt;
  return ShortWeierstrass{std::move(A), std::move(B), a, b};
}

std::optional<RationalCoefficients> cubic_at_quartic_root(const RationalCoefficients& P, const BigRat& r) {
  const RationalCoefficients p = wm_trimmed(P);
  if (p.size() != 5) return std::nullopt;
  BigRat q[4];
  // Synthetic division by x − r: q collects the quotient from the top down, and p[0] + r·q[0] is
  // the remainder P(r), which must vanish exactly. For x⁴ − 1 and r = 1 every qᵢ is 1 and the
  // remainder is 0.
  q[3] = p[4];
  q[2] = p[3] + r * q[3];
  q[1] = p[2] + r * q[2];
  q[0] = p[1] + r * q[1];
  if (p[0] + r * q[0] != 0) return std::nullopt;
  // C(u) = Σ qᵢ·(1 + r·u)^i·u^(3−i).
  RationalCoefficients C(4, BigRat(0));
  RationalCoefficients power{BigRat(1)};
  const RationalCoefficients lin{BigRat(1), r};
  for (std::size_t i = 0; i < 4; ++i) {
    // power is (1 + r·u)^i with degree i, so j + 3 − i stays within 0 … 3. Continuing with x⁴ − 1
    // at r = 1, the sum is C = 1 + 4u + 6u² + 4u³.
    for (std::size_t j = 0; j < power.size(); ++j) C[j + 3 - i] += q[i] * power[j];
    power = poly_mul_coeffs(power, lin);
  }
  return C;
}

std::optional<QuarticRootModel> weierstrass_from_quartic_root(const RationalCoefficients& P, const BigRat& r) {
  const auto C = cubic_at_quartic_root(P, r);
  if (!C) return std::nullopt;
  // The leading coefficient of C is Q(r), so a repeated root r makes C drop below degree 3 and is
  // refused here.
  const auto S = short_weierstrass_from_cubic(*C);
  if (!S) return std::nullopt;
  return QuarticRootModel{S->A, S->B, r, S->a, S->b};
}

std::optional<QuarticPointModel> quartic_point_model(const RationalCoefficients& P, const BigRat& x0,
                                                     const BigRat& y0) {
  const RationalCoefficients p = wm_trimmed(P);
  // y0 is a divisor below, so a point with y₀ = 0 is refused; such an x₀ is a root of P and
  // belongs to the root model.
  if (p.size() != 5 || y0 == 0) return std::nullopt;
  const RationalCoefficients e = wm_taylor_shift(p, x0, 5);
  if (e[0] != y0 * y0) return std::nullopt;
  // This c is the slope of the curve at the point, so the constant and linear terms in δ = x − x₀
  // cancel. Dividing the rest by δ² leaves (λ² − e4)·δ² + (2cλ − e3)·δ + (2y₀λ − m) = 0.
  BigRat c = e[1] / (2 * y0);
  const BigRat m = e[2] - c * c;
  // Expansion of (2cλ − e3)² − 4·(λ² − e4)·(2y₀λ − m); the λ² coefficient 4c² + 4m collapses to
  // 4·e2. For x⁴ + 2x + 1 at (0, 1), c = 1 and m = −1, giving 4 + 8λ − 8λ³.
  RationalCoefficients cubic{BigRat(e[3] * e[3] - 4 * e[4] * m), BigRat(8 * y0 * e[4] - 4 * c * e[3]), BigRat(4 * e[2]),
                             BigRat(-8 * y0)};
  return QuarticPointModel{std::move(cubic), x0, y0, std::move(c), e[3], e[4]};
}

std::optional<std::pair<BigRat, BigRat>> quartic_point_to_cubic(const QuarticPointModel& model, const BigRat& x,
                                                                const BigRat& y) {
  const BigRat delta = x - model.x0;
  if (delta == 0) return std::nullopt;
  BigRat lambda = ((y - model.y0) - model.c * delta) / (delta * delta);
  // W is the derivative in δ of the quadratic that defines λ, hence a root of its discriminant
  // with a definite sign. For x⁴ + 2x + 1 at (0, 1), the point (1, 2) has λ = 0 and W = −2, and W²
  // = 4 matches the cubic at λ = 0.
  BigRat W = 2 * (lambda * lambda - model.e4) * delta - model.e3 + 2 * model.c * lambda;
  return std::pair{std::move(lambda), std::move(W)};
}

std::optional<WeierstrassModel> weierstrass_model_of_cubic(const RationalCoefficients& P, ExprPool& pool, ExprId x,
                                                           ExprId y) {
  const auto S = short_weierstrass_from_cubic(P);
  if (!S) return std::nullopt;
  WeierstrassModel m;
  m.curve = WeierstrassCurve{S->A, S->B};
  m.kind = WeierstrassModelKind::Cubic;
  m.a = S->a;
  m.b = S->b;
  // The model borrows the pool, which must outlive it; x and y must be ids of this same pool.
  m.pool = &pool;
  m.x = x;
  m.y = y;
  return m;
}

std::optional<WeierstrassModel> weierstrass_model_at_root(const RationalCoefficients& P, const BigRat& r,
                                                          ExprPool& pool, ExprId x, ExprId y) {
  const auto R = weierstrass_from_quartic_root(P, r);
  if (!R) return std::nullopt;
  WeierstrassModel m;
  m.curve = WeierstrassCurve{R->A, R->B};
  m.kind = WeierstrassModelKind::QuarticRoot;
  m.r = R->r;
  m.a3 = R->a3;
  m.a2 = R->a2;
  m.pool = &pool;
  m.x = x;
  m.y = y;
  return m;
}

std::optional<WeierstrassModel> weierstrass_model_at_point(const RationalCoefficients& P, const BigRat& x0,
                                                           const BigRat& y0, ExprPool& pool, ExprId x, ExprId y) {
  const auto M = quartic_point_model(P, x0, y0);
  if (!M) return std::nullopt;
  // Second step of the chain: the cubic in λ is itself brought to short form, and its two top
  // coefficients are kept as a3 and a2 so that points and lines can be carried across both steps.
  const auto S = short_weierstrass_from_cubic(M->cubic);
  if (!S) return std::nullopt;
  WeierstrassModel m;
  m.curve = WeierstrassCurve{S->A, S->B};
  m.kind = WeierstrassModelKind::QuarticPoint;
  m.x0 = M->x0;
  m.y0 = M->y0;
  m.c = M->c;
  m.e3 = M->e3;
  m.e4 = M->e4;
  m.a3 = M->cubic[3];
  m.a2 = M->cubic[2];
  m.pool = &pool;
  m.x = x;
  m.y = y;
  return m;
}

std::optional<EcPoint> place_to_point(const WeierstrassModel& model, const BigRat& x, const BigRat& y,
                                      bool at_infinity) {
  if (at_infinity) return std::nullopt;
  switch (model.kind) {
    case WeierstrassModelKind::Cubic: return EcPoint::affine(BigRat(model.a * x + model.b / 3), BigRat(model.a * y));
    case WeierstrassModelKind::QuarticRoot: {
      if (x == model.r) return std::nullopt;
      const BigRat t = x - model.r;
      const BigRat u = 1 / t;
      // Dividing y² = P by (x − r)⁴ turns it into w² = C(u); the scaling by a3 and shift by a2/3
      // then follow the cubic case.
      const BigRat w = y / (t * t);
      return EcPoint::affine(BigRat(model.a3 * u + model.a2 / 3), BigRat(model.a3 * w));
    }
    case WeierstrassModelKind::QuarticPoint: {
      // The cubic is left empty because quartic_point_to_cubic reads only the point and the
      // coefficients c, e3 and e4.
      const QuarticPointModel qm{{}, model.x0, model.y0, model.c, model.e3, model.e4};
      const auto lw = quartic_point_to_cubic(qm, x, y);
      if (!lw) return std::nullopt;
      return EcPoint::affine(BigRat(model.a3 * lw->first + model.a2 / 3), BigRat(model.a3 * lw->second));
    }
  }
  return std::nullopt;
}

// Substitutes the coordinate formulas of place_to_point into the line, so both functions must
// change together, or the expressions would no longer vanish at the mapped points.
ExprId line_to_expr(const WeierstrassModel& model, const LineFactor& factor) {
  // Dereferenced unchecked: the model must come from one of the three builders, not from default
  // construction.
  ExprPool& pool = *model.pool;
  const ExprId x = model.x;
  const ExprId y = model.y;
  const BigRat& al = factor.a;
  // A factor without b is the vertical line X − α; otherwise it is Y − αX − β.
  const bool vertical = !factor.b.has_value();
  const BigRat be = vertical ? BigRat(0) : *factor.b;
  switch (model.kind) {
    case WeierstrassModelKind::Cubic:
      if (vertical) return pool.add({pool.mul({wm_num(pool, model.a), x}), wm_num(pool, model.b / 3 - al)});
      return pool.add({pool.mul({wm_num(pool, model.a), y}), pool.mul({wm_num(pool, -al * model.a), x}),
                       wm_num(pool, -al * model.b / 3 - be)});
    case WeierstrassModelKind::QuarticRoot: {
      const ExprId t = pool.add({x, wm_num(pool, -model.r)});
      const ExprId s = pool.pow(t, pool.integer(-1));
      if (vertical) return pool.add({pool.mul({wm_num(pool, model.a3), s}), wm_num(pool, model.a2 / 3 - al)});
      return pool.add({pool.mul({wm_num(pool, model.a3), y, pool.pow(t, pool.integer(-2))}),
                       pool.mul({wm_num(pool, -al * model.a3), s}), wm_num(pool, -al * model.a2 / 3 - be)});
    }
    case WeierstrassModelKind::QuarticPoint: {
      const ExprId delta = pool.add({x, wm_num(pool, -model.x0)});
      // Symbolic form of quartic_point_to_cubic, with y left as the expression √P(x); λ and W here
      // must keep the same signs as there.
      const ExprId lambda = pool.mul({pool.add({y, wm_num(pool, -model.y0), pool.mul({wm_num(pool, -model.c), delta})}),
                                      pool.pow(delta, pool.integer(-2))});
      const ExprId W = pool.add(
          {pool.mul({pool.integer(2), pool.add({pool.pow(lambda, pool.integer(2)), wm_num(pool, -model.e4)}), delta}),
           wm_num(pool, -model.e3), pool.mul({wm_num(pool, 2 * model.c), lambda})});
      if (vertical) return pool.add({pool.mul({wm_num(pool, model.a3), lambda}), wm_num(pool, model.a2 / 3 - al)});
      return pool.add({pool.mul({wm_num(pool, model.a3), W}), pool.mul({wm_num(pool, -al * model.a3), lambda}),
                       wm_num(pool, -al * model.a2 / 3 - be)});
    }
  }
  return pool.integer(0);
}

// The pool passed in must be the model's own, since line_to_expr creates its ids there and they
// are multiplied here. No factors give the empty product 1.
ExprId lines_product_expr(ExprPool& pool, const WeierstrassModel& model, const std::vector<LineFactor>& factors) {
  if (factors.empty()) return pool.integer(1);
  std::vector<ExprId> parts;
  parts.reserve(factors.size());
  for (const LineFactor& f : factors) parts.push_back(line_to_expr(model, f));
  return pool.mul(std::move(parts));
}

}  // namespace veltrane
