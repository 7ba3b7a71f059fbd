// GMP's memory hooks: the count of live GMP bytes that memory budgets read,
// and a per-thread cache of the blocks of one to six limbs that rationals,
// small integers and the floats of balls (192 bits and their guard bits,
// with MPFR's size limb) are made of.
//
// Every GMP allocation goes through these hooks once they are installed
// (at load time, see the end of the file), so they have to cost next to
// nothing. Two things would not:
//   - one process-wide atomic counter: each allocation and each release
//     would be a locked read-modify-write on a line shared by all threads;
//   - the C library's allocator for the tiny blocks: a dense polynomial of
//     a few hundred rationals makes two one-limb blocks per coefficient, and
//     with threads in the process each of them takes an atomic path there.
// So each thread counts its own bytes in a slot of a fixed table (a plain
// load and store on a line no other thread writes), the count is the sum of
// the slots and of one shared counter, and freed blocks of up to six limbs
// go to a bounded per-thread free list for their size from which the next
// block of that size is taken. A cached block counts as released. Blocks
// are the C library's, so one freed on another thread than the one that
// made it is no different from any other.
//
// Under AddressSanitizer and ThreadSanitizer the cache is off: a reused
// block would hide a use after free from them.
#include <gmp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "budget/budget.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELTRANE_GMP_BLOCK_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VELTRANE_GMP_BLOCK_CACHE 0
#endif
#endif
#ifndef VELTRANE_GMP_BLOCK_CACHE
#define VELTRANE_GMP_BLOCK_CACHE 1
#endif

