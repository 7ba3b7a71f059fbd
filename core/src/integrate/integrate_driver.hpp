#pragma once
// integrate(expr, var): the indefinite-integration engine. It refuses an
// integrand whose opaque nodes (Piecewise, BigO, RootSum, predicates,
// quantifiers) hold the variable, checks the budget, then tries its routes
// in a fixed order and returns the first antiderivative, simplified, with
// its derivation log. When every route declines, the first informative
// not-implemented message is returned.
//
// The order: the exact routes (the Risch route when risch_applicable holds,
// its answer returned once antiderivative_verification accepts it; then, for
// an integrand with a radical and no inverse trigonometric function, the
// algebraic route; the first refusal is recorded), the
// logarithmic-derivative rule, the two findings of a non-elementary
// integral (li, and a special kernel or reciprocal logarithm over a
// polynomial), the rule tier, the Risch–Norman ansatz, the special-function
// antiderivatives, integration by parts and the expansion of a polynomial
// integrand (polynomial_antiderivative.hpp), with a budget check before each
// of the last four and before the final decline. The structural stages read
// the simplified integrand.

#include <cstddef>

#include "base/result.hpp"
#include "integrate/integrate_errors.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

using IntegrateResult = Result<DerivationLog, IntegrateError>;

IntegrateResult integrate(ExprId expr, ExprId var, ExprPool& pool);

// While a SubintegralsCheckedByCaller lives on this thread, an integrate call
// made directly inside it (not one nested deeper) takes a rational-function
// answer of its rule tier without that answer's own check and counts it: the
// maker of the scope checks the candidate those answers end in, and makes the
// candidate again outside any scope when that check fails.
class SubintegralsCheckedByCaller {
 public:
  SubintegralsCheckedByCaller();
  ~SubintegralsCheckedByCaller();
  SubintegralsCheckedByCaller(const SubintegralsCheckedByCaller&) = delete;
  SubintegralsCheckedByCaller& operator=(const SubintegralsCheckedByCaller&) = delete;

  // The answers taken unchecked in this scope so far.
  std::size_t unchecked() const { return unchecked_; }

 private:
  friend bool subintegral_checked_by_caller();
  SubintegralsCheckedByCaller* saved_;
  std::size_t unchecked_ = 0;
};

// True, and counted by its scope, when the integrate call running on this
// thread was made directly inside a SubintegralsCheckedByCaller.
bool subintegral_checked_by_caller();

// What the driver does with a route's error: a NonElementary finding is
// replaced by a special-function antiderivative when there is one (a budget
// stop before or after that attempt wins); every other error is returned
// unchanged.
IntegrateResult special_function_fallback(IntegrateError error, ExprId expr, ExprId var, ExprPool& pool);

}  // namespace veltrane
