// What Python sees of a CertifiedSolution, built here in C++ from chosen
// records: the residual texts of repr, an absent α, to_dict and the balls.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "binding/ref.hpp"
#include "convert/certified_solution_object.hpp"
#include "convert/expr_object.hpp"
#include "embedded_python.hpp"

namespace veltrane::py {
namespace {

using test::run_python;
using test::veltrane_module;

// The table brackets the change of notation: 0.0001 stays positional while 1e-5 takes an exponent,
// and 1e16 is already written with one. Whole numbers keep ".0" in positional form (3.0) but not
// before an exponent, and exponents are not padded, unlike Python's own repr, which gives 1e-05.
TEST(CertifiedSolutionObject, ResidualTexts) {
  const std::vector<std::pair<double, std::string>> cases{
      {0.5, "0.5"},       {3.0, "3.0"},   {1e-5, "1e-5"},     {0.0, "0.0"},       {1e-15, "1e-15"},
      {2.5e-7, "2.5e-7"}, {1e16, "1e16"}, {0.0001, "0.0001"}, {123.25, "123.25"}, {1.5e300, "1.5e300"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(certified_residual_text(v), text) << v;
}

TEST(CertifiedSolutionObject, ReadsBack) {
  ASSERT_NE(veltrane_module(), nullptr);
  Ref pool_object = Ref::steal(new_pool_object(std::make_unique<ExprPool>()));
  // The unique_ptr was given up to the Python object, so the pool is reached back through it.
  ExprPool& pool = *instance_value<PoolValue>(pool_object.get()).pool;
  const std::vector<ExprId> xy{pool.symbol("x", Domain::Real), pool.symbol("y", Domain::Real)};
  CertifiedSolution plain;
  plain.coordinates = {0.25, -2.0};
  // An infinite radius makes each ball cover the whole line, which is why contains(1e300) holds
  // for the uncertified point.
  plain.enclosures = {ArbBall::new_(0.25, std::numeric_limits<double>::infinity(), 128),
                      ArbBall::new_(-2.0, std::numeric_limits<double>::infinity(), 128)};
  plain.max_residual = 1e-5;
  // Copied once plain is filled in, so both share coordinates; smale_alpha stays unset in plain
  // and reads as None.
  CertifiedSolution sure = plain;
  // The first ball spans 0.125 to 0.375, so it holds 0.3 but not 0.5. The midpoints and radii are
  // exact in binary, which allows the exact test of by.mid.
  sure.enclosures = {ArbBall::new_(0.25, 0.125, 64), ArbBall::new_(-2.0, 0.125, 64)};
  sure.smale_alpha = 0.01;
  sure.smale_certified = true;
  sure.max_residual = 1e-15;
  Ref a = Ref::steal(new_certified_solution_object({plain, xy, Ref::borrow(pool_object.get())}));
  Ref b = Ref::steal(new_certified_solution_object({sure, xy, Ref::borrow(pool_object.get())}));
  run_python(R"py(
assert type(a).__name__ == "CertifiedSolution"
assert repr(a) == "CertifiedSolution(residual=1e-5, certified=false)"
assert repr(b) == "CertifiedSolution(residual=1e-15, certified=true)"
assert a.smale_alpha is None and b.smale_alpha == 0.01
assert a.smale_certified is False and b.smale_certified is True
assert a.coordinates == [0.25, -2.0] and a.coordinates is not a.coordinates
d = b.to_dict()
assert list(d.values()) == [0.25, -2.0]
assert [str(k) for k in d] == ["x", "y"]
(bx, by) = b.enclosures()
assert bx.contains(0.3) and not bx.contains(0.5) and by.mid == -2.0
assert b.enclosures()[0] is not bx
# An uncertified point's balls claim nothing.
assert a.enclosures()[0].contains(1e300)
)py",
             {{"a", a.get()}, {"b", b.get()}});
}

}  // namespace
}  // namespace veltrane::py