namespace veltrane {
namespace {

// GMP's own functions, saved at installation. The hooks may run on any
// thread, including threads that never synchronised with the installing one,
// so the saved pointers are atomics like everything else the hooks share.
using AllocFn = void* (*)(std::size_t);
using ReallocFn = void* (*)(void*, std::size_t, std::size_t);
using FreeFn = void (*)(void*, std::size_t);
std::atomic<AllocFn> g_saved_alloc{nullptr};
std::atomic<ReallocFn> g_saved_realloc{nullptr};
std::atomic<FreeFn> g_saved_free{nullptr};
std::atomic<bool> g_accounting_installed{false};

// The per-thread byte counts. A slot is written only by the thread that
// holds it; readers add all slots. A thread that exits leaves its count in
// the slot, and the next thread to take the slot goes on from that value:
// bytes never move between slots, so a reader can never see a thread's
// bytes in two places or in none while it exits. Bytes of threads past
// their clean-up, and of threads that found no free slot, are in
// g_shared_bytes. Counts are signed: a block made on one thread may be
// released on another, and a block made before the hooks were installed is
// released through them.
//
// Slots are taken and given back with one atomic flag each, no lock: a
// fork() while another thread takes or returns a slot cannot leave the
// child waiting for a lock that nobody holds.
constexpr std::size_t kAccountingSlots = 256;
struct alignas(64) ByteSlot {
  std::atomic<std::int64_t> bytes{0};
  std::atomic<bool> taken{false};
};
std::array<ByteSlot, kAccountingSlots> g_byte_slots;
std::atomic<std::int64_t> g_shared_bytes{0};
// One past the highest slot ever taken: readers add only those.
std::atomic<std::size_t> g_slots_in_use{0};

// Bounded free lists for the blocks of 1 to kCachedLimbSizes limbs, one
// per size: at most 1024 blocks of each, 168 KiB of blocks per thread.
constexpr std::size_t kCachedBlocksPerSize = 1024;
constexpr std::size_t kCachedLimbSizes = 6;
struct BlockCache {
  std::array<std::size_t, kCachedLimbSizes> counts{};
  std::array<std::array<void*, kCachedBlocksPerSize>, kCachedLimbSizes> blocks{};
};

// The list of blocks of n bytes (the number of limbs less one), or
// kCachedLimbSizes for a size that is not cached.
inline std::size_t block_list(std::size_t n) {
  const std::size_t k = (n - 1) / sizeof(mp_limb_t);
  return n % sizeof(mp_limb_t) == 0 && k < kCachedLimbSizes ? k : kCachedLimbSizes;
}

// A block from list k, or null when it is empty.
inline void* take_block(BlockCache& c, std::size_t k) { return c.counts[k] > 0 ? c.blocks[k][--c.counts[k]] : nullptr; }

// Keeps p in list k; false when the list is full.
inline bool keep_block(BlockCache& c, std::size_t k, void* p) {
  if (c.counts[k] == kCachedBlocksPerSize) return false;
  c.blocks[k][c.counts[k]++] = p;
  return true;
}

// The calling thread's state. Trivially destructible, so it can still be
// read while other thread-local objects are destroyed at thread exit (they
// may release GMP memory); `shared_only` marks a thread past its own
// clean-up, or one that found every slot taken, whose bytes go straight to
// the shared count from then on.
struct ThreadAccounting {
  ByteSlot* slot = nullptr;
  bool shared_only = false;
  BlockCache* cache = nullptr;
};
thread_local ThreadAccounting t_accounting;

void release_thread_accounting();
void* counting_alloc(std::size_t n);
void* counting_realloc(void* p, std::size_t old_size, std::size_t new_size);
void counting_free(void* p, std::size_t n);

// Runs the clean-up when the thread exits.
struct ThreadAccountingGuard {
  ~ThreadAccountingGuard() { release_thread_accounting(); }
};

// Gives the calling thread a slot (and, with the cache on, its cache) on
// its first GMP call; false when the thread counts in the shared count.
[[gnu::noinline]] bool attach_thread_accounting(ThreadAccounting& t) {
  if (t.shared_only) return false;
  for (std::size_t i = 0; i < kAccountingSlots; ++i) {
    ByteSlot& s = g_byte_slots[i];
    // Acquire: the count the slot's last holder left is read below.
    if (s.taken.load(std::memory_order_relaxed) || s.taken.exchange(true, std::memory_order_acquire)) continue;
    std::size_t used = g_slots_in_use.load(std::memory_order_relaxed);
    while (used <= i &&
           !g_slots_in_use.compare_exchange_weak(used, i + 1, std::memory_order_release, std::memory_order_relaxed)) {
    }
#if VELTRANE_GMP_BLOCK_CACHE
    // No exception may leave a GMP hook: without memory for the cache the
    // thread gives the slot back and counts in the shared count.
    t.cache = new (std::nothrow) BlockCache();
    if (t.cache == nullptr) {
      s.taken.store(false, std::memory_order_release);
      break;
    }
#endif
    t.slot = &s;
    thread_local ThreadAccountingGuard guard;
    (void)guard;
    return true;
  }
  t.shared_only = true;
  return false;
}

// The slot is written only by its own thread, so a plain load and store
// (relaxed atomics) add to it.
inline void add_to_slot(ByteSlot* slot, std::int64_t delta) {
  slot->bytes.store(slot->bytes.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

void release_thread_accounting() {
  ThreadAccounting& t = t_accounting;
  t.shared_only = true;
  if (t.cache != nullptr) {
    FreeFn f = g_saved_free.load();
    for (std::size_t k = 0; k < kCachedLimbSizes; ++k) {
      for (std::size_t i = 0; i < t.cache->counts[k]; ++i) f(t.cache->blocks[k][i], (k + 1) * sizeof(mp_limb_t));
    }
    delete t.cache;
    t.cache = nullptr;
  }
  if (t.slot != nullptr) {
    // The count stays in the slot; release: the next holder goes on from it.
    ByteSlot* s = t.slot;
    t.slot = nullptr;
    s->taken.store(false, std::memory_order_release);
  }
}

// The hooks' paths for a thread without a slot: its first call, and every
// call of a thread that counts in the shared count. Kept out of line so
// that the hooks below stay leaf functions ending in tail calls.
[[gnu::noinline]] void* counting_alloc_unslotted(std::size_t n) {
  ThreadAccounting& t = t_accounting;
  if (attach_thread_accounting(t)) return counting_alloc(n);
  g_shared_bytes.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
  return g_saved_alloc.load(std::memory_order_relaxed)(n);
}

[[gnu::noinline]] void* counting_realloc_unslotted(void* p, std::size_t old_size, std::size_t new_size) {
  ThreadAccounting& t = t_accounting;
  if (attach_thread_accounting(t)) return counting_realloc(p, old_size, new_size);
  g_shared_bytes.fetch_add(static_cast<std::int64_t>(new_size) - static_cast<std::int64_t>(old_size),
                           std::memory_order_relaxed);
  return g_saved_realloc.load(std::memory_order_relaxed)(p, old_size, new_size);
}

[[gnu::noinline]] void counting_free_unslotted(void* p, std::size_t n) {
  ThreadAccounting& t = t_accounting;
  if (attach_thread_accounting(t)) return counting_free(p, n);
  g_shared_bytes.fetch_sub(static_cast<std::int64_t>(n), std::memory_order_relaxed);
  g_saved_free.load(std::memory_order_relaxed)(p, n);
}

void* counting_alloc(std::size_t n) {
  const ThreadAccounting& t = t_accounting;
  ByteSlot* const slot = t.slot;
  if (slot == nullptr) [[unlikely]]
    return counting_alloc_unslotted(n);
  add_to_slot(slot, static_cast<std::int64_t>(n));
#if VELTRANE_GMP_BLOCK_CACHE
  // The one- and two-limb blocks of integers and rationals are by far the
  // most frequent: they are told apart first, with their lists' places
  // known at compile time.
  BlockCache& c = *t.cache;
  void* cached = nullptr;
  if (n == sizeof(mp_limb_t)) {
    cached = take_block(c, 0);
  } else if (n == 2 * sizeof(mp_limb_t)) {
    cached = take_block(c, 1);
  } else if (const std::size_t k = block_list(n); k < kCachedLimbSizes) {
    cached = take_block(c, k);
  }
  if (cached != nullptr) return cached;
#endif
  return g_saved_alloc.load(std::memory_order_relaxed)(n);
}

void* counting_realloc(void* p, std::size_t old_size, std::size_t new_size) {
  ByteSlot* const slot = t_accounting.slot;
  if (slot == nullptr) [[unlikely]]
    return counting_realloc_unslotted(p, old_size, new_size);
  add_to_slot(slot, static_cast<std::int64_t>(new_size) - static_cast<std::int64_t>(old_size));
  return g_saved_realloc.load(std::memory_order_relaxed)(p, old_size, new_size);
}

void counting_free(void* p, std::size_t n) {
  const ThreadAccounting& t = t_accounting;
  ByteSlot* const slot = t.slot;
  if (slot == nullptr) [[unlikely]]
    return counting_free_unslotted(p, n);
  add_to_slot(slot, -static_cast<std::int64_t>(n));
#if VELTRANE_GMP_BLOCK_CACHE
  BlockCache& c = *t.cache;
  if (n == sizeof(mp_limb_t)) {
    if (keep_block(c, 0, p)) return;
  } else if (n == 2 * sizeof(mp_limb_t)) {
    if (keep_block(c, 1, p)) return;
  } else if (const std::size_t k = block_list(n); k < kCachedLimbSizes) {
    if (keep_block(c, k, p)) return;
  }
#endif
  g_saved_free.load(std::memory_order_relaxed)(p, n);
}

}  // namespace

bool install_gmp_accounting() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* (*a)(std::size_t) = nullptr;
    void* (*r)(void*, std::size_t, std::size_t) = nullptr;
    void (*f)(void*, std::size_t) = nullptr;
    mp_get_memory_functions(&a, &r, &f);
    if (a == nullptr || r == nullptr || f == nullptr) return;
    g_saved_alloc.store(a);
    g_saved_realloc.store(r);
    g_saved_free.store(f);
    mp_set_memory_functions(counting_alloc, counting_realloc, counting_free);
    g_accounting_installed.store(true);
  });
  return g_accounting_installed.load();
}

// Exact when no other thread makes or releases GMP blocks meanwhile; while
// they do, the sum may include some of their latest changes and not others.
std::uint64_t gmp_live_bytes() {
  std::int64_t total = g_shared_bytes.load(std::memory_order_relaxed);
  const std::size_t used = g_slots_in_use.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < used; ++i) total += g_byte_slots[i].bytes.load(std::memory_order_relaxed);
  return total > 0 ? static_cast<std::uint64_t>(total) : 0;
}

namespace {
// The hooks are installed when the library is loaded, ahead of the other
// static initialisers of the engine (the priority), so that every GMP block
// of the engine is counted and the small ones are cached from the start.
// This file is always linked where the count is read: budget.cpp calls
// gmp_live_bytes. Blocks made before the installation (by other libraries
// of the process) are the C library's too and are released through the
// hooks like any other; their release is why the counts are signed.
struct InstallGmpAccountingAtLoad {
  InstallGmpAccountingAtLoad() { (void)install_gmp_accounting(); }
};
[[gnu::init_priority(101)]] InstallGmpAccountingAtLoad g_installed_at_load;
}  // namespace

}  // namespace veltrane
