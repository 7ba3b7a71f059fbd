// The certified radical of an ideal: directly for the ideals whose radical
// has a closed construction, and otherwise as the intersection of the
// associated primes of a certified primary decomposition. Every other ideal
// is refused; the ideal is never returned as though it were radical.
#include "ideal/ideal.hpp"

namespace veltrane {
namespace {

// The reduced basis in the order, and beside a lex basis of a
// zero-dimensional ideal the grevlex basis it was converted from by FGLM
// (the reduced basis is unique, so the road does not show in the answer).
struct RadicalInput {
  std::vector<GbPoly> basis;
  std::optional<std::vector<GbPoly>> graded;
};

Result<RadicalInput, BudgetExceeded> radical_input_basis(std::vector<GbPoly> polys, MonomialOrder order) {
  const std::size_t n = polys.front().n_vars;
  if (order == kLex && n > 1) {
    auto graded = f5(polys, kGrevlex);
    if (!graded.ok()) return err(graded.error());
    if (is_zero_dimensional(*graded, n)) {
      auto lex = fglm(*graded, n);
      if (!lex.ok()) return err(lex.error());
      if (lex->has_value()) return RadicalInput{std::move(**lex), std::move(graded).value()};
    }
  }
  auto b = buchberger(std::move(polys), order);
  if (!b.ok()) return err(b.error());
  return RadicalInput{std::move(b).value(), std::nullopt};
}

}  // namespace

Result<GroebnerBasis, IdealFailure> radical(std::vector<GbPoly> generators, MonomialOrder order) {
  if (generators.empty()) return err(IdealFailure(IdealError{IdealError::Kind::NoGenerators, {}}));
  for (const GbPoly& p : generators) {
    if (p.n_vars != generators.front().n_vars) {
      return err(IdealFailure(IdealError{IdealError::Kind::InconsistentVars, {}}));
    }
  }
  clear_ideal_refusal();
  auto g = radical_input_basis(generators, order);
  if (!g.ok()) return err(IdealFailure(g.error()));
  auto direct = certified_radical_basis(g->basis, order, g->graded ? &*g->graded : nullptr, generators);
  if (!direct.ok()) return err(IdealFailure(direct.error()));
  if (direct->has_value()) return std::move(**direct);

  auto comps = decompose_ideal(g->basis, order, 0);
  if (!comps.ok()) {
    if (const auto* stop = std::get_if<BudgetExceeded>(&comps.error())) return err(IdealFailure(*stop));
    record_ideal_refusal(kRadicalRefusalText, IdealRefusal::Kind::Radical);
    return err(IdealFailure(IdealError{IdealError::Kind::Message, std::string(kRadicalRefusalText)}));
  }
  if (comps->empty()) return GroebnerBasis{std::move(g->basis), order};
  std::vector<GbPoly> acc = comps->front().associated_prime.polys;
  for (std::size_t k = 1; k < comps->size(); ++k) {
    auto next = ideal_intersection(acc, (*comps)[k].associated_prime.polys, order);
    if (!next.ok()) return err(IdealFailure(next.error()));
    acc = std::move(next->polys);
  }
  return GroebnerBasis{std::move(acc), order};
}

}  // namespace veltrane
