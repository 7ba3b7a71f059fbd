#pragma once
// Integer-coefficient kernels of the ℚ(n) arithmetic, and the per-thread work
// counter that can meter them.
//
//   ZnPoly   a dense polynomial in n over ℤ, coefficient of nⁱ at index i
//   ZnkPoly  a dense polynomial in k whose coefficients are ZnPoly values
//
// Both are trimmed (no zero at the top, zero is the empty list) wherever a
// result is returned. The gcds are subresultant remainder sequences, over ℤ
// and over ℤ[n], written on GMP so that every iteration can tick the work
// counter: the ℚ(n) code computes every cancelling gcd through them, on
// cleared integer coefficients, never by Euclid over the rationals.
//
// The work counter is off by default on every thread. A caller that wants
// bounded kernel work (the q-analogue search) arms it; from then on every
// kernel iteration counts one unit, runs the budget check and guards the
// operand size, and an exhausted counter, a failed check or an oversized
// operand is recorded in the thread's abort slot. A kernel that aborts
// returns a placeholder at once (the gcds the constant 1, a power what it
// has so far); the caller that armed the counter finds the slot filled and
// discards what it computed. While nobody has armed it the kernels count
// nothing, check nothing and always run to completion.

#include <cstdint>
#include <optional>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/numbers.hpp"

namespace veltrane {

using ZnPoly = std::vector<BigInt>;
using ZnkPoly = std::vector<ZnPoly>;

// --- the work counter -----------------------------------------------------------------

struct KernelWorkCounter {
  bool armed = false;
  std::uint64_t count = 0;

  bool operator==(const KernelWorkCounter&) const = default;
};

// Why an armed kernel stopped.
struct KernelAbort {
  enum class Kind : std::uint8_t { BudgetFailed = 0, SizeLimit = 1, WorkLimit = 2 };
  Kind kind = Kind::WorkLimit;
  std::optional<BudgetExceeded> budget;  // BudgetFailed: the failed check
  std::uint64_t amount = 0;              // SizeLimit: the operand size; WorkLimit: the count

  static KernelAbort budget_failed(BudgetExceeded e) { return {Kind::BudgetFailed, e, 0}; }
  static KernelAbort size_limit(std::uint64_t size) { return {Kind::SizeLimit, std::nullopt, size}; }
  static KernelAbort work_limit(std::uint64_t count) { return {Kind::WorkLimit, std::nullopt, count}; }

  bool operator==(const KernelAbort&) const = default;
};

// At most this many ticks succeed after arming.
inline constexpr std::uint64_t kKernelWorkLimit = 2'000'000;
// The largest operand size an armed tick lets pass (bit length + 1, summed
// over the coefficients).
inline constexpr std::uint64_t kKernelSizeLimit = std::uint64_t{1} << 20;

// The calling thread's counter and abort slot.
KernelWorkCounter& work_counter_slot();
std::optional<KernelAbort>& kernel_abort_slot();
// Stores `state` as the thread's counter and empties the abort slot.
void set_work_counter(KernelWorkCounter state);
// The abort slot's content, leaving it empty.
std::optional<KernelAbort> take_kernel_abort();
// One unit of kernel work on an operand of `size`: true when the caller must
// abort. Does nothing (false) while the counter is not armed.
bool kernel_work_tick(std::uint64_t size);
// The tick of a gcd kernel on entry: the same without the size guard.
bool kernel_work_entry_tick();
// The budget stop of the caller that armed the counter: a failed check
// already in the abort slot, or the stop the poll (no step counted) finds
// now, recorded in the slot when it is empty. Nothing while unarmed. After
// a stop the caller discards everything, so the loops of the ℚ(n)
// arithmetic give up at once and return placeholders (zero, or the gcd 1).
std::optional<BudgetExceeded> kernel_budget_stop();

// Arms the counter (count 0, empty slot) for the scope's lifetime and
// restores the state it found on every way out.
class ArmedKernelWork {
 public:
  ArmedKernelWork() : saved_(work_counter_slot()) { set_work_counter({true, 0}); }
  ~ArmedKernelWork() { set_work_counter(saved_); }
  ArmedKernelWork(const ArmedKernelWork&) = delete;
  ArmedKernelWork& operator=(const ArmedKernelWork&) = delete;

