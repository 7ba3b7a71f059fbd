/*
 * Computes Gröbner bases over the field of fractions in the parameters and checks the basis, the
 * conditions recorded along the way, and the reduction, membership, specialisation and elimination
 * built on them. Systems written as text become generators, and a computed basis is usually judged
 * by specialising it at points and comparing with an ordinary rational Buchberger run. Other tests
 * compare two routes to one result, such as rehearsed against full runs and fraction-free against
 * fraction arithmetic. The last test changes budget and cancel state that outlives a call, so it
 * restores that state before asserting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "groebner_systems.hpp"
#include "param_fixture.hpp"
#include "poly/groebner/fraction_free_reduce.hpp"
#include "poly/groebner/parametric_groebner.hpp"

namespace veltrane {
namespace {

using ptest::frac;
using ptest::ip;
using ptest::pp;

// One pair of alphabets serves the whole list, so the generators agree in their variable and
// parameter counts, as parametric_groebner requires.
std::vector<ParametricGbPoly> sys(const std::vector<const char*>& texts, const char* vars, const char* params) {
  std::vector<ParametricGbPoly> out;
  for (const char* t : texts) out.push_back(pp(t, vars, params));
  return out;
}

// A refusal is recorded as a failure and an empty basis returned, so the caller's later
// expectations run on that empty value.
ParametricGroebnerBasis compute(const std::vector<ParametricGbPoly>& gens, MonomialOrder order) {
  auto r = parametric_groebner(gens, order);
  if (!r.ok()) {
    ADD_FAILURE() << "the basis was refused";
    return {};
  }
  return std::move(r).value();
}

// The failure type is a variant that can also hold BudgetExceeded. The success check comes first
// because a successful result has no error to inspect.
ParamGroebnerError refusal(const Result<ParametricGroebnerBasis, ParamGbFailure>& r) {
  if (r.ok() || !std::holds_alternative<ParamGroebnerError>(r.error())) {
    ADD_FAILURE() << "expected a ParamGroebnerError";
    return {};
  }
  return std::get<ParamGroebnerError>(r.error());
}

// x0 + c·x1 as one term each: c·x^e.
ParametricGbPoly term(ExpVector e, const ParamCoeff& c, std::size_t np) {
  // The size of e is read here, before the next statement moves e into the map.
  ParametricGbPoly p{{}, e.size(), np};
  p.terms.emplace(std::move(e), c);
  return p;
}

// katsura-3 with its first coefficient a parameter.
std::vector<ParametricGbPoly> katsura3a() {
  return sys({"a*w^2 + 2*x^2 + 2*y^2 + 2*z^2 - w", "2*w*x + 2*x*y + 2*y*z - x", "x^2 + 2*w*y + 2*x*z - y",
              "w + 2*x + 2*y + 2*z - 1"},
             "wxyz", "a");
}

// The checks every computed basis gets: its generators reduce to zero, and
// at each regular point the specialised basis is the reduced ℚ-basis of the
// specialised generators.
void check_basis(const ParametricGroebnerBasis& b, const std::vector<ParametricGbPoly>& gens,
                 const std::vector<std::vector<BigRat>>& points) {
  for (const ParametricGbPoly& g : gens) {
    auto c = b.contains(g);
    ASSERT_TRUE(c.ok());
    EXPECT_TRUE(*c);
  }
  for (const auto& pt : points) {
    // Agreement is expected only where no recorded condition vanishes. A failed ASSERT leaves this
    // helper, not the calling test.
    ASSERT_TRUE(b.is_regular_at(pt));
    auto s = param_basis_specialize_polys(b, pt);
    ASSERT_TRUE(s.ok());
    std::vector<GbPoly> direct_in;
    // The dereference relies on the generators having a value at the point; those passed in here
    // come from text with polynomial coefficients, so no denominator can vanish.
    for (const ParametricGbPoly& g : gens) direct_in.push_back(*param_gbpoly_specialize(g, pt));
    auto direct = buchberger(direct_in, b.order);
    ASSERT_TRUE(direct.ok());
    // Compared as sets, because the two computations may list their elements in different orders.
    EXPECT_EQ(gbtest::as_set(*s), gbtest::as_set(*direct));
  }
}

TEST(ParametricGroebner, TwoLinesMeetAtAPointOfQa) {
  const auto gens = sys({"a*x - y", "x + y - 1"}, "xy", "a");
  const ParametricGroebnerBasis b = compute(gens, kLex);
  // Substituting y = a*x into x + y = 1 gives x = 1/(a + 1) and y = a/(a + 1), hence the two
  // constant terms.
  const ParametricGbPoly x1 = param_gbpoly_add(pp("x", "xy", "a"), term({0, 0}, frac("-1", "a + 1", "a"), 1));
  const ParametricGbPoly y1 = param_gbpoly_add(pp("y", "xy", "a"), term({0, 0}, frac("-a", "a + 1", "a"), 1));
  EXPECT_EQ(b.polys, (std::vector<ParametricGbPoly>{x1, y1}));
  // Making a*x - y monic divides by a. Reducing x + y - 1 by the result leaves ((a + 1)/a)*y - 1,
  // whose leading coefficient adds a + 1.
  EXPECT_EQ(b.conditions, (ParamConditions{ip("a + 1", "a"), ip("a", "a")}));
  EXPECT_EQ(b.generators, gens);
  EXPECT_TRUE(b.eliminated.empty());
  check_basis(b, gens, {{2}, {BigRat(-1, 3)}, {7}});
}

TEST(ParametricGroebner, SmallBasesAndTheirConditions) {
  struct Case {
    std::vector<const char*> gens;
    const char* vars;
    const char* params;
    MonomialOrder order;
    std::vector<const char*> basis;
    std::vector<const char*> conditions;
  };
  // An empty basis or condition list means that part is not compared. In the first case the
  // generator a is a nonzero constant of the field, so the basis is 1 provided a ≠ 0. In the last,
  // putting x = b into x^2 - a leaves b^2 - a, recorded with its sign changed as a - b^2.
  const std::vector<Case> cases = {
      {{"x", "a"}, "x", "a", kLex, {"1"}, {"a"}},
      {{"a*x^2 - 1", "x*y - a"}, "xy", "a", kGrevlex, {}, {}},
      {{"x^2 + a*y", "x*y - b"}, "xy", "ab", kLex, {}, {}},
      {{"0", "a*b*x - b"}, "x", "ab", kGrlex, {}, {"b", "a"}},
      {{"x^2 - a", "x - b"}, "x", "ab", kLex, {"1"}, {"a - b^2"}},
  };
  for (const Case& c : cases) {
    const auto gens = sys(c.gens, c.vars, c.params);
    const ParametricGroebnerBasis b = compute(gens, c.order);
    if (!c.basis.empty()) {
      EXPECT_EQ(b.polys, sys(c.basis, c.vars, c.params)) << c.gens[0];
    }
    if (!c.conditions.empty()) {
      ParamConditions want;
      for (const char* t : c.conditions) want.push_back(ip(t, c.params));
      EXPECT_EQ(b.conditions, want) << c.gens[0];
    }
    std::vector<BigRat> pt;
    // Parameter k gets (3k + 5)/7, so two parameters become 5/7 and 8/7. There a - b^2 is -29/49,
    // which keeps the last case off its own condition.
    for (std::size_t k = 0; k < b.n_params; ++k) pt.emplace_back(static_cast<long>(3 * k + 5), 7);
    check_basis(b, gens, {pt});
  }
}

TEST(ParametricGroebner, KatsuraThreeWithAParameter) {
  const auto gens = katsura3a();
  for (MonomialOrder order : {kGrevlex, kLex}) {
    const ParametricGroebnerBasis b = compute(gens, order);
    EXPECT_FALSE(b.conditions.empty());
    for (std::size_t k = 1; k < b.conditions.size(); ++k) {
      // Each neighbouring pair must be in ascending term order, so the list is sorted and an equal
      // pair next to each other would fail.
      EXPECT_TRUE(int_poly_term_less(b.conditions[k - 1], b.conditions[k]));
    }
    check_basis(b, gens, {{3}, {BigRat(-2, 5)}});
  }
}

// The rehearsal over a prime field only leaves out pairs that reduce to
// zero: the basis, its element order, its conditions and its generators are
// exactly those of the run that reduces every pair.
TEST(ParametricGroebner, RehearsedRunEqualsTheFullRun) {
  struct Case {
    std::vector<const char*> gens;
    const char* vars;
    const char* params;
    MonomialOrder order;
  };
  const char* k3[] = {"a*w^2 + 2*x^2 + 2*y^2 + 2*z^2 - w", "2*w*x + 2*x*y + 2*y*z - x", "x^2 + 2*w*y + 2*x*z - y",
                      "w + 2*x + 2*y + 2*z - 1"};
  const std::vector<const char*> katsura(std::begin(k3), std::end(k3));
  const std::vector<Case> cases = {
      {katsura, "wxyz", "a", kLex},
      {katsura, "wxyz", "a", kGrevlex},
      {katsura, "wxyz", "a", kGrlex},
      {{"a*x - y", "c*x + d*y - 1"}, "xy", "acd", kLex},
      {{"x + y + z", "x*y + y*z + a*z*x", "x*y*z - b"}, "xyz", "ab", kLex},
      {{"x + y + z", "x*y + y*z + a*z*x", "x*y*z - b"}, "xyz", "ab", kGrevlex},
      {{"a*x^2 + y^2 - 1", "x*y - b", "x^3 - a*y"}, "xy", "ab", kLex},
      {{"x^2 - a", "x - b"}, "x", "ab", kLex},
      {{"0", "a*b*x - b"}, "x", "ab", kGrlex},
  };
  for (const Case& c : cases) {
    const auto gens = sys(c.gens, c.vars, c.params);
    auto fast = parametric_groebner(gens, c.order);
    // Passing false switches the rehearsal off, so this run reduces each pair.
    auto full = parametric_groebner(gens, c.order, false);
    ASSERT_TRUE(fast.ok() && full.ok()) << c.gens[0];
    // Whole results are compared, so a difference in element order or conditions fails as well.
    EXPECT_EQ(*fast, *full) << c.gens[0] << " order " << int(c.order);
  }
}

// The fraction-free reduction gives exactly the remainder of the fraction
// arithmetic (light divisors keep param_gbpoly_reduce on fractions), over
// one and over several parameters, in each order.
TEST(ParametricGroebner, FractionFreeReductionMatchesFractions) {
  struct Case {
    std::vector<const char*> divisors;
    const char* p;
    const char* vars;
    const char* params;
  };
  const std::vector<Case> cases = {
      {{"a*x^2 + a*y + y - 1", "a*x*y - 2*x*y - a^2", "y^2 - 3*a*x + 1"}, "x^3*y^2 + a*x*y + y^3 - 7", "xy", "a"},
      {{"a*x - c*y + d", "c*y^2 - a*x - d*x"}, "x^2*y^2 - a*c*x*y + d^2*y - 1", "xy", "acd"},
      {{"a*x + x - 1", "2*a*y^2 - 3*y^2 - a*x"}, "a^2*x^2*y^3 - x^2*y^3 + y + 1/2*a", "xy", "a"},
  };
  for (const Case& c : cases) {
    for (MonomialOrder order : {kLex, kGrlex, kGrevlex}) {
      std::vector<ParametricGbPoly> basis;
      ParamConditions scratch;
      // Monic divisors bring in real fractions: (a - 2)*x*y - a^2 becomes x*y - a^2/(a - 2). The
      // conditions gathered in scratch are not checked, since this test is about remainders.
      for (const char* t : c.divisors) basis.push_back(param_gbpoly_monic(pp(t, c.vars, c.params), order, scratch));
      std::vector<FfDivisor> forms;
      for (const ParametricGbPoly& g : basis) {
        // A divisor may have no fraction-free form, hence the optional; the test requires one for
        // each divisor.
        auto d = ff_divisor_of(g, order);
        ASSERT_TRUE(d.has_value());
        forms.push_back(std::move(*d));
      }
      std::vector<std::size_t> slots(basis.size());
      // The identity map: divisor k of the list is found at position k of forms.
      for (std::size_t k = 0; k < slots.size(); ++k) slots[k] = k;
      const ParametricGbPoly p = pp(c.p, c.vars, c.params);
      auto fractions = param_gbpoly_reduce(p, basis, order, scratch, false);
      auto ff = ff_reduce(p, forms, slots, order, false);
      // ff is an optional around a result, so has_value must be tested before ok.
      ASSERT_TRUE(fractions.ok() && ff.has_value() && ff->ok());
      EXPECT_EQ(ff->value(), fractions.value()) << c.p << " order " << int(order);
    }
  }
}

TEST(ParametricGroebner, MembershipAndIdealComparison) {
  const ParametricGroebnerBasis b1 = compute(sys({"a*x - 1"}, "x", "a"), kLex);
  EXPECT_EQ(b1.polys,
            std::vector<ParametricGbPoly>{param_gbpoly_add(pp("x", "x", "a"), term({0}, frac("-1", "a", "a"), 1))});
  EXPECT_EQ(b1.conditions, ParamConditions{ip("a", "a")});
  EXPECT_TRUE(*b1.contains(pp("a*x - 1", "x", "a")));
  EXPECT_FALSE(*b1.contains(pp("x", "x", "a")));
  // The ideal fixes x = 1/a, so x^2 + x reduces to 1/a^2 + 1/a = (a + 1)/a^2.
  const ParametricGbPoly rem = *b1.reduce(pp("x^2 + x", "x", "a"));
  EXPECT_EQ(rem, term({0}, frac("a + 1", "a^2", "a"), 1));
  // a^2*x - a is a*(a*x - 1), and a is invertible in the coefficient field, so both generate the
  // same ideal.
  const ParametricGroebnerBasis b2 = compute(sys({"a^2*x - a"}, "x", "a"), kLex);
  EXPECT_TRUE(*b1.equals_ideal(b2));
  EXPECT_TRUE(*b2.equals_ideal(b1));
  EXPECT_TRUE(*b1.contains_ideal(b2));
  // An extra variable or an extra parameter puts the ideal in a different ring; the comparisons
  // then answer false and report no error.
  const ParametricGroebnerBasis wider = compute(sys({"a*x - 1"}, "xy", "a"), kLex);
  const ParametricGroebnerBasis more = compute(sys({"a*x - 1"}, "x", "ab"), kLex);
  for (const ParametricGroebnerBasis* o : {&wider, &more}) {
    EXPECT_FALSE(*b1.equals_ideal(*o));
    EXPECT_FALSE(*b1.contains_ideal(*o));
  }
  // x^2 - 1/a^2 = (x - 1/a)*(x + 1/a) lies in the ideal of b1. The reverse fails, because x - 1/a
  // has degree 1 and x^2 cannot reduce it.
  const ParametricGroebnerBasis smaller =
      compute({param_gbpoly_add(pp("x^2", "x", "a"), term({0}, frac("-1", "a^2", "a"), 1))}, kLex);
  EXPECT_TRUE(*b1.contains_ideal(smaller));
  EXPECT_FALSE(*smaller.contains_ideal(b1));
}

TEST(ParametricGroebner, RefusesBadInput) {
  EXPECT_EQ(refusal(parametric_groebner({}, kLex)).display(),
            "a parametric Gröbner basis needs at least one generator");
  // The first generator sets the expected shape, 2 variables and 1 parameter; the second has 3
  // variables and is reported against it.
  const ParamGroebnerError shape = refusal(parametric_groebner({pp("x - a", "xy", "a"), pp("z", "xyz", "a")}, kLex));
  EXPECT_EQ(shape.code(), "E-PARAMGB-002");
  EXPECT_EQ(shape.display(), "generator shape mismatch: expected 2 variables and 1 parameters, got 3 and 1");
}

TEST(ParametricGroebner, SpecializationRefusesOrVerifiesTheLocus) {
  const auto gens = sys({"a*x - y", "c*x + d*y - 1"}, "xy", "acd");
  const ParametricGroebnerBasis b = compute(gens, kLex);
  check_basis(b, gens, {{1, 2, 3}, {BigRat(1, 2), -1, 5}});
  // With a = 0, c = 1, d = 1 only the condition a vanishes, since a*d + c is still 1. The plain
  // specialisation refuses on that alone, while specialize checks the point and returns x = 1, y =
  // 0.
  const std::vector<BigRat> locus{0, 1, 1};
  EXPECT_FALSE(b.is_regular_at(locus));
  EXPECT_EQ(b.vanishing_conditions(locus), ParamConditions{ip("a", "acd")});
  auto plain = param_basis_specialize_polys(b, locus);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().code(), "E-PARAMGB-004");
  EXPECT_EQ(plain.error().count, 1u);
  auto verified = b.specialize(locus);
  ASSERT_TRUE(verified.ok());
  EXPECT_EQ(gbtest::as_set(*verified), gbtest::as_set({gbtest::parse("x - 1", "xy"), gbtest::parse("y", "xy")}));
  // Where the lines are parallel (d·a + c = 0) the recomputation disagrees.
  const std::vector<BigRat> parallel{1, -1, 1};
  // At this point the lines are x - y = 0 and -x + y = 1, which have no common point, while the
  // generic solution x = 1/(a*d + c) has a pole.
  auto off = b.specialize(parallel);
  ASSERT_FALSE(off.ok());
  ASSERT_TRUE(std::holds_alternative<ParamGroebnerError>(off.error()));
  EXPECT_EQ(std::get<ParamGroebnerError>(off.error()).kind, ParamGroebnerError::Kind::DegeneracyLocus);
  // Two values for three parameters: both entry points refuse, but specialize wraps the error in a
  // variant, so it is unpacked before its code is read.
  const std::vector<BigRat> two{1, 2};
  auto count = param_basis_specialize_polys(b, two);
  ASSERT_FALSE(count.ok());
  EXPECT_EQ(count.error().display(), "specialisation needs one value per parameter: expected 3, got 2");
  auto count2 = b.specialize(two);
  ASSERT_FALSE(count2.ok());
  EXPECT_EQ(std::get<ParamGroebnerError>(count2.error()).code(), "E-PARAMGB-003");
}

TEST(ParametricGroebner, VerifiedSpecializationGivesAGroebnerBasis) {
  // At a = 0 the generic leading monomials do not span the specialised
  // ideal's: the answer must still be its reduced basis.
  const auto gens = sys({"x*y - 1", "a*x^2 + y"}, "xy", "a");
  const ParametricGroebnerBasis b = compute(gens, kGrevlex);
  const std::vector<BigRat> zero{0};
  auto s = b.specialize(zero);
  if (!s.ok()) return;  // refusing is also sound
  std::vector<GbPoly> direct_in;
  // At a = 0 the generators become x*y - 1 and y, which together yield the constant 1, so the
  // direct basis describes the whole ring.
  for (const ParametricGbPoly& g : gens) direct_in.push_back(*param_gbpoly_specialize(g, zero));
  EXPECT_EQ(gbtest::as_set(*s), gbtest::as_set(*buchberger(direct_in, kGrevlex)));
}

TEST(ParametricGroebner, EliminationKeepsTheConditions) {
  const ParametricGroebnerBasis b = compute(sys({"a*x - y", "x + y - 1"}, "xy", "a"), kLex);
  const std::vector<std::size_t> none;
  // Eliminating no variable must leave the polynomials unchanged.
  const ParametricGroebnerBasis same = b.eliminate(none);
  EXPECT_EQ(same.polys, b.polys);
  const std::vector<std::size_t> xs{0};
  const ParametricGroebnerBasis e = b.eliminate(xs);
  // Under lex with x before y, the elements free of x generate the elimination ideal; here that is
  // y - a/(a + 1) alone.
  EXPECT_EQ(e.polys, std::vector<ParametricGbPoly>{b.polys[1]});
  // The remaining element was still obtained by dividing by the recorded coefficients, so their
  // conditions go with it.
  EXPECT_EQ(e.conditions, b.conditions);
  EXPECT_EQ(e.eliminated, xs);
  const std::vector<std::size_t> ys{1};
  // A second elimination adds to the list of the first, and index 1 still means y although x is
  // already gone. No nonzero element is free of both variables, so no polynomial remains.
  EXPECT_EQ(e.eliminate(ys).eliminated, (std::vector<std::size_t>{0, 1}));
  EXPECT_TRUE(e.eliminate(ys).polys.empty());
}

TEST(ParametricGroebner, FactoredConditionsAreSortedAndDistinct) {
  // a^2 - 1 splits into a - 1 and a + 1, 2*a + 2 gives a + 1 again once the constant is dropped,
  // and a and -a differ only in sign: four inputs, three factors.
  const ParamConditions raw = {ip("a^2 - 1", "a"), ip("2*a + 2", "a"), ip("a", "a"), ip("-a", "a")};
  EXPECT_EQ(param_basis_factor_conditions(raw), (ParamConditions{ip("a - 1", "a"), ip("a + 1", "a"), ip("a", "a")}));
  // Single terms and linear polynomials split without FLINT; a product
  // of the two kinds goes through it: the same factors either way.
  const ParamConditions split = {ip("a + 2*b + 3", "ab"), ip("b", "ab"), ip("a", "ab")};
  // Constants, signs and multiplicities do not affect where a condition vanishes: -6*a^2*b counts
  // as a and b, and 2*a + 4*b + 6 as a + 2*b + 3.
  EXPECT_EQ(param_basis_factor_conditions({ip("-6*a^2*b", "ab"), ip("2*a + 4*b + 6", "ab")}), split);
  // The product a*b*(a + 2*b + 3), expanded.
  EXPECT_EQ(param_basis_factor_conditions({ip("a^2*b + 2*a*b^2 + 3*a*b", "ab")}), split);
}

TEST(ParametricGroebner, TheBudgetStopsTheRun) {
  // A limit of two steps is far too small for this system, so the run must end with a Steps error
  // and no partial basis.
  push_budget(BudgetLimits{std::nullopt, 2, std::nullopt, std::nullopt});
  auto r = parametric_groebner(katsura3a(), kLex);
  // Popped before the assertions: a failing ASSERT returns at once and would leave the limit in
  // force for later tests.
  pop_budget();
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(std::holds_alternative<BudgetExceeded>(r.error()));
  EXPECT_EQ(std::get<BudgetExceeded>(r.error()).kind, BudgetExceeded::Kind::Steps);
  // The request is made before the run starts and must still be noticed. It is cleared right after
  // the call for the same reason as the budget above.
  request_cancel();
  auto c = parametric_groebner(katsura3a(), kGrevlex);
  clear_cancel();
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(std::get<BudgetExceeded>(c.error()).kind, BudgetExceeded::Kind::Cancelled);
}

}  // namespace
}  // namespace veltrane
