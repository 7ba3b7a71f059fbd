#pragma once
// ∫ B(x)·sqrt(P(x)) dx by the degree of the radicand P: a constant radicand
// (g·∫B), a linear one (closed forms through u = a·x + b), a quadratic one
// (quadratic_radicand.hpp), and every other radicand to the square-root
// Risch differential equation (alg_integral_part_sqrt, sqrt_rde.hpp).
//
// Every procedure takes B (free of g), the radicand P, the generator g
// (g² = P, the integrand's own node), the variable, the pool and the
// caller's log; on success it has pushed one step of its own (before B,
// after the antiderivative) after its callees' steps. Answers are pool
// expressions, unsimplified.

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "integrate/integrate_errors.hpp"
#include "kernel/log.hpp"
#include "kernel/numbers.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

using AlgebraicResult = Result<ExprId, IntegrateError>;

AlgebraicResult algebraic_risch(ExprId B, ExprId P, ExprId g, ExprId var, ExprPool& pool, DerivationLog& log);
AlgebraicResult alg_sqrt_const(ExprId B, ExprId g, ExprId var, ExprPool& pool, DerivationLog& log);
AlgebraicResult integrate_sqrt_linear(ExprId B, ExprId P, ExprId g, ExprId var, ExprPool& pool, DerivationLog& log);

// The degree read from the shape: var 1, free of var 0, var^k for an Integer
// k in 0 .. 2³² − 1, sums the largest, products the sum (none on overflow);
// none for every other shape that depends on var.
std::optional<std::uint32_t> structural_degree(ExprId e, ExprId var, const ExprPool& pool);
// The integer polynomial's coefficients, lowest degree first, trimmed.
std::optional<std::vector<BigInt>> integer_coefficients(ExprId e, ExprId var, const ExprPool& pool);
// (a, b) as Integer nodes for P = a·x + b; none unless the degree-1 entry
// exists and is non-zero.
std::optional<std::pair<ExprId, ExprId>> linear_integer_coefficients(ExprId P, ExprId var, ExprPool& pool);
// (a, b, c) for P = a·x² + b·x + c; none unless the degree-2 entry exists and
// is non-zero.
std::optional<std::tuple<ExprId, ExprId, ExprId>> quadratic_integer_coefficients(ExprId P, ExprId var, ExprPool& pool);
// Integer 1 for n = 0, e for n = 1, else Pow(e, n) interned as it is.
ExprId power_node(ExprId e, std::int64_t n, ExprPool& pool);

// B = C·Pⁿ with exactly one factor depending on var, that factor Pow(P, n)
// with the same node P and an integer n: (C, n), C the product of the
// var-free factors (Integer 1 for none). B = Pow(P, n) itself gives (1, n)
// with `whole` set. None for every other shape.
struct RadicandPower {
  ExprId constant;
  std::int64_t n;
  bool whole;
};
std::optional<RadicandPower> radicand_power_of(ExprId B, ExprId P, ExprId var, ExprPool& pool);

}  // namespace veltrane
