// verified_sign and verified_no_roots: the verdict of each route (enclosure,
// witness points, the sign-stop search, endpoint collars, the retry on the
// box extended to 0), errors passed through, work limits, and refutations
// that must come from inside the caller's box.

#include <gtest/gtest.h>

#include <cmath>

#include "budget/budget.hpp"
#include "validated/sign_proofs.hpp"

namespace veltrane {
namespace sign_proofs_test {

using SP = SignPredicate;

struct SignFixture {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId i(int v) { return pool.integer(v); }
  ExprId sq(ExprId e) { return pool.pow(e, i(2)); }
  ExprId neg(ExprId e) { return pool.mul({i(-1), e}); }
};

BoundOptions opts_with(std::uint32_t prec = 128, std::uint64_t order = 6) {
  BoundOptions o;
  o.prec = prec;
  o.order = order;
  return o;
}

TEST(VerifiedSign, VerdictsOfEachRoute) {
  SignFixture f;
  ExprPool& p = f.pool;
  const ExprId x = f.x;
  struct Case {
    const char* what;
    ExprId e;
    double lo, hi;
    SP pred;
    Verdict want;
  };
  const Case cases[] = {
      {"enclosure proves", p.add({f.sq(x), f.i(1)}), -1, 1, SP::Positive, Verdict::True},
      {"enclosure refutes", p.add({f.sq(x), f.i(1)}), -1, 1, SP::Negative, Verdict::False},
      {"face witness x = 0", f.sq(x), 0, 1, SP::Positive, Verdict::False},
      {"centre witness", p.add({x, f.i(-1)}), 0, 3, SP::Negative, Verdict::False},
      {"left collar, zero order 2", f.sq(x), 0, 1, SP::Nonnegative, Verdict::True},
      {"right collar", f.sq(p.add({x, f.i(-1)})), 0, 1, SP::Nonnegative, Verdict::True},
      {"negated collar", f.neg(f.sq(x)), -1, 0, SP::Nonpositive, Verdict::True},
      {"sin x ≥ 0 on [0, 3]", p.func("sin", {x}), 0, 3, SP::Nonnegative, Verdict::True},
      {"x·sin x is tight at 0", p.mul({x, p.func("sin", {x})}), 0, 1, SP::Nonnegative, Verdict::True},
      {"sign-stop search", p.add({p.func("cos", {x}), p.rational_i64(1, 100)}), -1.5, 1.5, SP::Positive, Verdict::True},
  };
  for (const Case& c : cases) {
    auto r = verified_sign(c.e, p, {{c.lo, x, c.hi}}, c.pred, opts_with());
    ASSERT_TRUE(r) << c.what << ": " << r.error().display();
    EXPECT_EQ(*r, c.want) << c.what;
  }
}

TEST(VerifiedSign, ThreeVariablesAndErrors) {
  SignFixture f;
  ExprPool& p = f.pool;
  // 1 + x² + y² + z² − xyz > 0 on [−1, 1]³.
  ExprId e = p.add({f.i(1), f.sq(f.x), f.sq(f.y), f.sq(f.z), f.neg(p.mul({f.x, f.y, f.z}))});
  std::vector<BoxBound> cube{{-1, f.x, 1}, {-1, f.y, 1}, {-1, f.z, 1}};
  auto r = verified_sign(e, p, cube, SP::Positive, opts_with());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Verdict::True);
  // Errors of the first enclosure pass unchanged.
  EXPECT_EQ(verified_sign(e, p, {}, SP::Positive, opts_with()).error(),
            ValidatedError::invalid_request("the box must constrain at least one variable"));
  EXPECT_EQ(verified_sign(p.func("floor", {f.x}), p, {{0, f.x, 1}}, SP::Positive, opts_with()).error().kind,
            ValidatedError::Kind::NoRule);
  EXPECT_EQ(verified_sign(f.y, p, {{0, f.x, 1}}, SP::Positive, opts_with()).error().kind,
            ValidatedError::Kind::UnboundSymbol);
}

TEST(VerifiedSign, BoxExtendedToZero) {
  SignFixture f;
  ExprPool& p = f.pool;
  EXPECT_EQ(extend_box_to_zero({{0.5, f.x, 2}})->front().lo, 0.0);
  EXPECT_EQ(extend_box_to_zero({{-2, f.x, -0.5}})->front().hi, 0.0);
  EXPECT_FALSE(extend_box_to_zero({{0, f.x, 2}}));
  EXPECT_FALSE(extend_box_to_zero({{-1, f.x, 2}}));
  EXPECT_FALSE(extend_box_to_zero({{1, f.x, 2}, {1, f.y, 2}}));
  // A refutation on the extended box is no refutation of the caller's box:
  // x − 1/2 ≥ 0 fails at 0 only, outside [1/2, 1] … and is true there.
  auto r = verified_sign(p.add({f.x, p.rational_i64(-1, 2)}), p, {{0.5, f.x, 1}}, SP::Nonnegative, opts_with());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Verdict::True);
}

