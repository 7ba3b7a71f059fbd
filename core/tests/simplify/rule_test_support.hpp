#pragma once
// A pool with a few symbols, and a check of the protocol every built-in rule
// follows: a rewrite is a new id with exactly one step {name, before, after}.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kernel/display.hpp"
#include "simplify/rule.hpp"

namespace veltrane {

class RuleTest : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId b = pool.symbol("b", Domain::Real);
  ExprId A = pool.intern(node::Symbol{"A", Domain::Real, false});
  ExprId B = pool.intern(node::Symbol{"B", Domain::Real, false});
  ExprId C = pool.intern(node::Symbol{"C", Domain::Real, false});
  ExprId I = pool.imaginary_unit();

  ExprId n(long v) { return pool.integer_i64(v); }
  ExprId q(long num, long den) { return pool.rational_i64(num, den); }
  // Sums and products interned exactly as written (no flattening or sorting).
  ExprId raw_add(std::vector<ExprId> args) { return pool.intern(node::Add{std::move(args)}); }
  ExprId raw_mul(std::vector<ExprId> args) { return pool.intern(node::Mul{std::move(args)}); }
  std::string show(ExprId e) { return display_plain(pool, e); }

  // Applies the rule and checks the one-step protocol; the new id, or none.
  std::optional<ExprId> apply(const SimplifyRule& rule, ExprId e) {
    auto rw = rule.apply(e, pool);
    if (!rw) return std::nullopt;
    EXPECT_NE(rw->expr, e) << rule.name() << " returned its own input";
    EXPECT_EQ(rw->steps.size(), 1u);
    if (!rw->steps.empty()) {
      EXPECT_STREQ(rw->steps[0].rule, rule.name());
      EXPECT_EQ(rw->steps[0].before, e);
      EXPECT_EQ(rw->steps[0].after, rw->expr);
    }
    return rw->expr;
  }

  // One row of a rule table: the input and the expected result (none: the
  // rule declines).
  struct Row {
    const char* label;
    ExprId input;
    std::optional<ExprId> expected;
  };

  void check_rows(const SimplifyRule& rule, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(rule.name()) + ": " + r.label + " (" + show(r.input) + ")");
      std::optional<ExprId> got = apply(rule, r.input);
      if (!r.expected) {
        EXPECT_FALSE(got.has_value()) << "rewrote to " << show(*got);
      } else if (!got) {
        ADD_FAILURE() << "declined, expected " << show(*r.expected);
      } else {
        EXPECT_EQ(*got, *r.expected) << show(*got) << " vs " << show(*r.expected);
      }
    }
  }
};

}  // namespace veltrane
