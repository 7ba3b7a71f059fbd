#pragma once
// Residues of rational functions over ℚ at finite points of ℚ(i): the
// coefficient of (x - a)^(-1) in the Laurent expansion at a, exactly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "kernel/pool.hpp"
#include "poly/gauss.hpp"

namespace veltrane {

// The highest pole order the engine expands at.
inline constexpr std::uint32_t kResidueMaxPoleOrder = 32;

// E-RESIDUE-001 ... E-RESIDUE-004 (E-RESIDUE-005, a point that is not an
// exact constant of ℚ(i), is the binding's own); a budget stop or a
// cancellation carries the budget's own text, code and remediation.
struct ResidueError {
  enum class Kind : std::uint8_t {
    NotRational = 0,
    ZeroDenominator = 1,
    PoleOrderTooHigh = 2,
    ExtractionDivisionByZero = 3,
    Budget = 4
  };
  static constexpr std::size_t kKinds = 5;
  Kind kind = Kind::NotRational;
  std::uint64_t order = 0;  // PoleOrderTooHigh
  BudgetExceeded budget{};  // Budget

  bool operator==(const ResidueError&) const = default;
  std::string display() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
};

// The residue of expr (a rational function of var over ℚ) at a, as
// re + im·I in the pool. Common factors are cancelled first, so a removable
// singularity has residue 0. A pole of order above kResidueMaxPoleOrder
// that the product and power structure of expr shows is refused before
// anything is multiplied out; the conversion and the search for the pole
// order stop on the budget and the cancellation flag.
Result<ExprId, ResidueError> residue(ExprId expr, ExprId var, GaussRational point, ExprPool& pool);

// The multiplicity of a as a root of d (0 when d(a) ≠ 0); nothing when the
// budget or the cancellation flag stopped the count.
std::optional<std::uint32_t> pole_order_at(const QPoly& d, const GaussRational& a);
// The order of expr at a read off its structure, without multiplying out:
// the orders of factors add, a power multiplies its base's order, a sum
// whose terms' orders have a unique least one has that order, and any other
// sum is converted alone. Positive for a zero, negative for a pole; nothing
// when the structure does not decide it (a node that is not rational in
// var, a zero constant, a stop).
std::optional<std::int64_t> structural_order_at(ExprId expr, ExprId var, const GaussRational& a, const ExprPool& pool);
// The residue of n/d at a pole a of order m ≥ 1; nothing when (x - a)^m does
// not divide d or the cofactor vanishes at a.
std::optional<GaussRational> laurent_residue_coefficient(const GaussPoly& n, const GaussPoly& d, const GaussRational& a,
                                                         std::uint32_t m);
// re + im·I: the number re, then I, -I as Mul(-1, I) or Mul(im, I); Integer 0
// for zero.
ExprId gauss_rational_to_expr(const GaussRational& z, ExprPool& pool);

}  // namespace veltrane
