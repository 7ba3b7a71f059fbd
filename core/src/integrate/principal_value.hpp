#pragma once
// Complex values of an expression at a point of the real axis, by the
// principal branches, a real subexpression kept real (an imaginary part of
// exactly 0): the convention under which √(u³) for u < 0 is i·|u|^(3/2),
// u^(3/2) is −i·|u|^(3/2) and √P of a negative radicand is i·√|P|, the
// integrand as the engine evaluates it. The numeric checks of
// antiderivatives and of definite values compare with it where the
// integrand is not real.
//
// A value is given only where every function is evaluated off its branch
// cut, or on the cut of √, log or a fractional power with a real argument
// (the negative axis, whose principal side every convention shares). A
// function met on a cut where conventions part (asin or acos of a real
// beyond ±1, atan of an imaginary number beyond ±i, an incomplete elliptic
// integral whose complex amplitude lies on the edge of its strip, an
// argument within rounding of a cut) makes the whole value ambiguous: no
// value, with the ambiguity reported. So an answer written with
// asin(√(2/(x + 1))) has a value for x > 1 and x < −1 and none for
// −1 < x < 1.
//
// Known: numbers, π, the imaginary unit "I", the bound symbols, sums,
// products, powers; sqrt, log, exp, sin, cos, tan, sinh, cosh, tanh, atan,
// asin, acos; EllipticK(m) and EllipticE(m) for a real m < 1;
// EllipticF(φ, m) and EllipticE(φ, m) for a real m, complex φ through
// Carlson's symmetric integrals (φ reduced into the strip |Re φ| < π/2 by
// their quasi-periodicity); EllipticPi(n, φ, m) for real arguments. Anything
// else has no value (and is not ambiguous).

#include <optional>

#include "eval/backends.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

struct PrincipalValue {
  std::optional<Complex64> value;
  // No value because a function met a branch cut on which conventions
  // differ.
  bool ambiguous = false;
};

// e with the bound symbols at their values (the variable at a real point).
PrincipalValue principal_value(ExprId e, const ComplexBindings& at, const ExprPool& pool);

// The value of e with var at the real point x and no other symbol bound.
PrincipalValue principal_value_at(ExprId e, ExprId var, double x, const ExprPool& pool);

}  // namespace veltrane
