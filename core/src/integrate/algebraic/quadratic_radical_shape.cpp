// The one square root of a quadratic (see the header).

#include "integrate/algebraic/quadratic_radical_shape.hpp"

#include <utility>

namespace veltrane {

// Accepts an expression only when its one x-dependent radical is a square root of a quadratic over
// a constant, each failed test giving none.
std::optional<QuadraticRadical> single_quadratic_radical(ExprId expr, ExprId x, const ExprPool& pool) {
  const std::optional<Radical> rad = find_single_radical(expr, x, pool);
  if (!rad || rad->index != 2) return std::nullopt;
  std::optional<std::pair<QPoly, QPoly>> nd = expr_to_ratfn(rad->radicand, x, pool);
  if (!nd) return std::nullopt;
  qpoly_trim(nd->first);
  qpoly_trim(nd->second);
  if (qpoly_degree(nd->second) != 0 || qpoly_degree(nd->first) != 2) return std::nullopt;
  // The degree-0 denominator is its constant coefficient alone: (4x² + 6)/2 becomes 2x² + 3, so a
  // = 2, b = 0, c = 3.
  QPoly N = qpoly_scale(nd->first, BigRat(1) / nd->second[0]);
  qpoly_trim(N);
  if (N.size() != 3) return std::nullopt;
  QuadraticRadical out{*rad, N, N[2], N[1], N[0]};
  out.a.canonicalize();
  out.b.canonicalize();
  out.c.canonicalize();
  return out;
}

}  // namespace veltrane
