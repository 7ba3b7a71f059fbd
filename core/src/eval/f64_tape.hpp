#pragma once
// eval_f64_at compiled once for many points: the expression's distinct nodes
// in evaluation order, numbers converted and functions looked up in the
// registry ahead of time, so each point costs one pass over a flat array.
//
// The value at every point is the one eval_f64_at gives, bit for bit: the
// same conversions of numbers, sums and products accumulated from 0.0 and
// 1.0 left to right, std::pow for powers and the registry's f64 value for
// functions. A node with no value (an unbound symbol, an unregistered
// function, Piecewise and the like) makes every point valueless, as there.
// An expression holding a RootSum is not compiled: its points go to
// eval_f64_at itself.
//
// A tape may also stand for eval_f64 with fixed bindings and var bound to x
// (the constructor with bindings): bound symbols then keep their values,
// numbers are rounded to nearest and functions valued by the probed
// registry, as eval_f64 does, and an expression holding a Piecewise, a
// Predicate or a RootSum sends its points to eval_f64 itself.
//
// The tape borrows the pool and keeps scratch space for one evaluation, so
// one tape is used by one thread at a time.

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "base/siphash.hpp"
#include "base/small_int_map.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

class Primitive;

class F64Tape {
 public:
  // The tape of expr with var (whatever its kind) as the variable.
  F64Tape(ExprId expr, ExprId var, const ExprPool& pool);

  // The tape of eval_f64(expr, bindings with var bound to x, pool).
  F64Tape(ExprId expr, ExprId var, const F64Bindings& bindings, const ExprPool& pool);

  // eval_f64_at(expr, var, x, pool), or the eval_f64 value of the
  // constructor with bindings.
  std::optional<double> operator()(double x) const;
  // The value at x, and whether it is finite with every node on the way
  // finite too (so that eval_expr, which refuses a value that passed
  // through an overflow or a pole, takes it as it is); false also for an
  // expression whose points go to the walk.
  std::optional<double> finite_throughout(double x, bool& clean) const;

 private:
  void compile();  // builds the tape of expr_
  enum class Op : std::uint8_t { Add, Mul, Pow, Func };
  struct Step {
    Op op;
    std::uint32_t out;    // slot written
    std::uint32_t first;  // Add, Mul, Func: first operand in args_; Pow: the base's slot
    std::uint32_t count;  // Add, Mul, Func: operand count; Pow: the exponent's slot
    const Primitive* fn;  // Func only
  };

  using SlotMemo = SmallIntMap<ExprId, std::uint32_t>;
  std::uint32_t tape_slot(ExprId e, SlotMemo& memo);
  std::uint32_t tape_constant(double v);

  ExprId expr_;
  ExprId var_;
  const ExprPool* pool_;
  std::optional<F64Bindings> bound_;  // eval_f64's bindings, for the constructor with bindings
  bool substitute_var_ = true;        // var's nodes read the point
  bool walk_ = false;                 // every point goes to eval_f64_at (or eval_f64)
  bool never_ = false;                // some node has no value at any point
  std::uint32_t var_slot_ = 0;
  std::uint32_t result_ = 0;
  std::vector<Step> steps_;
  std::vector<std::uint32_t> args_;
  mutable std::vector<double> slots_;  // constants stay, the rest is rewritten per point
};

}  // namespace veltrane
