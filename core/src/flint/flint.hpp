#pragma once
// The owning layer between FLINT's integer types and the engine.
//
//   Fmpz       owns one FLINT integer (fmpz_init ... fmpz_clear)
//   FlintPoly  owns one FLINT integer polynomial (fmpz_poly_init ... _clear)
//   FmpqPoly   owns one FLINT rational polynomial (fmpq_poly_init ... _clear)
//
// Integers cross between GMP (BigInt) and FLINT by fmpz_set_mpz and
// fmpz_get_mpz in both directions (a limb copy, no text).
// FLINT values are used on the calling thread only.
//
// Some operations share their name with a FLINT routine of another
// signature (fmpz_poly_derivative): inside namespace veltrane the FLINT
// routine is reached as ::fmpz_poly_derivative.

#include <flint/fmpq_poly.h>
#include <flint/fmpz.h>
#include <flint/fmpz_poly.h>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/numbers.hpp"

namespace veltrane {

class Fmpz {
 public:
  Fmpz() { fmpz_init(v_); }
  ~Fmpz() { fmpz_clear(v_); }
  Fmpz(const Fmpz& o) {
    fmpz_init(v_);
    fmpz_set(v_, o.v_);
  }
  Fmpz& operator=(const Fmpz& o) {
    fmpz_set(v_, o.v_);
    return *this;
  }
  Fmpz(Fmpz&& o) noexcept {
    fmpz_init(v_);
    fmpz_swap(v_, o.v_);
  }
  Fmpz& operator=(Fmpz&& o) noexcept {
    fmpz_swap(v_, o.v_);
    return *this;
  }

  fmpz* get() { return v_; }
  const fmpz* get() const { return v_; }

 private:
  fmpz_t v_;
};

class FmpqPoly {
 public:
  // The zero polynomial.
  FmpqPoly() { fmpq_poly_init(p_); }
  ~FmpqPoly() { fmpq_poly_clear(p_); }
  FmpqPoly(const FmpqPoly& o) {
    fmpq_poly_init(p_);
    fmpq_poly_set(p_, o.p_);
  }
  FmpqPoly& operator=(const FmpqPoly& o) {
    fmpq_poly_set(p_, o.p_);
    return *this;
  }
  FmpqPoly(FmpqPoly&& o) noexcept {
    fmpq_poly_init(p_);
    fmpq_poly_swap(p_, o.p_);
  }
  FmpqPoly& operator=(FmpqPoly&& o) noexcept {
    fmpq_poly_swap(p_, o.p_);
    return *this;
  }

  fmpq_poly_struct* get() { return p_; }
  const fmpq_poly_struct* get() const { return p_; }

 private:
  fmpq_poly_t p_;
};

class FlintPoly {
 public:
  // The zero polynomial.
  FlintPoly() { fmpz_poly_init(p_); }
  ~FlintPoly() { fmpz_poly_clear(p_); }
  FlintPoly(const FlintPoly&) = delete;  // copies are explicit: fmpz_poly_clone
  FlintPoly& operator=(const FlintPoly&) = delete;
  // A move leaves the source the zero polynomial.
  FlintPoly(FlintPoly&& o) noexcept {
    fmpz_poly_init(p_);
    fmpz_poly_swap(p_, o.p_);
  }
  FlintPoly& operator=(FlintPoly&& o) noexcept {
    fmpz_poly_swap(p_, o.p_);
    return *this;
  }

  fmpz_poly_struct* get() { return p_; }
  const fmpz_poly_struct* get() const { return p_; }
  std::int64_t length() const { return fmpz_poly_length(p_); }
  std::int64_t degree() const { return fmpz_poly_degree(p_); }  // -1 for zero

  // Appends the text of the polynomial in the variable "x" ("0" for zero).
  void fmt(std::string& sink) const;

