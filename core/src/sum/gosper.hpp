#pragma once
// Gosper's algorithm: given the term ratio r(k) = t(k+1)/t(k) of a
// hypergeometric term, the rational certificate R(k) with
// z(k) = R(k)·t(k) satisfying z(k+1) − z(k) = t(k), when one exists within
// the degree bound.
//
// The ratio is brought to Gosper's normal form r = A/B · C(k+1)/C(k) with
// gcd(A(k), B(k+h)) = 1 for the shifts h the search bound covers; then
// Gosper's equation A(k)·x(k+1) − B(k−1)·x(k) = C(k) is solved for a
// polynomial x of the smallest degree admitting one, by Gauss–Jordan
// elimination over ℚ with the free unknowns set to zero, and
// R = B(k−1)·x(k)/C(k). All arithmetic is exact; the budget is polled
// between shifts and between pivots.

#include <cstdint>
#include <optional>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "matrix/rat_uni_poly.hpp"
#include "sum/hypergeometric_term.hpp"

namespace veltrane {

struct GosperNormalForm {
  RatUniPoly a;
  RatUniPoly b;
  RatUniPoly c;
  // Non-zero when A and B still share a factor at a shift so far that C
  // would grow past kGosperFarDegree: the degree C would have needed. The
  // form is then incomplete, and finding no certificate proves nothing.
  std::int64_t unreduced_degree = 0;
};

// The largest degree C may reach through shifts past the search bound: a
// Gosper system of that size is past the size ceiling anyway.
inline constexpr std::int64_t kGosperFarDegree = 1024;

// p(a·k + b); zero for a zero p.
RatUniPoly ratunipoly_compose_linear(const RatUniPoly& p, const BigRat& a, const BigRat& b);
// The coefficient of k^i; zero for i < 0 or past the end.
BigRat ratunipoly_coeff(const RatUniPoly& p, std::int64_t i);
// The monic gcd of A(k) and B(k+h).
RatUniPoly gosper_shift_gcd(const RatUniPoly& a, const RatUniPoly& b, std::uint64_t h);
// (A, B, C) of numerator a over denominator b; (0, 1, 1) for a zero a.
// Panics "gosper_normal_form: denominator is zero" for a zero b.
Result<GosperNormalForm, BudgetExceeded> gosper_normal_form(const RatUniPoly& a, const RatUniPoly& b);
// The certificate in normal form, or none when Gosper's equation has no
// polynomial solution (its degree would be one of the candidates, at most
// D). When the system at degree D would pass 2^18 entries (D about 360 when
// C has degree D) it is not set up: the answer is none as well, and
// *too_large (when given) is set to D, so a caller can tell "no
// certificate exists" from "none was looked for".
Result<std::optional<RatUniFrac>, BudgetExceeded> gosper(const RatUniFrac& ratio,
                                                         std::optional<std::int64_t>* too_large = nullptr);

}  // namespace veltrane
