#pragma once
// Partial fractions of rational functions of one variable.
//
// apart_rational decomposes a rational function with rational coefficients
// over ℚ: the polynomial part, then for every irreducible factor f of the
// denominator over ℚ (monic, in the order FLINT's factorisation gives them)
// the terms r·f^(-j), j from 1 to the multiplicity, with deg r < deg f.
// apart_param (apart_param.hpp) does the same over ℚ(parameters); apart is
// the entry that tries the first and falls back to the second.
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

struct ApartError {
  enum class Kind : std::uint8_t { NotRational = 0, ZeroDenominator = 1, FactorizationFailed = 2, Budget = 3 };
  Kind kind = Kind::NotRational;
  // Budget: the budget's or the cancellation's stop of a long decomposition.
  std::optional<BudgetExceeded> budget;

  static ApartError of(Kind k) { return {k, std::nullopt}; }
  static ApartError budget_stop(BudgetExceeded e) { return {Kind::Budget, e}; }
  bool operator==(const ApartError&) const = default;

  // "apart: input is not a rational function of the variable", "apart: zero
  // denominator", "apart: denominator factorization failed"; a budget stop
  // is "apart: " and the budget's text.
  std::string display() const;
};

// The decomposition of expr in var over ℚ, as an expression of the pool.
// Each fraction term is the product of its numerator (also when it is 1) and
// Pow(factor, -j); terms are built polynomial part first, then factor by
// factor from exponent -1 down to -k. Polls the budget in its loops.
Result<ExprId, ApartError> apart_rational(ExprId expr, ExprId var, ExprPool& pool);

// The remainder of a by a non-zero b.
QPoly qpoly_rem(const QPoly& a, const QPoly& b);

}  // namespace veltrane
