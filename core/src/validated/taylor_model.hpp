#pragma once
// Taylor models: a polynomial with ball coefficients in normalised box
// coordinates plus a remainder ball.
//
// Box variable i is x_i = m_i + r_i·t_i with t_i ∈ [−1, 1], m_i and r_i the
// midpoint and radius the evaluation context holds for it. A model M encloses
// a function f on the box when, for every t ∈ [−1, 1]^nvars,
//   f(m + r·t) ∈ Σ_e c_e·t^e + remainder    (ball arithmetic throughout).
// Every operation here keeps that property: its result encloses the sum,
// product, power, quotient or composition of the functions its operands
// enclose. None reports an error except where a Result says so; a NaN or
// infinite ball is left in place and found by check_finite.
//
// Terms are kept in ascending lexicographic order of their exponent vectors
// (element by element, a shorter vector before a longer one it begins with);
// every walk over them goes in that order, which fixes the order in which
// ball sums are rounded. A coefficient that cancels to a zero ball stays.

#include <absl/container/btree_map.h>
#include <absl/container/inlined_vector.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ball/ball.hpp"
#include "base/result.hpp"
#include "validated/validated_error.hpp"

namespace veltrane {

// One exponent per box variable, in box order.
using Exponents = absl::InlinedVector<std::uint32_t, 6>;

// Ascending lexicographic order, a shorter vector before a longer one that
// begins with it.
struct ExponentsLess {
  bool operator()(const Exponents& a, const Exponents& b) const {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t k = 0; k < n; ++k) {
      if (a[k] != b[k]) return a[k] < b[k];
    }
    return a.size() < b.size();
  }
};

// The ordered map exponent vector → coefficient.
using TermMap = absl::btree_map<Exponents, ArbBall, ExponentsLess>;

struct TaylorModel {
  std::size_t nvars = 0;
  std::size_t order = 0;
  TermMap terms;
  ArbBall remainder;
  std::uint32_t prec = 0;

  TaylorModel(std::size_t n, std::size_t o, TermMap t, ArbBall r, std::uint32_t p)
      : nvars(n), order(o), terms(std::move(t)), remainder(std::move(r)), prec(p) {}

  // ---- construction ----------------------------------------------------------
  // No terms, remainder the zero ball at prec.
  static TaylorModel zero(std::size_t nvars, std::size_t order, std::uint32_t prec);
  // The single constant term (stored even when it is a zero ball).
  static TaylorModel constant(ArbBall c, std::size_t nvars, std::size_t order, std::uint32_t prec);
  // Box variable i: m + r·t_i (order ≥ 1), or m + [−|r|, |r|] at order 0.
  static TaylorModel variable(std::size_t i, mpfr_srcptr m, mpfr_srcptr r, std::size_t nvars, std::size_t order,
                              std::uint32_t prec);

  // ---- arithmetic ---------------------------------------------------------------
  // a + b with a's nvars, order and prec; nothing is truncated. Takes a by
  // value so that a caller accumulating a sum moves it in.
  static TaylorModel add(TaylorModel a, const TaylorModel& b);
  static TaylorModel neg(TaylorModel a);
  static TaylorModel sub(TaylorModel a, const TaylorModel& b);
  static TaylorModel add_const(TaylorModel a, const ArbBall& c);
  static void accumulate_term(TermMap& terms, Exponents e, ArbBall c);
  // a·b truncated at the smaller order; the truncated terms and the cross
  // terms with the remainders go into the remainder.
  static TaylorModel mul(const TaylorModel& a, const TaylorModel& b);
  // a^n by square and multiply; n = 0 gives the constant 1.
  static TaylorModel powu(const TaylorModel& a, std::uint32_t n);
  // Every coefficient and the remainder times b.
  static TaylorModel scale(const TaylorModel& m, const ArbBall& b);
  // p/q = p · (the reciprocal model of q); the reciprocal rule's error.
  static Result<TaylorModel, ValidatedError> div(const TaylorModel& p, const TaylorModel& q);
  // A ball enclosing the polynomial part over [−1, 1]^nvars (remainder not
  // included).
  static ArbBall poly_bound(const TaylorModel& a);

  // ---- univariate rule machinery -----------------------------------------------------
  // NotFinite carrying the label when the remainder or any coefficient is a
  // NaN or infinite ball.
  static Status<ValidatedError> check_finite(const TaylorModel& m, std::string_view label);
  // (c, X − c): c the midpoint of the constant coefficient (0 without one);
  // the rounding error of c and the old radius stay in Y's constant term.
  static std::pair<BigFloat, TaylorModel> center(const TaylorModel& x);
  // Σ_{k ≤ Y.order} a_k·Y^k + [−r, r], by Horner's scheme.
  static TaylorModel compose(const TaylorModel& y, const std::vector<ArbBall>& a, mpfr_srcptr r);
};

// ---- helpers shared by the rules ----------------------------------------------------
// The quotient u / v, or DomainViolation "division by an interval containing
// zero".
Result<ArbBall, ValidatedError> div_or_domain_error(const ArbBall& u, const ArbBall& v);
// An upper bound of mag(E)^(n+1).
BigFloat remainder_power_bound(std::size_t n, std::uint32_t prec, const ArbBall& e);
// A ball enclosing n! (exact whenever n! fits in prec bits).
ArbBall factorial_ball(std::uint32_t n, std::uint32_t prec);
// b when b is present and b < a, otherwise a.
BigFloat min_with_optional(const BigFloat& a, const std::optional<BigFloat>& b);

// Whether c is finite and far from MPFR's overflow threshold, so that no
// sum of such balls over a model's terms can overflow.
bool taylor_ball_surely_finite(const ArbBall& c);

// The symmetric ball [−|v|, |v|] at p bits (radius rounded up), widened by
// its rounding error.
ArbBall sym_ball(mpfr_srcptr v, std::uint32_t p);
// The zero ball (midpoint +0, radius 0) at p bits.
ArbBall zero_ball(std::uint32_t p);
// The exact ball {v, 0} at p bits: v taken as it is (its own precision).
ArbBall exact_ball(const BigFloat& v, std::uint32_t p);

}  // namespace veltrane
