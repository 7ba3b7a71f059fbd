#pragma once
// The field K = ℚ(q)(q^n)(q^k) of q-Zeilberger, as a tower on the ℚ(x)
// types of qfield.hpp read with x = q:
//
//   QFieldElem   ℚ(q)
//   QFieldPoly   polynomials in y = q^n over ℚ(q)
//   QFieldFrac   ℚ(q)(y)
//   QzPoly       polynomials in x = q^k over ℚ(q)(y), coefficient of xⁱ at i
//   QzFrac       K: a numerator and a denominator QzPoly
//
// A coefficient counts as zero when every entry of its numerator has an
// empty numerator (QFieldFrac::is_zero), so untrimmed zeros inside it never
// count as non-zero. A QzPoly is trimmed when its top coefficient is
// non-zero; zero is the empty list.
//
// Reduced QzFrac: zero is 0/1; when both parts have degree ≥ 1 in x their
// gcd has been divided out (unless the gcd gave up); the denominator is
// monic in x. A zero denominator passes through unchanged.
//
// Swell and the budget are watched in one place, the division with
// remainder: it gives up (returns nothing) when the budget check fails,
// when the integer kernels have already recorded an abort in their slot, or
// when a coefficient of the remainder stores more than
// kMaxFieldElementTerms rationals, and records why in the thread's q-field
// outcome slot. Everything built on the division degrades instead of
// failing: the gcd becomes 1, exact division nothing, the lcm the plain
// product, the reduction leaves the fraction unreduced. Values stay exact;
// the caller decides from the slot whether to abandon its work. A failing
// division overwrites the slot, a successful one leaves it alone.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "holonomic/qfield.hpp"

namespace veltrane::qzeil {

// The largest term count (stored rationals) a coefficient may reach inside
// a division step.
inline constexpr std::uint64_t kMaxFieldElementTerms = 6000;

// Why a division over ℚ(q)(y) gave up.
struct QzOutcome {
  enum class Kind : std::uint8_t { BudgetExceeded = 0, TooLarge = 1 };
  Kind kind = Kind::TooLarge;
  std::optional<BudgetExceeded> budget;  // BudgetExceeded: the failed check
  std::uint64_t count = 0;               // TooLarge: the measured term count

  bool operator==(const QzOutcome&) const = default;
};

// The calling thread's q-field outcome slot (written by qz_poly_divrem).
std::optional<QzOutcome>& budget_outcome_slot_b();
// Its content, leaving it empty.
std::optional<QzOutcome> take_budget_outcome_alt();

// The budget stop of the search that armed the kernels' work counter: one
// already recorded in the q-field slot, else kernel_budget_stop (recorded
// in the q-field slot as well when that is empty). Nothing while the
// counter is not armed. Whatever the search computes after its stop is
// discarded, so the loops over x = q^k give up at once and return zero in
// its place; the search reads the slots before it keeps anything.
std::optional<BudgetExceeded> qz_search_stop();

// --- ℚ(q)(y): the q-side readings of the level-3 types ------------------------------
// qfield_poly_shift_n shares its name and signature with the ℚ(n) shift of
// qfield.hpp: argument-dependent lookup finds both, so calls qualify it as
// qzeil::qfield_poly_shift_n.

// p(q^a·y): coefficient j times q^(a·j); copies for a = 0.
QFieldPoly qfield_poly_shift_n(const QFieldPoly& p, std::int64_t a);
// f(q^a·y), reduced.
QFieldFrac qfield_frac_shift_n(const QFieldFrac& f, std::int64_t a);
// p(q^c).
QFieldElem qfield_poly_eval_at(const QFieldPoly& p, std::int64_t c);
// f(q^c); none when the denominator vanishes there.
std::optional<QFieldElem> qfield_frac_eval_at(const QFieldFrac& f, std::int64_t c);

// The number of rationals f stores (numerator and denominator lengths of
// every element of both parts): the size measure of swell.
std::uint64_t qfield_frac_term_count(const QFieldFrac& f);

// --- builders -------------------------------------------------------------------------

// q^e.
QFieldElem q_power(std::int64_t e);
// y^a = q^(a·n).
QFieldFrac qn_power(std::int64_t a);

// --- ℚ(q)(y)[x] -----------------------------------------------------------------------

struct QzPoly {
  std::vector<QFieldFrac> coeffs;  // coefficient of xⁱ at index i

