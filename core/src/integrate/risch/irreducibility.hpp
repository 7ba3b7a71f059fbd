#pragma once
// Cheap sufficient tests that a defining polynomial over ℚ(x) is
// irreducible, for the three extensions the Risch cases build: a radical
// yⁿ = a(x), the sum √p + √q and the nested root √(a + √b). Each answers
// true when it could not prove irreducibility; it never claims
// reducibility. A solver may conclude "no solution" from a complete method
// only over a proved field.
#include <cstdint>

#include "poly/qpoly.hpp"

namespace veltrane {

// p = c·s² with c itself a square rational (the zero polynomial counts).
bool qpoly_is_square(const QPoly& p);
// For yⁿ − a (n ≥ 2): proved when a is squarefree of positive degree, or
// gcd(n, deg a) = 1.
bool radical_irreducibility_unproved(std::int64_t n, const QPoly& a);
// For y⁴ − 2(p + q)y² + (p − q)²: proved unless p, q or p·q is a square.
bool compositum_irreducibility_unproved(const QPoly& p, const QPoly& q);
// For y⁴ − 2a·y² + (a² − b): proved unless b or a² − b is a square.
bool nested_radical_irreducibility_unproved(const QPoly& a, const QPoly& b);

}  // namespace veltrane
