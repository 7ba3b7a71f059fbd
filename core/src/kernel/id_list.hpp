#pragma once
// IdList: the argument list of a node, a vector of ExprIds in 16 bytes.
//
// Up to three ids live inline; longer lists own a heap block, or, in nodes
// stored by a pool, borrow a block of the pool's arena that lives as long as
// the pool (the list never frees a borrowed block). Copies always own their
// ids, so a copy of a stored node outlives its pool; a move keeps borrowing. The interface is the
// part of std::vector that callers use, with pointers as iterators, and a
// list converts to a std::vector<ExprId> where one is needed.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <span>
#include <type_traits>
#include <vector>

namespace veltrane {

// Index of a node in its pool. Meaningful only in the pool that issued it.
using ExprId = std::uint32_t;

class IdList {
 public:
  using value_type = ExprId;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = ExprId&;
  using const_reference = const ExprId&;
  using pointer = ExprId*;
  using const_pointer = const ExprId*;
  using iterator = ExprId*;
  using const_iterator = const ExprId*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  IdList() noexcept { u_.in.hdr = 0; }
  IdList(std::initializer_list<ExprId> ids) : IdList() { append(ids.begin(), ids.size()); }
  IdList(const std::vector<ExprId>& ids) : IdList() { append(ids.data(), ids.size()); }  // NOLINT: implicit
  template <class It>
  requires(!std::is_integral_v<It>) IdList(It first, It last) : IdList() { assign(first, last); }
  explicit IdList(size_type n, ExprId value = 0) : IdList() { resize(n, value); }
  IdList(const IdList& other) : IdList() { append(other.data(), other.size()); }
  IdList(IdList&& other) noexcept : IdList() { take(other); }
  ~IdList() { release(); }

  IdList& operator=(const IdList& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  IdList& operator=(IdList&& other) noexcept {
    if (this != &other) {
      release();
      u_.in.hdr = 0;
      take(other);
    }
    return *this;
  }
  IdList& operator=(const std::vector<ExprId>& ids) {
    assign(ids.begin(), ids.end());
    return *this;
  }
  IdList& operator=(std::initializer_list<ExprId> ids) {
    assign(ids.begin(), ids.end());
    return *this;
  }

  // A list over `n` ids at `p` that the caller keeps alive and unchanged for
  // the list's lifetime (the pool's arena).
  static IdList borrowed(const ExprId* p, size_type n) {
    IdList l;
    l.u_.heap.hdr = static_cast<std::uint32_t>(n) | kBorrowed;
    l.u_.heap.cap = static_cast<std::uint32_t>(n);
    l.u_.heap.ptr = const_cast<ExprId*>(p);
    return l;
  }
  bool is_inline() const { return mode() == kInline; }
  bool is_borrowed() const { return mode() == kBorrowed; }

  size_type size() const { return u_.in.hdr & kSizeMask; }
  bool empty() const { return size() == 0; }
  size_type capacity() const { return is_inline() ? kInline3 : u_.heap.cap; }
  static constexpr size_type max_size() { return kSizeMask; }

  const ExprId* data() const { return is_inline() ? u_.in.ids : u_.heap.ptr; }
  ExprId* data() {
    if (is_borrowed()) own(size());
    return is_inline() ? u_.in.ids : u_.heap.ptr;
  }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  iterator begin() { return data(); }
  iterator end() { return data() + size(); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }

  const ExprId& operator[](size_type i) const { return data()[i]; }
  ExprId& operator[](size_type i) { return data()[i]; }
  const ExprId& at(size_type i) const {
    if (i >= size()) out_of_range();
    return data()[i];
  }
  const ExprId& front() const { return data()[0]; }
  const ExprId& back() const { return data()[size() - 1]; }
  ExprId& front() { return data()[0]; }
  ExprId& back() { return data()[size() - 1]; }

  void reserve(size_type n) {
    if (n > capacity() || is_borrowed()) own(n);
  }
  void push_back(ExprId id) {
    const size_type n = size();
    if (n == capacity() || is_borrowed()) own(grown(n + 1));
    data()[n] = id;
    set_size(n + 1);
  }
  ExprId& emplace_back(ExprId id) {
    push_back(id);
    return back();
  }
  void pop_back() { set_size(size() - 1); }
  void clear() {
    if (is_borrowed()) {
      u_.in.hdr = 0;
      return;
    }
    set_size(0);
  }
  void resize(size_type n, ExprId value = 0) {
    const size_type old = size();
    reserve(n);
    ExprId* d = data();
    for (size_type i = old; i < n; ++i) d[i] = value;
    set_size(n);
  }

  template <class It>
  requires(!std::is_integral_v<It>) void assign(It first, It last) {
    if constexpr (std::is_pointer_v<It>) {
      if (aliases(first)) {
        IdList tmp(first, last);
        *this = std::move(tmp);
        return;
      }
      clear();
      append(first, static_cast<size_type>(last - first));
    } else if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                                           typename std::iterator_traits<It>::iterator_category>) {
      const auto n = static_cast<size_type>(std::distance(first, last));
      std::vector<ExprId> tmp(first, last);
      clear();
      append(tmp.data(), n);
    } else {
      clear();
      for (; first != last; ++first) push_back(*first);
    }
  }
  void assign(std::initializer_list<ExprId> ids) { assign(ids.begin(), ids.end()); }
  void assign(size_type n, ExprId value) {
    clear();
    resize(n, value);
  }

