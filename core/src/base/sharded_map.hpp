#pragma once
// A concurrent hash map divided into shards, each an absl::flat_hash_map
// behind its own reader/writer lock (a spinning one: see rw_spin_lock.hpp). The caller hashes a key once and passes
// the hash in; the shard is chosen from the top bits of that hash, the table
// inside the shard uses it too (the key types carry it), so a key is hashed
// exactly once per operation. Used for the pool's intern index and for the
// parallel simplifier's memo.

#include <absl/container/flat_hash_map.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "base/rw_spin_lock.hpp"

namespace veltrane {

// 4 x the hardware threads available to the process, rounded up to a power of
// two, at least 2. Computed once per process.
std::size_t default_shard_count();

template <class Key, class Value, class Hash, class Eq>
class ShardedMap {
 public:
  using Table = absl::flat_hash_map<Key, Value, Hash, Eq>;

  explicit ShardedMap(std::size_t shard_count = default_shard_count())
      : count_(std::bit_ceil(shard_count < 2 ? std::size_t{2} : shard_count)),
        shift_(64 - static_cast<unsigned>(std::countr_zero(count_))),
        shards_(std::make_unique<Shard[]>(count_)) {}

  std::size_t shard_count() const { return count_; }

  // Looks a key up under the shard's read lock.
  template <class K>
  std::optional<Value> find(std::uint64_t hash, const K& key) const {
    const Shard& s = shard(hash);
    std::shared_lock lock(s.mu);
    auto it = s.table.find(key);
    if (it == s.table.end()) return std::nullopt;
    return it->second;
  }

  // Runs f(table) under the shard's write lock.
  template <class F>
  decltype(auto) with_write(std::uint64_t hash, F&& f) {
    Shard& s = shard(hash);
    std::unique_lock lock(s.mu);
    return f(s.table);
  }

  // Inserts when absent; returns the value stored for the key afterwards.
  Value insert_or_get(std::uint64_t hash, Key key, Value value) {
    return with_write(hash, [&](Table& t) { return t.try_emplace(std::move(key), value).first->second; });
  }

  std::size_t size() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      std::shared_lock lock(shards_[i].mu);
      n += shards_[i].table.size();
    }
    return n;
  }

 private:
  struct alignas(64) Shard {
    mutable RwSpinLock mu;
    Table table;
  };

  Shard& shard(std::uint64_t hash) { return shards_[hash >> shift_]; }
  const Shard& shard(std::uint64_t hash) const { return shards_[hash >> shift_]; }

  std::size_t count_;
  unsigned shift_;
  std::unique_ptr<Shard[]> shards_;
};

}  // namespace veltrane
