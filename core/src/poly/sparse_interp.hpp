#pragma once
// Sparse interpolation over a word-size prime: a polynomial over F_p is
// recovered from a black box that evaluates it, with few evaluations when it
// has few terms.
//
//   sparse_interp_univariate  Ben-Or/Tiwari: values at 1, ω, ω², … for a
//                             primitive root ω, the minimal recurrence by
//                             Berlekamp–Massey, its roots ω^(−e) by random
//                             splitting, the exponents by discrete
//                             logarithms, the coefficients by a
//                             transposed Vandermonde solve, then a check at
//                             random points
//   sparse_interp             Zippel: one variable after another, from
//                             random anchors drawn by a seeded generator,
//                             with dense interpolation where the term bound
//                             is not below the degree bound, verification at
//                             random points and up to six attempts
//
// The evaluator is called sequentially on the calling thread and never after
// the entry returns; every value it gives is reduced modulo p on arrival. An
// evaluator that cannot produce a value returns 0 and keeps its own record
// (the Python bindings keep the first exception and raise it afterwards).
//
// Bounds: the term bound T is at most kInterpTermCeiling and the degree
// bound D at most kInterpDegreeCeiling (BoundTooLarge past them), after the
// tests of p: prime (InvalidPrime), 2T < p (PrimeTooSmall, 2T formed
// without wrapping) and, for the multivariate entry, D + 1 < p
// (PrimeTooSmallForDegree). Exponents found by the univariate engine are
// below 2^32 (a larger one is RootsNotFound). The budget is polled between
// the phases and inside the long loops (Budget).

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "poly/fp_poly.hpp"
#include "poly/modular.hpp"
#include "poly/poly_errors.hpp"

namespace veltrane {

inline constexpr std::uint64_t kInterpTermCeiling = 100'000;
inline constexpr std::uint64_t kInterpDegreeCeiling = 10'000;

using UnivariateEvaluator = std::function<std::uint64_t(std::uint64_t)>;
using MultivariateEvaluator = std::function<std::uint64_t(const std::vector<std::uint64_t>&)>;

// (coefficient in 1 .. p−1, exponent) pairs.
using SparseTerms = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

// 2T evaluator calls, then 6 at random non-zero points that check the terms
// found (RootsNotFound on a mismatch: the box has more than T terms). The
// terms come in ascending order of their recurrence roots ω^(−e); the
// constant term's root is 1.
Result<SparseTerms, SparseInterpError> sparse_interp_univariate(const UnivariateEvaluator& eval, std::uint64_t T,
                                                                std::uint64_t p);

// The common tests of both entries, in order (D only for the
// multivariate one); nothing when they pass.
std::optional<SparseInterpError> sparse_interp_check(std::uint64_t T, std::optional<std::uint32_t> D, std::uint64_t p);

// The Ben-Or/Tiwari engine with a given primitive root ω and generator
// (for the root finder's draws); p, T and ω already checked.
Result<SparseTerms, SparseInterpError> sparse_interp_univariate_core(const UnivariateEvaluator& eval, std::uint64_t T,
                                                                     std::uint64_t p, std::uint64_t omega, FpRng& rng);

// The non-zero coefficients c_j (with exponent j, ascending) of the
// polynomial of degree below n through (k, values[k − 1]) for k = 1 .. n;
// the empty list when n ≥ p (two points coincide modulo p).
SparseTerms dense_interp_univariate(const std::vector<std::uint64_t>& values, std::uint64_t p);

// The polynomial over `vars` (one exponent per variable in every key, zeros
// included) with at most T terms and degree at most D in each variable. The
// generator starts at `seed`, or at 0xdeadbeefcafebabe for seed 0.
Result<MultiPolyFp, SparseInterpError> sparse_interp(const MultivariateEvaluator& eval, std::vector<ExprId> vars,
                                                     std::uint64_t T, std::uint32_t D, std::uint64_t p,
                                                     std::uint64_t seed);

}  // namespace veltrane
