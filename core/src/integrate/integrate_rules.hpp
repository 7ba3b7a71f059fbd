#pragma once
// The rule engine of integration: a fixed list of pattern rules (x·eˣ,
// polynomial times sin/cos by tabular integration by parts, eᵃˣ·sin/cos,
// reciprocal powers of sin/cos) and then the basic rules (power, constant,
// sum, constant multiple, the antiderivatives of sin, cos, exp and log and
// exp of a linear argument).
//
// The antiderivative is returned as built, without simplification; every
// successful rule appends {tag, integrand, antiderivative} to the caller's
// log (the sum and constant-multiple rules after their inner steps). A
// slope that is not a non-zero number adds the side condition that it is
// non-zero. Candidates of the pattern rules are accepted only when
// check_antiderivative does not report them unverified (the product-to-sum
// ones, inside a deferring RuleCheckDeferral, by the caller's check of the
// answer).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "integrate/integrate_errors.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// While a RuleCheckDeferral made with `defer` true is the innermost one on
// this thread, the product-to-sum candidates of the rules (trig_linearize's
// both families) are accepted without their own check and counted: the
// owner checks the simplified answer they end in, which holds the collected
// terms in place of the 2ᵏ of each candidate, and redoes the rules with each
// candidate checked where that check fails. One made with `defer` false
// suspends an outer deferral (a nested integrate checks its own candidates).
class RuleCheckDeferral {
 public:
  explicit RuleCheckDeferral(bool defer);
  ~RuleCheckDeferral();
  RuleCheckDeferral(const RuleCheckDeferral&) = delete;
  RuleCheckDeferral& operator=(const RuleCheckDeferral&) = delete;

  // The candidates accepted unchecked in this scope so far.
  std::size_t deferred() const { return deferred_; }

 private:
  friend bool rule_check_deferred();
  RuleCheckDeferral* saved_;
  bool defer_;
  std::size_t deferred_ = 0;
};

// True, and counted by the innermost deferral, when that deferral defers.
bool rule_check_deferred();

// The highest polynomial degree tabular integration by parts unrolls.
inline constexpr std::int64_t kPolyTrigMaxDegree = 200;

Result<ExprId, IntegrateError> integrate_by_rules(ExprId expr, ExprId var, ExprPool& pool, DerivationLog& log);

// integrate_by_rules, except that its decline of an irreducible product of
// var-dependent factors comes back with an empty text and the product in
// *product: a caller that tries other methods after the rules formats the
// text (rules_product_decline_text) only when it reports that decline.
// Every other result is integrate_by_rules's own, and *product stays empty.
Result<ExprId, IntegrateError> integrate_by_rules_deferring(ExprId expr, ExprId var, ExprPool& pool, DerivationLog& log,
                                                            std::optional<ExprId>* product);

// The decline text of the irreducible product `product`.
std::string rules_product_decline_text(ExprId product, const ExprPool& pool);

// The budget check of the integrators: the cancellation flag, then the
// light check; a stop is returned as the budget-tagged text.
std::optional<IntegrateError> integrate_budget_check();

// A linear argument a·var + b (as linear_coefficients reads it) whose slope
// a does not simplify to 0.
struct LinearArgument {
  ExprId slope;
  ExprId offset;
};
std::optional<LinearArgument> linear_with_nonzero_slope(ExprId arg, ExprId var, ExprPool& pool);

// Appends the step {tag, before, after} with the side condition a ≠ 0 for
// each slope a that is not a non-zero number.
void push_rule_step(DerivationLog& log, const char* tag, ExprId before, ExprId after, const std::vector<ExprId>& slopes,
                    ExprPool& pool);

// Antiderivatives with respect to L of sin(L)^(-k) and cos(L)^(-k), k ≥ 1.
ExprId csc_power_antiderivative(ExprId L, std::int64_t k, ExprPool& pool);
ExprId sec_power_antiderivative(ExprId L, std::int64_t k, ExprPool& pool);

}  // namespace veltrane
