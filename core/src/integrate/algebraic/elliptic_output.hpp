#pragma once
// Answers in Legendre's incomplete elliptic integrals for A + B·√P with
// A = 0, B rational and P a rational polynomial of degree 3 or 4 (a
// genus-one curve y² = P). Both outputs hold on the interval of the Legendre
// reduction of P (see legendre_reduction.hpp) and are accepted only after
// the antiderivative gate has checked them there.
//
//   genus1_elliptic_firstkind_output   B·P = c constant: the single term
//                                      c·scale·EllipticF(φ, m), checked by
//                                      gate_box_enclosure on the reduction's
//                                      sample plan
//   genus1_elliptic_higherkind_output  any nonzero B: candidate term lists
//                                      (xᵏ√P, √P/(x − r)ᵖ, the F and E terms
//                                      of the reduction, EllipticPi terms of
//                                      the real poles of B, logarithms at
//                                      their branch points) fitted in order
//                                      by the gate; the first that passes.
//                                      A reduction with m ≥ 1 declines
//                                      before any list is built. The lists
//                                      are fitted for B/c, c = the largest
//                                      |coefficient| of B's numerator over
//                                      that of its denominator, and the
//                                      answer multiplied by c (the fit and
//                                      the gate compare against 1 + |f|).
//   radicand_polynomial                P as a rational polynomial: an expanded
//                                      form, or a product such as
//                                      (x² + 1)·(x² + 4) read as a rational
//                                      function with constant denominator
//   constant_to_f64                    the value of a number expression
//                                      built from Integer and Rational nodes
//                                      (rounded toward zero) by Add, Mul
//                                      and Pow; none for anything else
//   real_poles                         the real roots of D (split order) at
//                                      which |N| > 1e-7, each at least 1e-6
//                                      from the ones kept before
//
// Both outputs decline (none) on every unmet precondition and never report
// an error; the budget is polled before each candidate list, and a stop
// declines (the caller reads the stop from the budget).

#include <optional>
#include <vector>

#include "integrate/algebraic/numeric_check_plan.hpp"
#include "integrate/antiderivative_gate.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

std::optional<ExprId> genus1_elliptic_firstkind_output(ExprId A, ExprId B, ExprId P, ExprId x, ExprPool& pool,
                                                       const GateOptions& options);
std::optional<ExprId> genus1_elliptic_higherkind_output(ExprId A, ExprId B, ExprId P, ExprId x, ExprPool& pool,
                                                        const GateOptions& options);

// The higher-kind ansatz before the gate runs: the candidate lists in their
// order, the fit's sample points and the check domain; none when the output
// declines before building lists.
struct HigherKindAnsatz {
  std::vector<std::vector<ExprId>> lists;
  std::vector<double> samples;
  CheckDomain domain;
  std::vector<double> p_coefficients;
  std::vector<double> n_coefficients;
  std::vector<double> d_coefficients;
  ExprId integrand;
};
std::optional<HigherKindAnsatz> genus1_higherkind_ansatz(ExprId A, ExprId B, ExprId P, ExprId x, ExprPool& pool);

std::optional<QPoly> radicand_polynomial(ExprId P, ExprId x, const ExprPool& pool);
std::optional<double> constant_to_f64(ExprId e, const ExprPool& pool);
std::vector<double> real_poles(const std::vector<double>& n_coefficients, const std::vector<double>& d_coefficients);
GateVerdict verify_first_kind(ExprId F, double c, ExprId c_e, ExprId P, const std::vector<double>& coefficients,
                              ExprId x, const CheckDomain& domain, ExprPool& pool, const GateOptions& options);

}  // namespace veltrane
