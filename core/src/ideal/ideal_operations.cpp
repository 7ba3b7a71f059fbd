// The tests on generator lists and the variable bookkeeping of the ideal
// operations.
#include <algorithm>

#include "base/panic.hpp"
#include "ideal/ideal.hpp"

namespace veltrane {

// Tests whether each of polys lies in the ideal generated by basis. The last loop decides by a
// zero remainder, so basis has to be a Gröbner basis for order; an empty polys gives true.
bool basis_contains_all(std::span<const GbPoly> basis, MonomialOrder order, std::span<const GbPoly> polys) {
  std::optional<std::vector<ExpVector>> monomials = monomial_generators(basis);
  // monomial_generators skips zero polynomials, so unequal sizes mean basis holds a zero; it then
  // takes the reduction path.
  if (monomials && monomials->size() == basis.size()) {
    // A monomial ideal holds a polynomial exactly when it holds each term,
    // and a term exactly when some generator divides it.
    for (const GbPoly& p : polys) {
      for (std::size_t t = 0; t < p.size(); ++t) {
        const auto e = p.exponents(t);
        const bool divided = std::any_of(monomials->begin(), monomials->end(),
                                         [&](const ExpVector& m) { return gbmono::divides(m, e); });
        if (!divided) return false;
      }
    }
    return true;
  }
  for (const GbPoly& p : polys) {
    if (!gbpoly_reduce(p, basis, order).is_zero()) return false;
  }
  return true;
}

// Tests containment both ways, each time reducing in the order of the containing list, so a and b
// may be Gröbner bases for different orders.
bool ideals_equal(std::span<const GbPoly> a, MonomialOrder oa, std::span<const GbPoly> b, MonomialOrder ob) {
  return basis_contains_all(b, ob, a) && basis_contains_all(a, oa, b);
}

// Finds a unit only where a nonzero constant stands as a generator: (x, x + 1) is the whole ring
// but gives false. The answer is conclusive for a Gröbner basis.
bool contains_unit(std::span<const GbPoly> gens) {
  for (const GbPoly& g : gens) {
    if (g.size() != 1) continue;
    const auto e = g.exponents(0);
    if (std::all_of(e.begin(), e.end(), [](std::uint32_t x) { return x == 0; }) && sgn(g.coeff(0)) != 0) return true;
  }
  return false;
}

// Coefficients are dropped, since a nonzero rational factor does not change the ideal. (x²y, 0)
// gives the one vector (2, 1); (x²y, x + y) gives nullopt, as does a list with no nonzero
// polynomial.
std::optional<std::vector<ExpVector>> monomial_generators(std::span<const GbPoly> gens) {
  std::vector<ExpVector> out;
  for (const GbPoly& g : gens) {
    if (g.is_zero()) continue;
    if (g.size() != 1) return std::nullopt;
    const auto e = g.exponents(0);
    out.emplace_back(e.begin(), e.end());
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool gbpoly_is_univariate_in(const GbPoly& g, std::size_t i) {
  if (i >= g.n_vars) return false;
  for (std::size_t t = 0; t < g.size(); ++t) {
    const auto e = g.exponents(t);
    for (std::size_t k = 0; k < e.size(); ++k) {
      if (k != i && e[k] != 0) return false;
    }
  }
  return true;
}

GbPoly gbpoly_variable(std::size_t n, std::size_t i) {
  if (i >= n) panic("gbpoly_variable: variable index out of range");
  ExpVector e(n, 0);
  e[i] = 1;
  return gbpoly_monomial(std::move(e), BigRat(1));
}

GbPoly gbpoly_pow(const GbPoly& p, std::uint32_t k) {
  GbPoly acc = gbpoly_constant(BigRat(1), p.n_vars);
  for (std::uint32_t j = 0; j < k; ++j) acc = gbpoly_mul(acc, p);
  return acc;
}

GbPoly gbpoly_unit_monomial(const ExpVector& e) { return gbpoly_monomial(e, BigRat(1)); }

// Caps the exponents at 1, which generates the radical of the monomial's ideal: x²z³, exponents
// (2, 0, 3), gives xz.
GbPoly support_monomial(const ExpVector& e) {
  ExpVector s(e.size());
  for (std::size_t k = 0; k < e.size(); ++k) s[k] = e[k] != 0 ? 1 : 0;
  return gbpoly_monomial(std::move(s), BigRat(1));
}

namespace {

// The polynomial in m variables whose term k has the exponents map(k) and
// p's coefficient; `keep` selects the terms. Terms may come out of order.
template <class Keep, class Map>
GbPoly ideal_rebuild_terms(const GbPoly& p, std::size_t m, Keep keep, Map map) {
  std::vector<std::pair<ExpVector, BigRat>> terms;
  terms.reserve(p.size());
  for (std::size_t t = 0; t < p.size(); ++t) {
    const auto e = p.exponents(t);
    // keep runs before map, so map may rely on what keep has tested, as ++v[0] and e.begin() + 1
    // below do.
    if (!keep(e)) continue;
    terms.emplace_back(map(e), p.coeff(t));
  }
  return GbPoly::from_terms(m, std::move(terms));
}

}  // namespace

GbPoly prepend_variable(const GbPoly& p) {
  return ideal_rebuild_terms(
      p, p.n_vars + 1, [](auto) { return true; },
      [](std::span<const std::uint32_t> e) {
        ExpVector v(e.size() + 1, 0);
        std::copy(e.begin(), e.end(), v.begin() + 1);
        return v;
      });
}

GbPoly mul_by_first_variable(const GbPoly& p) {
  return ideal_rebuild_terms(
      p, p.n_vars, [](std::span<const std::uint32_t> e) { return !e.empty(); },
      [](std::span<const std::uint32_t> e) {
        ExpVector v(e.begin(), e.end());
        ++v[0];
        return v;
      });
}

// Sets the first variable to zero: terms that contain it vanish and the rest lose slot 0.
// Exponents (0, 1, 2) become (1, 2), while (1, 1, 2) is discarded.
GbPoly drop_first_variable(const GbPoly& p) {
  if (p.n_vars == 0) return GbPoly(0);
  return ideal_rebuild_terms(
      p, p.n_vars - 1, [](std::span<const std::uint32_t> e) { return e[0] == 0; },
      [](std::span<const std::uint32_t> e) { return ExpVector(e.begin() + 1, e.end()); });
}

// Slot k of the result takes variable index[k] of p, or 0 when p has no such variable. With index
// {2, 0}, exponents (5, 0, 3) become (3, 5).
GbPoly remap_variables(const GbPoly& p, std::span<const std::size_t> index) {
  return ideal_rebuild_terms(
      p, index.size(), [](auto) { return true; },
      [&](std::span<const std::uint32_t> e) {
        ExpVector v(index.size(), 0);
        for (std::size_t k = 0; k < index.size(); ++k) v[k] = index[k] < e.size() ? e[index[k]] : 0;
        return v;
      });
}

}  // namespace veltrane
