// The Taylor rules of |x| and of integer powers.
//
// |x| is smooth only where x keeps one sign, so the rule reads the sign off
// the model's enclosure (widened by its rounding error) and returns the model
// or its negation; a box whose enclosure may reach both sides is refused.
// That includes a box like [0, 1], whose enclosure reaches a little below 0
// once the box ball and the widening are accounted for.
//
// Integer powers go through square and multiply; negative ones through the
// reciprocal rule.

#include <string>

#include "validated/taylor_rules.hpp"

namespace veltrane {

namespace {

constexpr std::uint64_t kMaxTaylorExponent = 4294967295ULL;  // 2^32 − 1

}  // namespace

TaylorResult taylor_abs(const TaylorModel& x) {
  ArbBall e = ArbBall::add(TaylorModel::poly_bound(x), x.remainder).add_rounding_error();
  BigFloat lo = e.lo(), hi = e.hi();
  if (!lo.is_nan() && mpfr_sgn(lo.inner()) >= 0) return x;
  if (!hi.is_nan() && mpfr_sgn(hi.inner()) <= 0) return TaylorModel::neg(x);
  return err(ValidatedError::domain_violation("abs over a box whose enclosure straddles zero is not smooth"));
}

TaylorResult taylor_powi(const TaylorModel& x, std::int64_t k) {
  // |k| as an unsigned magnitude, so that k = −2^63 does not overflow.
  const std::uint64_t magnitude =
      k >= 0 ? static_cast<std::uint64_t>(k) : static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(k);
  if (magnitude > kMaxTaylorExponent) {
    return err(ValidatedError::no_rule("integer exponent " + std::to_string(k) + " is too large for a Taylor model"));
  }
  TaylorModel power = TaylorModel::powu(x, static_cast<std::uint32_t>(magnitude));
  if (k >= 0) return power;
  return taylor_reciprocal(power);
}

}  // namespace veltrane
