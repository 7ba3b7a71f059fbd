#include "budget/budget.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>

#include "kernel/dag.hpp"

namespace veltrane {
namespace {

std::atomic<bool> g_cancel_requested{false};
// What a thread's budget checks read: the frames the Python scopes pushed on
// this thread (a frame limits only the thread that pushed it and the helper
// threads that work on its behalf while it waits) and the address-space
// guard's call counter. Nothing here carries the outcome
// of a call: the checks return their failures as values.
struct ThreadCells {
  std::vector<Budget> stack;
  std::uint64_t address_space_calls = 0;
};

// The cells adopted from a waiting thread, if any.
thread_local ThreadCells* t_adopted = nullptr;

ThreadCells& cells() {
  if (t_adopted != nullptr) return *t_adopted;
  thread_local ThreadCells c;
  return c;
}

std::optional<BudgetExceeded> memory_check(const Budget& b, std::uint64_t upcoming) {
  if (!b.limits.max_bytes) return std::nullopt;
  std::uint64_t live = gmp_live_bytes();
  std::uint64_t held = live > b.byte_baseline ? live - b.byte_baseline : 0;
  std::uint64_t total = held + upcoming < held ? std::numeric_limits<std::uint64_t>::max() : held + upcoming;
  if (total > *b.limits.max_bytes) return BudgetExceeded::memory(*b.limits.max_bytes, total);
  return std::nullopt;
}

// A stop of the frame's own limits, kept by the frame when it is the first
// (the cancellation flag is the process's, not the frame's, and stays set
// until cleared by itself).
std::optional<BudgetExceeded> reported(Budget& b, std::optional<BudgetExceeded> stop) {
  if (stop && !b.reported_stop) b.reported_stop = stop;
  return stop;
}

// memory_check of the innermost frame, if any.
std::optional<BudgetExceeded> frame_memory_check(std::uint64_t upcoming) {
  auto& s = cells().stack;
  if (s.empty()) return std::nullopt;
  return reported(s.back(), memory_check(s.back(), upcoming));
}

// The process address-space limit, read once. The guard that would refuse
// near it is not armed in the checks: the full check counts its calls and
// looks at every sixteenth, but compares nothing. The charge of a large
// operation (charge_exact_bytes) reads the limit afresh and compares.
struct AddressSpaceProbe {
  bool has_limit = false;
  std::uint64_t limit = 0;
};

AddressSpaceProbe read_address_space_limit() {
  AddressSpaceProbe p;
  rlimit rl{};
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    p.has_limit = true;
    p.limit = static_cast<std::uint64_t>(rl.rlim_cur);
  }
  return p;
}

const AddressSpaceProbe& address_space_probe() {
  static const AddressSpaceProbe probe = read_address_space_limit();
  return probe;
}

// The bytes of address space the process has mapped (the first field of
// /proc/self/statm, in pages); nothing when it cannot be read.
std::optional<std::uint64_t> mapped_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return std::nullopt;
  unsigned long long pages = 0;
  const int read = std::fscanf(f, "%llu", &pages);
  std::fclose(f);
  if (read != 1) return std::nullopt;
  const long page = sysconf(_SC_PAGESIZE);
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page > 0 ? page : 4096);
}

// Charges below this size are not weighed against the room left.
constexpr std::uint64_t kAddressSpaceWeighedBytes = std::uint64_t{1} << 20;
// What must stay free beyond an operation's own bytes: room for the
// allocations around it (the interpreter, the conversions of the result).
constexpr std::uint64_t kAddressSpaceReserve = std::uint64_t{64} << 20;

// The bytes of memory the machine can still give this process: the
// available memory and the free swap of /proc/meminfo; nothing when it
// cannot be read.
std::optional<std::uint64_t> machine_free_bytes() {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (f == nullptr) return std::nullopt;
  std::uint64_t total = 0;
  int found = 0;
  char line[256];
  while (found < 2 && std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long long kib = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1 || std::sscanf(line, "SwapFree: %llu kB", &kib) == 1) {
      total = sat_add(total, sat_mul(static_cast<std::uint64_t>(kib), 1024));
      ++found;
    }
  }
  std::fclose(f);
  if (found == 0) return std::nullopt;
  return total;
}

// Where the cgroup of the process is read: its line in /proc/self/cgroup
// and the mount point of the cgroup file system. A test points both at a
// stand-in tree.
struct CgroupPaths {
  std::string proc_cgroup = "/proc/self/cgroup";
  std::string root = "/sys/fs/cgroup";
};

