#pragma once
// Root-sum expansion: RootSum(P, t . body), the sum of body over the roots
// of P with multiplicity, written out with explicit roots when those are
// rationals and square roots. A real root is substituted into the body; a
// conjugate pair contributes twice the real part of the body at one of
// them, built symbolically, so logarithms become logarithms of squared
// moduli plus arctangents.
//
//   rootsum_expand        e itself without RootSum; otherwise every RootSum
//                         expanded, then simplified with square-root powers
//                         reduced and like terms gathered; none when one
//                         cannot be expanded
//   expand_rootsum_nodes  the replacement alone, nothing simplified
//   rootsum_splits        would explicit_roots split this polynomial?
//                         (what rational integration asks under policy 1)
//   contains_rootsum, contains_temp_symbol
//                         structural tests; the second finds the auxiliary
//                         symbols of the genus-zero substitutions ("$euler…",
//                         "$param…")
//   complex_parts, complex_mul_parts, complex_pow_parts, log_parts
//                         the value of an expression at t = re + i·im as
//                         (real part, imaginary part)
//
// The sign of a quadratic factor's discriminant is decided exactly: from the
// number itself when it is one, otherwise zero by the simplifier and the
// sign by a 128-bit ball; an undecided sign gives none.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/numbers.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

using ComplexParts = std::pair<ExprId, ExprId>;

// The largest |n| complex_pow_parts multiplies out.
inline constexpr std::int64_t kComplexPowMax = 64;

std::optional<ExprId> rootsum_expand(ExprId e, ExprPool& pool);
std::optional<ExprId> expand_rootsum_nodes(ExprId e, ExprPool& pool);
bool rootsum_splits(const std::vector<BigRat>& coefficients, ExprPool& pool);
bool contains_rootsum(ExprId e, const ExprPool& pool);
bool contains_temp_symbol(ExprId e, const ExprPool& pool);
std::optional<ComplexParts> complex_parts(ExprId e, ExprId t, ExprId re, ExprId im, ExprPool& pool);
ComplexParts complex_mul_parts(const ComplexParts& x, const ComplexParts& y, ExprPool& pool);
std::optional<ComplexParts> complex_pow_parts(const ComplexParts& x, std::int64_t n, ExprPool& pool);
ComplexParts log_parts(ExprId X, ExprId Y, ExprPool& pool);

}  // namespace veltrane
