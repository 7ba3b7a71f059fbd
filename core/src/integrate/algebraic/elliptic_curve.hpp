#pragma once
// Exact arithmetic on an elliptic curve Y² = X³ + A·X + B over ℚ (a
// nonsingular curve; the Weierstrass models build only such curves): the
// group law, multiples, the torsion order of a rational point, and
// functions with a given principal divisor as products of line factors.
//
//   weierstrass_discriminant  −16·(4A³ + 27B²)
//   ec_add                    the chord-and-tangent law; O is neutral
//   ec_mul                    k·P by double-and-add from the lowest bit;
//                             polls the budget per bit and stops (none)
//                             when a stop is due or a coordinate passes
//                             kEcCoordinateBitLimit bits (multiples of a
//                             point of infinite order grow like k²), the
//                             caller then answers "undecided"
//   ec_torsion_order          the first n ≤ 12 with n·P = O; not found
//                             proves infinite order for a rational point,
//                             since no rational torsion point has order
//                             above 12
//   ec_on_curve               O, or y² = x³ + A·x + B exactly
//   ec_add_with_lines,
//   ec_double_with_lines      R = P + Q (or 2P) and factors f with
//                             div(f) = (P) + (Q) − (R) − (O)
//   principal_function_lines  a product of line factors with divisor
//                             Σ kᵢ·(Pᵢ) − (Σ kᵢ)·(O), adding one point at a
//                             time (linear in Σ|kᵢ|); none when the points
//                             do not sum to O, and, polling the budget per
//                             step, none on a stop or when a running sum
//                             passes kEcCoordinateBitLimit bits (partial
//                             sums of points of infinite order grow)
//   cancel_common_lines       removes factors found in both lists (each
//                             numerator factor with the first equal
//                             denominator factor left), order kept, in
//                             one hashed pass
//
// Points are expected on the curve (callers check outside points with
// ec_on_curve); a zero division is an invariant violation of the rational
// arithmetic.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/numbers.hpp"

namespace veltrane {

// Past this size one more addition costs tens of milliseconds and the next
// ones seconds (each doubling of a point of infinite order quadruples the
// coordinates); multiples of torsion points stay far below it.
inline constexpr std::uint64_t kEcCoordinateBitLimit = std::uint64_t{1} << 16;

struct WeierstrassCurve {
  BigRat A;
  BigRat B;
};

struct EcPoint {
  bool infinity = true;
  BigRat x;
  BigRat y;
  static EcPoint at_infinity() { return EcPoint{}; }
  static EcPoint affine(BigRat x, BigRat y) { return EcPoint{false, std::move(x), std::move(y)}; }
  bool operator==(const EcPoint& o) const { return infinity == o.infinity && (infinity || (x == o.x && y == o.y)); }
};

// Y − a·X − b with b present, X − a (a vertical) without.
struct LineFactor {
  BigRat a;
  std::optional<BigRat> b;
  bool operator==(const LineFactor&) const = default;
};

struct LineProduct {
  std::vector<LineFactor> numerator;
  std::vector<LineFactor> denominator;
};

// The factors of one step of the construction and the point it reaches.
struct LineStep {
  std::vector<LineFactor> numerator;
  std::vector<LineFactor> denominator;
  EcPoint sum;
};

BigRat weierstrass_discriminant(const BigRat& A, const BigRat& B);
EcPoint ec_neg(const EcPoint& P);
EcPoint ec_add(const WeierstrassCurve& curve, const EcPoint& P, const EcPoint& Q);
std::optional<EcPoint> ec_mul(const WeierstrassCurve& curve, std::uint64_t k, const EcPoint& P);

struct TorsionOrder {
  bool found;
  std::uint32_t n;
};
TorsionOrder ec_torsion_order(const WeierstrassCurve& curve, const EcPoint& P);
bool ec_on_curve(const WeierstrassCurve& curve, const EcPoint& P);

LineStep ec_add_with_lines(const WeierstrassCurve& curve, const EcPoint& P, const EcPoint& Q);
LineStep ec_double_with_lines(const WeierstrassCurve& curve, const EcPoint& P);
std::optional<LineProduct> principal_function_lines(const WeierstrassCurve& curve,
                                                    const std::vector<std::pair<EcPoint, std::int64_t>>& terms);
void cancel_common_lines(LineProduct& product);

}  // namespace veltrane
