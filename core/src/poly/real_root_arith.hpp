#pragma once
// The exact arithmetic shared by the real-root isolation and refinement:
// FLINT integer polynomials and rationals, sign counts and evaluations.
// Only the real-root files of this module include it.

#include <flint/fmpq.h>
#include <flint/fmpz.h>
#include <flint/fmpz_poly.h>

#include <optional>
#include <vector>

#include "base/result.hpp"
#include "budget/budget.hpp"
#include "flint/flint.hpp"
#include "kernel/numbers.hpp"
#include "poly/poly_errors.hpp"
#include "poly/real_roots.hpp"

namespace veltrane::real_root_arith {

// An owned FLINT rational, kept canonical.
class Fmpq {
 public:
  Fmpq() { fmpq_init(v_); }
  ~Fmpq() { fmpq_clear(v_); }
  Fmpq(const Fmpq& o) {
    fmpq_init(v_);
    fmpq_set(v_, o.v_);
  }
  Fmpq& operator=(const Fmpq& o) {
    fmpq_set(v_, o.v_);
    return *this;
  }
  Fmpq(Fmpq&& o) noexcept {
    fmpq_init(v_);
    fmpq_swap(v_, o.v_);
  }
  Fmpq& operator=(Fmpq&& o) noexcept {
    fmpq_swap(v_, o.v_);
    return *this;
  }
  // num/den made canonical; den must not be 0.
  static Fmpq frac(const fmpz* num, const fmpz* den);
  static Fmpq from_rational(const BigRat& q);

  fmpq* get() { return v_; }
  const fmpq* get() const { return v_; }
  const fmpz* num() const { return fmpq_numref(v_); }
  const fmpz* den() const { return fmpq_denref(v_); }

 private:
  fmpq_t v_;
};

BigRat fmpq_to_rational(const Fmpq& q);

// Sign changes between consecutive non-zero coefficients.
std::uint64_t sign_variations(const fmpz_poly_struct* f);
// True when f has at least one sign change (stops at the first).
bool has_sign_variation(const fmpz_poly_struct* f);

// The sign (−1, 0, 1) of f at num/den (den > 0), through the integer
// den^(n−1)·f(num/den), n the length of f: Horner's rule on the
// homogenised polynomial, no rational arithmetic.
int sign_at_fraction(const fmpz_poly_struct* f, const fmpz* num, const fmpz* den);
inline int sign_at(const fmpz_poly_struct* f, const Fmpq& q) { return sign_at_fraction(f, q.num(), q.den()); }
// The sign of f at the integer v.
int sign_at_integer(const fmpz_poly_struct* f, const fmpz* v);
// Signs of one polynomial at many rationals, first from an enclosure of
// f(q) by interval Horner in MPFR with outward rounding at growing
// precision, exactly (sign_at) when every enclosure holds 0: the same
// answers as sign_at, usually much cheaper at points with large
// denominators. The coefficients are rounded once per precision and kept.
// Also guesses the grid cell of a root by Newton's method (see
// real_root_locate.cpp).
class RootSigns {
 public:
  explicit RootSigns(const fmpz_poly_struct* f);
  ~RootSigns();
  RootSigns(const RootSigns&) = delete;
  RootSigns& operator=(const RootSigns&) = delete;

  int sign(const Fmpq& q);
  // The sign the enclosures settle, or 2 when every one holds 0 (sign()
  // then evaluates exactly).
  int enclosure_sign(const Fmpq& q);

  // An approximation of the root of f in (lo, hi) (f changes sign there,
  // s_lo the sign at lo), and the cell of the grid lo + j·(hi − lo)/2^levels
  // that holds it. False when no numeric approximation can be made (ends
  // beyond double range). The cell is a guess: the caller confirms it by
  // the signs at its ends.
  bool guess_root_cell(const Fmpq& lo, const Fmpq& hi, int s_lo, std::uint64_t levels, Fmpq& cell_lo, Fmpq& cell_hi);

 private:
  struct Impl;
  const fmpz_poly_struct* f_;
  Impl* impl_;
};

// f divided by the gcd of its coefficients when that exceeds 1, in place.
void make_primitive(fmpz_poly_struct* f);

// The Taylor shifts of the search: on a long polynomial with large
// coefficients one FLINT shift runs for seconds and cannot be interrupted.
// The pacer weighs each shift before it starts (length × result
// coefficient bits × log₂ length, at the rate the last weighed shift ran, a
// fast machine's rate before the first one) and refuses one that would end
// past the wall-clock limit or whose result cannot be allocated (the byte
// limit, the address space left: charge_exact_bytes); a weighed shift then
// runs in pieces with the budget and the cancellation flag polled between
// them. Once stopped it stays stopped and refuses everything; the search
// then reports `stop()`.
class ShiftPacer {
 public:
  // Polls the budget (until it has failed once); true when stopped.
  bool poll();
  bool stopped() const { return stop_.has_value(); }
  const std::optional<BudgetExceeded>& stop() const { return stop_; }

  // f(x + c), f(x + 1) and (x + 1)^(n−1)·f(1/(x + 1)) (n the length of f,
  // f(0) ≠ 0), in place; false when refused (f then means nothing).
  bool shift(fmpz_poly_struct* f, const fmpz* c);
  bool shift_one(fmpz_poly_struct* f);
  bool reverse_and_shift_one(fmpz_poly_struct* f);

 private:
  bool shift_in_pieces(fmpz_poly_struct* f, const fmpz* c);

  std::optional<BudgetExceeded> stop_;
  double ns_per_unit_ = 0;
  bool measured_ = false;
};

// f(−x): the coefficients of odd index negated, in place.
void reflect(fmpz_poly_struct* f);
// f / (x − 1) for f(1) = 0, by synthetic division from the top, in place.
void divide_by_x_minus_one(fmpz_poly_struct* f);

// An isolating interval while the search runs.
struct ExactInterval {
  Fmpq lo;
  Fmpq hi;
};

// The continued-fraction search (continued_fraction_roots.cpp): the
// isolating intervals of the roots of f in (0, ∞), in the order found. f is
// squarefree with f(0) ≠ 0. TaskLimit when a work item beyond task_limit
// would be needed, Budget when the thread's budget stops it.
Result<std::vector<ExactInterval>, RealRootError> isolate_positive_roots(const fmpz_poly_struct* f,
                                                                         std::uint64_t task_limit = kRealRootTaskLimit);

}  // namespace veltrane::real_root_arith
