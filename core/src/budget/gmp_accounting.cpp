// GMP's memory hooks: the count of live GMP bytes that memory budgets read,
// and a per-thread cache of the one- and two-limb blocks that rationals and
// small integers are made of.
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
// the slots plus what exited threads left, and freed one- and two-limb
// blocks go to a bounded per-thread free list from which the next block of
// that size is taken. A cached block counts as released. Blocks are the C
// library's, so one freed on another thread than the one that made it is
// no different from any other.
//
// Under AddressSanitizer and ThreadSanitizer the cache is off: a reused
// block would hide a use after free from them.
#include <gmp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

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
// holds it; readers add all slots. Bytes of threads that have exited, and of
// threads that found no free slot, are in g_shared_bytes. Counts are signed:
// a block made before the hooks were installed is released through them.
constexpr std::size_t kAccountingSlots = 256;
struct alignas(64) ByteSlot {
  std::atomic<std::int64_t> bytes{0};
};
std::array<ByteSlot, kAccountingSlots> g_byte_slots;
std::atomic<std::int64_t> g_shared_bytes{0};
// One past the highest slot ever handed out: readers add only those.
std::atomic<std::size_t> g_slots_in_use{0};

std::mutex g_slot_mutex;
std::vector<std::size_t>& free_slot_list() {
  static std::vector<std::size_t>* list = [] {
    auto* l = new std::vector<std::size_t>();
    l->reserve(kAccountingSlots);
    for (std::size_t i = kAccountingSlots; i-- > 0;) l->push_back(i);
    return l;
  }();
  return *list;
}

// Bounded free lists for the blocks of one and two limbs.
constexpr std::size_t kCachedBlocksPerSize = 1024;
struct BlockCache {
  std::array<void*, kCachedBlocksPerSize> one_limb{};
  std::array<void*, kCachedBlocksPerSize> two_limbs{};
  std::size_t one_count = 0;
  std::size_t two_count = 0;
};

// The calling thread's state. Trivially destructible, so it can still be
// read while other thread-local objects are destroyed at thread exit (they
// may release GMP memory); `retired` marks a thread past its own clean-up,
// whose bytes then go straight to the shared count.
struct ThreadAccounting {
  std::atomic<std::int64_t>* slot = nullptr;
  std::size_t slot_index = 0;
  bool retired = false;
  BlockCache* cache = nullptr;
};
thread_local ThreadAccounting t_accounting;

void release_thread_accounting();

// Runs the clean-up when the thread exits.
struct ThreadAccountingGuard {
  ~ThreadAccountingGuard() { release_thread_accounting(); }
};

// Gives the calling thread a slot (and, with the cache on, its cache) on
// its first GMP call; false when the thread is past its clean-up or every
// slot is taken, and its bytes go to the shared count.
[[gnu::noinline]] bool attach_thread_accounting(ThreadAccounting& t) {
  if (t.retired) return false;
  {
    std::lock_guard<std::mutex> lock(g_slot_mutex);
    std::vector<std::size_t>& free = free_slot_list();
    if (free.empty()) return false;
    t.slot_index = free.back();
    free.pop_back();
    if (t.slot_index >= g_slots_in_use.load(std::memory_order_relaxed)) {
      g_slots_in_use.store(t.slot_index + 1, std::memory_order_release);
    }
  }
#if VELTRANE_GMP_BLOCK_CACHE
  t.cache = new BlockCache();
#endif
  t.slot = &g_byte_slots[t.slot_index].bytes;
  thread_local ThreadAccountingGuard guard;
  (void)guard;
  return true;
}

