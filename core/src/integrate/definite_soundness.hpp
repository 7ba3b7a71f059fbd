#pragma once
// The double-precision probes that guard the fundamental-theorem route of
// definite integration: F(b) − F(a) is returned only when none of them
// finds that the integrand has a non-integrable singularity inside the
// interval or that the antiderivative F jumps or is undefined there.
//
//   integrand_blowup_scan        |f| on 257 cells, the peak zoomed in
//   parameter_blowup_scan        the blow-up scan over sample values of the
//                                free parameters
//   scan_for_antiderivative_break  F undefined where f is finite, on two
//                                consecutive samples and their midpoint
//   antiderivative_jump_scan     |ΔF| against the integrand's own bound
//   difference_defect            a constant F(b) − F(a) that is not a real
//
// Each probe either finds nothing or returns the complete refusal text,
// which the caller reports as a not-implemented IntegrateError. A sample
// that cannot be evaluated, or evaluates to a non-finite value, is skipped
// unless the probe says otherwise, so no probe refuses because of a failed
// evaluation. The scans poll the budget between samples; a stop is
// returned as the budget-tagged text of budget_error_text, which the
// caller passes up like any other refusal (and the error mapper raises as
// a budget failure). Every Symbol named "pi" evaluates to π, and the
// interval bounds may contain π.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "eval/eval_f64.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// Every Symbol of expr other than var, inf and a Symbol named "pi", once,
// in first-occurrence order, reached through sums, products, powers and
// function arguments (symbols inside other node kinds are not reported).
void free_parameters(ExprId expr, ExprId var, ExprId inf, const ExprPool& pool, std::vector<ExprId>& out);

// Needs bounds with finite values (is_finite_real_constant), a = min,
// b = max; scans [a + w/1000, b − w/1000] (w = b − a) with the parameters
// bound as given. A peak above 1e13 and above 1e12 times the median of the
// samples is a blow-up. A sum is scanned whole, then term by term.
std::optional<std::string> integrand_blowup_scan(ExprId f, ExprId var, ExprId lo, ExprId hi, const F64Bindings& params,
                                                 ExprPool& pool);
// Whether a parameter may take the value: a positive one (by its domain or
// the assumptions in scope) only positive values, a negative one only
// negative ones, any other any value. A parameter that may be 0 keeps the
// negative samples: its poles at a bound (1/(x + n) on [0, 1] with n ≥ 0)
// show only beyond 0, as the scan skips the bounds themselves.
bool parameter_value_admissible(ExprId param, double value, const ExprPool& pool);
// -2.13, -1.07, -0.43, 0.43, 1.07, 2.13, 3.71.
std::vector<double> fixed_parameter_values();
// The assignments of the sampling over `values`, in order: every parameter
// set to each value alike, then (two or more parameters) each one varied
// over them with the others at 1.07 (-1.07 for a negative one). An
// assignment that gives a parameter a value outside its range is left out:
// a finding there would hold for no value the parameter may take.
std::vector<std::vector<double>> parameter_assignments(const std::vector<ExprId>& params,
                                                       const std::vector<double>& values, const ExprPool& pool);
// The blow-up scan for 11 values set to every parameter alike (four inside
// [a, b], then -2.13, -1.07, -0.43, 0.43, 1.07, 2.13, 3.71), then with two or
// more parameters each one varied over those values with the others at
// 1.07 (parameter_assignments). Runs only for 1 to 4 parameters and bounds
// with finite values.
std::optional<std::string> parameter_blowup_scan(ExprId f, ExprId var, ExprId lo, ExprId hi,
                                                 const std::vector<ExprId>& params, ExprPool& pool);

// f has a finite value at x while F has an infinite or NaN one; false when
// either cannot be evaluated.
bool antiderivative_undefined_at(ExprId F, ExprId f, ExprId var, double x, const ExprPool& pool);
// 258 samples from a to b; two consecutive undefined samples whose midpoint
// is undefined too are reported. `params` binds the parameters of F and f.
std::optional<std::string> scan_for_antiderivative_break(ExprId F, ExprId f, ExprId var, const ExprPool& pool, double a,
                                                         double b, const F64Bindings& params = F64Bindings{});

// (|ΔF| / (|v − u|·M), |ΔF|) over [u, v], M the largest |f| at nine
// equally spaced points; none when F is not finite at an end, no sample of
// f is, or the ratio's denominator is not a positive finite double.
std::optional<std::pair<double, double>> jump_ratio(ExprId F, ExprId f, ExprId var, double u, double v,
                                                    const ExprPool& pool);
// The cell of [a, b] (257 cells) with the largest jump ratio, bisected;
// a ratio above 1e6 is a discontinuity of F unless balls of up to 4096 bits
// keep F's increment over the last bracket within 1e6 times its width times
// an enclosure of |f| there (the doubles of an F whose terms cancel are
// rounding). `params` binds the parameters of F and f.
std::optional<std::string> antiderivative_jump_scan(ExprId F, ExprId f, ExprId var, double a, double b,
                                                    const ExprPool& pool, const F64Bindings& params = F64Bindings{});
// Both scans above under each parameter assignment of parameter_blowup_scan,
// the first finding followed by the sentence that names the assignment.
// Runs only for 1 to 4 parameters and bounds with finite values.
std::optional<std::string> parameter_discontinuity_scan(ExprId F, ExprId f, ExprId var, ExprId lo, ExprId hi,
                                                        const std::vector<ExprId>& params, ExprPool& pool);

// "is not a finite real number" when d evaluates, with no symbol but π
// bound, to an infinite or NaN value; none for a finite value or a failed
// evaluation.
std::optional<std::string> difference_defect(ExprId d, const ExprPool& pool);

// Doubles in the exponent forms of the refusal texts: the shortest
// round-trip digits ("3.602879701896397e16", "1e13", "2.5e-7"), and three
// digits after the point ("2.500e7").
std::string shortest_exponent_form(double value);
std::string three_digit_exponent_form(double value);

}  // namespace veltrane
