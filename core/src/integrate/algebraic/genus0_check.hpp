#pragma once
// The acceptance check of the genus-zero substitutions' candidates: no
// auxiliary "$euler…"/"$param…" symbol may remain; a scan of two windows
// (half-widths 6 and 60, 481 points each) finds runs of points where the
// radicand exceeds 0.001 and the integrand is finite and below 1e6 in
// magnitude; their sample points and boxes go to the integration driver's
// gate (box stage optional, at least two agreeing samples).
//
//   check_genus0_antiderivative  the check itself
//   check_with_sqrt_normal_form  the candidate's square-root normal form
//                                first, when it differs and passes; then
//                                the candidate as built
//   cbrt_to_power                every one-argument cbrt(u) as u^(1/3), for
//                                the f64 evaluators
//
// Nothing here fails: every obstacle is a rejection. The scan evaluates
// compiled forms of the radicand and integrand (the values of eval_f64_at),
// and repeated checks in one pool reuse recent scans and normal forms. The
// samples are first compared with the derivative as differentiation builds
// it, compiled; only when they do not all agree does the gate differentiate,
// simplify and compare again.

#include <utility>

#include "kernel/pool.hpp"

namespace veltrane {

bool check_genus0_antiderivative(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool);
std::pair<bool, ExprId> check_with_sqrt_normal_form(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool);
ExprId cbrt_to_power(ExprId e, ExprPool& pool);

}  // namespace veltrane
