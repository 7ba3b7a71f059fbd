#pragma once
// What the asymptotic engines that corroborate their expansions numerically
// share: the report record, the numeric o()-gate and its table of check
// rows, a Durand–Kerner root finder, exact rational functions as dense
// coefficient lists, and the conversion of a fitted double to a rational.

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/numbers.hpp"
#include "budget/budget.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// An expansion together with its evidence.
struct AsymptoticReport {
  enum class Rigor : std::uint8_t { ProvedUnderHypotheses = 0, NumericallyConsistent = 1 };
  enum class Status : std::uint8_t { Checked = 0, Assumed = 1 };
  std::string method;
  std::vector<ExprId> terms;  // most significant first
  Rigor rigor = Rigor::ProvedUnderHypotheses;
  std::vector<std::pair<std::string, Status>> hypotheses;  // (statement, status)
  std::vector<std::array<double, 4>> verification;         // (at, reference, approximation, relative error)
  std::vector<std::string> derivation;
  ExprId variable{};
};

// --- dense rational coefficient lists, constant term first ------------------------

// Drops zero coefficients from the high end while more than one remains (the
// zero polynomial is the single coefficient 0).
std::vector<BigRat> trim_rational_coeffs(std::vector<BigRat> coeffs);
// The index of the highest non-zero coefficient; 0 for constants and zero.
std::size_t rational_coeffs_degree(const std::vector<BigRat>& coeffs);
std::vector<BigRat> rational_coeffs_add(const std::vector<BigRat>& a, const std::vector<BigRat>& b);
std::vector<BigRat> rational_coeffs_mul(const std::vector<BigRat>& a, const std::vector<BigRat>& b);
std::vector<BigRat> rational_coeffs_pow(const std::vector<BigRat>& a, std::uint32_t e);

// An exact rational function of one variable (not reduced).
struct RationalData {
  std::vector<BigRat> numerator;
  std::vector<BigRat> denominator;
};
// Built from the variable, Integer and Rational nodes, Add, Mul and Pow with
// an Integer exponent in -64 .. 64; nothing for every other shape. Each
// distinct node is converted once.
std::optional<RationalData> expr_to_rational_data(ExprId e, ExprId var, const ExprPool& pool);
// The budget's refusal of that conversion, asked first: its dense
// coefficient lists are as long as e's expansion in var (kernel
// expansion_size), which a shared power makes astronomically long.
std::optional<BudgetExceeded> rational_data_stop(ExprId e, ExprId var, const ExprPool& pool);

// --- numerics ----------------------------------------------------------------------

// The number of leading term rows that the reference values confirm: each
// term finite, the terms shrinking (and not more slowly further out), each
// partial sum's residual within 4·|term| and the relative residual falling
// from the nearest to the farthest check point.
std::size_t numeric_o_gate(const std::vector<double>& reference, const std::vector<std::vector<double>>& rows);
// The same gate on residuals computed elsewhere: residuals[i][j] bounds
// |reference − (rows 0 … i)| at check point j (for a caller whose residuals
// are more accurate than the difference of the doubles).
std::size_t numeric_o_gate_on_residuals(const std::vector<std::vector<double>>& rows,
                                        const std::vector<std::vector<double>>& residuals);
// One (at, reference, approximation, relative error) row per check point, the
// approximation summing the first `accepted` rows.
std::vector<std::array<double, 4>> expansion_term_values(const std::vector<double>& points,
                                                         const std::vector<double>& reference,
                                                         const std::vector<std::vector<double>>& rows,
                                                         std::size_t accepted);
// The roots of Σ c_i·x^i by Durand–Kerner iteration; nothing for an empty
// list, a breakdown, no convergence within 2000 sweeps or a budget stop.
std::optional<std::vector<std::complex<double>>> complex_poly_roots(const std::vector<double>& coeffs);
// round(x·scale)/scale as an exact Integer or Rational node; none for a NaN
// or an infinity, which has no exact value.
std::optional<ExprId> float_to_rational_expr(ExprPool& pool, double x, std::int64_t scale = 1000000000000);

}  // namespace veltrane
