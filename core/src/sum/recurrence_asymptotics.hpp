#pragma once
// Asymptotics of a P-recursive sequence, Σ_{i=0..J} p_i(n)·u(n+i) = 0, read
// off its recurrence by Poincaré–Perron: u(n) ~ C·ρⁿ·n^α.
//
// The derived half (analyse_recurrence) is exact where it can be: the
// coefficient polynomials, the characteristic polynomial χ (the top-degree
// coefficients of the p_i) and χ₁ (the next ones), the integer zeros of the
// leading coefficient p_J, the squarefree decomposition of χ (so every
// multiplicity is exact) and ρ and α = −χ₁(ρ)/(ρ·χ'(ρ)) when ρ is rational.
// Only the location of the roots is numeric. A degenerate recurrence is a
// verdict, not an error.
//
// The fitted half (asymptotics_from_recurrence) runs the recurrence forward
// from exact initial terms to n = base + 1024, detects a sequence that is
// eventually zero, and extrapolates C from u(N)/(ρ^N·N^α) at three indices,
// again from a smaller triple to judge convergence, before the numeric
// o()-gate. C is fitted, never derived; every statement resting on floating
// point is an assumed hypothesis of the report.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "calculus/asymptotic_common.hpp"
#include "calculus/calculus_errors.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

// One distinct root of χ; the multiplicity is exact.
struct CharacteristicRoot {
  double re = 0;
  double im = 0;
  double modulus = 0;
  std::uint64_t multiplicity = 0;
};

struct RecurrenceVerdict {
  enum class Kind : std::uint8_t {
    SingleDominantRoot = 0,
    EqualModulusRoots = 1,
    RepeatedDominantRoot = 2,
    DegenerateLeadingCoefficient = 3,
    EventuallyZero = 4,
  };
  Kind kind = Kind::SingleDominantRoot;
  double modulus = 0;              // EqualModulusRoots
  std::uint64_t count = 0;         // EqualModulusRoots
  std::uint64_t multiplicity = 0;  // RepeatedDominantRoot
  std::uint64_t chi_degree = 0;    // DegenerateLeadingCoefficient
  std::uint64_t order = 0;         // DegenerateLeadingCoefficient
  std::int64_t from = 0;           // EventuallyZero
};

// "single_dominant_root", "equal_modulus_roots", ...
std::string_view recurrence_verdict_name(const RecurrenceVerdict& v);
// The one-sentence reason of the verdict.
std::string poincare_perron_reason(const RecurrenceVerdict& v);

struct RecurrenceAnalysis {
  std::vector<std::vector<BigRat>> polys;  // p_0 … p_J
  std::uint64_t order = 0;
  std::uint64_t coefficient_degree = 0;
  std::vector<BigRat> chi;
  std::vector<BigRat> chi1;  // empty when the coefficient degree is 0
  std::vector<CharacteristicRoot> roots;
  std::vector<std::int64_t> singular_indices;
  bool singular_indices_complete = true;
  RecurrenceVerdict verdict;
  std::optional<double> growth_rate;
  std::optional<double> polynomial_exponent;
  std::optional<BigRat> growth_rate_exact;
  std::optional<BigRat> polynomial_exponent_exact;
  std::vector<std::string> log;
};

Result<RecurrenceAnalysis, AsymptoticError> analyse_recurrence(const std::vector<ExprId>& coeffs, ExprId n,
                                                               std::int64_t start, const ExprPool& pool);

// Every distinct root of χ, modulus descending; none when the root finder
// fails on a squarefree factor.
std::optional<std::vector<CharacteristicRoot>> characteristic_roots(const std::vector<BigRat>& chi);
// The rational root of χ nearest to rho within 1e-6·max(|rho|, 1).
std::optional<BigRat> exact_rational_root(const std::vector<BigRat>& chi, double rho);
// α, exactly when ρ is known exactly and ρ·χ'(ρ) ≠ 0.
std::optional<std::pair<double, std::optional<BigRat>>> polynomial_exponent_from_root(
    const std::vector<BigRat>& chi, const std::vector<BigRat>& chi1, const std::optional<BigRat>& rho_exact,
    double rho);

// Dense polynomial operations over ℚ, each result trimmed.
std::vector<BigRat> rational_coeffs_monic(const std::vector<BigRat>& a);
std::vector<BigRat> rational_coeffs_derivative(const std::vector<BigRat>& a);
std::optional<std::pair<std::vector<BigRat>, std::vector<BigRat>>> rational_coeffs_divrem(const std::vector<BigRat>& a,
                                                                                          const std::vector<BigRat>& b);
std::vector<BigRat> rational_coeffs_gcd(const std::vector<BigRat>& a, const std::vector<BigRat>& b);
std::vector<BigRat> rational_coeffs_sub(const std::vector<BigRat>& a, const std::vector<BigRat>& b);
// The positive divisors of a > 0, ascending.
std::vector<std::uint64_t> positive_divisors_u64(std::uint64_t a);

// A successful extrapolation of the connection constant.
struct ConnectionFit {
  double constant = 0;
  std::uint64_t fitted_at = 0;
  double refit_constant = 0;
  std::uint64_t refit_at = 0;
  double relative_drift = 0;
  bool converged = false;
};

struct RecurrenceAsymptotics {
  RecurrenceAnalysis analysis;  // with the verdict as finally decided
  std::vector<std::pair<std::string, AsymptoticReport::Status>> hypotheses;
  std::vector<std::array<double, 4>> checks;
  std::optional<ExprId> leading_term;
  std::optional<ConnectionFit> fit;
  ExprId variable = 0;
  std::optional<bool> follows_dominant_root;

  AsymptoticReport report() const;
  // The largest relative error of the check rows (NaN ignored); none without rows.
  std::optional<double> max_relative_error() const;
};

// The error of the derived half, or the budget stop of the forward run.
using RecurrenceAsymptoticsError = std::variant<AsymptoticError, BudgetExceeded>;

Result<RecurrenceAsymptotics, RecurrenceAsymptoticsError> asymptotics_from_recurrence(
    const std::vector<ExprId>& coeffs, ExprId n, const std::vector<BigRat>& terms, std::int64_t start, ExprPool& pool);

// The exact terms u(start), u(start + 1), … up to u(limit) at most: the given
// terms unchanged, then the recurrence run forward; it stops where p_J
// vanishes or a term passes 2^22 bits. None with fewer than J given terms.
// The budget is polled per step.
Result<std::optional<std::vector<BigRat>>, BudgetExceeded> run_recurrence_forward(
    const std::vector<std::vector<BigRat>>& polys, const std::vector<BigRat>& terms, std::int64_t start,
    std::int64_t limit);
// The index from which the computed terms are all zero, when their last
// J + 1 are.
std::optional<std::int64_t> eventually_zero_index(const std::vector<BigRat>& computed, std::int64_t start,
                                                  std::uint64_t order);
// C of v(N) = C + a/N + b/N² through three (N, v) pairs.
std::optional<double> extrapolate_three_point(const std::array<std::pair<double, double>, 3>& points);

}  // namespace veltrane
