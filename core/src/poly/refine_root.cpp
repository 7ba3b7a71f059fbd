// Refinement of an isolating interval to a ball: bisection by the sign of
// the polynomial at exact midpoints.
//
// Enclosure: the polynomial changes sign across [lo, hi] at every step, so
// the root stays inside; the ball's midpoint is the final midpoint
// truncated to a double and its radius is rounded up past both ends, so the
// ball contains the whole final interval. Without a sign change the ball of
// the whole given interval is returned.
//
// An interval from a caller is checked first (refine_isolated_root): a
// Sturm chain of the squarefree part counts the distinct roots inside, and
// exactly one must be there.

#include <algorithm>
#include <cmath>
#include <limits>

#include "budget/budget.hpp"
#include "kernel/dag.hpp"
#include "poly/qpoly.hpp"
#include "poly/real_root_arith.hpp"
#include "poly/real_roots.hpp"

namespace veltrane {
namespace {

using real_root_arith::Fmpq;

// 2^1024: the doubles truncated toward zero are finite exactly below it.
const BigRat& refine_double_limit() {
  static const BigRat limit = [] {
    BigInt v = 1;
    v <<= 1024;
    return BigRat(v);
  }();
  return limit;
}

// q truncated toward zero to a double; +∞ (with q's sign) at or past 2^1024.
double refine_to_double(const BigRat& q) {
  if (abs(q) >= refine_double_limit()) {
    return q < 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  return mpq_get_d(q.get_mpq_t());
}

// The value of p at x (Horner).
BigRat refine_value_at(const QPoly& p, const BigRat& x) {
  BigRat v = 0;
  for (std::size_t i = p.size(); i-- > 0;) v = v * x + p[i];
  return v;
}

// The remainder of a by b (b non-zero), polling the budget between the rows
// of the division: a row costs a product per coefficient of b, and a chain
// of degree n has rows of n coefficients.
Result<QPoly, BudgetExceeded> refine_remainder(const QPoly& a, const QPoly& b) {
  QPoly r = a;
  qpoly_trim(r);
  const std::int64_t db = qpoly_degree(b);
  BigRat t, s;
  NodePoll poll;
  while (!r.empty() && qpoly_degree(r) >= db) {
    if (poll()) return err(*poll.stop);
    const std::size_t shift = static_cast<std::size_t>(qpoly_degree(r) - db);
    t = r.back() / b.back();
    for (std::size_t j = 0; j < b.size(); ++j) {
      if ((j & 1023u) == 1023u && poll()) return err(*poll.stop);
      mpq_mul(s.get_mpq_t(), t.get_mpq_t(), b[j].get_mpq_t());
      r[shift + j] -= s;
    }
    qpoly_trim(r);
  }
  return r;
}

// The Sturm chain of a polynomial with n coefficients holds some n²/2
// coefficients: they are charged before anything is built.
std::optional<BudgetExceeded> refine_chain_charge(std::uint64_t n) {
  constexpr std::uint64_t kBytesPerCoefficient = 32;
  return charge_exact_bytes(sat_mul(sat_mul(n, n) / 2, kBytesPerCoefficient));
}

// The Sturm chain g, g', −rem(g, g'), … of a squarefree g of degree ≥ 1,
// or the budget's stop.
Result<std::vector<QPoly>, BudgetExceeded> refine_sturm_chain(const QPoly& g) {
  std::vector<QPoly> chain{g, qpoly_derivative(g)};
  while (qpoly_degree(chain.back()) > 0) {
    if (std::optional<BudgetExceeded> stop = check_budget()) return err(*stop);
    Result<QPoly, BudgetExceeded> rem = refine_remainder(chain[chain.size() - 2], chain.back());
    if (!rem) return err(rem.error());
    QPoly r = std::move(*rem);
    qpoly_trim(r);
    if (qpoly_degree(r) < 0) break;
    chain.push_back(qpoly_scale(r, BigRat(-1)));
  }
  return chain;
}

// Sign changes of the chain at x, zeros dropped.
std::uint64_t refine_variations(const std::vector<QPoly>& chain, const BigRat& x) {
  std::uint64_t changes = 0;
  int last = 0;
  for (const QPoly& s : chain) {
    const int sign = sgn(refine_value_at(s, x));
    if (sign == 0) continue;
    if (last != 0 && sign != last) ++changes;
    last = sign;
  }
  return changes;
}

// The distinct roots of the squarefree g in the open interval (lo, hi),
// lo < hi: V(lo) − V(hi) counts those in (lo, hi].
std::uint64_t refine_roots_between(const std::vector<QPoly>& chain, const BigRat& lo, const BigRat& hi) {
  const std::uint64_t v_lo = refine_variations(chain, lo);
  const std::uint64_t v_hi = refine_variations(chain, hi);
  const std::uint64_t half_open = v_lo >= v_hi ? v_lo - v_hi : 0;
  const bool hi_root = sgn(refine_value_at(chain.front(), hi)) == 0;
  return half_open - (hi_root && half_open > 0 ? 1 : 0);
}

}  // namespace

Result<RootBall, RealRootError> refine_isolated_root(const FlintPoly& p, const RootInterval& interval,
                                                     std::uint32_t bits) {
  using Kind = RealRootError::Kind;
  const RealRootError not_isolating{Kind::NotIsolating, {}};
  if (p.length() == 0) return err(RealRootError{Kind::ZeroPolynomial, {}});
  if (interval.lo > interval.hi) return err(not_isolating);
  // The chain is charged before the coefficients are even read as
  // rationals: on a polynomial of degree 10^6 that alone takes a while.
  if (interval.lo != interval.hi && p.degree() >= 1) {
    if (std::optional<BudgetExceeded> stop = refine_chain_charge(static_cast<std::uint64_t>(p.length()))) {
      return err(RealRootError{Kind::Budget, {}, *stop});
    }
  }
  if (interval.lo == interval.hi) {
    Result<int, BudgetExceeded> at_point = sign_at_rational(p, interval.lo);
    if (!at_point.ok()) return err(RealRootError{Kind::Budget, {}, at_point.error()});
    if (at_point.value() != 0) return err(not_isolating);
    return interval_to_ball(interval.lo, interval.lo, std::max<std::uint32_t>(bits, 53));
  }
  QPoly q = collect_rationals_from_fmpz(p, 0, p.length());
  if (qpoly_degree(q) < 1) return err(not_isolating);
  // The squarefree part and its chain: passes over coefficient lists as
  // long as the degree, the budget polled between them.
  if (std::optional<BudgetExceeded> stop = check_budget()) return err(RealRootError{Kind::Budget, {}, *stop});
  const QPoly common = qpoly_gcd(q, qpoly_derivative(q));
  if (std::optional<BudgetExceeded> stop = check_budget()) return err(RealRootError{Kind::Budget, {}, *stop});
  const QPoly g = qpoly_quo(q, common);
  Result<std::vector<QPoly>, BudgetExceeded> chain = refine_sturm_chain(g);
  if (!chain) return err(RealRootError{Kind::Budget, {}, chain.error()});
  BigRat lo = interval.lo;
  BigRat hi = interval.hi;
  if (refine_roots_between(*chain, lo, hi) != 1) return err(not_isolating);
  // An endpoint that is a root is another root: halve towards the one
  // inside until both ends are free of roots.
  while (sgn(refine_value_at(g, lo)) == 0 || sgn(refine_value_at(g, hi)) == 0) {
    if (std::optional<BudgetExceeded> stop = check_budget()) return err(RealRootError{Kind::Budget, {}, *stop});
    BigRat mid = (lo + hi) / 2;
    if (sgn(refine_value_at(g, mid)) == 0) return interval_to_ball(mid, mid, std::max<std::uint32_t>(bits, 53));
    if (refine_roots_between(*chain, lo, mid) == 1) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return refine_root(qpoly_to_fmpz_poly(g), RootInterval{lo, hi}, bits);
}

RootBall interval_to_ball(const BigRat& lo, const BigRat& hi, std::uint32_t bits) {
  BigRat m = (lo + hi) / 2;
  const double g = refine_to_double(m);
  RootBall ball;
  ball.bits = bits;
  if (!std::isfinite(g)) {
    ball.mid = 0.0;
    ball.rad = std::numeric_limits<double>::infinity();
    return ball;
  }
  BigRat exact_mid(g);  // a double converts exactly
  BigRat below = exact_mid - lo;
  BigRat above = hi - exact_mid;
  const BigRat& r = below > above ? below : above;
  double rho = 0.0;
  if (r > 0) {
    rho = refine_to_double(r);
    if (std::isfinite(rho) && BigRat(rho) < r) rho = std::nextafter(rho, std::numeric_limits<double>::infinity());
  }
  ball.mid = g;
  ball.rad = std::fabs(rho);
  return ball;
}

RootBall refine_root(const FlintPoly& p, const RootInterval& interval, std::uint32_t bits) {
  bits = std::max<std::uint32_t>(bits, 53);
  if (interval.lo == interval.hi) return interval_to_ball(interval.lo, interval.lo, bits);
  Fmpq lo = Fmpq::from_rational(interval.lo);
  Fmpq hi = Fmpq::from_rational(interval.hi);
  const fmpz_poly_struct* f = p.get();
  const int s_lo = real_root_arith::sign_at(f, lo);
  if (s_lo == 0) return interval_to_ball(interval.lo, interval.lo, bits);
  const int s_hi = real_root_arith::sign_at(f, hi);
  if (s_hi == 0) return interval_to_ball(interval.hi, interval.hi, bits);
  if (s_lo == s_hi) return interval_to_ball(interval.lo, interval.hi, bits);

  // The target width 2^-bits.
  Fmpq target;
  {
    Fmpz one;
    fmpz_one(one.get());
    Fmpz pow2;
    fmpz_one(pow2.get());
    fmpz_mul_2exp(pow2.get(), pow2.get(), bits);
    target = Fmpq::frac(one.get(), pow2.get());
  }
  const std::uint64_t steps = std::min<std::uint64_t>(2 * static_cast<std::uint64_t>(bits) + 4, 4096);
  Fmpq width;
  Fmpq mid;
  for (std::uint64_t i = 0; i < steps; ++i) {
    fmpq_sub(width.get(), hi.get(), lo.get());
    if (fmpq_cmp(width.get(), target.get()) <= 0) break;
    fmpq_add(mid.get(), lo.get(), hi.get());
    fmpq_div_2exp(mid.get(), mid.get(), 1);
    const int s_mid = real_root_arith::sign_at(f, mid);
    if (s_mid == 0) {
      const BigRat m = real_root_arith::fmpq_to_rational(mid);
      return interval_to_ball(m, m, bits);
    }
    if (s_mid == s_lo) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return interval_to_ball(real_root_arith::fmpq_to_rational(lo), real_root_arith::fmpq_to_rational(hi), bits);
}

}  // namespace veltrane
