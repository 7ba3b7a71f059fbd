// The lex basis strategy (grevlex Buchberger, then FGLM when the ideal is
// zero-dimensional, lex Buchberger otherwise) and the signature-based entry.
#include "poly/groebner/gbpoly.hpp"

namespace veltrane {

Result<GroebnerBasis, BudgetExceeded> groebner_lex(std::vector<GbPoly> polys) {
  if (polys.empty() || polys.front().n_vars <= 1) return groebner_buchberger_entry(std::move(polys), kLex);
  const std::size_t n = polys.front().n_vars;
  // The first attempt works on a copy, so the fallback starts again from the
  // given generators.
  auto graded = buchberger(polys, kGrevlex);
  if (!graded.ok()) return err(graded.error());
  if (is_zero_dimensional(*graded, n)) {
    auto lex = fglm(*graded, n);
    if (!lex.ok()) return err(lex.error());
    if (lex->has_value()) return GroebnerBasis{std::move(**lex), kLex};
  }
  return groebner_buchberger_entry(std::move(polys), kLex);
}

Result<GroebnerBasis, BudgetExceeded> groebner_f5_entry(std::vector<GbPoly> polys, MonomialOrder order) {
  const MonomialOrder run = order <= kGrevlex ? order : kLex;
  auto basis = f5(std::move(polys), run);
  if (!basis.ok()) return err(basis.error());
  return GroebnerBasis{std::move(basis).value(), run};
}

}  // namespace veltrane
