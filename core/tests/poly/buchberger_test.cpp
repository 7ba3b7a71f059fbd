#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "budget/budget.hpp"
#include "gbpoly_fixture.hpp"
#include "poly/groebner/gbpoly.hpp"

namespace veltrane {
namespace {

using gbtest::parse;
using gbtest::parse_list;

// The three properties of a reduced Gröbner basis of the ideal of `inputs`,
// checked without the run that made it: every input and every S-polynomial
// reduces to zero, every element is monic, and no term of an element is
// divisible by another element's leading monomial.
void expect_reduced_basis_of(const std::vector<GbPoly>& basis, const std::vector<GbPoly>& inputs, MonomialOrder order) {
  for (const GbPoly& p : inputs) EXPECT_TRUE(gbpoly_reduce(p, basis, order).is_zero());
  for (std::size_t i = 0; i < basis.size(); ++i) {
    for (std::size_t j = i + 1; j < basis.size(); ++j) {
      EXPECT_TRUE(gbpoly_reduce(s_polynomial(basis[i], basis[j], order), basis, order).is_zero()) << i << "," << j;
    }
  }
  for (std::size_t i = 0; i < basis.size(); ++i) {
    EXPECT_EQ(gbpoly_leading_coeff(basis[i], order), BigRat(1));
    for (std::size_t j = 0; j < basis.size(); ++j) {
      if (i == j) continue;
      const ExpVector lm = *gbpoly_leading_monomial(basis[j], order);
      for (std::size_t t = 0; t < basis[i].size(); ++t) {
        EXPECT_FALSE(gbmono::divides(lm, basis[i].exponents(t))) << i << " has a term divisible by lm of " << j;
      }
    }
  }
}

std::vector<GbPoly> run(const std::vector<GbPoly>& polys, MonomialOrder order, BuchbergerTrace* trace = nullptr) {
  auto r = buchberger(polys, order, trace);
  if (!r.ok()) ADD_FAILURE() << r.error().display();
  return r.ok() ? std::move(r).value() : std::vector<GbPoly>{};
}

TEST(Buchberger, Cases) {
  struct Case {
    std::vector<std::string_view> in;
    std::string_view vars;
    MonomialOrder order;
    std::vector<std::string_view> want;  // in the order the run returns them
  };
  const Case cases[] = {
      {{}, "x", kLex, {}},
      {{"0", "0"}, "xy", kGrevlex, {}},
      {{"x", "x - 1"}, "x", kLex, {"1"}},
      {{"x", "x - 1"}, "x", kGrlex, {"1"}},
      {{"x", "x - 1"}, "x", kGrevlex, {"1"}},
      {{"x^2 + y^2 - 1", "x - y"}, "xy", kLex, {"x - y", "y^2 - 1/2"}},
      {{"x + y + z", "x*y + y*z + z*x", "x*y*z - 1"}, "xyz", kGrevlex, {"x + y + z", "y^2 + y*z + z^2", "z^3 - 1"}},
      {{"x - 1", "y - 2"}, "xy", kLex, {"x - 1", "y - 2"}},
      {{"x - y", "x - y"}, "xy", kGrevlex, {"x - y"}},
      {{"6*x - 6*y", "4*x^2 + 4*y^2 - 4"}, "xy", kLex, {"x - y", "y^2 - 1/2"}},  // scaled inputs
      {{"0", "2*x - 4"}, "x", kGrlex, {"x - 2"}},
  };
  for (const Case& c : cases) {
    const auto in = parse_list(c.in, c.vars);
    const auto got = run(in, c.order);
    EXPECT_EQ(got, parse_list(c.want, c.vars)) << (c.in.empty() ? "" : c.in[0]);
    expect_reduced_basis_of(got, in, c.order);
  }
}

TEST(Buchberger, PairSequenceOfCyclic3) {
  BuchbergerTrace trace;
  run(parse_list({"x + y + z", "x*y + y*z + z*x", "x*y*z - 1"}, "xyz"), kGrevlex, &trace);
  using P = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(trace.pairs, (std::vector<P>{{0, 1}, {1, 3}, {1, 2}, {0, 2}, {2, 4}}));
}

TEST(Buchberger, StandardSystemsAreReducedBasesInEveryOrder) {
  const std::vector<std::vector<GbPoly>> systems = {gbtest::cyclic(4), gbtest::katsura(3)};
  for (const auto& sys : systems) {
    for (MonomialOrder o : {kLex, kGrlex, kGrevlex}) {
      const auto got = run(sys, o);
      ASSERT_FALSE(got.empty());
      expect_reduced_basis_of(got, sys, o);
    }
  }
}

TEST(Buchberger, ResultDoesNotDependOnInputScaling) {
  auto sys = gbtest::katsura(3);
  const auto want = run(sys, kGrevlex);
  for (GbPoly& p : sys) p = gbpoly_mul_term(p, ExpVector(p.n_vars, 0), BigRat(-7, 3));
  EXPECT_EQ(run(sys, kGrevlex), want);
}

TEST(Buchberger, PairUpdateCriteria) {
  // x*y, then x^2 and then y^2: the product criterion leaves (x^2, y^2) out,
  // and a later x*y*z pair set is thinned by the chain criterion.
  std::vector<ExpVector> lms = {{1, 1, 0}, {2, 0, 0}, {0, 2, 0}};
  std::vector<std::uint32_t> degrees = {2, 2, 2};
  std::vector<CriticalPair> queue;
  for (std::size_t n = 0; n < lms.size(); ++n) update_pairs(lms, degrees, queue, n);
  std::vector<std::pair<std::size_t, std::size_t>> got;
  for (const CriticalPair& p : queue) got.emplace_back(p.i, p.j);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {0, 2}}));
  // A new element with leading monomial x: an old pair goes only when x
  // divides its lcm and neither lcm with x equals it.
  lms.push_back({1, 0, 0});
  degrees.push_back(1);
  update_pairs(lms, degrees, queue, 3);
  got.clear();
  for (const CriticalPair& p : queue) got.emplace_back(p.i, p.j);
  std::sort(got.begin(), got.end());
  // x divides lcm(x*y, x^2) = x^2*y, and lcm(x*y, x) = x*y, lcm(x^2, x) = x^2
  // both differ from it: (0, 1) goes. lcm(x*y, y^2) = x*y^2: lcm(x*y, x) =
  // x*y differs, lcm(y^2, x) = x*y^2 equals it: (0, 2) stays. New: (0, 3)
  // with lcm x*y and (1, 3) with lcm x^2; (2, 3) is coprime.
  EXPECT_EQ(got, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {0, 3}, {1, 3}}));
  // Sugar with an offset: an element of degree 5 whose leading monomial has degree 2.
  std::vector<ExpVector> l2 = {{1, 1}, {2, 0}};
  std::vector<std::uint32_t> d2 = {5, 2};
  std::vector<CriticalPair> q2;
  update_pairs(l2, d2, q2, 0);
  update_pairs(l2, d2, q2, 1);
  ASSERT_EQ(q2.size(), 1u);
  EXPECT_EQ(q2[0].degree, 3u);
  EXPECT_EQ(q2[0].sugar, 6u);
}

