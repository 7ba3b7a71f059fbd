// DAE index reduction: the structural reduction first, differential
// elimination when the structural index is too high.

#include <utility>

#include "ideal/diffalg.hpp"

namespace veltrane {

// Tries the structural reduction and, only when that reports too high an index, runs the
// elimination on the original input, not on a partly reduced system. The arm tells the caller
// which result member is filled; the other stays default-constructed.
Result<DaeIndexReduction, DaeFailure> dae_index_reduce(const DAE& dae, ExprPool& pool, MonomialOrder order) {
  Result<PantelidesResult, DaeFailure> p = pantelides(dae, pool);
  DaeIndexReduction out;
  if (p.ok()) {
    out.pantelides = std::move(p).value();
    return out;
  }
  const auto* e = std::get_if<DaeError>(&p.error());
  // A null e means the failure holds no DaeError, as with a budget stop; it goes back unchanged
  // and no elimination starts.
  if (e == nullptr || e->kind != DaeError::Kind::IndexTooHigh) return err(p.error());
  Result<RosenfeldGroebnerResult, DiffAlgFailure> rg = rosenfeld_groebner(dae, pool, order, kDaeEliminationRounds);
  if (!rg.ok()) {
    if (const auto* b = std::get_if<BudgetExceeded>(&rg.error())) return err(DaeFailure{*b});
    const DiffAlgError& f = std::get<DiffAlgError>(rg.error());
    if (f.kind == DiffAlgError::Kind::EmptySystem) {
      return err(DaeFailure{DaeError{DaeError::Kind::StructurallyInconsistent, {}}});
    }
    return err(DaeFailure{DaeError{DaeError::Kind::Differentiation, f.display()}});
  }
  out.arm = DaeIndexReduction::Arm::RosenfeldGroebner;
  out.elimination = std::move(rg).value();
  return out;
}

}  // namespace veltrane
