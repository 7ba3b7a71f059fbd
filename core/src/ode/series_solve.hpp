#pragma once
// Exact power-series solutions of p(x)·y'' + q(x)·y' + r(x)·y = 0 about x0.
//
// x0 is classified by the Taylor coefficients of p, q and r about it: an
// ordinary point gets two power series, a regular singular point the
// Frobenius solutions (a second series, a logarithmic solution for a double
// exponent, or for an integer gap a series with a logarithm term when one is
// needed). Every candidate passes an exact residual check before it is
// returned. All coefficients are exact rationals; the coefficient loops poll
// the budget, and a budget stop ends the call with the budget's failure.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "kernel/numbers.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// y = u^exponent·Σ coeffs[n]·u^n + log_coeff·ln(u)·u^log_exponent·Σ log_coeffs[n]·u^n
// with u = x − x0; the log part exists when log_coeff and log_coeffs both do.
struct SeriesSolution {
  BigRat exponent;
  std::vector<BigRat> coeffs;
  std::optional<BigRat> log_coeff;
  BigRat log_exponent;
  std::optional<std::vector<BigRat>> log_coeffs;

  bool has_log() const { return log_coeff.has_value() && log_coeffs.has_value(); }
};

struct SeriesSolveResult {
  std::vector<SeriesSolution> solutions;  // the first solution first
  std::uint64_t order = 0;                // J = max(order, 2), the length of every coefficient list
  ExprId x0 = 0;
  bool regular_singular = false;
};

// The failure of series_solve; no diagnostic code (the binding raises
// ValueError with the display text).
struct SeriesSolveError {
  enum class Kind : std::uint8_t {
    NotAnalytic = 0,
    IrregularSingularPoint = 1,
    IrrationalIndicialRoots = 2,
    LeadingCoefficientZero = 3,
    ResidualCheckFailed = 4,
    SecondSolutionDeclined = 5,
  };
  Kind kind = Kind::NotAnalytic;
  std::string text;

  bool operator==(const SeriesSolveError&) const = default;
  // "series_solve: not analytic at x₀: {}", ... (one text per kind).
  std::string display() const;
};

using SeriesSolveFailure = std::variant<SeriesSolveError, BudgetExceeded>;

// The name of the series variable: "·t_series·".
inline constexpr const char* kSeriesVariableName = "\u00B7t_series\u00B7";

Result<SeriesSolveResult, SeriesSolveFailure> series_solve(ExprId x, ExprId p, ExprId q, ExprId r, ExprId x0,
                                                           std::uint64_t order, ExprPool& pool);

// The solution truncated at `order` as an unsimplified expression in
// u = x − x0 (x itself when x0 is the Integer 0): u^r·(Σ c_k·u^k + O(u^order)),
// plus C·u^r′·(Σ a′_k·u^k)·ln(u) for a log part.
ExprId series_solution_expr(const SeriesSolution& solution, ExprId x, ExprId x0, std::uint64_t order, ExprPool& pool);

}  // namespace veltrane
