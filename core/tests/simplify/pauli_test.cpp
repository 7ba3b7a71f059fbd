/*
 * Checks the rule for products of two Pauli symbols, first alone through check_rows and then
 * through simplify_pauli. The fixture interns sx, sy and sz as non-commutative symbols and writes
 * the expected results with two helpers that put i, or -1 and i, in front of a symbol. Results are
 * compared as pool ids, so an expected product has to be built in the same form as the rule builds
 * it.
 */
#include <gtest/gtest.h>

#include "rule_test_support.hpp"
#include "simplify/simplify.hpp"

namespace veltrane {
namespace {

class Pauli : public RuleTest {
 protected:
  // The false is the commutative flag. It keeps sx·sy and sy·sx apart as different products, which
  // the table needs because one gives i·sz and the other -i·sz.
  ExprId sigma(const char* name) { return pool.intern(node::Symbol{name, Domain::Complex, false}); }
  ExprId sx = sigma("sx");
  ExprId sy = sigma("sy");
  ExprId sz = sigma("sz");
  ExprId i = pool.symbol("ImagUnit", Domain::Complex);
  ExprId times_i(ExprId s) { return pool.mul({i, s}); }
  ExprId times_minus_i(ExprId s) { return pool.mul({n(-1), i, s}); }
};

TEST_F(Pauli, ProductTable) {
  check_rows(rule::pauli_algebra{}, {
                                        {"sx·sx", pool.mul({sx, sx}), n(1)},
                                        {"sx·sy", pool.mul({sx, sy}), times_i(sz)},
                                        {"sx·sz", pool.mul({sx, sz}), times_minus_i(sy)},
                                        {"sy·sx", pool.mul({sy, sx}), times_minus_i(sz)},
                                        {"sy·sy", pool.mul({sy, sy}), n(1)},
                                        {"sy·sz", pool.mul({sy, sz}), times_i(sx)},
                                        {"sz·sx", pool.mul({sz, sx}), times_i(sy)},
                                        {"sz·sy", pool.mul({sz, sy}), times_minus_i(sx)},
                                        {"sz·sz", pool.mul({sz, sz}), n(1)},
                                    });
  // The imaginary factor is a commutative symbol of its own, written before
  // the matrix, and not the kernel's I.
  const auto& product = std::get<node::Mul>(pool.get(times_i(sz)));
  EXPECT_EQ(product.args, (std::vector<ExprId>{i, sz}));
  EXPECT_NE(i, I);
  EXPECT_TRUE(pool.is_commutative(i));
}

TEST_F(Pauli, OnlyProductsOfTwoPauliSymbols) {
  // The domain of the symbols is not consulted; the commutative flag is.
  ExprId real_sx = pool.intern(node::Symbol{"sx", Domain::Real, false});
  // A product of three factors is declined as a whole; the rule does not reduce its first pair.
  check_rows(rule::pauli_algebra{},
             {
                 {"another domain", pool.mul({real_sx, sy}), times_i(sz)},
                 {"three factors", pool.mul({sx, sy, sz}), std::nullopt},
                 {"2·sx", pool.mul({n(2), sx}), std::nullopt},
                 {"commutative symbols named sx, sy",
                  pool.mul({pool.symbol("sx", Domain::Complex), pool.symbol("sy", Domain::Complex)}), std::nullopt},
                 {"another non-commutative symbol", pool.mul({sx, A}), std::nullopt},
                 {"a power", pool.pow(sx, n(2)), std::nullopt},
                 {"a symbol", sx, std::nullopt},
             });
}

TEST_F(Pauli, ThroughTheEntryPoint) {
  // Term collection comes first: sx·sx becomes sx² before the table sees it.
  EXPECT_EQ(simplify_pauli(pool.mul({sx, sx}), pool).value, pool.pow(sx, n(2)));
  DerivationLog log = simplify_pauli(pool.mul({sy, sx}), pool);
  EXPECT_EQ(log.value, times_minus_i(sz));
  // ASSERT ends the test here if the log is empty, so steps[0] below is not read out of range.
  ASSERT_EQ(log.steps.size(), 1u);
  EXPECT_STREQ(log.steps[0].rule, "pauli_algebra");
  // Inside a sum: sx·sy − i·sz = 0.
  ExprId e = pool.add({pool.mul({sx, sy}), pool.mul({n(-1), i, sz})});
  // The product inside the sum is rewritten to i·sz first, and only then do the terms i·sz and
  // -1·i·sz cancel.
  EXPECT_EQ(simplify_pauli(e, pool).value, n(0));
}

}  // namespace
}  // namespace veltrane
