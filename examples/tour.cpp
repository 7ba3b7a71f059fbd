// A short tour of the engine in C++, for machines where the Python module is
// not built: build expressions, look at their canonical forms, print a log,
// find a recurrence for a sum.
#include <cstdio>

#include "holonomic/zeilberger.hpp"
#include "simplify/simplify.hpp"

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
  // Creative telescoping: a recurrence for Σ_k binomial(n, k)² with its
  // certificate, checked exactly before it is returned.
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);
  ExprId f = pool.pow(pool.func("binomial", {n, k}), two);
  Result<ZeilbergerRelation, HolonomicError> rel = zeilberger(f, n, k, pool, ZeilbergerOpts{}, false);
  if (rel.ok()) {
    auto shown = [&](ExprId e) { return display_plain(pool, simplify(e, pool).value); };
    std::printf("zeilberger:      (%s)*F(n, k) + (%s)*F(n + 1, k) = G(n, k + 1) - G(n, k)\n",
                shown(rel->coeffs[0]).c_str(), shown(rel->coeffs[1]).c_str());
    std::printf("certificate:     G = R*F with R = %s\n", shown(rel->certificate).c_str());
  }
  return 0;
}
