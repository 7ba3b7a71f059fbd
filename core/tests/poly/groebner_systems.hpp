#pragma once
// Benchmark systems and small helpers for the Gröbner tests: the cyclic-n
// and katsura-n ideals built from GbPoly arithmetic, a term-list builder and
// a comparison of bases as sets.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// x_0 + ... + x_(n-1), the sums of products of k cyclically consecutive
// variables, and x_0 ... x_(n-1) - 1.
inline std::vector<GbPoly> cyclic(std::size_t n) {
  std::vector<GbPoly> out;
  for (std::size_t k = 1; k < n; ++k) {
    GbPoly sum(n);
    for (std::size_t i = 0; i < n; ++i) {
      GbPoly prod = gbpoly_constant(BigRat(1), n);
      for (std::size_t j = 0; j < k; ++j) prod = gbpoly_mul(prod, var(n, (i + j) % n));
      sum = gbpoly_add(sum, prod);
    }
    out.push_back(std::move(sum));
  }
  out.push_back(gbpoly_add(poly(n, {{ExpVector(n, 1), BigRat(1)}}), gbpoly_constant(BigRat(-1), n)));
  return out;
}

// katsura-m over the m + 1 variables u_0 ... u_m (u_-i = u_i, zero past m):
// sum_l u_l = 1 and sum_l u_l u_(k-l) = u_k for k = 0 ... m - 1.
inline std::vector<GbPoly> katsura(std::size_t m) {
  const std::size_t n = m + 1;
  auto u = [&](long i) {
    const long a = i < 0 ? -i : i;
    return a > static_cast<long>(m) ? GbPoly(n) : var(n, static_cast<std::size_t>(a));
  };
  const long M = static_cast<long>(m);
  std::vector<GbPoly> out;
  GbPoly s = gbpoly_constant(BigRat(-1), n);
  for (long l = -M; l <= M; ++l) s = gbpoly_add(s, u(l));
  out.push_back(std::move(s));
  for (long k = 0; k < M; ++k) {
    GbPoly t = gbpoly_neg(u(k));
    for (long l = -M; l <= M; ++l) t = gbpoly_add(t, gbpoly_mul(u(l), u(k - l)));
    out.push_back(std::move(t));
  }
  return out;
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
