#pragma once
// Anonymous memory mapped straight from the system: zero-filled and
// page-aligned, for large buffers whose pages are touched first by many
// threads (the pool's store and index, the parallel passes' arrays), and the
// refusal of a large buffer.

#include <sys/mman.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/panic.hpp"

namespace veltrane {

enum class MapAdvice {
  kNone,
  // Huge pages are advised: a few faults per 2 MiB instead of one per 4 KiB.
  kHugePages,
  // Address space only: pages are backed where they are touched, and the
  // mapping counts against no commit limit.
  kReserveOnly,
};

// `bytes` bytes mapped with `advice`, or nullptr when the system refuses.
// Advice that the system does not take leaves ordinary pages.
inline void* map_memory(std::size_t bytes, MapAdvice advice) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
  if (advice == MapAdvice::kReserveOnly) flags |= MAP_NORESERVE;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  if (advice == MapAdvice::kHugePages) madvise(p, bytes, MADV_HUGEPAGE);  // advice only
#endif
  return p;
}

// Releases a mapping of `bytes` bytes that map_memory gave.
inline void unmap_memory(void* p, std::size_t bytes) { munmap(p, bytes); }

// Throws ResourceExhausted "cannot allocate <bytes> bytes for <what>": a
// refused allocation of a large buffer says what it was for and how large.
[[noreturn]] inline void refuse_allocation(std::size_t bytes, std::string_view what) {
  throw ResourceExhausted("cannot allocate " + std::to_string(bytes) + " bytes for " + std::string(what));
}

}  // namespace veltrane
