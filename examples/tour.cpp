// A short tour of the engine in C++, for machines where the Python module is
// not built: build expressions, look at their canonical forms, print a log.
#include <cstdio>

#include "kernel/display.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"
#include "kernel/walk.hpp"

int main() {
  using namespace veltrane;
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId two = pool.integer(2);
  ExprId e = pool.add({pool.pow(x, two), pool.mul({pool.integer(-1), y}), pool.add({x, pool.one()})});
  std::printf("expression:      %s\n", display_plain(pool, e).c_str());
  std::printf("nodes in pool:   %llu\n", static_cast<unsigned long long>(pool.len()));
  std::printf("depth:           %u\n", pool.depth(e));
  std::printf("free of y:       %s\n", is_free_of(pool, e, y) ? "yes" : "no");
  DerivationLog log{e, {{"collect_add_terms", pool.add({x, x}), pool.mul({two, x}), {SideCondition::non_zero(y)}}}};
  std::printf("a derivation:    %s\n", fmt_derivation_log(log, pool).c_str());
  return 0;
}
