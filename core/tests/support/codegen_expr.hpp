#pragma once
// Expressions shared by the code-generation tests.

#include <string_view>
#include <vector>

#include "kernel/pool.hpp"

namespace veltrane::test {

// Σ_{i=1..20} sin(i·x)·exp(x/i) + cos(i·x)/(1 + i·x²): a few hundred
// distinct nodes of the kinds native code translates.
inline ExprId wave_sum(ExprPool& pool, ExprId x) {
  std::vector<ExprId> terms;
  const ExprId x2 = pool.pow(x, pool.integer(2));
  for (int i = 1; i <= 20; ++i) {
    const ExprId ix = pool.mul({pool.integer(i), x});
    const ExprId s = pool.func("sin", {ix});
    const ExprId e = pool.func("exp", {pool.mul({pool.rational_i32(1, i), x})});
    const ExprId c = pool.func("cos", {ix});
    const ExprId den = pool.add({pool.integer(1), pool.mul({pool.integer(i), x2})});
    terms.push_back(pool.mul({s, e}));
    terms.push_back(pool.mul({c, pool.pow(den, pool.integer(-1))}));
  }
  return pool.add(std::move(terms));
}

// f(f(...f(x))) with `depth` applications of the one-argument function.
inline ExprId nest(ExprPool& pool, std::string_view fn, ExprId x, int depth) {
  ExprId e = x;
  for (int k = 0; k < depth; ++k) e = pool.func(fn, {e});
  return e;
}

}  // namespace veltrane::test
