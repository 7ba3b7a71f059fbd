#pragma once
// The rationalizing substitution u^m = g for integrands whose radicals all
// share one radicand g = F(a·x + b), F one of tan, cot, tanh, exp, with x
// only inside g. The integrand in u is rational; the driver (never
// answering with a RootSum) and the numeric partial-fraction ansatz propose
// antiderivatives, written back with u = g^(1/m) and accepted by the gate
// alone, on the sample grid where the radicand is defined.
//
//   rationalizing_substitution  found, the NotImplemented "rationalizing
//                               substitution u^m = g produced a rational
//                               integrand this engine cannot integrate"
//                               when nothing proposes a candidate, or
//                               declined
//   collect_radical_pairs       (index, radicand) of every radical of e
//                               depending on x, repeats included
//   rewrite_in_subst_var        e written in u (g = u^m), or none
//   residual_vanishes_in_subst_var
//                               a proof that r (a residual F′ − f in x) is
//                               zero: written in u, where the derivative of
//                               g also brings even powers of its companion
//                               (cos² h = 1/(1 + u^(2m)) for g = tan h,
//                               sin² h for cot h, cosh² h = 1/(1 − u^(2m))
//                               for tanh h), it is a rational function of u
//                               that rational_function_vanishes proves zero
//   sample_run_intervals        the runs of points where the predicate
//                               holds, shrunk by 12 % at each end, kept
//                               when longer than 0.2; the widest three
//   radicand_predicate          g finite at v, and m odd or g(v) > 1e-4
//   substitution_sample_grid    −6.0 + 0.0731 + … by repeated addition
//                               while below 6.0 (165 points)

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/algebraic/algebraic_routing.hpp"
#include "integrate/antiderivative_gate.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

struct RadicalPair {
  std::uint64_t index;
  ExprId radicand;
};

RouteResult rationalizing_substitution(ExprId f, ExprId x, ExprPool& pool);
void collect_radical_pairs(ExprId e, ExprId x, const ExprPool& pool, std::vector<RadicalPair>& out);
std::optional<ExprId> rewrite_in_subst_var(ExprId e, ExprId x, ExprId g, std::uint64_t m, ExprId u, ExprPool& pool);
bool residual_vanishes_in_subst_var(ExprId r, ExprId x, ExprId g, std::uint64_t m, ExprId u, ExprPool& pool);
std::vector<std::pair<double, double>> sample_run_intervals(const std::vector<double>& points,
                                                            const std::function<bool(double)>& predicate);
std::function<bool(double)> radicand_predicate(ExprId g, ExprId x, std::uint64_t m, const ExprPool& pool);
NumericCheckPlan with_radicand_predicate(NumericCheckPlan checker, ExprId g, ExprId x, std::uint64_t m,
                                         const ExprPool& pool);
std::vector<double> substitution_sample_grid();

}  // namespace veltrane