TEST(VerifiedSign, LowPrecisionNeverRefutesOutsideTheBox) {
  // x − 1 on [1 + 2^−30, 2] at 24 bits: the lower end rounded to nearest
  // would be 1, where x − 1 = 0 refutes "positive"; read exactly it is not.
  SignFixture f;
  ExprPool& p = f.pool;
  const double lo = 1.0 + std::ldexp(1.0, -30);
  for (std::uint32_t prec : {24U, 53U, 128U}) {
    auto r = verified_sign(p.add({f.x, f.i(-1)}), p, {{lo, f.x, 2}}, SP::Positive, opts_with(prec));
    ASSERT_TRUE(r) << prec;
    EXPECT_NE(*r, Verdict::False) << prec;
    auto e = bound_on_box(p.add({f.x, f.i(-1)}), p, {{lo, f.x, 2}}, opts_with(prec));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->ball.contains(1.0)) << prec;
  }
}

TEST(VerifiedSign, CancellationGivesUndecidedOrAProofMadeBefore) {
  SignFixture f;
  ExprPool& p = f.pool;
  request_cancel();
  // x² ≥ 0 on [0, 1] needs the collars, which a cancellation skips.
  auto r = verified_sign(f.sq(f.x), p, {{0, f.x, 1}}, SP::Nonnegative, opts_with());
  clear_cancel();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Verdict::Undecided);
}

TEST(VerifiedNoRoots, VerdictsOfEachRoute) {
  SignFixture f;
  ExprPool& p = f.pool;
  const ExprId x = f.x;
  struct Case {
    const char* what;
    ExprId e;
    std::vector<BoxBound> box;
    Verdict want;
  };
  const Case cases[] = {
      {"enclosure excludes 0", p.add({f.sq(x), f.i(1)}), {{-1, x, 1}}, Verdict::True},
      {"sign change between witnesses", p.add({f.sq(x), f.i(-2)}), {{-2, x, 2}}, Verdict::False},
      {"exact root at the centre", f.sq(p.add({x, f.i(-1)})), {{0, x, 2}}, Verdict::False},
      {"double root outside every test point", f.sq(p.add({x, f.i(-1)})), {{0.5, x, 2}}, Verdict::Undecided},
      {"search finds both signs", p.add({p.func("sin", {x}), p.rational_i64(-1, 3)}), {{0.1, x, 0.5}}, Verdict::False},
      {"identically zero", p.add({x, f.neg(x)}), {{0, x, 1}}, Verdict::False},
      {"two variables", p.add({f.sq(x), f.sq(f.y), p.rational_i64(-1, 4)}), {{-1, x, 1}, {-1, f.y, 1}}, Verdict::False},
  };
  for (const Case& c : cases) {
    BoundOptions o = opts_with();
    o.max_subdivisions = 64;
    auto r = verified_no_roots(c.e, p, c.box, o);
    ASSERT_TRUE(r) << c.what << ": " << r.error().display();
    EXPECT_EQ(*r, c.want) << c.what;
  }
}

TEST(EndpointCollar, ZeroOrderLeadAndRemainder) {
  SignFixture f;
  ExprPool& p = f.pool;
  const BigFloat lo = BigFloat::from_f64(128, 0), hi = BigFloat::from_f64(128, 1);
  auto c = endpoint_collar(f.sq(f.x), p, f.x, lo, hi, +1, opts_with());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->zero_order, 2u);
  EXPECT_EQ(c->degree, 6u);
  EXPECT_TRUE(c->lead.contains(1.0));
  for (const ArbBall& t : c->tail) EXPECT_TRUE(t.contains(0.0));
  EXPECT_TRUE(c->remainder.contains(0.0));
  // At the right end of [0, 1], x³ expands leftwards: lead −1·… for odd k = 0?
  // x³ at 1 has k = 0 and lead 1.
  auto r = endpoint_collar(p.pow(f.x, f.i(3)), p, f.x, lo, hi, -1, opts_with());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->zero_order, 0u);
  EXPECT_TRUE(r->lead.contains(1.0));
  // (x − 1) at the right end: k = 1 and the lead is −1 (t = 1 − x).
  auto s = endpoint_collar(p.add({f.x, f.i(-1)}), p, f.x, lo, hi, -1, opts_with());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->zero_order, 1u);
  EXPECT_TRUE(s->lead.contains(-1.0));
}

}  // namespace sign_proofs_test
}  // namespace veltrane
