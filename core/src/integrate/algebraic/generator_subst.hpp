#pragma once
// The substitution route of the algebraic integrator and its second method,
// the generator substitution t = g(x).
//
//   algebraic_substitution   the rationalizing substitution u^m = g first,
//                            then the generator substitution; the first
//                            found result wins, and without one an error of
//                            the rationalizing substitution goes before
//                            anything the generator substitution reports
//   generator_substitution   for each linear argument R of a sin, cos,
//                            sinh, cosh or exp and each kind of generator
//                            that the integrand enables, the reduction to
//                            h(t) dt, the driver on h (never answering with
//                            a RootSum), the antiderivative written back
//                            and accepted by the gate alone; at most eight
//                            reduced integrations, the best-scoring
//                            accepted candidate (finite at most sample
//                            points of f) wins. A failure in t is never a
//                            statement about f: it becomes the
//                            not-implemented text "generator substitution
//                            t = g(x) reduced the integrand, but …".
//
//   has_nonpolynomial_radical   a sqrt, cbrt or rational power whose
//                               radicand depends on x and is no polynomial
//   split_tangents              tan and tanh as sin/cos and sinh/cosh
//   collect_generator_arguments the distinct arguments of sin, cos, sinh,
//                               cosh and exp that depend on x, preorder
//   generator_names_of          which of those five functions occur at R
//   back_substitute             simplify(e with t → g)
//   finite_sample_points        the grid points where f is finite
//   with_domain_predicate       the checker admits the points where f is
//                               finite
//   with_finite_boxes           the checker's boxes: those with finite ends
//                               and lo < hi

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "integrate/algebraic/algebraic_routing.hpp"
#include "integrate/antiderivative_gate.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

RouteResult algebraic_substitution(ExprId f, ExprId x, ExprPool& pool);
RouteResult generator_substitution(ExprId f, ExprId x, ExprPool& pool);

bool has_nonpolynomial_radical(ExprId e, ExprId x, const ExprPool& pool);
ExprId split_tangents(ExprId e, ExprId x, ExprPool& pool);
std::vector<ExprId> collect_generator_arguments(ExprId e, ExprId x, const ExprPool& pool);
std::unordered_set<std::string> generator_names_of(ExprId e, ExprId R, const ExprPool& pool);
ExprId back_substitute(ExprId e, ExprId t, ExprId g, ExprPool& pool);
std::vector<double> finite_sample_points(const std::vector<double>& grid, ExprId f, ExprId x, const ExprPool& pool);
NumericCheckPlan with_domain_predicate(NumericCheckPlan checker, ExprId f, ExprId x, const ExprPool& pool);
NumericCheckPlan with_finite_boxes(NumericCheckPlan checker, const std::vector<std::pair<double, double>>& intervals);

}  // namespace veltrane
