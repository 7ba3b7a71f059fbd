#pragma once
// All complex roots of a small real polynomial in double precision, and
// their split into real roots and conjugate pairs.
//
//   f64_poly_complex_roots          simultaneous Weierstrass (Durand–Kerner)
//                                   iteration on the monic polynomial, in
//                                   place (each root uses the others' newest
//                                   values), from the fixed start values
//                                   (0.4 + 0.9i)^k; at most 500 sweeps, stop
//                                   once a sweep moves no root by 1e-14.
//                                   Coefficients lowest degree first, the
//                                   leading one nonzero. None for an empty
//                                   list, no roots for a constant; the roots
//                                   come in iteration order, unsorted.
//   split_real_and_conjugate_roots  |im| < 1e-7: real; otherwise paired with
//                                   the later unused root nearest to its
//                                   conjugate (distance below 1e-5); else
//                                   dropped. A root that is not a number
//                                   (coinciding iterates) is always dropped.
//
// Nothing here is exact and nothing fails.

#include <optional>
#include <utility>
#include <vector>

namespace veltrane {

struct F64Complex {
  double re;
  double im;
};

struct RootSplit {
  std::vector<double> real;
  // (re, |im|) per pair, in the order of the pair's first member.
  std::vector<std::pair<double, double>> pairs;
};

std::optional<std::vector<F64Complex>> f64_poly_complex_roots(const std::vector<double>& coefficients);
RootSplit split_real_and_conjugate_roots(const std::vector<F64Complex>& roots);

}  // namespace veltrane
