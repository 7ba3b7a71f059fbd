#pragma once
// Checks for the Gröbner tests: a term-list builder, a comparison of bases
// as sets, reduction of generators to zero and the reduced-basis test. The
// cyclic-n and katsura-n systems come from the polynomial fixture.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gbpoly_fixture.hpp"
#include "poly/groebner/gbpoly.hpp"

namespace veltrane::gbtest {

// The polynomial of (exponents, coefficient) terms over n variables.
inline GbPoly poly(std::size_t n, std::vector<std::pair<ExpVector, BigRat>> terms) {
  return GbPoly::from_terms(n, std::move(terms));
}

inline GbPoly var(std::size_t n, std::size_t i) {
  ExpVector e(n, 0);
  e[i] = 1;
  return gbpoly_monomial(std::move(e), BigRat(1));
}

// A basis as a sorted list of printable terms, so two bases compare as sets.
inline std::vector<std::string> as_set(const std::vector<GbPoly>& basis) {
  std::vector<std::string> out;
  for (const auto& p : basis) {
    std::string s;
    for (std::size_t k = 0; k < p.size(); ++k) {
      for (auto e : p.exponents(k)) s += std::to_string(e) + ",";
      s += ":" + p.coeff(k).get_str() + ";";
    }
    out.push_back(std::move(s));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every polynomial of polys reduces to zero by the basis.
inline bool all_reduce_to_zero(const std::vector<GbPoly>& polys, const std::vector<GbPoly>& basis,
                               MonomialOrder order) {
  return std::all_of(polys.begin(), polys.end(),
                     [&](const GbPoly& p) { return gbpoly_reduce(p, basis, order).is_zero(); });
}

// Every S-polynomial of two elements reduces to zero by the basis
// (Buchberger's criterion).
inline bool is_groebner_basis(const std::vector<GbPoly>& basis, MonomialOrder order) {
  for (std::size_t i = 0; i < basis.size(); ++i) {
    for (std::size_t j = i + 1; j < basis.size(); ++j) {
      if (!gbpoly_reduce(s_polynomial(basis[i], basis[j], order), basis, order).is_zero()) return false;
    }
  }
  return true;
}

// Monic, and no term of an element is divisible by the leading monomial of
// another element.
inline bool is_reduced(const std::vector<GbPoly>& basis, MonomialOrder order) {
  std::vector<ExpVector> lms;
  for (const auto& g : basis) {
    auto lc = gbpoly_leading_coeff(g, order);
    if (!lc || *lc != 1) return false;
    lms.push_back(*gbpoly_leading_monomial(g, order));
  }
  for (std::size_t i = 0; i < basis.size(); ++i) {
    for (std::size_t k = 0; k < basis[i].size(); ++k) {
      const auto e = basis[i].exponents(k);
      for (std::size_t j = 0; j < lms.size(); ++j) {
        if (j == i) continue;
        bool divides = true;
        for (std::size_t v = 0; v < e.size(); ++v) divides = divides && lms[j][v] <= e[v];
        if (divides) return false;
      }
    }
  }
  return true;
}

}  // namespace veltrane::gbtest
