#include "integrate/risch/number_field.hpp"

#include <gtest/gtest.h>

#include <random>

#include "risch_test_util.hpp"

namespace veltrane {
namespace {

using risch_test::qp;
using AK = KAbsent::Kind;

const NumberField kSqrt2{qp({-2, 0, 1})};

KPoly kp(std::initializer_list<long> cs) {
  KPoly p;
  for (long c : cs) p.push_back(kSqrt2.from_i64(c));
  return kpoly_trim(std::move(p));
}

TEST(RischNumberField, ElementEdgeCases) {
  const NumberField& k = kSqrt2;
  EXPECT_TRUE(k.from_i64(0).empty());
  ASSERT_FALSE(k.inv(k.from_i64(0)));
  EXPECT_EQ(k.inv(k.from_i64(0)).error().kind, AK::NotInvertible);
  const QPoly alpha = qp({0, 1});
  EXPECT_EQ(k.mul(alpha, alpha), qp({2}));
  EXPECT_EQ(*k.inv(alpha), (QPoly{BigRat(0), BigRat(1, 2)}));
  EXPECT_EQ(k.trace(alpha), 0);
  EXPECT_EQ(k.trace(qp({3})), 6);
  const auto mm = k.mul_matrix(alpha);
  ASSERT_EQ(mm.size(), 2U);
  EXPECT_EQ(mm[0], (std::vector<BigRat>{0, 2}));
  EXPECT_EQ(mm[1], (std::vector<BigRat>{1, 0}));
  const NumberField reducible{qp({-1, 0, 1})};
  ASSERT_FALSE(reducible.inv(qp({1, 1})));
  EXPECT_EQ(reducible.inv(qp({1, 1})).error().kind, AK::ZeroDivisor);
  // nf_reduce_map: (x + 2) − α·(3x) as a KPoly, untrimmed over the range.
  const KPoly m = nf_reduce_map(k, qp({2, 1}), qp({0, 3}), 0, 2);
  ASSERT_EQ(m.size(), 3U);
  EXPECT_EQ(m[0], qp({2}));
  EXPECT_EQ(m[1], qp({1, -3}));
  EXPECT_TRUE(m[2].empty());
}

// Random elements of ℚ(√2) and ℚ(∛(x-ish)): a·a⁻¹ = 1 and the trace is the
// sum of the conjugates' matrix diagonal, checked against 2·a₀ for √2.
TEST(RischNumberField, RandomInverses) {
  std::mt19937_64 rng(103);
  const NumberField cubic{qp({-5, 0, 0, 1})};
  // (3 − 6x + 2x⁵)/5: neither monic nor integral (Eisenstein at 3).
  const NumberField quintic{qpoly_scale(qp({3, -6, 0, 0, 0, 2}), BigRat(1, 5))};
  for (int round = 0; round < 40; ++round) {
    for (const NumberField* k : {&kSqrt2, &cubic, &quintic}) {
      const QPoly a = k->reduce(risch_test::random_qpoly(rng, 5));
      KResult<QPoly> ia = k->inv(a);
      if (a.empty()) {
        EXPECT_FALSE(ia);
        continue;
      }
      ASSERT_TRUE(ia);
      EXPECT_EQ(k->mul(a, *ia), k->from_i64(1));
    }
    const QPoly b = kSqrt2.reduce(risch_test::random_qpoly(rng, 2));
    EXPECT_EQ(kSqrt2.trace(b), 2 * (b.empty() ? BigRat(0) : b[0]));
  }
}

// Inverses on both roads: small fields take a Euclidean sequence, a field of
// degree 10 or with coefficients past 64 bits the modular gcd; each gives
// a·a⁻¹ = 1 and the same zero divisor refusal.
TEST(RischNumberField, InversesOnBothRoads) {
  std::mt19937_64 rng(29);
  QPoly deg10 = qp({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});              // x^10 + 3
  const BigRat huge = BigRat(BigInt("1208925819614629174706189"));  // 2^80 + 13
  const NumberField big_degree{deg10};
  const NumberField big_coefficient{QPoly{huge, BigRat(0), BigRat(1)}};
  const NumberField small{qp({-7, 1, 0, 1})};
  for (int round = 0; round < 10; ++round) {
    for (const NumberField* k : {&big_degree, &big_coefficient, &small}) {
      const QPoly a = k->reduce(risch_test::random_qpoly(rng, 9));
      if (a.empty()) continue;
      KResult<QPoly> ia = k->inv(a);
      ASSERT_TRUE(ia);
      EXPECT_EQ(k->mul(a, *ia), k->from_i64(1));
    }
  }
  // x^10 − 1 and x^3 − x: both have the factor x − 1.
  const NumberField reducible10{qp({-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})};
  const NumberField reducible3{qp({0, -1, 0, 1})};
  EXPECT_EQ(reducible10.inv(qp({-1, 1})).error().kind, AK::ZeroDivisor);
  EXPECT_EQ(reducible3.inv(qp({-1, 1})).error().kind, AK::ZeroDivisor);
}

TEST(RischNumberField, PolynomialEdgeCases) {
  const NumberField& k = kSqrt2;
  EXPECT_EQ(kpoly_divrem(k, kp({1, 1}), {}).error().kind, AK::NotInvertible);
  EXPECT_EQ(kpoly_divrem(k, kp({1, 1}), {QPoly{}, QPoly{BigRat(0)}}).error().kind, AK::NotInvertible);
  EXPECT_EQ(*kpoly_exquo(k, kp({-1, 0, 1}), kp({-1, 1})), kp({1, 1}));
  EXPECT_EQ(kpoly_exquo(k, kp({0, 0, 1}), kp({-1, 1})).error().kind, AK::Inexact);
  EXPECT_EQ(kpoly_gcd(k, {}, {}).error().kind, AK::NotInvertible);
  EXPECT_EQ(*kpoly_gcd(k, kp({2, 4}), {}), (KPoly{k.reduce(QPoly{BigRat(1, 2)}), k.from_i64(1)}));
  const auto gst = kpoly_gcdex(k, {}, {});
  ASSERT_TRUE(gst);
  EXPECT_TRUE(std::get<0>(*gst).empty());
  EXPECT_EQ(std::get<1>(*gst), kp({1}));
  EXPECT_TRUE(std::get<2>(*gst).empty());
  EXPECT_EQ(kpoly_diophantine(k, kp({-1, 0, 1}), kp({-1, 1})).error().kind, AK::NotInvertible);
  EXPECT_EQ(*kpoly_pow(k, kp({3, 1}), 0), kp({1}));
  EXPECT_TRUE(kpoly_derivative(k, kp({5})).empty());
  EXPECT_EQ(kpoly_integrate(k, kp({7})), kp({0, 7}));
  EXPECT_TRUE(kpoly_eq({qp({1}), QPoly{}}, {qp({1})}));
  EXPECT_TRUE(kpoly_eq({QPoly{BigRat(3), BigRat(0)}}, {qp({3})}));
  EXPECT_TRUE(kpoly_scale(k, kp({1, 2}), QPoly{}).empty());
  EXPECT_TRUE(kpoly_mul(k, {}, {qp({1}), QPoly{}}).empty());
  EXPECT_EQ(kpoly_pow(k, kp({0, 1}), 10001).error().kind, AK::PowerCap);
  // c·pᵢ^eᵢ for each factor; a power past the cap refuses the whole list.
  const auto prod = kpoly_product(k, kp({2}), {{kp({1, 1}), 2}, {kp({0, 1}), 0}});
  ASSERT_TRUE(prod);
  EXPECT_EQ(prod->size(), 2U);
  EXPECT_TRUE(kpoly_eq((*prod)[0], kp({2, 4, 2})));
  EXPECT_TRUE(kpoly_eq((*prod)[1], kp({2})));
  EXPECT_EQ(kpoly_product(k, kp({1}), {{kp({0, 1}), 20000}}).error().kind, AK::PowerCap);
}

// Division and Bézout identities on random K[x] inputs with a shared factor.
TEST(RischNumberField, RandomPolynomialIdentities) {
  std::mt19937_64 rng(1030);
  const NumberField& k = kSqrt2;
  auto random_k = [&](std::size_t len) {
    KPoly p(rng() % (len + 1));
    for (QPoly& c : p) c = k.reduce(risch_test::random_qpoly(rng, 2));
    return kpoly_trim(std::move(p));
  };
  for (int round = 0; round < 25; ++round) {
    const KPoly common = random_k(2);
    const KPoly a = kpoly_mul(k, random_k(4), common), b = kpoly_mul(k, random_k(4), common);
    if (!b.empty()) {
      auto qr = kpoly_divrem(k, a, b);
      ASSERT_TRUE(qr);
      EXPECT_TRUE(kpoly_eq(kpoly_add(k, kpoly_mul(k, qr->first, b), qr->second), a));
    }
    auto gst = kpoly_gcdex(k, a, b);
    ASSERT_TRUE(gst);
    const auto& [g, s, t] = *gst;
    EXPECT_TRUE(kpoly_eq(kpoly_add(k, kpoly_mul(k, s, a), kpoly_mul(k, t, b)), g));
    if (!a.empty() || !b.empty()) {
      EXPECT_TRUE(kpoly_eq(*kpoly_gcd(k, a, b), g));
      if (!common.empty()) {
        EXPECT_TRUE(kpoly_exquo(k, g, *kpoly_monic(k, common)));
      }
    }
    // a⁵ by squaring equals five products.
    KPoly p5 = kp({1});
    for (int i = 0; i < 5; ++i) p5 = kpoly_mul(k, p5, a);
    EXPECT_TRUE(kpoly_eq(*kpoly_pow(k, a, 5), p5));
  }
  // The inverse of x + α modulo x² − 3.
  const KPoly m = kp({-3, 0, 1});
  const KPoly a = {qp({0, 1}), qp({1})};
  const KResult<KPoly> s = kpoly_diophantine(k, a, m);
  ASSERT_TRUE(s);
  EXPECT_TRUE(kpoly_eq(kpoly_divrem(k, kpoly_mul(k, *s, a), m)->second, kp({1})));
}

// A step limit stops a long division; the reason says so, and the thread's
// later checks keep failing until the frame is popped.
TEST(RischNumberField, BudgetAndCancellationAreReasons) {
  const NumberField& k = kSqrt2;
  KPoly a(300, k.from_i64(1));
  const KPoly b = kp({1, 1});
  push_budget(BudgetLimits{std::nullopt, 10, std::nullopt, std::nullopt});
  KResult<std::pair<KPoly, KPoly>> r = kpoly_divrem(k, a, b);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, AK::Budget);
  ASSERT_TRUE(r.error().budget);
  EXPECT_EQ(r.error().budget->kind, BudgetExceeded::Kind::Steps);
  EXPECT_TRUE(check_time_and_steps());
  EXPECT_EQ(kpoly_gcd(k, a, b).error().kind, AK::Budget);
  pop_budget();
  EXPECT_TRUE(kpoly_divrem(k, a, b));
  request_cancel();
  EXPECT_EQ(kpoly_divrem(k, a, b).error().kind, AK::Cancelled);
  clear_cancel();
  // deg a < deg b charges nothing.
  push_budget(BudgetLimits{std::nullopt, 0, std::nullopt, std::nullopt});
  EXPECT_TRUE(kpoly_divrem(k, b, a));
  pop_budget();
}

}  // namespace
}  // namespace veltrane