std::mutex g_cgroup_mutex;
CgroupPaths g_cgroup_paths;

CgroupPaths cgroup_paths() {
  const std::lock_guard<std::mutex> lock(g_cgroup_mutex);
  return g_cgroup_paths;
}

// The first line of a small file, without its line end; nothing when it
// cannot be read.
std::optional<std::string> first_line(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return std::nullopt;
  char line[4096];
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!read) return std::nullopt;
  std::string out(line);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A byte count written in decimal; nothing for "max", an empty or another
// text, and for the near-2^63 values cgroup v1 writes for "no limit".
std::optional<std::uint64_t> read_byte_count(const std::string& path) {
  const std::optional<std::string> text = first_line(path);
  if (!text || text->empty() || text->size() > 20) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t next = sat_add(sat_mul(v, 10), static_cast<std::uint64_t>(c - '0'));
    if (next == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    v = next;
  }
  if (v >= (std::uint64_t{1} << 62)) return std::nullopt;
  return v;
}

// The room a memory limit leaves: the limit less the usage, 0 past it.
std::uint64_t room_under(std::uint64_t limit, std::optional<std::uint64_t> used) {
  const std::uint64_t u = used.value_or(0);
  return u >= limit ? 0 : limit - u;
}

// The smallest room the limits of `dir` and of every cgroup above it up to
// `root` leave, the file names being cgroup v2's or v1's.
std::optional<std::uint64_t> cgroup_tree_room(const std::string& root, std::string dir, const char* limit_file,
                                              const char* usage_file) {
  std::optional<std::uint64_t> room;
  while (true) {
    const std::string at = root + dir;
    if (const std::optional<std::uint64_t> limit = read_byte_count(at + "/" + limit_file)) {
      const std::uint64_t r = room_under(*limit, read_byte_count(at + "/" + usage_file));
      room = room ? std::min(*room, r) : r;
    }
    if (dir.empty() || dir == "/") break;
    const std::size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos || slash == 0 ? std::string() : dir.substr(0, slash);
  }
  return room;
}

// The room the memory limit of the process's cgroup leaves (the limit less
// what the cgroup holds, the smallest over the cgroup and those above it):
// cgroup v2's memory.max and memory.current, or v1's memory.limit_in_bytes
// and memory.usage_in_bytes; nothing without a limit, or when none can be
// read.
std::optional<std::uint64_t> cgroup_room(const CgroupPaths& paths) {
  std::FILE* f = std::fopen(paths.proc_cgroup.c_str(), "r");
  if (f == nullptr) return std::nullopt;
  std::optional<std::string> unified, memory_v1;
  char line[4096];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // hierarchy-id:controllers:path
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string id = text.substr(0, first);
    const std::string controllers = text.substr(first + 1, second - first - 1);
    const std::string path = text.substr(second + 1);
    if (id == "0" && controllers.empty()) {
      unified = path;
      continue;
    }
    std::size_t start = 0;
    while (start <= controllers.size()) {
      const std::size_t comma = controllers.find(',', start);
      const std::size_t end = comma == std::string::npos ? controllers.size() : comma;
      if (controllers.compare(start, end - start, "memory") == 0) memory_v1 = path;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  std::fclose(f);
  std::optional<std::uint64_t> room;
  if (memory_v1) {
    room = cgroup_tree_room(paths.root + "/memory", *memory_v1, "memory.limit_in_bytes", "memory.usage_in_bytes");
  }
  if (unified) {
    if (const std::optional<std::uint64_t> r = cgroup_tree_room(paths.root, *unified, "memory.max", "memory.current")) {
      room = room ? std::min(*room, *r) : *r;
    }
  }
  return room;
}

// The room an operation whose result takes `bytes` must find free: its peak
// and the fixed reserve.
std::optional<BudgetExceeded> room_check(std::uint64_t bytes, ExactPeak peak) {
  if (bytes < kAddressSpaceWeighedBytes) return std::nullopt;
  const std::uint64_t needed = sat_add(sat_mul(bytes, static_cast<std::uint64_t>(peak)), kAddressSpaceReserve);
  const AddressSpaceProbe probe = read_address_space_limit();
  if (probe.has_limit) {
    if (const std::optional<std::uint64_t> mapped = mapped_bytes()) {
      if (*mapped > probe.limit || probe.limit - *mapped < needed) {
        return BudgetExceeded::address_space(probe.limit, *mapped, needed);
      }
    }
  }
  // What the machine can give the process: its free memory, and no more
  // than the memory limit of the process's cgroup leaves.
  std::optional<std::uint64_t> free = machine_free_bytes();
  if (const std::optional<std::uint64_t> cgroup = cgroup_room(cgroup_paths())) {
    free = free ? std::min(*free, *cgroup) : *cgroup;
  }
  if (free && *free < needed) return BudgetExceeded::machine_memory_short(*free, needed);
  return std::nullopt;
}

std::string trim_decimal(std::uint64_t whole, std::uint64_t frac, int frac_digits) {
  std::string out = std::to_string(whole);
  if (frac == 0) return out;
  std::string f = std::to_string(frac);
  f.insert(0, static_cast<std::size_t>(frac_digits) - f.size(), '0');
  while (!f.empty() && f.back() == '0') f.pop_back();
  return out + "." + f;
}

}  // namespace

