#pragma once
// Builders for the q-field tests and an evaluator of q-hypergeometric
// expressions at integer n, k and a rational q, straight from the
// definition of the q-Pochhammer symbol: the quotients are checked against
// it.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "holonomic/qzeil/q_field.hpp"
#include "kernel/pool.hpp"

namespace veltrane::qzeil::testing_q {

// A constant of ℚ(q)(y).
inline QFieldFrac cst(const BigRat& c) { return qfield_frac_from_elem(qfield_elem_from_rational(c)); }

// Σ c_i·xⁱ with rational coefficients.
inline QzPoly xpoly(std::vector<BigRat> c) {
  QzPoly p;
  for (const BigRat& v : c) p.coeffs.push_back(cst(v));
  return p;
}

inline BigRat pow_rat(const BigRat& b, std::int64_t e) {
  BigRat r = 1;
  const BigRat base = e < 0 ? BigRat(1 / b) : b;
  for (std::int64_t i = 0; i < (e < 0 ? -e : e); ++i) r *= base;
  return r;
}

// An element of ℚ(q) at the rational qv.
inline std::optional<BigRat> elem_at(const QFieldElem& e, const BigRat& qv) { return qfield_elem_eval(e, qv); }

// A K element at n, k and q = qv.
inline std::optional<BigRat> frac_at(const QzFrac& f, std::int64_t nv, std::int64_t kv, const BigRat& qv) {
  std::optional<QFieldElem> e = qz_frac_eval_at(f, nv, kv);
  if (!e) return std::nullopt;
  return elem_at(*e, qv);
}

// Evaluates an expression in q, n, k with qpochhammer(u, d, v) read as
// Π_{j<v} (1 − q^(u + d·j)) (and 1/Π_{i=1}^{−v} (1 − q^(u − d·i)) for v < 0)
// and qbinomial(N, K) as (q; q)_N / ((q; q)_K (q; q)_{N−K}). None at a
// pole or for anything else.
struct QExprEval {
  const ExprPool& pool;
  ExprId q, n, k;
  BigRat qv;
  std::int64_t nv, kv;

  std::optional<BigRat> qpoch(std::int64_t u, std::int64_t d, std::int64_t v) const {
    BigRat r = 1;
    if (v >= 0) {
      for (std::int64_t j = 0; j < v; ++j) r *= 1 - pow_rat(qv, u + d * j);
      return r;
    }
    for (std::int64_t i = 1; i <= -v; ++i) r *= 1 - pow_rat(qv, u - d * i);
    if (r == 0) return std::nullopt;
    return BigRat(1 / r);
  }

  std::optional<std::int64_t> integer(ExprId e) const {
    std::optional<BigRat> x = (*this)(e);
    if (!x || x->get_den() != 1 || !x->get_num().fits_slong_p()) return std::nullopt;
    return x->get_num().get_si();
  }

  std::optional<BigRat> operator()(ExprId e) const {
    if (e == q) return qv;
    if (e == n) return BigRat(static_cast<long>(nv));
    if (e == k) return BigRat(static_cast<long>(kv));
    const ExprNode& node = pool.get(e);
    if (const auto* i = std::get_if<node::Integer>(&node)) return BigRat(i->value);
    if (const auto* r = std::get_if<node::Rational>(&node)) return r->value;
    if (const auto* a = std::get_if<node::Add>(&node)) {
      BigRat s = 0;
      for (ExprId t : a->args) {
        std::optional<BigRat> x = (*this)(t);
        if (!x) return std::nullopt;
        s += *x;
      }
      return s;
    }
    if (const auto* m = std::get_if<node::Mul>(&node)) {
      BigRat s = 1;
      for (ExprId t : m->args) {
        std::optional<BigRat> x = (*this)(t);
        if (!x) return std::nullopt;
        s *= *x;
      }
      return s;
    }
    if (const auto* p = std::get_if<node::Pow>(&node)) {
      std::optional<BigRat> b = (*this)(p->base);
      std::optional<std::int64_t> x = integer(p->exp);
      if (!b || !x || (*b == 0 && *x < 0)) return std::nullopt;
      return pow_rat(*b, *x);
    }
    if (const auto* f = std::get_if<node::Func>(&node)) {
      if (f->name.view() == "qpochhammer") {
        std::optional<std::int64_t> u = integer(f->args[0]);
        std::optional<std::int64_t> d = integer(f->args[1]);
        std::optional<std::int64_t> v = integer(f->args[2]);
        if (!u || !d || !v) return std::nullopt;
        return qpoch(*u, *d, *v);
      }
      if (f->name.view() == "qbinomial") {
        std::optional<std::int64_t> big = integer(f->args[0]);
        std::optional<std::int64_t> small = integer(f->args[1]);
        if (!big || !small) return std::nullopt;
        std::optional<BigRat> a = qpoch(1, 1, *big);
        std::optional<BigRat> b = qpoch(1, 1, *small);
        std::optional<BigRat> c = qpoch(1, 1, *big - *small);
        if (!a || !b || !c || *b == 0 || *c == 0) return std::nullopt;
        return BigRat(*a / (*b * *c));
      }
    }
    return std::nullopt;
  }
};

}  // namespace veltrane::qzeil::testing_q
