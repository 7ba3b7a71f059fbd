#pragma once
// Small builders shared by the positivity tests.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "real/sparse_rat_poly.hpp"

namespace veltrane::srptest {

// Σ c·x^e over nvars variables; coefficients given as "n" or "n/d".
inline SparseRatPoly poly(std::size_t nvars, std::initializer_list<std::pair<Exponents, const char*>> terms) {
  SparseRatPoly p = SparseRatPoly::constant(nvars, BigRat(0));
  for (const auto& [e, c] : terms) {
    BigRat q(c);
    q.canonicalize();
    p.add_term(e, q);
  }
  return p;
}

inline BigRat q(const char* text) {
  BigRat v(text);
  v.canonicalize();
  return v;
}

inline const std::vector<std::string>& xy() {
  static const std::vector<std::string> names{"x", "y"};
  return names;
}

}  // namespace veltrane::srptest