  iterator insert(const_iterator pos, ExprId id) { return insert(pos, &id, &id + 1); }
  iterator insert(const_iterator pos, size_type count, ExprId id) {
    std::vector<ExprId> tmp(count, id);
    return insert(pos, tmp.data(), tmp.data() + count);
  }
  iterator insert(const_iterator pos, std::initializer_list<ExprId> ids) { return insert(pos, ids.begin(), ids.end()); }
  template <class It>
  requires(!std::is_integral_v<It>) iterator insert(const_iterator pos, It first, It last) {
    const std::vector<ExprId> tmp(first, last);  // the source may alias this list
    const auto at = static_cast<size_type>(pos - begin());
    const size_type n = size(), k = tmp.size();
    if (n + k > capacity() || is_borrowed()) own(grown(n + k));
    ExprId* d = data();
    std::memmove(d + at + k, d + at, (n - at) * sizeof(ExprId));
    if (k != 0) std::memcpy(d + at, tmp.data(), k * sizeof(ExprId));
    set_size(n + k);
    return d + at;
  }
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    const auto at = static_cast<size_type>(first - begin());
    const auto k = static_cast<size_type>(last - first);
    const size_type n = size();
    ExprId* d = data();
    std::memmove(d + at, d + at + k, (n - at - k) * sizeof(ExprId));
    set_size(n - k);
    return d + at;
  }

  operator std::vector<ExprId>() const { return std::vector<ExprId>(begin(), end()); }  // NOLINT: implicit
  operator std::span<const ExprId>() const { return {data(), size()}; }                 // NOLINT: implicit
  std::span<const ExprId> span() const { return {data(), size()}; }

  friend bool operator==(const IdList& a, const IdList& b) { return equal_ids(a.span(), b.span()); }
  friend bool operator==(const IdList& a, const std::vector<ExprId>& b) { return equal_ids(a.span(), b); }
  friend auto operator<=>(const IdList& a, const IdList& b) {
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
  }
  friend auto operator<=>(const IdList& a, const std::vector<ExprId>& b) {
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  static constexpr std::uint32_t kSizeMask = 0x3fffffffu;
  static constexpr std::uint32_t kInline = 0;
  static constexpr std::uint32_t kHeap = 1u << 30;
  static constexpr std::uint32_t kBorrowed = 2u << 30;
  static constexpr size_type kInline3 = 3;

  static bool equal_ids(std::span<const ExprId> a, std::span<const ExprId> b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(ExprId)) == 0);
  }
  [[noreturn]] static void out_of_range();
  [[noreturn]] static void too_long();

  std::uint32_t mode() const { return u_.in.hdr & ~kSizeMask; }
  void set_size(size_type n) { u_.in.hdr = mode() | static_cast<std::uint32_t>(n); }
  static size_type grown(size_type need) { return std::max<size_type>(need, 2 * need - need / 2); }
  bool aliases(const ExprId* p) const { return p >= data() && p < data() + capacity(); }

  // Appends n ids from p (which must not point into this list).
  void append(const ExprId* p, size_type n) {
    const size_type old = size();
    if (old + n > capacity() || is_borrowed()) own(grown(old + n));
    if (n != 0) std::memcpy(data() + old, p, n * sizeof(ExprId));
    set_size(old + n);
  }
  // Makes the list own a buffer of at least `cap` ids, keeping its ids.
  void own(size_type cap);
  void take(IdList& other) noexcept {
    if (other.mode() == kInline) {
      u_.in = other.u_.in;
    } else {
      // A heap block moves; a borrowed one stays borrowed.
      u_.heap = other.u_.heap;
      other.u_.in.hdr = 0;
    }
  }
  void release() {
    if (mode() == kHeap) delete[] u_.heap.ptr;
  }

  struct Inline {
    std::uint32_t hdr;  // size in the low 30 bits, mode in the top 2
    ExprId ids[3];
  };
  struct Heap {
    std::uint32_t hdr;
    std::uint32_t cap;
    ExprId* ptr;
  };
  union U {
    Inline in;
    Heap heap;
  } u_;
};

static_assert(sizeof(IdList) == 16);

}  // namespace veltrane
