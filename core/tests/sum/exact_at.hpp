#pragma once
// The exact value of an expression at k = v, for checking closed forms by
// value (see support/exact_eval.hpp). None for anything else (another
// symbol, a pole).
#include <optional>
#include <vector>

#include "../support/exact_eval.hpp"
#include "kernel/pool.hpp"
#include "matrix/rat_uni_poly.hpp"

namespace veltrane::testing_sum {

inline RatUniPoly rpoly(std::vector<BigRat> c) { return ratunipoly_trim(RatUniPoly{std::move(c)}); }

inline BigRat poly_at(const RatUniPoly& p, const BigRat& v) {
  BigRat s = 0;
  for (auto it = p.coeffs.rbegin(); it != p.coeffs.rend(); ++it) s = s * v + *it;
  return s;
}

inline std::optional<BigRat> exact_at(const ExprPool& pool, ExprId e, ExprId k, const BigRat& v) {
  return testing_support::ExactEval(pool, {{k, v}})(e);
}

}  // namespace veltrane::testing_sum
