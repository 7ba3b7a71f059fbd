// The lex basis strategy (a grevlex basis, then FGLM when the ideal is
// zero-dimensional, lex Buchberger otherwise) and the signature-based entry.
//
// The grevlex basis both lex entries convert comes from the signature run,
// the fastest road to it: the reduced basis is unique, so the road does not
// show in the result, and FGLM lists its output by ascending lex leading
// monomial whatever the input's sequence.
#include "poly/groebner/gbpoly.hpp"

namespace veltrane {
namespace {

// The lex basis of polys through grevlex and FGLM, or nothing when the ideal
// is not zero-dimensional or the conversion declines.
Result<std::optional<std::vector<GbPoly>>, BudgetExceeded> lex_through_fglm(const std::vector<GbPoly>& polys,
                                                                            std::size_t n) {
  using Out = std::optional<std::vector<GbPoly>>;
  auto graded = f5(polys, kGrevlex);
  if (!graded.ok()) return err(graded.error());
  if (!is_zero_dimensional(*graded, n)) return Out();
  return fglm(*graded, n);
}

}  // namespace

Result<GroebnerBasis, BudgetExceeded> groebner_lex(std::vector<GbPoly> polys) {
  // One generator is a basis by itself, and the reduced basis is unique: it
  // is that generator made monic, whichever road computes it.
  if (polys.size() == 1 && !polys.front().is_zero()) return GroebnerBasis{{gbpoly_monic(polys.front(), kLex)}, kLex};
  if (polys.empty() || polys.front().n_vars <= 1) return groebner_buchberger_entry(std::move(polys), kLex);
  auto lex = lex_through_fglm(polys, polys.front().n_vars);
  if (!lex.ok()) return err(lex.error());
  if (lex->has_value()) return GroebnerBasis{std::move(**lex), kLex};
  // The fallback starts again from the given generators.
  return groebner_buchberger_entry(std::move(polys), kLex);
}

Result<GroebnerBasis, BudgetExceeded> groebner_f5_entry(std::vector<GbPoly> polys, MonomialOrder order) {
  const MonomialOrder run = order <= kGrevlex ? order : kLex;
  if (run == kLex && !polys.empty() && polys.front().n_vars > 1) {
    auto lex = lex_through_fglm(polys, polys.front().n_vars);
    if (!lex.ok()) return err(lex.error());
    if (lex->has_value()) return GroebnerBasis{std::move(**lex), kLex};
  }
  auto basis = f5(std::move(polys), run);
  if (!basis.ok()) return err(basis.error());
  return GroebnerBasis{std::move(basis).value(), run};
}

}  // namespace veltrane
