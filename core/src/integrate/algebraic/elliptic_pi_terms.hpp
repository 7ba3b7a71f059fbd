#pragma once
// The third-kind ingredients of the higher-kind elliptic ansatz for B·√P
// when B has real poles: one EllipticPi term per admissible pole a, whose
// characteristic n = 1/sin²(φ(a)) comes from the Legendre amplitude φ, and,
// for each pole, the other point where sin²φ takes the same value (the
// substitution folds over there) with its logarithm candidates.
//
//   pole_characteristics     (a, n) per pole in order; a pole within 1e-7
//                            of a real root of P, where φ does not
//                            evaluate, where sin²φ < 1e-12, or with n not
//                            finite or |n − 1| ≤ 1e-9 is left out
//   elliptic_pi_terms        appends simplify(EllipticPi(⟨n⟩, φ, m)) per
//                            pair, the characteristic recognized exactly
//   branch_points_of_poles   per pair, the first v ≠ a on the scan −40 …
//                            40 (step 0.05, 80 bisections) with
//                            sin²φ(v) = sin²φ(a), at least 1e-4 from a
//   branch_point_log_terms   log(x − c), and log(√P + √P(c)) when √P(c) is
//                            finite and positive
//
// Nothing here fails: a pole that does not qualify and a scan that finds
// nothing contribute nothing.

#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace veltrane {

using PolePair = std::pair<double, double>;

std::vector<PolePair> pole_characteristics(const std::vector<double>& poles, const std::vector<double>& real_roots,
                                           ExprId phi, ExprId x, const ExprPool& pool);
void elliptic_pi_terms(const std::vector<PolePair>& pairs, ExprId phi, ExprId m, ExprPool& pool,
                       std::vector<ExprId>& out);
std::vector<double> branch_points_of_poles(const std::vector<PolePair>& pairs, ExprId phi, ExprId x,
                                           const ExprPool& pool);
std::vector<ExprId> branch_point_log_terms(ExprId sqrt_p, ExprId x, ExprPool& pool, double c);

}  // namespace veltrane