// The slot is written only by its own thread, so a plain load and store
// (relaxed atomics) add to it.
inline void add_to_slot(std::atomic<std::int64_t>* slot, std::int64_t delta) {
  slot->store(slot->load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

void release_thread_accounting() {
  ThreadAccounting& t = t_accounting;
  t.retired = true;
  if (t.cache != nullptr) {
    FreeFn f = g_saved_free.load();
    for (std::size_t i = 0; i < t.cache->one_count; ++i) f(t.cache->one_limb[i], sizeof(mp_limb_t));
    for (std::size_t i = 0; i < t.cache->two_count; ++i) f(t.cache->two_limbs[i], 2 * sizeof(mp_limb_t));
    delete t.cache;
    t.cache = nullptr;
  }
  if (t.slot != nullptr) {
    // Zero the slot before the shared count takes its bytes: a reader in
    // between sees too few bytes for a moment, never too many.
    const std::int64_t left = t.slot->exchange(0, std::memory_order_relaxed);
    g_shared_bytes.fetch_add(left, std::memory_order_relaxed);
    t.slot = nullptr;
    std::lock_guard<std::mutex> lock(g_slot_mutex);
    free_slot_list().push_back(t.slot_index);
  }
}

void* counting_alloc(std::size_t n) {
  ThreadAccounting& t = t_accounting;
  if (t.slot == nullptr && !attach_thread_accounting(t)) {
    g_shared_bytes.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
    return g_saved_alloc.load(std::memory_order_relaxed)(n);
  }
  add_to_slot(t.slot, static_cast<std::int64_t>(n));
#if VELTRANE_GMP_BLOCK_CACHE
  BlockCache& c = *t.cache;
  if (n == sizeof(mp_limb_t)) {
    if (c.one_count > 0) return c.one_limb[--c.one_count];
  } else if (n == 2 * sizeof(mp_limb_t)) {
    if (c.two_count > 0) return c.two_limbs[--c.two_count];
  }
#endif
  return g_saved_alloc.load(std::memory_order_relaxed)(n);
}

void* counting_realloc(void* p, std::size_t old_size, std::size_t new_size) {
  ThreadAccounting& t = t_accounting;
  const std::int64_t delta = static_cast<std::int64_t>(new_size) - static_cast<std::int64_t>(old_size);
  if (t.slot == nullptr && !attach_thread_accounting(t)) {
    g_shared_bytes.fetch_add(delta, std::memory_order_relaxed);
  } else {
    add_to_slot(t.slot, delta);
  }
  return g_saved_realloc.load(std::memory_order_relaxed)(p, old_size, new_size);
}

void counting_free(void* p, std::size_t n) {
  ThreadAccounting& t = t_accounting;
  if (t.slot == nullptr && !attach_thread_accounting(t)) {
    g_shared_bytes.fetch_sub(static_cast<std::int64_t>(n), std::memory_order_relaxed);
    g_saved_free.load(std::memory_order_relaxed)(p, n);
    return;
  }
  add_to_slot(t.slot, -static_cast<std::int64_t>(n));
#if VELTRANE_GMP_BLOCK_CACHE
  BlockCache& c = *t.cache;
  if (n == sizeof(mp_limb_t)) {
    if (c.one_count < kCachedBlocksPerSize) {
      c.one_limb[c.one_count++] = p;
      return;
    }
  } else if (n == 2 * sizeof(mp_limb_t)) {
    if (c.two_count < kCachedBlocksPerSize) {
      c.two_limbs[c.two_count++] = p;
      return;
    }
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

std::uint64_t gmp_live_bytes() {
  std::int64_t total = g_shared_bytes.load(std::memory_order_relaxed);
  const std::size_t used = g_slots_in_use.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < used; ++i) total += g_byte_slots[i].bytes.load(std::memory_order_relaxed);
  return total > 0 ? static_cast<std::uint64_t>(total) : 0;
}

namespace {
// The hooks are installed when the library is loaded, so that every GMP
// block of the engine is counted and the small ones are cached from the
// start. Blocks made before that are the C library's too and are released
// through the hooks like any other.
[[maybe_unused]] const bool g_installed_at_load = install_gmp_accounting();
}  // namespace

}  // namespace veltrane