std::optional<std::uint64_t> cgroup_memory_room() { return cgroup_room(cgroup_paths()); }

void set_cgroup_paths_for_testing(std::string proc_cgroup, std::string root) {
  const std::lock_guard<std::mutex> lock(g_cgroup_mutex);
  g_cgroup_paths = proc_cgroup.empty() ? CgroupPaths{} : CgroupPaths{std::move(proc_cgroup), std::move(root)};
}

std::string format_duration(Duration d) {
  auto ns = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
  if (ns >= 1000000000ULL) return trim_decimal(ns / 1000000000ULL, ns % 1000000000ULL, 9) + "s";
  if (ns >= 1000000ULL) return trim_decimal(ns / 1000000ULL, ns % 1000000ULL, 6) + "ms";
  if (ns >= 1000ULL) return trim_decimal(ns / 1000ULL, ns % 1000ULL, 3) + "\u00B5s";
  return std::to_string(ns) + "ns";
}

void push_budget(const BudgetLimits& limits) {
  if (limits.max_bytes.has_value()) install_gmp_accounting();
  Budget b;
  b.limits = limits;
  b.start = std::chrono::steady_clock::now();
  b.byte_baseline = gmp_live_bytes();
  cells().stack.push_back(b);
}

void pop_budget() {
  auto& s = cells().stack;
  if (!s.empty()) s.pop_back();
}

bool is_budget_active() { return !cells().stack.empty(); }

std::size_t budget_depth() { return cells().stack.size(); }

std::optional<std::uint64_t> budget_seed() {
  const auto& s = cells().stack;
  if (s.empty()) return std::nullopt;
  return s.back().limits.seed;
}

std::uint64_t budget_bytes_used() {
  const auto& s = cells().stack;
  if (s.empty()) return 0;
  std::uint64_t live = gmp_live_bytes();
  return live > s.back().byte_baseline ? live - s.back().byte_baseline : 0;
}

void request_cancel() { g_cancel_requested.store(true); }
void clear_cancel() { g_cancel_requested.store(false); }
bool is_cancelled() { return g_cancel_requested.load(); }

namespace {

std::optional<BudgetExceeded> wall_clock_check(const Budget& b) {
  if (!b.limits.wall_clock) return std::nullopt;
  auto elapsed = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - b.start);
  if (elapsed >= *b.limits.wall_clock) return BudgetExceeded::wall_clock(*b.limits.wall_clock, elapsed);
  return std::nullopt;
}

}  // namespace

std::optional<BudgetExceeded> check_time_and_steps() {
  auto& s = cells().stack;
  if (s.empty()) return std::nullopt;
  Budget& b = s.back();
  if (std::optional<BudgetExceeded> e = wall_clock_check(b)) return reported(b, e);
  if (b.limits.max_steps) {
    if (b.steps_taken != std::numeric_limits<std::uint64_t>::max()) b.steps_taken += 1;
    if (b.steps_taken > *b.limits.max_steps) {
      return reported(b, BudgetExceeded::steps(*b.limits.max_steps, b.steps_taken));
    }
  }
  return std::nullopt;
}

std::optional<BudgetExceeded> check_budget() {
  if (is_cancelled()) return BudgetExceeded::cancelled();
  if (auto e = check_time_and_steps()) return e;
  ThreadCells& c = cells();
  if (address_space_probe().has_limit) ++c.address_space_calls;
  if (c.stack.empty()) return std::nullopt;
  return reported(c.stack.back(), memory_check(c.stack.back(), 0));
}

