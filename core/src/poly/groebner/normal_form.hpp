#pragma once
// The working side of gbpoly_reduce, shared by the reductions of one run:
// monomials interned once into a table (exponents stored flat, total degree
// and a divisibility mask beside them), divisors kept with their leading
// term found once, and the working polynomial as a hash map with a heap of
// its monomials in the run's order. The decisions are those of
// gbpoly_reduce exactly: the greatest remaining term is reduced by the first
// divisor, tried cyclically from the last that divided, whose leading
// monomial divides it; otherwise it moves to the remainder.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "poly/groebner/gbpoly.hpp"

namespace veltrane {

class NormalForm {
 public:
  NormalForm(std::size_t n_vars, MonomialOrder order);
  ~NormalForm();
  NormalForm(const NormalForm&) = delete;
  NormalForm& operator=(const NormalForm&) = delete;

  // Stores p as divisor slot number size() - 1 (after the call); a zero p
  // is a slot that never divides.
  std::size_t add_divisor(const GbPoly& p);
  // Replaces the divisor in slot k.
  void set_divisor(std::size_t k, const GbPoly& p);
  std::size_t size() const;

  // The remainder of p by the divisors in `slots`, tried in that cyclic
  // order. With `poll`, the budget's poll runs every few thousand steps and
  // a stop ends the reduction with its value.
  Result<GbPoly, BudgetExceeded> reduce(const GbPoly& p, std::span<const std::size_t> slots, bool poll);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace veltrane
