#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "primitive/registry.hpp"
#include "rule_test_support.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

using RegistrySimplification = RuleTest;

TEST_F(RegistrySimplification, FunctionsWithoutASimplerFormAreLeftAlone) {
  check_rows(rule::primitive_simplify{}, {
                                             {"a function nobody registered", pool.func("f", {x}), std::nullopt},
                                             {"a name differing in case", pool.func("Sin", {x}), std::nullopt},
                                             // Elementary functions have no simplification of their own:
                                             // their exact points are constant folding's.
                                             {"sin(0)", pool.func("sin", {n(0)}), std::nullopt},
                                             {"exp(x)", pool.func("exp", {x}), std::nullopt},
                                             {"not a function", pool.add({x, y}), std::nullopt},
                                         });
}

TEST(RegistrySimplificationDeathTest, FirstUseOfTheProbedRegistryDoesNotWaitForItself) {
  // Building the probed registry differentiates every function, and the
  // derivatives are simplified, so this rule runs while that registry is
  // being built. The child process starts with no registry built yet; a
  // stuck construction is ended by the alarm.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(120);
        ExprPool pool;
        ExprId x = pool.symbol("x", Domain::Real);
        (void)simplify(pool.func("sinh", {x}), pool);
        const PrimitiveRegistry& probed = global_registry();
        std::exit(probed.is_registered("sinh") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace veltrane
