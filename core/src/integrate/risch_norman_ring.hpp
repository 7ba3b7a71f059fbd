#pragma once
// The exp/log ring of an integrand, for the Risch–Norman ansatz.
//
// The ring is ℚ[x, θ₁, …] localised as needed: every element is a
// RationalFunction whose variable list is the ring's generator list, x
// first, then one exponential per basis row of the integer lattice spanned
// by the integrand's exponential arguments, then every distinct logarithm
// node of the integrand. Each generator's derivative is a numerator over
// one common denominator, D(θᵢ) = Pᵢ / Dc.
//
// The exponentials are accepted only when their independence is certified
// by the lattice: every exponential argument is a ℚ-combination of at most
// 16 atoms, and reducing the integer rows of those combinations over ℤ
// gives the basis whose rows become the exponential generators, so every
// exponential of the integrand is a product of integer powers of them. The
// logarithm arguments must be multiplicatively independent modulo
// constants (a rank test on the exponents of their irreducible factors).
//
//   risch_norman_ring        the builder (risch_norman_ring.cpp)
//   reduce_exp_lattice       the integer echelon reduction and its pivot
//                            helpers (risch_norman_lattice.cpp)
//   expr_to_ring_element …   expressions as ring elements and the few
//                            polynomial steps of the ansatz
//                            (risch_norman_element.cpp)
//
// Every failure is a RischNormanError; nothing of a failed build survives.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "integrate/risch_norman_error.hpp"
#include "kernel/pool.hpp"
#include "poly/multipoly.hpp"
#include "poly/rational_function.hpp"

namespace veltrane {

inline constexpr std::size_t kMaxExpAtoms = 16;
inline constexpr std::size_t kMaxRingGenerators = 7;  // x included
inline constexpr std::int64_t kMaxPowerMagnitude = 64;

enum class RingGeneratorKind : std::uint8_t { Exp = 0, Log = 1 };

using IntMatrix = std::vector<std::vector<BigInt>>;

struct ExpLogRing {
  std::vector<ExprId> generators;                // x, the exponentials, the logarithms
  std::vector<RingGeneratorKind> kinds;          // one per generator after x
  MultiPoly derivation_denominator;              // Dc
  std::vector<MultiPoly> derivation_numerators;  // Pᵢ, one per generator
  std::vector<ExprId> atoms;                     // the columns of the lattice
  IntMatrix lattice_basis;                       // echelon form, positive pivots
  std::vector<std::size_t> pivot_columns;        // strictly increasing
  BigInt scale;                                  // L: lcm of the argument denominators
};

using RingElement = RationalFunction;
template <class T>
using RnResult = Result<T, RischNormanError>;
using RnStatus = Status<RischNormanError>;

// --- the builder ---------------------------------------------------------------

// f is the simplified integrand.
RnResult<ExpLogRing> risch_norman_ring(ExprId f, ExprId var, ExprPool& pool);

struct ExpLogCollection {
  std::vector<ExprId> exp_arguments;  // inner exponentials first
  std::vector<ExprId> log_nodes;
  std::vector<ExprId> log_arguments;  // parallel to log_nodes
};
// Walks expr from `depth` (the root is 0) left to right; a node deeper
// than 256 is the "expression nesting depth" cap.
RnStatus collect_exp_log(ExprId expr, ExprId var, const ExprPool& pool, ExpLogCollection& collection,
                         std::uint32_t depth);

// An exponential argument as (atom, coefficient) pairs, each atom once, no
// zero coefficient: the terms' numeric factors make the coefficient, the
// other factors (their product) the atom, the Integer 1 for a number term.
// None when a Float occurs as a factor.
using LinearExpArgument = std::vector<std::pair<ExprId, BigRat>>;
std::optional<LinearExpArgument> linearize_exp_argument(ExprId argument, ExprPool& pool);

// d/dx of e, simplified, as a ring element.
RnResult<RingElement> derivative_in_ring(const ExpLogRing& ring, ExprId e, ExprId var, ExprPool& pool);

RnStatus check_log_independence(const ExpLogRing& ring, const std::vector<ExprId>& log_arguments,
                                std::size_t exp_generator_count, ExprPool& pool);

// The least common multiple: b when a is 1, a when b is 1 or equal to a,
// else a·(b / gcd); the product when the gcd fails; none when the exact
// division fails.
std::optional<MultiPoly> multipoly_lcm(const MultiPoly& a, const MultiPoly& b);

// --- the lattice ----------------------------------------------------------------

// The indices i in [start, end) whose row has a non-zero entry in column.
std::vector<std::size_t> rows_with_nonzero_entry(const IntMatrix& m, std::size_t column, std::size_t start,
                                                 std::size_t end);
// The (|entry|, row) with the smallest |entry| in column over the listed
// rows, starting from `initial`; a later row wins only when strictly
// smaller.
std::pair<BigInt, std::size_t> row_with_smallest_entry(const IntMatrix& m, std::size_t column,
                                                       const std::vector<std::size_t>& rows,
                                                       std::pair<BigInt, std::size_t> initial);

struct ExpLattice {
  IntMatrix basis;
  std::vector<std::size_t> pivot_columns;
};
// Echelon form over ℤ by Euclid down each column (smallest absolute entry
// as pivot, truncating quotients), positive pivots, zero rows dropped,
// entries above a pivot left unreduced. Every input row is an integer
// combination of the basis rows.
ExpLattice reduce_exp_lattice(IntMatrix rows);

// --- ring elements --------------------------------------------------------------

// depth: 0 from outside; 257 or more is the "expression nesting depth" cap.
RnResult<RingElement> expr_to_ring_element(const ExpLogRing& ring, ExprId e, ExprPool& pool, std::uint32_t depth);
// exp(argument) as a product of integer powers of the exponential
// generators.
RnResult<RingElement> exp_to_ring_element(const ExpLogRing& ring, ExprId argument, ExprPool& pool);
// bⁿ, |n| at most 64 ("exponent magnitude"); a negative n inverts b.
RnResult<RingElement> ring_element_pow(RingElement b, std::int64_t n);
MultiPoly ring_monomial(const std::vector<ExprId>& generators, const ExpVec& exponents);
RnResult<RingElement> ring_element_from_poly(const std::vector<ExprId>& generators, MultiPoly p);
RingElement ring_element_one(const std::vector<ExprId>& generators);
// Dc·D(V) = Σᵢ ∂V/∂θᵢ · Pᵢ.
RnResult<MultiPoly> derivation_numerator(const ExpLogRing& ring, const MultiPoly& v);
// c·θ^e·Y (zero for c = 0).
RnResult<MultiPoly> poly_times_monomial(const MultiPoly& y, const ExpVec& e, const BigInt& c);

}  // namespace veltrane
