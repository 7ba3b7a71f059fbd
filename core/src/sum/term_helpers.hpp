#pragma once
// Small helpers shared by the sum and product entries.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/factor_z.hpp"

namespace veltrane {

// The value of the default simplification (its log dropped).
ExprId simplify_value(ExprId e, ExprPool& pool);
// The value of an Integer node that fits 64 bits.
std::optional<std::int64_t> integer_node_i64(const ExprPool& pool, ExprId e);
// The integer roots of the degree-1 factors, ascending.
std::vector<BigInt> integer_roots(const UniPolyFactorization& f);
// The integer roots in [lo, hi] of the degree-1 factors, ascending, each once.
std::vector<std::int64_t> linear_integer_roots(const UniPolyFactorization& f, std::int64_t lo, std::int64_t hi);

// The integers n, a run n_lo ≤ n ≤ n_hi with either side open, or none.
struct IntegerRun {
  std::optional<BigInt> lo;
  std::optional<BigInt> hi;
  bool empty = false;

  // Keeps the n with c·n ≤ d.
  void keep_at_most(const BigInt& c, const BigInt& d);
};

// Bounds lo = a_lo·n + b_lo and hi = a_hi·n + b_hi in one symbol n (other
// than k), with integer coefficients: at least one bound holds n.
struct AffineBounds {
  ExprId n;
  BigInt a_lo, b_lo, a_hi, b_hi;
};
std::optional<AffineBounds> affine_bounds(const ExprPool& pool, ExprId lo, ExprId hi, ExprId k);
// The n that put the integer p inside lo(n) ≤ p ≤ hi(n).
IntegerRun bounds_holding(const AffineBounds& r, const BigInt& p);
// " when n = 3", " whenever n is at least 1", … for the n of a run.
std::string run_text(const IntegerRun& run, const std::string& n);

// Whether e is an Integer or Rational node below zero.
bool negative_number(const ExprPool& pool, ExprId e);

// Visits Add, Mul and Func arguments and both sides of a Pow; `at_pow` sees
// every Pow node first.
template <class AtPow>
void walk_pows(const ExprPool& pool, ExprId e, AtPow&& at_pow) {
  const ExprNode& n = pool.get(e);
  const auto each = [&](const IdList& args) {
    for (ExprId a : args) walk_pows(pool, a, at_pow);
  };
  if (const auto* a = std::get_if<node::Add>(&n)) each(a->args);
  if (const auto* m = std::get_if<node::Mul>(&n)) each(m->args);
  if (const auto* f = std::get_if<node::Func>(&n)) each(f->args);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    at_pow(*p);
    walk_pows(pool, p->base, at_pow);
    walk_pows(pool, p->exp, at_pow);
  }
}

// The bases of the Pow nodes with a negative numeric exponent, in walk order.
std::vector<ExprId> collect_negative_power_bases(const ExprPool& pool, ExprId e);

}  // namespace veltrane
