// The GroebnerBasis entries for the graded orders and the queries on a
// computed basis: normal form, membership and elimination.
//
// A graded entry computes the basis by the signature run, which reaches the
// same reduced basis as Buchberger's algorithm in a fraction of the time,
// and lists it by ascending leading monomial under the order (Buchberger's
// insertion order would need Buchberger's run). Lex keeps Buchberger's
// algorithm and its insertion order.
#include <algorithm>

#include "poly/groebner/gbpoly.hpp"
#include "poly/groebner/normal_form.hpp"

namespace veltrane {

Result<GroebnerBasis, BudgetExceeded> groebner_buchberger_entry(std::vector<GbPoly> polys, MonomialOrder order) {
  if (order != kGrlex && order != kGrevlex) {
    auto basis = buchberger(std::move(polys), order);
    if (!basis.ok()) return err(basis.error());
    return GroebnerBasis{std::move(basis).value(), order};
  }
  auto basis = f5(std::move(polys), order);
  if (!basis.ok()) return err(basis.error());
  std::vector<std::pair<ExpVector, GbPoly>> keyed;
  for (GbPoly& g : *basis) keyed.emplace_back(*gbpoly_leading_monomial(g, order), std::move(g));
  std::sort(keyed.begin(), keyed.end(),
            [order](const auto& a, const auto& b) { return monomial_cmp(order, a.first, b.first) < 0; });
  GroebnerBasis out{{}, order};
  for (auto& entry : keyed) out.polys.push_back(std::move(entry.second));
  return out;
}

GbPoly groebner_reduce_entry(const GroebnerBasis& basis, const GbPoly& p) {
  return gbpoly_reduce(p, basis.polys, basis.order);
}

bool groebner_contains(const GroebnerBasis& basis, const GbPoly& p) {
  return groebner_reduce_entry(basis, p).is_zero();
}

Result<GbPoly, BudgetExceeded> groebner_reduce_polled(const GroebnerBasis& basis, const GbPoly& p) {
  NormalForm nf(p.n_vars, basis.order);
  std::vector<std::size_t> slots;
  slots.reserve(basis.polys.size());
  for (const GbPoly& g : basis.polys) slots.push_back(nf.add_divisor(g.n_vars == p.n_vars ? g : GbPoly(p.n_vars)));
  return nf.reduce(p, slots, true);
}

bool groebner_eliminate_is_exact(MonomialOrder order, std::span<const std::size_t> positions) {
  if (positions.empty()) return true;
  if (order != kLex) return false;
  std::vector<bool> listed;
  for (std::size_t k : positions) {
    if (k >= listed.size()) listed.resize(k + 1, false);
    listed[k] = true;
  }
  return std::find(listed.begin(), listed.end(), false) == listed.end();
}

GroebnerBasis groebner_eliminate(const GroebnerBasis& basis, std::span<const std::size_t> positions) {
  GroebnerBasis out{{}, basis.order};
  for (const GbPoly& p : basis.polys) {
    bool keep = true;
    for (std::size_t t = 0; t < p.size() && keep; ++t) {
      for (std::size_t k : positions) {
        if (k < p.n_vars && p.exponents(t)[k] != 0) {
          keep = false;
          break;
        }
      }
    }
    if (keep) out.polys.push_back(p);
  }
  return out;
}

}  // namespace veltrane
