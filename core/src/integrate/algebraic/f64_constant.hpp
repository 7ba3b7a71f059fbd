#pragma once
// An exact constant for a double, as the elliptic outputs and the
// rationalising substitution need for their moduli, scales and shifts.
//
//   recognize_f64_constant  the first form that fits, in this order: an i32
//                           integer; 0 for NaN and ±∞; a rational p/q with
//                           q ≤ 4096; (p/q)·√n, n squarefree in 2 … 50,
//                           q ≤ 256; (p/q)·b^(±1/4), q ≤ 64; a rational plus
//                           (j/o)·√n; (u/o)·√c + (k/o)·√d; otherwise the
//                           exact (dyadic) value of the double. Matches use
//                           the absolute-relative tolerance (|v| + 1)·1e-11.
//                           Never fails; the nodes are the pool's Add, Mul,
//                           Pow and "sqrt" nodes, not simplified.
//   rational_node           a/b in lowest terms (Integer when b divides a);
//                           b ≥ 1
//   rational_multiple       e for a = b = 1, else Mul[a/b, e]

#include <cstdint>

#include "kernel/pool.hpp"

namespace veltrane {

ExprId recognize_f64_constant(ExprPool& pool, double x);
ExprId rational_node(ExprPool& pool, std::int64_t a, std::int64_t b);
ExprId rational_multiple(ExprPool& pool, std::int64_t a, std::int64_t b, ExprId e);

}  // namespace veltrane
