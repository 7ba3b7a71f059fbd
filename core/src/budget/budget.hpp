#pragma once
// Budgets, cancellation and exact-arithmetic memory accounting.
//
// Each thread keeps a stack of Budget frames (pushed and popped by the Python
// scope functions, never by engine code). Engine loops call a check between
// units of work; only the innermost frame of the calling thread counts.
//   check_time_and_steps  the light check: wall clock, then steps
//   check_budget          the full check: cancel flag, light check, memory
// A failed check is a BudgetExceeded value that engines pass upwards
// unchanged inside their own error types.
//
// Process-wide: the cancellation flag and the count of live bytes held by
// GMP (and so by MPFR and FLINT integers), kept by counting allocation hooks
// installed once per process.

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "kernel/pool.hpp"

namespace veltrane {

using Duration = std::chrono::nanoseconds;

struct BudgetExceeded {
  enum class Kind : std::uint8_t { WallClock = 0, Steps = 1, Cancelled = 2, Memory = 3, AddressSpace = 4 };
  static constexpr std::size_t kKinds = 5;
  Kind kind;
  Duration limit_time{0};     // WallClock
  Duration elapsed{0};        // WallClock: the time used when the stop was made
  std::uint64_t limit = 0;    // Steps: max steps; Memory, AddressSpace: bytes
  std::uint64_t taken = 0;    // Steps: steps taken; Memory: bytes held; AddressSpace: mapped
  std::uint64_t reserve = 0;  // AddressSpace: the bytes that had to stay free
  // WallClock refused ahead of time: the predicted duration of the step that
  // would have run past the limit (zero when the limit had elapsed).
  Duration predicted{0};
  // WallClock refused ahead of time with no wall-clock limit set: a step
  // that no poll reaches, predicted to run longer than limit_time, the
  // longest such a step may run without a limit.
  bool unbounded = false;
  // AddressSpace: the room was the memory the machine has free (limit), not
  // the address-space limit; mapped is then 0.
  bool machine_memory = false;

  static BudgetExceeded wall_clock(Duration limit, Duration elapsed) {
    return {Kind::WallClock, limit, elapsed, 0, 0, 0, Duration{0}, false};
  }
  // The refusal of a step predicted to take `step` from `elapsed` on, past
  // the limit.
  static BudgetExceeded predicted_wall_clock(Duration limit, Duration elapsed, Duration step) {
    return {Kind::WallClock, limit, elapsed, 0, 0, 0, step < Duration{1} ? Duration{1} : step, false};
  }
  // The refusal of a step that no poll reaches, predicted to take `step`,
  // longer than `ceiling`, while no wall-clock limit is set.
  static BudgetExceeded unpolled_step(Duration ceiling, Duration step) {
    return {Kind::WallClock, ceiling, Duration{0}, 0, 0, 0, step, true};
  }
  static BudgetExceeded steps(std::uint64_t limit, std::uint64_t taken) {
    return {Kind::Steps, Duration{0}, Duration{0}, limit, taken, 0, Duration{0}, false};
  }
  static BudgetExceeded cancelled() { return {Kind::Cancelled, Duration{0}, Duration{0}, 0, 0, 0, Duration{0}, false}; }
  static BudgetExceeded memory(std::uint64_t limit, std::uint64_t held) {
    return {Kind::Memory, Duration{0}, Duration{0}, limit, held, 0, Duration{0}, false};
  }
  static BudgetExceeded address_space(std::uint64_t limit, std::uint64_t mapped, std::uint64_t reserve) {
    return {Kind::AddressSpace, Duration{0}, Duration{0}, limit, mapped, reserve, Duration{0}, false};
  }
  // The refusal of an operation needing `needed` bytes of a machine that has
  // `available` bytes of memory free.
  static BudgetExceeded machine_memory_short(std::uint64_t available, std::uint64_t needed) {
    return {Kind::AddressSpace, Duration{0}, Duration{0}, available, 0, needed, Duration{0}, false, true};
  }

  bool operator==(const BudgetExceeded&) const = default;

