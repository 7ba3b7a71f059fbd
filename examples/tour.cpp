// A short tour of the engine in C++, for machines where the Python module is
// not built: build expressions, look at their canonical forms, print a log,
// prove a polynomial non-negative with an exact sum of squares, find a
// recurrence for a sum.
#include <cstdio>

#include "holonomic/zeilberger.hpp"
#include "kernel/display.hpp"
#include "kernel/log.hpp"
#include "kernel/pool.hpp"
#include "kernel/walk.hpp"
#include "real/gram_lp.hpp"
#include "real/positivity_certificate.hpp"
#include "simplify/simplify.hpp"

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
  // x² − x·y + y² as a weighted sum of squares, found by exact linear
  // programming and checked by re-expanding it.
  PositivityCertificate c;
  c.variables = {x, y};
  c.variable_names = {"x", "y"};
  c.target = *rational_poly_from_expr(
      pool, pool.add({pool.pow(x, two), pool.mul({pool.integer(-1), x, y}), pool.pow(y, two)}), c.variables);
  c.blocks.push_back(CertificateBlock{{}, *build_gram_lp(c.target, 1)});
  std::printf("claim:           %s\n", certificate_claim(c).c_str());
  std::printf("identity:        %s\n", certificate_identity(c).c_str());
  std::printf("verified:        %s\n", verify_certificate(c) ? "no" : "yes");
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
