#pragma once
// The exact value of an expression at k = v, for checking closed forms by
// value: numbers, the symbol k, sums, products, integer powers and gamma at
// positive integers. None for anything else (another symbol, a pole).
#include <optional>
#include <variant>
#include <vector>

#include "kernel/pool.hpp"
#include "matrix/rat_uni_poly.hpp"

namespace veltrane::testing_sum {

inline RatUniPoly rpoly(std::vector<BigRat> c) { return ratunipoly_trim(RatUniPoly{std::move(c)}); }

inline BigRat poly_at(const RatUniPoly& p, const BigRat& v) {
  BigRat s = 0;
  for (auto it = p.coeffs.rbegin(); it != p.coeffs.rend(); ++it) s = s * v + *it;
  return s;
}

inline std::optional<BigRat> exact_at(const ExprPool& pool, ExprId e, ExprId k, const BigRat& v) {
  if (e == k) return v;
  const ExprNode& n = pool.get(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return BigRat(i->value);
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value;
  if (const auto* a = std::get_if<node::Add>(&n)) {
    BigRat s = 0;
    for (ExprId t : a->args) {
      std::optional<BigRat> x = exact_at(pool, t, k, v);
      if (!x) return std::nullopt;
      s += *x;
    }
    return s;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    BigRat s = 1;
    for (ExprId t : m->args) {
      std::optional<BigRat> x = exact_at(pool, t, k, v);
      if (!x) return std::nullopt;
      s *= *x;
    }
    return s;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    std::optional<BigRat> b = exact_at(pool, p->base, k, v);
    std::optional<BigRat> x = exact_at(pool, p->exp, k, v);
    if (!b || !x || x->get_den() != 1 || !x->get_num().fits_slong_p()) return std::nullopt;
    const long ex = x->get_num().get_si();
    if (ex < 0 && *b == 0) return std::nullopt;
    BigRat r = 1;
    for (long i = 0; i < (ex < 0 ? -ex : ex); ++i) r *= *b;
    return ex < 0 ? BigRat(1 / r) : r;
  }
  if (const auto* f = std::get_if<node::Func>(&n)) {
    if (f->name != "gamma" || f->args.size() != 1) return std::nullopt;
    std::optional<BigRat> x = exact_at(pool, f->args[0], k, v);
    if (!x || x->get_den() != 1 || x->get_num() <= 0 || x->get_num() > 400) return std::nullopt;
    BigRat r = 1;
    for (long i = 2; i < x->get_num().get_si(); ++i) r *= i;
    return r;
  }
  return std::nullopt;
}

}  // namespace veltrane::testing_sum
