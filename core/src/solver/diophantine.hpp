#pragma once
// Integer solutions of one polynomial equation e = 0 in two variables x, y:
//   linear        a·x + b·y + c = 0       a family with the parameter _t
//   circle        a·x² + a·y² + f = 0     every integer point, all signs
//   Pell type     p·X² − q·Y² = N         the fundamental unit of X² − D·Y² = 1
//                                         and one fundamental solution per
//                                         class of X² − D·Y² = N
//   N = 0         p·X² − q·Y² = 0         the lines through the origin
// Every other shape is refused with a coded error. The two-squares step and
// the Pell searches poll the budget; a stop is the Budget error.
//
// Pairs of the Pell shapes are (X, Y): X is the variable whose square has the
// positive coefficient, so for −3x² + y² = 1 the pairs read (y, x). Points and
// families are always in the order of the caller's variables.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "kernel/numbers.hpp"
#include "kernel/pool.hpp"
#include "solver/solver_errors.hpp"

namespace veltrane {

struct DiophantineSolution {
  enum class Kind : std::uint8_t { ParametricLinear, Finite, PellFundamental, PellGeneralized, NoSolution };
  using Pair = std::array<ExprId, 2>;
  Kind kind = Kind::NoSolution;
  // ParametricLinear: x(t), y(t) of the first family; every family (one for
  // a linear equation, the two lines X = βt, Y = ±αt for N = 0).
  std::vector<ExprId> parametric;
  std::vector<Pair> families;
  ExprId parameter = 0;
  // Finite: the integer points (x, y).
  std::vector<Pair> points;
  // PellFundamental and PellGeneralized.
  ExprId pell_d = 0;
  Pair fundamental{};  // PellFundamental: the least solution of X² − D·Y² = 1
  ExprId pell_n = 0;   // PellGeneralized
  Pair pell_unit{};    // PellGeneralized: the fundamental unit
  // PellGeneralized: one fundamental solution per class; every solution is
  // ±(x + y√D)(ux + uy√D)^k for one of them and an integer k. The first is
  // `pell_particular`.
  std::vector<Pair> pell_classes;
  Pair pell_particular() const { return pell_classes.front(); }
};

Result<DiophantineSolution, DiophantineError> diophantine(ExprPool& pool, ExprId equation,
                                                          std::span<const ExprId> vars);

// --- the Pell type ---------------------------------------------------------------

// X² − D·Y² = N over the integers after p·X² − q·Y² = N has been reduced
// (N ≠ 0, p, q > 0).
Result<DiophantineSolution, DiophantineError> pell_equation(ExprPool& pool, const BigInt& p, const BigInt& q,
                                                            const BigInt& n);

using BigPair = std::pair<BigInt, BigInt>;

// The least (h, k), k > 0, with h² − D·k² = 1 among the convergents of √D;
// none for D ≤ 0 or a perfect square; the budget's stop.
struct FundamentalUnit {
  bool found = false;
  BigPair unit;
};
Result<FundamentalUnit, DiophantineError> pell_fundamental_unit(const BigInt& d);

// The fundamental solutions of X² − D·Y² = N, one per class (two solutions
// are in one class when their quotient is a unit of norm 1), for D > 0 not a
// square, N ≠ 0 and (ux, uy) the fundamental unit: every class holds a
// solution with Y inside Nagell's bounds, which are searched completely.
// Ascending Y; within one Y the positive X first. A bound past
// kPellSearchLimit values of Y is refused as Unsupported (E-DIOPH-003): an
// unfinished search proves nothing, so it never says "no integer solution".
inline constexpr std::uint64_t kPellSearchLimit = 2'000'000;
Result<std::vector<BigPair>, DiophantineError> pell_classes(const BigInt& d, const BigInt& n, const BigPair& unit);

// --- sums of two squares ------------------------------------------------------------

// Every pair (x, y) of non-negative integers with x² + y² = n, built from the
// factorisation of n through Gaussian integers, each pair checked. Order:
// the representation of the product of the first Gaussian prime over each
// p ≡ 1 (mod 4) (both orders), then the others by ascending smaller entry,
// each as (small, large) then (large, small). Empty for n < 0 or n not a
// sum of two squares; [(0, 0)] for n = 0. Unsupported past the factoring
// ceiling (more than 4000 bits, or a part that cannot be split), except
// below 2^40 where the direct enumeration answers.
Result<std::vector<BigPair>, DiophantineError> sum_of_two_squares(const BigInt& n);
// The pairs of x² + y² = n by walking x = 0 … ⌊√n⌋ (n ≥ 0), for each x ≤ y
// the pair (x, y) then (y, x); polls the budget.
Result<std::vector<BigPair>, DiophantineError> two_squares_by_enumeration(const BigInt& n);

bool is_perfect_square(const BigInt& n);
// (p + q·i)(r + s·i).
BigPair gaussian_mul(const BigPair& a, const BigPair& b);

}  // namespace veltrane
