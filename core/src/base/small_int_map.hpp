#pragma once
// A map from integer keys (expression ids and the like) for the many memos
// of one walk or one call that meet only a few keys: the first entries are
// kept in a small inline list searched in order, which needs neither a hash
// nor an allocation; past that every entry moves to a keyed hash map.
//
// The lookups of a hash map: find gives a pointer to the (key, value) pair,
// or end() (null) when the key is absent, valid until the next insertion;
// emplace inserts only an absent key and answers whether it did.

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <cstddef>
#include <utility>

#include "base/siphash.hpp"

namespace veltrane {

template <class K, class V, std::size_t kSmall = 16>
class SmallIntMap {
 public:
  using value_type = std::pair<const K, V>;

  value_type* find(K key) {
    if (!large_.empty()) {
      auto it = large_.find(key);
      return it == large_.end() ? nullptr : &*it;
    }
    for (value_type& e : small_)
      if (e.first == key) return &e;
    return nullptr;
  }
  const value_type* find(K key) const { return const_cast<SmallIntMap*>(this)->find(key); }
  static constexpr value_type* end() { return nullptr; }

  bool emplace(K key, V value) {
    if (large_.empty() && small_.size() < kSmall) {
      for (const value_type& e : small_)
        if (e.first == key) return false;
      small_.emplace_back(key, std::move(value));
      return true;
    }
    if (large_.empty()) {
      large_.reserve(2 * kSmall);
      for (value_type& e : small_) large_.emplace(e.first, std::move(e.second));
      small_.clear();
    }
    return large_.emplace(key, std::move(value)).second;
  }

 private:
  absl::InlinedVector<value_type, kSmall> small_;
  absl::flat_hash_map<K, V, KeyedIntHash> large_;
};

}  // namespace veltrane
