// The machinery every univariate Taylor rule shares.
//
// A rule turns the model X of its argument into a model of f(X): it checks
// that X is finite, splits it into an expansion point c (an MPFR float, the
// midpoint of X's constant coefficient) and the centred model Y = X − c,
// encloses Y and X over the box, takes the coefficients a_k = f^(k)(c)/k! as
// balls, bounds the Lagrange remainder by a bound of |f^(n+1)| over the range
// of X times |x − c|^(n+1), composes Σ a_k·Y^k by Horner's scheme and checks
// the result. The rules themselves live in their own files.
//
// c is a float, not a ball: the ball pt(c) carries c's rounding at the
// model's precision, and Y's constant term keeps the old coefficient's radius
// together with that rounding, so X = c + Y exactly as sets.

#include <gmpxx.h>

#include "base/panic.hpp"
#include "validated/taylor_model.hpp"

namespace veltrane {

Status<ValidatedError> TaylorModel::check_finite(const TaylorModel& m, std::string_view label) {
  if (m.remainder.is_non_finite()) return err(ValidatedError::not_finite(std::string(label)));
  for (const auto& t : m.terms) {
    if (t.second.is_non_finite()) return err(ValidatedError::not_finite(std::string(label)));
  }
  return Unit{};
}

std::pair<BigFloat, TaylorModel> TaylorModel::center(const TaylorModel& x) {
  const Exponents zero_exps(x.nvars, 0);
  auto c0 = x.terms.find(zero_exps);
  // A copy of the midpoint at its own precision; without a constant term
  // the expansion point is 0.
  BigFloat c = c0 != x.terms.end() ? c0->second.mid : BigFloat(x.prec);
  ArbBall shift = ArbBall::neg(ArbBall::from_float_at_prec(c.inner(), x.prec));
  return {std::move(c), add_const(x, shift)};
}

TaylorModel TaylorModel::compose(const TaylorModel& y, const std::vector<ArbBall>& a, mpfr_srcptr r) {
  const std::size_t n = y.order;
  if (a.size() < n + 1) panic("TaylorModel::compose: fewer coefficients than the order needs");
  // acc ← acc·Y + a_k, each product written into the storage of the one
  // before it, B(Y) formed once.
  TaylorModel acc = constant(a[n], y.nvars, n, y.prec);
  TaylorModel next = zero(y.nvars, n, y.prec);
  TaylorBound y_bound(y);
  for (std::size_t k = n; k-- > 0;) {
    mul_into(next, acc, y, &y_bound);
    std::swap(acc, next);
    accumulate_term(acc.terms, Exponents(acc.nvars, 0), a[k]);
  }
  acc.remainder = ArbBall::add(acc.remainder, sym_ball(r, y.prec));
  return acc;
}

Result<ArbBall, ValidatedError> div_or_domain_error(const ArbBall& u, const ArbBall& v) {
  std::optional<ArbBall> q = ArbBall::div(u, v);
  if (!q) return err(ValidatedError::domain_violation("division by an interval containing zero"));
  return std::move(*q);
}

BigFloat remainder_power_bound(std::size_t n, std::uint32_t prec, const ArbBall& e) {
  // The magnitude at prec bits, rounded up so that it stays an upper bound
  // when E is more precise than the model.
  // (A named value: mpfr_set is a statement-expression macro, inside which
  // a temporary would not outlive the read.)
  const BigFloat bound = e.mag_upper();
  BigFloat mag(prec);
  mpfr_set(mag.inner_mut(), bound.inner(), MPFR_RNDU);
  ArbBall pw = ArbBall::powi(exact_ball(mag, prec), static_cast<std::int64_t>(n + 1));
  return pw.add_rounding_error().hi();
}

ArbBall factorial_ball(std::uint32_t n, std::uint32_t prec) {
  mpz_class f;
  mpz_fac_ui(f.get_mpz_t(), n);
  return ArbBall::from_rational(BigRat(f), prec);
}

BigFloat min_with_optional(const BigFloat& a, const std::optional<BigFloat>& b) {
  if (b && mpfr_less_p(b->inner(), a.inner()) != 0) return *b;
  return a;
}

}  // namespace veltrane
