#pragma once
// The pool, symbols and builders the dsolve tests share, and the independent
// check of an explicit answer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diff/diff.hpp"
#include "eval/eval_f64.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "ode/dsolve/dsolve.hpp"

namespace veltrane {
namespace {

struct DsolveFixture : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId p = pool.symbol("p", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId c1 = pool.symbol("C1", Domain::Real);

  ExprId i(int v) { return pool.integer(v); }
  ExprId q(int n, int d) { return pool.rational_i32(n, d); }
  ExprId add(std::vector<ExprId> v) { return pool.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) { return pool.mul(std::move(v)); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId pw(ExprId b, int e) { return pool.pow(b, i(e)); }
  ExprId fn(const char* f, ExprId arg) { return pool.func(f, {arg}); }
  ExprId minus(ExprId e) { return mul({i(-1), e}); }

  static std::string failure_text(const DsolveFailure& f) {
    return std::holds_alternative<DsolveError>(f) ? std::get<DsolveError>(f).display() : "budget stop";
  }
  Result<DsolveResult, DsolveFailure> solve(const DsolveProblem& prob, const std::vector<SideCondition>& facts = {}) {
    return dsolve(prob, facts, pool);
  }
  std::string refusal(const DsolveProblem& prob) {
    auto r = solve(prob);
    EXPECT_FALSE(r.ok()) << display_plain(pool, r.ok() ? r->solutions.at(0).expr : prob.equation);
    if (r.ok() || !std::holds_alternative<DsolveError>(r.error())) return "";
    return std::get<DsolveError>(r.error()).display();
  }

  // The solution and its derivatives from the kernel's diff, substituted into
  // F and evaluated with the kernel's own f64 evaluator at a few points, the
  // constants set to distinct values and the parameters as given.
  void expect_satisfies(const DsolveProblem& prob, const OdeSolution& sol, const F64Bindings& parameters = {},
                        const std::vector<double>& points = {0.3, 0.55, 0.9}) {
    ASSERT_EQ(sol.form, SolutionForm::Explicit);
    SubsMapping m{{prob.y, sol.expr}};
    ExprId d = sol.expr;
    for (ExprId sym : prob.derivs) {
      d = diff_value(d, prob.x, pool).value();
      m.emplace(sym, d);
    }
    const ExprId residual = subs(prob.equation, m, pool);
    for (double first : {0.7, 2.3}) {
      for (double xv : points) {
        F64Bindings bind = parameters;
        bind[prob.x] = xv;
        double c = first;
        for (ExprId k : sol.constants) {
          bind[k] = c;
          c += 0.7;
        }
        std::optional<double> r = eval_f64(residual, bind, pool);
        ASSERT_TRUE(r.has_value()) << display_plain(pool, residual);
        EXPECT_NEAR(*r, 0.0, 1e-8) << display_plain(pool, sol.expr) << " at x = " << xv;
      }
    }
  }
};

}  // namespace
}  // namespace veltrane
