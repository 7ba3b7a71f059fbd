#pragma once
// A reader/writer lock for very short critical sections: one atomic word,
// readers counted in its low bits, a writer bit and a writer-waiting bit on
// top. The shards of the pool's index and of the parallel memo hold their
// lock for one table probe or one insertion; a lock that puts waiting
// threads to sleep in the kernel costs a system call on both sides for a
// wait shorter than the call itself. This one spins briefly, then yields the
// processor, so it stays correct (if slower) when threads outnumber cores.
//
// A waiting writer stops new readers from entering, so a stream of readers
// cannot starve it. Satisfies the Lockable and SharedLockable requirements
// (std::unique_lock, std::shared_lock).

#include <atomic>
#include <cstdint>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace veltrane {

class RwSpinLock {
 public:
  void lock_shared() {
    for (unsigned spins = 0;; ++spins) {
      std::uint32_t s = state_.load(std::memory_order_relaxed);
      if ((s & (kWriter | kWaiting)) == 0 &&
          state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        return;
      }
      pause(spins);
    }
  }

  bool try_lock_shared() {
    std::uint32_t s = state_.load(std::memory_order_relaxed);
    return (s & (kWriter | kWaiting)) == 0 &&
           state_.compare_exchange_strong(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed);
  }

  void unlock_shared() { state_.fetch_sub(1, std::memory_order_release); }

  void lock() {
    for (unsigned spins = 0;; ++spins) {
      std::uint32_t s = state_.load(std::memory_order_relaxed);
      if ((s & ~kWaiting) == 0) {
        // Free (perhaps with a waiting mark, ours or another writer's: the
        // winner clears it, and the others set it again while they wait).
        if (state_.compare_exchange_weak(s, kWriter, std::memory_order_acquire, std::memory_order_relaxed)) return;
      } else if ((s & kWaiting) == 0) {
        state_.fetch_or(kWaiting, std::memory_order_relaxed);
      }
      pause(spins);
    }
  }

  bool try_lock() {
    std::uint32_t s = state_.load(std::memory_order_relaxed);
    return (s & ~kWaiting) == 0 &&
           state_.compare_exchange_strong(s, kWriter, std::memory_order_acquire, std::memory_order_relaxed);
  }

  // Clears the writer bit only: a writer that marked itself waiting while
  // this one held the lock keeps its mark.
  void unlock() { state_.fetch_and(~kWriter, std::memory_order_release); }

 private:
  static constexpr std::uint32_t kWriter = 1u << 31;
  static constexpr std::uint32_t kWaiting = 1u << 30;

  static void pause(unsigned spins) {
    if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
      _mm_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }

  std::atomic<std::uint32_t> state_{0};
};

}  // namespace veltrane
