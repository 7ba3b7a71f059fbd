// Saturation by a variable and the intersection of two ideals, both by
// eliminating an auxiliary variable t put at position 0.
//
// The elimination basis runs in lex whatever order the caller asks for the
// result in: lex, with t at position 0, is an elimination order for t, which
// a graded order is not. The generators free of t then form a basis of the
// elimination ideal, recomputed in the caller's order.
#include "base/panic.hpp"
#include "ideal/ideal.hpp"

namespace veltrane {
namespace {

Result<GroebnerBasis, BudgetExceeded> eliminate_first_variable(std::vector<GbPoly> l, MonomialOrder order) {
  auto b = buchberger(std::move(l), kLex);
  if (!b.ok()) return err(b.error());
  std::vector<GbPoly> kept;
  for (const GbPoly& g : *b) {
    bool free_of_t = true;
    for (std::size_t k = 0; k < g.size() && free_of_t; ++k) free_of_t = g.exponents(k)[0] == 0;
    if (free_of_t) kept.push_back(drop_first_variable(g));
  }
  if (order == kLex) return GroebnerBasis{std::move(kept), kLex};  // already the reduced lex basis
  auto r = buchberger(std::move(kept), order);
  if (!r.ok()) return err(r.error());
  return GroebnerBasis{std::move(r).value(), order};
}

}  // namespace

Result<GroebnerBasis, BudgetExceeded> saturate_by_variable(std::span<const GbPoly> g, std::size_t i,
                                                           MonomialOrder order) {
  std::vector<GbPoly> l;
  std::size_t n = 0;
  for (const GbPoly& p : g) {
    n = p.n_vars;
    l.push_back(prepend_variable(p));
  }
  if (i >= n) panic("saturate_by_variable: variable index out of range");
  // 1 − t·x_i
  ExpVector tx(n + 1, 0);
  tx[0] = 1;
  tx[i + 1] = 1;
  l.push_back(gbpoly_add(gbpoly_constant(BigRat(1), n + 1), gbpoly_monomial(std::move(tx), BigRat(-1))));
  return eliminate_first_variable(std::move(l), order);
}

Result<GroebnerBasis, BudgetExceeded> ideal_intersection(std::span<const GbPoly> a, std::span<const GbPoly> b,
                                                         MonomialOrder order) {
  std::vector<GbPoly> l;
  l.reserve(a.size() + b.size());
  for (const GbPoly& p : a) l.push_back(mul_by_first_variable(prepend_variable(p)));
  for (const GbPoly& p : b) {
    const GbPoly q = prepend_variable(p);
    l.push_back(gbpoly_add(mul_by_first_variable(q), gbpoly_neg(q)));
  }
  return eliminate_first_variable(std::move(l), order);
}

}  // namespace veltrane