  bool operator==(const QzPoly&) const = default;
  // No non-zero coefficient, whatever the length.
  bool is_zero() const;
  // The index of the highest non-zero coefficient; −1 for zero.
  std::int64_t degree() const;
  // The number of non-zero coefficients.
  std::size_t num_nonzero() const;
};

QzPoly qz_poly_one();
// [c], or zero when c is zero.
QzPoly qz_poly_constant(QFieldFrac c);
QzPoly qz_poly_trim(QzPoly p);
// Coefficient i; 0/1 past the end.
QFieldFrac qz_poly_coeff(const QzPoly& p, std::size_t i);
// The highest non-zero coefficient; 0/1 for zero.
QFieldFrac qz_poly_leading_coeff(const QzPoly& p);
QzPoly qz_poly_add(const QzPoly& a, const QzPoly& b);
QzPoly qz_poly_sub(const QzPoly& a, const QzPoly& b);
QzPoly qz_poly_mul(const QzPoly& a, const QzPoly& b);
// Every coefficient times s; zero when s is zero.
QzPoly qz_poly_scale(const QzPoly& p, const QFieldFrac& s);
QzPoly qz_poly_monic(const QzPoly& p);
struct QzDivRem {
  QzPoly quotient;
  QzPoly remainder;
};
// Long division; none for a zero divisor (no slot written) or when the
// division gave up (the slot says why).
std::optional<QzDivRem> qz_poly_divrem(const QzPoly& a, const QzPoly& b);
// The quotient when the remainder is zero.
std::optional<QzPoly> qz_poly_exact_div(const QzPoly& a, const QzPoly& b);
// The monic gcd (zero for two zeros); 1 when a division gave up.
QzPoly qz_poly_gcd(const QzPoly& a, const QzPoly& b);
// a·b divided exactly by the gcd, or the plain product when that declines.
QzPoly qz_poly_lcm(const QzPoly& a, const QzPoly& b);
bool qz_poly_equal(const QzPoly& a, const QzPoly& b);
// True only when a and b (trimmed, degree ≥ 1) are certainly coprime, read
// from their images at one point modulo a prime; false decides nothing.
bool qz_poly_surely_coprime(const QzPoly& a, const QzPoly& b);
// p(q^s·x).
QzPoly qz_poly_shift_k(const QzPoly& p, std::int64_t s);
// Every coefficient c(y) replaced by c(q^a·y).
QzPoly qz_poly_shift_n(const QzPoly& p, std::int64_t a);
// The value at n = c, k = d; none when a coefficient cannot be evaluated.
std::optional<QFieldElem> qz_poly_eval_at(const QzPoly& p, std::int64_t c, std::int64_t d);

// --- K --------------------------------------------------------------------------------

struct QzFrac {
  QzPoly num;
  QzPoly den = qz_poly_one();

  bool operator==(const QzFrac&) const = default;
  bool is_zero() const { return num.is_zero(); }
};

QzFrac qz_frac_zero();
QzFrac qz_frac_one();
// c over 1, reduced.
QzFrac qz_frac_from_coeff(QFieldFrac c);
QzFrac qz_frac_reduce(QzFrac f);
QzFrac qz_frac_add(const QzFrac& a, const QzFrac& b);
QzFrac qz_frac_sub(const QzFrac& a, const QzFrac& b);
QzFrac qz_frac_mul(const QzFrac& a, const QzFrac& b);
std::optional<QzFrac> qz_frac_inv(const QzFrac& a);
std::optional<QzFrac> qz_frac_div(const QzFrac& a, const QzFrac& b);
// aᵉ by repeated reduced products; 1 for e = 0 (also for a = 0), none for a
// negative power of zero.
std::optional<QzFrac> qz_frac_pow(const QzFrac& a, std::int32_t e);
QzFrac qz_frac_shift_k(const QzFrac& a, std::int64_t s);
// The value at n = c, k = d; none where a denominator vanishes.
std::optional<QFieldElem> qz_frac_eval_at(const QzFrac& a, std::int64_t c, std::int64_t d);

// q^(a·n + b·k + c) = q^c·y^a·x^b.
QzFrac qz_monomial(std::int64_t a, std::int64_t b, std::int64_t c);

// The rows of a linear system over ℚ(q)(y) with their denominators cleared:
// every entry times μ = lcm of the denominators (of the non-zero entries)
// as a polynomial, and μ.
std::pair<std::vector<QFieldPoly>, QFieldFrac> qz_clear_denominators(const std::vector<QFieldFrac>& entries);

}  // namespace veltrane::qzeil