TEST(Buchberger, CancellationStopsTheRun) {
  request_cancel();
  auto r = buchberger(gbtest::cyclic(5), kGrevlex);
  clear_cancel();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, BudgetExceeded::Kind::Cancelled);
  // A run without pairs finishes even when cancelled: nothing is polled.
  request_cancel();
  auto single = buchberger(parse_list({"x - 1"}, "x"), kLex);
  clear_cancel();
  EXPECT_TRUE(single.ok());
}

TEST(Buchberger, StepBudgetStopsTheRun) {
  push_budget(BudgetLimits{std::nullopt, 3, std::nullopt, std::nullopt});
  auto r = buchberger(gbtest::cyclic(5), kGrevlex);
  pop_budget();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, BudgetExceeded::Kind::Steps);
}

TEST(Interreduce, KeepsOrderAndRemovesTheFirstOfEqualLeads) {
  const std::string_view v = "xy";
  EXPECT_EQ(interreduce(parse_list({"x - y", "2*x - 2*y"}, v), kGrevlex), parse_list({"x - y"}, v));
  EXPECT_EQ(interreduce(parse_list({"y^2 - 1", "x - y"}, v), kLex), parse_list({"y^2 - 1", "x - y"}, v));
  EXPECT_EQ(interreduce(parse_list({"2*y - 2", "x^2 + y"}, v), kLex), parse_list({"y - 1", "x^2 + 1"}, v));
  EXPECT_EQ(interreduce({}, kLex), std::vector<GbPoly>{});
}

}  // namespace
}  // namespace veltrane
