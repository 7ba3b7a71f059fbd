#pragma once
// The exact rational simplex behind the positivity searches: the diagonally
// dominant Gram search, the Handelman search and the convex-hull test all
// ask it for a vertex of {x ≥ 0 : rows} minimising c·x, over ℚ, without any
// tolerance. Its pivot rules (Bland's rule for the entering column, the
// smallest ratio with ties to the smallest basic column for the leaving row,
// two phases with artificial columns) fix which vertex is reached, so the
// same program always yields the same point, and so the same certificate.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kernel/numbers.hpp"

namespace veltrane {

enum class LpRelation : std::uint8_t { Equal = 0, AtLeast = 1, AtMost = 2 };

struct LpConstraint {
  // a_0 … a_{n−1}; missing trailing entries are 0, entries past n are ignored.
  std::vector<BigRat> coefficients;
  LpRelation relation = LpRelation::Equal;
  BigRat rhs;
};

struct LinearProgram {
  std::vector<LpConstraint> constraints;  // in the order they were pushed
  std::vector<BigRat> objective;          // c: the solver minimises c·x
  std::size_t num_vars = 0;               // every variable is ≥ 0

  // n variables, no constraints, a zero objective.
  static LinearProgram with_vars(std::size_t n);
};

struct LpOutcome {
  enum class Kind : std::uint8_t { Optimal = 0, Infeasible = 1, Unbounded = 2, IterationLimit = 3 };
  Kind kind = Kind::Infeasible;
  std::vector<BigRat> point;  // Optimal: exactly num_vars values
};

// A program of Equal rows given column by column, by its non-zero integer
// coefficients (each column's rows ascending, each row once): solved as the
// LinearProgram with these rows, through the same pivots to the same
// outcome, without forming its dense rows.
struct SparseEqualityProgram {
  std::size_t num_vars = 0;
  std::vector<BigRat> rhs;                                                 // one per row
  std::vector<std::vector<std::pair<std::size_t, std::int64_t>>> columns;  // (row, coefficient) per variable
  std::vector<BigRat> objective;
};

// Solves the program. A phase that reaches its pivot cap
// 50·M·(N + 1) + 200000 (M rows, N columns of that phase) ends with
// IterationLimit; so does a budget stop, checked once per pivot and recorded
// in the positivity budget slot (sos_budget.hpp).
LpOutcome exact_simplex(const LinearProgram& program);
LpOutcome exact_simplex(const SparseEqualityProgram& program);

// While one lives, the solver on this thread keeps to its scalar loops even
// on a processor with AVX2, as on one without it: a test compares the two
// paths, which reach the same vertex through the same pivots.
class ExactSimplexScalarOnly {
 public:
  ExactSimplexScalarOnly();
  ~ExactSimplexScalarOnly();
  ExactSimplexScalarOnly(const ExactSimplexScalarOnly&) = delete;
  ExactSimplexScalarOnly& operator=(const ExactSimplexScalarOnly&) = delete;

 private:
  bool previous_;
};

}  // namespace veltrane
