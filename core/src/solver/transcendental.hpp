#pragma once
// Closed-form solving of one transcendental equation e = 0 in one variable
// x, for three shapes: an affine expression in a single sin, cos or tan of a
// linear argument; an equation that rearranges to u·exp(u) = c for a linear
// u (answered with lambert_w); a polynomial of degree at most 2 in a single
// exp or log of a linear argument whose roots are rational.
//
// The recognised application is replaced by a marker symbol
// ("__u_trig__", "__e_lambert__", "__u_kernel__", interned into the pool),
// the rest is read as a polynomial in the marker, and the function is
// inverted at the end. Only principal values are given: sin(x) = 1/2 has
// the one answer asin(1/2). An answer may be empty (no real solution of the
// shape); an unrecognised equation, or one that holds identically, is
// declined (nothing), and the caller tries the polynomial solver. Answers
// are unsimplified nodes.

#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace veltrane {

std::optional<std::vector<ExprId>> solve_transcendental(ExprId e, ExprId x, ExprPool& pool);

}  // namespace veltrane
