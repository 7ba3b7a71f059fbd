/*
 * Checks what the pool's constructors normalise and what they leave as built. Sums and products
 * are flattened, and sorted by id where order does not matter, but like terms are not collected
 * and one-operand nodes are not unwrapped. Numbers keep their node kind, so a Rational of value 2
 * differs from the Integer 2 unless a converting helper is used. Most tests rely on equal nodes
 * having equal ids; args_of looks inside a node where the order or number of operands matters.
 */
#include <gtest/gtest.h>

#include <limits>

#include "base/panic.hpp"
#include "kernel/display.hpp"
#include "kernel/pool.hpp"

namespace veltrane {
namespace {

class Constructors : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId b = pool.symbol("b", Domain::Real);
  ExprId c = pool.symbol("c", Domain::Real);
  // The third field false makes A and B symbols that do not commute under multiplication; the
  // lower-case ones do.
  ExprId A = pool.intern(node::Symbol{"A", Domain::Real, false});
  ExprId B = pool.intern(node::Symbol{"B", Domain::Real, false});

  // For sums and products only: std::get throws on another node kind.
  const IdList& args_of(ExprId id) {
    const ExprNode& n = pool.get(id);
    if (auto* x = std::get_if<node::Add>(&n)) return x->args;
    return std::get<node::Mul>(n).args;
  }
};

TEST_F(Constructors, SumsFlattenAndSortById) {
  ExprId abc = pool.add({pool.add({a, b}), c});
  EXPECT_EQ(abc, pool.add({a, b, c}));
  EXPECT_EQ(abc, pool.add({c, b, a}));
  // Equal terms stay side by side, with no collection into 2·a; below, a sum of no terms or of one
  // is still a sum node.
  EXPECT_EQ(args_of(pool.add({a, a})), (std::vector<ExprId>{a, a}));
  EXPECT_EQ(pool.kind(pool.add({})), NodeKind::Add);
  EXPECT_TRUE(args_of(pool.add({})).empty());
  EXPECT_EQ(args_of(pool.add({a})), (std::vector<ExprId>{a}));
  // A product inside a sum is not flattened into it, nor the reverse.
  ExprId ab = pool.mul({a, b});
  EXPECT_EQ(args_of(pool.add({ab, c})).size(), 2u);
  EXPECT_EQ(args_of(pool.mul({pool.add({a, b}), c})).size(), 2u);
}

// Debug builds check the canonical forms of the nodes entering the pool; a
// rational that is not reduced can only come from a faulty caller of intern.
TEST_F(Constructors, DebugBuildsRefuseAnUnreducedRational) {
#ifdef NDEBUG
  GTEST_SKIP() << "the canonical-form checks run in debug builds only";
#else
  // Setting numerator and denominator directly leaves 2/4 unreduced. The second value has no
  // common factor but carries its sign in the denominator, which is refused as well.
  BigRat two_quarters;
  two_quarters.get_num() = 2;
  two_quarters.get_den() = 4;
  EXPECT_THROW(pool.intern(node::Rational{two_quarters}), Panic);
  BigRat negative_den;
  negative_den.get_num() = 1;
  negative_den.get_den() = -3;
  EXPECT_THROW(pool.intern(node::Rational{negative_den}), Panic);
  // A denominator of 1 is in reduced form, so a whole number may enter as a Rational node.
  EXPECT_NO_THROW(pool.intern(node::Rational{BigRat(7, 1)}));
#endif
}

TEST_F(Constructors, ProductsSortOnlyWhenAllFactorsCommute) {
  EXPECT_EQ(pool.mul({a, b}), pool.mul({b, a}));
  EXPECT_NE(pool.mul({A, B}), pool.mul({B, A}));
  // One factor that does not commute fixes the whole order: even a, which could move, stays
  // between B and A. Flattening still takes place, as the next line shows.
  EXPECT_EQ(args_of(pool.mul({B, a, A})), (std::vector<ExprId>{B, a, A}));
  EXPECT_EQ(args_of(pool.mul({pool.mul({B, A}), a})), (std::vector<ExprId>{B, A, a}));
}

// A braced list of operands builds the node the vector of the same operands
// builds, whether the two-operand form applies or not (a nested sum or
// product, factors that do not commute, equal operands).
TEST_F(Constructors, BracedAndVectorOperandsBuildOneNode) {
  const ExprId ab = pool.add({a, b});
  const ExprId a_b = pool.mul({a, b});
  const ExprId AB = pool.mul({A, B});
  // Each pair goes through add and mul, so the sum ab is flattened by one and kept as a single
  // factor by the other. {AB, a} and {a, AB} both appear because their products keep the given
  // order and differ.
  const std::pair<ExprId, ExprId> pairs[] = {{a, b}, {b, a},  {a, a},  {ab, c}, {c, ab},  {A, B},
                                             {B, A}, {AB, a}, {a, AB}, {A, a},  {a_b, c}, {c, a_b}};
  for (auto [x, y] : pairs) {
    EXPECT_EQ(pool.add({x, y}), pool.add(std::vector<ExprId>{x, y}));
    EXPECT_EQ(pool.mul({x, y}), pool.mul(std::vector<ExprId>{x, y}));
  }
  EXPECT_EQ(pool.mul({a, b, c}), pool.mul(std::vector<ExprId>{a, b, c}));
}

TEST_F(Constructors, FlatteningLimit) {
  // Two nested sums of 65536 terms each: exactly MAX_FLATTEN after flattening.
  std::vector<ExprId> terms1, terms2;
  for (int i = 0; i < 65536; ++i) terms1.push_back(pool.integer(i));
  for (int i = 65536; i < 131072; ++i) terms2.push_back(pool.integer(i));
  ExprId s1 = pool.add(terms1), s2 = pool.add(terms2);
  EXPECT_EQ(args_of(pool.add({s1, s2})).size(), MAX_FLATTEN);
  // One more entry is over the limit: the caller's list is kept, sorted.
  ExprId over = pool.add({s2, a, s1});
  // Three operands: flattening is all or nothing, so neither nested sum is opened, although one of
  // them alone would fit. The expected list is sorted here because the test does not assume which
  // id is smallest.
  std::vector<ExprId> expected{a, s1, s2};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(args_of(over), expected);
}

TEST_F(Constructors, Rationals) {
  ExprId q = pool.rational_i32(4, 2);
  EXPECT_EQ(pool.kind(q), NodeKind::Rational);
  EXPECT_EQ(std::get<node::Rational>(pool.get(q)).value, BigRat(2));
  EXPECT_NE(q, pool.integer(2));
  EXPECT_EQ(display_plain(pool, pool.rational_i32(1, -2)), "-1/2");
  BigRat four_halves(4, 2);
  // BigRat does not reduce 4/2 by itself. In lowest terms it is 2/1, which rational_to_expr turns
  // into an Integer node, unlike rational_i32 above.
  four_halves.canonicalize();
  EXPECT_EQ(rational_to_expr(pool, four_halves), pool.integer(2));
  EXPECT_EQ(pool.from_number(BigRat(2)), pool.integer(2));
  EXPECT_EQ(pool.from_number(BigInt(2)), pool.integer(2));
  EXPECT_EQ(pool.kind(pool.from_number(BigRat(1, 3))), NodeKind::Rational);
  // The negation of 3/(-6) = -1/2, hence 1/2, with the sign moved out of the denominator.
  EXPECT_EQ(pool.rational_neg(BigInt(3), BigInt(-6)), pool.rational_i32(1, 2));
  EXPECT_THROW(pool.rational_i32(1, 0), Panic);
  // The smallest value of each type has no positive counterpart in that type, so code that negated
  // before converting would overflow.
  EXPECT_EQ(display_plain(pool, pool.integer_i64(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(display_plain(pool, pool.integer(std::numeric_limits<std::int32_t>::min())), "-2147483648");
}

TEST_F(Constructors, PowersAndCoefficients) {
  ExprId zero = pool.integer(0);
  // 0^0 is taken as 1 by the simplifying form. The plain form keeps a^0 as a power and drops only
  // the exponent 1.
  EXPECT_EQ(pow_rational_exp_simplified(pool, zero, BigRat(0)), pool.one());
  ExprId p = pow_rational_exp(pool, a, BigRat(0));
  EXPECT_EQ(pool.kind(p), NodeKind::Pow);
  EXPECT_EQ(pow_rational_exp(pool, a, BigRat(1)), a);
  EXPECT_EQ(mul_by_coefficient(pool, pool.one(), a), a);
  ExprId one_over_one = pool.rational_i32(1, 1);
  // A coefficient is dropped only as the Integer one; the Rational 1/1 has the same value but is
  // another node and stays as a factor.
  EXPECT_EQ(args_of(mul_by_coefficient(pool, one_over_one, a)).size(), 2u);
}

TEST_F(Constructors, FloatsRoundToTheirPrecision) {
  const auto& f53 = std::get<node::Float>(pool.get(pool.float_(53, 0.1))).value;
  EXPECT_EQ(f53.to_f64(), 0.1);
  const auto& f10 = std::get<node::Float>(pool.get(pool.float_(10, 0.1))).value;
  EXPECT_EQ(f10.prec(), 10u);
  // Ten significant bits give 819/8192, as 0.1·8192 = 819.2. The result is exact in a double, so
  // == is sound here.
  EXPECT_EQ(f10.to_f64(), 0.0999755859375);  // 0.1 to 10 bits
  EXPECT_THROW(pool.float_(0, 1.0), Panic);
}

TEST_F(Constructors, SpecialSymbols) {
  EXPECT_EQ(pool.symbol("I", Domain::Complex), pool.imaginary_unit());
  EXPECT_TRUE(is_imaginary_unit(pool, pool.imaginary_unit()));
  EXPECT_TRUE(is_imaginary_unit(pool, pool.intern(node::Symbol{"I", Domain::Complex, false})));
  EXPECT_FALSE(is_imaginary_unit(pool, pool.symbol("I", Domain::Real)));
  EXPECT_EQ(display_plain(pool, pool.pos_infinity()), "\u221E");
  EXPECT_EQ(display_plain(pool, pool.sqrt_minus_one()), "sqrt(-1)");
}

}  // namespace
}  // namespace veltrane