std::optional<BudgetExceeded> poll_budget() {
  if (is_cancelled()) return BudgetExceeded::cancelled();
  auto& s = cells().stack;
  if (s.empty()) return std::nullopt;
  Budget& b = s.back();
  if (std::optional<BudgetExceeded> e = wall_clock_check(b)) return reported(b, e);
  return reported(b, memory_check(b, 0));
}

std::optional<BudgetExceeded> budget_stop_reached() {
  if (std::optional<BudgetExceeded> e = poll_budget()) return e;
  const auto& s = cells().stack;
  if (s.empty()) return std::nullopt;
  const Budget& b = s.back();
  if (b.limits.max_steps && b.steps_taken > *b.limits.max_steps) {
    return BudgetExceeded::steps(*b.limits.max_steps, b.steps_taken);
  }
  return b.reported_stop;
}

std::optional<BudgetExceeded> charge_exact_bytes(std::uint64_t bytes, ExactPeak peak) {
  if (std::optional<BudgetExceeded> e = frame_memory_check(bytes)) return e;
  return room_check(bytes, peak);
}

std::optional<BudgetDeadline> budget_deadline() {
  const auto& s = cells().stack;
  if (s.empty() || !s.back().limits.wall_clock) return std::nullopt;
  return BudgetDeadline{s.back().start, *s.back().limits.wall_clock};
}

namespace {

// The charge of work that makes `bytes` and takes `expected`: the limits
// the caller's budget sets (its live bytes, then its wall clock) are
// reported before the room the process has left.
std::optional<BudgetExceeded> charge_work(std::uint64_t bytes, Duration expected, ExactPeak peak) {
  if (std::optional<BudgetExceeded> stop = frame_memory_check(bytes)) return stop;
  if (std::optional<BudgetExceeded> stop = check_expected_duration(expected)) return stop;
  return room_check(bytes, peak);
}

}  // namespace

std::optional<BudgetExceeded> charge_expansion(std::uint64_t bytes, ExactPeak peak) {
  // Writing output costs at least about a quarter of a nanosecond per byte
  // on a fast machine; the multiplications that make it cost more.
  constexpr double kNsPerWrittenByte = 0.25;
  const double ns = std::min(static_cast<double>(bytes) * kNsPerWrittenByte, 1e18);
  return charge_work(bytes, Duration(static_cast<std::int64_t>(ns)), peak);
}

std::optional<BudgetExceeded> charge_expansion_of(const ExprPool& pool, ExprId root, std::span<const ExprId> vars) {
  // The estimate is an upper bound ((x − x + 1)^(2^62) is 1): without a
  // frame it is refused only where the process address-space limit could
  // not hold it even in an empty process, and the conversion's own products
  // and powers are charged, the room left included, as they come.
  if (!is_budget_active()) {
    if (is_cancelled()) return BudgetExceeded::cancelled();
    const std::uint64_t needed = sat_mul(expansion_size(pool, root, vars).bytes(), 2);
    // No process that runs this code lives under an address-space limit of
    // less than a mebibyte, so a smaller estimate fits whatever the limit
    // is: the limit (which may change at any time) is read afresh for the
    // larger ones only, not for each of the small conversions of a call.
    if (needed < kAddressSpaceWeighedBytes) return std::nullopt;
    const AddressSpaceProbe probe = read_address_space_limit();
    if (probe.has_limit && needed > probe.limit) {
      return BudgetExceeded::address_space(probe.limit, mapped_bytes().value_or(0), needed);
    }
    return std::nullopt;
  }
  return charge_expansion(expansion_size(pool, root, vars).bytes());
}

std::uint64_t polynomial_product_bytes(std::uint64_t pairs, std::uint64_t limbs_a, std::uint64_t limbs_b,
                                       std::uint64_t out_terms) {
  return sat_mul(std::min(pairs, out_terms), sat_add(sat_mul(sat_add(limbs_a, limbs_b), 8), 32));
}

std::optional<BudgetExceeded> charge_polynomial_product(std::uint64_t pairs, std::uint64_t limbs_a,
                                                        std::uint64_t limbs_b, std::uint64_t out_terms,
                                                        ExactPeak peak) {
  // Per pair: its exponent and coefficient storage, and on a fast machine
  // some 20 ns of bookkeeping plus a quarter of a nanosecond per limb
  // product of the coefficient multiplication.
  constexpr double kNsPerPair = 20;
  constexpr double kNsPerLimbProduct = 0.25;
  const std::uint64_t bytes = polynomial_product_bytes(pairs, limbs_a, limbs_b, out_terms);
  const double per_pair = kNsPerPair + kNsPerLimbProduct * static_cast<double>(limbs_a) * static_cast<double>(limbs_b);
  const double ns = std::min(static_cast<double>(pairs) * per_pair, 1e18);
  return charge_work(bytes, Duration(static_cast<std::int64_t>(ns)), peak);
}