 private:
  fmpz_poly_t p_;
};

// The equal BigInt. Panics only if FLINT's text cannot be read back.
BigInt fmpz_to_integer(const fmpz* x);
inline BigInt fmpz_to_integer(const Fmpz& x) { return fmpz_to_integer(x.get()); }
// A new FLINT integer holding the same value.
Fmpz integer_to_fmpz(const BigInt& n);
// Appends the decimal text ("<err>" when FLINT gives none).
void fmpz_to_string(const fmpz* x, std::string& sink);

// Coefficients lowest degree first.
FlintPoly fmpz_poly_from_i64s(std::span<const std::int64_t> coeffs);
FlintPoly fmpz_poly_from_fmpz_coeffs(std::span<const BigInt> coeffs);
// One coefficient per index of [start, end); indices at or beyond the length
// read as 0. An empty or reversed range gives no coefficient.
std::vector<BigInt> fmpz_poly_coefficients(const FlintPoly& p, std::int64_t start, std::int64_t end);
// The coefficients at 0 ... length - 1; empty for zero.
std::vector<BigInt> fmpz_poly_coeffs_to_vec(const FlintPoly& p);
// The coefficient at index i (0 beyond the length).
Fmpz fmpz_poly_coeff(const FlintPoly& p, std::int64_t i);
FlintPoly fmpz_poly_clone(const FlintPoly& p);
// The formal derivative; zero for a polynomial of degree below 1.
FlintPoly fmpz_poly_derivative(const FlintPoly& p);

// fmpz_poly_gcd (non-negative leading coefficient; gcd(0, 0) = 0).
FlintPoly fmpz_poly_gcd_new(const FlintPoly& a, const FlintPoly& b);
// The quotient of fmpz_poly_div. FLINT ends the process on a zero divisor,
// so a zero divisor panics here instead; callers test it first.
FlintPoly fmpz_poly_div_new(const FlintPoly& a, const FlintPoly& b);
// True only when gcd(a, b) over the integers is a constant: their images
// modulo a 62-bit prime that divides neither leading coefficient have a
// constant gcd (a common factor of positive degree would survive the
// reduction). False says nothing. On operands of moderate length it costs a
// fraction of the exact gcd, so a squarefree test asks it first; past a
// length of 2^17 it answers false at once, since its unpolled running time
// there can reach seconds.
bool fmpz_poly_gcd_is_constant_modular(const FlintPoly& a, const FlintPoly& b);
// The expected duration of one FLINT gcd, or exact division, of a and b at a
// fast machine's rate: single calls that no poll reaches, which on
// operands of a million coefficients run for a second or more. They read
// every coefficient up to the degree (a sparse polynomial costs its degree,
// not its terms), and a dense one with large coefficients costs far more
// per coefficient. Callers ask charge_flint_gcd before the call.
Duration flint_gcd_duration(const FlintPoly& a, const FlintPoly& b);
// check_unpolled_step of flint_gcd_duration(a, b): the poll's stop, a
// predicted wall-clock refusal, or with no wall-clock limit the refusal of a
// call predicted to run longer than the longest unpolled step.
std::optional<BudgetExceeded> charge_flint_gcd(const FlintPoly& a, const FlintPoly& b);

// The content (FLINT's: it carries the sign of the leading coefficient) and
// the irreducible primitive factors with their multiplicities, in FLINT's
// order.
struct FlintFactorList {
  Fmpz content;
  std::vector<std::pair<FlintPoly, std::uint32_t>> factors;
};
// Nothing for the zero polynomial; a constant gives its value as content and
// no factor.
std::optional<FlintFactorList> fmpz_poly_factor_list(const FlintPoly& p);
// The expected duration of FLINT's factorisation of an integer polynomial of
// degree (or total degree) d at a fast machine's rate, one call that no poll
// reaches: some 50 ns·d² (degree 500 to 2000, dense and sparse, irreducible
// or with many factors). Callers ask check_unpolled_step of it first.
Duration flint_factor_duration(std::uint64_t degree);

}  // namespace veltrane
