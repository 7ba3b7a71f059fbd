#pragma once
// The right-hand sides of an ODE compiled once per integration into a flat
// list of f64 instructions over a register file (rhs_program.cpp).
//
// Registers 0 .. inputs-1 hold the inputs (for a system: t, then the
// states), the constants follow, and every other distinct node that is
// evaluated gets one register, written by one instruction. Equal
// subexpressions are one node, so a shared subexpression is computed once
// per evaluation. What cannot be evaluated (a symbol without an input, a
// function outside the table, a Piecewise, predicate, quantifier, BigO or
// RootSum) is known when compiling: the root it reaches is marked, and its
// evaluation fails.

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/siphash.hpp"
#include "kernel/pool.hpp"
#include "ode/ode.hpp"

namespace veltrane {

class RhsProgram {
 public:
  // The input register of each Symbol node that has one.
  using InputMap = absl::flat_hash_map<ExprId, std::uint32_t, KeyedIntHash>;

  static RhsProgram compile(const ExprPool& pool, std::span<const ExprId> roots, std::uint32_t inputs,
                            const InputMap& input_of);
  // For an ODE: input 0 is time_var, input 1 + i is state_vars[i] (the last
  // equal state wins, and a state wins over the time variable).
  static RhsProgram for_ode(const ODE& ode, const ExprPool& pool);

  // Runs the instructions with regs[0 .. inputs) already set by the caller.
  void run(double* regs) const;
  // A register file with the constants in place (inputs zero).
  std::vector<double> registers() const { return initial_; }
  // The register of root i, or none when the root cannot be evaluated.
  std::optional<std::uint32_t> root_register(std::size_t i) const;
  // The number of instructions, the work of one evaluation.
  std::size_t size() const { return code_.size(); }
  // The first root that cannot be evaluated, or roots.size().
  std::size_t first_unknown() const { return first_unknown_; }

  // The vector field of an ODE program at (t, y) into out (one value per
  // right-hand side), checked in order: UnknownSymbol naming the first
  // right-hand side that cannot be evaluated, NonFinite for a non-finite
  // value. `regs` is a register file of this program.
  std::optional<OdeError> eval_field(const ODE& ode, const ExprPool& pool, double t, const double* y, double* out,
                                     std::vector<double>& regs) const;

  enum class Op : std::uint8_t {
    AddFirst,  // (0 + a) + b: a sum starts from 0.0, which turns -0 into +0
    Add,
    Mul,
    Pow,
    Atan2,
    Log,
    Sin,
    Cos,
    Tan,
    Exp,
    Sqrt,
    Sinh,
    Cosh,
    Tanh,
    Asin,
    Acos,
    Atan,
    Abs,
    Sign,
  };
  struct Instr {
    Op op;
    std::uint32_t dst;
    std::uint32_t a;
    std::uint32_t b;
  };

 private:
  struct Builder;

  std::string unknown_text(const ExprPool& pool, ExprId rhs) const;

  std::uint32_t inputs_ = 0;
  std::vector<Instr> code_;
  std::vector<double> initial_;
  std::vector<std::int64_t> roots_;  // register, or -1
  std::size_t first_unknown_ = 0;
  ExprId unknown_culprit_ = 0;  // what makes the first unknown root unknown
};

}  // namespace veltrane
