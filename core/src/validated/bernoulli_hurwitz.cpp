// Bernoulli numbers and the Hurwitz zeta values the gamma-family rules need.
//
// The table holds B_0 … B_96 exactly, from B_m = −(1/(m + 1))·Σ_{i<m}
// C(m + 1, i)·B_i (so B_1 = −1/2); the one-time initialisation of a function
// local static makes concurrent first callers wait for the builder.
//
// ζ(s, a) = Σ_{k<N} (a + k)^(−s) + (a + N)^(1−s)/(s − 1) + (a + N)^(−s)/2
//           + Σ_{j≥1} B_2j/(2j)!·s(s + 1)…(s + 2j − 2)·(a + N)^(−s−2j+1)
// with N = 100 (Euler–Maclaurin). For the completely monotone (x)^(−s) the
// error after any correction term is at most the first term left out; twice
// its magnitude is added to the radius after the sum, the midpoint left as
// it is. The corrections stop when a term falls below the sum's magnitude
// times 2^(4−p), when the terms start to grow, or at the 40th term, which
// then only bounds the error.

#include <gmpxx.h>

#include <string>

#include "base/panic.hpp"
#include "validated/taylor_rule_support.hpp"
#include "validated/taylor_higher_functions.hpp"

namespace veltrane {

using taylor_detail::exact_small;

BernoulliTable::BernoulliTable() {
  b_[0] = 1;
  for (std::size_t m = 1; m < kSize; ++m) {
    BigRat s = 0;
    mpz_class c;
    for (std::size_t i = 0; i < m; ++i) {
      mpz_bin_uiui(c.get_mpz_t(), m + 1, i);
      s += BigRat(c) * b_[i];
    }
    s.canonicalize();
    BigRat bm = -s / BigRat(static_cast<unsigned long>(m + 1));
    bm.canonicalize();
    b_[m] = std::move(bm);
  }
}

const BigRat& BernoulliTable::operator[](std::size_t m) const {
  if (m >= kSize) {
    panic("Bernoulli index " + std::to_string(m) + " exceeds the table of B_0 to B_96");
  }
  return b_[m];
}

const BernoulliTable& bernoulli_table() {
  static const BernoulliTable table;
  return table;
}

namespace {

// B_2j/(2j)! exactly.
BigRat hurwitz_bernoulli_quotient(std::size_t j) {
  mpz_class f;
  mpz_fac_ui(f.get_mpz_t(), 2 * j);
  BigRat q = bernoulli_table()[2 * j] / BigRat(f);
  q.canonicalize();
  return q;
}

}  // namespace

Result<std::vector<ArbBall>, ValidatedError> hurwitz_zeta_values(const ArbBall& a, std::size_t n, std::uint32_t p) {
  BigFloat l = a.add_rounding_error().lo();
  if (l.is_nan() || mpfr_sgn(l.inner()) <= 0) {
    return err(ValidatedError::domain_violation("Hurwitz zeta needs a strictly positive second argument"));
  }
  constexpr long kDirect = 100;
  const ArbBall one = exact_small(1, p);
  const ArbBall big_a = ArbBall::add(a, exact_small(kDirect, p));
  auto u_res = div_or_domain_error(one, big_a);
  if (!u_res) return err(std::move(u_res).error());
  const ArbBall u = std::move(*u_res);
  const ArbBall u2 = ArbBall::mul(u, u);

  const std::size_t count = n >= 2 ? n - 1 : 0;
  std::vector<ArbBall> sums(count, zero_ball(p));
  for (long i = 0; i < kDirect; ++i) {
    ArbBall x = ArbBall::add(a, exact_small(i, p));
    auto v = div_or_domain_error(one, x);
    if (!v) return err(std::move(v).error());
    ArbBall pw = ArbBall::mul(*v, *v);
    for (std::size_t k = 0; k < count; ++k) {
      ArbBall::add_assign(sums[k], pw);
      pw = ArbBall::mul(pw, *v);
    }
  }
  std::vector<ArbBall> out;
  if (n < 2) return out;
  out.reserve(count);
  const unsigned long shift = p >= 4 ? p - 4 : 0;

  ArbBall d = u2;
  for (std::size_t s = 2; s <= n; ++s) {
    if (s > 2) d = ArbBall::mul(d, u);
    auto integral = div_or_domain_error(ArbBall::mul(d, big_a), exact_small(static_cast<long>(s - 1), p));
    if (!integral) return err(std::move(integral).error());
    auto half = div_or_domain_error(d, exact_small(2, p));
    if (!half) return err(std::move(half).error());
    ArbBall z = ArbBall::add(ArbBall::add(sums[s - 2], *integral), *half);

    mpz_class q = static_cast<unsigned long>(s);
    ArbBall e = ArbBall::powi(u, static_cast<std::int64_t>(s + 1));
    BigFloat tol = z.mag_upper();
    mpfr_div_2ui(tol.inner_mut(), tol.inner(), shift, MPFR_RNDN);
    std::optional<BigFloat> previous;
    BigFloat m(p);
    for (std::size_t j = 1; j <= 40; ++j) {
      if (j >= 2) {
        q *= static_cast<unsigned long>(s + 2 * j - 3);
        q *= static_cast<unsigned long>(s + 2 * j - 2);
        e = ArbBall::mul(e, u2);
      }
      const ArbBall b = ArbBall::from_rational(hurwitz_bernoulli_quotient(j), p);
      // q as a ball: exact when it fits in p bits, its rounding in the
      // radius otherwise.
      const ArbBall qb = ArbBall::from_rational(BigRat(q), p);
      const ArbBall t = ArbBall::mul(ArbBall::mul(b, qb), e);
      m = t.mag_upper();
      const bool small = mpfr_lessequal_p(m.inner(), tol.inner()) != 0;
      const bool growing = previous && mpfr_greaterequal_p(m.inner(), previous->inner()) != 0;
      if (small || growing || j == 40) break;
      ArbBall::add_assign(z, t);
      previous = m;
    }
    const ArbBall twice = ArbBall::mul(sym_ball(m.inner(), p), exact_small(2, p));
    const BigFloat r = twice.add_rounding_error().hi();
    mpfr_add(z.rad.inner_mut(), z.rad.inner(), r.inner(), MPFR_RNDU);
    z.rad.normalize_nan();
    if (z.is_non_finite()) return err(ValidatedError::not_finite("\u03B6(" + std::to_string(s) + ", a)"));
    out.push_back(std::move(z));
  }
  return out;
}

}  // namespace veltrane