Duration integer_product_duration(std::uint64_t bits_a, std::uint64_t bits_b) {
  // GMP multiplies n-limb numbers in some 8 ns·n·log2 n on a fast machine
  // (a few thousand limbs up to a gigabyte); an unbalanced product as many
  // products of the shorter operand's length.
  constexpr double kNsPerLimbLog = 8;
  const double la = std::max(1.0, static_cast<double>(bits_a) / 64);
  const double lb = std::max(1.0, static_cast<double>(bits_b) / 64);
  const double ns = kNsPerLimbLog * std::max(la, lb) * std::log2(std::min(la, lb) + 1);
  return Duration(static_cast<std::int64_t>(std::min(ns, 1e18)));
}

std::optional<BudgetExceeded> charge_integer_product(std::uint64_t bits_a, std::uint64_t bits_b) {
  if (std::optional<BudgetExceeded> stop = charge_exact_bytes(sat_add(bits_a, bits_b) / 8, ExactPeak::HugeProduct)) {
    return stop;
  }
  return check_unpolled_step(integer_product_duration(bits_a, bits_b));
}

bool NodePoll::operator()() {
  if (stop) return true;
  if (++calls % kPollNodes == 0) stop = poll_budget();
  return stop.has_value();
}

std::optional<BudgetExceeded> check_expected_duration(Duration expected) {
  if (std::optional<BudgetExceeded> stop = poll_budget()) return stop;
  const std::optional<BudgetDeadline> deadline = budget_deadline();
  if (!deadline) return std::nullopt;
  const auto elapsed = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - deadline->start);
  if (elapsed + expected >= deadline->limit) {
    const BudgetExceeded refused = BudgetExceeded::predicted_wall_clock(deadline->limit, elapsed, expected);
    return reported(cells().stack.back(), refused);
  }
  return std::nullopt;
}

std::optional<BudgetExceeded> check_unpolled_step(Duration expected) {
  if (std::optional<BudgetExceeded> stop = check_expected_duration(expected)) return stop;
  if (!budget_deadline() && expected > kLongestUnpolledStep) {
    return BudgetExceeded::unpolled_step(kLongestUnpolledStep, expected);
  }
  return std::nullopt;
}

BudgetCellsHandle current_budget_cells() { return BudgetCellsHandle{&cells()}; }

AdoptedBudgetCells::AdoptedBudgetCells(BudgetCellsHandle handle) : saved_(t_adopted) {
  t_adopted = static_cast<ThreadCells*>(handle.cells);
}

AdoptedBudgetCells::~AdoptedBudgetCells() { t_adopted = static_cast<ThreadCells*>(saved_); }

std::optional<CodedBudgetStop> check_budget_coded() {
  auto e = check_budget();
  if (!e) return std::nullopt;
  std::string text =
      "the multi-index telescoping search was stopped before it finished, and no certificate was found up to "
      "that point \u2014 this is NOT a statement that none exists: " +
      e->display() + " [" + std::string(e->code()) + "]";
  return CodedBudgetStop{*e, std::move(text)};
}

Status<BudgetExceeded> grow_within_budget(std::vector<ExprId>& list, std::size_t n, ExprPool& pool) {
  if (n < list.size()) return Unit{};
  ThreadCells& c = cells();
  if (is_cancelled()) return err(BudgetExceeded::cancelled());
  if (auto e = check_time_and_steps()) return err(*e);
  // needed = n - length + 1, saturated (n may be the largest index there is).
  std::uint64_t gap = n - list.size();
  std::uint64_t needed = gap == std::numeric_limits<std::uint64_t>::max() ? gap : gap + 1;
  std::uint64_t ceiling = std::uint64_t{1} << 26;
  if (!c.stack.empty() && c.stack.back().limits.max_steps) ceiling = *c.stack.back().limits.max_steps;
  if (needed > ceiling || needed >= list.max_size()) return err(BudgetExceeded::steps(ceiling, needed));
  ExprId zero = pool.integer(0);
  list.resize(n + 1, zero);
  return Unit{};
}

}  // namespace veltrane
