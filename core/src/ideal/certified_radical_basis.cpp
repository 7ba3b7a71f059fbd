// The certified radical basis: √G for the ideals whose radical has a closed
// construction (zero or unit, monomial, principal, zero-dimensional), and
// nothing for every other ideal.
//
// A principal ideal in one variable is radical over its square-free part
// (a gcd with the derivative); in several variables its generator is
// factored.
//
// The zero-dimensional case is Seidenberg's: with s_i the square-free part of
// a univariate polynomial in x_i lying in G, for every variable, G + (s_0, …,
// s_{n−1}) is √G. The univariate polynomials are generators of G univariate
// in their variable where there are some, and otherwise the eliminants read
// off the grevlex basis by linear algebra in the quotient ring. When every
// one of them is already square-free they all lie in G, so G is radical and
// comes back as it is.
#include <flint/fmpz_poly.h>

#include <algorithm>

#include "ideal/ideal.hpp"

namespace veltrane {
namespace {

// The square-free part of the univariate c (constant term first) as a monic
// polynomial in x_i of n variables, and whether c was square-free already.
std::pair<GbPoly, bool> radical_squarefree_part(std::span<const BigRat> c, std::size_t i, std::size_t n,
                                                MonomialOrder order) {
  std::optional<FlintPoly> f = integer_model(c);
  if (!f) return {GbPoly(n), false};
  const FlintPoly g = fmpz_poly_gcd_new(*f, fmpz_poly_derivative(*f));  // non-zero: f is
  const bool squarefree = g.degree() == 0;
  const FlintPoly s = fmpz_poly_div_new(*f, g);
  std::vector<std::pair<ExpVector, BigRat>> terms;
  for (std::int64_t j = 0; j <= s.degree(); ++j) {
    BigRat v(fmpz_to_integer(fmpz_poly_coeff(s, j)));
    if (sgn(v) == 0) continue;
    ExpVector e(n, 0);
    e[i] = static_cast<std::uint32_t>(j);
    terms.emplace_back(std::move(e), std::move(v));
  }
  return {gbpoly_monic(GbPoly::from_terms(n, std::move(terms)), order), squarefree};
}

// The dense coefficients of g, univariate in x_i.
std::vector<BigRat> radical_dense_coefficients(const GbPoly& g, std::size_t i) {
  std::vector<BigRat> dense;
  for (std::size_t t = 0; t < g.size(); ++t) {
    const std::uint32_t d = g.exponents(t)[i];
    if (dense.size() <= d) dense.resize(std::size_t{d} + 1);
    dense[d] = g.coeff(t);
  }
  return dense;
}

// The reduced basis of polys in the order; grevlex by the signature run, and
// lex through it and FGLM when the ideal is zero-dimensional (the reduced
// basis is unique, so the road does not show in the answer).
Result<std::vector<GbPoly>, BudgetExceeded> radical_basis_in(std::vector<GbPoly> polys, MonomialOrder order) {
  if (order == kGrevlex) return f5(std::move(polys), order);
  if (order != kLex || polys.empty() || polys.front().n_vars <= 1) return buchberger(std::move(polys), order);
  auto graded = f5(polys, kGrevlex);
  if (!graded.ok()) return err(graded.error());
  if (is_zero_dimensional(*graded, polys.front().n_vars)) {
    auto lex = fglm(*graded, polys.front().n_vars);
    if (!lex.ok()) return err(lex.error());
    if (lex->has_value()) return std::move(**lex);
  }
  return buchberger(std::move(polys), kLex);
}

}  // namespace

Result<std::optional<GroebnerBasis>, BudgetExceeded> certified_radical_basis(std::span<const GbPoly> g,
                                                                             MonomialOrder order,
                                                                             const std::vector<GbPoly>* known_graded,
                                                                             std::span<const GbPoly> generators) {
  using Out = std::optional<GroebnerBasis>;
  std::vector<GbPoly> gens(g.begin(), g.end());
  std::vector<const GbPoly*> nonzero;
  for (const GbPoly& p : gens) {
    if (!p.is_zero()) nonzero.push_back(&p);
  }
  if (nonzero.empty() || contains_unit(gens)) return Out(GroebnerBasis{std::move(gens), order});

  if (std::optional<std::vector<ExpVector>> m = monomial_generators(gens)) {
    std::vector<GbPoly> supports;
    for (const ExpVector& e : *m) supports.push_back(support_monomial(e));
    auto b = buchberger(std::move(supports), order);
    if (!b.ok()) return err(b.error());
    return Out(GroebnerBasis{std::move(b).value(), order});
  }

  const std::size_t n = gens.front().n_vars;
  if (nonzero.size() == 1) {
    // One variable: the square-free part by a gcd, the product of the
    // distinct factors without factoring.
    for (std::size_t i = 0; i < n; ++i) {
      if (nonzero.front()->n_vars != n || !gbpoly_is_univariate_in(*nonzero.front(), i)) continue;
      if (std::optional<BudgetExceeded> stop = poll_budget()) return err(*stop);
      GbPoly s = radical_squarefree_part(radical_dense_coefficients(*nonzero.front(), i), i, n, order).first;
      auto b = buchberger({std::move(s)}, order);
      if (!b.ok()) return err(b.error());
      return Out(GroebnerBasis{std::move(b).value(), order});
    }
    if (std::optional<BudgetExceeded> stop = factorisation_stop(*nonzero.front())) return err(*stop);
    std::optional<IdealFactorList> factors = multivariate_factor_split(*nonzero.front(), order);
    if (!factors) return Out();
    GbPoly product = gbpoly_constant(BigRat(1), n);
    for (const auto& [f, e] : *factors) product = gbpoly_mul(product, f);
    auto b = buchberger({std::move(product)}, order);
    if (!b.ok()) return err(b.error());
    return Out(GroebnerBasis{std::move(b).value(), order});
  }

  std::vector<GbPoly> graded;
  if (known_graded != nullptr) {
    graded = *known_graded;
  } else if (order == kGrevlex) {
    graded = gens;
  } else {
    auto b = f5(gens, kGrevlex);
    if (!b.ok()) return err(b.error());
    graded = std::move(b).value();
  }
  if (!is_zero_dimensional(graded, n)) return Out();

  // A univariate polynomial of G in each variable.
  std::vector<std::vector<BigRat>> uni(n);
  std::vector<bool> wanted(n, true);
  for (std::size_t i = 0; i < n; ++i) {
    for (const GbPoly& p : gens) {
      if (!p.is_zero() && p.n_vars == n && gbpoly_is_univariate_in(p, i)) {
        uni[i] = radical_dense_coefficients(p, i);
        wanted[i] = false;
        break;
      }
    }
  }
  std::size_t dimension = 0;
  if (std::find(wanted.begin(), wanted.end(), true) != wanted.end()) {
    auto elim = zero_dimensional_eliminants(graded, n, wanted);
    if (!elim.ok()) return err(elim.error());
    if (!elim->has_value()) return Out();
    dimension = (*elim)->dimension;
    for (std::size_t i = 0; i < n; ++i) {
      if (wanted[i]) uni[i] = std::move((*elim)->polys[i]);
    }
  }

  std::vector<GbPoly> parts;
  bool radical_already = true;
  for (std::size_t i = 0; i < n; ++i) {
    auto [s, squarefree] = radical_squarefree_part(uni[i], i, n, order);
    radical_already = radical_already && squarefree;
    // A square-free eliminant of the quotient's dimension has as many
    // distinct roots as the ideal has points with multiplicity: every point
    // is simple, and G is radical.
    if (squarefree && dimension != 0 && uni[i].size() == dimension + 1) {
      return Out(GroebnerBasis{std::move(gens), order});
    }
    parts.push_back(std::move(s));
  }
  if (radical_already) return Out(GroebnerBasis{std::move(gens), order});
  // The square-free parts first, then the given generators (fewer and
  // smaller than a basis, whose old pairs would all be worked through again)
  // or else the basis elements, each reduced by the parts.
  std::vector<GbPoly> all = parts;
  if (!generators.empty()) {
    for (const GbPoly& p : generators) {
      GbPoly r = gbpoly_reduce(p, parts, kGrevlex);
      if (!r.is_zero()) all.push_back(std::move(r));
    }
  } else {
    const std::vector<GbPoly>& base = order == kLex ? graded : gens;
    const MonomialOrder base_order = order == kLex ? kGrevlex : order;
    for (const GbPoly& p : base) {
      GbPoly r = gbpoly_reduce(p, parts, base_order);
      if (!r.is_zero()) all.push_back(std::move(r));
    }
  }
  auto b = radical_basis_in(std::move(all), order);
  if (!b.ok()) return err(b.error());
  return Out(GroebnerBasis{std::move(b).value(), order});
}

}  // namespace veltrane
