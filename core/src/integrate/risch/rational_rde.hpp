#pragma once
// The Risch differential equation y′ + f·y = g over ℚ(x), y sought in ℚ(x).
//
// Answers: a solution (numerator, denominator monic and coprime), nothing
// (a proof that ℚ(x) holds no solution: the denominator and degree bounds
// are complete), or an AlgRdeError when the solver gave up (a cap, a zero
// denominator, a budget stop). Every returned solution has passed an exact
// substitution check. The loops that grow with the input (the residue
// search, the elimination) poll the budget and cancellation.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "integrate/risch/number_field.hpp"
#include "integrate/risch/rde_error.hpp"
#include "poly/qpoly.hpp"

namespace veltrane {

// The most unknowns of an ansatz (degree bound 511) and residues searched.
inline constexpr std::int64_t kRdeMaxDegreeBound = 511;
inline constexpr std::int64_t kRdeResidueSearchCap = 1024;
// The most matrix cells (rows × unknowns) of an ansatz: g of huge degree
// over a denominator of nearly the same degree keeps the degree bound small
// but not the number of equations, which would otherwise take gigabytes.
inline constexpr std::int64_t kRdeMaxCells = std::int64_t{1} << 22;

using RdeRational = std::optional<std::pair<QPoly, QPoly>>;
using RdeRationalResult = Result<RdeRational, AlgRdeError>;

// f = f_num/f_den, g = g_num/g_den.
RdeRationalResult solve_rde_rational(std::span<const BigRat> f_num, std::span<const BigRat> f_den,
                                     std::span<const BigRat> g_num, std::span<const BigRat> g_den);
// f = p, a polynomial.
RdeRationalResult solve_rde_rational_poly(std::span<const BigRat> p, std::span<const BigRat> g_num,
                                          std::span<const BigRat> g_den);

// The weak normaliser ∏ gcd(d₁, a − n·d₁′·e₁)ⁿ over the positive integer
// residues n of a/d at its simple poles (d monic, deg d ≥ 1, coprime to a).
Result<QPoly, AlgRdeError> rde_denominator_bound(const QPoly& a, const QPoly& d);

// Gauss–Jordan elimination over ℚ: the solution with free unknowns 0, or
// nothing when the system is inconsistent; a budget stop is an error.
Result<std::optional<std::vector<BigRat>>, AlgRdeError> solve_linear_system_q(std::vector<std::vector<BigRat>> rows,
                                                                              std::vector<BigRat> rhs, std::size_t n);

BigRat qpoly_coeff(const QPoly& p, std::int64_t i);
bool qpoly_eq(const QPoly& p, const QPoly& q);

// The same equations with coefficients in a number field K, y sought in
// K(x): y′ + f·y = a/b with f ∈ K[x], and the top-coefficient equation of
// the logarithmic case y′ + c·(n+1)·(e/p) = a/b for y ∈ K(x) and a constant
// c ∈ K. Both bound the denominator of y by h = gcd(L, L′) of the monic
// common denominator L, bound the degree of its numerator, solve the linear
// system exactly and check the candidate by exact arithmetic.
//
// Outcomes: a KAbsent error is undecided (a zero divisor of a reducible
// minimal polynomial, a budget or cancellation stop inside the gcds); an
// absent value is a proof that no solution exists (an inconsistent system
// or a candidate that fails the check; also a zero denominator b).
using KRational = std::pair<KPoly, KPoly>;  // numerator, monic coprime denominator
KResult<std::optional<KRational>> solve_rde_over_k(const NumberField& field, const KPoly& f, const KPoly& a,
                                                   const KPoly& b);

struct LogRdeOutcome {
  enum class Kind : std::uint8_t { Constant = 0, NotApplicable = 1, NoSolution = 2 };
  Kind kind;
  QPoly c;  // Constant only; zero is empty
};
KResult<LogRdeOutcome> solve_log_rde_over_k(const NumberField& field, const KPoly& a, const KPoly& b, const KPoly& e,
                                            const KPoly& p, std::int64_t n);

// Gauss–Jordan elimination over K, pivots by position: the solution with
// the free unknowns 0 (ncols entries), or an absent value when a zero row
// has a nonzero right-hand side. A pivot without inverse is ZeroDivisor; the
// elimination polls the budget per column.
KResult<std::optional<std::vector<QPoly>>> kpoly_linear_solve(const NumberField& field,
                                                              std::vector<std::vector<QPoly>> rows,
                                                              std::vector<QPoly> rhs, std::size_t ncols);

}  // namespace veltrane
