#pragma once
// The process-wide memo of ball probes: function name -> whether its
// numeric_ball operation gave a ball at a probe point. Keyed by name only,
// so every registry shares it; entries are never removed.
//
// Lookups take the read lock, insertions the write lock, and no member
// operation ever runs under either. C++ locks do not poison: a failure that
// unwinds out of a locked region sets a flag instead, and from then on every
// read or write stops with the invariant failure "ball probe memo poisoned".

#include <absl/container/flat_hash_map.h>

#include <atomic>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/panic.hpp"
#include "primitive/registry.hpp"

namespace veltrane {

class BallProbeMemo {
 public:
  using Map = absl::flat_hash_map<std::string, bool, KeyedTextHash, std::equal_to<>>;

  std::optional<bool> lookup(std::string_view name) const {
    std::shared_lock lock(mu_);
    check();
    auto it = map_.find(name);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }

  // Inserts or replaces (two threads probing one name compute the same answer).
  void insert(std::string_view name, bool outcome) {
    with_write([&](Map& m) { m.insert_or_assign(std::string(name), outcome); });
  }

  // Runs f(map) under the write lock; an exception leaving f poisons the memo.
  template <class F>
  void with_write(F&& f) {
    std::unique_lock lock(mu_);
    check();
    try {
      f(map_);
    } catch (...) {
      poisoned_.store(true, std::memory_order_release);
      throw;
    }
  }

  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }

 private:
  void check() const {
    if (poisoned()) panic("ball probe memo poisoned");
  }

  mutable std::shared_mutex mu_;
  std::atomic<bool> poisoned_{false};
  Map map_;
};

// Created empty on first use; lives until the process ends.
BallProbeMemo& ball_probe_memo();

}  // namespace veltrane
