#pragma once
// Rectangular complex balls: re + i·im with both parts real balls.
//
// A ComplexBall stands for every x + iy with x in `re` and y in `im`. The
// operations are compositions of the real ball operations (ball.hpp), so each
// result part contains the exact result for every point of the inputs and has
// the larger working precision of what went into it. The constants made here
// (0, 1/2, 1 and the parts of from_rational) are balls of working precision
// 192 with 192-bit midpoints and radii.
//
// Division and square roots return no ball when an inner real division or
// square root has none; nothing else fails.

#include <cstdint>
#include <optional>

#include "ball/ball.hpp"

namespace veltrane {

struct ComplexBall {
  ArbBall re;
  ArbBall im;

  // {q at 192 bits with its exact rounding error as radius, exact 0}.
  static ComplexBall from_rational(const BigRat& q);
  // {q at prec bits with its exact rounding error as radius, exact 0}.
  static ComplexBall from_rational(const BigRat& q, std::uint32_t prec);
  static ComplexBall add(const ComplexBall& a, const ComplexBall& b);
  // (a + ib)(c + id) from the four products ac, bd, ad, bc.
  static ComplexBall mul(const ComplexBall& a, const ComplexBall& b);
  // (a − ib)/(a² + b²); none when a² + b² may contain 0.
  static std::optional<ComplexBall> recip(const ComplexBall& z);
  // z^n by square-and-multiply; n = 0 gives the exact 1 whatever z is, n < 0
  // the reciprocal of z^|n| (n = −2^63 included).
  static std::optional<ComplexBall> powi(const ComplexBall& z, std::int64_t n);
  // The principal square root. Where the ball crosses the cut (the negative
  // real axis with an imaginary part that holds 0) the imaginary part is
  // centred at 0 and covers both roots.
  static std::optional<ComplexBall> sqrt(const ComplexBall& z);
};

}  // namespace veltrane