 private:
  KernelWorkCounter saved_;
};

// Makes the ticks of the unarmed counter poll the budget for the scope's
// lifetime (ℚ(n) arithmetic outside the metered stages, such as the shift
// ratios of a term): a stop is kept, every later tick aborts, and the
// caller asks stop() afterwards and discards what was computed.
class PolledKernelWork {
 public:
  PolledKernelWork();
  ~PolledKernelWork();
  PolledKernelWork(const PolledKernelWork&) = delete;
  PolledKernelWork& operator=(const PolledKernelWork&) = delete;
  std::optional<BudgetExceeded> stop() const;

 private:
  bool saved_polled_;
  std::optional<BudgetExceeded> saved_stop_;
};

// The size measure of the guard, saturating at 2⁶⁴ − 1: per coefficient its
// bit length plus one (a zero coefficient counts 1). Panics "overflow" for a
// coefficient longer than 2³² − 1 bits.
std::uint64_t zn_poly_size(const ZnPoly& a);
std::uint64_t znk_poly_size(const ZnkPoly& a);

// --- ZnPoly ---------------------------------------------------------------------------

ZnPoly zn_poly_trim(ZnPoly a);
// The gcd in ℤ[n] with a positive top coefficient; zero for two zeros. The
// constant 1 after an aborted tick.
ZnPoly zn_poly_gcd(const ZnPoly& a, const ZnPoly& b);
ZnPoly zn_poly_mul(const ZnPoly& a, const ZnPoly& b);
ZnPoly zn_poly_sub(const ZnPoly& a, const ZnPoly& b);
// a / b when b divides a exactly in ℤ[n].
std::optional<ZnPoly> zn_poly_exact_div(const ZnPoly& a, const ZnPoly& b);
// a / c when c is non-zero and divides every coefficient.
std::optional<ZnPoly> zn_poly_div_scalar(const ZnPoly& a, const BigInt& c);
ZnPoly zn_poly_scale(const ZnPoly& a, const BigInt& c);
// The non-negative gcd of the coefficients (0 for zero).
BigInt zn_poly_content(const ZnPoly& a);
// a over ± its content, the top coefficient made positive.
ZnPoly zn_poly_primitive(const ZnPoly& a);
// aᵉ by e multiplications, ticking before each; what it has so far after an
// aborted tick.
ZnPoly zn_poly_pow(const ZnPoly& a, std::uint64_t e);

// --- ZnkPoly --------------------------------------------------------------------------

// A gcd in ℤ[n][k] up to sign: its ℤ[n]-content is the gcd of the contents,
// the sign of its leading coefficient is whatever the remainder sequence
// left (callers make it monic over ℚ(n)). A zero operand gives the other
// unchanged; the constant 1 after an aborted tick.
ZnkPoly int_poly_gcd_kernel(const ZnkPoly& a, const ZnkPoly& b);
// A / B when B divides A exactly in ℤ[n][k]. Never ticks.
std::optional<ZnkPoly> int_poly_exact_div_kernel(const ZnkPoly& a, const ZnkPoly& b);
// The gcd of the coefficients by zn_poly_gcd, stopping once it is 1.
ZnPoly znk_poly_content(const ZnkPoly& a);
// A over its content; a trimmed copy when the content is 0 or 1 or a
// division is not exact.
ZnkPoly znk_poly_primitive(const ZnkPoly& a);
// Every coefficient divided exactly by c; none when one division fails.
std::optional<ZnkPoly> znk_poly_div_zn(const ZnkPoly& a, const ZnPoly& c);
// Every coefficient times c (not trimmed).
ZnkPoly znk_poly_scale(const ZnkPoly& a, const ZnPoly& c);
ZnkPoly znk_poly_one();
ZnkPoly znk_poly_trim(ZnkPoly a);

}  // namespace veltrane