  std::string display() const;
  std::string_view code() const;  // "E-BUDGET-001" ... "E-BUDGET-005"
  std::optional<std::string_view> remediation() const;
};

// "2s", "1.5s", "250ms", "12.5µs", "0ns": the largest unit in which the value
// is at least 1, exact decimal digits, no trailing zeros.
std::string format_duration(Duration d);

struct BudgetLimits {
  std::optional<Duration> wall_clock;
  std::optional<std::uint64_t> max_steps;
  std::optional<std::uint64_t> seed;
  std::optional<std::uint64_t> max_bytes;
};

struct Budget {
  BudgetLimits limits;
  std::chrono::steady_clock::time_point start;
  std::uint64_t steps_taken = 0;
  std::uint64_t byte_baseline = 0;
  // The first stop this frame's own limits made (wall clock, steps, live
  // bytes), by a check, a poll or a charge refused ahead of time. The
  // live-byte limit holds only while the bytes are held: work that a stop
  // ended quietly (a simplifier pass, a declined conversion) frees its
  // temporaries before its caller asks budget_stop_reached whether it was
  // cut short, and this keeps the answer.
  std::optional<BudgetExceeded> reported_stop;
};

// --- frames ----------------------------------------------------------------------
void push_budget(const BudgetLimits& limits);
void pop_budget();  // does nothing on an empty stack
bool is_budget_active();
std::optional<std::uint64_t> budget_seed();
std::uint64_t budget_bytes_used();
// The number of frames on this thread's stack.
std::size_t budget_depth();

// --- cancellation ----------------------------------------------------------------
void request_cancel();
void clear_cancel();
bool is_cancelled();

// --- checks ----------------------------------------------------------------------
std::optional<BudgetExceeded> check_time_and_steps();
std::optional<BudgetExceeded> check_budget();
// The poll of long inner loops (one node, one rewrite, one rule search):
// the cancellation flag, the wall clock and the live-byte limit of the
// innermost frame. It counts no step, so a loop may poll as often as it
// likes without changing what a step limit means.
std::optional<BudgetExceeded> poll_budget();
// The stop a check would report now, without counting a step: the
// cancellation flag, the wall clock, a step count already past its limit,
// the live-byte limit of the innermost frame; else the first stop that
// frame's limits already made (a check's, a poll's or a charge's: a
// live-byte stop stays reached after the bytes were freed). For a caller that
// learns only afterwards whether the work it called was cut short (work
// that stops on these without failing).
std::optional<BudgetExceeded> budget_stop_reached();
// What an exact operation holds at its peak, per byte of its result: most
// hold their result and as much again of scratch. One product of huge
// numbers or polynomials holds far more: GMP's FFT product allocates some
// 4.7 times its result's size in all (its squaring some 3.5 times), and
// FLINT's Schönhage–Strassen product of polynomials a transform block of
// about four times its result besides the copies of its operands and of
// the result it converts.
enum class ExactPeak : std::uint8_t { Twice = 2, HugeProduct = 8 };
// The charge of one exact-arithmetic operation whose result takes `bytes`
// (a large product or power, one long library call on huge operands),
// made with or without a frame: fails before anything is allocated with
// Memory when the innermost frame has a live-byte limit and the bytes held
// plus `bytes` would exceed it, and with AddressSpace when the room the
// process still has cannot hold the operation's peak (`peak` times
// `bytes`) plus a fixed reserve: the room the address-space limit leaves
// beyond what is mapped, and the memory the machine has free. An
// allocation that fails there ends the process inside GMP or FLINT, and
// one the machine cannot back ends it by the out-of-memory killer. A charge
// below a mebibyte does not look at the room.
std::optional<BudgetExceeded> charge_exact_bytes(std::uint64_t bytes, ExactPeak peak = ExactPeak::Twice);
// The room the memory limit of the process's cgroup leaves, which the
// charges above count as part of the machine's free memory: the limit less
// the usage, the smallest over the cgroup and every cgroup above it, read
// from cgroup v2 (memory.max, memory.current) or v1
// (memory.limit_in_bytes, memory.usage_in_bytes) through the process's
// line in /proc/self/cgroup. Nothing when no limit is set or none can be
// read.
std::optional<std::uint64_t> cgroup_memory_room();
// For tests: read the cgroup line from `proc_cgroup` and the cgroup files
// under `root` instead; an empty `proc_cgroup` restores the system's.
void set_cgroup_paths_for_testing(std::string proc_cgroup, std::string root);
// The instant at which the innermost frame's wall clock runs out, and its
// limit; nothing without a frame or a wall-clock limit. A loop whose single
// steps are long (the squarings of a huge power) compares its next step's
// expected end with it and stops before starting a step it cannot finish.
struct BudgetDeadline {
  std::chrono::steady_clock::time_point start;
  Duration limit;
};
std::optional<BudgetDeadline> budget_deadline();
// The refusal of work expected to take `expected` from now: the poll's
// stop, or a predicted WallClock stop when it would end past the innermost
// frame's wall-clock limit. Nothing when it may start. Predictions are made
// at a fast machine's rate, so refused work could not have ended in time
// anywhere. The refusal stays reached for the frame (budget_stop_reached):
// a caller whose routes all declined, one of them a refused step, reports
// the budget as the cause.
std::optional<BudgetExceeded> check_expected_duration(Duration expected);
// The same for one step that no poll reaches (a single FLINT or GMP call on
// huge operands), which with no wall-clock limit is also refused when it
// would run longer than kLongestUnpolledStep: neither Ctrl-C nor
// request_cancel is heard before it ends.
inline constexpr Duration kLongestUnpolledStep = std::chrono::seconds(1);
std::optional<BudgetExceeded> check_unpolled_step(Duration expected);
// The refusal of an expansion (a conversion into a polynomial, a rendering)
// estimated beforehand to write `bytes` bytes (kernel/dag.hpp): Memory when
// the live-byte limit cannot hold them, WallClock when writing them at a
// fast machine's rate would end past the wall-clock limit, or the poll's
// stop, or AddressSpace when the room the process still has cannot hold
// them (charge_exact_bytes). Nothing when it may start; without a frame
// only the room and the cancellation flag are weighed (the work then polls
// as it goes).
std::optional<BudgetExceeded> charge_expansion(std::uint64_t bytes, ExactPeak peak = ExactPeak::Twice);
// charge_expansion of the estimated expansion of `root` into a polynomial
// in `vars` (kernel expansion_size), asked before a conversion starts. The
// estimate is made only while a frame is active; without one only the
// cancellation flag is read (the conversion's own products and powers are
// charged as they come).
std::optional<BudgetExceeded> charge_expansion_of(const ExprPool& pool, ExprId root, std::span<const ExprId> vars);
// The bytes a product of two polynomials holds: at most `out_terms` terms
// (and no more than its `pairs` coefficient products), each coefficient as
// long as the `limbs_a` and `limbs_b` limbs of the longest two together,
// with its exponent.
std::uint64_t polynomial_product_bytes(std::uint64_t pairs, std::uint64_t limbs_a, std::uint64_t limbs_b,
                                       std::uint64_t out_terms);
// The refusal of a product of two polynomials about to form `pairs`
// coefficient products of up to `limbs_a` by `limbs_b` limbs into at most
// `out_terms` terms: the bytes the product holds and its time at a fast
// machine's rate, charged as charge_expansion does (HugeProduct for one
// FLINT call, which packs the polynomials into huge numbers).
std::optional<BudgetExceeded> charge_polynomial_product(
    std::uint64_t pairs, std::uint64_t limbs_a, std::uint64_t limbs_b,
    std::uint64_t out_terms = std::numeric_limits<std::uint64_t>::max(), ExactPeak peak = ExactPeak::Twice);
// The expected duration of one product of GMP integers of `bits_a` and
// `bits_b` bits at a fast machine's rate, and its refusal: the result's
// bytes charged as charge_exact_bytes does, the duration as
// check_unpolled_step does: a single product of huge numbers is a call that
// no poll reaches.
Duration integer_product_duration(std::uint64_t bits_a, std::uint64_t bits_b);
std::optional<BudgetExceeded> charge_integer_product(std::uint64_t bits_a, std::uint64_t bits_b);
// The poll of a walk over expression nodes: poll_budget every kPollNodes
// calls (kernel/dag.hpp), the stop kept in `stop`. Usable as a StopPoll.
struct NodePoll {
  std::optional<BudgetExceeded> stop;
  std::uint64_t calls = 0;
  bool operator()();
};
// The full check of the multi-index telescoping search: on failure the
// BudgetExceeded together with the search's "stopped before it finished"
// text, which carries the budget text and code. The search returns both in
// its result; the binding raises the BudgetExceeded.
struct CodedBudgetStop {
  BudgetExceeded exceeded;
  std::string text;
};
std::optional<CodedBudgetStop> check_budget_coded();
// Makes `list` long enough to hold index n, appending Integer 0 entries; the
// budget's refusal when the budget refuses (the list is then unchanged).
Status<BudgetExceeded> grow_within_budget(std::vector<ExprId>& list, std::size_t n, ExprPool& pool);

// --- helper threads ----------------------------------------------------------------
// A thread that works on behalf of a thread waiting for it (a stack segment,
// the interruptible worker of the Python bindings) adopts the waiting
// thread's cells: its budget frames and step counts are the waiting
// thread's for the lifetime of the adoption. Only one of the two threads
// uses them at a time; the waiting thread does not touch them until the
// helper has finished.
struct BudgetCellsHandle {
  void* cells = nullptr;
};
// The cells the calling thread uses now (its own, or those it adopted).
BudgetCellsHandle current_budget_cells();
class AdoptedBudgetCells {
 public:
  explicit AdoptedBudgetCells(BudgetCellsHandle handle);
  ~AdoptedBudgetCells();
  AdoptedBudgetCells(const AdoptedBudgetCells&) = delete;
  AdoptedBudgetCells& operator=(const AdoptedBudgetCells&) = delete;

 private:
  void* saved_;
};

// --- GMP accounting ------------------------------------------------------------------
// Installs the counting hooks once per process; returns whether accounting
// is active.
bool install_gmp_accounting();
std::uint64_t gmp_live_bytes();

}  // namespace veltrane
