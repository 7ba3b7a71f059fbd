// The exact, f64 and complex interpreters: their node rules, the order in
// which errors win, the exact power edges, the principal branches of the
// complex functions, and evaluation of heavily shared graphs.
#include "eval/backends.hpp"

#include <gtest/gtest.h>

#include "eval/eval_ball.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/display.hpp"

#include <cmath>
#include <limits>
#include <numbers>

namespace veltrane {
namespace {

using Kind = EvalError::Kind;

// Its magnitude 2^63 has no positive int64 counterpart, so code that simply negates a negative
// exponent would overflow on it.
constexpr std::int64_t kMinI64 = std::numeric_limits<std::int64_t>::min();

// gtest constructs a new fixture for each test, so expressions and symbols made in one test do not
// reach another.
class Backends : public ::testing::Test {
 protected:
  // Has to stay the first member: the initialisers of x, y and imag below call it, and members are
  // initialised in order of declaration.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId imag = pool.imaginary_unit();
  ExprId i(long v) { return pool.intern(node::Integer{BigInt(v)}); }
  // Takes decimal text because many exponents here, such as 2^64 + 1, do not fit a C++ integer
  // literal.
  ExprId big(const char* decimal) { return pool.intern(node::Integer{BigInt(decimal)}); }
  // Nodes as written, without the canonical forms of the constructors.
  ExprId raw_pow(ExprId b, ExprId e) { return pool.intern(node::Pow{b, e}); }
  ExprId raw_mul(std::vector<ExprId> a) { return pool.intern(node::Mul{std::move(a)}); }
  ExprId raw_add(std::vector<ExprId> a) { return pool.intern(node::Add{std::move(a)}); }
  ExprId f(std::string_view name, std::vector<ExprId> a) { return pool.func(name, std::move(a)); }
  ExprId fl(double v) { return pool.float_(53, v); }
};

EvalError unsupported(std::string_view note) { return EvalError::unsupported(note); }

// --- exact ---------------------------------------------------------------------------------

TEST_F(Backends, ExactValuesAndErrors) {
  // y is left unbound on purpose, so a row shows whether it was evaluated. g(y) reports the
  // unsupported function and not the unbound symbol: exact mode rejects the call before it looks
  // at the argument.
  RationalBindings b;
  b[x] = BigRat(3, 2);
  // A row sets either value or error. The loop tests value first and dereferences error otherwise,
  // so a row with neither would be undefined behaviour.
  struct Row {
    ExprId e;
    std::optional<BigRat> value;
    std::optional<EvalError> error;
  };
  // An even exponent at the very bottom of the int64 range: -1 raised to it is 1, and 0 raised to
  // it is a division by zero.
  const ExprId minus_two_63 = big("-9223372036854775808");
  // With x = 3/2, x + 1 is 5/2 and x^-2 is 4/9. The exponent 2^62 + 1 is odd, so -1 stays -1. An
  // exponent must be an integer literal within int64: the unevaluated sum 1 + 1 is refused
  // although it equals 2, and so is 2^63. The size bound is 2^32 bits: 2^(2^32) needs one bit
  // more, and 3^2710000000 needs about 4295248000 against 4294967296. A true predicate has the
  // value 1, and the piecewise skips x < 1 and takes x < 2.
  const Row rows[] = {
      {raw_add({x, i(1)}), BigRat(5, 2), {}},
      {raw_mul({x, x, pool.rational_i32(-1, 3)}), BigRat(-3, 4), {}},
      {raw_pow(x, i(-2)), BigRat(4, 9), {}},
      {raw_pow(pool.rational_i32(-2, 3), i(3)), BigRat(-8, 27), {}},
      {raw_pow(i(0), i(0)), BigRat(1), {}},
      {raw_pow(i(0), i(-1)), {}, EvalError::of(Kind::DivisionByZero)},
      {raw_pow(i(-1), minus_two_63), BigRat(1), {}},
      {raw_pow(i(-1), big("4611686018427387905")), BigRat(-1), {}},
      {raw_pow(i(0), minus_two_63), {}, EvalError::of(Kind::DivisionByZero)},
      {raw_pow(x, raw_add({i(1), i(1)})), {}, EvalError::of(Kind::NonIntegerExponent)},
      {raw_pow(x, big("9223372036854775808")), {}, EvalError::of(Kind::NonIntegerExponent)},
      {raw_pow(x, pool.rational_i32(1, 2)), {}, EvalError::of(Kind::NonIntegerExponent)},
      // The power is refused by its size before GMP is asked for it.
      {raw_pow(i(2), big("4294967296")), {}, unsupported(EvalError::kPowerTooLarge)},
      {raw_pow(i(3), big("2710000000")), {}, unsupported(EvalError::kPowerTooLarge)},
      {raw_pow(pool.rational_i32(1, 3), big("-2710000000")), {}, unsupported(EvalError::kPowerTooLarge)},
      {f("sin", {i(0)}), {}, EvalError::unsupported_function("sin")},
      {f("g", {y}), {}, EvalError::unsupported_function("g")},
      {fl(0.5), {}, EvalError::of(Kind::FloatInExactMode)},
      {raw_add({x, y}), {}, EvalError::unbound_symbol(y)},
      // The first failing argument in stored order decides.
      {raw_add({f("sin", {x}), fl(1.0)}), {}, EvalError::unsupported_function("sin")},
      {raw_add({fl(1.0), f("sin", {x})}), {}, EvalError::of(Kind::FloatInExactMode)},
      {pool.gt(x, i(1)), BigRat(1), {}},
      {pool.piecewise({{pool.lt(x, i(1)), i(7)}, {pool.lt(x, i(2)), i(8)}}, i(9)), BigRat(8), {}},
      {pool.piecewise({{pool.lt(x, i(0)), i(7)}}, i(9)), BigRat(9), {}},
      {pool.intern(node::Piecewise{{{x, i(1)}}, i(2)}), {}, EvalError::of(Kind::NotAPredicate)},
      {pool.big_o(x), {}, unsupported("BigO")},
      {pool.forall(x, pool.gt(x, i(0))), {}, unsupported("Forall")},
      {pool.exists(x, pool.gt(x, i(0))), {}, unsupported("Exists")},
      {pool.intern(node::RootSum{raw_add({raw_pow(x, i(2)), i(-2)}), x, x}), {}, unsupported("RootSum")},
  };
  for (const Row& r : rows) {
    Result<BigRat, EvalError> got = evaluate_exact(r.e, pool, b);
    if (r.value) {
      // Fatal, because the next line dereferences the result.
      ASSERT_TRUE(got) << display_plain(pool, r.e) << ": " << got.error().display();
      EXPECT_EQ(*got, *r.value) << display_plain(pool, r.e);
    } else {
      ASSERT_FALSE(got) << display_plain(pool, r.e);
      EXPECT_EQ(got.error(), *r.error) << display_plain(pool, r.e) << ": " << got.error().display();
    }
  }
}

TEST_F(Backends, RationalPowers) {
  // Calls the helper directly, without an expression around it. Zero to the power 0 is 1, while
  // zero to any negative power tried here is an error.
  EXPECT_EQ(*rational_pow_i64(BigRat(0), 0), BigRat(1));
  // A negative exponent inverts the base first: (2/3)^-3 = (3/2)^3 = 27/8.
  EXPECT_EQ(*rational_pow_i64(BigRat(2, 3), -3), BigRat(27, 8));
  EXPECT_EQ(*rational_pow_i64(BigRat(-1), kMinI64), BigRat(1));
  EXPECT_EQ(*rational_pow_i64(BigRat(1), kMinI64 + 1), BigRat(1));
  EXPECT_EQ(*rational_pow_i64(BigRat(0), 5), BigRat(0));
  EXPECT_EQ(rational_pow_i64(BigRat(0), kMinI64).error(), EvalError::of(Kind::DivisionByZero));
  // 2^(2^32 − 1) has 2^32 bits: within the bound. Only the size test runs
  // here, through a base whose power would pass it but is cheap: 2^40 bits
  // refused, (3/2)^k refused by the denominator's size alone when k is huge.
  EXPECT_EQ(rational_pow_i64(BigRat(2), std::int64_t{1} << 40).error(), unsupported(EvalError::kPowerTooLarge));
  // The bound applies after the inversion: (1/2)^(-2^33) is 2^(2^33), twice the permitted number
  // of bits in the exponent alone.
  EXPECT_EQ(rational_pow_i64(BigRat(1, 2), -(std::int64_t{1} << 33)).error(), unsupported(EvalError::kPowerTooLarge));
  // A large power inside the bound is really computed: 2^100000 is a one followed by 100000 zero
  // bits, hence 100001 bits.
  const BigRat r = *rational_pow_i64(BigRat(2), 100000);
  EXPECT_EQ(mpz_sizeinbase(r.get_num_mpz_t(), 2), 100001u);
}

TEST_F(Backends, ExactPredicates) {
  // As before y has no binding, so a predicate that reaches y > 0 fails, and one that returns a
  // truth value must have stopped earlier.
  RationalBindings b;
  b[x] = BigRat(1, 3);
  struct Row {
    ExprId p;
    std::optional<bool> value;
    std::optional<EvalError> error;
  };
  // 2/6 equals 1/3 because the comparison is between values and not between written fractions. An
  // And without operands is true and an Or without operands is false, the neutral element of each.
  // Order matters for Or: with y > 0 in front the unbound symbol is reported, although x < 1
  // behind it is true. The comparisons, Not and True check their operand count.
  const Row rows[] = {
      {pool.lt(x, pool.rational_i32(1, 2)), true, {}},
      {pool.pred_eq(x, pool.rational_i32(2, 6)), true, {}},
      {pool.pred_ne(x, pool.rational_i32(1, 3)), false, {}},
      {pool.intern(node::Predicate{PredicateKind::And, {}}), true, {}},
      {pool.intern(node::Predicate{PredicateKind::Or, {}}), false, {}},
      // And stops at its first false operand, Or at its first true one.
      {pool.intern(node::Predicate{PredicateKind::And, {pool.gt(x, i(1)), pool.gt(y, i(0))}}), false, {}},
      {pool.intern(node::Predicate{PredicateKind::Or, {pool.lt(x, i(1)), pool.gt(y, i(0))}}), true, {}},
      {pool.intern(node::Predicate{PredicateKind::Or, {pool.gt(y, i(0)), pool.lt(x, i(1))}}),
       {},
       EvalError::unbound_symbol(y)},
      {pool.intern(node::Predicate{PredicateKind::Not, {pool.gt(x, i(1))}}), true, {}},
      {pool.intern(node::Predicate{PredicateKind::Lt, {x, i(1), i(2)}}),
       {},
       EvalError::operand_count(PredicateKind::Lt, 2, 3)},
      {pool.intern(node::Predicate{PredicateKind::Not, {}}), {}, EvalError::operand_count(PredicateKind::Not, 1, 0)},
      {pool.intern(node::Predicate{PredicateKind::True, {x}}), {}, EvalError::operand_count(PredicateKind::True, 0, 1)},
      {x, {}, EvalError::of(Kind::NotAPredicate)},
  };
  for (const Row& r : rows) {
    Result<bool, EvalError> got = evaluate_predicate_exact(r.p, pool, b);
    if (r.value) {
      ASSERT_TRUE(got) << display_plain(pool, r.p);
      EXPECT_EQ(*got, *r.value) << display_plain(pool, r.p);
    } else {
      ASSERT_FALSE(got) << display_plain(pool, r.p);
      EXPECT_EQ(got.error(), *r.error) << display_plain(pool, r.p);
    }
  }
}

// --- f64 -----------------------------------------------------------------------------------

TEST_F(Backends, F64ValuesAndErrors) {
  F64Bindings b;
  // Exactly representable, as is its square root 0.5.
  b[x] = 0.25;
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    ExprId e;
    std::optional<double> value;
    std::optional<EvalError> error;
  };
  // 1 · 0^-1. The f64 interpreter follows IEEE arithmetic and gives infinity here, where the exact
  // one reports a division by zero.
  const ExprId one_over_zero = raw_mul({i(1), raw_pow(i(0), i(-1))});
  const Row rows[] = {
      {raw_add({x, pool.rational_i32(1, 3), fl(0.5)}), 0.25 + 1.0 / 3.0 + 0.5, {}},
      {raw_pow(x, fl(0.5)), 0.5, {}},
      {f("sqrt", {x}), 0.5, {}},
      {f("exp", {f("log", {x})}), 0.25, {}},
      {f("sin", {x}), std::sin(0.25), {}},
      {f("cos", {x}), std::cos(0.25), {}},
      {one_over_zero, inf, {}},
      {f("tan", {x}), {}, EvalError::unsupported_function("tan")},
      // The argument is evaluated before the name is matched ...
      {f("foo", {y}), {}, EvalError::unbound_symbol(y)},
      // ... except when the argument count already rules the call out.
      {f("max", {x, y}), {}, EvalError::unsupported_function("max")},
      {pool.lt(x, i(1)), 1.0, {}},
      {pool.piecewise({{pool.gt(x, i(1)), i(5)}}, i(6)), 6.0, {}},
      {pool.big_o(x), {}, unsupported("BigO")},
      {pool.intern(node::RootSum{raw_pow(x, i(2)), x, x}), {}, unsupported("RootSum")},
  };
  for (const Row& r : rows) {
    Result<double, EvalError> got = interpret_f64(r.e, pool, b);
    if (r.value) {
      ASSERT_TRUE(got) << display_plain(pool, r.e);
      // Allows a few units in the last place, since exp(log(x)) passes through two rounded
      // functions. Equal infinities also pass.
      EXPECT_DOUBLE_EQ(*got, *r.value) << display_plain(pool, r.e);
    } else {
      ASSERT_FALSE(got) << display_plain(pool, r.e);
      EXPECT_EQ(got.error(), *r.error) << display_plain(pool, r.e);
    }
  }
  // The same expression gave infinity in the table above: interpret_f64 hands back whatever the
  // arithmetic yields, while evaluate_f64 turns a non-finite result into an error.
  EXPECT_EQ(evaluate_f64(one_over_zero, pool, b).error(), EvalError::of(Kind::NonFinite));
  EXPECT_EQ(*evaluate_f64(x, pool, b), 0.25);
  // A 64-bit integer converts correctly rounded.
  EXPECT_EQ(*interpret_f64(big("9007199254740993"), pool, b), 9007199254740992.0);
}

TEST_F(Backends, F64PredicatesUseIeeeComparisons) {
  F64Bindings b;
  // With NaN both x < 1 and x >= 1 are false, so neither comparison may be computed as the
  // negation of the other.
  b[x] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(*interpret_predicate_f64(pool.lt(x, i(1)), pool, b));
  EXPECT_FALSE(*interpret_predicate_f64(pool.ge(x, i(1)), pool, b));
  // Both operands are the same node, yet the answer is false. A shortcut that called equal ids
  // equal would break this.
  EXPECT_FALSE(*interpret_predicate_f64(pool.pred_eq(x, x), pool, b));
  EXPECT_TRUE(*interpret_predicate_f64(pool.pred_ne(x, x), pool, b));
  EXPECT_EQ(interpret_predicate_f64(pool.intern(node::Predicate{PredicateKind::Gt, {x}}), pool, b).error(),
            EvalError::operand_count(PredicateKind::Gt, 2, 1));
  // y is unbound, but the complaint is that the condition is no predicate: that is found out
  // before the symbol is looked up.
  EXPECT_EQ(interpret_f64(pool.intern(node::Piecewise{{{y, i(1)}}, i(2)}), pool, b).error(),
            EvalError::of(Kind::NotAPredicate));
}

// e(k + 1) = e(k)·e(k) as one Mul node over the same child: 2^k paths, k + 1
// distinct nodes. Without a per-call memo these evaluations would not end.
TEST_F(Backends, SharedGraphsEvaluateOncePerNode) {
  ExprId e = x;
  // raw_mul keeps both operands as they are. The result stands for x^(2^200), an even power, from
  // only 201 distinct nodes.
  for (int k = 0; k < 200; ++k) e = raw_mul({e, e});
  RationalBindings rb;
  rb[x] = BigRat(-1);
  // -1 is squared to 1 at the first level and stays 1, so the exact numbers do not grow however
  // deep the graph is.
  EXPECT_EQ(*evaluate_exact(e, pool, rb), BigRat(1));
  F64Bindings fb;
  fb[x] = 1.0;
  EXPECT_EQ(*interpret_f64(e, pool, fb), 1.0);
  ComplexBindings cb;
  // x is i here, and the levels give -1, then 1, then 1 again up to the top.
  cb[x] = {0.0, 1.0};
  EXPECT_EQ(*interpret_complex(e, pool, cb), (Complex64{1.0, 0.0}));
  // A shared failing child reports its error once, unchanged.
  ExprId g = f("tan", {x});
  // 2^200 paths lead to the one failing tan node, so errors have to be remembered or passed up at
  // once just like values.
  for (int k = 0; k < 200; ++k) g = raw_add({g, g});
  EXPECT_EQ(interpret_f64(g, pool, fb).error(), EvalError::unsupported_function("tan"));
}

// --- complex -------------------------------------------------------------------------------

bool near(Complex64 a, Complex64 b, double tol = 1e-14) {
  return std::fabs(a.re - b.re) <= tol && std::fabs(a.im - b.im) <= tol;
}

TEST_F(Backends, ComplexValuesAndBranches) {
  const double pi = std::numbers::pi;
  ComplexBindings b;
  const ExprId w = pool.symbol("w", Domain::Complex);
  const ExprId neg_zero_im = pool.symbol("n", Domain::Complex);
  const ExprId zero = pool.symbol("zero", Domain::Complex);
  const ExprId zi = pool.symbol("zi", Domain::Complex);
  const ExprId three = pool.symbol("three", Domain::Complex);
  // w = 1 + 2i. Then w·(3 + 4i) = 3 + 4i + 6i - 8 = -5 + 10i, w^2 = -3 + 4i and w^3 = -11 - 2i,
  // and 1/w = (1 - 2i)/5 = 0.2 - 0.4i.
  b[w] = {1.0, 2.0};
  // The sign of the zero places this point just below the negative real axis, so its logarithm has
  // the imaginary part -π, where the literal -1 gives +π.
  b[neg_zero_im] = {-1.0, -0.0};
  b[zero] = {0.0, 0.0};
  b[zi] = {0.0, 1.0};
  // A symbol bound to a real integer value, as opposed to an integer literal, so that the exponent
  // is recognised by its value.
  b[three] = {3.0, 0.0};
  struct Row {
    ExprId e;
    std::optional<Complex64> value;
    std::optional<EvalError> error;
  };
  const ExprId minus_two_63 = big("-9223372036854775808");
  const Row rows[] = {
      {raw_pow(imag, i(2)), Complex64{-1.0, 0.0}, {}},
      {raw_mul({w, raw_add({i(3), raw_mul({i(4), imag})})}), Complex64{-5.0, 10.0}, {}},
      {raw_pow(w, three), Complex64{-11.0, -2.0}, {}},  // a real integer exponent goes through powi
      {raw_pow(w, i(-1)), Complex64{0.2, -0.4}, {}},
      {f("re", {w}), Complex64{1.0, 0.0}, {}},
      {f("im", {w}), Complex64{2.0, 0.0}, {}},
      {f("conjugate", {w}), Complex64{1.0, -2.0}, {}},
      {f("exp", {raw_mul({imag, fl(pi)})}), Complex64{-1.0, std::sin(pi)}, {}},
      {f("sin", {w}), Complex64{std::sin(1.0) * std::cosh(2.0), std::cos(1.0) * std::sinh(2.0)}, {}},
      {f("cos", {w}), Complex64{std::cos(1.0) * std::cosh(2.0), -std::sin(1.0) * std::sinh(2.0)}, {}},
      {f("log", {i(-1)}), Complex64{0.0, pi}, {}},
      {f("log", {neg_zero_im}), Complex64{0.0, -pi}, {}},
      {f("log", {fl(1e200)}), Complex64{std::log(1e200), 0.0}, {}},
      {f("log", {fl(1e-300)}), Complex64{std::log(1e-300), 0.0}, {}},
      {f("log", {i(0)}), {}, unsupported(EvalError::kBranchCut)},
      {f("arg", {i(-1)}), {}, unsupported(EvalError::kBranchCut)},
      {f("arg", {i(0)}), {}, unsupported(EvalError::kBranchCut)},
      {f("arg", {neg_zero_im}), {}, unsupported(EvalError::kBranchCut)},
      {f("arg", {zi}), Complex64{pi / 2, 0.0}, {}},
      {f("sqrt", {i(-4)}), Complex64{1.2246467991473532e-16, 2.0}, {}},
      {f("sqrt", {i(0)}), Complex64{0.0, 0.0}, {}},
      {f("acos", {fl(0.5)}), Complex64{std::acos(0.5), 0.0}, {}},
      {f("acos", {i(2)}), Complex64{0.0, std::acosh(2.0)}, {}},
      {f("tan", {w}), {}, EvalError::unsupported_function("tan")},
      {f("atan2", {w, w}), {}, EvalError::unsupported_function("atan2")},
      {raw_pow(i(0), i(-1)), {}, EvalError::of(Kind::DivisionByZero)},
      {raw_pow(i(0), fl(0.5)), Complex64{0.0, 0.0}, {}},
      {raw_pow(i(0), zero), Complex64{1.0, 0.0}, {}},
      {raw_pow(i(0), zi), {}, EvalError::of(Kind::DivisionByZero)},
      {raw_pow(i(0), fl(-0.5)), {}, EvalError::of(Kind::DivisionByZero)},
      {raw_pow(i(2), minus_two_63), {}, EvalError::of(Kind::NonFinite)},
      {raw_pow(i(4), fl(0.5)), Complex64{2.0, 0.0}, {}},
      {y, {}, EvalError::unbound_symbol(y)},
      {pool.symbol("I", Domain::Real), {}, EvalError::unbound_symbol(pool.symbol("I", Domain::Real))},
      {pool.piecewise({{pool.gt(x, i(0)), i(1)}}, i(2)), {}, unsupported(EvalError::kUnknown)},
      {pool.gt(x, i(0)), {}, unsupported(EvalError::kUnknown)},
      {pool.big_o(x), {}, unsupported("BigO")},
  };
  for (const Row& r : rows) {
    Result<Complex64, EvalError> got = interpret_complex(r.e, pool, b);
    if (r.value) {
      ASSERT_TRUE(got) << display_plain(pool, r.e) << ": " << got.error().display();
      // A tolerance is needed because the library functions round. The message prints both parts
      // so that a miss can be judged.
      EXPECT_TRUE(near(*got, *r.value)) << display_plain(pool, r.e) << " = (" << got->re << ", " << got->im << ")";
    } else {
      ASSERT_FALSE(got) << display_plain(pool, r.e);
      EXPECT_EQ(got.error(), *r.error) << display_plain(pool, r.e);
    }
  }
  // A binding of the imaginary unit's symbol takes precedence.
  b[imag] = {5.0, 0.0};
  EXPECT_EQ(*interpret_complex(imag, pool, b), (Complex64{5.0, 0.0}));
}

// Real arithmetic on (re, im) pairs leaves −0 imaginary parts behind (cos of
// a real, a product of two negatives, the conjugate of a real); a real
// subexpression must still reach a logarithm, root or power as (x, +0), so
// that a real argument gets the principal value.
TEST_F(Backends, RealSubexpressionsGivePrincipalValues) {
  const double pi = std::numbers::pi;
  ComplexBindings b;
  b[x] = {0.4439, 0.0};
  b[y] = {2.0, 0.0};
  const ExprId neg_zero_im = pool.symbol("n", Domain::Complex);
  // The one deliberate -0, to show that the interpreter's clean-up of real subexpressions does not
  // alter a value the caller supplied.
  b[neg_zero_im] = {-1.0, -0.0};
  // cos(0.4439) is about 0.903, so l is about -0.102. It is negative, which makes a second
  // logarithm take the value log(-l) + πi.
  const double l = std::log(std::cos(0.4439));
  struct Row {
    ExprId e;
    Complex64 value;
  };
  // Every argument of log, sqrt, acos and the power is real but comes out of arithmetic that can
  // leave -0. cos 2 is about -0.416, so 3/2 · 2 · cos 2 is about -1.248 and its logarithm has the
  // imaginary part +π. A -0 taken for a point below the cut would give -π, or a root with negative
  // imaginary part. In the last row the product with cos(0) = 1 has to keep the bound -0.
  const Row rows[] = {
      {f("log", {f("log", {f("cos", {x})})}), {std::log(-l), pi}},
      // log(3y·cos(y)/2) with cos y < 0
      {f("log", {raw_mul({pool.rational_i32(3, 2), y, f("cos", {y})})}), {std::log(-1.5 * 2.0 * std::cos(2.0)), pi}},
      {f("log", {raw_mul({i(-1), i(-1), i(-1)})}), {0.0, pi}},
      {f("log", {raw_mul({i(-1), f("conjugate", {y})})}), {std::log(2.0), pi}},
      {f("sqrt", {raw_mul({i(-1), f("cos", {x})})}), {0.0, std::sqrt(std::cos(0.4439))}},
      {raw_pow(raw_mul({i(-1), f("cos", {x})}), pool.rational_i32(1, 2)), {0.0, std::sqrt(std::cos(0.4439))}},
      {f("arg", {f("cos", {x})}), {0.0, 0.0}},
      {f("acos", {raw_mul({i(2), f("exp", {i(0)})})}), {0.0, std::acosh(2.0)}},
      // A −0 that comes in through a binding is kept: below the cut.
      {f("log", {neg_zero_im}), {0.0, -pi}},
      {f("log", {raw_mul({neg_zero_im, f("cos", {i(0)})})}), {0.0, -pi}},
  };
  for (const Row& r : rows) {
    Result<Complex64, EvalError> got = interpret_complex(r.e, pool, b);
    ASSERT_TRUE(got) << display_plain(pool, r.e) << ": " << got.error().display();
    EXPECT_TRUE(near(*got, r.value)) << display_plain(pool, r.e) << " = (" << got->re << ", " << got->im << ")";
    // Needed beside near, which accepts either zero: the arg row expects +0.
    EXPECT_EQ(std::signbit(got->im), std::signbit(r.value.im)) << display_plain(pool, r.e);
  }
}

// Calls the arithmetic directly, without a pool or bindings. The root of 1e300 + 1e300i needs its
// own tolerance: its parts are near 1e150, so 1e140 is a relative error of about 1e-10, while the
// default of 1e-14 would be far below one rounding step. Squaring a part of the argument would
// give 1e600, which overflows a double.
TEST_F(Backends, ComplexHelpers) {
  EXPECT_EQ(*complex_powi({0.0, 0.0}, 0), (Complex64{1.0, 0.0}));
  // (1 + i)^4 = -4, and one more factor gives -4 - 4i.
  EXPECT_EQ(*complex_powi({1.0, 1.0}, 5), (Complex64{-4.0, -4.0}));
  // The exponent is even, so the value is 1, and its magnitude cannot be formed by negating it as
  // an int64.
  EXPECT_EQ(*complex_powi({-1.0, 0.0}, kMinI64), (Complex64{1.0, -0.0}));
  EXPECT_EQ(complex_powi({0.0, 0.0}, -3).error(), EvalError::of(Kind::DivisionByZero));
  // The true value is 1e400, beyond the largest double.
  EXPECT_EQ(complex_powi({1e-200, 0.0}, -2).error(), EvalError::of(Kind::NonFinite));
  // complex_pow refuses 0^0, although complex_powi above returns 1 for it. The interpreter gets 1
  // for a zero exponent because real integer exponents take the integer route.
  EXPECT_EQ(complex_pow({0.0, 0.0}, {0.0, 0.0}).error(), unsupported(EvalError::kBranchCut));
  // A zero base is settled before a logarithm is taken, and a NaN in the exponent leads to the
  // same error as a pole, not to a NaN result.
  EXPECT_EQ(complex_pow({0.0, 0.0}, {1.0, std::nan("")}).error(), EvalError::of(Kind::DivisionByZero));
  EXPECT_EQ(*complex_pow({0.0, 0.0}, {2.0, 0.0}), (Complex64{0.0, 0.0}));
  // log i = iπ/2, so i^i = e^(i · iπ/2) = e^(-π/2), a real number.
  EXPECT_TRUE(near(*complex_pow({0.0, 1.0}, {0.0, 1.0}), {std::exp(-std::numbers::pi / 2), 0.0}));
  EXPECT_TRUE(near(complex_sqrt({0.0, 2.0}), {1.0, 1.0}));
  // Below the cut the root lies in the lower half-plane.
  EXPECT_TRUE(near(complex_sqrt({-4.0, -0.0}), {0.0, -2.0}));
  // Moduli outside the normal range use the scaled hypotenuse.
  EXPECT_TRUE(near(complex_sqrt({1e300, 1e300}),
                   {std::sqrt(1e300 * std::sqrt(2.0)) * std::cos(std::numbers::pi / 8),
                    std::sqrt(1e300 * std::sqrt(2.0)) * std::sin(std::numbers::pi / 8)},
                   1e140));
  // Checked through the cosine instead of a fixed number, using cos(a + bi) = cos a · cosh b - i ·
  // sin a · sinh b.
  const Result<Complex64, EvalError> a = complex_acos({0.3, 0.4});
  ASSERT_TRUE(a);
  // cos(acos z) = z
  EXPECT_TRUE(near({std::cos(a->re) * std::cosh(a->im), -std::sin(a->re) * std::sinh(a->im)}, {0.3, 0.4}));
}

// An integer exponent past 64 bits, as a literal or as a real value of 2^63
// or more, keeps its parity: (−1)^n and i^n are exact, where e^(n·log z)
// turned the rounding error of n·π into any point of the unit circle.
TEST_F(Backends, ComplexPowersWithExponentsPastSixtyFourBits) {
  ComplexBindings b;
  const ExprId minus_one = pool.symbol("m", Domain::Complex);
  const ExprId big_exponent = pool.symbol("k", Domain::Complex);
  b[minus_one] = {-1.0, 0.0};
  // A double this large is necessarily an even integer, so a real exponent of this size makes the
  // power of -1 equal to 1.
  b[big_exponent] = {18446744073709551616.0, 0.0};  // 2^64
  struct Row {
    ExprId e;
    Complex64 value;
  };
  // The parity has to come from the integer itself: 2^64 + 1 has no double of its own and would
  // round to the even 2^64, turning -1 into 1. For the base i the exponent counts modulo 4: 2^64
  // leaves 0 and gives 1, 2^64 + 1 leaves 1 and gives i, and 2^64 + 3 leaves 3 and gives -i. 0.5
  // to such a power underflows to zero.
  const Row rows[] = {
      {raw_pow(minus_one, big("18446744073709551617")), {-1.0, 0.0}},
      {raw_pow(minus_one, big("18446744073709551616")), {1.0, 0.0}},
      {raw_pow(minus_one, big("-18446744073709551617")), {-1.0, 0.0}},
      {raw_pow(minus_one, big("9223372036854775809")), {-1.0, 0.0}},
      {raw_pow(imag, big("18446744073709551616")), {1.0, 0.0}},
      {raw_pow(imag, big("18446744073709551617")), {0.0, 1.0}},
      {raw_pow(imag, big("18446744073709551619")), {0.0, -1.0}},
      {raw_pow(minus_one, big_exponent), {1.0, 0.0}},
      {raw_pow(imag, big_exponent), {1.0, 0.0}},
      {raw_pow(fl(0.5), big("18446744073709551617")), {0.0, 0.0}},
  };
  for (const Row& r : rows) {
    Result<Complex64, EvalError> got = interpret_complex(r.e, pool, b);
    ASSERT_TRUE(got) << display_plain(pool, r.e) << ": " << got.error().display();
    // Compared without a tolerance, unlike the other complex tables, because these powers are
    // meant to be exact.
    EXPECT_EQ(got->re, r.value.re) << display_plain(pool, r.e) << " = (" << got->re << ", " << got->im << ")";
    EXPECT_EQ(got->im, r.value.im) << display_plain(pool, r.e) << " = (" << got->re << ", " << got->im << ")";
  }
  EXPECT_EQ(interpret_complex(raw_pow(i(0), big("-18446744073709551617")), pool, b).error(),
            EvalError::of(Kind::DivisionByZero));
  // 2^(2^64 + 1) overflows a double, and evaluate_complex reports that as an error.
  EXPECT_EQ(evaluate_complex(raw_pow(i(2), big("18446744073709551617")), pool, b).error(),
            EvalError::of(Kind::NonFinite));
  // The exponent is 2^128 + 1, odd and wider than any built-in integer type used here.
  EXPECT_EQ(*complex_pow_integer({-1.0, 0.0}, BigInt("340282366920938463463374607431768211457")),
            (Complex64{-1.0, 0.0}));
}

TEST_F(Backends, EvaluateComplexRefusesNonFiniteParts) {
  ComplexBindings b;
  // e^1000 is near 1e434, past the largest double of about 1.8e308.
  EXPECT_EQ(evaluate_complex(f("exp", {i(1000)}), pool, b).error(), EvalError::of(Kind::NonFinite));
  EXPECT_EQ(*evaluate_complex(f("exp", {i(0)}), pool, b), (Complex64{1.0, 0.0}));
}

// π, made with any domain, is the pool's one π, and every numeric
// evaluator values it as π unless it is bound; the exact evaluator, which
// has no value for it, says so (the note the "auto" mode of evaluate reads).
TEST_F(Backends, PiIsValuedUnlessBound) {
  const ExprId pi = pool.symbol("pi", Domain::Real);
  // Equal ids, although the symbol was requested with a real domain: the request leads to the node
  // the pool already keeps for π.
  ASSERT_EQ(pi, pool.pi_symbol());
  const ExprId e = pool.add({pool.mul({i(2), pi}), x});  // 2π + x
  const double want = 2 * std::numbers::pi + 1;
  const F64Bindings fx{{x, 1.0}};
  // Exact equality holds because doubling π does not round, which leaves a single rounding in the
  // final addition whatever the order of the operands.
  EXPECT_EQ(interpret_f64(e, pool, fx).value(), want);
  EXPECT_EQ(eval_expr(e, fx, pool).value(), want);
  EXPECT_EQ(evaluate_complex(e, pool, ComplexBindings{{x, {1.0, 0.0}}}).value(), (Complex64{want, 0.0}));
  BallBindings balls(128);
  insert_ball_binding(balls, x, ArbBall::exact_int(1, 128));
  const std::optional<ArbBall> ball = eval_ball(balls, e, pool);
  ASSERT_TRUE(ball);
  EXPECT_LE(ball->lo_f64(), want);
  EXPECT_GE(ball->hi_f64(), want);
  // Neighbouring doubles near 7.28 are about 9e-16 apart, so a radius under 1e-30 shows that the
  // ball was computed at its 128 bits and not widened by a double's rounding error.
  EXPECT_LT(mpfr_cmp_d(ball->rad.inner(), 1e-30), 0);
  EXPECT_EQ(evaluate_exact(e, pool, RationalBindings{{x, BigRat(1)}}).error(), unsupported(EvalError::kIrrationalPi));
  // A binding wins.
  EXPECT_EQ(interpret_f64(e, pool, F64Bindings{{x, 1.0}, {pi, 3.0}}).value(), 7.0);
  // With π bound to 3 the sum is 2·3 + 1 = 7, and the exact evaluator no longer has a reason to
  // refuse.
  EXPECT_EQ(evaluate_exact(e, pool, RationalBindings{{x, BigRat(1)}, {pi, BigRat(3)}}).value(), BigRat(7));
}

TEST_F(Backends, ErrorTextsAndCodes) {
  struct Row {
    EvalError e;
    const char* code;
  };
  // The code does not follow from the kind alone: both the BigO and the branch cut errors are
  // built by unsupported, yet the branch cut note has a code of its own.
  const Row rows[] = {
      {EvalError::unbound_symbol(x), "E-EVAL-001"},
      {EvalError::of(Kind::FloatInExactMode), "E-EVAL-002"},
      {EvalError::of(Kind::NonIntegerExponent), "E-EVAL-003"},
      {EvalError::of(Kind::DivisionByZero), "E-EVAL-004"},
      {EvalError::unsupported_function("tan"), "E-EVAL-005"},
      {unsupported("BigO"), "E-EVAL-006"},
      {EvalError::operand_count(PredicateKind::Lt, 2, 3), "E-EVAL-007"},
      {EvalError::of(Kind::NotAPredicate), "E-EVAL-008"},
      {EvalError::of(Kind::NonFinite), "E-EVAL-009"},
      {EvalError::of(Kind::BallFailed), "E-EVAL-010"},
      {unsupported(EvalError::kBranchCut), "E-EVAL-011"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.e.code(), r.code);
    // Here a text merely has to exist. The two lines after the loop fix the wording where a
    // message includes counts or a function name.
    EXPECT_FALSE(r.e.display().empty()) << r.code;
  }
  EXPECT_EQ(EvalError::operand_count(PredicateKind::Lt, 2, 3).display(), "predicate Lt takes 2 operands, got 3");
  EXPECT_EQ(EvalError::unsupported_function("tan").display(), "function 'tan' is not supported by this evaluator");
}

}  // namespace
}  // namespace veltrane
