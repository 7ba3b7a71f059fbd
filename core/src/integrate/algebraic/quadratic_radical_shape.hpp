#pragma once
// The shape the quadratic substitution routes share: exactly one radical,
// a square root, whose radicand is a polynomial of degree exactly 2 over a
// constant denominator. Gives the radical, the radicand as the polynomial
// N = c + b·x + a·x² (the denominator divided in) and its coefficients;
// none for any other integrand.

#include <optional>

#include "integrate/algebraic/radical_rewrite.hpp"

namespace veltrane {

struct QuadraticRadical {
  Radical radical;
  QPoly N;
  BigRat a;
  BigRat b;
  BigRat c;
};

std::optional<QuadraticRadical> single_quadratic_radical(ExprId expr, ExprId x, const ExprPool& pool);

}  // namespace veltrane
