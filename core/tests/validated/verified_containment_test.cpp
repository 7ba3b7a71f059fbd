// The enclosure contract extended to integrals and verdicts, over the
// random one-variable cases of verified_cases.inc (integrals and sample
// values by mpmath at 60 digits, see make_verified_cases.py):
//   - the verified integral contains the integral;
//   - bound_on_box contains every sample;
//   - g = f − f(lo) vanishes at lo, so no verdict may claim that g is
//     positive, negative or free of roots on the interval;
//   - f minus a value below every sample (by a margin) is never refuted as
//     positive, nor its roots found.

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/subs.hpp"
#include "validated/sign_proofs.hpp"
#include "validated/verified_integral.hpp"
#include "sexpr_reader.hpp"

namespace veltrane {
namespace verified_containment_test {

struct VerifiedCase {
  const char* expr;
  double lo, hi;
  const char* integral;
  std::vector<const char*> values;
};

const std::vector<VerifiedCase>& verified_cases() {
  static const std::vector<VerifiedCase> cases{
#include "verified_cases.inc"
  };
  return cases;
}

using sexpr_cases::SexprReader;

::testing::AssertionResult ball_holds(const ArbBall& b, const char* value) {
  BigFloat v(256);
  mpfr_set_str(v.inner_mut(), value, 10, MPFR_RNDN);
  ArbBall w = b.add_rounding_error();
  if (mpfr_lessequal_p(w.lo().inner(), v.inner()) != 0 && mpfr_lessequal_p(v.inner(), w.hi().inner()) != 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << value << " outside [" << b.lo_f64() << ", " << b.hi_f64() << "]";
}

BoundOptions verified_opts() {
  BoundOptions o;
  o.order = 6;
  o.tol = 1e-12;
  o.max_subdivisions = 256;
  return o;
}

class VerifiedFamily : public ::testing::TestWithParam<std::size_t> {};

TEST_P(VerifiedFamily, IntegralAndBoundsContainTheTrueValues) {
  const VerifiedCase& c = verified_cases()[GetParam()];
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId f = SexprReader(pool, c.expr).read();
  auto r = verified_integral(f, pool, x, verified_opts(), c.lo, c.hi);
  ASSERT_TRUE(r) << c.expr << ": " << r.error().display();
  EXPECT_TRUE(ball_holds(r->ball, c.integral)) << c.expr;
  auto e = bound_on_box(f, pool, {{c.lo, x, c.hi}}, verified_opts());
  ASSERT_TRUE(e) << c.expr << ": " << e.error().display();
  for (const char* v : c.values) EXPECT_TRUE(ball_holds(e->ball, v)) << c.expr;
}

TEST_P(VerifiedFamily, VerdictsNeverContradictTheSamples) {
  const VerifiedCase& c = verified_cases()[GetParam()];
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId f = SexprReader(pool, c.expr).read();
  // Coarse settings: the verdicts' soundness does not depend on them, and
  // the collars' derivative enclosures of the deeper cases are costly.
  BoundOptions o;
  o.order = 4;
  o.tol = 1e-3;
  o.max_subdivisions = 8;
  // g = f − f(lo), with f(lo) an exact constant expression.
  BigRat lo_q;
  mpq_set_d(lo_q.get_mpq_t(), c.lo);
  SubsMapping at_lo;
  at_lo[x] = pool.rational(BigInt(lo_q.get_num()), BigInt(lo_q.get_den()));
  ExprId g = pool.add({f, pool.mul({pool.integer(-1), subs(f, at_lo, pool)})});
  std::vector<BoxBound> box{{c.lo, x, c.hi}};
  for (SignPredicate p : {SignPredicate::Positive, SignPredicate::Negative}) {
    auto v = verified_sign(g, pool, box, p, o);
    ASSERT_TRUE(v) << c.expr << ": " << v.error().display();
    EXPECT_NE(*v, Verdict::True) << c.expr << " predicate " << static_cast<int>(p);
  }
  auto roots = verified_no_roots(g, pool, box, o);
  ASSERT_TRUE(roots) << c.expr;
  EXPECT_NE(*roots, Verdict::True) << c.expr;

  double lo_v = 1e300, hi_v = -1e300;
  for (const char* s : c.values) {
    lo_v = std::min(lo_v, std::stod(s));
    hi_v = std::max(hi_v, std::stod(s));
  }
  const double below = lo_v - 0.05 * (1 + (hi_v - lo_v));
  ExprId h = pool.add({f, pool.float_(53, -below)});
  auto pos = verified_sign(h, pool, box, SignPredicate::Positive, o);
  ASSERT_TRUE(pos) << c.expr;
  EXPECT_NE(*pos, Verdict::False) << c.expr;
  auto no_roots = verified_no_roots(h, pool, box, o);
  ASSERT_TRUE(no_roots) << c.expr;
  EXPECT_NE(*no_roots, Verdict::False) << c.expr;
}

INSTANTIATE_TEST_SUITE_P(Seeded, VerifiedFamily, ::testing::Range<std::size_t>(0, verified_cases().size()));

}  // namespace verified_containment_test
}  // namespace veltrane
