#pragma once
// Exact numbers folded before they are rounded. A sum, product or integer
// power of Integer and Rational nodes (ExprPool::is_exact_number) has an
// exact rational value; the f64 evaluators take that value rounded once,
// and in a sum or product with other operands they combine its exact
// operands exactly first. Rounding the parts one by one instead gives
// 10^400 · 10^-399 = ∞ · 0 = NaN and 10^17 + 1 − 10^17 = 0.
//
// The rounded exact part takes the place of the first exact operand; the
// other operands keep their order. A single exact leaf among other operands
// is its own correctly rounded value, so nothing changes there.

#include <span>

#include <cstddef>
#include <memory>
#include <optional>

#include "kernel/numbers.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// Numerators and denominators are kept below this many bits; a value that
// would pass it is not folded (the operands are then rounded one by one).
inline constexpr std::size_t kExactFoldBits = 1u << 16;

// The value of an exact number, or nothing when 0 is raised to a negative
// power or a value would pass kExactFoldBits bits.
std::optional<BigRat> exact_number_value(ExprId id, const ExprPool& pool);

// While one lives on a thread, exact_number_value on that thread keeps the
// values it finds for the nodes of `pool`, so a search that values many
// nodes of one DAG (each calling exact_number_value on its own) values each
// node once instead of once for every node above it. The pool must not be
// changed while the scope lives. A scope within one of the same pool shares
// its values; otherwise the innermost scope serves.
class ExactValueScope {
 public:
  explicit ExactValueScope(const ExprPool& pool);
  ~ExactValueScope();
  ExactValueScope(const ExactValueScope&) = delete;
  ExactValueScope& operator=(const ExactValueScope&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;  // none when an outer scope of the pool serves
  State* outer_;
};

// The exact operands of a sum (is_add) or product, combined exactly and
// rounded once, when there are at least two of them; nothing otherwise, or
// when their combination is not folded.
struct ExactPart {
  double value = 0.0;
  std::size_t first = 0;  // the index of the first exact operand
};
std::optional<ExactPart> exact_part(std::span<const ExprId> args, bool is_add, const ExprPool& pool);

// True when expr is an exact number that is not a single Integer or
// Rational (its value is folded from parts).
bool is_compound_exact_number(ExprId expr, const ExprPool& pool);

}  // namespace veltrane
