#pragma once
// The exact value of an expression at rational values of its symbols, for
// checking results by value: numbers, sums, products, integer powers, and
// gamma, factorial, binomial and pochhammer at integers.
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "kernel/pool.hpp"

namespace veltrane::testing_support {

// None at a pole, for an unbound symbol, or for anything else.
class ExactEval {
 public:
  ExactEval(const ExprPool& pool, std::map<ExprId, BigRat> env) : pool_(pool), env_(std::move(env)) {}

  std::optional<BigRat> operator()(ExprId e) const {
    if (auto it = env_.find(e); it != env_.end()) return it->second;
    const ExprNode& n = pool_.get(e);
    if (const auto* i = std::get_if<node::Integer>(&n)) return BigRat(i->value);
    if (const auto* q = std::get_if<node::Rational>(&n)) return q->value;
    if (const auto* a = std::get_if<node::Add>(&n)) {
      BigRat s = 0;
      for (ExprId t : a->args) {
        std::optional<BigRat> x = (*this)(t);
        if (!x) return std::nullopt;
        s += *x;
      }
      return s;
    }
    if (const auto* m = std::get_if<node::Mul>(&n)) {
      BigRat s = 1;
      for (ExprId t : m->args) {
        std::optional<BigRat> x = (*this)(t);
        if (!x) return std::nullopt;
        s *= *x;
      }
      return s;
    }
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      std::optional<BigRat> b = (*this)(p->base);
      std::optional<long> x = integer((*this)(p->exp));
      if (!b || !x || (*x < 0 && *b == 0)) return std::nullopt;
      BigRat r = 1;
      for (long i = 0; i < (*x < 0 ? -*x : *x); ++i) r *= *b;
      return *x < 0 ? BigRat(1 / r) : r;
    }
    if (const auto* f = std::get_if<node::Func>(&n)) {
      std::vector<long> args;
      for (ExprId a : f->args) {
        std::optional<long> v = integer((*this)(a));
        if (!v) return std::nullopt;
        args.push_back(*v);
      }
      if (f->name == "gamma" && args.size() == 1) return gamma(args[0]);
      if (f->name == "factorial" && args.size() == 1) return gamma(args[0] + 1);
      if (f->name == "binomial" && args.size() == 2) return binomial(args[0], args[1]);
      if (f->name == "pochhammer" && args.size() == 2 && args[1] >= 0) {
        BigRat r = 1;
        for (long i = 0; i < args[1]; ++i) r *= args[0] + i;
        return r;
      }
    }
    return std::nullopt;
  }

  // Γ(m) at an integer: (m − 1)! for 1 ≤ m ≤ 400, a pole below 1.
  static std::optional<BigRat> gamma(long m) {
    if (m < 1 || m > 400) return std::nullopt;
    BigInt r = 1;
    for (long i = 2; i < m; ++i) r *= i;
    return BigRat(r);
  }

  // binomial(a, b) for integers a ≥ 0: 0 outside 0 ≤ b ≤ a.
  static std::optional<BigRat> binomial(long a, long b) {
    if (a < 0) return std::nullopt;
    if (b < 0 || b > a) return BigRat(0);
    BigInt r;
    mpz_bin_uiui(r.get_mpz_t(), static_cast<unsigned long>(a), static_cast<unsigned long>(b));
    return BigRat(r);
  }

 private:
  static std::optional<long> integer(const std::optional<BigRat>& v) {
    if (!v || v->get_den() != 1 || !v->get_num().fits_slong_p()) return std::nullopt;
    return v->get_num().get_si();
  }

  const ExprPool& pool_;
  std::map<ExprId, BigRat> env_;
};

}  // namespace veltrane::testing_support
