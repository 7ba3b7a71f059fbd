// The compiled evaluator gives eval_f64_at's value (or with bindings
// eval_f64's) bit for bit, a missing value included, at points inside and
// outside the functions' domains.

#include "eval/f64_tape.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "eval/eval_f64.hpp"

namespace veltrane {
namespace {

std::string show(const std::optional<double>& v) {
  if (!v) return "none";
  return std::to_string(*v) + " (bits " + std::to_string(std::bit_cast<std::uint64_t>(*v)) + ")";
}

bool same(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return !a && !b;
  return std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

struct TapeCase {
  const char* what;
  ExprId e;
};

// Expressions over x (the variable) and t, with numbers that truncation and
// rounding to nearest convert apart.
std::vector<TapeCase> tape_cases(ExprPool& pool, ExprId x, ExprId t) {
  auto n = [&](int v) { return pool.integer(v); };
  const ExprId r = pool.add({pool.pow(x, n(2)), n(1)});  // shared below
  const ExprId s = pool.func("sqrt", {r});
  return {
      {"the variable", x},
      {"a constant", pool.rational_i32(1, 3)},
      {"a constant that rounds up", pool.add({pool.rational_i32(1, 10), x})},
      {"an integer past 2^53", pool.intern(node::Integer{(BigInt(1) << 60) + 7})},
      {"an integer past 2^53 that rounds up", pool.mul({pool.intern(node::Integer{(BigInt(1) << 60) + 255}), x})},
      {"a float", pool.float_(53, 0.1)},
      {"pi", pool.add({pool.symbol("pi", Domain::Real), x})},
      {"sums and products in their order", pool.add({pool.mul({pool.rational_i32(1, 10), x}), pool.rational_i32(2, 10),
                                                     pool.mul({x, x, pool.rational_i32(-3, 7)})})},
      {"a shared radical", pool.mul({pool.pow(x, n(3)), pool.pow(s, n(-1)), s, pool.add({s, x})})},
      {"a fractional power", pool.mul({pool.pow(x, pool.rational_i32(1, 3)), pool.pow(pool.add({n(1), x}), n(-1))})},
      {"functions leaving their domain", pool.add({pool.func("log", {x}), pool.func("sqrt", {pool.add({n(1), x})}),
                                                   pool.func("atan", {pool.pow(x, n(-1))})})},
      {"a function of two arguments", pool.func("atan2", {x, pool.add({x, n(2)})})},
      {"an unregistered function", pool.add({x, pool.func("nosuch", {x})})},
      {"the other symbol", pool.mul({x, t, pool.func("sin", {t})})},
      {"a piecewise", pool.add({x, pool.piecewise({{pool.lt(x, n(0)), n(1)}}, n(2))})},
      {"a predicate", pool.mul({x, pool.lt(t, x)})},
      {"a root sum", pool.add({x, pool.intern(node::RootSum{pool.add({pool.pow(t, n(2)), n(-2)}), t,
                                                            pool.mul({t, pool.func("log", {pool.add({x, t})})})})})},
      {"a pole on the way to a finite value", pool.pow(pool.add({n(1), pool.pow(x, n(-1))}), n(-1))},
      {"a quantifier", pool.add({x, pool.intern(node::Forall{t, pool.lt(t, x)})})},
  };
}

std::vector<double> tape_points() {
  const double inf = std::numeric_limits<double>::infinity();
  return {-6.0, -1.0, -0.975, -1e-300, 0.0,
          -0.0, 1e-9, 0.5,    1.0,     2.0 / 3.0,
          7.25, 60.0, inf,    -inf,    std::numeric_limits<double>::quiet_NaN()};
}

TEST(F64Tape, MatchesEvalF64AtBitForBit) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId t = pool.symbol("t", Domain::Real);
  for (const TapeCase& c : tape_cases(pool, x, t)) {
    const F64Tape tape(c.e, x, pool);
    for (double p : tape_points()) {
      const std::optional<double> want = eval_f64_at(c.e, x, p, pool);
      const std::optional<double> got = tape(p);
      EXPECT_TRUE(same(got, want)) << c.what << " at " << p << ": tape " << show(got) << ", walk " << show(want);
    }
  }
}

// With bindings the tape is eval_f64 with var bound to the point: bound
// symbols keep their values (a binding of the variable itself gives way to
// the point), numbers round to nearest, conditions are valued.
TEST(F64Tape, WithBindingsMatchesEvalF64BitForBit) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId t = pool.symbol("t", Domain::Real);
  const std::vector<TapeCase> cases = tape_cases(pool, x, t);
  for (const F64Bindings& bound : {F64Bindings{}, F64Bindings{{t, 1.7}}, F64Bindings{{t, -0.25}, {x, 5.0}}}) {
    for (const TapeCase& c : cases) {
      const F64Tape tape(c.e, x, bound, pool);
      for (double p : tape_points()) {
        F64Bindings at = bound;
        at[x] = p;
        const std::optional<double> want = eval_f64(c.e, at, pool);
        const std::optional<double> got = tape(p);
        EXPECT_TRUE(same(got, want)) << c.what << " with " << bound.size() << " bindings at " << p << ": tape "
                                     << show(got) << ", eval_f64 " << show(want);
        // A value finite throughout is eval_expr's value as it is.
        bool clean = false;
        const std::optional<double> checked = tape.finite_throughout(p, clean);
        EXPECT_TRUE(same(checked, want)) << c.what << " at " << p;
        if (clean) {
          const Result<double, EvalExprError> e = eval_expr(c.e, at, pool);
          EXPECT_TRUE(e.ok() && same(*e, want)) << c.what << " at " << p << " is clean but not eval_expr's value";
        }
      }
    }
  }
}

// A subexpression equal to the variable takes the point's value wherever it
// occurs, as in eval_f64_at, even when the variable is not a symbol.
TEST(F64Tape, CompoundVariable) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId u = pool.add({x, pool.integer(1)});
  const ExprId e = pool.mul({u, pool.func("sin", {u})});
  const F64Tape tape(e, u, pool);
  for (double p : {0.0, 0.5, -3.0}) EXPECT_TRUE(same(tape(p), eval_f64_at(e, u, p, pool)));
  EXPECT_FALSE(F64Tape(pool.mul({x, u}), u, pool)(1.0).has_value());
  // With bindings it is eval_f64's value, which binds symbols only: u is
  // x + 1 with x's value, whatever the point.
  const F64Bindings bound{{x, 2.0}};
  for (double p : {0.0, 0.5, -3.0}) {
    F64Bindings at = bound;
    at[u] = p;
    EXPECT_TRUE(same(F64Tape(e, u, bound, pool)(p), eval_f64(e, at, pool))) << p;
  }
}

}  // namespace
}  // namespace veltrane
