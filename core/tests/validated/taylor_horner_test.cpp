// Horner models of polynomial sums: at every point t of [−1, 1]^n the
// model's value plus its remainder must contain the polynomial's exact
// value at x = m + r·t, for dense polynomials of several shapes, at orders
// above and below their degree, with exact and rounded coefficients, on the
// dense form and past its limits.

#include <gtest/gtest.h>
#include <mpfr.h>

#include <string>
#include <vector>

#include "validated/taylor_expr.hpp"

namespace veltrane {
namespace taylor_horner_test {

constexpr std::uint32_t kP = 128;

struct Term {
  std::vector<std::uint32_t> e;
  BigRat c;
};

BigRat rat_of(mpfr_srcptr v) {
  BigRat q;
  mpfr_get_q(q.get_mpq_t(), v);
  return q;
}

BigRat rat_pow(const BigRat& b, std::uint32_t k) {
  BigRat r(1);
  for (std::uint32_t i = 0; i < k; ++i) r *= b;
  return r;
}

// Every exponent vector of total degree ≤ d in n variables, each with a
// coefficient from a fixed LCG: integers in −9…9, or k/7 when rational.
std::vector<Term> dense_terms(std::size_t n, std::uint32_t d, bool rational, std::uint64_t seed) {
  std::vector<Term> out;
  std::vector<std::uint32_t> e(n, 0);
  std::uint64_t state = seed;
  auto rec = [&](auto&& self, std::size_t pos, std::uint32_t deg) -> void {
    if (pos == n) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      const long k = static_cast<long>((state >> 33) % 19) - 9;
      if (k != 0) out.push_back({e, rational ? BigRat(k, 7) : BigRat(k)});
      return;
    }
    for (std::uint32_t a = 0; deg + a <= d; ++a) {
      e[pos] = a;
      self(self, pos + 1, deg + a);
    }
    e[pos] = 0;
  };
  rec(rec, 0, 0);
  return out;
}

struct Case {
  std::size_t nvars;
  std::uint32_t degree;
  std::size_t order;
  bool rational;
  std::vector<std::pair<double, double>> box;
};

TEST(TaylorHorner, PolynomialModelsContainTheExactValues) {
  const Case cases[] = {
      {1, 7, 7, false, {{-0.5, 1.5}}},
      {1, 12, 5, false, {{-1, 1}}},              // cut at t^6: an even power, over [0, 1]
      {2, 6, 3, false, {{-1, 0.5}, {0.25, 2}}},  // cut terms, the even ones over [0, 1]
      {2, 5, 8, true, {{0.1, 0.7}, {-0.3, 0.3}}},
      {3, 10, 10, false, {{-0.5, 0.5}, {0, 1}, {-1, 0.25}}},
      {3, 10, 6, false, {{-0.5, 0.5}, {0, 1}, {-1, 0.25}}},
      {7, 3, 10, false, {{-1, 1}, {0, 1}, {-2, -1}, {0.5, 0.75}, {-0.125, 0}, {1, 3}, {-1, 0}}},  // past the dense form
  };
  const char* names[] = {"x0", "x1", "x2", "x3", "x4", "x5", "x6"};
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.nvars) + " variables, degree " + std::to_string(c.degree) + ", order " +
                              std::to_string(c.order);
    ExprPool pool;
    std::vector<ExprId> vars;
    for (std::size_t i = 0; i < c.nvars; ++i) vars.push_back(pool.symbol(names[i], Domain::Real));
    const std::vector<Term> terms = dense_terms(c.nvars, c.degree, c.rational, 20261216 + c.nvars);
    std::vector<ExprId> args;
    for (const Term& t : terms) {
      std::vector<ExprId> f{pool.rational(t.c.get_num(), t.c.get_den())};
      for (std::size_t i = 0; i < c.nvars; ++i) {
        if (t.e[i] > 0) f.push_back(t.e[i] == 1 ? vars[i] : pool.pow(vars[i], pool.integer(static_cast<int>(t.e[i]))));
      }
      args.push_back(pool.mul(f));
    }
    ExprId p = pool.add(args);
    std::vector<BoxEntry> box;
    for (std::size_t i = 0; i < c.nvars; ++i) {
      box.push_back({BigFloat::from_f64(kP, c.box[i].first), vars[i], BigFloat::from_f64(kP, c.box[i].second)});
    }
    auto ctx = TaylorContext::new_(pool, box, c.order, kP);
    ASSERT_TRUE(ctx);
    auto model = taylor_model_of_expr(*ctx, p);
    ASSERT_TRUE(model) << label;
    for (const auto& [e, coef] : model->terms) {
      std::uint32_t deg = 0;
      for (std::uint32_t k : e) deg += k;
      EXPECT_LE(deg, c.order) << label;
    }
    // Points t with coordinates in {−1, −1/2, 0, 3/4, 1}, from a fixed LCG.
    const BigRat ts[] = {BigRat(-1), BigRat(-1, 2), BigRat(0), BigRat(3, 4), BigRat(1)};
    std::uint64_t state = 7;
    for (int point = 0; point < 40; ++point) {
      std::vector<BigRat> t(c.nvars), x(c.nvars);
      for (std::size_t i = 0; i < c.nvars; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        t[i] = ts[(state >> 33) % 5];
        x[i] = rat_of(ctx->mids[i].inner()) + rat_of(ctx->rads[i].inner()) * t[i];
      }
      BigRat exact(0);
      for (const Term& term : terms) {
        BigRat v = term.c;
        for (std::size_t i = 0; i < c.nvars; ++i) v *= rat_pow(x[i], term.e[i]);
        exact += v;
      }
      // The model's value at t, exactly: Σ c_e·t^e over the balls c_e plus
      // the remainder is the interval mid ± rad.
      BigRat mid = rat_of(model->remainder.mid.inner()), rad = rat_of(model->remainder.rad.inner());
      for (const auto& [e, coef] : model->terms) {
        ASSERT_FALSE(coef.is_non_finite()) << label;
        BigRat tm(1);
        for (std::size_t i = 0; i < c.nvars; ++i) tm *= rat_pow(t[i], e[i]);
        mid += rat_of(coef.mid.inner()) * tm;
        rad += rat_of(coef.rad.inner()) * abs(tm);
      }
      EXPECT_LE(abs(exact - mid), rad) << label << " at point " << point;
      // Without cut terms the model is the polynomial up to roundings.
      if (c.order >= c.degree) {
        EXPECT_LT(rad, BigRat(1, 1000000) * BigRat(1, 1000000) * BigRat(1, 1000000) * BigRat(1, 10000000))
            << label << " at point " << point;
      }
    }
  }
}

TEST(TaylorHorner, HugeCoefficientsStayEnclosed) {
  // A coefficient of 2^(2^20 + 3) lies beyond the magnitudes the dense form
  // takes on; the model still encloses 2^(2^20 + 3)·x + x² + x³ on [1, 2].
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  BigInt big(1);
  big <<= (1U << 20) + 3;
  ExprId p = pool.add(
      {pool.mul({pool.rational(big, BigInt(1)), x}), pool.pow(x, pool.integer(2)), pool.pow(x, pool.integer(3))});
  auto r = taylor_range_ball(p, pool, {{BigFloat::from_f64(kP, 1), x, BigFloat::from_f64(kP, 2)}}, 4, kP);
  ASSERT_TRUE(r) << r.error().display();
  BigRat lo_exact = BigRat(big) + 2, hi_exact = BigRat(big) * 2 + 12;
  EXPECT_LE(rat_of(r->lo().inner()), lo_exact);
  EXPECT_GE(rat_of(r->hi().inner()), hi_exact);
}

}  // namespace taylor_horner_test
}  // namespace veltrane
