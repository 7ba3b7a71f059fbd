/*
 * Replaces an IdList's storage with a buffer the list owns, inline or on the heap, copying the ids
 * before it releases the old block; two helpers end bad calls through panic.
 */
#include "kernel/id_list.hpp"

#include <limits>

#include "base/panic.hpp"

namespace veltrane {

void IdList::out_of_range() { panic("IdList: index out of range"); }

void IdList::too_long() { panic("IdList: more ids than a list holds"); }

void IdList::own(size_type cap) {
  const size_type n = size();
  if (cap < n) cap = n;
  if (cap > max_size()) too_long();
  if (cap <= kInline3) {
    if (is_inline()) return;
    // A borrowed list short enough to sit inline (a heap list never shrinks).
    Inline in{};
    // The ids go through a local because the inline ids share bytes with the heap pointer.
    std::memcpy(in.ids, u_.heap.ptr, n * sizeof(ExprId));
    release();
    in.hdr = static_cast<std::uint32_t>(n);
    u_.in = in;
    return;
  }
  auto* fresh = new ExprId[cap];
  const ExprId* src = is_inline() ? u_.in.ids : u_.heap.ptr;
  if (n != 0) std::memcpy(fresh, src, n * sizeof(ExprId));
  release();
  u_.heap.hdr = static_cast<std::uint32_t>(n) | kHeap;
  u_.heap.cap = static_cast<std::uint32_t>(cap);
  u_.heap.ptr = fresh;
}

}  // namespace veltrane
