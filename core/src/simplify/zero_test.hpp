#pragma once
// Deciding whether an expression is zero: zero, non-zero or undecided.
//
// Zero is reported only when an exact rule or a simplifier produces the
// number zero, non-zero only when an exact rule applies or a certified ball
// enclosure at three probe points excludes 0. Undecided is an answer, not an
// error; the callers that refuse on it leave a per-thread report naming the
// expression, which the error mapping of the binding layer takes.

#include <cstdint>

#include "kernel/pool.hpp"

namespace veltrane {

enum class ZeroAnswer : std::uint8_t { Zero = 0, NonZero = 1, Undecided = 2 };

// zero_test of the simplified expression at depth 0.
ZeroAnswer is_zero_simplified(ExprPool& pool, ExprId e);
// Literal numbers, structural rules (below depth 8), numeric probing, then
// simplification retries that can only prove zero.
ZeroAnswer zero_test(ExprPool& pool, ExprId e, std::uint32_t depth);

// The callers' ZeroTestError and zero_test_report, which a refusal built on
// an undecided answer puts into its error, belong to the matrix module
// (matrix/matrix_errors.hpp).

}  // namespace veltrane
