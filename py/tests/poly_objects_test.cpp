// What Python sees of the modular polynomial results, built here in C++:
// MultiPolyFp (text, terms, degree) and UniPolyFactorModP (factor list and
// modulus).

#include <gtest/gtest.h>

#include <memory>

#include "binding/ref.hpp"
#include "convert/expr_object.hpp"
#include "convert/poly_objects.hpp"
#include "embedded_python.hpp"

namespace veltrane::py {
namespace {

using test::run_python;
using test::veltrane_module;

// Each term pairs an exponent vector with its coefficient: {{}, 3} is the constant 3 and {{1, 1},
// 1} is x0*x1, of total degree 2. The text names variables by position, x0 and x1, not by their
// symbols.
TEST(PolyObjects, MultiPolyFpReadsBack) {
  ASSERT_NE(veltrane_module(), nullptr);
  Ref pool_object = Ref::steal(new_pool_object(std::make_unique<ExprPool>()));
  // Refers to the pool inside the Python object, so pool_object must stay alive as long as pool is
  // used.
  ExprPool& pool = *instance_value<PoolValue>(pool_object.get()).pool;
  const std::vector<ExprId> xy{pool.symbol("x", Domain::Real), pool.symbol("y", Domain::Real)};
  Ref p = Ref::steal(new_multi_poly_fp_object(MultiPolyFp{xy, 1009, {{{}, 3}, {{1, 1}, 1}}}, pool_object.get()));
  Ref zero = Ref::steal(new_multi_poly_fp_object(MultiPolyFp{xy, 1009, {}}, nullptr));
  // The modulus is 2^64 - 59 and the first coefficient one less, both beyond a signed 64-bit
  // integer; a signed conversion would show up as a negative number.
  Ref wide = Ref::steal(new_multi_poly_fp_object(
      MultiPolyFp{xy, 18446744073709551557ULL, {{{0, 0}, 18446744073709551556ULL}, {{2}, 5}}}, nullptr));
  run_python(R"py(
assert type(p).__name__ == "MultiPolyFp"
assert str(p) == "3 + 1*x0*x1 (mod 1009)" and repr(p) == "MultiPolyFp(3 + 1*x0*x1 (mod 1009))"
assert p.terms == {(): 3, (1, 1): 1} and p.terms is not p.terms
assert list(p.terms) == [(), (1, 1)]
assert p.modulus == 1009 and p.total_degree == 2 and p.is_zero is False
assert str(zero) == "0 (mod 1009)" and zero.terms == {} and zero.is_zero and zero.total_degree == 0
# Keys stay as stored (a full vector is not trimmed); residues use 64 bits.
assert wide.terms == {(0, 0): 2**64 - 60, (2,): 5} and wide.modulus == 2**64 - 59
assert str(wide) == "18446744073709551556 + 5*x0^2 (mod 18446744073709551557)"
for name in ("modulus", "terms", "is_zero", "total_degree"):
    try:
        setattr(p, name, 1)
    except AttributeError:
        pass
    else:
        raise AssertionError(name)
)py",
             {{"p", p.get()}, {"zero", zero.get()}, {"wide", wide.get()}});
}

// Reading coefficients from the constant term up, the factors are x + 2 and x + 3. Their product
// x^2 + 5x + 6 is x^2 + 1 modulo 5, the input.
TEST(PolyObjects, FactorModPReadsBack) {
  ASSERT_NE(veltrane_module(), nullptr);
  auto made = factor_univariate_mod_p({1, 0, 1}, 5);
  // Must hold before *made is moved from.
  ASSERT_TRUE(made.ok());
  Ref f = Ref::steal(new_uni_poly_factor_mod_p_object(std::move(*made)));
  run_python(R"py(
assert type(f).__name__ == "UniPolyFactorModP"
assert f.factor_list() == [([2, 1], 1), ([3, 1], 1)]
assert f.factor_list() is not f.factor_list()
assert f.modulus == 5
assert not hasattr(f, "unit") and not hasattr(f, "verification")
)py",
             {{"f", f.get()}});
}

}  // namespace
}  // namespace veltrane::py
