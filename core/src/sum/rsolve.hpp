#pragma once
// Closed forms of linear recurrences with constant rational coefficients.
//
// rsolve reads a sequence equation (an expression equal to zero in which the
// sequence occurs as f(n + s) with integer shifts s), normalises it to
// Σ_j m_j·f(n − j) = rhs(n) with m_0 = 1 and rhs a polynomial over ℚ, adds
// a polynomial particular solution (orders 1 and 2) to the homogeneous
// general solution in the constants C0, C1, … and, given initial values,
// solves for the constants (orders 1 and 2). The characteristic roots are
// taken exactly: order 1 directly, order 2 by the quadratic formula (a real
// square root allowed), order 3 and above from the rational roots of the
// characteristic polynomial with its leftover of degree at most two.
//
// solve_linear_recurrence_homogeneous solves Σ_i c_i·a(n + i) = 0 of order
// 1 or 2 from a coefficient list and the values a(0), …, a(order − 1).
//
// Both poll the budget in their loops; a stop comes back in the error's
// `budget` field.

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "kernel/pool.hpp"
#include "matrix/rat_uni_poly.hpp"
#include "sum/sum_errors.hpp"

namespace veltrane {

// The widest spread of shifts (the order) the solver accepts.
inline constexpr std::int64_t kRsolveMaxOrder = 4096;
// The highest degree of a right-hand side the solver accepts.
inline constexpr std::uint32_t kRsolveMaxRhsDegree = 256;

// Σ_{j=0..k} coeffs[j]·f(n − j) = rhs(n), coeffs[0] = 1; the equation's
// indices were moved down by top_shift so that its highest term is f(n).
struct NormalizedRecurrence {
  std::vector<BigRat> coeffs;
  RatUniPoly rhs;
  std::int64_t top_shift = 0;

  std::size_t order() const { return coeffs.size() - 1; }
};

// The homogeneous general solution and its constants, in order.
struct HomogeneousSolution {
  ExprId expr = 0;
  std::vector<ExprId> constants;
};

// index → value of the sequence there.
using RsolveInitials = std::map<std::int64_t, ExprId>;

// The summands of nested Add nodes in argument order (any other node is its
// own single summand); flat_factors does the same for Mul nodes.
std::vector<ExprId> flat_summands(const ExprPool& pool, ExprId e);
std::vector<ExprId> flat_factors(const ExprPool& pool, ExprId e);
// (a, b) with e = a·var + b, read after simplification; none for any other
// shape.
std::optional<std::pair<BigRat, BigRat>> affine_in(ExprPool& pool, ExprId e, ExprId var);
// Whether a Func named `name` occurs in e below Add, Mul, Func and Pow nodes.
bool references_function(const ExprPool& pool, ExprId e, std::string_view name);

Result<NormalizedRecurrence, RsolveError> normalize_recurrence(ExprPool& pool, ExprId equation, ExprId n,
                                                               std::string_view seq_name);

// Coefficient i is slice[len − 1 − i], trimmed.
RatUniPoly reversed_poly(const std::vector<BigRat>& slice);
// p(x) by Horner's rule; 0 for the zero polynomial.
BigRat ratunipoly_eval(const RatUniPoly& p, const BigRat& x);
// The Symbols "C{i}" (Real, commutative) for i in [from, to).
std::vector<ExprId> constant_symbols(ExprPool& pool, std::size_t from, std::size_t to);
// Mul([a, Pow(b, −1)]), not simplified.
ExprId expr_div(ExprPool& pool, ExprId a, ExprId b);
// √d for a positive rational d = num/den: sqrt(num·den)/den, not simplified.
ExprId rational_sqrt_expr(ExprPool& pool, const BigRat& d);

// The basis (r1^n, r2^n) or (r^n, n·r^n) of m0·x² + m1·x + m2 (m0 ≠ 0).
Result<std::pair<ExprId, ExprId>, RsolveError> rsolve_order2_characteristic(ExprPool& pool, const BigRat& m0,
                                                                            const BigRat& m1, const BigRat& m2,
                                                                            ExprId n);
// The roots of a characteristic polynomial of degree ≥ 3 with their exact
// multiplicities: its non-zero rational roots in ascending order (at most
// 64; those with a numerator other than ±1 only when χ(0) ≠ 0), then the
// roots of the leftover of degree at most two. Unsupported otherwise.
Result<std::vector<std::pair<BigRat, std::uint64_t>>, RsolveError> characteristic_rational_roots(const RatUniPoly& chi);
Result<HomogeneousSolution, RsolveError> homogeneous_solution(ExprPool& pool, const NormalizedRecurrence& recurrence,
                                                              ExprId n);

// (x − s)^k expanded.
RatUniPoly shifted_power_poly(std::uint32_t k, const BigRat& s);
// The solution of the square system, or none when it is singular.
std::optional<std::vector<BigRat>> gauss_jordan_solve(std::vector<std::vector<BigRat>> rows, std::vector<BigRat> rhs);
// simplify(subs(e, {var → k})).
ExprId subs_integer(ExprPool& pool, ExprId e, ExprId var, std::int64_t k);

// A polynomial solution of the full recurrence (Integer 0 for rhs = 0).
Result<ExprId, RsolveError> particular_solution(ExprPool& pool, const NormalizedRecurrence& recurrence, ExprId n);
Result<ExprId, RsolveError> fit_initial_values(ExprPool& pool, const NormalizedRecurrence& recurrence, ExprId n,
                                               ExprId general, const std::vector<ExprId>& constants, ExprId particular,
                                               const RsolveInitials& initials);
Result<ExprId, RsolveError> rsolve(ExprPool& pool, ExprId equation, ExprId n, std::string_view seq_name,
                                   const RsolveInitials* initials);

Result<ExprId, LinearRecurrenceError> solve_linear_recurrence_homogeneous(ExprPool& pool, ExprId n,
                                                                          const std::vector<BigRat>& coeffs,
                                                                          const std::vector<ExprId>& initials);

}  // namespace veltrane
