#pragma once
// Birational maps from a genus-one curve y² = P(x) (P squarefree of degree 3
// or 4, rational coefficients) to a short Weierstrass curve
// Y² = X³ + A·X + B, in three variants, with the forward map on places and
// the pull-back of line factors to expressions in x and y = √P(x).
//
//   short_weierstrass_from_cubic  P = a·x³ + b·x² + c·x + d:
//                                 X = a·x + b/3, Y = a·y, A = ac − b²/3,
//                                 B = a²d − abc/3 + 2b³/27; none for another
//                                 degree or a zero discriminant
//   cubic_at_quartic_root         C(u) = u³·Q(r + 1/u) for P = (x − r)·Q;
//                                 with x = r + 1/u and w = y/(x − r)² the
//                                 curve is w² = C(u); none unless P is a
//                                 quartic with P(r) = 0
//   weierstrass_from_quartic_root the cubic of C
//   quartic_point_model           at a rational point (x₀, y₀ ≠ 0): with
//                                 y = y₀ + c·(x − x₀) + λ·(x − x₀)² the
//                                 discriminant W² of the remaining quadratic
//                                 is a cubic in λ
//   quartic_point_to_cubic        (λ, W) of a point with x ≠ x₀
//   place_to_point                the image of a place; none at infinity, at
//                                 (r, 0) of the root model and over x₀ of the
//                                 point model (the place (x₀, −y₀) has no
//                                 image there: callers refuse divisors that
//                                 contain it)
//   line_to_expr,
//   lines_product_expr            Y − αX − β and X − α pulled back to x, y
//
// Coefficient lists are dense, x^i at index i. Every empty result is an
// ordinary outcome; callers decline on it.

#include <optional>
#include <utility>
#include <vector>

#include "integrate/algebraic/elliptic_curve.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

using RationalCoefficients = std::vector<BigRat>;

struct ShortWeierstrass {
  BigRat A;
  BigRat B;
  BigRat a;
  BigRat b;
};

struct QuarticPointModel {
  RationalCoefficients cubic;  // four entries, λ⁰ … λ³
  BigRat x0;
  BigRat y0;
  BigRat c;
  BigRat e3;
  BigRat e4;
};

struct QuarticRootModel {
  BigRat A;
  BigRat B;
  BigRat r;
  BigRat a3;
  BigRat a2;
};

enum class WeierstrassModelKind { Cubic, QuarticRoot, QuarticPoint };

// The curve and one change of coordinates; the fields of the other kinds
// stay zero. x is the variable and y the expression √P(x) of the caller's
// pool, used by the pull-back of line factors.
struct WeierstrassModel {
  WeierstrassCurve curve;
  WeierstrassModelKind kind = WeierstrassModelKind::Cubic;
  BigRat a, b;               // cubic
  BigRat r;                  // quartic with root
  BigRat x0, y0, c, e3, e4;  // quartic with point
  BigRat a3, a2;             // both quartic kinds
  ExprPool* pool = nullptr;
  ExprId x = 0;
  ExprId y = 0;
};

RationalCoefficients poly_mul_coeffs(const RationalCoefficients& p, const RationalCoefficients& q);
std::optional<ShortWeierstrass> short_weierstrass_from_cubic(const RationalCoefficients& P);
std::optional<RationalCoefficients> cubic_at_quartic_root(const RationalCoefficients& P, const BigRat& r);
std::optional<QuarticRootModel> weierstrass_from_quartic_root(const RationalCoefficients& P, const BigRat& r);
std::optional<QuarticPointModel> quartic_point_model(const RationalCoefficients& P, const BigRat& x0, const BigRat& y0);
std::optional<std::pair<BigRat, BigRat>> quartic_point_to_cubic(const QuarticPointModel& model, const BigRat& x,
                                                                const BigRat& y);

// The three models (none when their construction gives none).
std::optional<WeierstrassModel> weierstrass_model_of_cubic(const RationalCoefficients& P, ExprPool& pool, ExprId x,
                                                           ExprId y);
std::optional<WeierstrassModel> weierstrass_model_at_root(const RationalCoefficients& P, const BigRat& r,
                                                          ExprPool& pool, ExprId x, ExprId y);
std::optional<WeierstrassModel> weierstrass_model_at_point(const RationalCoefficients& P, const BigRat& x0,
                                                           const BigRat& y0, ExprPool& pool, ExprId x, ExprId y);

// A place given by its coordinates (x, y) on y² = P, or at infinity.
std::optional<EcPoint> place_to_point(const WeierstrassModel& model, const BigRat& x, const BigRat& y,
                                      bool at_infinity);
template <class Place>
std::optional<EcPoint> place_to_point(const WeierstrassModel& model, const Place& place) {
  return place_to_point(model, place.x, place.y, place.at_infinity);
}

ExprId line_to_expr(const WeierstrassModel& model, const LineFactor& factor);
ExprId lines_product_expr(ExprPool& pool, const WeierstrassModel& model, const std::vector<LineFactor>& factors);

}  // namespace veltrane
