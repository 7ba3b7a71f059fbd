// The GroebnerBasis entries for the graded orders and the queries on a
// computed basis: normal form, membership and elimination.
#include "poly/groebner/gbpoly.hpp"

namespace veltrane {

Result<GroebnerBasis, BudgetExceeded> groebner_buchberger_entry(std::vector<GbPoly> polys, MonomialOrder order) {
  auto basis = buchberger(std::move(polys), order);
  if (!basis.ok()) return err(basis.error());
  return GroebnerBasis{std::move(basis).value(), order};
}

GbPoly groebner_reduce_entry(const GroebnerBasis& basis, const GbPoly& p) {
  return gbpoly_reduce(p, basis.polys, basis.order);
}

bool groebner_contains(const GroebnerBasis& basis, const GbPoly& p) {
  return groebner_reduce_entry(basis, p).is_zero();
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
