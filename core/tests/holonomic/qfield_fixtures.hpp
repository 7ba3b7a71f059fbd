#pragma once
// Small builders and exact evaluators for the ℚ(n) tests: values are checked
// a second way by evaluating them at integer points.
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

#include "../support/exact_eval.hpp"
#include "holonomic/qfield.hpp"
#include "kernel/pool.hpp"

namespace veltrane::testing_qfield {

inline ZnPoly zn(std::vector<long> c) {
  ZnPoly p;
  for (long x : c) p.emplace_back(x);
  return p;
}

inline RatUniPoly rp(std::vector<BigRat> c) { return RatUniPoly{std::move(c)}; }

// num/den in ℚ(n), passed through the normaliser only.
inline QFieldElem el(std::vector<BigRat> num, std::vector<BigRat> den = {1}) {
  return qfield_elem_normalise(rp(std::move(num)), rp(std::move(den)));
}

inline QFieldPoly qp(std::vector<QFieldElem> c) { return QFieldPoly{std::move(c)}; }

inline BigRat poly_at(const RatUniPoly& p, const BigRat& x) { return qfield_ratpoly_eval(p, x); }

inline std::optional<BigRat> poly_at(const QFieldPoly& p, const BigRat& n, const BigRat& k) {
  BigRat s = 0;
  for (std::size_t i = p.coeffs.size(); i-- > 0;) {
    std::optional<BigRat> c = qfield_elem_eval(p.coeffs[i], n);
    if (!c) return std::nullopt;
    s = s * k + *c;
  }
  return s;
}

inline std::optional<BigRat> frac_at(const QFieldFrac& f, const BigRat& n, const BigRat& k) {
  std::optional<BigRat> a = poly_at(f.num, n, k);
  std::optional<BigRat> b = poly_at(f.den, n, k);
  if (!a || !b || *b == 0) return std::nullopt;
  return BigRat(*a / *b);
}

// A random polynomial in n with small integer coefficients, of exact degree.
inline RatUniPoly random_ratpoly(std::mt19937& rng, int degree) {
  std::uniform_int_distribution<int> coeff(-6, 6);
  RatUniPoly p;
  for (int i = 0; i <= degree; ++i) p.coeffs.emplace_back(coeff(rng));
  if (p.coeffs.back() == 0) p.coeffs.back() = 1;
  return p;
}

using testing_support::ExactEval;

}  // namespace veltrane::testing_qfield

namespace veltrane {

// Readable failures: elements as (num)/(den) with coefficient lists.
inline void PrintTo(const RatUniPoly& p, std::ostream* os) {
  *os << "[";
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) *os << (i ? ", " : "") << fmt_rational(p.coeffs[i]);
  *os << "]";
}
inline void PrintTo(const QFieldElem& e, std::ostream* os) {
  PrintTo(e.num, os);
  *os << "/";
  PrintTo(e.den, os);
}
inline void PrintTo(const QFieldPoly& p, std::ostream* os) {
  *os << "{";
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (i) *os << "; ";
    PrintTo(p.coeffs[i], os);
  }
  *os << "}";
}
inline void PrintTo(const QFieldFrac& f, std::ostream* os) {
  PrintTo(f.num, os);
  *os << " over ";
  PrintTo(f.den, os);
}

}  // namespace veltrane
