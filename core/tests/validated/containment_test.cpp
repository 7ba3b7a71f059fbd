// The enclosure contract over random expressions and boxes: for every case of
// containment_cases.inc (random expressions over the elementary functions
// with a Taylor rule) and of higher_function_containment_cases.inc (the same over the
// special functions: gamma and its derivatives, the dilogarithm, the
// exponential integrals, Lambert W, the Fresnel integrals and J0/J1), with
// random boxes and the values at the box's corners and at random interior
// points computed by mpmath at 60 digits (see make_containment_cases.py and
// make_higher_function_containment_cases.py), the range ball of the Taylor model at
// several orders and the branch-and-bound enclosure must contain every
// sample value. The range ball may refuse with a domain or finiteness error
// (its one model may overestimate an argument out of a domain);
// bound_on_box splits such boxes and must enclose.

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "validated/range_enclosure.hpp"
#include "sexpr_reader.hpp"

namespace veltrane {
namespace containment_test {

struct ContainmentCase {
  const char* expr;
  double box[4];  // x lo, x hi, y lo, y hi
  std::vector<const char*> values;
};

const std::vector<ContainmentCase>& containment_cases() {
  static const std::vector<ContainmentCase> cases{
#include "containment_cases.inc"
  };
  return cases;
}

const std::vector<ContainmentCase>& higher_function_containment_cases() {
  static const std::vector<ContainmentCase> cases{
#include "higher_function_containment_cases.inc"
  };
  return cases;
}

using sexpr_cases::SexprReader;

// Whether lo ≤ v ≤ hi for the ball's outward ends, v read at 256 bits.
::testing::AssertionResult encloses_value(const ArbBall& b, const char* value) {
  BigFloat v(256);
  mpfr_set_str(v.inner_mut(), value, 10, MPFR_RNDN);
  BigFloat lo = b.lo(), hi = b.hi();
  if (mpfr_lessequal_p(lo.inner(), v.inner()) != 0 && mpfr_lessequal_p(v.inner(), hi.inner()) != 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "value " << value << " outside [" << b.lo_f64() << ", " << b.hi_f64() << "]";
}

std::vector<BoxEntry> case_box(ExprId x, ExprId y, const double* ends, std::uint32_t prec) {
  return {BoxEntry{BigFloat::from_f64(prec, ends[0]), x, BigFloat::from_f64(prec, ends[1])},
          BoxEntry{BigFloat::from_f64(prec, ends[2]), y, BigFloat::from_f64(prec, ends[3])}};
}

void check_range_ball(const ContainmentCase& c) {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  ExprId e = SexprReader(pool, c.expr).read();
  for (std::size_t order : {1, 3, 6, 12}) {
    for (std::uint32_t prec : {64U, 128U}) {
      auto r = taylor_range_ball(e, pool, case_box(x, y, c.box, prec), order, prec);
      if (!r) {
        EXPECT_TRUE(r.error().kind == ValidatedError::Kind::DomainViolation ||
                    r.error().kind == ValidatedError::Kind::NotFinite)
            << c.expr << ": " << r.error().display();
        continue;
      }
      for (const char* v : c.values) EXPECT_TRUE(encloses_value(*r, v)) << c.expr << " order " << order;
    }
  }
}

void check_bound_on_box(const ContainmentCase& c) {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  ExprId e = SexprReader(pool, c.expr).read();
  BoundOptions opts;
  opts.order = 4;
  opts.tol = 1e-6;
  opts.max_subdivisions = 48;
  std::vector<BoxBound> box{{c.box[0], x, c.box[1]}, {c.box[2], y, c.box[3]}};
  auto r = bound_on_box(e, pool, box, opts);
  ASSERT_TRUE(r) << c.expr << ": " << r.error().display();
  for (const char* v : c.values) EXPECT_TRUE(encloses_value(r->ball, v)) << c.expr;
}

class ContainmentFamily : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ContainmentFamily, RangeBallContainsEverySample) { check_range_ball(containment_cases()[GetParam()]); }

TEST_P(ContainmentFamily, BoundOnBoxContainsEverySample) { check_bound_on_box(containment_cases()[GetParam()]); }

INSTANTIATE_TEST_SUITE_P(Seeded, ContainmentFamily, ::testing::Range<std::size_t>(0, containment_cases().size()));

class SpecialContainmentFamily : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SpecialContainmentFamily, RangeBallContainsEverySample) {
  check_range_ball(higher_function_containment_cases()[GetParam()]);
}

TEST_P(SpecialContainmentFamily, BoundOnBoxContainsEverySample) {
  check_bound_on_box(higher_function_containment_cases()[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(Seeded, SpecialContainmentFamily,
                         ::testing::Range<std::size_t>(0, higher_function_containment_cases().size()));

}  // namespace containment_test
}  // namespace veltrane
