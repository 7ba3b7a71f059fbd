/*
 * Runs ball, double, complex and root-sum evaluation over one expression pool from four threads at
 * once and compares each thread's four numbers with a later run on the main thread. The functions
 * asked for inside the threads were already interned while building the sum and the root sum.
 */
#include <gtest/gtest.h>

#include <mpfr.h>

#include <thread>
#include <vector>

#include "eval/backends.hpp"

namespace veltrane {
namespace {

// Threads evaluating one pool with every back end: the first Func evaluation
// may build the process-wide registry on any of them.
TEST(ConcurrencyEval, BackendsReadASharedPool) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId e = pool.add({pool.func("erf", {x}), pool.func("sin", {x}), pool.pow(x, pool.integer(3))});
  const ExprId rs =
      pool.intern(node::RootSum{pool.add({pool.pow(x, pool.integer(3)), pool.integer(-2)}), x, pool.func("exp", {x})});
  auto work = [&] {
    BallBindings ctx(128);
    insert_ball_binding(ctx, x, ArbBall::new_(0.5, 1e-6, 128));
    F64Bindings fb;
    fb[x] = 0.5;
    ComplexBindings cb;
    cb[x] = {0.5, 0.25};
    std::vector<double> out;
    out.push_back(eval_ball(ctx, e, pool)->hi_f64());
    out.push_back(*interpret_f64(pool.func("sin", {x}), pool, fb));
    out.push_back(interpret_complex(pool.func("sin", {x}), pool, cb)->im);
    out.push_back(*eval_root_sum(std::get<node::RootSum>(pool.get(rs)).poly, x, pool.func("exp", {x}), cb, pool));
    return out;
  };
  std::vector<std::vector<double>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) {
    threads.emplace_back([&r, &work] {
      r = work();
      // MPFR caches constants per thread, so each thread drops its own cache before it ends.
      mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
    });
  }
  for (auto& t : threads) t.join();
  // Computed after the joins: an earlier run here would build the registry before the threads
  // could compete for it.
  const std::vector<double> expected = work();
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
}  // namespace veltrane
